// Collision tests over the opaque pixels of brushes, boxes, sprites and layers.
#include "layers/layer_collision.h"

#include <algorithm>

#include "base/errors.h"
#include "display/brushes.h"
#include "display/clip_regions.h"
#include "display/sprites.h"
#include "layers/layer_draw.h"
#include "layers/layers.h"

namespace qv {

namespace {

bool HasPlanes(const qvCollisionShape& s) { return s.mask != nullptr || s.alpha != nullptr; }

bool MaskBit(const qvPlane* plane, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= plane->width || y >= plane->height) return false;
  return ((plane->data[y * plane->bytesPerRow + (x >> 3)] >> (7 - (x & 7))) & 1) != 0;
}

bool AlphaByte(const qvPlane* plane, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= plane->width || y >= plane->height) return false;
  return plane->data[y * plane->bytesPerRow + x] != 0;
}

// Whether the pixel (px, py) of the BGPic is opaque for the shape: a mask decides where there is
// one, as it does when the compositor blits the planes; one hit at most, so that a shape carrying
// both planes needs no partner to collide.
bool ShapeHit(const qvCollisionShape& s, int64_t px, int64_t py) {
  int64_t x = s.offsetX + (px - s.x), y = s.offsetY + (py - s.y);
  if (s.mask != nullptr) return MaskBit(s.mask, x, y);
  return AlphaByte(s.alpha, x, y);
}

bool ClipHit(const qvClipRegion* clip, int64_t px, int64_t py) {
  return MaskBit(clip->mask, px - clip->x, py - clip->y);
}

}  // namespace

bool RectsOverlapXYWH(int32_t x1, int32_t y1, int32_t w1, int32_t h1, int32_t x2, int32_t y2,
                      int32_t w2, int32_t h2) {
  if (w1 < 1 || h1 < 1 || w2 < 1 || h2 < 1) return false;
  return int64_t{x1} < int64_t{x2} + w2 && int64_t{x2} < int64_t{x1} + w1 &&
         int64_t{y1} < int64_t{y2} + h2 && int64_t{y2} < int64_t{y1} + h1;
}

bool TestPixelCollision(const qvCollisionShape& a, const qvCollisionShape& b) {
  if (!RectsOverlapXYWH(a.x, a.y, a.width, a.height, b.x, b.y, b.width, b.height)) return false;
  const bool clipA = ClipRegionHasMask(a.clip), clipB = ClipRegionHasMask(b.clip);
  const int required = (HasPlanes(a) ? 1 : 0) + (HasPlanes(b) ? 1 : 0) + (clipA ? 1 : 0) +
                       (clipB ? 1 : 0);
  if (required == 0) return true;
  const int64_t x1 = std::max(a.x, b.x), y1 = std::max(a.y, b.y);
  const int64_t x2 = std::min(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
  const int64_t y2 = std::min(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
  for (int64_t y = y1; y < y2; ++y) {
    for (int64_t x = x1; x < x2; ++x) {
      int hits = 0;
      if (HasPlanes(a) && ShapeHit(a, x, y)) ++hits;
      if (HasPlanes(b) && ShapeHit(b, x, y)) ++hits;
      if (clipA && ClipHit(a.clip, x, y)) ++hits;
      if (clipB && ClipHit(b.clip, x, y)) ++hits;
      if (hits == required) return true;
    }
  }
  return false;
}

int BrushCollisionShape(qvScriptState* L, qvObjectId id, int32_t x, int32_t y,
                        qvCollisionShape* out) {
  *out = {};
  qvBrush* brush = nullptr;
  int code = FindBrush(L, id, &brush, 0);
  if (code != 0) return code;
  out->x = x;
  out->y = y;
  out->width = brush->width;
  out->height = brush->height;
  out->mask = brush->mask;
  out->alpha = brush->alpha;
  return 0;
}

int SpriteCollisionShape(qvScriptState* L, qvObjectId id, qvCollisionShape* out) {
  *out = {};
  qvSprite* sprite = nullptr;
  int code = FindSprite(L, id, &sprite, 0);
  if (code != 0) return code;
  qvSpriteEntry* entry = nullptr;
  code = FindSpriteEntry(id, &entry);
  if (code != 0) return code;
  qvBitMap* bitmap = nullptr;
  qvPlane* mask = nullptr;
  qvPlane* alpha = nullptr;
  GetSpriteFrameBitMaps(entry->sprite, entry->frame - 1, &bitmap, &mask, &alpha);
  out->x = entry->x;
  out->y = entry->y;
  out->width = entry->width;
  out->height = entry->height;
  out->mask = mask;
  out->alpha = alpha;
  return 0;
}

int LayerCollisionShape(qvScriptState* L, qvLayer* layer, qvCollisionShape* out) {
  *out = {};
  qvLayerState* state = layer->current;
  if (layer->kind == kObjectNoObject || state == nullptr) return ERR_WRONGUSAGE;
  int code = EnsureFilteredBitmap(L, layer, state);
  if (code != 0) return code;
  qvLayerPixels px{};
  code = GetLayerObjectBitmaps(L, layer, state, true, true, -1, &px);
  if (code != 0) return code;
  int64_t x1 = state->drawX, y1 = state->drawY;
  int64_t x2 = x1 + std::max(px.width, 0), y2 = y1 + std::max(px.height, 0);
  const qvClipRegion* clip = state->clipRegion;
  if (clip != nullptr) {
    x1 = std::max<int64_t>(x1, clip->x);
    y1 = std::max<int64_t>(y1, clip->y);
    x2 = std::min<int64_t>(x2, int64_t{clip->x} + clip->width);
    y2 = std::min<int64_t>(y2, int64_t{clip->y} + clip->height);
  }
  if (x2 <= x1 || y2 <= y1) return 0;  // nothing of it is drawn: an empty shape
  out->x = static_cast<int32_t>(x1);
  out->y = static_cast<int32_t>(y1);
  out->width = static_cast<int32_t>(x2 - x1);
  out->height = static_cast<int32_t>(y2 - y1);
  out->mask = px.mask;
  out->alpha = px.alpha;
  // The planes are read where the compositor reads them: a part's own offset, then the part of
  // the draw rectangle that the clip region cut away.
  out->offsetX = static_cast<int32_t>(px.srcX + (x1 - state->drawX));
  out->offsetY = static_cast<int32_t>(px.srcY + (y1 - state->drawY));
  out->clip = clip;
  return 0;
}

bool LayerPixelHit(qvScriptState* L, qvLayer* layer, int32_t x, int32_t y) {
  qvCollisionShape shape{};
  if (LayerCollisionShape(L, layer, &shape) != 0) return false;
  qvCollisionShape point{};
  point.x = x;
  point.y = y;
  point.width = point.height = 1;
  return TestPixelCollision(shape, point);
}

}  // namespace qv
