// Drawing pieces of any picture of the effect area (see pieces.h).
#include "transitions/pieces.h"

#include <algorithm>
#include <cstdint>

#include "base/errors.h"
#include "base/support.h"
#include "display/bgpics.h"
#include "display/displays.h"
#include "display/output.h"
#include "layers/layers.h"

namespace qv {

namespace {

// Cuts a piece to the effect area first, moving the source corner with the destination's, then to
// the source. False when nothing is left.
bool CutPiece(const qvFXContext* c, const qvBitMap* from, int32_t* sx, int32_t* sy, int32_t* dx,
              int32_t* dy, int32_t* w, int32_t* h) {
  // The piece is cut to the effect area first, and the source corner moves with the destination.
  // Example: dx = -10, sx = 0, w = 100 becomes sx = 10, w = 90, dx = 0.
  if (*dx < 0) {
    *sx -= *dx;
    *w += *dx;
    *dx = 0;
  }
  if (*dy < 0) {
    *sy -= *dy;
    *h += *dy;
    *dy = 0;
  }
  *w = std::min(*w, c->width - *dx);
  *h = std::min(*h, c->height - *dy);
  // The piece is then cut to the source: a negative source corner moves the destination the same
  // way, and the width and height are held to what `from` has past the corner.
  if (*sx < 0) {
    *dx -= *sx;
    *w += *sx;
    *sx = 0;
  }
  if (*sy < 0) {
    *dy -= *sy;
    *h += *sy;
    *sy = 0;
  }
  *w = std::min(*w, from->width - *sx);
  *h = std::min(*h, from->height - *sy);
  // A width or height of zero or less means nothing is left to draw, and callers then return 0
  // rather than an error code.
  return *w > 0 && *h > 0;
}

// The layer's render the effect draws into, or null outside real-time layer mode.
qvPlaneSet* EffectRender(const qvFXContext* c) {
  // This is the same layer test as FXBltPiece and FXAlphaRender, but the render's planes are not
  // checked here.
  if (!c->realtimeLayer || c->layer == nullptr || c->layer->current == nullptr) return nullptr;
  return &c->layer->current->render;
}

// FXDrawFrom with `quiet` leaving the refresh of a layer's piece to the family.
int32_t DrawFrom(qvFXContext* c, const qvBitMap* from, const qvPlane* mask, const qvPlane* alpha,
                 int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h, bool keep,
                 bool quiet) {
  // A null source draws nothing and reports success.
  if (from == nullptr) return 0;
  if (qvPlaneSet* render = EffectRender(c); render != nullptr) {
    // In real-time layer mode the piece goes uncut to FXBltLayered and this path returns 0. The
    // clear flag is set only for a reversed effect without `keep`, and no-refresh is set when
    // quiet, recording or the layer is transformed.
    int32_t flags = (c->reverse && !keep ? kFXBltClear : 0) |
                    (quiet || c->recording || c->layerTransformed ? kFXBltNoRefresh : 0);
    FXBltLayered(from, sx, sy, render->bitmap, render->mask, render->alpha, dx, dy, w, h, mask,
                 alpha, c, flags);
    return 0;
  }
  // Outside layer mode the piece is cut first and then placed relative to the area's corner (c->x,
  // c->y).
  if (!CutPiece(c, from, &sx, &sy, &dx, &dy, &w, &h)) return 0;
  // A piece placed beyond the coordinate range lies off every target.
  const int64_t x = int64_t{c->x} + dx, y = int64_t{c->y} + dy;
  // The position is summed in 64 bits, and one beyond the 32-bit range returns 0 without drawing.
  if (x > INT32_MAX || y > INT32_MAX || x < INT32_MIN || y < INT32_MIN) return 0;
  const qvBGPic* target = OutputTarget();
  return SafeBlt(c->scriptState, from, sx, sy, nullptr, static_cast<int32_t>(x),
                 static_cast<int32_t>(y), w, h, from->width, from->height, c->targetWidth,
                 c->targetHeight, c->blitFlags, mask, alpha,
                 target != nullptr ? target->clipRegion : nullptr);
}

}  // namespace

int32_t FXDrawFrom(qvFXContext* c, const qvBitMap* from, const qvPlane* mask, const qvPlane* alpha,
                   int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h,
                   bool keep) {
  // Not quiet, so in layer mode the piece refreshes itself unless recording or the layer is
  // transformed.
  return DrawFrom(c, from, mask, alpha, sx, sy, dx, dy, w, h, keep, false);
}

int32_t FXDrawQuiet(qvFXContext* c, const qvBitMap* from, int32_t sx, int32_t sy, int32_t dx,
                    int32_t dy, int32_t w, int32_t h) {
  // There is no mask or alpha and `keep` is false, so in a reversed effect in layer mode these
  // pieces clear the render.
  return DrawFrom(c, from, nullptr, nullptr, sx, sy, dx, dy, w, h, false, true);
}

void FXRefreshArea(qvFXContext* c, int32_t x, int32_t y, int32_t w, int32_t h) {
  qvPlaneSet* render = EffectRender(c);
  // Nothing is refreshed outside layer mode, without a render bitmap, while recording, or for a
  // transformed layer.
  if (render == nullptr || render->bitmap == nullptr || c->recording || c->layerTransformed) return;
  // Cut to the area (the render's size); placed on the display in 64 bits, saturated.
  const int32_t left = std::max(x, 0), top = std::max(y, 0);
  const int64_t right = std::min<int64_t>(int64_t{x} + w, c->width);
  const int64_t bottom = std::min<int64_t>(int64_t{y} + h, c->height);
  if (right <= left || bottom <= top) return;
  // The source corner stays in render coordinates, and only the display position is offset and
  // saturated.
  FXRefreshRect(c, render->bitmap, left, top, SaturateToInt32(int64_t{c->x} + left),
                SaturateToInt32(int64_t{c->y} + top), static_cast<int32_t>(right - left),
                static_cast<int32_t>(bottom - top), 0);
}

void FXStartFromOldPicture(qvFXContext* c) {
  qvPlaneSet* render = EffectRender(c);
  // The old picture is copied into the render only when the layer is prepared and an old picture
  // exists; the whole area is copied, unrefreshed.
  if (render == nullptr || !c->layerPrepared || c->oldPicture == nullptr) return;
  FXBltLayered(c->oldPicture, 0, 0, render->bitmap, render->mask, render->alpha, 0, 0, c->width,
               c->height, nullptr, nullptr, c, kFXBltNoRefresh);
}

int32_t FXDrawBand(qvFXContext* c, const qvBitMap* from, const qvPlane* mask, const qvPlane* alpha,
                   bool columns, int32_t source, int32_t target, int32_t length) {
  // Columns span the area's full height; rows span its full width.
  if (columns) return FXDrawFrom(c, from, mask, alpha, source, 0, target, 0, length, c->height);
  return FXDrawFrom(c, from, mask, alpha, 0, source, 0, target, c->width, length);
}

}  // namespace qv

namespace qv {

int32_t FXBltPiece(qvFXContext* c, const qvBitMap* from, const qvPlane* mask, const qvPlane* alpha,
                   int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h,
                   qvBitMap** scratch, int32_t flags) {
  if (from == nullptr) return 0;
  // In this layer path FXBltPiece adds no-refresh only while recording, not for a transformed
  // layer, and passes the caller's flags through.
  if (c->realtimeLayer && c->layer != nullptr && c->layer->current != nullptr) {
    qvPlaneSet& render = c->layer->current->render;
    FXBltLayered(from, sx, sy, render.bitmap, render.mask, render.alpha, dx, dy, w, h, mask, alpha,
                 c, flags | (c->recording ? kFXBltNoRefresh : 0));
    return 0;
  }
  // Without mask and alpha, or without an old picture, there is nothing to compose under.
  if ((mask == nullptr && alpha == nullptr) || c->oldPicture == nullptr) {
    return FXDrawFrom(c, from, mask, alpha, sx, sy, dx, dy, w, h);
  }
  if (!CutPiece(c, from, &sx, &sy, &dx, &dy, &w, &h)) return 0;
  // The scratch holds the whole area once, so a family's pieces never reallocate it.
  if (*scratch == nullptr || (*scratch)->width < c->width || (*scratch)->height < c->height) {
    FreeBitMap(*scratch);
    *scratch = AllocBitMap(c->width, c->height);
    if (*scratch == nullptr) return ERR_MEM;
  }
  // The old picture's piece at (dx, dy) is copied to the scratch corner, then `from` is drawn over
  // it through the mask; alpha is used only when there is no mask.
  BltBitMap(c->oldPicture, dx, dy, *scratch, 0, 0, w, h);
  if (mask != nullptr) {
    BltMaskBitMap(from, sx, sy, *scratch, 0, 0, w, h, mask);
  } else {
    BltAlphaBitMap(from, sx, sy, *scratch, 0, 0, w, h, alpha);
  }
  const qvBGPic* target = OutputTarget();
  // The composed piece goes out with no mask or alpha, so it covers whatever the output showed
  // there.
  return SafeBlt(c->scriptState, *scratch, 0, 0, nullptr, SaturateToInt32(int64_t{c->x} + dx),
                 SaturateToInt32(int64_t{c->y} + dy), w, h, (*scratch)->width, (*scratch)->height,
                 c->targetWidth, c->targetHeight, c->blitFlags, nullptr, nullptr,
                 target != nullptr ? target->clipRegion : nullptr);
}

}  // namespace qv

namespace qv {

qvPlaneSet* FXAlphaRender(qvFXContext* c) {
  if (!c->realtimeLayer || c->layer == nullptr || c->layer->current == nullptr) return nullptr;
  qvPlaneSet* r = &c->layer->current->render;
  // Null is returned also when the render lacks a bitmap or an alpha plane.
  return r->bitmap != nullptr && r->alpha != nullptr ? r : nullptr;
}

void FXRefreshRender(qvFXContext* c, const qvPlaneSet* r) {
  if (c->recording || c->layerTransformed) return;
  // The render's full bitmap is refreshed at the area's corner; both `r` and its bitmap must be
  // non-null.
  FXRefreshRect(c, r->bitmap, 0, 0, c->x, c->y, r->bitmap->width, r->bitmap->height, 0);
}

}  // namespace qv
