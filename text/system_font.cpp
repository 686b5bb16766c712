// The system font engine over the platform's system fonts: glyphs as 8-bit coverage, placed at
// the pen from the baseline (the font's ascent), with the pair kerning of the variant.
#include "text/system_font.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "base/support.h"
#include "core/vfile.h"
#include "image/image.h"
#include "image/mask_ops.h"
#include "platform/fonts.h"
#include "text/glyph_rows.h"

namespace qv {

namespace {

// The whole of a file of the player's (a linked file too).
bool ReadFontFile(const char* name, std::vector<uint8_t>* out) {
  qvFile* file = OpenFileQ(name, kFileRead);
  if (file == nullptr) return false;
  const int64_t length = file->length;
  bool ok = length > 0 && length < (int64_t{1} << 30);
  if (ok) {
    out->resize(static_cast<size_t>(length));
    ok = ReadFileQ(file, out->data(), out->size()) == out->size();
  }
  CloseFileQ(file);
  return ok;
}

bool EndsWithNoCase(const char* text, const char* end) {
  const size_t n = std::strlen(text), m = std::strlen(end);
  return n >= m && StrCaseCmp(text + n - m, end) == 0;
}

int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

bool OpenGdiFont(const char* name, int32_t size, qvFont* font) {
  if (size < 1) return false;
  qvSystemFont* system = nullptr;
  if (IsVirtualName(name) || EndsWithNoCase(name, ".ttf") || EndsWithNoCase(name, ".otf")) {
    std::vector<uint8_t> data;
    if (ReadFontFile(name, &data)) system = OpenSystemFontData(std::move(data), size);
  } else {
    system = OpenSystemFont(name, size, 80, 0);
  }
  if (system == nullptr) return false;
  font->kind = kFontKindSystem;
  font->size = size;
  font->height = font->unscaledHeight = size;
  font->baseline = font->unscaledBaseline = SystemFontAscent(system);
  font->scalable = 1;
  font->antialias = 1;
  font->xScale = font->yScale = 1.0;
  font->loadedName = SystemFontName(system);
  font->system = system;
  return true;
}

void CloseGdiFont(qvFont* font) {
  if (font == nullptr) return;
  CloseSystemFont(font->system);
  font->system = nullptr;
}

bool GdiFontHasStyle(int32_t style) { return style != kStyleUnderlined; }

namespace {

// The part of one placed glyph inside the clip box, in the colour or into the target's planes.
struct GlyphDrawer {
  const qvTextTarget& target;
  int64_t cl, ct, cr, cb;
  int64_t baseline;
  int64_t colour;
  bool shape;
  bool antialias;
  MergePaddedRowsFn merge;

  void operator()(const qvSystemGlyph& g, int64_t pen) const {
    if (g.coverage == nullptr) return;
    const int64_t gx = pen + g.left, gy = baseline - g.top;
    const int64_t left = std::max(gx, cl), top = std::max(gy, ct);
    const int64_t right = std::min(gx + g.width, cr), bottom = std::min(gy + g.rows, cb);
    if (right - left < 1 || bottom - top < 1) return;
    const auto sx = static_cast<int32_t>(left - gx), sy = static_cast<int32_t>(top - gy);
    const auto w = static_cast<int32_t>(right - left), h = static_cast<int32_t>(bottom - top);
    if (!shape) {
      qvPlane cover = MakeTempPlane(const_cast<uint8_t*>(g.coverage), g.pitch);
      BltAlphaChannel(&cover, sx, sy, target.bitmap, static_cast<int32_t>(left),
                      static_cast<int32_t>(top), w, h, static_cast<uint32_t>(colour) & 0xFFFFFF, 1,
                      255, nullptr);
    } else if (antialias && sx == 0 && sy == 0 && w == g.width && h == g.rows &&
               left + g.pitch <= target.plane->bytesPerRow) {
      // Whole and with room for its padded rows: merged a word a row.
      merge(g.coverage, g.pitch,
            target.plane->data + static_cast<size_t>(top) * target.plane->bytesPerRow + left,
            target.plane->bytesPerRow, h);
    } else if (antialias) {
      CopyCoverageRows(
          g.coverage + static_cast<size_t>(sy) * g.pitch + sx, g.pitch,
          target.plane->data + static_cast<size_t>(top) * target.plane->bytesPerRow + left,
          target.plane->bytesPerRow, w, h);
    } else {
      for (int32_t row = 0; row < h; ++row) {
        const uint8_t* src = g.coverage + static_cast<size_t>(sy + row) * g.pitch + sx;
        const int32_t ty = static_cast<int32_t>(top) + row;
        for (int32_t col = 0; col < w; ++col) {
          if (src[col] == 0) continue;
          const int32_t tx = static_cast<int32_t>(left) + col;
          WriteBitMapPixel(target.plane, tx, ty, 0);
        }
      }
    }
  }
};

// One glyph of a cached line by the general road: the pair's kerning and the glyph worked out
// (and kept), the glyph drawn. Out of line, so that the line loop's values stay in registers.
[[gnu::noinline]] void SlowGlyph(qvSystemFont* system, int32_t style, double xScale,
                                 const uint32_t* codes, size_t i, const GlyphDrawer& draw,
                                 int64_t* pen) {
  if (i > 0) *pen += SystemFontKerning(system, style, codes[i - 1], codes[i], xScale);
  qvSystemGlyph g;
  if (!SystemFontGlyph(system, style, codes[i], &g)) return;
  draw(g, *pen);
  *pen += g.advance;
}

// Anti-aliased text of codes below 256 into an 8-bit plane, from the glyph and kerning tables of
// the variant: a glyph whole inside the clip with room for its padded rows is merged in a loop
// that calls nothing; any other glyph, any miss and any pair whose kerning is not known yet goes
// through SlowGlyph. With byte masks the merge is inlined (the loop is compiled for that
// processor).
template <bool kByteMasks>
inline void CachedCoverageLoop(qvSystemFont* system, int32_t style, double xScale,
                               const uint32_t* codes, size_t count, int64_t x,
                               const GlyphDrawer& draw) {
  const qvPlane& plane = *draw.target.plane;
  const qvSystemLineTables tables = SystemFontLineTables(system, style, xScale);
  // A glyph's padded rows reach at most 15 bytes past its width and must stay within the row.
  const int64_t right = std::min<int64_t>(draw.cr, int64_t{plane.bytesPerRow} - 15);
  const int64_t cl = draw.cl, ct = draw.ct, cb = draw.cb, baseline = draw.baseline;
  const ptrdiff_t bytesPerRow = plane.bytesPerRow;
  uint8_t* const data = plane.data;
  [[maybe_unused]] const MergePaddedRowsFn merge = draw.merge;
  int64_t pen = x;
  size_t i = 0;
  while (i < count) {
    for (; i < count; ++i) {
      const uint32_t code = codes[i];
      if (tables.known[code] == 0) break;
      int64_t at = pen;
      if (i > 0) {
        const size_t pair = size_t{codes[i - 1]} * 256 + code;
        if (((tables.noKerning[pair / 64] >> (pair % 64)) & 1) == 0) {
          const int32_t kerning = tables.kerning[pair];
          if (kerning == INT32_MIN) break;
          at += kerning;
        }
      }
      const qvSystemGlyph& g = tables.glyphs[code];
      if (g.coverage != nullptr) {
        const int64_t gx = at + g.left, gy = baseline - g.top;
        if (gx < cl || gx + g.width > right || gy < ct || gy + g.rows > cb) break;
        uint8_t* dst = data + gy * bytesPerRow + gx;
#if defined(QV_GLYPH_BYTE_MASKS)
        if constexpr (kByteMasks) {
          MergePaddedRowsMasked(g.coverage, g.pitch, dst, bytesPerRow, g.rows);
        } else {
          merge(g.coverage, g.pitch, dst, bytesPerRow, g.rows);
        }
#else
        merge(g.coverage, g.pitch, dst, bytesPerRow, g.rows);
#endif
      }
      pen = at + g.advance;
    }
    if (i == count) break;
    SlowGlyph(system, style, xScale, codes, i, draw, &pen);
    ++i;
  }
}

#if defined(QV_GLYPH_BYTE_MASKS)
__attribute__((target("avx512bw,avx512vl"), flatten)) void CachedCoverageLoopMasked(
    qvSystemFont* system, int32_t style, double xScale, const uint32_t* codes, size_t count,
    int64_t x, const GlyphDrawer& draw) {
  CachedCoverageLoop<true>(system, style, xScale, codes, count, x, draw);
}
#endif

}  // namespace

void RenderGdiText(const qvFont* font, const qvTextTarget& target, int32_t x, int32_t y,
                   const uint32_t* codes, size_t count, int32_t style, const qvClipBox* clip,
                   int64_t colour) {
  qvSystemFont* system = font->system;
  if (system == nullptr) return;
  const bool shape = colour == kShapeMode;
  const bool antialias = (style & kStyleAntialias) != 0;
  if (shape ? target.plane == nullptr : target.bitmap == nullptr) return;
  const int32_t targetWidth = shape ? target.plane->width : target.bitmap->width;
  const int32_t targetHeight = shape ? target.plane->height : target.bitmap->height;
  int64_t cl = 0, ct = 0, cr = targetWidth, cb = targetHeight;
  if (clip != nullptr) {
    cl = std::max<int64_t>(clip->left, 0);
    ct = std::max<int64_t>(clip->top, 0);
    cr = std::min<int64_t>(int64_t{clip->left} + clip->width, targetWidth);
    cb = std::min<int64_t>(int64_t{clip->top} + clip->height, targetHeight);
  }
  const GlyphDrawer draw{target,    cl,
                         ct,        cr,
                         cb,        int64_t{y} + font->baseline,
                         colour,    shape,
                         antialias, PaddedCoverageMerger()};
  if (shape && antialias && std::all_of(codes, codes + count, [](uint32_t c) { return c < 256; })) {
#if defined(QV_GLYPH_BYTE_MASKS)
    if (HasByteMasks()) {
      CachedCoverageLoopMasked(system, style, font->xScale, codes, count, x, draw);
      return;
    }
#endif
    CachedCoverageLoop<false>(system, style, font->xScale, codes, count, x, draw);
    return;
  }
  // The line's glyphs and pens in one call, then drawn one by one. The places are kept from
  // line to line (script thread only), so that a line costs no allocation.
  static std::vector<qvPlacedSystemGlyph> places;
  if (places.size() < count) places.resize(count);
  qvPlacedSystemGlyph* placed = places.data();
  SystemFontRun(system, style, codes, count, font->xScale, x, placed);
  for (size_t i = 0; i < count; ++i) draw(placed[i].glyph, placed[i].pen);
}

void GetGdiTextExtent(const qvFont* font, const uint32_t* codes, size_t count, int32_t style,
                      qvTextExtent* extent) {
  *extent = {};
  qvSystemFont* system = font->system;
  if (system == nullptr) return;
  int64_t pen = 0, inkRight = 0;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) pen += SystemFontKerning(system, style, codes[i - 1], codes[i], font->xScale);
    qvSystemGlyph g;
    if (!SystemFontGlyph(system, style, codes[i], &g)) continue;
    if (g.width > 0) inkRight = std::max(inkRight, pen + g.left + g.width - 1);
    pen += g.advance;
  }
  extent->advance = Clamp32(pen);
  extent->height = font->height;
  extent->top = -font->baseline;
  extent->right = Clamp32(std::max(pen - 1, inkRight));
  extent->bottom = font->height - font->baseline - 1;
}

int32_t GetGdiKerning(const qvFont* font, const uint32_t* codes, size_t count, int32_t style) {
  if (font->system == nullptr || count != 2) return 0;
  return SystemFontKerning(font->system, style, codes[0], codes[1], font->xScale);
}

void FlushGdiGlyphs(qvFont* font) {
  if (font != nullptr && font->system != nullptr) FlushSystemFontGlyphs(font->system);
}

}  // namespace qv
