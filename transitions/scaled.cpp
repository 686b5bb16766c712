// Scaled pictures of the effect area (see scaled.h).
#include "transitions/scaled.h"

#include <algorithm>

#include "layers/layers.h"
#include "transitions/pieces.h"

namespace qv {

int32_t FXDrawScaled(qvFXContext* c, const qvBitMap* from, const FXRect& part, const FXRect& to,
                     qvBitMap* work) {
  // Missing or empty inputs draw nothing and still return 0.
  if (from == nullptr || to.w < 1 || to.h < 1 || part.w < 1 || part.h < 1) return 0;
  const qvBitMap* drawn = from;
  int32_t sx = part.x, sy = part.y;
  // The scaler runs only when the size changes; an unscaled part is drawn straight from its own
  // place in the picture.
  if (part.w != to.w || part.h != to.h) {
    // A work bitmap smaller than the target returns 0 with nothing drawn.
    if (work == nullptr || work->width < to.w || work->height < to.h) return 0;
    int32_t code = ScaleBitMapInto(from, nullptr, nullptr, part.x, part.y, part.w, part.h, to.w,
                                   to.h, false, work, nullptr, nullptr);
    if (code != 0) return code;
    drawn = work;
    // The scaled copy starts at work's corner, so the source origin becomes 0,0.
    sx = sy = 0;
  }
  if (c->realtimeLayer && c->layer != nullptr && c->layer->current != nullptr) {
    qvPlaneSet& r = c->layer->current->render;
    // Phase 2, recording, or a transformed layer leaves this piece unrefreshed.
    const bool quiet = c->phase == 2 || c->recording || c->layerTransformed;
    FXBltLayered(drawn, sx, sy, r.bitmap, r.mask, r.alpha, to.x, to.y, to.w, to.h, nullptr, nullptr,
                 c, quiet ? kFXBltNoRefresh : 0);
    return 0;
  }
  return FXDrawFrom(c, drawn, nullptr, nullptr, sx, sy, to.x, to.y, to.w, to.h, true);
}

void FXFillScaledArea(qvFXContext* c, const FXRect& r, uint32_t colour) {
  // Clips to the effect area: r = {-5, 10, 20, 8} in a 100x50 area gives x=0, y=10, w=15, h=8.
  int32_t x = std::max(r.x, 0), y = std::max(r.y, 0);
  int32_t w = std::min(r.x + r.w, c->width) - x, h = std::min(r.y + r.h, c->height) - y;
  // A rectangle wholly outside leaves w or h below 1, so nothing is filled.
  if (w < 1 || h < 1) return;
  FXFillRect(c, x, y, w, h, colour, c->phase == 2 ? kFXBltNoRefresh : 0);
}

}  // namespace qv
