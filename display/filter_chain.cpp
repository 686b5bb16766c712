// The filter chain of a display-options record (display/filter_chain.h): the 20 slots run on
// planes by descending priority and, within one priority, in slot order, and what a part of a
// picture needs so that its filtered pixels are the whole's.
#include "display/filter_chain.h"

#include <algorithm>
#include <cstdlib>

#include "base/errors.h"
#include "platform/loop.h"

namespace qv {

namespace {

// `part` places the planes in the whole picture whose swirl or ripple they take (null: they are
// the whole).
int ApplySlot(int32_t filter, const qvFilterSlot& s, qvBitMap* bitmap, qvPlane* mask,
              qvPlane* alpha, int32_t w, int32_t h, const qvEffectPart* part) {
  const int32_t* i = s.ints;
  const float* f = s.floats;
  switch (filter) {
    case kFilterBlur:
      // The alpha is blurred along, so that the soft edge goes with the picture.
      return ConvolveBitMap('b', bitmap, alpha, w, h, f[0], f[0] / 3.0);
    case kFilterCharcoal:
      return CharcoalBitMap(bitmap, alpha, w, h, f[0], 1.0);
    case kFilterContrast:
      return ContrastBitMap(bitmap, w, h, i[0] != 0, i[1]);
    case kFilterEdge:
      return ConvolveBitMap('g', bitmap, nullptr, w, h, f[0], 0.0);
    case kFilterEmboss:
      return ConvolveBitMap('e', bitmap, nullptr, w, h, f[0], 1.0);
    case kFilterGamma:
      return GammaBitMap(bitmap, w, h, f[0], f[1], f[2]);
    case kFilterGrayscale:
      return GrayBitMap(bitmap, w, h, false);
    case kFilterInvert:
      return InvertBitMap(bitmap, w, h);
    case kFilterModulate:
      // The script gives percents (100 leaves a channel); the image engine takes factors.
      return ModulateBitMap(bitmap, w, h, f[0] / 100.0, f[1] / 100.0, f[2] / 100.0);
    case kFilterMonochrome:
      return MonochromeBitMap(bitmap, w, h, i[0] != 0);
    case kFilterOilPaint:
      return OilPaintBitMap(bitmap, w, h, f[0]);
    case kFilterPixelate:
      return PixelateBitMap(bitmap, mask, alpha, w, h, i[0]);
    case kFilterSepiaTone:
      return SepiaToneBitMap(bitmap, w, h, i[0]);
    case kFilterSharpen:
      return ConvolveBitMap('s', bitmap, nullptr, w, h, f[0], 1.0);
    case kFilterSolarize:
      return SolarizeBitMap(bitmap, w, h, i[0]);
    case kFilterSwirl:
      return part != nullptr ? SwirlBitMapPart(bitmap, mask, alpha, w, h, i[0], *part)
                             : SwirlBitMap(bitmap, mask, alpha, w, h, i[0]);
    case kFilterTint:
      return TintBitMap(bitmap, 0, 0, w, h, static_cast<uint32_t>(i[0]), i[1]);
    case kFilterWaterRipple:
      return part != nullptr
                 ? WaterRippleBitMapPart(bitmap, mask, alpha, w, h, i[0], i[1], i[2], f[0], f[1],
                                         *part)
                 : WaterRippleBitMap(bitmap, mask, alpha, w, h, i[0], i[1], i[2], f[0], f[1]);
    case kFilterXFlip:
      return FlipBitMap(bitmap, mask, alpha, w, h, true);
    case kFilterYFlip:
      return FlipBitMap(bitmap, mask, alpha, w, h, false);
    default:
      return 0;
  }
}

// The slots that are on in the order they run: by descending priority, ties in slot order.
int32_t FilterOrder(const qvFilterSlot slots[kLayerFilterCount], int32_t order[kLayerFilterCount]) {
  int32_t n = 0;
  for (int32_t p = 255; p >= 0; --p) {
    for (int32_t i = 0; i < kLayerFilterCount; ++i) {
      if (slots[i].on && slots[i].priority == p) order[n++] = i;
    }
  }
  return n;
}

// A convolution's mode and arguments as ApplySlot passes them; oil paint ('o') reads its square
// window as a convolution does.
struct Convolution {
  int32_t mode;
  double radius, sigma;
};
bool ConvolutionOf(int32_t filter, const qvFilterSlot& s, Convolution* c) {
  const float* f = s.floats;
  switch (filter) {
    case kFilterBlur:
      *c = {'b', f[0], f[0] / 3.0};
      return true;
    case kFilterEdge:
      *c = {'g', f[0], 0.0};
      return true;
    case kFilterEmboss:
      *c = {'e', f[0], 1.0};
      return true;
    case kFilterSharpen:
      *c = {'s', f[0], 1.0};
      return true;
    case kFilterOilPaint:
      *c = {'o', f[0], 0.0};
      return true;
    default:
      return false;
  }
}

// The taps a convolution takes on a picture of this size, 0 where it leaves it as it is.
int32_t Taps(const Convolution& c, int64_t width, int64_t height) {
  const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  return c.mode == 'o' ? OilPaintTaps(c.radius, w, h)
                       : ConvolveTaps(c.mode, c.radius, c.sigma, w, h);
}
int32_t WholeTaps(const Convolution& c, int64_t wholeWidth, int64_t wholeHeight) {
  return Taps(c, wholeWidth, wholeHeight);
}

// What a filter reads of its input for a pixel of its output.
enum class Reach {
  kPixel,        // the pixel itself
  kConvolution,  // a square round it (the picture's edge repeated beyond it)
  kPixelate,     // its block's corner
  kFlipX,        // the mirrored pixel
  kFlipY,
  kMap,  // one pixel, found from the whole picture's geometry (a swirl's or a ripple's circle)
  // anything: levels stretched over the picture (charcoal), a quantiser's palette (dithered
  // monochrome)
  kWhole,
};
Reach ReachOf(int32_t filter, const qvFilterSlot& s) {
  switch (filter) {
    case kFilterBlur:
    case kFilterEdge:
    case kFilterEmboss:
    case kFilterSharpen:
    case kFilterOilPaint:
      return Reach::kConvolution;
    case kFilterPixelate:
      return Reach::kPixelate;
    case kFilterXFlip:
      return Reach::kFlipX;
    case kFilterYFlip:
      return Reach::kFlipY;
    case kFilterMonochrome:
      return s.ints[0] != 0 ? Reach::kWhole : Reach::kPixel;
    case kFilterSwirl:
    case kFilterWaterRipple:
      return Reach::kMap;
    case kFilterContrast:
    case kFilterGamma:
    case kFilterGrayscale:
    case kFilterInvert:
    case kFilterModulate:
    case kFilterSepiaTone:
    case kFilterSolarize:
    case kFilterTint:
      return Reach::kPixel;
    default:
      return Reach::kWhole;
  }
}

// One axis of a part: [a, b) of the whole picture's [0, size).
struct Span {
  int64_t a, b;
  bool Empty() const { return a >= b; }
};

// A convolution of reach `half`: what the part had right stays right where every pixel read is
// right, and the part's edges are extended as the whole's are where they are the whole's.
void Convolve(Span* e, const Span& part, int64_t size, int64_t half) {
  if (e->Empty()) return;
  if (!(e->a == 0 && part.a == 0)) e->a += half;
  if (!(e->b == size && part.b == size)) e->b -= half;
}

// Blocks of n from the part's corner: the whole's blocks where the part starts on one of them,
// each right where its corner pixel was.
void Pixelate(Span* e, const Span& part, int64_t n) {
  if (e->Empty()) return;
  if (part.a % n != 0) {
    *e = {0, 0};
    return;
  }
  const int64_t a = (e->a + n - 1) / n * n;
  const int64_t b = std::min(part.b, (e->b + n - 1) / n * n);
  *e = a < b ? Span{a, b} : Span{0, 0};
}

// A span's mirror across the whole picture's middle.
Span Mirror(const Span& s, int64_t size) { return {size - s.b, size - s.a}; }

// A flipped part holds the whole's flipped pixels over the part's mirror: the part moves there,
// and what was right stays right, mirrored with it.
void Flip(Span* e, Span* part, int64_t size) {
  if (!e->Empty()) *e = Mirror(*e, size);
  *part = Mirror(*part, size);
}

struct Chain {
  int32_t order[kLayerFilterCount];
  int32_t count;
};

// Whether the flips among the first `end` filters of the chain mirror each axis (an odd count).
void FlipsBefore(const qvFilterSlot slots[kLayerFilterCount], const Chain& chain, int32_t end,
                 bool* x, bool* y) {
  *x = *y = false;
  for (int32_t k = 0; k < end; ++k) {
    const Reach r = ReachOf(chain.order[k], slots[chain.order[k]]);
    if (r == Reach::kFlipX) *x = !*x;
    if (r == Reach::kFlipY) *y = !*y;
  }
}

bool Covers(const Span& e, const Span& needed) { return e.a <= needed.a && e.b >= needed.b; }

// The smallest span holding both (an empty one adds nothing).
Span Hull(const Span& a, const Span& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return {std::min(a.a, b.a), std::max(a.b, b.b)};
}

// What a chain with a swirl or a ripple needs for some pixels at its end, found back from there:
// the pixels each filter must give right (out) and, for a swirl or a ripple, the box of the
// pixels they take for them (in), each in the whole picture's frame; and the hull of all of it
// carried back through the flips before it, where the part must lie round before the chain (a
// flip moves the part to its mirror).
struct Needs {
  Span outX[kLayerFilterCount], outY[kLayerFilterCount];
  Span inX[kLayerFilterCount], inY[kLayerFilterCount];
  Span hullX, hullY;
};

bool HasMap(const qvFilterSlot slots[kLayerFilterCount], const Chain& chain) {
  for (int32_t k = 0; k < chain.count; ++k) {
    if (ReachOf(chain.order[k], slots[chain.order[k]]) == Reach::kMap) return true;
  }
  return false;
}

// False when a filter needs the whole picture, when the whole's own swirl or ripple could not be
// had (it would not fit in memory), or when the sources spread so far that the part would cost
// about what the whole does (a window round the middle of a swirl takes pixels from all round
// its ring).
bool NeedsOf(const qvFilterSlot slots[kLayerFilterCount], const Chain& chain, Span x, Span y,
             int64_t wholeWidth, int64_t wholeHeight, Needs* needs) {
  bool mirrorX = false, mirrorY = false;
  FlipsBefore(slots, chain, chain.count, &mirrorX, &mirrorY);
  needs->hullX = mirrorX ? Mirror(x, wholeWidth) : x;
  needs->hullY = mirrorY ? Mirror(y, wholeHeight) : y;
  for (int32_t k = chain.count - 1; k >= 0; --k) {
    const int32_t filter = chain.order[k];
    const qvFilterSlot& s = slots[filter];
    needs->outX[k] = x;
    needs->outY[k] = y;
    switch (ReachOf(filter, s)) {
      case Reach::kWhole:
        return false;
      case Reach::kPixel:
        break;
      case Reach::kConvolution: {
        Convolution c{};
        ConvolutionOf(filter, s, &c);
        const int64_t half = WholeTaps(c, wholeWidth, wholeHeight) / 2;
        x = {std::max<int64_t>(x.a - half, 0), std::min(x.b + half, wholeWidth)};
        y = {std::max<int64_t>(y.a - half, 0), std::min(y.b + half, wholeHeight)};
        break;
      }
      case Reach::kPixelate:
        // Each pixel takes its block's corner.
        if (s.ints[0] >= 2) {
          x.a = x.a / s.ints[0] * s.ints[0];
          y.a = y.a / s.ints[0] * s.ints[0];
        }
        break;
      case Reach::kFlipX:
        x = Mirror(x, wholeWidth);
        mirrorX = !mirrorX;
        break;
      case Reach::kFlipY:
        y = Mirror(y, wholeHeight);
        mirrorY = !mirrorY;
        break;
      case Reach::kMap: {
        if (wholeWidth * wholeHeight * 4 > (int64_t{1} << 31)) return false;
        // Where more than half of the picture is needed here already (a huge shadow's reach),
        // finding the sources would cost more than filtering the whole.
        if ((x.b - x.a) * (y.b - y.a) * 2 > wholeWidth * wholeHeight) return false;
        if (!x.Empty() && !y.Empty()) {
          const auto w = static_cast<int32_t>(wholeWidth), h = static_cast<int32_t>(wholeHeight);
          const qvPlanePart rect{x.a, y.a, x.b - x.a, y.b - y.a};
          const int32_t* i = s.ints;
          const float* f = s.floats;
          const qvPlanePart box = filter == kFilterSwirl
                                      ? SwirlSourceBox(i[0], w, h, rect)
                                      : WaterRippleSourceBox(i[0], i[1], i[2], f[0], f[1], w, h,
                                                             rect);
          x = {box.x, box.x + box.width};
          y = {box.y, box.y + box.height};
        }
        needs->inX[k] = x;
        needs->inY[k] = y;
        break;
      }
    }
    needs->hullX = Hull(needs->hullX, mirrorX ? Mirror(x, wholeWidth) : x);
    needs->hullY = Hull(needs->hullY, mirrorY ? Mirror(y, wholeHeight) : y);
  }
  const Span& hx = needs->hullX;
  const Span& hy = needs->hullY;
  return (hx.b - hx.a) * (hy.b - hy.a) * 2 <= wholeWidth * wholeHeight;
}

// Where the filters run on the part (x, y) of the whole picture give the whole's pixels, in the
// frame of the planes they leave (moved by the flips); false when a filter needs the whole
// picture. A swirl or a ripple gives right what `needs` asks of it
// where the pixels it takes for that are right, and nothing else (without needs it gives
// nothing right).
bool ExactSpans(const qvFilterSlot slots[kLayerFilterCount], const Chain& chain, Span x, Span y,
                int64_t wholeWidth, int64_t wholeHeight, const Needs* needs, Span* ex, Span* ey) {
  *ex = x;
  *ey = y;
  for (int32_t k = 0; k < chain.count; ++k) {
    const int32_t filter = chain.order[k];
    const qvFilterSlot& s = slots[filter];
    switch (ReachOf(filter, s)) {
      case Reach::kWhole:
        return false;
      case Reach::kMap:
        if (needs != nullptr && Covers(x, needs->outX[k]) && Covers(y, needs->outY[k]) &&
            Covers(*ex, needs->inX[k]) && Covers(*ey, needs->inY[k])) {
          *ex = needs->outX[k];
          *ey = needs->outY[k];
        } else {
          *ex = *ey = {0, 0};
        }
        break;
      case Reach::kPixel:
        break;
      case Reach::kConvolution: {
        Convolution c{};
        ConvolutionOf(filter, s, &c);
        const int32_t taps = WholeTaps(c, wholeWidth, wholeHeight);
        if (taps == 0) break;  // passed over on the part as on the whole
        if (Taps(c, x.b - x.a, y.b - y.a) != taps) {
          *ex = *ey = {0, 0};
          break;
        }
        Convolve(ex, x, wholeWidth, taps / 2);
        Convolve(ey, y, wholeHeight, taps / 2);
        break;
      }
      case Reach::kPixelate:
        if (s.ints[0] < 2) break;
        Pixelate(ex, x, s.ints[0]);
        Pixelate(ey, y, s.ints[0]);
        break;
      case Reach::kFlipX:
        Flip(ex, &x, wholeWidth);
        break;
      case Reach::kFlipY:
        Flip(ey, &y, wholeHeight);
        break;
    }
  }
  return true;
}

// A pixelate's block size on one axis, and whether the part reaches it mirrored (an odd number
// of flips before it on that axis): then the part's mirror must start on a block.
struct Block {
  int32_t size;
  bool mirrored;
};

// A span grown to what one axis of the chain asks of a part: at least `side` long, starting on
// every pixelate block where the pixelate sees it.
Span FitSpan(Span s, int64_t size, int64_t side, const Block* blocks, int32_t blockCount) {
  for (int round = 0; round < 64; ++round) {
    const Span before = s;
    if (s.b - s.a < side) {
      s.b = std::min(size, s.a + side);
      s.a = std::max<int64_t>(0, s.b - side);
    }
    for (int32_t i = 0; i < blockCount; ++i) {
      const int64_t n = blocks[i].size;
      if (blocks[i].mirrored) {
        s.b = size - (size - s.b) / n * n;
      } else {
        s.a = s.a / n * n;
      }
    }
    if (s.a == before.a && s.b == before.b) return s;
  }
  return {0, size};
}

}  // namespace

int ApplyLayerFilters(const qvFilterSlot slots[kLayerFilterCount], qvBitMap* bitmap, qvPlane* mask,
                      qvPlane* alpha, int32_t width, int32_t height, int32_t wholeWidth,
                      int32_t wholeHeight, int32_t partX, int32_t partY) {
  if (wholeWidth < 1 || wholeHeight < 1) {
    wholeWidth = width, wholeHeight = height;
    partX = partY = 0;
  }
  qvEffectPart frame{wholeWidth, wholeHeight, partX, partY};
  const bool whole = partX == 0 && partY == 0 && wholeWidth == width && wholeHeight == height;
  int32_t order[kLayerFilterCount];
  const int32_t count = FilterOrder(slots, order);
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = order[k];
    // A convolution that leaves the whole picture as it is (a blur too large to be had) leaves
    // a part of it as it is too.
    if (Convolution c{};
        ConvolutionOf(i, slots[i], &c) && WholeTaps(c, wholeWidth, wholeHeight) == 0) {
      continue;
    }
    // A chain on a huge whole picture may take long: a quit request ends it between filters.
    if (QuitRequested()) return ERR_USERABORT;
    int code = ApplySlot(i, slots[i], bitmap, mask, alpha, width, height, whole ? nullptr : &frame);
    if (code != 0) return code;
    // A flipped part holds the whole's flipped pixels over its mirror: the filters after it see
    // it there.
    if (i == kFilterXFlip) frame.left = wholeWidth - frame.left - width;
    if (i == kFilterYFlip) frame.top = wholeHeight - frame.top - height;
  }
  return 0;
}

bool FiltersRunOnParts(const qvFilterSlot slots[kLayerFilterCount]) {
  for (int32_t i = 0; i < kLayerFilterCount; ++i) {
    if (slots[i].on && ReachOf(i, slots[i]) == Reach::kWhole) return false;
  }
  return true;
}

qvWholeRect FilteredPlace(const qvFilterSlot slots[kLayerFilterCount], const qvWholeRect& part,
                          int64_t wholeWidth, int64_t wholeHeight) {
  Chain chain{};
  chain.count = FilterOrder(slots, chain.order);
  bool x = false, y = false;
  FlipsBefore(slots, chain, chain.count, &x, &y);
  return {x ? wholeWidth - part.x - part.width : part.x,
          y ? wholeHeight - part.y - part.height : part.y, part.width, part.height};
}

bool FilteredPartGives(const qvFilterSlot slots[kLayerFilterCount], const qvWholeRect& part,
                       const qvWholeRect& needed, int64_t wholeWidth, int64_t wholeHeight) {
  Chain chain{};
  chain.count = FilterOrder(slots, chain.order);
  const Span nx{needed.x, needed.x + needed.width}, ny{needed.y, needed.y + needed.height};
  Needs needs{};
  const bool mapped = HasMap(slots, chain);
  if (mapped && !NeedsOf(slots, chain, nx, ny, wholeWidth, wholeHeight, &needs)) return false;
  Span ex{}, ey{};
  return ExactSpans(slots, chain, {part.x, part.x + part.width}, {part.y, part.y + part.height},
                    wholeWidth, wholeHeight, mapped ? &needs : nullptr, &ex, &ey) &&
         Covers(ex, nx) && Covers(ey, ny);
}

bool FilterSourcePart(const qvFilterSlot slots[kLayerFilterCount], const qvWholeRect& needed,
                      int64_t wholeWidth, int64_t wholeHeight, qvWholeRect* part) {
  Chain chain{};
  chain.count = FilterOrder(slots, chain.order);
  // What every axis asks: the sum of the reaches, the blocks (seen mirrored after an odd number
  // of flips), the flips and the side a square kernel needs.
  int64_t grow = 0, side = 1;
  Block blocksX[kLayerFilterCount], blocksY[kLayerFilterCount];
  int32_t blockCount = 0;
  bool flipX = false, flipY = false;
  for (int32_t k = 0; k < chain.count; ++k) {
    const int32_t filter = chain.order[k];
    const qvFilterSlot& s = slots[filter];
    switch (ReachOf(filter, s)) {
      case Reach::kWhole:
        return false;
      case Reach::kConvolution: {
        Convolution c{};
        ConvolutionOf(filter, s, &c);
        const int32_t taps = WholeTaps(c, wholeWidth, wholeHeight);
        grow += taps / 2;
        if (c.mode != 'b' && c.mode != 'o') side = std::max<int64_t>(side, taps);
        break;
      }
      case Reach::kPixelate:
        if (s.ints[0] >= 2) {
          blocksX[blockCount] = {s.ints[0], flipX};
          blocksY[blockCount++] = {s.ints[0], flipY};
          grow += s.ints[0];
        }
        break;
      case Reach::kFlipX:
        flipX = !flipX;
        break;
      case Reach::kFlipY:
        flipY = !flipY;
        break;
      case Reach::kPixel:
      case Reach::kMap:
        break;
    }
  }
  const Span nx{needed.x, needed.x + needed.width}, ny{needed.y, needed.y + needed.height};
  // The part starts from the needed pixels' mirror where the chain flips the axis (a flipped
  // window's source is its mirror alone); with a swirl or a ripple, from all that the chain needs
  // on the way, found back from the end, and each swirl or ripple is checked against what it was
  // found to need.
  Span bx = flipX ? Mirror(nx, wholeWidth) : nx, by = flipY ? Mirror(ny, wholeHeight) : ny;
  Needs needs{};
  const bool mapped = HasMap(slots, chain);
  if (mapped) {
    if (!NeedsOf(slots, chain, nx, ny, wholeWidth, wholeHeight, &needs)) {
      *part = {0, 0, wholeWidth, wholeHeight};
      return true;
    }
    bx = needs.hullX;
    by = needs.hullY;
    grow = 0;
  }
  // Grown until the part gives the needed pixels right; the whole picture always does.
  for (int round = 0; round < 62; ++round) {
    const Span x = FitSpan({std::max<int64_t>(bx.a - grow, 0), std::min(bx.b + grow, wholeWidth)},
                           wholeWidth, side, blocksX, blockCount);
    const Span y = FitSpan({std::max<int64_t>(by.a - grow, 0), std::min(by.b + grow, wholeHeight)},
                           wholeHeight, side, blocksY, blockCount);
    Span ex{}, ey{};
    ExactSpans(slots, chain, x, y, wholeWidth, wholeHeight, mapped ? &needs : nullptr, &ex, &ey);
    const bool whole = x.a == 0 && y.a == 0 && x.b == wholeWidth && y.b == wholeHeight;
    if (whole || (Covers(ex, nx) && Covers(ey, ny))) {
      *part = {x.a, y.a, x.b - x.a, y.b - y.a};
      return true;
    }
    grow = std::min<int64_t>(grow * 2 + 1, int64_t{1} << 40);
  }
  *part = {0, 0, wholeWidth, wholeHeight};
  return true;
}

}  // namespace qv
