// Drawing a picture scaled into a rectangle of the effect area, for the families that squeeze
// and stretch whole pictures every frame (zoom in and out, crush, flip coin).
#pragma once

#include <cstdint>

#include "image/image.h"
#include "transitions/transitions.h"

namespace qv {

struct FXRect {
  int32_t x, y, w, h;
};

// Scales the rectangle `part` of `from` to the size of `to` (nearest pixels) and draws it at
// `to`'s place in the effect area. The scaling goes into `work`, a bitmap of at least the area's
// size that the family keeps; a rectangle of the picture's own size is drawn straight. In
// real-time layer mode the piece goes into the layer's render, unrefreshed while seeking or
// recording (the frame or the seek is refreshed as a whole). 0 or the scaler's or SafeBlt's code.
int32_t FXDrawScaled(qvFXContext* c, const qvBitMap* from, const FXRect& part, const FXRect& to,
                     qvBitMap* work);

// Fills the rectangle of the effect area with the colour, unrefreshed while seeking.
void FXFillScaledArea(qvFXContext* c, const FXRect& r, uint32_t colour);

// The fill colour of a family's parameter: RANDOMPARAMETER is black.
inline uint32_t FXFillColour(const qvFXContext* c) {
  return c->parameter == kFXRandomParameter ? 0u : static_cast<uint32_t>(c->parameter) & 0xFFFFFF;
}

}  // namespace qv
