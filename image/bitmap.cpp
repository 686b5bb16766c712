// Bitmaps, masks and alpha planes: allocation, wrapping, the lock view, single pixels, ARGB
// arrays, attributes and the checked blit entry points in front of the kernels.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/errors.h"
#include "image/image.h"
#include "image/internal.h"
#include "platform/memory.h"
#include "platform/textout.h"

namespace qv {

namespace {

// No plane may exceed this many bytes: offsets inside it then fit the kernels' 32-bit strides.
constexpr int64_t kMaxPlaneBytes = int64_t(1) << 31;

// Returns null for a negative size or one above kMaxPlaneBytes. A zero-byte plane still gets a
// one-byte block, so an empty plane never has null data; the blit entry points treat null data as
// no plane at all.
uint8_t* AllocPlaneBytes(int64_t bytes, bool clear) {
  if (bytes < 0 || bytes > kMaxPlaneBytes) return nullptr;
  size_t n = bytes > 0 ? size_t(bytes) : 1;
  return static_cast<uint8_t*>(image::Allocate(n, clear));
}

// Rows are bytesPerRow bytes each, as the caller computes them (MaskBytesPerRow or
// AlphaBytesPerRow). The record is allocated zeroed, so foreign stays 0 and FreeMaskOrAlpha will
// free the data. If the data allocation fails, the record is released with std::free and null is
// returned.
qvPlane* NewPlane(int32_t width, int32_t height, int32_t bytesPerRow, bool clear) {
  if (width < 0 || height < 0) return nullptr;
  auto* plane = static_cast<qvPlane*>(image::Allocate(sizeof(qvPlane), true));
  if (!plane) return nullptr;
  plane->data = AllocPlaneBytes(int64_t(bytesPerRow) * height, clear);
  if (!plane->data) {
    std::free(plane);
    return nullptr;
  }
  plane->width = width;
  plane->height = height;
  plane->bytesPerRow = bytesPerRow;
  return plane;
}

// The caller keeps ownership of the buffer: foreign = 1 makes FreeMaskOrAlpha and SetPlaneBuffer
// leave data alone. Sizes are not checked, because a width and height of 0 stand for rows of
// unknown extent.
qvPlane* NewForeignPlane(uint8_t* data, int32_t width, int32_t height, int32_t bytesPerRow) {
  auto* plane = static_cast<qvPlane*>(image::Allocate(sizeof(qvPlane), true));
  if (!plane) return nullptr;
  plane->data = data;
  plane->width = width;
  plane->height = height;
  plane->bytesPerRow = bytesPerRow;
  plane->foreign = 1;
  return plane;
}

// A plane's size for clipping: wrapped rows know none.
int64_t KnownWidth(const qvPlane* p) { return p->width > 0 || p->height > 0 ? p->width : -1; }
// A width and height both 0, as WrapPlaneRows and MakeTempPlane make, give -1 for both sides;
// ClipBlit then sets no bound on that side.
int64_t KnownHeight(const qvPlane* p) { return p->width > 0 || p->height > 0 ? p->height : -1; }

// Turns one stored pixel into a 0xRRGGBB-ordered value. RGB565 fields are shifted to the top of
// each byte and their low bits left zero, so 0xFFFF reads as 0xF8FCF8. ARGB32 loses its top byte;
// the other 32-bit formats return whatever PixelToRGB gives; any other format reads as 0.
uint32_t ReadPixelValue(const uint8_t* p, int32_t format) {
  switch (format) {
    case kPixRGB565: {
      uint16_t w;
      std::memcpy(&w, p, 2);
      return (uint32_t(w & 0xF800) << 8) | (uint32_t(w & 0x07E0) << 5) | (uint32_t(w & 0x1F) << 3);
    }
    case kPixARGB32:
    case kPixBGRx32:
    case kPixRGBx32:
    case kPixxBGR32: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return PixelToRGB(format, v) & (format == kPixARGB32 ? 0xFFFFFFu : 0xFFFFFFFFu);
    }
    default:
      return 0;
  }
}

}  // namespace

namespace image {

// Clips a source and a destination run together, one axis at a time, in 64 bits so no sum
// overflows. Worked example: sx = -3, dx = 5, width = 10, srcW = 20, dstW = 10. First sx becomes
// 0, dx 8 and width 7. Then the destination bound cuts the width to 10 - 8 = 2. The call returns
// false when either axis is left with nothing.
bool ClipBlit(int32_t* sx, int32_t* sy, int32_t* dx, int32_t* dy, int32_t* width, int32_t* height,
              int64_t srcW, int64_t srcH, int64_t dstW, int64_t dstH) {
  // A negative start on either side moves both starts by the same amount and shortens the run, so
  // source and destination pixels stay paired. A bound of -1 (unknown size) is skipped.
  auto clip = [](int64_t& s, int64_t& d, int64_t& n, int64_t sMax, int64_t dMax) {
    if (s < 0) {
      n += s;
      d -= s;
      s = 0;
    }
    if (d < 0) {
      n += d;
      s -= d;
      d = 0;
    }
    if (sMax >= 0) n = std::min(n, sMax - s);
    if (dMax >= 0) n = std::min(n, dMax - d);
    return n > 0;
  };
  int64_t x0 = *sx, y0 = *sy, x1 = *dx, y1 = *dy, w = *width, h = *height;
  if (!clip(x0, x1, w, srcW, dstW) || !clip(y0, y1, h, srcH, dstH)) return false;
  // Unknown sizes leave coordinates that may still lie beyond 32 bits: refuse them.
  for (int64_t v : {x0, y0, x1, y1, w, h})
    if (v > INT32_MAX) return false;
  *sx = int32_t(x0), *sy = int32_t(y0), *dx = int32_t(x1), *dy = int32_t(y1);
  *width = int32_t(w), *height = int32_t(h);
  // True only with a positive width and height, each start at 0 or more and every value within
  // int32_t range.
  return true;
}

}  // namespace image

using image::ClipBlit;

// A mask row is width / 8 + 1 bytes: width 7 gives 1, width 16 gives 3, width 0 gives 1. A
// negative width gives 0.
int32_t MaskBytesPerRow(int32_t width) { return width < 0 ? 0 : width / 8 + 1; }
// Rounds the width up to a multiple of 4: 5 gives 8, 8 stays 8.
int32_t AlphaBytesPerRow(int32_t width) {
  return width < 0 ? 0 : int32_t((int64_t(width) + 3) & ~int64_t(3));
}

namespace {

// Four spare pixels per row and one spare row let kernels read past the edges unchecked.
int64_t WordsPerRow(int32_t width) { return (int64_t(width) & ~int64_t(3)) + 4; }

// Example layout for width 10: (10 & ~3) + 4 = 12 words, so 48 bytes per row. Pixels beyond the
// width are spare. One extra row is allocated below the height, so the whole block must stay
// within kMaxPlaneBytes.
qvBitMap* NewBitMap(int32_t width, int32_t height, bool clear) {
  if (width < 0 || height < 0) return nullptr;
  int64_t bytesPerRow = WordsPerRow(width) * 4;
  if (bytesPerRow > INT32_MAX) return nullptr;
  auto* bitmap = static_cast<qvBitMap*>(image::Allocate(sizeof(qvBitMap), true));
  if (!bitmap) return nullptr;
  bitmap->pixels = AllocPlaneBytes(bytesPerRow * (int64_t(height) + 1), clear);
  if (!bitmap->pixels) {
    std::free(bitmap);
    return nullptr;
  }
  bitmap->width = width;
  bitmap->height = height;
  bitmap->bytesPerRow = int32_t(bytesPerRow);
  bitmap->bytesPerPixel = 4;
  bitmap->format = kPixARGB32;
  return bitmap;
}

}  // namespace

// The pixels, including the spare columns and spare row, keep whatever the allocation left there.
// AllocClearedBitMap zeroes them.
qvBitMap* AllocBitMap(int32_t width, int32_t height) { return NewBitMap(width, height, false); }

qvBitMap* AllocClearedBitMap(int32_t width, int32_t height) {
  return NewBitMap(width, height, true);
}

// Accepts null. The pixels go to FreeHugePageBlock and the record to std::free; this is also how a
// block handed to AdoptBitMapFromARGB is released.
void FreeBitMap(qvBitMap* bitmap) {
  if (!bitmap) return;
  FreeHugePageBlock(bitmap->pixels);
  std::free(bitmap);
}

qvPlane* AllocMask(int32_t width, int32_t height, bool clear) {
  return NewPlane(width, height, MaskBytesPerRow(width), clear);
}

qvPlane* AllocAlphaChannel(int32_t width, int32_t height, bool clear) {
  return NewPlane(width, height, AlphaBytesPerRow(width), clear);
}

// Accepts null. Data of a foreign plane stays with its owner; only the record is freed.
void FreeMaskOrAlpha(qvPlane* plane) {
  if (!plane) return;
  if (!plane->foreign) std::free(plane->data);
  std::free(plane);
}

qvPlane* WrapPlaneBuffer(uint8_t* data, int32_t width, int32_t height, int32_t bytesPerRow) {
  return NewForeignPlane(data, width, height, bytesPerRow);
}

// A width and height of 0 mark the plane's size as unknown, so clipping bounds it only by the
// other side of each blit.
qvPlane* WrapPlaneRows(uint8_t* data, int32_t bytesPerRow) {
  return NewForeignPlane(data, 0, 0, bytesPerRow);
}

// Frees the plane's own old data first. After this the plane is foreign, so its new buffer is
// never freed here. Width and height stay as they were.
void SetPlaneBuffer(qvPlane* plane, uint8_t* data, int32_t bytesPerRow) {
  if (!plane) return;
  if (!plane->foreign) std::free(plane->data);
  plane->data = data;
  plane->bytesPerRow = bytesPerRow;
  plane->foreign = 1;
}

// Returned by value, with nothing allocated. It is marked foreign, so its data is never freed
// through it.
qvPlane MakeTempMask(uint8_t* data, int32_t width, int32_t height) {
  qvPlane p{};
  p.data = data;
  p.width = width;
  p.height = height;
  p.bytesPerRow = MaskBytesPerRow(width);
  p.foreign = 1;
  return p;
}

qvPlane MakeTempPlane(uint8_t* data, int32_t bytesPerRow) {
  qvPlane p{};
  p.data = data;
  p.bytesPerRow = bytesPerRow;
  p.foreign = 1;
  return p;
}

// The view is reset first, so a failure leaves valid 0 and null pixels. pixelsPerRow counts the
// spare columns too: a bitmap of width 10 has 12 pixels per row.
bool LockBitMap(const qvBitMap* bitmap, qvBitMapLock* lock) {
  *lock = qvBitMapLock{};
  if (!bitmap || !bitmap->pixels || bitmap->bytesPerPixel <= 0) return false;
  lock->pixels = bitmap->pixels;
  lock->valid = 1;
  lock->format = bitmap->format;
  lock->bytesPerPixel = bitmap->bytesPerPixel;
  lock->pixelsPerRow = bitmap->bytesPerRow / bitmap->bytesPerPixel;
  lock->width = bitmap->width;
  lock->height = bitmap->height;
  return true;
}

// There is nothing to release. Callers still pair it with each lock they take.
void UnLockBitMap(qvBitMapLock*) {}

// A null bitmap, a point outside it, or a format whose bytes per pixel disagree all return 0,
// which cannot be told apart from a black pixel.
uint32_t ReadBitMapPixel(const qvBitMap* bitmap, int32_t x, int32_t y) {
  if (!bitmap || !bitmap->pixels || x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height)
    return 0;
  int bpp = bitmap->format == kPixRGB565 ? 2 : 4;
  if (bitmap->bytesPerPixel != bpp) return 0;
  const uint8_t* p = bitmap->pixels + int64_t(y) * bitmap->bytesPerRow + int64_t(x) * bpp;
  return ReadPixelValue(p, bitmap->format);
}

// Returns the mask bit at (x, y) as 0 or 1; outside the known size, or with no data, the result is
// 0.
uint32_t ReadBitMapPixel(const qvPlane* mask, int32_t x, int32_t y) {
  if (!mask || !mask->data || x < 0 || y < 0 || x >= mask->width || y >= mask->height) return 0;
  return image::MaskBit(mask->data + int64_t(y) * mask->bytesPerRow, x);
}

void WriteBitMapPixel(qvBitMap* bitmap, int32_t x, int32_t y, uint32_t colour) {
  if (!bitmap || !bitmap->pixels || x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height)
    return;
  uint8_t* p = bitmap->pixels + int64_t(y) * bitmap->bytesPerRow;
  // Only RGB565 with 2 bytes per pixel and the four 32-bit formats with 4 bytes are written. Any
  // other combination leaves the pixel untouched.
  if (bitmap->format == kPixRGB565 && bitmap->bytesPerPixel == 2) {
    uint16_t w = uint16_t(ColorToPixelFormat(colour, kPixRGB565));
    std::memcpy(p + int64_t(x) * 2, &w, 2);
  } else if (bitmap->format >= kPixARGB32 && bitmap->format <= kPixxBGR32 &&
             bitmap->bytesPerPixel == 4) {
    uint32_t v = ColorToPixelFormat(colour, bitmap->format);
    std::memcpy(p + int64_t(x) * 4, &v, 4);
  }
}

// Modes 0, 2 and 5 set the bit, 1 clears it and 3 inverts it. Mode 4 and any other value change
// nothing.
void WriteBitMapPixel(qvPlane* mask, int32_t x, int32_t y, int32_t mode) {
  if (!mask || !mask->data || x < 0 || y < 0 || x >= mask->width || y >= mask->height) return;
  uint8_t* row = mask->data + int64_t(y) * mask->bytesPerRow;
  switch (mode) {
    case 0:
    case 2:
    case 5:
      image::SetMaskBit(row, x);
      break;
    case 1:
      image::ClearMaskBit(row, x);
      break;
    case 3:
      image::PutMaskBit(row, x, !image::MaskBit(row, x));
      break;
    default:
      break;
  }
}

// Returns width x height words packed with no spare columns, taken from the top-left corner. The
// rectangle may not exceed the bitmap. The caller receives the block allocated by image::Allocate.
uint32_t* ReadBitMapARGB(const qvBitMap* bitmap, int32_t width, int32_t height) {
  qvBitMapLock lock;
  if (!LockBitMap(bitmap, &lock) || width < 0 || height < 0 || width > lock.width ||
      height > lock.height)
    return nullptr;
  // The product is formed in 64 bits and capped by kMaxPlaneBytes before allocating.
  int64_t bytes = int64_t(width) * height * 4;
  if (bytes > kMaxPlaneBytes) return nullptr;
  auto* out = static_cast<uint32_t*>(image::Allocate(bytes > 0 ? size_t(bytes) : 1, false));
  if (!out) return nullptr;
  int fmt = lock.format;
  int bpp = fmt == kPixRGB565 ? 2 : (fmt >= kPixARGB32 && fmt <= kPixxBGR32 ? 4 : 0);
  if (bpp == 0 || bpp != lock.bytesPerPixel) {
    std::memset(out, 0, size_t(bytes));  // no reader for the format: rows stay empty
    return out;
  }
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = lock.pixels + int64_t(y) * bitmap->bytesPerRow;
    uint32_t* o = out + int64_t(y) * width;
    // ARGB32 rows are copied as stored, alpha included, whereas ReadBitMapPixel masks the alpha
    // off.
    if (fmt == kPixARGB32) {
      std::memcpy(o, row, size_t(width) * 4);
    } else {
      for (int32_t x = 0; x < width; ++x) o[x] = ReadPixelValue(row + int64_t(x) * bpp, fmt);
    }
  }
  return out;
}

// Copies the source into a new bitmap. sourceWordsPerRow is the source stride in words, so source
// rows may be padded. A colourKey of -1 means no mask is made.
int AllocBitMapFromARGB(const uint32_t* argb, int64_t colourKey, int32_t width, int32_t height,
                        int32_t sourceWordsPerRow, qvBitMap** outBitmap, qvPlane** outMask) {
  qvBitMap* bitmap = AllocBitMap(width, height);
  // A null source frees the fresh bitmap (FreeBitMap accepts null) and is reported as ERR_MEM.
  if (!bitmap || !argb) {
    FreeBitMap(bitmap);
    return ERR_MEM;
  }
  qvBitMapLock lock;
  if (!LockBitMap(bitmap, &lock)) {
    FreeBitMap(bitmap);
    return ERR_LOCKBMAP;
  }
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t* s = argb + int64_t(y) * sourceWordsPerRow;
    auto* d = reinterpret_cast<uint32_t*>(lock.pixels + int64_t(y) * bitmap->bytesPerRow);
    if (lock.format == kPixARGB32) {
      std::memcpy(d, s, size_t(width) * 4);
    } else {
      for (int32_t x = 0; x < width; ++x) d[x] = ConvertPixelOrder(lock.format, s[x] & 0xFFFFFF);
    }
  }
  qvPlane* mask = nullptr;
  // The key and the pixels are both compared on their low 24 bits only, so alpha plays no part in
  // the mask.
  if (colourKey != -1) {
    mask = AllocMask(width, height, true);
    if (!mask) {
      FreeBitMap(bitmap);
      return ERR_MEM;
    }
    ColorKeyMaskKernel(reinterpret_cast<const uint32_t*>(lock.pixels), mask->data, width, height,
                       mask->bytesPerRow, uint32_t(colourKey) & 0xFFFFFF, lock.pixelsPerRow,
                       0xFFFFFF);
  }
  UnLockBitMap(&lock);
  *outBitmap = bitmap;
  // With no outMask the mask made here is freed again. outBitmap must point to storage.
  if (outMask) {
    *outMask = mask;
  } else {
    FreeMaskOrAlpha(mask);
  }
  return 0;
}

// The stride, in words, that a block for AdoptBitMapFromARGB must use: width 10 gives 12. A
// negative width gives 0.
int32_t BitMapWordsPerRow(int32_t width) {
  return width < 0 ? 0 : int32_t(std::min<int64_t>(WordsPerRow(width), INT32_MAX));
}

// Wraps the caller's block without copying; its rows must be BitMapWordsPerRow(width) words apart.
// Every failure returns before the block is stored, so the caller still owns it. On success the
// bitmap owns it, and FreeBitMap releases it.
int AdoptBitMapFromARGB(uint32_t* block, int64_t colourKey, int32_t width, int32_t height,
                        qvBitMap** outBitmap, qvPlane** outMask) {
  if (block == nullptr || width < 0 || height < 0 || WordsPerRow(width) * 4 > INT32_MAX)
    return ERR_MEM;
  const int32_t wordsPerRow = int32_t(WordsPerRow(width));
  qvPlane* mask = nullptr;
  if (colourKey != -1) {
    mask = AllocMask(width, height, true);
    if (!mask) return ERR_MEM;
  }
  auto* bitmap = static_cast<qvBitMap*>(image::Allocate(sizeof(qvBitMap), true));
  if (!bitmap) {
    FreeMaskOrAlpha(mask);
    return ERR_MEM;
  }
  // The mask is computed straight from the block, comparing low 24 bits, with the block's own
  // stride.
  if (mask) {
    ColorKeyMaskKernel(block, mask->data, width, height, mask->bytesPerRow,
                       uint32_t(colourKey) & 0xFFFFFF, wordsPerRow, 0xFFFFFF);
  }
  bitmap->pixels = reinterpret_cast<uint8_t*>(block);
  bitmap->width = width;
  bitmap->height = height;
  bitmap->bytesPerRow = wordsPerRow * 4;
  bitmap->bytesPerPixel = 4;
  bitmap->format = kPixARGB32;
  *outBitmap = bitmap;
  if (outMask) {
    *outMask = mask;
  } else {
    FreeMaskOrAlpha(mask);
  }
  return 0;
}

// Several codes are aliases of one another. Depth is always 32, whatever the format. A null bitmap
// or an unknown code gives 0.
int32_t GetBitMapAttr(const qvBitMap* bitmap, int32_t code) {
  if (!bitmap) return 0;
  switch (code) {
    case kBmaWidth:
    case kBmaWidth3:
    case kBmaWidth4:
      return bitmap->width;
    case kBmaBytesPerRow:
    case kBmaBytesPerRow2:
      return bitmap->bytesPerRow;
    case kBmaMaskBytesPerRow:
      return MaskBytesPerRow(bitmap->width);
    case kBmaPixelsPerRow:
      // The count includes the spare columns, matching the lock's pixelsPerRow.
      return bitmap->bytesPerPixel > 0 ? bitmap->bytesPerRow / bitmap->bytesPerPixel : 0;
    case kBmaHeight:
      return bitmap->height;
    case kBmaDepth:
      return 32;
    default:
      return 0;
  }
}

// A null destination is reported through OutputText; every other refusal returns silently. Both
// bitmaps must have 4 bytes per pixel. The kernel converts the pixels when the two formats differ.
void BltBitMap(const qvBitMap* src, int32_t sx, int32_t sy, qvBitMap* dst, int32_t dx, int32_t dy,
               int32_t width, int32_t height) {
  if (!dst) {
    OutputText("ERROR! BLTBITMAP() CALLED WITH DST=NULL!\n");
    return;
  }
  qvBitMapLock sl, dl;
  if (!LockBitMap(src, &sl) || !LockBitMap(dst, &dl)) return;
  if (sl.bytesPerPixel != 4 || dl.bytesPerPixel != 4) return;
  if (!ClipBlit(&sx, &sy, &dx, &dy, &width, &height, sl.width, sl.height, dl.width, dl.height))
    return;
  BltBitMapRecord r{};
  r.src = reinterpret_cast<const uint32_t*>(sl.pixels);
  r.dst = reinterpret_cast<uint32_t*>(dl.pixels);
  r.sx = sx, r.sy = sy, r.dx = dx, r.dy = dy, r.width = width, r.height = height;
  r.srcPixelsPerRow = sl.pixelsPerRow;
  r.dstPixelsPerRow = dl.pixelsPerRow;
  r.srcFormat = sl.format;
  r.dstFormat = dl.format;
  r.convert = sl.format != dl.format;
  BltBitMapKernel(r);
}

void BltMaskBitMap(const qvBitMap* src, int32_t sx, int32_t sy, qvBitMap* dst, int32_t dx,
                   int32_t dy, int32_t width, int32_t height, const qvPlane* mask) {
  if (!dst) {
    OutputText("ERROR! BLTMASK() CALLED WITH DST=NULL!\n");
    return;
  }
  qvBitMapLock sl, dl;
  if (!LockBitMap(src, &sl) || !LockBitMap(dst, &dl) || !mask || !mask->data) return;
  if (sl.bytesPerPixel != 4 || dl.bytesPerPixel != 4) return;
  // The mask is read at the source's coordinates: the source's clip is narrowed to the mask.
  int64_t srcW = sl.width, srcH = sl.height;
  // A wrapped mask of unknown size leaves the source's own bounds as they are.
  if (KnownWidth(mask) >= 0) {
    srcW = std::min<int64_t>(srcW, mask->width);
    srcH = std::min<int64_t>(srcH, mask->height);
  }
  if (!ClipBlit(&sx, &sy, &dx, &dy, &width, &height, srcW, srcH, dl.width, dl.height)) return;
  BltMaskRecord r{};
  r.src = reinterpret_cast<const uint32_t*>(sl.pixels);
  r.dst = reinterpret_cast<uint32_t*>(dl.pixels);
  r.mask = mask->data;
  r.sx = sx, r.sy = sy, r.dx = dx, r.dy = dy, r.width = width, r.height = height;
  r.srcPixelsPerRow = sl.pixelsPerRow;
  r.maskBytesPerRow = mask->bytesPerRow;
  r.dstPixelsPerRow = dl.pixelsPerRow;
  // The conversion is chosen from the destination format alone: 1 for BGRx32, 2 for RGBx32, 0 for
  // any other.
  r.conversion = dl.format == kPixBGRx32 ? 1 : dl.format == kPixRGBx32 ? 2 : 0;
  BltMaskKernel(r);
}

// Draws colour where the 1-bit template is set; (sx, sy) is the position in the template. The
// colour is converted to the destination format once, before the kernel runs.
void BltTemplate(const qvPlane* tmpl, int32_t sx, int32_t sy, qvBitMap* dst, int32_t dx, int32_t dy,
                 int32_t width, int32_t height, uint32_t colour) {
  if (!dst) {
    OutputText("ERROR! BLTTEMPLATE() CALLED WITH DST=NULL!\n");
    return;
  }
  qvBitMapLock dl;
  if (!LockBitMap(dst, &dl) || !tmpl || !tmpl->data || dl.bytesPerPixel != 4) return;
  if (!ClipBlit(&sx, &sy, &dx, &dy, &width, &height, KnownWidth(tmpl), KnownHeight(tmpl), dl.width,
                dl.height))
    return;
  BltTemplateRecord r{};
  r.tmpl = tmpl->data;
  r.dst = reinterpret_cast<uint32_t*>(dl.pixels);
  r.tx = sx, r.ty = sy, r.dx = dx, r.dy = dy, r.width = width, r.height = height;
  r.tmplBytesPerRow = tmpl->bytesPerRow;
  r.dstPixelsPerRow = dl.pixelsPerRow;
  r.colour = ColorToPixelFormat(colour, dl.format);
  BltTemplateKernel(r);
}

void FillBitMapRect(qvBitMap* bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                    uint32_t colour) {
  qvBitMapLock lock;
  if (!LockBitMap(bitmap, &lock) || lock.bytesPerPixel != 4) return;
  int32_t sx = x, sy = y;
  // Source bounds of -1 make ClipBlit clip against the bitmap only; sx and sy just absorb its
  // shifts. Example: x = -4, width = 10 becomes x = 0, width = 6.
  if (!ClipBlit(&sx, &sy, &x, &y, &width, &height, -1, -1, lock.width, lock.height)) return;
  FillPixelRectKernel(reinterpret_cast<uint32_t*>(lock.pixels), lock.pixelsPerRow, x, y, width,
                      height, ColorToPixelFormat(colour, lock.format));
}

namespace {

// One bit of BltPlane's modes: the source bit at x of row s onto the bit at `at` of row d.
inline void PlaneBit(const uint8_t* s, int64_t x, uint8_t* d, int64_t at, int32_t mode) {
  // Modes: 0 and 5 OR the source bit in; 1 clears where the source is set; 2 copies it; 3 inverts
  // where the source is set; 4 clears where the source is clear.
  const bool bit = image::MaskBit(s, x);
  switch (mode) {
    case 0:
    case 5:
      if (bit) image::SetMaskBit(d, at);
      break;
    case 1:
      if (bit) image::ClearMaskBit(d, at);
      break;
    case 2:
      image::PutMaskBit(d, at, bit);
      break;
    case 3:
      if (bit) image::PutMaskBit(d, at, !image::MaskBit(d, at));
      break;
    case 4:
      if (!bit) image::ClearMaskBit(d, at);
      break;
  }
}

// The eight bits of a row from bit x on, the first in the high bit; they lie inside the row.
inline uint8_t EightBits(const uint8_t* row, int64_t x) {
  // Example x = 13: i = 1, shift = 5, result (row[1] << 5) | (row[2] >> 3). row[i + 1] is read
  // only when shift is not 0.
  const int64_t i = x >> 3;
  const int shift = static_cast<int>(x & 7);
  if (shift == 0) return row[i];
  return static_cast<uint8_t>((row[i] << shift) | (row[i + 1] >> (8 - shift)));
}

// A whole destination byte under BltPlane's modes.
inline uint8_t PlaneByte(uint8_t d, uint8_t s, int32_t mode) {
  // The byte forms of PlaneBit's modes. The default branch serves mode 4 as AND.
  switch (mode) {
    case 0:
    case 5:
      return static_cast<uint8_t>(d | s);
    case 1:
      return static_cast<uint8_t>(d & ~s);
    case 2:
      return s;
    case 3:
      return static_cast<uint8_t>(d ^ s);
    default:
      return static_cast<uint8_t>(d & s);
  }
}

}  // namespace

// Modes outside 0..5, null planes and data-less planes are ignored. Each side is clipped by its
// known size only.
void BltPlane(const qvPlane* src, int32_t sx, int32_t sy, qvPlane* dst, int32_t dx, int32_t dy,
              int32_t width, int32_t height, int32_t mode) {
  if (!src || !dst || !src->data || !dst->data || mode < 0 || mode > 5) return;
  if (!ClipBlit(&sx, &sy, &dx, &dy, &width, &height, KnownWidth(src), KnownHeight(src),
                KnownWidth(dst), KnownHeight(dst)))
    return;
  // A plane onto itself goes bit by bit, in the order the bits were always read and written;
  // others go a destination byte at a time between the partial bytes at the two ends (a layer's
  // whole mask each frame of an effect, bit by bit, cost more than its pixels).
  const bool bytes = src->data != dst->data;
  // lead is the number of bits until the destination reaches a byte boundary: dx = 13 gives (8 -
  // 5) & 7 = 3, and dx = 16 gives 0. For the same buffer, lead is the whole width, so the byte
  // loop never runs.
  const int64_t lead = bytes ? std::min<int64_t>(width, (8 - (dx & 7)) & 7) : width;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = src->data + int64_t(sy + y) * src->bytesPerRow;
    uint8_t* d = dst->data + int64_t(dy + y) * dst->bytesPerRow;
    int64_t x = 0;
    for (; x < lead; ++x) PlaneBit(s, int64_t(sx) + x, d, int64_t(dx) + x, mode);
    // After the lead, dx + x is a multiple of 8, so each step fills one whole destination byte
    // with eight source bits taken from any bit offset.
    for (; x + 8 <= width; x += 8) {
      uint8_t& to = d[(int64_t(dx) + x) >> 3];
      to = PlaneByte(to, EightBits(s, int64_t(sx) + x), mode);
    }
    // The trailing bits that do not fill a whole byte.
    for (; x < width; ++x) PlaneBit(s, int64_t(sx) + x, d, int64_t(dx) + x, mode);
  }
}

void FillPlaneRect(qvPlane* plane, int32_t x, int32_t y, int32_t width, int32_t height,
                   int32_t mode) {
  if (!plane || !plane->data) return;
  // Mode 4 is refused here; modes 0, 2 and 5 all set bits.
  if (mode != 0 && mode != 1 && mode != 2 && mode != 3 && mode != 5) return;
  int32_t sx = x, sy = y;
  if (!ClipBlit(&sx, &sy, &x, &y, &width, &height, -1, -1, KnownWidth(plane), KnownHeight(plane)))
    return;
  auto fillBit = [mode](uint8_t* d, int64_t at) {
    if (mode == 1)
      image::ClearMaskBit(d, at);
    else if (mode == 3)
      image::PutMaskBit(d, at, !image::MaskBit(d, at));
    else
      image::SetMaskBit(d, at);
  };
  // The partial bytes at the two ends bit by bit, the whole bytes between at once.
  const int64_t first = x, end = int64_t(x) + width;
  // Worked example x = 3, width = 20: end = 23, wholeFrom = 8, wholeTo = 16. Bits 3..7 go one by
  // one, byte 1 at once, then bits 16..22. For x = 3, width = 2: both bounds are 5, so only bits 3
  // and 4 are touched and no byte is.
  const int64_t wholeFrom = std::min(end, (first + 7) & ~int64_t{7});
  const int64_t wholeTo = std::max(wholeFrom, end & ~int64_t{7});
  for (int32_t row = 0; row < height; ++row) {
    uint8_t* d = plane->data + int64_t(y + row) * plane->bytesPerRow;
    for (int64_t at = first; at < wholeFrom; ++at) fillBit(d, at);
    uint8_t* bytes = d + (wholeFrom >> 3);
    const auto count = static_cast<size_t>((wholeTo - wholeFrom) >> 3);
    // Mode 3 inverts the whole bytes, mode 1 zeroes them, and the setting modes fill them with
    // 0xFF.
    if (mode == 3) {
      for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
    } else {
      std::memset(bytes, mode == 1 ? 0x00 : 0xFF, count);
    }
    for (int64_t at = wholeTo; at < end; ++at) fillBit(d, at);
  }
}

// Writes 0 to each output that is not null; the bitmap and coordinates are not read.
void ClearTwoResults(const qvBitMap*, int32_t, int32_t, int32_t* a, int32_t* b) {
  if (a) *a = 0;
  if (b) *b = 0;
}

}  // namespace qv
