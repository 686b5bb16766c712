// The fill of a rectangle of the effect area that several families share; their pieces go
// through pieces.h.
#pragma once

#include <cstdint>

#include "transitions/pieces.h"
#include "transitions/transitions.h"

namespace qv {

// Fills the rectangle of the effect area with the colour, cut to the area.
void FXFillArea(qvFXContext* c, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);

}  // namespace qv
