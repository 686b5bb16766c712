// Collision tests over the opaque pixels of brushes, boxes, sprites and layers.
#include "layers/layer_collision.h"

#include <algorithm>
#include <cstdint>

#include "base/errors.h"
#include "display/brushes.h"
#include "display/clip_regions.h"
#include "display/displays.h"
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

int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The shape over the rectangle [x1, x2) x [y1, y2) of the BGPic only, reading its planes where it
// read them before.
qvCollisionShape Restrict(qvCollisionShape s, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  const int64_t nx1 = std::max<int64_t>(s.x, x1), ny1 = std::max<int64_t>(s.y, y1);
  const int64_t nx2 = std::min(int64_t{s.x} + s.width, x2);
  const int64_t ny2 = std::min(int64_t{s.y} + s.height, y2);
  s.offsetX = Clamp32(s.offsetX + (nx1 - s.x));
  s.offsetY = Clamp32(s.offsetY + (ny1 - s.y));
  s.x = static_cast<int32_t>(nx1);
  s.y = static_cast<int32_t>(ny1);
  s.width = static_cast<int32_t>(std::max<int64_t>(nx2 - nx1, 0));
  s.height = static_cast<int32_t>(std::max<int64_t>(ny2 - ny1, 0));
  return s;
}

// Whether reading the layer's shape over [x1, x2) x [y1, y2) needs pixels its render does not
// hold: the render was cut to what shows (a filtered one holds the whole's pixels over less of
// it), and the picture has planes to read (one without is solid wherever it lies).
bool NeedsPart(const qvLayer* layer, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  const qvLayerState* state = layer != nullptr ? layer->current : nullptr;
  if (state == nullptr || !state->cut) return false;
  if (state->render.mask == nullptr && state->render.alpha == nullptr) return false;
  // A `current` of the scaled pass is made again at the display's scale; without the display it
  // is read as it stands.
  if (state != layer->previous && CurrentDisplay() == nullptr) return false;
  return !LayerRenderHolds(layer, state, x1, y1, x2, y2);
}

void FreeSet(qvPlaneSet* set) {
  FreeBitMap(set->bitmap);
  FreeMaskOrAlpha(set->mask);
  FreeMaskOrAlpha(set->alpha);
  *set = {};
}

// The layer's shape over its rectangle made on demand into *planes (the caller frees them), and
// the shape pointed at them; *empty when nothing of the picture lies there.
int MakePart(qvScriptState* L, const qvLayer* layer, qvCollisionShape* s, qvPlaneSet* planes,
             bool* empty) {
  const qvLayerState* state = layer->current;
  const qvDisplay* display = state != layer->previous ? CurrentDisplay() : nullptr;
  const qvWholeRect whole = LayerWholeRect(state);
  const qvWholeRect part{s->x - whole.x, s->y - whole.y, s->width, s->height};
  qvWholeRect made{};
  int code = RenderLayerPart(L, layer, state, LayerRenderTransform(layer, display), part, planes,
                             &made);
  if (code != 0) return code;
  *empty = planes->bitmap == nullptr;
  s->mask = planes->mask;
  s->alpha = planes->alpha;
  s->offsetX = Clamp32(part.x - made.x);
  s->offsetY = Clamp32(part.y - made.y);
  return 0;
}

// The overlap is tested in tiles of at most this many pixels, so that a part made on demand
// costs a bounded picture however large the shapes are.
constexpr int64_t kTileSide = 1024;
constexpr int64_t kTilePixels = int64_t{1} << 18;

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
  if (state->cut) {
    // A render cut to what shows stands for its whole picture, which the test reads.
    const qvWholeRect whole = LayerWholeRect(state);
    x1 = whole.x;
    y1 = whole.y;
    x2 = whole.x + whole.width;
    y2 = whole.y + whole.height;
  }
  const qvClipRegion* clip = state->clipRegion;
  if (clip != nullptr) {
    x1 = std::max<int64_t>(x1, clip->x);
    y1 = std::max<int64_t>(y1, clip->y);
    x2 = std::min<int64_t>(x2, int64_t{clip->x} + clip->width);
    y2 = std::min<int64_t>(y2, int64_t{clip->y} + clip->height);
  }
  // Held to the 32-bit plane the other shapes live in.
  x1 = std::max<int64_t>(x1, INT32_MIN);
  y1 = std::max<int64_t>(y1, INT32_MIN);
  x2 = std::min<int64_t>(x2, x1 + INT32_MAX);
  y2 = std::min<int64_t>(y2, y1 + INT32_MAX);
  if (x2 <= x1 || y2 <= y1) return 0;  // nothing of it is drawn: an empty shape
  out->x = static_cast<int32_t>(x1);
  out->y = static_cast<int32_t>(y1);
  out->width = static_cast<int32_t>(x2 - x1);
  out->height = static_cast<int32_t>(y2 - y1);
  out->mask = px.mask;
  out->alpha = px.alpha;
  // The planes are read where the compositor reads them: a part's own offset, then the part of
  // the draw rectangle that the clip region cut away.
  out->offsetX = Clamp32(px.srcX + (x1 - state->drawX));
  out->offsetY = Clamp32(px.srcY + (y1 - state->drawY));
  out->clip = clip;
  return 0;
}

int TestLayerCollision(qvScriptState* L, const qvCollisionShape& a, const qvLayer* layerA,
                       const qvCollisionShape& b, const qvLayer* layerB, bool* hit) {
  *hit = false;
  if (!RectsOverlapXYWH(a.x, a.y, a.width, a.height, b.x, b.y, b.width, b.height)) return 0;
  const int64_t x1 = std::max(a.x, b.x), y1 = std::max(a.y, b.y);
  const int64_t x2 = std::min(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
  const int64_t y2 = std::min(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
  if (!NeedsPart(layerA, x1, y1, x2, y2) && !NeedsPart(layerB, x1, y1, x2, y2)) {
    *hit = TestPixelCollision(a, b);
    return 0;
  }
  const int64_t tileWidth = std::min(x2 - x1, kTileSide);
  const int64_t tileHeight = std::clamp<int64_t>(kTilePixels / tileWidth, 1, y2 - y1);
  for (int64_t ty = y1; ty < y2; ty += tileHeight) {
    const int64_t ty2 = std::min(ty + tileHeight, y2);
    for (int64_t tx = x1; tx < x2; tx += tileWidth) {
      const int64_t tx2 = std::min(tx + tileWidth, x2);
      qvCollisionShape ta = Restrict(a, tx, ty, tx2, ty2), tb = Restrict(b, tx, ty, tx2, ty2);
      qvPlaneSet planesA{}, planesB{};
      bool emptyA = false, emptyB = false;
      int code = 0;
      if (NeedsPart(layerA, tx, ty, tx2, ty2)) code = MakePart(L, layerA, &ta, &planesA, &emptyA);
      if (code == 0 && !emptyA && NeedsPart(layerB, tx, ty, tx2, ty2)) {
        code = MakePart(L, layerB, &tb, &planesB, &emptyB);
      }
      // A tile where a shape has no picture has none of its opaque pixels.
      const bool found = code == 0 && !emptyA && !emptyB && TestPixelCollision(ta, tb);
      FreeSet(&planesA);
      FreeSet(&planesB);
      if (code != 0) return code;
      if (found) {
        *hit = true;
        return 0;
      }
    }
  }
  return 0;
}

bool LayerPixelHit(qvScriptState* L, qvLayer* layer, int32_t x, int32_t y) {
  qvCollisionShape shape{};
  if (LayerCollisionShape(L, layer, &shape) != 0) return false;
  qvCollisionShape point{};
  point.x = x;
  point.y = y;
  point.width = point.height = 1;
  bool hit = false;
  return TestLayerCollision(L, shape, layer, point, nullptr, &hit) == 0 && hit;
}

}  // namespace qv
