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
  // The line's glyphs and pens in one call, then drawn by one loop. The places are kept from
  // line to line (script thread only), so that a line costs no allocation.
  static std::vector<qvPlacedSystemGlyph> places;
  if (places.size() < count) places.resize(count);
  qvPlacedSystemGlyph* placed = places.data();
  SystemFontRun(system, style, codes, count, font->xScale, x, placed);
  const MergePaddedRowsFn merge = PaddedCoverageMerger();
  const int64_t baseline = int64_t{y} + font->baseline;
  for (size_t i = 0; i < count; ++i) {
    const qvSystemGlyph& g = placed[i].glyph;
    if (g.coverage == nullptr) continue;
    const int64_t gx = placed[i].pen + g.left, gy = baseline - g.top;
    const int64_t left = std::max(gx, cl), top = std::max(gy, ct);
    const int64_t right = std::min(gx + g.width, cr), bottom = std::min(gy + g.rows, cb);
    if (right - left < 1 || bottom - top < 1) continue;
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
