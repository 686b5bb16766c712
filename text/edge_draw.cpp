// Styled runs, their shadows and edges, and the dilation of layer borders (see edge_draw.h).
#include "text/edge_draw.h"

#include <algorithm>
#include <new>

#include "base/errors.h"
#include "platform/textout.h"

namespace qv {
namespace {

// The colour's top byte is its transparency: 0x00 there gives opacity 255 and 0x80 gives 127. The
// low 24 bits are the colour itself.
int32_t Opacity(uint32_t colour) { return 255 - int32_t(colour >> 24); }

// (k x wk + d x wd) / total per channel.
uint32_t Mix(uint32_t k, int32_t wk, uint32_t d, int32_t wd, int32_t total) {
  uint32_t out = 0;
  // Only the three low channels are mixed, and the result's top byte stays 0. Example: k =
  // 0x0000FF with weight 128, d = 0 with weight 127 and total 255 gives blue 255 * 128 / 255 =
  // 128.
  for (int shift = 0; shift <= 16; shift += 8) {
    int32_t dc = int32_t((d >> shift) & 0xFF), kc = int32_t((k >> shift) & 0xFF);
    out |= uint32_t((kc * wk + dc * wd) / total) << shift;
  }
  return out;
}

// Blends k over d by coverage c in 0..255 for each low channel: c = 255 gives k, c = 0 gives d,
// and k = 0x0000FF over black at c = 128 gives blue 128. The result's top byte is 0.
uint32_t Blend(uint32_t d, uint32_t k, int32_t c) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    int32_t dc = int32_t((d >> shift) & 0xFF), kc = int32_t((k >> shift) & 0xFF);
    out |= uint32_t((kc * c + dc * (255 - c)) / 255) << shift;
  }
  return out;
}

// Paints a byte grid into the block at (left, top), clipped to the block: a cell's value is its
// coverage, drawn in the colour (or the cell's own colour from `colours`) with the colour's
// transparency; the block's mask gets every painted cell, its alpha the coverage composited over
// what it held, so that it ends as the union of everything painted.
void PaintGrid(const qvTextBlock& block, const uint8_t* cover, const uint32_t* colours,
               int32_t width, int32_t height, int32_t left, int32_t top, uint32_t colour) {
  qvBitMap* bm = block.bitmap;
  if (!bm || !bm->pixels || bm->bytesPerPixel != 4) return;
  // Columns left of and rows above the block are dropped. x1 and y1 are computed in 64 bits, so
  // left + width cannot overflow before the bitmap's size caps it.
  int32_t x0 = std::max(left, 0), y0 = std::max(top, 0);
  auto x1 = static_cast<int32_t>(std::min<int64_t>(int64_t(left) + width, bm->width));
  auto y1 = static_cast<int32_t>(std::min<int64_t>(int64_t(top) + height, bm->height));
  // A mask or alpha plane with a positive size also caps the painted columns and rows; a size of 0
  // or less leaves the cap to the bitmap.
  if (block.mask) {
    x1 = std::min(x1, block.mask->width > 0 ? block.mask->width : x1);
    y1 = std::min(y1, block.mask->height > 0 ? block.mask->height : y1);
  }
  if (block.alpha) {
    x1 = std::min(x1, block.alpha->width > 0 ? block.alpha->width : x1);
    y1 = std::min(y1, block.alpha->height > 0 ? block.alpha->height : y1);
  }
  if (x1 <= x0 || y1 <= y0) return;
  const int32_t opacity = Opacity(colour);
  const uint32_t rgb = colour & 0xFFFFFF;
  for (int32_t y = y0; y < y1; ++y) {
    // Offsetting by -left lets c and k be indexed by block column: block column x reads grid
    // column x - left of grid row y - top.
    const uint8_t* c = cover + int64_t(y - top) * width - left;
    const uint32_t* k = colours ? colours + int64_t(y - top) * width - left : nullptr;
    auto* d = reinterpret_cast<uint32_t*>(bm->pixels + int64_t(y) * bm->bytesPerRow);
    uint8_t* m = block.mask ? block.mask->data + int64_t(y) * block.mask->bytesPerRow : nullptr;
    uint8_t* a = block.alpha ? block.alpha->data + int64_t(y) * block.alpha->bytesPerRow : nullptr;
    for (int32_t x = x0; x < x1; ++x) {
      int32_t v = c[x];
      // A cell with no coverage leaves the pixel, the mask and the alpha untouched.
      if (v == 0) continue;
      uint32_t paint = k ? k[x] & 0xFFFFFF : rgb;
      // Mask bits run MSB first: column 10 sets 0x20 in byte 1.
      if (m) m[x >> 3] |= uint8_t(0x80 >> (x & 7));
      if (a) {
        // Composited over what the block holds: a colour drawn at no opacity changes nothing.
        int32_t old = a[x], drawn = v * opacity / 255;
        // Example: with old 255 and drawn 128, under = 255 * 127 / 255 = 127 and total = 255, so
        // the pixel becomes 128 parts paint to 127 parts old colour. With old 0, the paint
        // replaces the pixel and alpha becomes drawn.
        int32_t under = old * (255 - drawn) / 255, total = drawn + under;
        // total is 0 only when drawn and old are both 0, where Mix would divide by 0; the pixel
        // and alpha then stay as they were.
        if (total == 0) continue;
        d[x] = drawn == total ? paint : Mix(paint, drawn, d[x], under, total);
        a[x] = uint8_t(total);
      } else {
        // Without an alpha plane the colour's transparency is not used: coverage alone blends the
        // paint over the pixel.
        d[x] = v == 255 ? paint : Blend(d[x], paint, v);
      }
    }
  }
}

// The sums of a sliding window along one line: out[k] = sum of in[k - span + 1 - lead .. k - lead]
// for k in [0, outLength), cells outside the input counting 0.
template <typename In, typename Out>
void WindowSums(const In* in, int64_t stride, int32_t length, int32_t span, int32_t lead, Out* out,
                int64_t outStride, int32_t outLength) {
  // One running sum covers the whole output: each step adds the cell entering the window and
  // subtracts the one leaving it, so the cost is linear in outLength whatever the span. Example,
  // span 3 and lead 0: out[2] = in[0] + in[1] + in[2], and out[3] = out[2] + in[3] - in[0].
  Out sum = 0;
  for (int32_t k = 0; k < outLength; ++k) {
    int32_t enter = k - lead, leave = k - lead - span;
    if (enter >= 0 && enter < length) sum += Out(in[enter * stride]);
    if (leave >= 0 && leave < length) sum -= Out(in[leave * stride]);
    out[k * outStride] = sum;
  }
}

// The separable dilation: the window of the offsets iFrom..e (jFrom..e) along rows, then along
// columns. A cell of the grown grid at c' takes the sources c' - e - i.
void DilateSeparable(const uint8_t* src, int32_t width, int32_t height, int32_t e, int32_t iFrom,
                     int32_t jFrom, bool orOnly, std::vector<uint8_t>* out) {
  const int32_t ow = width + 2 * e, oh = height + 2 * e;
  out->assign(size_t(int64_t(ow) * oh), 0);
  // A cut square that is empty (iFrom or jFrom past e) or an empty source leaves the all-zero
  // grown grid.
  if (iFrom > e || jFrom > e || width < 1 || height < 1) return;
  // Rows: out column c' sums the sources c' - e - e .. c' - e - iFrom.
  std::vector<uint32_t> rows(size_t(int64_t(ow) * height));
  std::vector<uint8_t> bits;
  const uint8_t* in = src;
  // For OR, each source cell becomes 0 or 1, so a nonzero window sum means at least one set cell
  // in the square.
  if (orOnly) {
    bits.resize(size_t(int64_t(width) * height));
    for (size_t n = 0; n < bits.size(); ++n) bits[n] = src[n] != 0;
    in = bits.data();
  }
  // The row pass uses span e - iFrom + 1 and lead e + iFrom. For e = 1 and iFrom = -1 that is span
  // 3 and lead 0, so grown column c' sums source columns c' - 2 .. c': offsets -1..1 around source
  // column c' - 1.
  for (int32_t y = 0; y < height; ++y)
    WindowSums(in + int64_t(y) * width, 1, width, e - iFrom + 1, e + iFrom,
               rows.data() + int64_t(y) * ow, 1, ow);
  std::vector<uint32_t> column(static_cast<size_t>(oh));
  // The sum is divided by 2e + 1, not by the square's area. At e = 1 a single 255 cell gives 85,
  // and a filled 3 x 3 gives 2295 / 3 = 765, clamped to 255. The sums fit in 32 bits: at e = 64
  // they reach at most 129 * 129 * 255.
  const uint32_t divisor = uint32_t(2 * e + 1);
  for (int32_t x = 0; x < ow; ++x) {
    // The column pass reads the row sums with stride ow, running the same window down each grown
    // column.
    WindowSums(rows.data() + x, ow, height, e - jFrom + 1, e + jFrom, column.data(), 1, oh);
    for (int32_t y = 0; y < oh; ++y) {
      uint32_t s = column[size_t(y)];
      uint8_t v = orOnly ? (s ? 255 : 0) : uint8_t(std::min<uint32_t>(255, s / divisor));
      (*out)[size_t(int64_t(y) * ow + x)] = v;
    }
  }
}

// The brute-force form of the same offsets: each offset (i, j) adds one shifted copy of the
// source, with source (x, y) landing at (x + e + i, y + e + j). OR marks the cell and the sum
// accumulates, over (e - iFrom + 1)(e - jFrom + 1) passes.
void DilateSquare(const uint8_t* src, int32_t width, int32_t height, int32_t e, int32_t iFrom,
                  int32_t jFrom, bool orOnly, std::vector<uint8_t>* out) {
  const int32_t ow = width + 2 * e, oh = height + 2 * e;
  out->assign(size_t(int64_t(ow) * oh), 0);
  std::vector<uint32_t> acc(out->size(), 0);
  for (int32_t j = jFrom; j <= e; ++j)
    for (int32_t i = iFrom; i <= e; ++i)
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
          uint8_t v = src[int64_t(y) * width + x];
          uint32_t& cell = acc[size_t(int64_t(y + e + j) * ow + (x + e + i))];
          if (orOnly) {
            if (v) cell = 1;
          } else {
            cell += v;
          }
        }
  // The final mapping matches the separable version: for OR any nonzero cell becomes 255; for the
  // sum the total is divided by 2e + 1 and clamped.
  for (size_t n = 0; n < acc.size(); ++n)
    (*out)[n] = orOnly ? (acc[n] ? 255 : 0)
                       : uint8_t(std::min<uint32_t>(255, acc[n] / uint32_t(2 * e + 1)));
}

// Reads one shape cell into value: the coverage byte of an 8-bit plane, or 255 or 0 from the
// MSB-first bit of a 1-bit plane. Returns false outside the run's width, or outside the plane
// where the plane gives a positive size.
bool ShapeCell(const qvRunShape& run, int32_t x, int32_t y, uint8_t* value) {
  const qvPlane* p = run.shape;
  if (!p || !p->data || x < 0 || y < 0 || x >= run.width) return false;
  if (p->width > 0 && x >= p->width) return false;
  if (p->height > 0 && y >= p->height) return false;
  if (run.coverage) {
    *value = p->data[int64_t(y) * p->bytesPerRow + x];
  } else {
    *value = (p->data[int64_t(y) * p->bytesPerRow + (x >> 3)] & (0x80 >> (x & 7))) ? 255 : 0;
  }
  return true;
}

}  // namespace

// Directions go clockwise from up: 0 is (0, -1), 2 is (1, 0), 4 is (0, 1), 6 is (-1, 0), and the
// odd ones are diagonals, so direction 1 at distance 3 gives (3, -3).
void ShadowOffset(int32_t direction, int32_t distance, int32_t* dx, int32_t* dy) {
  static constexpr int8_t kX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
  static constexpr int8_t kY[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
  // A direction outside the tables falls back to 3, down and to the right.
  if (direction < 0 || direction > 7) direction = 3;
  *dx = kX[direction] * distance;
  *dy = kY[direction] * distance;
}

int BuildStyledShape(const qvTextSettings& style, const qvRunShape& run, StyledShape* out) {
  // A negative height counts as 0 and the baseline is clamped into 0..h, so the grid has at least
  // one row.
  const int32_t h = std::max(run.height, 0);
  const int32_t b = std::clamp(run.baseline, 0, h);
  const int32_t rows = h + 1;
  const bool colourFont = run.colourGlyphs != nullptr;
  const bool oneBit = !run.coverage;
  // Software bold and italic work on 1-bit shapes; a colour font's glyphs lean but never smear.
  const bool bold = (style.style & kStyleBold) && run.softBold && oneBit && !colourFont;
  const bool italic = (style.style & kStyleItalic) && run.softItalic && oneBit;
  const bool underline = (style.style & kStyleUnderlined) && run.softUnderline;
  // Row r leans right by b / 2 - r / 2: rows above the baseline right, rows below it left.
  auto lean = [&](int32_t r) { return italic ? b / 2 - r / 2 : 0; };
  // The shape's column 0 lands at grid column `lean0`; the pen lies inkLeft columns further.
  const int32_t lean0 = std::max(0, -lean(rows - 1));
  const int32_t inkLeft = std::clamp(run.inkLeft, 0, std::max(run.width, 0));
  const int32_t origin = lean0 + inkLeft;
  // The grid is the wider of the leaned shape plus the bold column and the span from origin across
  // the advance, and at least 1 column.
  const int32_t width = std::max(
      1, std::max(lean0 + std::max(run.width, 0) + (bold ? 1 : 0) + std::max(lean(0), 0),
                  origin + std::max(run.advance, 0)));
  // Allocation failure comes back as ERR_MEM instead of an exception.
  try {
    out->cover.assign(size_t(int64_t(width) * rows), 0);
    out->colours.assign(colourFont ? out->cover.size() : 0, 0);
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
  out->width = width;
  out->height = rows;
  out->origin = origin;
  for (int32_t y = 0; y < rows; ++y) {
    uint8_t* row = out->cover.data() + int64_t(y) * width;
    const int32_t shift = lean0 + lean(y);
    for (int32_t x = 0; x < run.width; ++x) {
      uint8_t v = 0;
      if (!ShapeCell(run, x, y, &v) || v == 0) continue;
      int32_t to = x + shift;
      // Overlapping cells keep the larger coverage. The bold smear writes full coverage one column
      // to the right, and that column fits because width counted it.
      row[to] = std::max(row[to], v);
      if (bold) row[to + 1] = 255;
      if (colourFont) {
        // A colour font's cell keeps its own glyph colour beside its coverage; where leaned cells
        // overlap, the colour written last wins.
        uint32_t k = ReadBitMapPixel(run.colourGlyphs, x, y);
        out->colours[size_t(int64_t(y) * width + to)] = k;
      }
    }
  }
  if (underline && run.advance > 0) {
    // The underline is placed by the rows below the baseline: with below 0 it goes on the extra
    // row h (equal to b), with below 1 on b + 1, otherwise below / 3 rows starting that far under
    // the baseline. Example: h = 12, b = 6 gives below 6, thickness 2, rows 8 and 9.
    const int32_t below = h - b;
    const int32_t thickness = std::max(1, below / 3);
    const int32_t top = below == 0 ? b : below == 1 ? b + 1 : b + thickness;
    // Rows past the grid are cut. The columns origin .. origin + advance always fit, since width
    // covers origin + advance.
    for (int32_t y = top; y < std::min(top + thickness, rows); ++y)
      for (int32_t x = origin; x < origin + run.advance; ++x) {
        out->cover[size_t(int64_t(y) * width + x)] = 255;
        // A colour-font underline takes the style's colour, as its cells carry no glyph colour.
        if (colourFont) out->colours[size_t(int64_t(y) * width + x)] = style.colour & 0xFFFFFF;
      }
  }
  return 0;
}

void DilateOr(const uint8_t* src, int32_t width, int32_t height, int32_t e, int32_t iFrom,
              int32_t jFrom, std::vector<uint8_t>* out) {
  DilateSeparable(src, width, height, e, iFrom, jFrom, true, out);
}
void DilateOrSquare(const uint8_t* src, int32_t width, int32_t height, int32_t e, int32_t iFrom,
                    int32_t jFrom, std::vector<uint8_t>* out) {
  DilateSquare(src, width, height, e, iFrom, jFrom, true, out);
}
void DilateSum(const uint8_t* src, int32_t width, int32_t height, int32_t e, int32_t iFrom,
               int32_t jFrom, std::vector<uint8_t>* out) {
  DilateSeparable(src, width, height, e, iFrom, jFrom, false, out);
}
void DilateSumSquare(const uint8_t* src, int32_t width, int32_t height, int32_t e, int32_t iFrom,
                     int32_t jFrom, std::vector<uint8_t>* out) {
  DilateSquare(src, width, height, e, iFrom, jFrom, false, out);
}

int EdgeDraw(const qvTextBlock& block, int32_t x, int32_t y, const qvTextSettings& style,
             const qvRunShape& run) {
  StyledShape shape;
  if (int rc = BuildStyledShape(style, run, &shape)) return rc;
  // Grid column origin is the run's pen, so the grid's left edge lies origin columns left of x.
  const int32_t left = x - shape.origin;
  // A colour-font run is painted once with its per-cell colours and the style colour's
  // transparency, then returns before any shadow or edge.
  if (run.colourGlyphs) {
    PaintGrid(block, shape.cover.data(), shape.colours.data(), shape.width, shape.height, left, y,
              style.colour);
    return 0;
  }
  // warned lives for one EdgeDraw call, so a cut edged shadow and a cut edge on the same call
  // print a single line.
  bool warned = false;
  // The edged shape at a run origin (ox, oy): the dilation's offsets that would put the shape
  // left of or above the block are left out.
  auto drawEdged = [&](int32_t ox, int32_t oy, uint32_t colour) -> int {
    const int32_t e = std::clamp(style.edgeSize, 1, 64);
    // Example: with e = 4 and ox = 2, iFrom = -2, so the dilation keeps the offsets -2..4 along x
    // instead of -4..4.
    const int32_t iFrom = std::max(-e, -ox), jFrom = std::max(-e, -oy);
    if ((iFrom > -e || jFrom > -e) && !warned) {
      OutputText("ERROR! EDGEDRAW CALLED WITH NEGATIVE X/Y!\n");
      warned = true;
    }
    std::vector<uint8_t> grown;
    try {
      if (run.coverage)
        DilateSum(shape.cover.data(), shape.width, shape.height, e, iFrom, jFrom, &grown);
      else
        DilateOr(shape.cover.data(), shape.width, shape.height, e, iFrom, jFrom, &grown);
    } catch (const std::bad_alloc&) {
      return ERR_MEM;
    }
    // The grown grid is e larger on every side, so it starts e columns left of the shape's left
    // edge and at oy - e.
    PaintGrid(block, grown.data(), nullptr, shape.width + 2 * e, shape.height + 2 * e,
              ox - shape.origin - e, oy - e, colour);
    return 0;
  };
  if (style.style & kStyleShadow) {
    int32_t dx = 0, dy = 0;
    // The shadow distance is clamped to 1..64, so a shadow always sits at least one pixel off.
    ShadowOffset(style.shadowDirection, std::clamp(style.shadowSize, 1, 64), &dx, &dy);
    // An edged run's shadow is the edged shape moved to the shadow offset in the shadow colour;
    // without an edge it is the plain shape moved.
    if (style.style & kStyleEdge) {
      if (int rc = drawEdged(x + dx, y + dy, style.shadowColour)) return rc;
    } else {
      PaintGrid(block, shape.cover.data(), nullptr, shape.width, shape.height, left + dx, y + dy,
                style.shadowColour);
    }
  }
  // The edge is painted after the shadow and before the text, so each later layer covers the
  // earlier ones where they overlap.
  if (style.style & kStyleEdge) {
    if (int rc = drawEdged(x, y, style.edgeColour)) return rc;
  }
  PaintGrid(block, shape.cover.data(), nullptr, shape.width, shape.height, left, y, style.colour);
  return 0;
}

int MakeLayerEdge(const qvBitMap* bitmap, const qvPlane* mask, const qvPlane* alpha, int32_t width,
                  int32_t height, uint32_t colour, int32_t size, qvLayerEdge* out) {
  *out = qvLayerEdge{};
  // An empty object or a null bitmap also reports ERR_MEM, the only error this returns.
  if (width < 1 || height < 1 || !bitmap) return ERR_MEM;
  const int32_t s = std::clamp(size, 0, 64);
  // The picture is 2s + 1 larger than the object each way; the limit keeps ow * 4 and oh * 4
  // within int32_t. Example: a 100 x 40 object with size 3 gives 107 x 47.
  const int64_t ow = int64_t(width) + int64_t{2} * s + 1, oh = int64_t(height) + int64_t{2} * s + 1;
  if (ow > INT32_MAX / 4 || oh > INT32_MAX / 4) return ERR_MEM;
  qvLayerEdge edge;
  edge.xOffset = s;
  edge.yOffset = s;
  edge.width = int32_t(ow);
  edge.height = int32_t(oh);
  edge.bitmap = AllocClearedBitMap(edge.width, edge.height);
  if (!edge.bitmap) return ERR_MEM;
  const uint32_t rgb = colour & 0xFFFFFF;
  // With neither plane the object counts as a full rectangle, so the picture is solid colour and
  // has no mask or alpha.
  if (!alpha && !mask) {
    FillBitMapRect(edge.bitmap, 0, 0, edge.width, edge.height, rgb);
    *out = edge;
    return 0;
  }
  std::vector<uint8_t> shape, grown;
  try {
    shape.assign(size_t(int64_t(width) * height), 0);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        uint8_t v = 0;
        // The alpha plane wins when both are given; a cell outside a plane's positive size reads
        // 0.
        if (alpha) {
          if ((alpha->width <= 0 || x < alpha->width) && (alpha->height <= 0 || y < alpha->height))
            v = alpha->data[int64_t(y) * alpha->bytesPerRow + x];
        } else if ((mask->width <= 0 || x < mask->width) &&
                   (mask->height <= 0 || y < mask->height)) {
          v = (mask->data[int64_t(y) * mask->bytesPerRow + (x >> 3)] & (0x80 >> (x & 7))) ? 255 : 0;
        }
        shape[size_t(int64_t(y) * width + x)] = v;
      }
    // Offsets 0..2s of the object are the dilation's -s..s around the object placed at s.
    if (alpha)
      DilateSum(shape.data(), width, height, s, -s, -s, &grown);
    else
      DilateOr(shape.data(), width, height, s, -s, -s, &grown);
  } catch (const std::bad_alloc&) {
    FreeBitMap(edge.bitmap);
    return ERR_MEM;
  }
  // The new plane matches the source: an alpha source gets an alpha plane, a mask source a mask.
  if (alpha)
    edge.alpha = AllocAlphaChannel(edge.width, edge.height, true);
  else
    edge.mask = AllocMask(edge.width, edge.height, true);
  if (!edge.alpha && !edge.mask) {
    FreeBitMap(edge.bitmap);
    return ERR_MEM;
  }
  // The grown grid is (width + 2s) x (height + 2s), one row and one column short of the picture,
  // so the picture's last row and column stay as allocated. With s = 0, DilateSum copies the
  // source (span 1, divisor 1).
  const int32_t gw = width + 2 * s;
  for (int32_t y = 0; y < height + 2 * s; ++y) {
    auto* d = reinterpret_cast<uint32_t*>(edge.bitmap->pixels +
                                          int64_t(y) * edge.bitmap->bytesPerRow);
    for (int32_t x = 0; x < gw; ++x) {
      uint8_t v = grown[size_t(int64_t(y) * gw + x)];
      // Only covered cells get the colour and a plane entry; every other cell stays as the cleared
      // allocation left it.
      if (v == 0) continue;
      d[x] = rgb;
      if (edge.alpha)
        edge.alpha->data[int64_t(y) * edge.alpha->bytesPerRow + x] = v;
      else
        edge.mask->data[int64_t(y) * edge.mask->bytesPerRow + (x >> 3)] |= uint8_t(0x80 >> (x & 7));
    }
  }
  *out = edge;
  return 0;
}

// Frees the three parts and resets every field, so the struct keeps no freed pointer.
void FreeLayerEdge(qvLayerEdge* edge) {
  if (!edge) return;
  FreeBitMap(edge->bitmap);
  FreeMaskOrAlpha(edge->mask);
  FreeMaskOrAlpha(edge->alpha);
  *edge = qvLayerEdge{};
}

}  // namespace qv
