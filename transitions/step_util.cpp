// The shared drawing helpers of the step functions (see step_util.h).
#include "transitions/step_util.h"

#include <algorithm>

#include "display/display.h"

namespace qv {

void FXFillArea(qvFXContext* c, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  if (x < 0) {
    w += x;
    x = 0;
  }
  if (y < 0) {
    h += y;
    y = 0;
  }
  w = std::min(w, c->width - x);
  h = std::min(h, c->height - y);
  if (w < 1 || h < 1) return;
  FXFillRect(c, x, y, w, h, colour, 0);
}

}  // namespace qv
