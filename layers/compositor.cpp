// The sprites of a target: drawn over its picture and its layers in list order, each through its
// frame's mask or alpha channel and the clip region the target had when the sprite was shown; and
// the core's recompose, which goes through Redraw.
#include "layers/compositor.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/layer_system.h"
#include "display/bgpics.h"
#include "display/clip_regions.h"
#include "display/displays.h"
#include "display/output.h"
#include "display/sprites.h"
#include "layers/layer_draw.h"

namespace qv {

namespace {

struct Rect {
  int64_t x1, y1, x2, y2;  // x2, y2 exclusive
  bool Empty() const { return x1 >= x2 || y1 >= y2; }
  Rect Cut(const Rect& o) const {
    return {std::max(x1, o.x1), std::max(y1, o.y1), std::min(x2, o.x2), std::min(y2, o.y2)};
  }
};

Rect EntryRect(const qvSpriteEntry* e) {
  return {e->x, e->y, int64_t{e->x} + e->width, int64_t{e->y} + e->height};
}

bool MaskBit(const qvPlane* plane, int64_t x, int64_t y) {
  return (plane->data[y * plane->bytesPerRow + (x >> 3)] >> (7 - (x & 7))) & 1;
}

uint32_t Mix(uint32_t d, uint32_t s, uint32_t a) {
  if (a == 0) return d;
  if (a == 255) return s;
  uint32_t out = d & 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    auto dc = static_cast<int32_t>((d >> shift) & 0xFF),
         sc = static_cast<int32_t>((s >> shift) & 0xFF);
    auto c = static_cast<uint32_t>(dc + (((sc - dc) * static_cast<int32_t>(a)) >> 8));
    out |= (c & 0xFF) << shift;
  }
  return out;
}

// Pixel by pixel where the entry's clip region has a mask: the plain blits clip to rectangles
// only.
void DrawThroughClipMask(const qvBitMap* src, const qvPlane* mask, const qvPlane* alpha,
                         const qvClipRegion* clip, qvBitMap* dst, const Rect& r, int64_t sx0,
                         int64_t sy0) {
  if (src->bytesPerPixel != 4 || dst->bytesPerPixel != 4) return;
  for (int64_t y = r.y1; y < r.y2; ++y) {
    int64_t sy = sy0 + (y - r.y1);
    const auto* srow = reinterpret_cast<const uint32_t*>(src->pixels + sy * src->bytesPerRow);
    auto* drow = reinterpret_cast<uint32_t*>(dst->pixels + y * dst->bytesPerRow);
    for (int64_t x = r.x1; x < r.x2; ++x) {
      if (!ClipRegionAdmits(clip, static_cast<int32_t>(x), static_cast<int32_t>(y))) continue;
      int64_t sx = sx0 + (x - r.x1);
      if (mask != nullptr) {
        if (MaskBit(mask, sx, sy)) drow[x] = srow[sx];
      } else if (alpha != nullptr) {
        drow[x] = Mix(drow[x], srow[sx], alpha->data[sy * alpha->bytesPerRow + sx]);
      } else {
        drow[x] = srow[sx];
      }
    }
  }
}

void DrawEntry(const qvSpriteEntry* e, qvBitMap* dst, const Rect& area) {
  Rect r = EntryRect(e).Cut(area);
  const qvClipRegion* clip = e->clipRegion;
  if (clip != nullptr) {
    r = r.Cut({clip->x, clip->y, int64_t{clip->x} + clip->width, int64_t{clip->y} + clip->height});
  }
  if (r.Empty()) return;
  qvBitMap* bitmap = nullptr;
  qvPlane* mask = nullptr;
  qvPlane* alpha = nullptr;
  const qvSprite* sprite = e->sprite;
  const int32_t frame = e->frame - 1;
  if (sprite->links == nullptr && sprite->bitmaps != nullptr && frame >= 0 &&
      frame < sprite->frames) {
    // A sprite that owns its frames, the common case, without the walk through links.
    bitmap = sprite->bitmaps[frame];
    mask = sprite->masks != nullptr ? sprite->masks[frame] : nullptr;
    alpha = sprite->alphas != nullptr ? sprite->alphas[frame] : nullptr;
  } else {
    GetSpriteFrameBitMaps(sprite, frame, &bitmap, &mask, &alpha);
  }
  if (bitmap == nullptr) return;
  int64_t sx = r.x1 - e->x, sy = r.y1 - e->y;
  if (ClipRegionHasMask(clip)) {
    DrawThroughClipMask(bitmap, mask, alpha, clip, dst, r, sx, sy);
    return;
  }
  auto isx = static_cast<int32_t>(sx), isy = static_cast<int32_t>(sy);
  auto dx = static_cast<int32_t>(r.x1), dy = static_cast<int32_t>(r.y1);
  auto w = static_cast<int32_t>(r.x2 - r.x1), h = static_cast<int32_t>(r.y2 - r.y1);
  if (mask != nullptr) {
    BltMaskBitMap(bitmap, isx, isy, dst, dx, dy, w, h, mask);
  } else if (alpha != nullptr) {
    BltAlphaBitMap(bitmap, isx, isy, dst, dx, dy, w, h, alpha);
  } else {
    BltBitMap(bitmap, isx, isy, dst, dx, dy, w, h);
  }
}

int32_t ClampEnd(int32_t at, int32_t size) {
  return static_cast<int32_t>(std::min<int64_t>(int64_t{at} + size, INT32_MAX));
}

// One byte per box from `start` on (at most kBatch): 1 where it meets the rectangle. Written
// without a branch so that the compiler tests many boxes at a time.
constexpr size_t kBatch = 256;
void MarkMeeting(const qvSpriteBoxes& list, size_t start, size_t n, int32_t x1, int32_t y1,
                 int32_t x2, int32_t y2, uint8_t* meets) {
  const int32_t* left = list.left + start;
  const int32_t* top = list.top + start;
  const int32_t* right = list.right + start;
  const int32_t* bottom = list.bottom + start;
  for (size_t i = 0; i < n; ++i) {
    meets[i] = static_cast<uint8_t>((left[i] < x2) & (top[i] < y2) & (right[i] > x1) &
                                    (bottom[i] > y1));
  }
}

}  // namespace

bool SpritesMeetRect(const qvBGPic* target, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (width < 1 || height < 1) return false;
  int32_t x2 = ClampEnd(x, width), y2 = ClampEnd(y, height);
  qvSpriteBoxes list = TargetSpriteBoxes(target);
  uint8_t meets[kBatch];
  for (size_t start = 0; start < list.count; start += kBatch) {
    size_t n = std::min(kBatch, list.count - start);
    MarkMeeting(list, start, n, x, y, x2, y2, meets);
    for (size_t i = 0; i < n; ++i) {
      if (meets[i] != 0) return true;
    }
  }
  return false;
}

void DrawSpriteEntries(const qvBGPic* target, qvBitMap* dst, int32_t x, int32_t y, int32_t width,
                       int32_t height) {
  if (width < 1 || height < 1) return;
  Rect area{x, y, int64_t{x} + width, int64_t{y} + height};
  int32_t x2 = ClampEnd(x, width), y2 = ClampEnd(y, height);
  qvSpriteBoxes list = TargetSpriteBoxes(target);
  // An entry with a draw record goes straight to the masked blit's kernel, its planes and cut
  // read from the record: the walk from entry to sprite to frame to planes missed the cache at
  // every step, hundreds of times a frame. The kernel writes the pixels as they are, which a
  // destination of 4 bytes in the usual order takes.
  const bool direct = dst != nullptr && dst->pixels != nullptr && dst->bytesPerPixel == 4 &&
                      dst->format != kPixBGRx32 && dst->format != kPixRGBx32;
  const Rect cut = direct ? area.Cut({0, 0, dst->width, dst->height}) : area;
  // Most entries lie elsewhere: their boxes are tested first, and the entries they meet drawn in
  // order after; eight boxes' answers are read as one word. The answers past the last box are
  // cleared to a whole word, so that every word is one load of what the test stored (a load
  // pieced together from smaller stores waits for them, every eight boxes).
  alignas(16) uint8_t meets[kBatch];
  for (size_t start = 0; start < list.count; start += kBatch) {
    size_t n = std::min(kBatch, list.count - start);
    MarkMeeting(list, start, n, x, y, x2, y2, meets);
    const size_t words = (n + 7) / 8 * 8;
    std::fill(meets + n, meets + words, uint8_t{0});
    for (size_t i = 0; i < words; i += 8) {
      uint64_t word = 0;
      std::memcpy(&word, meets + i, 8);
      while (word != 0) {
        size_t k = start + i + static_cast<size_t>(std::countr_zero(word)) / 8;
        word &= word - 1;
        const qvSpriteDraw& draw = list.draws[k];
        if (!direct || draw.pixels == nullptr) {
          DrawEntry(list.entries[k], dst, area);
          continue;
        }
        const int64_t left = list.left[k], top = list.top[k];
        Rect r = Rect{left, top, draw.right, draw.bottom}.Cut(cut);
        if (r.Empty()) continue;
        BltMaskRecord blit{};
        blit.src = draw.pixels;
        blit.dst = reinterpret_cast<uint32_t*>(dst->pixels);
        blit.mask = draw.mask;
        blit.sx = static_cast<int32_t>(r.x1 - left);
        blit.sy = static_cast<int32_t>(r.y1 - top);
        blit.dx = static_cast<int32_t>(r.x1);
        blit.dy = static_cast<int32_t>(r.y1);
        blit.width = static_cast<int32_t>(r.x2 - r.x1);
        blit.height = static_cast<int32_t>(r.y2 - r.y1);
        blit.srcPixelsPerRow = draw.pixelsPerRow;
        blit.maskBytesPerRow = draw.maskBytesPerRow;
        blit.dstPixelsPerRow = dst->bytesPerRow / 4;
        BltMaskKernel(blit);
      }
    }
  }
}

void ComposeTarget(qvScriptState* L, qvDisplay* display, qvBGPic* target, qvBitMap* dst, int32_t x,
                   int32_t y, int32_t width, int32_t height, int32_t flags, int32_t mode) {
  if (target == nullptr || dst == nullptr) return;
  // The blit road hands rectangles that may reach past the picture: cut here, so that Redraw's
  // complaints stay for callers that mean what they pass.
  Rect area = Rect{x, y, int64_t{x} + width, int64_t{y} + height}.Cut(
      {0, 0, std::min(target->width, dst->width), std::min(target->height, dst->height)});
  if (area.Empty()) return;
  if (mode == kRecomposeAbove) flags |= kRedrawSpritesOnly;
  if (mode == kRecomposeBeneath) flags |= kRedrawNoSprites;
  Redraw(L, display, target, dst, static_cast<int32_t>(area.x1), static_cast<int32_t>(area.y1),
         static_cast<int32_t>(area.x2 - area.x1), static_cast<int32_t>(area.y2 - area.y1), flags);
}

}  // namespace qv
