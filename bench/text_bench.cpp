// Outline and system fonts beside bare FreeType (cmake --preset bench): 10,000 anti-aliased
// glyphs of DejaVu Sans at size 24 (250 lines of 40 characters) drawn through RenderOutlineText
// with the glyph cache off and through the system engine with its cache emptied before each line,
// beside FT_Load_Glyph + FT_Render_Glyph of the same face, pixel size and flags (roof: within
// 1.5x); the cache-hit road of both beside memcpy of the same glyph bitmaps (within 2x); the first
// look-up of a face by name (the scan of the font folders) beside FcFontList.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <string>
#include <vector>

#include "image/image.h"
#include "text/font_files.h"
#include "text/fonts.h"
#include "text/outline_font.h"

namespace {

using namespace qv;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kLines = 250;

// 250 lines of 40 printable characters.
std::vector<std::string> Lines() {
  std::vector<std::string> lines;
  for (int i = 0; i < kLines; ++i) {
    std::string line;
    for (int c = 0; c < 40; ++c) line += static_cast<char>(33 + (i * 7 + c * 13) % 94);
    lines.push_back(line);
  }
  return lines;
}

struct Fonts {
  qvFont* outline = nullptr;  // cache off
  qvFont* outlineCached = nullptr;
  qvFont* system = nullptr;
  Fonts() {
    InitTextState();
    ResolveFontName("DejaVu Sans", 24, kFontEngineInbuilt, 0, false, &outline);
    ResolveFontName("DejaVu Sans", 24, kFontEngineInbuilt, 1, false, &outlineCached);
    ResolveFontName("DejaVu Sans", 24, kFontEngineNative, 1, false, &system);
  }
};
Fonts& TheFonts() {
  static Fonts fonts;
  return fonts;
}

void DrawLines(benchmark::State& state, qvFont* font, bool flush) {
  if (font == nullptr) {
    state.SkipWithError("DejaVu Sans did not open");
    return;
  }
  const std::vector<std::string> lines = Lines();
  qvPlane* plane = AllocAlphaChannel(1000, 40, true);
  for (auto _ : state) {
    for (const std::string& line : lines) {
      if (flush) FlushGlyphCache(font);
      RenderTextRun(font, qvTextTarget{nullptr, plane}, 0, 0, line.data(), line.size(),
                    kStyleAntialias, kEncodingIso8859_1, nullptr, kShapeMode);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kLines * 40);
  FreeMaskOrAlpha(plane);
}

void BM_OutlineUncached(benchmark::State& state) { DrawLines(state, TheFonts().outline, false); }
void BM_SystemCacheEmptied(benchmark::State& state) { DrawLines(state, TheFonts().system, true); }
void BM_OutlineCached(benchmark::State& state) {
  DrawLines(state, TheFonts().outlineCached, false);
}
void BM_SystemCached(benchmark::State& state) { DrawLines(state, TheFonts().system, false); }

// The same face, pixel size and flags as the outline engine: load and render every glyph.
struct BareFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  BareFace() {
    FT_Init_FreeType(&library);
    FT_New_Face(library, kDejaVu, 0, &face);
    FT_Face engine = GetFontFace(TheFonts().outline);
    if (face != nullptr && engine != nullptr)
      FT_Set_Pixel_Sizes(face, engine->size->metrics.x_ppem, 0);
  }
};

void BM_BareFreeType(benchmark::State& state) {
  static BareFace bare;
  const std::vector<std::string> lines = Lines();
  for (auto _ : state) {
    for (const std::string& line : lines) {
      for (char c : line) {
        FT_UInt index = FT_Get_Char_Index(bare.face, static_cast<unsigned char>(c));
        FT_Load_Glyph(bare.face, index, FT_LOAD_NO_AUTOHINT);
        FT_Render_Glyph(bare.face->glyph, FT_RENDER_MODE_NORMAL);
        benchmark::DoNotOptimize(bare.face->glyph->bitmap.buffer);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kLines * 40);
}

// The roof of a cache hit: copying each glyph's rendered bytes.
void BM_MemcpyGlyphs(benchmark::State& state) {
  static BareFace bare;
  std::vector<std::vector<uint8_t>> glyphs(128);
  for (int c = 33; c < 127; ++c) {
    FT_Load_Glyph(bare.face, FT_Get_Char_Index(bare.face, FT_ULong(c)), FT_LOAD_NO_AUTOHINT);
    FT_Render_Glyph(bare.face->glyph, FT_RENDER_MODE_NORMAL);
    const FT_Bitmap& b = bare.face->glyph->bitmap;
    glyphs[size_t(c)].assign(b.buffer, b.buffer + size_t(b.rows) * size_t(b.pitch));
  }
  std::vector<uint8_t> out(4096);
  const std::vector<std::string> lines = Lines();
  for (auto _ : state) {
    for (const std::string& line : lines) {
      for (char c : line) {
        const std::vector<uint8_t>& g = glyphs[size_t(static_cast<unsigned char>(c))];
        std::memcpy(out.data(), g.data(), g.size());
        benchmark::ClobberMemory();
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kLines * 40);
}

// The first look-up of a face by full name: the scan of every font folder.
void BM_FirstLookUp(benchmark::State& state) {
  TheFonts();
  for (auto _ : state) {
    FreeFontFileList();
    qvFontFileMatch match;
    benchmark::DoNotOptimize(FindFontFileEntry("DejaVu Sans Bold", -1, -1, false, &match));
  }
}

void BM_FcFontList(benchmark::State& state) {
  FcInit();
  for (auto _ : state) {
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    benchmark::DoNotOptimize(set);
    FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
  }
}

BENCHMARK(BM_OutlineUncached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SystemCacheEmptied)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareFreeType)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutlineCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SystemCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyGlyphs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstLookUp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FcFontList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
