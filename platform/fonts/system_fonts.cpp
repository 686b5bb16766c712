// System fonts: faces that fontconfig matches by family, weight and slant, opened from memory
// and rendered by FreeType into 8-bit coverage of 65 levels, with a glyph cache per variant.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "platform/fonts.h"
#include "platform/os/fontconfig_library.h"

namespace qv {

namespace {

FT_Library gLibrary = nullptr;

bool StartFreeType() { return gLibrary != nullptr || FT_Init_FreeType(&gLibrary) == 0; }

// The whole of a file, or nothing.
bool ReadWholeFile(const char* path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  std::vector<uint8_t> bytes;
  uint8_t block[65536];
  size_t n = 0;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0)
    bytes.insert(bytes.end(), block, block + n);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  if (!ok || bytes.empty()) return false;
  *out = std::move(bytes);
  return true;
}

struct Face {
  std::vector<uint8_t> data;
  FT_Face face = nullptr;
  bool bold = false;    // the face is bold itself
  bool italic = false;  // the face slants itself
  ~Face() {
    if (face != nullptr) FT_Done_Face(face);
  }
};

struct CachedGlyph {
  std::vector<uint8_t> coverage;
  qvSystemGlyph glyph;
  bool filled = false;
};

constexpr uint32_t kLowCodes = 256;
constexpr size_t kKerningPairs = size_t{kLowCodes} * kLowCodes;
constexpr int32_t kUnknownKerning = INT32_MIN;

// One variant's cache: glyphs of codes below 256 in place, the others by code; the kerning of
// pairs of codes below 256 at the x scale it was worked out for. Repeated text then looks up
// neither characters nor kerning in the face.
struct VariantCache {
  std::unique_ptr<CachedGlyph[]> low;
  // The glyphs of `low` as a line reads them (the coverage pointing into `low`), and which are.
  std::unique_ptr<qvSystemGlyph[]> lowGlyphs;
  std::unique_ptr<uint8_t[]> lowKnown;
  std::unordered_map<uint32_t, CachedGlyph> high;
  std::unique_ptr<int32_t[]> kerning;
  std::unique_ptr<uint64_t[]> noKerning;  // a bit per pair worked out to 0
  double kerningScale = 0.0;
};

void MakeLowTables(VariantCache* cache) {
  if (!cache->low) {
    cache->low = std::make_unique<CachedGlyph[]>(kLowCodes);
    cache->lowGlyphs = std::make_unique<qvSystemGlyph[]>(kLowCodes);
    cache->lowKnown = std::make_unique<uint8_t[]>(kLowCodes);
  }
}

// The kerning table for `xScale`: one scale's kerning is held; another starts it again.
void MakeKerningTable(VariantCache* cache, double xScale) {
  if (cache->kerning && cache->kerningScale == xScale) return;
  if (!cache->kerning) {
    cache->kerning = std::make_unique<int32_t[]>(kKerningPairs);
    cache->noKerning = std::make_unique<uint64_t[]>(kKerningPairs / 64);
  }
  std::fill_n(cache->kerning.get(), kKerningPairs, kUnknownKerning);
  std::fill_n(cache->noKerning.get(), kKerningPairs / 64, 0);
  cache->kerningScale = xScale;
}

}  // namespace

struct qvSystemFont {
  int32_t size = 0;
  int32_t ascent = 0;
  // Faces by variant: [bold][italic]; a variant without a face of its own uses the plain one.
  std::unique_ptr<Face> faces[2][2];
  VariantCache glyphs[8];
};

namespace {

// The face sized so that its ascent plus descent is the cell height.
bool SizeFace(Face* face, int32_t size) {
  FT_Size_RequestRec request{};
  request.type = FT_SIZE_REQUEST_TYPE_CELL;
  request.height = FT_Long{size} * 64;
  return FT_Request_Size(face->face, &request) == 0;
}

std::unique_ptr<Face> FaceFromData(std::vector<uint8_t> data, int32_t index, int32_t size) {
  auto face = std::make_unique<Face>();
  face->data = std::move(data);
  if (!StartFreeType() ||
      FT_New_Memory_Face(gLibrary, face->data.data(), static_cast<FT_Long>(face->data.size()),
                         index, &face->face) != 0 ||
      !FT_IS_SCALABLE(face->face) || !SizeFace(face.get(), size)) {
    return nullptr;
  }
  face->bold = (face->face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
  face->italic = (face->face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  return face;
}

// fontconfig's best face for the family, weight and slant; null unless its family is the one
// asked.
std::unique_ptr<Face> MatchFace(const char* family, int32_t weight, int32_t slant, int32_t size) {
  const qvFontconfig* fc = LoadFontconfig();
  if (fc == nullptr) return nullptr;
  FcPattern* pattern = fc->FcPatternCreate();
  if (pattern == nullptr) return nullptr;
  fc->FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  // OpenType weights as fontconfig reads them.
  const int32_t fcWeight = weight <= 100   ? FC_WEIGHT_THIN
                           : weight <= 200 ? FC_WEIGHT_EXTRALIGHT
                           : weight <= 300 ? FC_WEIGHT_LIGHT
                           : weight <= 400 ? FC_WEIGHT_REGULAR
                           : weight <= 500 ? FC_WEIGHT_MEDIUM
                           : weight <= 600 ? FC_WEIGHT_DEMIBOLD
                           : weight <= 700 ? FC_WEIGHT_BOLD
                           : weight <= 800 ? FC_WEIGHT_EXTRABOLD
                                           : FC_WEIGHT_BLACK;
  fc->FcPatternAddInteger(pattern, FC_WEIGHT, fcWeight);
  fc->FcPatternAddInteger(pattern, FC_SLANT, slant ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  fc->FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  fc->FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = fc->FcFontMatch(nullptr, pattern, &result);
  fc->FcPatternDestroy(pattern);
  if (match == nullptr) return nullptr;
  std::unique_ptr<Face> face;
  FcChar8* matchedFamily = nullptr;
  FcChar8* file = nullptr;
  int index = 0;
  if (fc->FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch &&
      strcasecmp(reinterpret_cast<const char*>(matchedFamily), family) == 0 &&
      fc->FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    fc->FcPatternGetInteger(match, FC_INDEX, 0, &index);
    std::vector<uint8_t> data;
    if (ReadWholeFile(reinterpret_cast<const char*>(file), &data)) {
      face = FaceFromData(std::move(data), index, size);
    }
  }
  fc->FcPatternDestroy(match);
  return face;
}

// Whether the glyph's outline reaches further than any glyph of a face of that cell height
// should: sixteen cells and a margin each way. A damaged face's glyph at 9 pixels rendered
// 32767 x 1089 coverage bytes, a fill of 35 MB for one character.
bool OutlineTooLarge(FT_GlyphSlot glyph, int32_t size) {
  if (glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  FT_BBox box;
  FT_Outline_Get_CBox(&glyph->outline, &box);
  const int64_t limit = (int64_t{size} * 16 + 64) * 64;
  return int64_t{box.xMax} - box.xMin > limit || int64_t{box.yMax} - box.yMin > limit;
}

void FinishFont(qvSystemFont* font) {
  FT_Face plain = font->faces[0][0]->face;
  font->ascent = static_cast<int32_t>((plain->size->metrics.ascender + 32) >> 6);
}

Face* FaceOf(qvSystemFont* font, int32_t style) {
  const int b = (style & kSystemBold) ? 1 : 0, i = (style & kSystemItalic) ? 1 : 0;
  if (font->faces[b][i]) return font->faces[b][i].get();
  if (b && i && font->faces[1][0]) return font->faces[1][0].get();
  if (b && i && font->faces[0][1]) return font->faces[0][1].get();
  return font->faces[0][0].get();
}

int VariantOf(int32_t style) {
  return ((style & kSystemBold) ? 1 : 0) | ((style & kSystemItalic) ? 2 : 0) |
         ((style & kSystemAntialias) ? 4 : 0);
}

}  // namespace

int32_t SystemFontWeight(int32_t weightCode) {
  switch (weightCode) {
    case 0:
      return 100;
    case 40:
      return 200;
    case 50:
      return 300;
    case 100:
      return 500;
    case 180:
      return 600;
    case 200:
      return 700;
    case 205:
      return 800;
    case 210:
      return 900;
    default:
      return 400;
  }
}

qvSystemFont* OpenSystemFont(const char* family, int32_t size, int32_t weight, int32_t slant) {
  if (size < 1 || family == nullptr || *family == '\0') return nullptr;
  auto font = std::make_unique<qvSystemFont>();
  font->size = size;
  const int32_t base = SystemFontWeight(weight);
  font->faces[0][0] = MatchFace(family, base, slant, size);
  if (!font->faces[0][0]) return nullptr;
  // The family's own bold and italic faces where it has them.
  for (int b = 0; b < 2; ++b) {
    for (int i = 0; i < 2; ++i) {
      if (b == 0 && i == 0) continue;
      std::unique_ptr<Face> face = MatchFace(family, b ? 700 : base, (i || slant) ? 100 : 0, size);
      if (face && (!b || face->bold) && (!i || face->italic)) font->faces[b][i] = std::move(face);
    }
  }
  FinishFont(font.get());
  return font.release();
}

qvSystemFont* OpenSystemFontData(std::vector<uint8_t> data, int32_t size) {
  if (size < 1 || data.empty()) return nullptr;
  auto font = std::make_unique<qvSystemFont>();
  font->size = size;
  font->faces[0][0] = FaceFromData(std::move(data), 0, size);
  if (!font->faces[0][0]) return nullptr;
  FinishFont(font.get());
  return font.release();
}

void CloseSystemFont(qvSystemFont* font) { delete font; }

int32_t SystemFontAscent(const qvSystemFont* font) { return font->ascent; }

std::string SystemFontName(const qvSystemFont* font) {
  FT_Face face = font->faces[0][0]->face;
  std::string name = face->family_name != nullptr ? face->family_name : "";
  return name;
}

bool SystemFontGlyph(qvSystemFont* font, int32_t style, uint32_t code, qvSystemGlyph* out) {
  VariantCache& cache = font->glyphs[VariantOf(style)];
  CachedGlyph* slot = nullptr;
  if (code < kLowCodes) {
    MakeLowTables(&cache);
    slot = &cache.low[code];
  } else {
    auto hit = cache.high.find(code);
    if (hit != cache.high.end()) slot = &hit->second;
  }
  if (slot != nullptr && slot->filled) {
    *out = slot->glyph;
    out->coverage = slot->coverage.data();
    return true;
  }
  Face* face = FaceOf(font, style);
  FT_Face f = face->face;
  const FT_UInt index = FT_Get_Char_Index(f, code);
  if (FT_Load_Glyph(f, index, FT_LOAD_NO_BITMAP) != 0) return false;
  if ((style & kSystemBold) && !face->bold) FT_GlyphSlot_Embolden(f->glyph);
  if ((style & kSystemItalic) && !face->italic) FT_GlyphSlot_Oblique(f->glyph);
  if (OutlineTooLarge(f->glyph, font->size)) return false;
  const bool antialias = (style & kSystemAntialias) != 0;
  if (FT_Render_Glyph(f->glyph, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0)
    return false;
  const FT_Bitmap& b = f->glyph->bitmap;
  CachedGlyph cached;
  cached.glyph.width = static_cast<int32_t>(b.width);
  cached.glyph.rows = static_cast<int32_t>(b.rows);
  // Rows padded with zeros to whole 16-byte words: the form in which they are drawn.
  cached.glyph.pitch = (cached.glyph.width + 15) & ~15;
  cached.glyph.left = f->glyph->bitmap_left;
  cached.glyph.top = f->glyph->bitmap_top;
  cached.glyph.advance = static_cast<int32_t>((f->glyph->advance.x + 32) >> 6);
  cached.coverage.assign(size_t(cached.glyph.pitch) * b.rows, 0);
  for (unsigned row = 0; row < b.rows; ++row) {
    const uint8_t* src = b.buffer + static_cast<ptrdiff_t>(row) * b.pitch;
    uint8_t* dst = cached.coverage.data() + size_t(row) * size_t(cached.glyph.pitch);
    for (unsigned col = 0; col < b.width; ++col) {
      if (!antialias) {
        dst[col] = ((src[col / 8] >> (7 - col % 8)) & 1) ? 255 : 0;
        continue;
      }
      // 65 levels: 0 leaves the pixel, 64 writes 255, level L writes 4L.
      const int level = (src[col] * 64 + 127) / 255;
      dst[col] = level == 64 ? 255 : static_cast<uint8_t>(level * 4);
    }
  }
  cached.filled = true;
  if (slot == nullptr) slot = &cache.high.emplace(code, CachedGlyph{}).first->second;
  *slot = std::move(cached);
  *out = slot->glyph;
  out->coverage = slot->coverage.data();
  if (code < kLowCodes) {
    cache.lowGlyphs[code] = *out;
    cache.lowKnown[code] = 1;
  }
  return true;
}

namespace {

int32_t FaceKerning(qvSystemFont* font, int32_t style, uint32_t left, uint32_t right,
                    double xScale) {
  FT_Face f = FaceOf(font, style)->face;
  if (!FT_HAS_KERNING(f)) return 0;
  FT_Vector k{};
  const FT_UInt a = FT_Get_Char_Index(f, left), b = FT_Get_Char_Index(f, right);
  if (a == 0 || b == 0 || FT_Get_Kerning(f, a, b, FT_KERNING_DEFAULT, &k) != 0) return 0;
  const double pixels = std::round(static_cast<double>(k.x) / 64.0 * xScale);
  return std::isfinite(pixels) && std::fabs(pixels) < 1e6 ? static_cast<int32_t>(pixels) : 0;
}

}  // namespace

int32_t SystemFontKerning(qvSystemFont* font, int32_t style, uint32_t left, uint32_t right,
                          double xScale) {
  if (left >= kLowCodes || right >= kLowCodes) return FaceKerning(font, style, left, right, xScale);
  VariantCache& cache = font->glyphs[VariantOf(style)];
  MakeKerningTable(&cache, xScale);
  const size_t pair = size_t{left} * kLowCodes + right;
  int32_t& kerning = cache.kerning[pair];
  if (kerning == kUnknownKerning) {
    kerning = FaceKerning(font, style, left, right, xScale);
    if (kerning == 0) cache.noKerning[pair / 64] |= uint64_t{1} << (pair % 64);
  }
  return kerning;
}

void SystemFontRun(qvSystemFont* font, int32_t style, const uint32_t* codes, size_t count,
                   double xScale, int64_t pen, qvPlacedSystemGlyph* out) {
  VariantCache& cache = font->glyphs[VariantOf(style)];
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) {
      const uint32_t a = codes[i - 1], b = codes[i];
      // A pair below 256 already in the table at this scale costs one look-up.
      const int32_t known = a < kLowCodes && b < kLowCodes && cache.kerning &&
                                    cache.kerningScale == xScale
                                ? cache.kerning[size_t{a} * kLowCodes + b]
                                : kUnknownKerning;
      pen += known != kUnknownKerning ? known : SystemFontKerning(font, style, a, b, xScale);
    }
    qvPlacedSystemGlyph& placed = out[i];
    placed.pen = pen;
    const uint32_t code = codes[i];
    if (code < kLowCodes && cache.low && cache.low[code].filled) {
      placed.glyph = cache.low[code].glyph;
      placed.glyph.coverage = cache.low[code].coverage.data();
    } else if (!SystemFontGlyph(font, style, code, &placed.glyph)) {
      placed.glyph = {};
      continue;
    }
    pen += placed.glyph.advance;
  }
}

qvSystemLineTables SystemFontLineTables(qvSystemFont* font, int32_t style, double xScale) {
  VariantCache& cache = font->glyphs[VariantOf(style)];
  MakeLowTables(&cache);
  MakeKerningTable(&cache, xScale);
  qvSystemLineTables tables;
  tables.glyphs = cache.lowGlyphs.get();
  tables.known = cache.lowKnown.get();
  tables.kerning = cache.kerning.get();
  tables.noKerning = cache.noKerning.get();
  return tables;
}

void FlushSystemFontGlyphs(qvSystemFont* font) {
  // The kerning stays: it is the face's, whatever glyphs are kept.
  for (auto& cache : font->glyphs) {
    cache.low.reset();
    cache.lowGlyphs.reset();
    cache.lowKnown.reset();
    cache.high.clear();
  }
}

}  // namespace qv
