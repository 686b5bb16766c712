// Drawing pieces of any picture of the effect area (see pieces.h).
#include "transitions/pieces.h"

#include <algorithm>

#include "display/display.h"
#include "layers/layers.h"

namespace qv {

int32_t FXDrawFrom(qvFXContext* c, const qvBitMap* from, const qvPlane* mask, const qvPlane* alpha,
                   int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h,
                   bool keep) {
  if (from == nullptr) return 0;
  if (c->realtimeLayer && c->layer != nullptr && c->layer->current != nullptr) {
    qvPlaneSet& render = c->layer->current->render;
    int32_t flags = (c->reverse && !keep ? kFXBltClear : 0) |
                    (c->recording || c->layerTransformed ? kFXBltNoRefresh : 0);
    FXBltLayered(from, sx, sy, render.bitmap, render.mask, render.alpha, dx, dy, w, h, mask, alpha,
                 c, flags);
    return 0;
  }
  // Cut to the area first, moving the source corner with the destination's, then to the source.
  if (dx < 0) {
    sx -= dx;
    w += dx;
    dx = 0;
  }
  if (dy < 0) {
    sy -= dy;
    h += dy;
    dy = 0;
  }
  w = std::min(w, c->width - dx);
  h = std::min(h, c->height - dy);
  if (sx < 0) {
    dx -= sx;
    w += sx;
    sx = 0;
  }
  if (sy < 0) {
    dy -= sy;
    h += sy;
    sy = 0;
  }
  w = std::min(w, from->width - sx);
  h = std::min(h, from->height - sy);
  if (w < 1 || h < 1) return 0;
  const qvBGPic* target = OutputTarget();
  return SafeBlt(c->scriptState, from, sx, sy, nullptr, c->x + dx, c->y + dy, w, h, from->width,
                 from->height, c->targetWidth, c->targetHeight, c->blitFlags, mask, alpha,
                 target != nullptr ? target->clipRegion : nullptr);
}

int32_t FXDrawBand(qvFXContext* c, const qvBitMap* from, const qvPlane* mask, const qvPlane* alpha,
                   bool columns, int32_t source, int32_t target, int32_t length) {
  if (columns) return FXDrawFrom(c, from, mask, alpha, source, 0, target, 0, length, c->height);
  return FXDrawFrom(c, from, mask, alpha, 0, source, 0, target, c->width, length);
}

}  // namespace qv
