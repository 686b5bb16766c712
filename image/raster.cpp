// The coverage rasteriser: coverage images and their matrix view, the status word, and the
// drawing of lines, thick segments, circles, ellipses and polygons into 8-bit coverage. Fixed
// point is 16.16 in 64 bits, so shapes far beyond 32767 pixels do not wrap; rows and steps that
// lie off the canvas are skipped arithmetically, not walked.
#include "image/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/support.h"
#include "image/image.h"
#include "image/internal.h"

namespace qv {

namespace {

// Last error code written by Fail and shared by every function here; each failure replaces the one
// before it, and ClearRasterStatus resets it, which the part-taking draw calls and
// ReleaseCoverageImage do first.
int32_t gStatus = 0;

inline void Fail(int32_t code) { gStatus = code; }

// Bytes per channel of a depth code, and the depth code of an image depth (-1: none).
int32_t DepthCode(int32_t depth) {
  static const int8_t kTable[20] = {-1, -1, 0,  1,  2,  3,  -1, -1, 5, 4,
                                    -1, -1, -1, -1, -1, -1, 6,  -1, 0, 0};
  // The depth shifted right by two picks the entry, and a depth with the high bit set adds one:
  // depth 8 gives index 2, while 0x80000008 gives 2 + 1 = 3.
  int32_t index = ((depth >> 2) & 63) + (depth < 0 ? 1 : 0);
  // Indices of 20 and above have no code.
  return index < 20 ? kTable[index] : -1;
}

bool AllowedDepth(int32_t depth) {
  // The cast to unsigned lets the high-bit depths be written as case labels.
  switch (uint32_t(depth)) {
    case 1:
    case 8:
    case 16:
    case 32:
    case 64:
    case 0x80000008u:
    case 0x80000010u:
    case 0x80000020u:
      return true;
    default:
      return false;
  }
}

int32_t ElementSize(int32_t type) {
  int32_t channels = ((type >> 3) & 63) + 1;
  // Bits 3 to 8 of the type give the channel count less one; the low three bits choose a two-bit
  // shift from the packed constant, so the result is channels times 1, 2, 4 or 8 bytes.
  return channels << ((0xBA50 >> ((type & 7) * 2)) & 3);
}

}  // namespace

int32_t RasterStatus() { return gStatus; }
void ClearRasterStatus() { gStatus = 0; }

void* AllocAligned(size_t size) {
  // Requests above 1 GiB fail with kOutOfRange before anything is allocated.
  if (size > 0x40000000) {
    Fail(raster::kOutOfRange);
    return nullptr;
  }
  // The raw address lives in the pointer-sized word before the aligned block.
  size_t extra = sizeof(void*) + 31 + (size >= 4096 ? 32 : 0);
  // The extra room holds the stored pointer plus up to 31 bytes of rounding to a 32-byte boundary;
  // blocks of 4096 bytes or more get 32 bytes more.
  auto* raw = static_cast<uint8_t*>(image::Allocate(size + extra, false));
  if (!raw) {
    Fail(raster::kNoMemory);
    return nullptr;
  }
  // Rounds up past the pointer slot to a multiple of 32: with 8-byte pointers, raw 0x1004 gives
  // (0x1004 + 39) & ~31 = 0x1020, and the raw address goes in 0x1018 .. 0x101F.
  uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + 31) & ~uintptr_t(31);
  auto* block = reinterpret_cast<uint8_t*>(at);
  // memcpy stores the pointer without an unaligned pointer write; FreeAligned reads it back from
  // the same word.
  std::memcpy(block - sizeof(void*), &raw, sizeof(void*));
  return block;
}

void FreeAligned(void* block) {
  if (!block) return;
  // A block off a 32-byte boundary cannot have come from AllocAligned, so it is reported and left
  // unfreed.
  if (reinterpret_cast<uintptr_t>(block) & 31) {
    Fail(raster::kBadAlignment);
    return;
  }
  void* raw;
  std::memcpy(&raw, static_cast<uint8_t*>(block) - sizeof(void*), sizeof(void*));
  std::free(raw);
}

qvRasterImage* CreateRasterImage(int32_t width, int32_t height, int32_t depth, int32_t channels) {
  if (width < 0 || height < 0) {
    Fail(raster::kBadSize);
    return nullptr;
  }
  if (!AllowedDepth(depth) || channels < 0) {
    Fail(raster::kBadDepth);
    return nullptr;
  }
  // Zero channels counts as one.
  channels = std::max(channels, 1);
  // The high bit of the depth is masked off, so a high-bit depth sizes like the plain one; 64-bit
  // arithmetic keeps depth x channels x width from wrapping.
  int64_t bits = int64_t(depth & 0x7FFFFFFF) * channels * width;
  // Whole bytes, then a multiple of 4: width 10 at depth 1 with one channel is 10 bits, 2 bytes,
  // padded to 4.
  int64_t bytesPerRow = ((bits + 7) / 8 + 3) & ~int64_t(3);
  int64_t size = bytesPerRow * height;
  // The stride must fit the 32-bit field, and the data must fit one AllocAligned block.
  if (bytesPerRow > INT32_MAX || size > 0x40000000) {
    Fail(raster::kOutOfRange);
    return nullptr;
  }
  // The header also comes from AllocAligned, so it has to be freed with FreeAligned.
  auto* image = static_cast<qvRasterImage*>(AllocAligned(sizeof(qvRasterImage)));
  if (!image) return nullptr;
  // Zeroing leaves each field not set below at 0, dataOrder included, which GetRasterMatrixView
  // requires of multi-channel images.
  std::memset(image, 0, sizeof(qvRasterImage));
  image->marker = kRasterMarker;
  image->channels = channels;
  image->depth = depth;
  image->rowAlignment = 4;
  image->width = width;
  image->height = height;
  image->bytesPerRow = int32_t(bytesPerRow);
  image->imageSize = size;
  // An image with zero width or height still gets a 1-byte block, so data is not null after a
  // successful call.
  image->dataBlock = AllocAligned(size_t(std::max<int64_t>(size, 1)));
  if (!image->dataBlock) {
    // The header is freed on this failure; the status already holds the allocation error.
    FreeAligned(image);
    return nullptr;
  }
  image->data = static_cast<uint8_t*>(image->dataBlock);
  return image;
}

void ReleaseRasterImage(qvRasterImage** image) {
  if (!image) {
    Fail(raster::kNullPointer);
    return;
  }
  // The caller's pointer is cleared before the marker check, so it is nulled even when the object
  // is rejected.
  qvRasterImage* p = *image;
  if (!p) return;
  *image = nullptr;
  // A header without the marker is not freed; only kBadObject is recorded.
  if (p->marker != kRasterMarker) {
    Fail(raster::kBadObject);
    return;
  }
  FreeAligned(p->dataBlock);
  FreeAligned(p);
}

// Fills the caller's matrix header over the image's own buffer without copying pixels, and returns
// it, or null with the status set.
qvRasterMatrix* GetRasterMatrixView(const qvRasterImage* image, qvRasterMatrix* matrix) {
  if (!image || !matrix) {
    Fail(raster::kNullPointer);
    return nullptr;
  }
  if (image->marker != kRasterMarker) {
    Fail(raster::kBadOrder);
    return nullptr;
  }
  if (!image->data) {
    Fail(raster::kNullPointer);
    return nullptr;
  }
  int32_t code = DepthCode(image->depth);
  if (code < 0) {
    Fail(raster::kBadDepth);
    return nullptr;
  }
  if (image->channels > 1 && image->dataOrder != 0) {
    Fail(raster::kBadOrder);
    return nullptr;
  }
  if (image->height < 1 || image->width < 1) {
    Fail(raster::kBadCount);
    return nullptr;
  }
  // The type keeps the depth code in bits 0 to 2 and channels - 1 from bit 3 up: depth code 0 with
  // 3 channels gives 0 + 2 x 8 = 16.
  int32_t type = (code + (image->channels - 1) * 8) & 0x1FF;
  // The byte width of a row with no padding.
  int64_t minimum = int64_t(image->width) * ElementSize(type);
  matrix->type = kRasterMatrixMarker | uint32_t(type);
  // A single row reports a stride of 0.
  matrix->bytesPerRow = image->height == 1 ? 0 : image->bytesPerRow;
  // The continuous flag marks rows with no padding between them, which lets ClearRaster zero
  // everything with one memset.
  if (image->height == 1 || image->bytesPerRow == minimum) matrix->type |= kRasterContinuous;
  matrix->data = image->data;
  matrix->rows = image->height;
  matrix->columns = image->width;
  return matrix;
}

void ClearRaster(qvRasterMatrix* m) {
  // Any header without the matrix marker, an empty matrix or null data is reported as
  // kNullPointer.
  if (!m || (m->type & 0xFFFF0000u) != kRasterMatrixMarker || m->rows < 1 || m->columns < 1 ||
      !m->data) {
    Fail(raster::kNullPointer);
    return;
  }
  // Only each row's element bytes are zeroed; in the strided case, row padding keeps its value.
  int64_t rowBytes = int64_t(m->columns) * ElementSize(int32_t(m->type & 0x1FF));
  if (m->type & kRasterContinuous) {
    std::memset(m->data, 0, size_t(rowBytes * m->rows));
    return;
  }
  for (int64_t y = 0; y < m->rows; ++y)
    std::memset(m->data + y * m->bytesPerRow, 0, size_t(rowBytes));
}

void ClearRaster(qvRasterImage* image) {
  qvRasterMatrix m;
  // If the view fails, nothing is cleared and the status holds the reason.
  if (GetRasterMatrixView(image, &m)) ClearRaster(&m);
}

namespace raster {

namespace {

// One pixel in 16.16 fixed point.
constexpr int64_t kOne = 65536;

// Sine of whole degrees 0 .. 450 in single precision; cos(a) is entry 450 - a.
struct SineTable {
  float v[451];
  SineTable() {
    for (int k = 0; k <= 450; ++k) v[k] = float(std::sin(k * 0.017453292519943295));
  }
};
// The function-local static builds the table once, on first use, and C++11 makes that
// initialisation thread-safe.
const SineTable& Sines() {
  static const SineTable table;
  return table;
}

constexpr uint8_t kSlopeCorrection[32] = {181, 181, 181, 182, 182, 183, 184, 185, 187, 188, 190,
                                          192, 194, 196, 198, 201, 203, 206, 209, 211, 214, 218,
                                          221, 224, 227, 231, 235, 238, 242, 246, 250, 254};
constexpr int32_t kFilter[64] = {168, 177, 185, 194, 202, 210, 218, 224, 231, 236, 241, 246, 249,
                                 252, 254, 254, 254, 254, 252, 249, 246, 241, 236, 231, 224, 218,
                                 210, 202, 194, 185, 177, 168, 158, 149, 140, 131, 122, 114, 105,
                                 97,  89,  82,  75,  68,  62,  56,  50,  45,  40,  36,  32,  28,
                                 25,  22,  19,  16,  14,  12,  11,  9,   8,   7,   5,   5};

// Cohen-Sutherland outcode: 1 left of 0, 2 right of right, 4 above 0, 8 below bottom.
inline int Code(const Point& p, int64_t right, int64_t bottom) {
  return (p.x < 0 ? 1 : 0) | (p.x > right ? 2 : 0) | (p.y < 0 ? 4 : 0) | (p.y > bottom ? 8 : 0);
}

inline int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
  // The 128-bit product keeps a x b from overflowing for 16.16 coordinates far off the canvas; the
  // quotient truncates toward zero.
  __int128 v = __int128(a) * b / c;
  return int64_t(v);
}

// A span of row y from x1 to x2 (both included), held inside the canvas's part.
inline void Span(const Canvas& c, int64_t y, int64_t x1, int64_t x2) {
  // 255 is full coverage; rows outside [top, bottom) are dropped whole.
  if (y < c.top || y >= c.bottom) return;
  x1 = std::max<int64_t>(x1, c.left);
  x2 = std::min<int64_t>(x2, c.right - 1);
  if (x1 > x2) return;
  std::memset(c.At(x1, y), 255, size_t(x2 - x1 + 1));
}

// Floor and ceiling of a / b for b > 0.
inline int64_t FloorDiv(__int128 a, int64_t b) {
  __int128 q = a / b;
  // C++ division truncates toward zero, so an inexact negative quotient is one too high: -7 / 2
  // gives -3, stepped down to -4.
  if (a % b != 0 && a < 0) --q;
  return int64_t(q);
}
// ceil(a / b) is -floor(-a / b): 7 / 2 gives -floor(-3.5) = 4.
inline int64_t CeilDiv(__int128 a, int64_t b) { return -FloorDiv(-a, b); }

// The steps [first, last] of a walk whose major coordinate is start + i x direction (direction
// 1 or -1) that lie in [lo, hi); false when none of 0 .. count does.
bool StepsWithin(int64_t start, int64_t direction, int64_t count, int64_t lo, int64_t hi,
                 int64_t* first, int64_t* last) {
  // Turns [lo, hi) into step indices: start 10, direction -1, lo 0, hi 5 gives a = 6 and b = 10,
  // so steps 6 .. 10 reach coordinates 4 down to 0.
  int64_t a = direction > 0 ? lo - start : start - (hi - 1);
  int64_t b = direction > 0 ? hi - 1 - start : start - lo;
  *first = std::max<int64_t>(a, 0);
  *last = std::min(b, count);
  return *first <= *last;
}

// Moves the pixel a/256 of the way toward 255, twice; with a in 0..255 the value never falls and
// never passes 255: v 0, a 128 goes to 127, then 191.
inline void BlendToward255(uint8_t* p, int a) {
  int v = *p;
  v += ((255 - v) * a + 127) >> 8;
  v += ((255 - v) * a + 127) >> 8;
  *p = uint8_t(v);
}

}  // namespace

bool ClipLine(int64_t w, int64_t h, Point* p1, Point* p2) {
  if (w <= 0 || h <= 0) {
    Fail(kOutOfRange);
    return false;
  }
  // Clips both ends in place to [0, w - 1] x [0, h - 1]; a non-positive size fails with
  // kOutOfRange.
  const int64_t right = w - 1, bottom = h - 1;
  int c1 = Code(*p1, right, bottom), c2 = Code(*p2, right, bottom);
  if ((c1 | c2) == 0) return true;
  // Both ends beyond the same side: nothing can be visible.
  if (c1 & c2) return false;
  auto xCode = [&](const Point& p) { return (p.x < 0 ? 1 : 0) | (p.x > right ? 2 : 0); };
  // First each end that is above or below moves along the line onto the top or bottom edge; since
  // its y is then on the canvas, only its x code is kept.
  if (c1 & 12) {
    int64_t y = (c1 & 4) ? 0 : bottom;
    // The ys differ here: the other end is not beyond the same side, because the shared-side test
    // has already passed.
    p1->x += MulDiv(y - p1->y, p2->x - p1->x, p2->y - p1->y);
    p1->y = y;
    c1 = xCode(*p1);
  }
  if (c2 & 12) {
    int64_t y = (c2 & 4) ? 0 : bottom;
    // Uses p1 as already clipped; p1 moved along the line, so the slope changes only by MulDiv's
    // truncation.
    p2->x += MulDiv(y - p2->y, p2->x - p1->x, p2->y - p1->y);
    p2->y = y;
    c2 = xCode(*p2);
  }
  // Ends still beyond left or right move onto a side edge; if both ended up beyond the same side,
  // the line misses and the final test fails.
  if ((c1 & c2) == 0 && (c1 | c2) != 0) {
    if (c1) {
      int64_t x = (c1 & 1) ? 0 : right;
      p1->y += MulDiv(x - p1->x, p2->y - p1->y, p2->x - p1->x);
      p1->x = x;
    }
    if (c2) {
      int64_t x = (c2 & 1) ? 0 : right;
      p2->y += MulDiv(x - p2->x, p2->y - p1->y, p2->x - p1->x);
      p2->x = x;
    }
  }
  // The last test rejects results that still leave an end outside, such as a line passing beyond a
  // corner.
  return (Code(*p1, right, bottom) | Code(*p2, right, bottom)) == 0;
}

void DrawLine8(const Canvas& c, int32_t lineType, Point p1, Point p2) {
  if (!ClipLine(c.width, c.height, &p1, &p2)) return;
  // Types 1 and 4 step only along the axes, so a diagonal move becomes two moves; the other types
  // draw 8-connected lines.
  const bool four = lineType == 1 || lineType == 4;
  // Ordering by x makes dx non-negative; the sign of dy goes into rowStep.
  if (p2.x < p1.x) std::swap(p1, p2);
  int64_t dx = p2.x - p1.x, dy = p2.y - p1.y;
  // Steps as {x, y}: along the major axis, and across it.
  Point rowStep{0, 1}, pixelStep{1, 0};
  if (dy < 0) dy = -dy, rowStep.y = -1;
  const bool yMajor = dy > dx;
  // After the swap, dx is the major extent and dy the minor one for either orientation.
  if (yMajor) std::swap(dx, dy), std::swap(rowStep, pixelStep);
  int64_t error, plusDelta, minusDelta, count;
  Point plusStep, minusStep = pixelStep;
  if (four) {
    // On a negative error the major step becomes a minor one (pixelStep + plusStep = rowStep), so
    // the dx + dy + 1 pixels include one for each unit along either axis.
    error = 0, plusDelta = 2 * dx + 2 * dy, minusDelta = -2 * dy;
    plusStep = {rowStep.x - pixelStep.x, rowStep.y - pixelStep.y}, count = dx + dy + 1;
  } else {
    // Bresenham: dx 4, dy 2 start the error at 0; it runs 0, -4, 0, -4, so the walk moves across
    // after steps 1 and 3, giving (0,0) (1,0) (2,1) (3,1) (4,2).
    error = dx - 2 * dy, plusDelta = 2 * dx, minusDelta = -2 * dy;
    plusStep = rowStep, count = dx + 1;
  }
  Point p = p1;
  int64_t first = 0, last = count - 1;
  // Only the 8-connected walk skips ahead, and only when dx > 0, since the formula divides by 2
  // dx; the 4-connected walk goes from p1.
  if (!four && dx > 0) {
    // Step i lies at p1 + i along the major axis and n(i) across it, n(i) being the steps
    // before i whose error was negative: the error stays in [-2 dy, 2 dx - 2 dy), which makes
    // n(i) = ceil((2 dy i - dx) / 2 dx). The walk starts at the part's first major coordinate.
    const int64_t start = yMajor ? p1.y : p1.x, direction = yMajor ? pixelStep.y : 1;
    const int64_t lo = yMajor ? c.top : c.left, hi = yMajor ? c.bottom : c.right;
    // count - 1 is the last step index; if the part holds none of the major coordinates, nothing
    // is drawn.
    if (!StepsWithin(start, direction, count - 1, lo, hi, &first, &last)) return;
    // With dx 4, dy 2 and first 2: n = ceil((8 - 4) / 8) = 1, as in the walk traced above.
    const int64_t n = CeilDiv(__int128(2 * dy) * first - dx, 2 * dx);
    p = {p1.x + first * pixelStep.x + n * rowStep.x, p1.y + first * pixelStep.y + n * rowStep.y};
    // The error stands as if the first steps had run: 0 - 2 x 4 + 1 x 8 = 0, the error at step 2;
    // the 128-bit products keep long lines from overflowing.
    error += int64_t(__int128(minusDelta) * first + __int128(plusDelta) * n);
  }
  for (int64_t i = first; i <= last; ++i) {
    if (c.Holds(p.x, p.y)) *c.At(p.x, p.y) = 255;
    bool negative = error < 0;
    p.x += minusStep.x + (negative ? plusStep.x : 0);
    p.y += minusStep.y + (negative ? plusStep.y : 0);
    error += minusDelta + (negative ? plusDelta : 0);
  }
}

void DrawLineFixed(const Canvas& c, Point p1, Point p2) {
  // The line is worked 2 pixels in from the corner, its pixels held off the border.
  p1.x -= 2 * kOne, p1.y -= 2 * kOne, p2.x -= 2 * kOne, p2.y -= 2 * kOne;
  // ClipLine treats w - 1 as the last coordinate, so the + 1 makes (width - 5) x kOne the right
  // edge; pictures 4 pixels or less across give a non-positive w and fail in ClipLine.
  if (!ClipLine((int64_t(c.width) - 5) * kOne + 1, (int64_t(c.height) - 5) * kOne + 1, &p1, &p2))
    return;
  int64_t dx = p2.x - p1.x, dy = p2.y - p1.y;
  // When the extents tie, y is the major axis.
  const bool xMajor = std::abs(dx) > std::abs(dy);
  auto major = [&](Point& p) -> int64_t& { return xMajor ? p.x : p.y; };
  auto minor = [&](Point& p) -> int64_t& { return xMajor ? p.y : p.x; };
  if (major(p2) < major(p1)) std::swap(p1, p2);
  int64_t extent = major(p2) - major(p1);
  // The minor change per whole major pixel, in 16.16; OR-ing 1 keeps the divisor nonzero on a
  // zero-length line; 1 pixel across 4 gives 65536 x 65536 / 262145 = 16383.
  int64_t step = MulDiv(minor(p2) - minor(p1), kOne, extent | 1);
  int64_t count = (major(p2) - major(p1)) >> 16;
  // Half a pixel is added so the >> 16 below rounds to nearest instead of flooring.
  p1.x += 0x8000, p1.y += 0x8000;
  auto set = [&](int64_t mj, int64_t mn) {
    // Shifting back by 2 and testing against width - 2 and height - 2 keeps each pixel at least 2
    // pixels from every border.
    int64_t x = (xMajor ? mj : mn) + 2, y = (xMajor ? mn : mj) + 2;
    if (x >= 2 && y >= 2 && x < c.width - 2 && y < c.height - 2 && c.Holds(x, y)) *c.At(x, y) = 255;
  };
  set((major(p2) + 0x8000) >> 16, (minor(p2) + 0x8000) >> 16);
  // The loop covers steps 0 .. count from p1; the far end was set on its own just before, since
  // whole-pixel steps can stop short of it.
  int64_t first = 0, last = count;
  // The + 2 turns the shifted major coordinate back into a picture coordinate to compare with the
  // part.
  if (!StepsWithin((major(p1) >> 16) + 2, 1, count, xMajor ? c.left : c.top,
                   xMajor ? c.right : c.bottom, &first, &last))
    return;
  // Jumps straight to step first: each step adds one pixel along the major axis and step along the
  // minor.
  int64_t mj = major(p1) + first * kOne, mn = minor(p1) + first * step;
  for (int64_t i = first; i <= last; ++i, mj += kOne, mn += step) set(mj >> 16, mn >> 16);
}

void DrawLineAntialiased(const Canvas& c, Point p1, Point p2) {
  // As DrawLineFixed, 2 pixels in; the three pixels across reach the border.
  p1.x -= 2 * kOne, p1.y -= 2 * kOne, p2.x -= 2 * kOne, p2.y -= 2 * kOne;
  if (!ClipLine((int64_t(c.width) - 5) * kOne + 1, (int64_t(c.height) - 5) * kOne + 1, &p1, &p2))
    return;
  int64_t dx = p2.x - p1.x, dy = p2.y - p1.y;
  const bool xMajor = std::abs(dx) > std::abs(dy);
  auto major = [&](Point& p) -> int64_t& { return xMajor ? p.x : p.y; };
  auto minor = [&](Point& p) -> int64_t& { return xMajor ? p.y : p.x; };
  if (major(p2) < major(p1)) std::swap(p1, p2);
  int64_t majorDelta = major(p2) - major(p1);
  int64_t step = MulDiv(minor(p2) - minor(p1), kOne, std::abs(majorDelta) | 1);
  // Extending the end by one pixel makes count reach the last pixel along the major axis.
  major(p2) += kOne;
  int64_t count = (major(p2) >> 16) - (major(p1) >> 16);
  // Moves the minor start back to the major coordinate's whole-pixel boundary by fraction x step,
  // then adds half a pixel.
  minor(p1) += ((step * -(major(p1) & 0xFFFF)) >> 16) + 0x8000;

  // Bits 11 to 16 of step pick the slope scale; ^ 63 mirrors a negative step to about the index of
  // its magnitude, and a step of a whole pixel (bit 5 of the index) uses 256.
  int64_t index = (step >> 11) & 63;
  if (step < 0) index ^= 63;
  const int64_t slope = (index & 32) ? 256 : kSlopeCorrection[index];
  // The start and end positions within their pixels along the major axis, in sixteenths, scaled by
  // 8 to 0 .. 0x78.
  const int64_t i = (major(p1) >> 9) & 0x78, j = (major(p2) >> 9) & 0x78;
  // e is a 3 x 3 weight table, its row chosen by steps from the start (0, 1, 2 or more) and its
  // column by steps left to the end, so only the first two and last two pixels are scaled for
  // partial coverage; e[8], the interior, is the plain slope scale.
  int64_t e[9];
  const int64_t t1 = ((0x78 - i) | 4) * slope, t2 = (j | 4) * slope, t0 = slope << 7;
  e[0] = 0;
  e[8] = slope;
  e[1] = e[3] = ((((j - i) & 0x78) | 4) * slope >> 8) & 0x1FF;
  e[2] = (t1 >> 8) & 0x1FF;
  e[4] = ((((j - i) + 0x80) | 4) * slope >> 8) & 0x1FF;
  e[5] = ((t1 + t0) >> 8) & 0x1FF;
  e[6] = (t2 >> 8) & 0x1FF;
  e[7] = ((t2 + t0) >> 8) & 0x1FF;

  int64_t first = 0, last = count;
  if (!StepsWithin((major(p1) >> 16) + 2, 1, count, xMajor ? c.left : c.top,
                   xMajor ? c.right : c.bottom, &first, &last))
    return;
  int64_t mj = (major(p1) >> 16) + first, mn = minor(p1) + first * step;
  // k counts the steps left to the far end and s the steps from the start, both begun at the
  // part's first step so the end weights still match.
  for (int64_t k = count - first, s = first; s <= last; --k, ++s, ++mj, mn += step) {
    // A short line uses the entries where both ends are near: with count 1, the first pixel has s
    // 0, k 1 and takes e[1].
    const int64_t corr = e[3 * std::min<int64_t>(s, 2) + std::min<int64_t>(k, 2)];
    // The minor position's fraction in 32 parts shifts the filter between the three pixels across.
    const int64_t d = (mn >> 11) & 31;
    // The weights for minor - 1, minor and minor + 1: the end weight times a kFilter entry, kept
    // to 0..255 by the mask.
    const int64_t weights[3] = {(corr * kFilter[d + 32] >> 8) & 255, (corr * kFilter[d] >> 8) & 255,
                                (corr * kFilter[63 - d] >> 8) & 255};
    for (int64_t across = 0; across < 3; ++across) {
      // The three pixels across stay inside the picture: the 2 pixels in leave room for them.
      int64_t m = (mn >> 16) - 1 + across;
      int64_t x = (xMajor ? mj : m) + 2, y = (xMajor ? m : mj) + 2;
      if (!c.Holds(x, y)) continue;
      BlendToward255(c.At(x, y), int(weights[across]));
    }
  }
}

void DrawCircleRaster(const Canvas& c, Point centre, int64_t radius) {
  // A negative radius draws nothing; radius 0 paints just the centre.
  if (radius < 0) return;
  // Midpoint walk filling the disc with four spans a step: radius 2 paints row 0 from -2 to 2,
  // rows +-1 from -1 to 1 (twice each), and rows +-2 at x 0.
  int64_t dx = radius, dy = 0, error = 0, plus = 1, minus = 2 * radius - 1;
  while (dx >= dy) {
    Span(c, centre.y - dy, centre.x - dx, centre.x + dx);
    Span(c, centre.y + dy, centre.x - dx, centre.x + dx);
    Span(c, centre.y - dx, centre.x - dy, centre.x + dy);
    Span(c, centre.y + dx, centre.x - dy, centre.x + dy);
    ++dy;
    error += plus;
    plus += 2;
    if (error > 0) {
      error -= minus;
      --dx;
      minus -= 2;
    }
  }
}

void EllipseToPolygon(Point centre, Point axes, int32_t rotation, int32_t start, int32_t end,
                      int32_t step, std::vector<Point>* points) {
  const float* sine = Sines().v;
  // Angles are brought into 0..359 before indexing, so negative or large angles work; cos reads
  // the entry 90 degrees further on.
  auto sin = [sine](int64_t a) { return double(sine[((a % 360) + 360) % 360]); };
  auto cos = [sine](int64_t a) { return double(sine[450 - ((a % 360) + 360) % 360]); };
  // Start and end ordered, a span over a full turn made one turn, the start brought into
  // 0 .. 359 (so angles stay below 720).
  int64_t a0 = std::min(start, end), a1 = std::max(start, end);
  // For example, start -30 and end 400 span 430 degrees and become 0 .. 360.
  if (a1 - a0 > 360) a0 = 0, a1 = 360;
  // turns is floor(a0 / 360): -30 gives -1, so a0 becomes 330 and a1 moves by the same 360.
  int64_t turns = a0 >= 0 ? a0 / 360 : -((-a0 + 359) / 360);
  a0 -= turns * 360, a1 -= turns * 360;
  // A step below 1 is taken as 1.
  const int64_t stride = std::max(step, 1);
  const double alpha = cos(rotation), beta = sin(rotation);
  points->clear();
  // One stride past a1, clamped, so the end angle is always emitted: 0 .. 360 at step 90 yields 0,
  // 90, 180, 270, 360.
  for (int64_t a = a0; a < a1 + stride; a += stride) {
    int64_t angle = std::min(a, a1);
    double x = double(axes.x) * cos(angle), y = double(axes.y) * sin(angle);
    // Nearest, ties to even, in 64 bits: 16.16 points may lie beyond 32 bits.
    Point p{int64_t(std::nearbyint(double(centre.x) + x * alpha - y * beta)),
            int64_t(std::nearbyint(double(centre.y) - x * beta - y * alpha))};
    // Consecutive duplicate points, common on small axes, are dropped.
    if (!points->empty() && points->back().x == p.x && points->back().y == p.y) continue;
    points->push_back(p);
  }
  while (points->size() < 2) points->push_back(points->back());
}

void FillEllipseAntialiased(const Canvas& c, Point centre, Point axes, int32_t lineType) {
  if (axes.x < 0 || axes.y < 0) {
    Fail(kBadCount);
    return;
  }
  // r is the larger semi-axis rounded to whole pixels; small ellipses get coarser angle steps: r 2
  // takes 90 degrees, r 12 takes 18.
  int64_t r = (std::max(axes.x, axes.y) + 0x8000) >> 16;
  int32_t step = r < 3 ? 90 : r < 10 ? 30 : r < 15 ? 18 : 5;
  std::vector<Point> points;
  // Vector growth can throw; the failure becomes kNoMemory.
  try {
    EllipseToPolygon(centre, axes, 0, 0, 360, step, &points);
  } catch (const std::bad_alloc&) {
    Fail(kNoMemory);
    return;
  }
  // The points are already 16.16, so shift 16 leaves them unscaled.
  FillConvexPolygon(c, points.data(), int32_t(points.size()), lineType, 16);
}

void FillConvexPolygon(const Canvas& c, const Point* v, int32_t count, int32_t lineType,
                       int32_t shift) {
  // Invalid arguments return without drawing and without setting the status.
  if (!v || count < 1 || shift < 0 || shift > 16) return;
  // A canvas without antialiasOk falls back to 8-connected drawing.
  if (lineType == 16 && !c.antialiasOk) lineType = 8;
  const int64_t delta = shift > 0 ? int64_t(1) << (shift - 1) : 0;
  // Plain fills round both span ends to nearest; antialiased fills keep only pixels wholly inside
  // (left up, right down), leaving edge pixels to the antialiased outline.
  const int64_t leftRound = lineType < 16 ? 0x8000 : 0xFFFF;
  const int64_t rightRound = lineType < 16 ? 0x8000 : 0;
  const int32_t up = 16 - shift;
  auto fixed = [up](Point p) { return Point{p.x * (int64_t(1) << up), p.y * (int64_t(1) << up)}; };

  // Starting from the last vertex makes the outline close on itself.
  Point p0 = fixed(v[count - 1]);
  int64_t xmin = v[0].x, xmax = v[0].x, ymin = v[0].y, ymax = v[0].y;
  int32_t imin = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (v[i].y < ymin) ymin = v[i].y, imin = i;
    ymax = std::max(ymax, v[i].y);
    xmax = std::max(xmax, v[i].x);
    xmin = std::min(xmin, v[i].x);
    Point p = fixed(v[i]);
    // The outline is drawn first: antialiased, 8-connected at whole pixels, or in fixed point for
    // sub-pixel input.
    if (lineType > 8) {
      DrawLineAntialiased(c, p0, p);
    } else if (shift == 0) {
      DrawLine8(c, lineType, Point{p0.x >> 16, p0.y >> 16}, Point{p.x >> 16, p.y >> 16});
    } else {
      DrawLineFixed(c, p0, p);
    }
    p0 = p;
  }
  xmin = (xmin + delta) >> shift, xmax = (xmax + delta) >> shift;
  ymin = (ymin + delta) >> shift, ymax = (ymax + delta) >> shift;
  // With fewer than 3 points, or a bounding box wholly off the picture, only the outline is drawn.
  if (count < 3 || xmax < 0 || ymax < 0 || xmin >= c.width || ymin >= c.height) return;
  ymax = std::min<int64_t>(ymax, c.height - 1);

  struct Walker {
    int32_t index, direction;
    int64_t x, dx, endRow;
  } edge[2] = {{imin, 1, -kOne, 0, ymin}, {imin, count - 1, -kOne, 0, ymin}};
  int32_t edges = count;
  int64_t y = ymin;
  do {
    // Antialiased fills fetch no new edges on the last row unless it is also the first.
    if (lineType < 16 || y < ymax || y == ymin) {
      for (auto& e : edge) {
        if (y < e.endRow) continue;
        int32_t i0 = e.index, i = i0 + e.direction;
        if (i >= count) i -= count;
        // Edges that do not go below y are passed over; edges is a budget shared by both walkers,
        // and when it goes below zero they have gone all the way round and the fill ends.
        for (; edges-- > 0;) {
          int64_t row = (v[i].y + delta) >> shift;
          if (row > y) {
            int64_t xs = v[i0].x * (int64_t(1) << up), xe = v[i].x * (int64_t(1) << up);
            e.endRow = row;
            // x change per row, rounded: 10 pixels over 4 rows gives (655360 x 2 + 4) / 8 =
            // 163840, which is 2.5 pixels.
            e.dx = ((xe - xs) * 2 + (row - y)) / (2 * (row - y));
            e.x = xs;
            e.index = i;
            break;
          }
          i0 = i;
          i += e.direction;
          if (i >= count) i -= count;
        }
      }
    }
    // The fill also stops once y reaches the part's bottom.
    if (edges < 0 || y >= c.bottom) break;
    if (y >= c.top) {
      // Whichever walker lies further left supplies the span's left end.
      const Walker& l = edge[0].x > edge[1].x ? edge[1] : edge[0];
      const Walker& r = edge[0].x > edge[1].x ? edge[0] : edge[1];
      Span(c, y, (l.x + leftRound) >> 16, (r.x + rightRound) >> 16);
    } else {
      // Rows above the canvas's part paint nothing: jump to the next row where a walker turns,
      // or to the part's first row, keeping the last of the skipped rows to step as usual.
      int64_t next = std::min({edge[0].endRow, edge[1].endRow, int64_t(c.top)});
      int64_t skip = next - y - 1;
      if (skip > 0) {
        edge[0].x += edge[0].dx * skip;
        edge[1].x += edge[1].dx * skip;
        y += skip;
      }
    }
    edge[0].x += edge[0].dx;
    edge[1].x += edge[1].dx;
  } while (++y <= ymax);
}

namespace {

struct Edge {
  int64_t x, dx, top, bottom;  // x at the top row (16.16), its change a row, rows [top, bottom)
};

void CollectPolygonEdges(const Canvas& c, const Point* v, int32_t count, int32_t lineType,
                         int32_t shift, std::vector<Edge>* edges) {
  const int64_t delta = shift > 0 ? int64_t(1) << (shift - 1) : 0;
  const int32_t up = 16 - shift;
  // x is scaled to 16.16 but y is rounded to whole rows, so edges lie on pixel rows.
  auto at = [&](const Point& p) { return Point{p.x * (int64_t(1) << up), (p.y + delta) >> shift}; };
  Point p0 = at(v[count - 1]);
  for (int32_t i = 0; i < count; ++i) {
    Point p1 = at(v[i]);
    if (lineType < 16) {
      DrawLine8(c, lineType, Point{(p0.x + 0x8000) >> 16, p0.y},
                Point{(p1.x + 0x8000) >> 16, p1.y});
    } else {
      // The antialiased outline needs y in 16.16 too, so the row is scaled back up.
      DrawLineAntialiased(c, Point{p0.x, p0.y * kOne}, Point{p1.x, p1.y * kOne});
    }
    // Horizontal edges cover no rows and add nothing to the fill.
    if (p0.y != p1.y) {
      Edge e;
      e.dx = (p1.x - p0.x) / (p1.y - p0.y);
      // Each edge is stored top to bottom over rows [top, bottom) whichever way the contour ran.
      if (p0.y < p1.y) {
        e.x = p0.x, e.top = p0.y, e.bottom = p1.y;
      } else {
        e.x = p1.x, e.top = p1.y, e.bottom = p0.y;
      }
      edges->push_back(e);
    }
    p0 = p1;
  }
}

void FillEdgeList(const Canvas& c, std::vector<Edge>& edges) {
  if (edges.size() < 2) return;
  // Ordered by first row, then x, then slope, so edges join in order as the scan reaches them.
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
    if (a.top != b.top) return a.top < b.top;
    if (a.x != b.x) return a.x < b.x;
    return a.dx < b.dx;
  });
  int64_t yMax = INT64_MIN;
  for (const Edge& e : edges) yMax = std::max(yMax, e.bottom);
  // Rows end at the picture's height, and in the loop at the part's bottom.
  yMax = std::min<int64_t>(yMax, c.height);
  std::vector<int32_t> active;
  active.reserve(edges.size());
  size_t next = 0;
  const size_t total = edges.size();
  for (int64_t y = edges[0].top; y < yMax && y < c.bottom; ++y) {
    // Edges that end here leave; edges that start here join in x order (before an equal x).
    active.erase(std::remove_if(active.begin(), active.end(),
                                [&](int32_t k) { return edges[size_t(k)].bottom == y; }),
                 active.end());
    while (next < total && edges[next].top == y) {
      // Inserting before the first active edge whose x is not less keeps active sorted by x.
      auto at = std::find_if(active.begin(), active.end(),
                             [&](int32_t k) { return !(edges[size_t(k)].x < edges[next].x); });
      active.insert(at, int32_t(next));
      ++next;
    }
    if (y < c.top) {
      // Above the canvas's part nothing is painted: jump to the row before the next event.
      int64_t event = c.top;
      if (next < total) event = std::min(event, edges[next].top);
      for (int32_t k : active) event = std::min(event, edges[size_t(k)].bottom);
      int64_t skip = std::max<int64_t>(event - y - 1, 0);
      // Active edges pair left with right, so overlapping contours fill by even-odd parity.
      for (size_t k = 0; k + 1 < active.size(); k += 2) {
        // skip + 1 steps: the skipped rows plus the current one, which the painting branch also
        // advances.
        edges[size_t(active[k])].x += edges[size_t(active[k])].dx * (skip + 1);
        edges[size_t(active[k + 1])].x += edges[size_t(active[k + 1])].dx * (skip + 1);
      }
      // y stands at the row before the event, and the loop's ++y enters it.
      y += skip;
    } else {
      for (size_t k = 0; k + 1 < active.size(); k += 2) {
        Edge& a = edges[size_t(active[k])];
        Edge& b = edges[size_t(active[k + 1])];
        int64_t lo = std::min(a.x, b.x), hi = std::max(a.x, b.x);
        // Left rounded up and right rounded down: only whole pixels between crossings are painted,
        // and edge pixels come from the outline.
        Span(c, y, (lo + 0xFFFF) >> 16, hi >> 16);
        a.x += a.dx;
        b.x += b.dx;
      }
    }
    // A bubble pass until sorted: the order changes little from row to row.
    for (bool swapped = true; swapped;) {
      swapped = false;
      for (size_t k = 0; k + 1 < active.size(); ++k)
        if (edges[size_t(active[k])].x > edges[size_t(active[k + 1])].x) {
          std::swap(active[k], active[k + 1]);
          swapped = true;
        }
    }
  }
}

}  // namespace

void FillPolygonEdges(const Canvas& c, const Point* const* contours, const int32_t* counts,
                      int32_t contourCount, int32_t lineType, int32_t shift) {
  // Checks run in order, so only the first problem is reported.
  if (contourCount <= 0) return Fail(kBadObject);
  if (!contours || !counts) return Fail(kNullPointer);
  if (shift < 0 || shift > 16) return Fail(kOutOfRange);
  if (lineType == 16 && !c.antialiasOk) lineType = 8;
  // A bad contour returns before the fill, leaving earlier contours' outlines drawn and nothing
  // filled.
  try {
    std::vector<Edge> edges;
    for (int32_t i = 0; i < contourCount; ++i) {
      if (counts[i] < 0) return Fail(kOutOfRange);
      if (counts[i] == 0) continue;
      if (!contours[i]) return Fail(kNullPointer);
      CollectPolygonEdges(c, contours[i], counts[i], lineType, shift, &edges);
    }
    FillEdgeList(c, edges);
  } catch (const std::bad_alloc&) {
    Fail(kNoMemory);
  }
}

void DrawLineSegment(const Canvas& c, Point p0, Point p1, int32_t thickness, int32_t lineType,
                     int32_t capFlags, int32_t shift) {
  if (lineType == 16 && !c.antialiasOk) lineType = 8;
  // Rescales input to 16.16; shift must already be within 0..16, which DrawThickLine and
  // DrawPolyLines check.
  const int32_t up = 16 - shift;
  p0 = {p0.x * (int64_t(1) << up), p0.y * (int64_t(1) << up)};
  p1 = {p1.x * (int64_t(1) << up), p1.y * (int64_t(1) << up)};
  // Thickness below 2 draws a hairline.
  if (thickness < 2) {
    if (lineType == 16) {
      DrawLineAntialiased(c, p0, p1);
    } else if (lineType == 1 || lineType == 4 || shift == 0) {
      DrawLine8(c, lineType, Point{(p0.x + 0x8000) >> 16, (p0.y + 0x8000) >> 16},
                Point{(p1.x + 0x8000) >> 16, (p1.y + 0x8000) >> 16});
    } else {
      DrawLineFixed(c, p0, p1);
    }
    return;
  }
  // Half the thickness in 16.16: thickness 3 gives 98304, 1.5 pixels.
  const int64_t h = int64_t(thickness) * 32768;
  // (ey, ex) is (dy, -dx), perpendicular to the segment; ddx and ddy below scale it to length h.
  const double ex = double(p0.x - p1.x) / 65536.0, ey = double(p1.y - p0.y) / 65536.0;
  const double r2 = ex * ex + ey * ey;
  int64_t ddx = 0, ddy = 0;
  // A zero-length segment keeps ddx = ddy = 0, so the quad is degenerate and any caps draw the
  // dot.
  if (std::abs(r2) > 2.220446049250313e-16) {
    // The exact single-precision reciprocal of the root: the width never depends on an
    // approximation that differs between processors.
    const double f = double(h) * double(1.0f / std::sqrt(float(r2)));
    // Horizontal, 10 pixels long, thickness 4: ex -10, ey 0, f = 131072 / 10, so ddx is 0 and ddy
    // is -131072, two pixels either side.
    ddx = int64_t(std::nearbyint(ey * f));
    ddy = int64_t(std::nearbyint(ex * f));
  }
  const Point quad[4] = {{p0.x + ddx, p0.y + ddy},
                         {p0.x - ddx, p0.y - ddy},
                         {p1.x - ddx, p1.y - ddy},
                         {p1.x + ddx, p1.y + ddy}};
  // The corners run p0 + d, p0 - d, p1 - d, p1 + d, so the quad's edges go round it without
  // crossing.
  FillConvexPolygon(c, quad, 4, lineType, 16);
  for (int k = 0; k < 2; ++k) {
    // Bit 1 caps p0 and bit 2 caps p1.
    if (!(capFlags & (k + 1))) continue;
    const Point& p = k == 0 ? p0 : p1;
    if (lineType < 16) {
      // The plain cap is a disc of radius h rounded down to whole pixels: thickness 3 gives radius
      // 1.
      DrawCircleRaster(c, Point{(p.x + 0x8000) >> 16, (p.y + 0x8000) >> 16}, h >> 16);
    } else {
      FillEllipseAntialiased(c, p, Point{h, h}, lineType);
    }
  }
}

void DrawThickLine(const Canvas& c, Point p1, Point p2, int32_t thickness, int32_t lineType,
                   int32_t shift) {
  // The unsigned casts make a negative thickness or shift fail the same test.
  if (uint32_t(thickness) > 255 || uint32_t(shift) > 16) return Fail(kOutOfRange);
  // Flags 3 cap both ends.
  DrawLineSegment(c, p1, p2, thickness, lineType, 3, shift);
}

void DrawPolyLines(const Canvas& c, const Point* const* contours, const int32_t* counts,
                   int32_t contourCount, bool closed, int32_t thickness, int32_t lineType,
                   int32_t shift) {
  // Thickness -1 is the lowest allowed; anything below 2 draws as a hairline.
  if (contourCount < 1 || thickness < -1 || thickness > 255) return Fail(kBadObject);
  if (!contours || !counts) return Fail(kNullPointer);
  if (uint32_t(shift) > 16) return Fail(kOutOfRange);
  for (int32_t k = 0; k < contourCount; ++k) {
    const Point* v = contours[k];
    const int32_t count = counts[k];
    // Empty contours are skipped; a null contour that has points ends the whole call.
    if (count < 1) continue;
    if (!v) return Fail(kNullPointer);
    // Closed outlines start at the last vertex and cap only segment ends (2); open ones cap the
    // first segment at both ends (3), so each vertex gets one cap either way.
    int32_t flags = closed ? 2 : 3;
    Point p0 = v[closed ? count - 1 : 0];
    for (int32_t i = closed ? 0 : 1; i < count; ++i) {
      DrawLineSegment(c, p0, v[i], thickness, lineType, flags, shift);
      p0 = v[i];
      flags = 2;
    }
  }
}

bool CanvasOf(qvRasterImage* image, Canvas* canvas) {
  qvRasterMatrix m;
  if (!GetRasterMatrixView(image, &m)) return false;
  canvas->data = m.data;
  // The stride comes from the image, since a one-row matrix reports 0.
  canvas->bytesPerRow = image->bytesPerRow;
  canvas->width = m.columns;
  canvas->height = m.rows;
  // Antialiasing is allowed only when the matrix's depth code is 0.
  canvas->antialiasOk = (m.type & 7) == 0;
  // A plain canvas is its own whole picture, its part covering all of it.
  canvas->left = canvas->top = 0;
  canvas->right = m.columns;
  canvas->bottom = m.rows;
  return true;
}

// The canvas of `image` drawn as the part of a larger picture that `part` places it at, so that
// what is drawn into it is exactly that part of the whole picture's drawing.
bool PartCanvasOf(qvRasterImage* image, const qvCoveragePart& part, Canvas* c) {
  if (!CanvasOf(image, c)) return false;
  // The part must lie inside the picture: a 100-wide image at left 950 needs pictureWidth 1050 or
  // more.
  if (part.left < 0 || part.top < 0 || int64_t(part.left) + c->width > part.pictureWidth ||
      int64_t(part.top) + c->height > part.pictureHeight) {
    Fail(kOutOfRange);
    return false;
  }
  c->left = part.left;
  c->top = part.top;
  c->right = part.left + c->width;
  c->bottom = part.top + c->height;
  // width and height now give the whole picture, which clipping and the 2-pixel margins use; left,
  // top, right and bottom bound where Span and the skip logic draw.
  c->width = part.pictureWidth;
  c->height = part.pictureHeight;
  return true;
}

}  // namespace raster

void CreateCoverageImage(int32_t width, int32_t height, qvRasterImage** outImage, uint8_t** outData,
                         int32_t* outBytesPerRow) {
  if (!outImage) return Fail(raster::kNullPointer);
  *outImage = nullptr;
  qvRasterImage* image = CreateRasterImage(width, height, 8, 1);
  if (!image) return;
  // The data is zeroed so every pixel starts with no coverage.
  std::memset(image->data, 0, size_t(image->imageSize));
  *outImage = image;
  if (outData) *outData = image->data;
  if (outBytesPerRow) *outBytesPerRow = image->bytesPerRow;
}

void DrawPolygonCoverage(qvRasterImage* image, const int32_t* points, int32_t count, bool antialias,
                         int32_t thickness) {
  const qvCoveragePart whole{image ? image->width : 0, image ? image->height : 0, 0, 0};
  DrawPolygonCoverage(image, whole, points, count, antialias, thickness);
}

void DrawPolygonCoverage(qvRasterImage* image, const qvCoveragePart& part, const int32_t* points,
                         int32_t count, bool antialias, int32_t thickness) {
  // Reset so the status afterwards reflects only this drawing.
  ClearRasterStatus();
  raster::Canvas c;
  if (!points || count < 1 || !raster::PartCanvasOf(image, part, &c)) return;
  // points is read as count x, y pairs and widened into 64-bit Points.
  auto* copy = static_cast<raster::Point*>(
      image::Allocate(size_t(count) * sizeof(raster::Point), false));
  if (!copy) return;
  for (int32_t i = 0; i < count; ++i)
    copy[i] = {points[2 * int64_t(i)], points[2 * int64_t(i) + 1]};
  const raster::Point* contour = copy;
  const int32_t lineType = antialias ? 16 : 8;
  // Thickness 0 fills; any other thickness outlines the polygon as closed.
  if (thickness == 0)
    raster::FillPolygonEdges(c, &contour, &count, 1, lineType, 0);
  else
    raster::DrawPolyLines(c, &contour, &count, 1, true, thickness, lineType, 0);
  std::free(copy);
}

void DrawLineCoverage(qvRasterImage* image, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      bool antialias, int32_t thickness) {
  const qvCoveragePart whole{image ? image->width : 0, image ? image->height : 0, 0, 0};
  DrawLineCoverage(image, whole, x1, y1, x2, y2, antialias, thickness);
}

void DrawLineCoverage(qvRasterImage* image, const qvCoveragePart& part, int32_t x1, int32_t y1,
                      int32_t x2, int32_t y2, bool antialias, int32_t thickness) {
  ClearRasterStatus();
  raster::Canvas c;
  if (!raster::PartCanvasOf(image, part, &c)) return;
  // Shift 0: the points are whole pixels.
  raster::DrawThickLine(c, raster::Point{x1, y1}, raster::Point{x2, y2}, thickness,
                        antialias ? 16 : 8, 0);
}

void ReleaseCoverageImage(qvRasterImage* image) {
  ClearRasterStatus();
  // The address of the local copy is passed in, so the caller's pointer is not cleared.
  if (image) ReleaseRasterImage(&image);
}

}  // namespace qv
