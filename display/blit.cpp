// The blit road into the output target: rectangle clipping, SafeBlt with the clip-region mask,
// the sprites, the output's own planes and the refresh; the refresh of a transition's area and
// the frames that video threads queue for a window; the mask mode and alpha intensity.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "base/errors.h"
#include "core/layer_system.h"
#include "core/registry.h"
#include "display/bgpics.h"
#include "display/displays.h"
#include "display/output.h"
#include "platform/sync.h"
#include "platform/textout.h"

namespace qv {

namespace {

// Mask mode handed to the output mask plane when SafeBlt has no explicit destination; a blit with
// a destination uses mode 2 instead. OpenDrawAttributes resets it to 0, and SetMaskMode or the
// draw attribute handler changes it.
int32_t gMaskMode = 0;
// -1 means no intensity is set. Any other value takes effect only when SafeBlt has no destination.
// It then becomes the byte written into the output alpha plane, and it switches CopyAlphaRect to
// mode 6.
int32_t gAlphaIntensity = -1;
// When on, an output with an alpha channel receives the source pixels together with their alpha
// instead of a plain copy, and CopyAlphaRect runs in mode 1.
bool gCopyAlpha = false;

// A single growable buffer that every clip-mask combine writes into. A combined plane therefore
// stays valid only until the next combine. EnsureClipScratch grows it and FreeClipScratch releases
// it.
uint8_t* gClipScratch = nullptr;
// Size in bytes of gClipScratch. Once the buffer exists this is at least 1.
size_t gClipScratchSize = 0;

// The layer system's compositor (core/layer_system.h) recomposes layers and sprites; without
// one no target has sprites and nothing is recomposed.
bool HitsSprites(const qvBGPic* target, int32_t x, int32_t y, int32_t width, int32_t height) {
  return RectHitsSprites(target, x, y, width, height);
}

void Redraw(qvScriptState* L, qvDisplay* d, qvBGPic* target, qvBitMap* dst, int32_t x, int32_t y,
            int32_t width, int32_t height, RecomposeMode mode) {
  RedrawLayers(L, d, target, dst, x, y, width, height, 0, mode);
}

bool MaskBitAt(const qvPlane* plane, int64_t x, int64_t y) {
  // Bits are read most significant first: pixel 0 is bit 7 of byte 0, and x = 10 reads byte 1,
  // shifted right by 5. There is no bounds check, so the caller must keep x and y inside the
  // plane.
  return (plane->data[y * plane->bytesPerRow + (x >> 3)] >> (7 - (x & 7))) & 1;
}

// False when the plane knows its size and the rectangle does not lie inside it.
bool PlaneHolds(const qvPlane* plane, int32_t x, int32_t y, int32_t width, int32_t height) {
  // A width or height of zero or less means the plane's size is unknown, so every rectangle is
  // accepted.
  if (plane->width <= 0 || plane->height <= 0) return true;
  // Example: a plane 100 wide with x = 90 and width = 20 gives 110 > 100, so the result is false
  // and SafeBlt leaves that plane unwritten.
  return x >= 0 && y >= 0 && int64_t{x} + width <= plane->width &&
         int64_t{y} + height <= plane->height;
}

// The source's mask (or alpha, or nothing) cut by the clip region's mask, as a plane of the
// rectangle's size in the scratch buffer.
int CombineWithClipMask(const qvClipRegion* clip, const qvPlane* mask, const qvPlane* alpha,
                        int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t width,
                        int32_t height, qvPlane* out, bool* isAlpha) {
  *isAlpha = mask == nullptr && alpha != nullptr;
  // An alpha result holds one byte per pixel and a mask result one bit per pixel, so the row
  // stride depends on which kind is being built.
  int32_t stride = *isAlpha ? AlphaBytesPerRow(width) : MaskBytesPerRow(width);
  // The scratch must hold stride × height bytes. If growing it fails, that code is returned before
  // anything is written.
  int code = EnsureClipScratch(static_cast<size_t>(stride) * static_cast<size_t>(height));
  if (code != 0) return code;
  // The clip mask's origin is at clip->x, clip->y, so destination coordinates are moved into it.
  // Example: dx = 50 with clip->x = 40 reads column 10 of the clip mask.
  int64_t cx = int64_t{dx} - clip->x, cy = int64_t{dy} - clip->y;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = gClipScratch + static_cast<size_t>(y) * stride;
    // Each row is cleared first because mask bits are only ever ORed in below.
    std::fill(row, row + stride, uint8_t{0});
    for (int32_t x = 0; x < width; ++x) {
      // The clip mask is read at the destination position, while the source mask and alpha are
      // read at the source position.
      bool inside = MaskBitAt(clip->mask, cx + x, cy + y);
      if (*isAlpha) {
        // A pixel outside the clip region becomes fully transparent (0). A pixel inside keeps the
        // source's alpha byte.
        row[x] = inside ? alpha->data[int64_t{sy + y} * alpha->bytesPerRow + sx + x] : 0;
      } else if (inside && (mask == nullptr || MaskBitAt(mask, int64_t{sx} + x, sy + y))) {
        // The bit is set, most significant first, only where the clip allows and the source mask
        // (if there is one) also does. With neither mask nor alpha, the result is the clip mask
        // alone.
        row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
      }
    }
  }
  *out = *isAlpha ? MakeTempPlane(gClipScratch, stride) : MakeTempMask(gClipScratch, width, height);
  return 0;
}

}  // namespace

// Trims the blit to the destination bounds, or to the clip region's bounding rectangle when
// useClip is set and clip is given, and also to the source's right and bottom edges. Moving the
// destination's left or top edge shifts the source origin by the same amount. 64-bit arithmetic
// keeps the sums from overflowing. Example: dx = -5, w = 20, left = 0 gives sx += 5, w = 15, dx =
// 0. A negative source origin is not handled here.
bool ClipBltRect(const qvClipRegion* clip, int32_t* srcX, int32_t* srcY, int32_t* dstX,
                 int32_t* dstY, int32_t* width, int32_t* height, int32_t srcWidth,
                 int32_t srcHeight, int32_t dstWidth, int32_t dstHeight, bool useClip) {
  int64_t sx = *srcX, sy = *srcY, dx = *dstX, dy = *dstY, w = *width, h = *height;
  // The bounds default to the whole destination.
  int64_t left = 0, top = 0, right = dstWidth, bottom = dstHeight;
  if (clip != nullptr && useClip) {
    left = clip->x;
    top = clip->y;
    right = int64_t{clip->x} + clip->width;
    bottom = int64_t{clip->y} + clip->height;
  }
  if (dx < left) {
    sx += left - dx;
    w -= left - dx;
    dx = left;
  }
  if (dy < top) {
    sy += top - dy;
    h -= top - dy;
    dy = top;
  }
  // Example: srcWidth = 100, sx = 90, w = 20 gives w = 10.
  w = std::min(w, srcWidth - sx);
  h = std::min(h, srcHeight - sy);
  w = std::min(w, right - dx);
  h = std::min(h, bottom - dy);
  // When nothing is left, only width and height are zeroed; the coordinate outputs keep the
  // caller's values.
  if (w < 1 || h < 1) {
    *width = *height = 0;
    return false;
  }
  *srcX = static_cast<int32_t>(sx);
  *srcY = static_cast<int32_t>(sy);
  *dstX = static_cast<int32_t>(dx);
  *dstY = static_cast<int32_t>(dy);
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return true;
}

namespace {

// One rectangle written by SafeBlt once its road is settled: into the destination (and the
// scaled display's twin) and into the output's own mask and alpha planes.
struct BltWrite {
  // The display being written, which is null when SafeBlt runs before any display exists.
  const qvDisplay* d;
  const qvBitMap* src;
  int32_t sx, sy;
  qvBitMap* dst;
  // The scaled display's window bitmap, set only when dst is its display bitmap, so that both
  // pictures receive the same pixels.
  qvBitMap* twin;
  int32_t dx, dy, width, height;
  // The output's own mask and alpha planes. These are null when kBltKeepPlanes is set or when the
  // rectangle does not fit the plane.
  qvPlane* outMask = nullptr;
  qvPlane* outAlpha = nullptr;
  int32_t maskMode = 0;
  bool intensity = false;
  // The byte written into the output alpha: 255, or gAlphaIntensity when the intensity is in
  // effect.
  uint8_t alphaValue = 255;
};

void WriteThroughMask(const BltWrite& w, const qvPlane* mask) {
  if (w.dst != nullptr) {
    BltMaskBitMap(w.src, w.sx, w.sy, w.dst, w.dx, w.dy, w.width, w.height, mask);
    if (w.twin != nullptr) {
      BltMaskBitMap(w.src, w.sx, w.sy, w.twin, w.dx, w.dy, w.width, w.height, mask);
    }
  }
  if (w.outMask != nullptr) {
    // The mask is read at sx, sy. For a combined clip plane this is 0, 0, because the source view
    // then starts at the rectangle's corner as well.
    BltPlane(mask, w.sx, w.sy, w.outMask, w.dx, w.dy, w.width, w.height, w.maskMode);
  }
  if (w.outAlpha != nullptr) {
    // The output alpha plane is written from the mask through the template kernel, with alphaValue
    // as the byte.
    TemplateToBytesKernel({mask->data, w.sx, w.sy, mask->bytesPerRow, w.outAlpha->data, w.dx, w.dy,
                           w.outAlpha->bytesPerRow, w.width, w.height, w.alphaValue});
  }
}

void WriteThroughAlpha(const BltWrite& w, const qvPlane* alpha) {
  if (w.dst != nullptr) {
    if (w.d != nullptr && w.d->outAlpha != nullptr) {
      // An output with an alpha channel takes the pixels unblended: the alpha goes with them.
      if (gCopyAlpha) {
        BltAlphaBitMap(w.src, w.sx, w.sy, w.dst, w.dx, w.dy, w.width, w.height, alpha, true);
      } else {
        BltBitMap(w.src, w.sx, w.sy, w.dst, w.dx, w.dy, w.width, w.height);
      }
    } else {
      // Without an output alpha channel, the source is blended through the alpha into the
      // destination and its twin.
      BltAlphaBitMap(w.src, w.sx, w.sy, w.dst, w.dx, w.dy, w.width, w.height, alpha);
      if (w.twin != nullptr) {
        BltAlphaBitMap(w.src, w.sx, w.sy, w.twin, w.dx, w.dy, w.width, w.height, alpha);
      }
    }
  }
  if (w.outMask != nullptr) {
    AlphaToMaskKernel(alpha->data, w.outMask->data, alpha->bytesPerRow, w.outMask->bytesPerRow,
                      w.maskMode, {w.sx, w.sy, w.dx, w.dy, w.width, w.height});
  }
  if (w.outAlpha != nullptr) {
    // Mode 6 when an intensity is in effect, 1 when copying alpha, otherwise 0. gAlphaIntensity is
    // passed on whichever mode is chosen.
    int32_t mode = w.intensity ? 6 : (gCopyAlpha ? 1 : 0);
    CopyAlphaRect(alpha, w.sx, w.sy, w.outAlpha, w.dx, w.dy, w.width, w.height, mode,
                  gAlphaIntensity);
  }
}

}  // namespace

// Blits a rectangle into dst, into the current output (dst null), or from the background (src
// null). The order is: resolve a null source, clip, handle sprites by recursing through the window
// bitmap, cut by the clip mask, choose the destination, write the pixels and planes, then refresh
// the window. Returns 0 without drawing when the source origin is negative or clipping leaves
// nothing.
int SafeBlt(qvScriptState* L, const qvBitMap* src, int32_t sx, int32_t sy, qvBitMap* dst,
            int32_t dx, int32_t dy, int32_t width, int32_t height, int32_t srcWidth,
            int32_t srcHeight, int32_t dstWidth, int32_t dstHeight, int32_t flags,
            const qvPlane* mask, const qvPlane* alpha, const qvClipRegion* clip) {
  qvDisplay* d = CurrentDisplay();
  if (d == nullptr) {
    // Pictures made before the first display (brushes drawn into at start-up) need no display
    // as long as nothing reaches a window.
    if (dst == nullptr || !(flags & kBltKeepPlanes)) {
      OutputText("ERROR! SAFEBLT() CALLED WITH DISPLAY=NULL!\n");
      return ERR_INTERNAL;
    }
    // Without a display there are no sprites to account for. From here on d and target are null.
    flags |= kBltIgnoreSprites;
  }
  qvBGPic* target = d != nullptr ? OutputTarget() : nullptr;
  bool displayOutput = d != nullptr && d->outputType == kOutputDisplay;
  bool scaled = d != nullptr && IsScaledDisplay(d);

  if (src == nullptr) {
    // The background itself: what transitions restore and what lies under layers.
    if (!displayOutput) return ERR_INTERNAL;
    // Beneath sprites, or into the display bitmap, the background is the display bitmap. With
    // kBltRecompose it is either the recomposed window bitmap (when layers are on) or the
    // background picture's composite. With none of these flags the source stays null and
    // ERR_INTERNAL is returned.
    if (flags & (kBltBeneathSprites | kBltToDisplayBitmap)) {
      src = d->displayBitmap;
    } else if (flags & kBltRecompose) {
      if (d->layersOn && HasCompositor()) {
        Redraw(L, d, target, d->windowBitmap, sx, sy, width, height, kRecomposeAll);
        src = d->windowBitmap;
      } else {
        src = GetBGPicComposite(L, d, d->bgpic);
      }
    }
    if (src == nullptr) return ERR_INTERNAL;
    // The caller's source size is replaced by the size of the bitmap that was chosen.
    srcWidth = src->width;
    srcHeight = src->height;
  }

  if (sx < 0 || sy < 0) return 0;
  // kBltNoClip disables only the clip region; the destination bounds are still applied.
  if (!ClipBltRect(clip, &sx, &sy, &dx, &dy, &width, &height, srcWidth, srcHeight, dstWidth,
                   dstHeight, !(flags & kBltNoClip))) {
    return 0;
  }

  // Entering this branch implies a display exists, because a null display forced
  // kBltIgnoreSprites.
  if (!(flags & kBltIgnoreSprites) && HitsSprites(target, dx, dy, width, height)) {
    int code = 0;
    // The display bitmap holds the picture beneath the sprites: it never takes them in.
    bool intoDisplayBitmap = dst != nullptr && dst == d->displayBitmap;
    // Beneath sprites, the pixels go into the display bitmap unrefreshed and everything is then
    // recomposed over them. Otherwise the window bitmap first gets what lies beneath, then the
    // blit, then what lies above. Reversing that order would let the blit cover the sprites above
    // it.
    if ((flags & kBltBeneathSprites) || intoDisplayBitmap) {
      code = SafeBlt(L, src, sx, sy, d->displayBitmap, dx, dy, width, height, srcWidth, srcHeight,
                     dstWidth, dstHeight, flags | kBltIgnoreSprites | kBltNoRefresh, mask, alpha,
                     clip);
      if (code == 0) Redraw(L, d, target, d->windowBitmap, dx, dy, width, height, kRecomposeAll);
    } else {
      Redraw(L, d, target, d->windowBitmap, dx, dy, width, height, kRecomposeBeneath);
      code = SafeBlt(L, src, sx, sy, d->windowBitmap, dx, dy, width, height, srcWidth, srcHeight,
                     dstWidth, dstHeight, flags | kBltIgnoreSprites, mask, alpha, clip);
      if (code == 0) Redraw(L, d, target, d->windowBitmap, dx, dy, width, height, kRecomposeAbove);
    }
    // The recomposed rectangle is then copied from the window bitmap without clipping. When the
    // target was the display bitmap, the copy goes to the window instead (null destination).
    if (code == 0 && !(flags & kBltNoRefresh)) {
      code = SafeBlt(L, d->windowBitmap, dx, dy, intoDisplayBitmap ? nullptr : dst, dx, dy, width,
                     height, d->windowBitmap->width, d->windowBitmap->height, dstWidth, dstHeight,
                     kBltNoClip | kBltIgnoreSprites, nullptr, nullptr, nullptr);
    }
    return code;
  }

  // The caller's source is kept because `src` may be replaced by a view below; the own-picture
  // test further down needs the original.
  const qvBitMap* given = src;
  qvBitMap view{};
  qvPlane combined{};
  // Only when clipping is on and the region has a mask. Afterwards the combined plane takes the
  // place of mask or alpha.
  if (!(flags & kBltNoClip) && clip != nullptr && clip->mask != nullptr) {
    bool isAlpha = false;
    int code = CombineWithClipMask(clip, mask, alpha, sx, sy, dx, dy, width, height, &combined,
                                   &isAlpha);
    if (code != 0) return code;
    mask = isAlpha ? nullptr : &combined;
    alpha = isAlpha ? &combined : nullptr;
    // The combined plane starts at the rectangle's corner: so does the source from here on.
    view = {width,
            height,
            src->pixels + static_cast<int64_t>(sy) * src->bytesPerRow +
                static_cast<int64_t>(sx) * src->bytesPerPixel,
            src->bytesPerRow,
            src->bytesPerPixel,
            src->format};
    // With the view starting at the rectangle's corner, sx = sy = 0 indexes both the view and the
    // combined plane.
    src = &view;
    sx = sy = 0;
  }

  // Where the rectangle is brought to the window from at the end.
  const qvBitMap* refreshFrom = nullptr;
  if (dst == nullptr && displayOutput) {
    // With no destination, a blit to the display bitmap (or beneath sprites with layers off)
    // writes the display bitmap. A recompose with layers on rebuilds and refreshes the window
    // bitmap and returns without writing the source or planes. Otherwise dst stays null and the
    // pixels go straight to the window below.
    if ((flags & kBltToDisplayBitmap) || ((flags & kBltBeneathSprites) && !d->layersOn)) {
      dst = d->displayBitmap;
    } else if ((flags & kBltRecompose) && d->layersOn) {
      Redraw(L, d, target, d->windowBitmap, dx, dy, width, height, kRecomposeAll);
      if (!(flags & kBltNoRefresh)) {
        RefreshDisplayRect(d->windowBitmap, dx, dy, d, dx, dy, width, height, kRefreshStretch);
      }
      return 0;
    }
  }
  if (displayOutput && dst != nullptr && dst == d->displayBitmap && !(flags & kBltNoRefresh)) {
    // A scaled display is refreshed from its window bitmap, which the twin write keeps equal to
    // the display bitmap.
    refreshFrom = scaled ? d->windowBitmap : d->displayBitmap;
  }
  // A scaled display keeps both of its pictures current, so that a refresh only stretches.
  qvBitMap* twin = scaled && dst != nullptr && dst == d->displayBitmap ? d->windowBitmap : nullptr;

  // Pixels go into dst and, on a scaled display, into its window bitmap (the twin). The fields not
  // given here keep their defaults until set below.
  BltWrite w{d, src, sx, sy, dst, twin, dx, dy, width, height};
  w.outMask = d != nullptr && !(flags & kBltKeepPlanes) ? d->outMask : nullptr;
  w.outAlpha = d != nullptr && !(flags & kBltKeepPlanes) ? d->outAlpha : nullptr;
  if (w.outMask != nullptr && !PlaneHolds(w.outMask, dx, dy, width, height)) w.outMask = nullptr;
  if (w.outAlpha != nullptr && !PlaneHolds(w.outAlpha, dx, dy, width, height)) w.outAlpha = nullptr;
  // A blit with an explicit destination always uses mask mode 2; the global mode applies only to
  // output blits.
  w.maskMode = dst != nullptr ? 2 : gMaskMode;
  w.intensity = gAlphaIntensity != -1 && dst == nullptr;
  w.alphaValue = static_cast<uint8_t>(w.intensity ? gAlphaIntensity : 255);

  // When both a mask and an alpha are given, the mask is used and the alpha is ignored.
  if (mask != nullptr) {
    WriteThroughMask(w, mask);
  } else if (alpha != nullptr) {
    WriteThroughAlpha(w, alpha);
  } else {
    if (dst != nullptr) {
      BltBitMap(src, sx, sy, dst, dx, dy, width, height);
      if (twin != nullptr) BltBitMap(src, sx, sy, twin, dx, dy, width, height);
    } else if (displayOutput) {
      // Nothing is kept: the source goes straight to the window.
      bool own = given == d->displayBitmap || given == d->windowBitmap;
      // The refresh stretches only on a scaled display, only when the source was one of the
      // display's own two pictures, and only when the planes are not kept.
      int32_t refreshFlags = scaled && own && !(flags & kBltKeepPlanes) ? kRefreshStretch : 0;
      RefreshDisplayRect(src, sx, sy, d, dx, dy, width, height, refreshFlags);
    }
    // A plain copy covers every pixel of the rectangle, so the planes are filled over the whole
    // rectangle.
    if (w.outMask != nullptr) FillPlaneRect(w.outMask, dx, dy, width, height, w.maskMode);
    if (w.outAlpha != nullptr) {
      FillBytesRectKernel(w.outAlpha->data, dx, dy, width, height, w.outAlpha->bytesPerRow,
                          w.alphaValue);
    }
  }

  // The refresh comes last, so the window shows the finished rectangle.
  if (refreshFrom != nullptr) {
    RefreshDisplayRect(refreshFrom, dx, dy, d, dx, dy, width, height, kRefreshStretch);
  }
  return 0;
}

// Returns the display bitmap when a SafeBlt with these flags would only copy 32-bit pixels into
// it: an unscaled display, no planes to write, no clip region in force, no sprites hit, and the
// rectangle inside both the bitmap and the target. Otherwise it returns null.
qvBitMap* PlainBltTarget(int32_t x, int32_t y, int32_t width, int32_t height, int32_t flags) {
  qvDisplay* d = CurrentDisplay();
  if (d == nullptr || d->outputType != kOutputDisplay || d->displayBitmap == nullptr)
    return nullptr;
  // SafeBlt's road into the display bitmap (it would otherwise go to the window or recompose);
  // a scaled display keeps its twin too, and the display's own planes would be written.
  const bool intoDisplayBitmap = (flags & kBltToDisplayBitmap) ||
                                 ((flags & kBltBeneathSprites) && !d->layersOn);
  if (!intoDisplayBitmap || IsScaledDisplay(d)) return nullptr;
  if (!(flags & kBltKeepPlanes) && (d->outMask != nullptr || d->outAlpha != nullptr)) {
    return nullptr;
  }
  const qvBGPic* target = OutputTarget();
  if (target == nullptr || (target->clipRegion != nullptr && !(flags & kBltNoClip))) return nullptr;
  const qvBitMap* b = d->displayBitmap;
  // Example: x = 10 with width = 100 on a bitmap 100 wide reaches 110, so null is returned.
  if (width < 1 || height < 1 || x < 0 || y < 0 || b->bytesPerPixel != 4 ||
      int64_t{x} + width > std::min(b->width, target->width) ||
      int64_t{y} + height > std::min(b->height, target->height)) {
    return nullptr;
  }
  if (!(flags & kBltIgnoreSprites) && HitsSprites(target, x, y, width, height)) return nullptr;
  return d->displayBitmap;
}

// Grows the buffer and never shrinks it. realloc keeps the old buffer when it fails, so the
// previous scratch and its size stay valid. A request for 0 bytes still allocates 1, so later
// zero-byte requests pass the first check.
int EnsureClipScratch(size_t bytes) {
  if (bytes <= gClipScratchSize && gClipScratch != nullptr) return 0;
  // No plane is larger than 2^31 bytes.
  if (bytes > size_t{INT32_MAX}) return ERR_MEM;
  auto* grown = static_cast<uint8_t*>(std::realloc(gClipScratch, std::max<size_t>(bytes, 1)));
  if (grown == nullptr) return ERR_MEM;
  gClipScratch = grown;
  gClipScratchSize = std::max<size_t>(bytes, 1);
  return 0;
}

// The next combine allocates the buffer afresh.
void FreeClipScratch() {
  std::free(gClipScratch);
  gClipScratch = nullptr;
  gClipScratchSize = 0;
}

// ---- the output planes' settings ----

int32_t GetMaskMode() { return gMaskMode; }
// These setters store values without range checks; the next SafeBlt reads them.
void SetMaskMode(int32_t mode) { gMaskMode = mode; }
int32_t GetAlphaIntensity() { return gAlphaIntensity; }
void SetAlphaIntensity(int32_t intensity) { gAlphaIntensity = intensity; }
void SetCopyAlpha(bool on) { gCopyAlpha = on; }

namespace {

// Returns 1 for the two tags it owns and 0 for any other tag. The first argument is unused.
int SetDrawAttribute(void*, uint32_t tag, intptr_t value) {
  if (tag == kAttrMaskMode) {
    gMaskMode = static_cast<int32_t>(value);
    return 1;
  }
  if (tag == kAttrAlphaIntensity) {
    gAlphaIntensity = static_cast<int32_t>(value);
    return 1;
  }
  return 0;
}

int GetDrawAttribute(void*, uint32_t tag, intptr_t* out) {
  if (tag == kAttrMaskMode) {
    *out = gMaskMode;
    return 1;
  }
  if (tag == kAttrAlphaIntensity) {
    *out = gAlphaIntensity;
    return 1;
  }
  return 0;
}

}  // namespace

// Resets all three settings to their defaults, then registers the set handler and then the get
// handler. If the first registration fails, its code is returned and the get handler is not added.
int32_t OpenDrawAttributes() {
  gMaskMode = 0;
  gAlphaIntensity = -1;
  gCopyAlpha = false;
  int32_t code = AddSetAttrHandler(SetDrawAttribute);
  return code != 0 ? code : AddGetAttrHandler(GetDrawAttribute);
}

// ---- refreshes ----

void RefreshDisplayArea(qvScriptState* L, int32_t sx, int32_t sy, qvDisplay* d, int32_t dx,
                        int32_t dy, int32_t width, int32_t height) {
  // Brings a rectangle of the output to the window, taken from sx, sy, clipped to the output
  // target. A missing display or target draws nothing.
  qvBGPic* target = OutputTarget();
  if (d == nullptr || target == nullptr) return;
  // Clipping the left or top edge shifts the source origin. Example: dx = -4, width = 10 gives
  // srcX += 4, w = 6, x = 0.
  int64_t x = dx, y = dy, w = width, h = height, srcX = sx, srcY = sy;
  if (x < 0) {
    srcX -= x;
    w += x;
    x = 0;
  }
  if (y < 0) {
    srcY -= y;
    h += y;
    y = 0;
  }
  w = std::min<int64_t>(w, target->width - x);
  h = std::min<int64_t>(h, target->height - y);
  if (w < 1 || h < 1) return;
  auto rx = static_cast<int32_t>(x), ry = static_cast<int32_t>(y);
  auto rw = static_cast<int32_t>(w), rh = static_cast<int32_t>(h);
  // A scaled display is refreshed from its window bitmap. Where sprites overlap, the window bitmap
  // is first recomposed so that they appear.
  const qvBitMap* from = IsScaledDisplay(d) ? d->windowBitmap : d->displayBitmap;
  if (HitsSprites(target, rx, ry, rw, rh)) {
    Redraw(L, d, target, d->windowBitmap, rx, ry, rw, rh, kRecomposeAll);
    from = d->windowBitmap;
  }
  RefreshDisplayRect(from, static_cast<int32_t>(srcX), static_cast<int32_t>(srcY), d, rx, ry, rw,
                     rh, kRefreshStretch);
}

namespace {

// Unlinks the owner's nodes (all of them for a null owner) into a list of their own. Refresh lock
// held.
qvPendingRefresh* TakeNodes(qvDisplay* d, const void* owner) {
  qvPendingRefresh* taken = nullptr;
  qvPendingRefresh** tail = &taken;
  // Nodes keep their order. `p` advances only past a kept node, because unlinking already moves
  // the next node into *p.
  for (qvPendingRefresh** p = &d->pendingRefreshes; *p != nullptr;) {
    qvPendingRefresh* node = *p;
    if (owner == nullptr || node->owner == owner) {
      *p = node->next;
      node->next = nullptr;
      *tail = node;
      tail = &node->next;
    } else {
      p = &node->next;
    }
  }
  return taken;
}

// Each node's bitmap is freed with it, so a bitmap belongs to the queue once queued.
void FreeNodes(qvPendingRefresh* node) {
  while (node != nullptr) {
    qvPendingRefresh* next = node->next;
    FreeBitMap(node->bitmap);
    delete node;
    node = next;
  }
}

// The node is allocated before the lock is taken, and a failure leaves the bitmap with the caller.
// New frames go at the tail, so they are drawn in queue order. With replace, the owner's earlier
// nodes are unlinked under the lock and freed after it is released. A null owner with replace
// drops every queued node.
int Queue(qvDisplay* d, void* owner, qvBitMap* bitmap, int32_t x, int32_t y, int32_t width,
          int32_t height, bool replace) {
  if (d->refreshLock == nullptr) return ERR_MEM;
  auto* node = new (std::nothrow) qvPendingRefresh{nullptr, owner, bitmap, x, y, width, height};
  if (node == nullptr) return ERR_MEM;
  EnterLock(d->refreshLock);
  qvPendingRefresh* stale = replace ? TakeNodes(d, owner) : nullptr;
  qvPendingRefresh** tail = &d->pendingRefreshes;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = node;
  LeaveLock(d->refreshLock);
  FreeNodes(stale);
  return 0;
}

// Detaches the whole list at once. When drawing, each frame is drawn from its bitmap's origin at
// its own position, without stretching, while the lock is held. The nodes are freed after the lock
// is released.
void TakePending(qvDisplay* d, bool draw) {
  if (d->refreshLock == nullptr) return;
  EnterLock(d->refreshLock);
  qvPendingRefresh* node = d->pendingRefreshes;
  d->pendingRefreshes = nullptr;
  if (draw) {
    for (qvPendingRefresh* n = node; n != nullptr; n = n->next) {
      RefreshDisplayRect(n->bitmap, 0, 0, d, n->x, n->y, n->width, n->height, 0);
    }
  }
  LeaveLock(d->refreshLock);
  FreeNodes(node);
}

}  // namespace

int QueuePendingRefresh(qvDisplay* d, void* owner, qvBitMap* bitmap, int32_t x, int32_t y,
                        int32_t width, int32_t height) {
  return Queue(d, owner, bitmap, x, y, width, height, false);
}

int ReplacePendingRefresh(qvDisplay* d, void* owner, qvBitMap* bitmap, int32_t x, int32_t y,
                          int32_t width, int32_t height) {
  return Queue(d, owner, bitmap, x, y, width, height, true);
}

void DropPendingRefreshesOf(qvDisplay* d, const void* owner) {
  // A null owner is ignored here, so this call cannot drop the whole queue the way TakeNodes would
  // for a null owner.
  if (d->refreshLock == nullptr || owner == nullptr) return;
  EnterLock(d->refreshLock);
  qvPendingRefresh* stale = TakeNodes(d, owner);
  LeaveLock(d->refreshLock);
  FreeNodes(stale);
}

void FlushPendingRefreshes(qvDisplay* d) { TakePending(d, true); }
void DropPendingRefreshes(qvDisplay* d) { TakePending(d, false); }

// Flushes every display's queued frames, in the order of the display list.
void RefreshAllDisplays() {
  for (qvObjectHeader* h = *DisplayListHead(); h != nullptr; h = h->next) {
    FlushPendingRefreshes(reinterpret_cast<qvDisplay*>(h));
  }
}

}  // namespace qv
