// The shared drawing helpers of the step functions (see step_util.h).
#include "transitions/step_util.h"

#include <algorithm>

#include "display/display.h"

namespace qv {

namespace {

// Cuts the rectangle (x, y, w, h) to 0..limitX x 0..limitY, moving (ox, oy) with its corner.
bool Cut(int32_t* x, int32_t* y, int32_t* w, int32_t* h, int32_t* ox, int32_t* oy, int32_t limitX,
         int32_t limitY) {
  if (*x < 0) {
    *ox -= *x;
    *w += *x;
    *x = 0;
  }
  if (*y < 0) {
    *oy -= *y;
    *h += *y;
    *y = 0;
  }
  *w = std::min(*w, limitX - *x);
  *h = std::min(*h, limitY - *y);
  return *w > 0 && *h > 0;
}

}  // namespace

int32_t FXDrawBitmap(qvFXContext* c, const qvBitMap* picture, const qvPlane* mask,
                     const qvPlane* alpha, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                     int32_t w, int32_t h) {
  if (picture == nullptr) return 0;
  if (!Cut(&sx, &sy, &w, &h, &dx, &dy, picture->width, picture->height)) return 0;
  if (!Cut(&dx, &dy, &w, &h, &sx, &sy, c->width, c->height)) return 0;
  const qvBGPic* target = OutputTarget();
  return SafeBlt(c->scriptState, picture, sx, sy, nullptr, c->x + dx, c->y + dy, w, h,
                 picture->width, picture->height, c->targetWidth, c->targetHeight, c->blitFlags,
                 mask, alpha, target != nullptr ? target->clipRegion : nullptr);
}

void FXFillArea(qvFXContext* c, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  int32_t ox = 0, oy = 0;
  if (!Cut(&x, &y, &w, &h, &ox, &oy, c->width, c->height)) return;
  FXFillRect(c, x, y, w, h, colour, 0);
}

}  // namespace qv
