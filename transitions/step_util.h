// Small helpers the step functions of several families share: the private state block and the
// drawing of a rectangle of any picture (the old picture, a scaled work bitmap) into the effect
// area.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "image/image.h"
#include "transitions/transitions.h"

namespace qv {

// Allocates the zeroed private state in phase 0 and stores it in the context; null when out of
// memory (the caller answers ERR_MEM).
template <typename T>
T* AllocFXState(qvFXContext* c) {
  void* block = std::calloc(1, sizeof(T));
  c->privateState = block;
  return static_cast<T*>(block);
}

template <typename T>
T* FXState(qvFXContext* c) {
  return static_cast<T*>(c->privateState);
}

// Draws the rectangle (sx, sy, w, h) of `picture` with its mask or alpha at (dx, dy) inside the
// effect area, cut to the area and to the picture: a piece reaching past either draws only what
// lies inside both. 0 or SafeBlt's code.
int32_t FXDrawBitmap(qvFXContext* c, const qvBitMap* picture, const qvPlane* mask,
                     const qvPlane* alpha, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                     int32_t w, int32_t h);

// Fills the rectangle of the effect area with the colour, cut to the area.
void FXFillArea(qvFXContext* c, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);

}  // namespace qv
