// Outline and system fonts beside bare FreeType (cmake --preset bench): 10,000 anti-aliased
// glyphs of DejaVu Sans at size 24 (250 lines of 40 characters) drawn through RenderOutlineText
// with the glyph cache off and through the system engine with its cache emptied before each line,
// beside FT_Load_Glyph + FT_Render_Glyph of the same face, pixel size and flags (roof: within
// 1.5x); the cache-hit road of both beside memcpy of the same glyph bitmaps (within 2x), each
// glyph as one block and each row to its place in a line; the first look-up of a face by name
// (the scan of the font folders) beside FcFontList. The same 10,000 glyphs put by TextOut on a
// headless display, the outline engine's cache off or emptied before each line, beside bare
// FreeType in the same rounds (roof: within 1.5x).
//
// The built-in 8-pixel font: a 40-character line put on a 640 x 480 picture the way TextOut does
// on its fast road (measured, drawn into a block with its mask, blitted through the mask) and on
// its general road (laid out into a block, blitted through its mask), beside pixman compositing
// the same 1-bit glyph masks OVER the picture in a solid colour (roof: the fast road within 2x).
// The edge of a text block: the dilation of a 1000 x 100 coverage block at e = 2, 8 and 64
// beside pixman's separable convolution of the same block by the same (2e + 1) box (within 2x).
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <pixman.h>
#include FT_FREETYPE_H

#include <time.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "display/displays.h"
#include "display/output.h"
#include "display/show.h"
#include "display/text_output.h"
#include "image/image.h"
#include "image/mask_ops.h"
#include "platform/window_services.h"
#include "text/edge_draw.h"
#include "text/font_files.h"
#include "text/fonts.h"
#include "text/layout.h"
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
  for ([[maybe_unused]] auto _ : state) {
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

// Every glyph of the lines loaded and rendered through the bare face.
void RenderBare(const BareFace& bare, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    for (char c : line) {
      FT_UInt index = FT_Get_Char_Index(bare.face, static_cast<unsigned char>(c));
      FT_Load_Glyph(bare.face, index, FT_LOAD_NO_AUTOHINT);
      FT_Render_Glyph(bare.face->glyph, FT_RENDER_MODE_NORMAL);
      benchmark::DoNotOptimize(bare.face->glyph->bitmap.buffer);
    }
  }
}

void BM_BareFreeType(benchmark::State& state) {
  static BareFace bare;
  const std::vector<std::string> lines = Lines();
  for ([[maybe_unused]] auto _ : state) {
    RenderBare(bare, lines);
  }
  state.SetItemsProcessed(state.iterations() * kLines * 40);
}

// ---- TextOut of uncached outline glyphs beside bare FreeType ----

// A headless display of 1000 x 60, current, its output the display; null when it cannot be had.
qvDisplay* TextOutDisplay() {
  static qvDisplay* display = [] {
    ConfigureHeadlessScreen(qvScreenSetup{});
    if (OpenDisplaySubsystem() != 0) return static_cast<qvDisplay*>(nullptr);
    ResetDisplayOptionDefaults();
    if (OpenDrawAttributes() != 0) return static_cast<qvDisplay*>(nullptr);
    qvDisplayTags tags;
    tags.width = 1000;
    tags.height = 60;
    qvObjectId id{1, nullptr};
    qvDisplay* d = nullptr;
    if (CreateDisplayCore(nullptr, &id, false, &tags, &d) != 0 ||
        OpenDisplayCore(nullptr, d, true) != 0) {
      return static_cast<qvDisplay*>(nullptr);
    }
    SetCurrentDisplay(d);
    SetOutputTarget(d->bgpic);
    return d;
  }();
  return display;
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Each round: the 250 lines by TextOut (anti-aliased, opaque, at a position: the fast road) with
// DejaVu Sans 24 of the outline engine, its glyph cache off (argument 0) or emptied before each
// line (argument 1); then the same 10,000 glyphs loaded and rendered by bare FreeType. The time
// is TextOut's processor time; "ratio" is TextOut's over bare FreeType's, measured side by side
// in the same rounds.
void BM_UncachedTextOutVsBareFreeType(benchmark::State& state) {
  static BareFace bare;
  const bool emptied = state.range(0) != 0;
  qvFont* font = emptied ? TheFonts().outlineCached : TheFonts().outline;
  if (font == nullptr || bare.face == nullptr || TextOutDisplay() == nullptr) {
    state.SkipWithError("DejaVu Sans or the display did not open");
    return;
  }
  qvTextSettings* settings = GetTextSettings();
  settings->font = font;
  settings->style = kStyleAntialias;
  // Brackets would open format tags: they become parentheses.
  std::vector<std::string> lines = Lines();
  for (std::string& line : lines) {
    std::replace(line.begin(), line.end(), '[', '(');
    std::replace(line.begin(), line.end(), ']', ')');
  }
  std::vector<qvTextOutRequest> requests(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    requests[i].x = 4;
    requests[i].y = 10;
    requests[i].text = lines[i];
    requests[i].colour = 0xFFFF00;
    requests[i].colourGiven = true;
  }
  double textOut = 0, freeType = 0;
  for ([[maybe_unused]] auto _ : state) {
    const double t0 = ThreadSeconds();
    for (const qvTextOutRequest& r : requests) {
      if (emptied) FlushGlyphCache(font);
      if (TextOutput(nullptr, r, {}) != 0) {
        state.SkipWithError("TextOut failed");
        return;
      }
    }
    const double t1 = ThreadSeconds();
    RenderBare(bare, lines);
    const double t2 = ThreadSeconds();
    state.SetIterationTime(t1 - t0);
    textOut += t1 - t0;
    freeType += t2 - t1;
  }
  state.counters["ratio"] = freeType > 0 ? textOut / freeType : 0;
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
  for ([[maybe_unused]] auto _ : state) {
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

// The same glyph bitmaps copied to where a line puts them: each row of each glyph by memcpy
// into a plane as wide as the cached benches' one, at the pen of the face's advances. These are
// the bytes a cache hit writes, a plane's row apart (a hit merges them, this overwrites).
void BM_MemcpyGlyphRows(benchmark::State& state) {
  static BareFace bare;
  struct Glyph {
    std::vector<uint8_t> bytes;
    int32_t width = 0, rows = 0, left = 0, top = 0, advance = 0;
  };
  std::vector<Glyph> glyphs(128);
  int32_t baseline = 0;
  for (int c = 33; c < 127; ++c) {
    FT_Load_Glyph(bare.face, FT_Get_Char_Index(bare.face, FT_ULong(c)), FT_LOAD_NO_AUTOHINT);
    FT_Render_Glyph(bare.face->glyph, FT_RENDER_MODE_NORMAL);
    const FT_Bitmap& b = bare.face->glyph->bitmap;
    Glyph& g = glyphs[size_t(c)];
    g.bytes.assign(b.buffer, b.buffer + size_t(b.rows) * size_t(b.pitch));
    g.width = b.pitch;
    g.rows = int32_t(b.rows);
    g.left = bare.face->glyph->bitmap_left;
    g.top = bare.face->glyph->bitmap_top;
    g.advance = int32_t(bare.face->glyph->advance.x >> 6);
    baseline = std::max(baseline, g.top);
  }
  constexpr int32_t kWidth = 1000, kHeight = 40, kStart = 8;
  std::vector<uint8_t> plane(size_t{kWidth} * kHeight);
  const std::vector<std::string> lines = Lines();
  for ([[maybe_unused]] auto _ : state) {
    for (const std::string& line : lines) {
      int32_t pen = kStart;
      for (char c : line) {
        const Glyph& g = glyphs[size_t(static_cast<unsigned char>(c))];
        uint8_t* at = plane.data() + size_t(baseline - g.top) * kWidth + size_t(pen + g.left);
        for (int32_t row = 0; row < g.rows; ++row)
          std::memcpy(at + size_t(row) * kWidth, g.bytes.data() + size_t(row) * size_t(g.width),
                      size_t(g.width));
        pen += g.advance;
      }
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * kLines * 40);
}

// The first look-up of a face by full name: the scan of every font folder.
void BM_FirstLookUp(benchmark::State& state) {
  TheFonts();
  for ([[maybe_unused]] auto _ : state) {
    FreeFontFileList();
    qvFontFileMatch match;
    benchmark::DoNotOptimize(FindFontFileEntry("DejaVu Sans Bold", -1, -1, false, &match));
  }
}

void BM_FcFontList(benchmark::State& state) {
  FcInit();
  for ([[maybe_unused]] auto _ : state) {
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    benchmark::DoNotOptimize(set);
    FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
  }
}

// ---- the built-in font ----

constexpr int32_t kPictureWidth = 640, kPictureHeight = 480;

// TextOut's fast road: the line measured, drawn in its colour into a block and as its shape into
// the block's mask, the block blitted through the mask and freed.
void BM_BuiltinFastRoad(benchmark::State& state) {
  TheFonts();
  const std::vector<std::string> lines = Lines();
  qvBitMap* picture = AllocClearedBitMap(kPictureWidth, kPictureHeight);
  const qvFont* font = GetDefaultFont();
  size_t n = 0;
  for ([[maybe_unused]] auto _ : state) {
    const std::string& line = lines[n++ % lines.size()];
    qvTextExtent e;
    MeasureTextRun(font, line.data(), line.size(), kStyleNormal, kEncodingIso8859_1, &e);
    const int32_t width = std::max({e.advance, e.right + 1, 1});
    qvBitMap* block = AllocClearedBitMap(width, font->height);
    qvPlane* mask = AllocMask(width, font->height, true);
    RenderTextRun(font, qvTextTarget{block, nullptr}, 0, 0, line.data(), line.size(), kStyleNormal,
                  kEncodingIso8859_1, nullptr, 0xFFFFFF);
    RenderTextRun(font, qvTextTarget{nullptr, mask}, 0, 0, line.data(), line.size(), kStyleNormal,
                  kEncodingIso8859_1, nullptr, kShapeMode);
    BltMaskBitMap(block, 0, 0, picture, 20, 100, width, font->height, mask);
    FreeMaskOrAlpha(mask);
    FreeBitMap(block);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  FreeBitMap(picture);
}

// The general road: the line split into runs, laid out into a block and blitted through its mask.
void BM_BuiltinGeneralRoad(benchmark::State& state) {
  TheFonts();
  const std::vector<std::string> lines = Lines();
  qvBitMap* picture = AllocClearedBitMap(kPictureWidth, kPictureHeight);
  const qvConstantLookup lookup = [](const char*, double*, int*) { return 1; };
  size_t n = 0;
  for ([[maybe_unused]] auto _ : state) {
    qvTextLayoutState layout;
    layout.text = lines[n++ % lines.size()];
    qvTextBlockResult block;
    LayoutTextBlock(&layout, kLayoutTextOut, true, lookup, &block);
    BltMaskBitMap(block.bitmap, 0, 0, picture, 20, 100, block.width, block.height, block.mask);
    FreeTextBlock(&block);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  FreeBitMap(picture);
}

// pixman: each character's 1-bit glyph mask (the built-in font's, as its own shape drawing
// gives it) composited OVER the picture in white at the pen.
void BM_PixmanGlyphMasks(benchmark::State& state) {
  TheFonts();
  const qvFont* font = GetDefaultFont();
  const int32_t cell = 8, height = font->height;
  std::vector<pixman_image_t*> masks(256, nullptr);
  std::vector<std::vector<uint32_t>> bits(256);
  for (int c = 32; c < 256; ++c) {
    qvPlane* shape = AllocMask(cell, height, true);
    const char ch = static_cast<char>(c);
    RenderTextRun(font, qvTextTarget{nullptr, shape}, 0, 0, &ch, 1, kStyleNormal,
                  kEncodingIso8859_1, nullptr, kShapeMode);
    // pixman's a1 rows are 32-bit words, the first pixel in the lowest bit on this machine.
    bits[size_t(c)].assign(size_t(height), 0);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < cell; ++x) {
        if (ReadBitMapPixel(shape, x, y) != 0) bits[size_t(c)][size_t(y)] |= 1u << x;
      }
    }
    FreeMaskOrAlpha(shape);
    masks[size_t(c)] = pixman_image_create_bits(PIXMAN_a1, cell, height, bits[size_t(c)].data(), 4);
  }
  std::vector<uint32_t> pixels(size_t{kPictureWidth} * kPictureHeight, 0);
  pixman_image_t* picture = pixman_image_create_bits(PIXMAN_a8r8g8b8, kPictureWidth, kPictureHeight,
                                                     pixels.data(), kPictureWidth * 4);
  const pixman_color_t white{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  pixman_image_t* colour = pixman_image_create_solid_fill(&white);
  const std::vector<std::string> lines = Lines();
  size_t n = 0;
  for ([[maybe_unused]] auto _ : state) {
    const std::string& line = lines[n++ % lines.size()];
    int32_t x = 20;
    for (char c : line) {
      pixman_image_composite32(PIXMAN_OP_OVER, colour, masks[static_cast<unsigned char>(c)],
                               picture, 0, 0, 0, 0, x, 100, cell, height);
      x += cell;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  pixman_image_unref(colour);
  pixman_image_unref(picture);
  for (pixman_image_t* m : masks) {
    if (m != nullptr) pixman_image_unref(m);
  }
}

// ---- edge dilation ----

constexpr int32_t kBlockWidth = 1000, kBlockHeight = 100;

// A block of coverage: text-like strokes, a third of the cells inked.
std::vector<uint8_t> CoverageBlock() {
  std::vector<uint8_t> block(size_t{kBlockWidth} * kBlockHeight);
  for (int32_t y = 0; y < kBlockHeight; ++y) {
    for (int32_t x = 0; x < kBlockWidth; ++x)
      block[size_t(y) * kBlockWidth + size_t(x)] = (x / 3 + y / 5) % 3 == 0 ? uint8_t(x * 7 + y)
                                                                            : 0;
  }
  return block;
}

void BM_EdgeDilation(benchmark::State& state) {
  const auto e = static_cast<int32_t>(state.range(0));
  const std::vector<uint8_t> block = CoverageBlock();
  std::vector<uint8_t> out;
  for ([[maybe_unused]] auto _ : state) {
    DilateSum(block.data(), kBlockWidth, kBlockHeight, e, -e, -e, &out);
    benchmark::DoNotOptimize(out.data());
  }
}

// pixman's separable convolution of the block (an a8 image, nothing outside it) by a box of
// 2e + 1 taps: each row's taps weigh 1 / (2e + 1) and each column's 1, which is the dilation's
// sum over the square divided by 2e + 1, held at 255.
void BM_PixmanSeparableBox(benchmark::State& state) {
  const auto e = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> block = CoverageBlock();
  const int32_t taps = 2 * e + 1;
  const int32_t outWidth = kBlockWidth + 2 * e, outHeight = kBlockHeight + 2 * e;
  const int32_t stride = (outWidth + 3) & ~3;
  std::vector<uint8_t> out(size_t(stride) * size_t(outHeight));
  std::vector<pixman_fixed_t> params{pixman_int_to_fixed(taps), pixman_int_to_fixed(taps), 0, 0};
  for (int32_t i = 0; i < taps; ++i) params.push_back(pixman_double_to_fixed(1.0 / taps));
  for (int32_t i = 0; i < taps; ++i) params.push_back(pixman_fixed_1);
  pixman_image_t* src = pixman_image_create_bits(
      PIXMAN_a8, kBlockWidth, kBlockHeight, reinterpret_cast<uint32_t*>(block.data()), kBlockWidth);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8, outWidth, outHeight,
                                                 reinterpret_cast<uint32_t*>(out.data()), stride);
  pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params.data(),
                          static_cast<int>(params.size()));
  for ([[maybe_unused]] auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, -e, -e, 0, 0, 0, 0, outWidth,
                             outHeight);
    benchmark::DoNotOptimize(out.data());
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
}

BENCHMARK(BM_OutlineUncached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SystemCacheEmptied)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareFreeType)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncachedTextOutVsBareFreeType)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutlineCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SystemCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyGlyphs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyGlyphRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstLookUp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FcFontList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuiltinFastRoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuiltinGeneralRoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanGlyphMasks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EdgeDilation)->Arg(2)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);
// pixman's convolution takes every tap of the square: at e = 64 one pass costs some 28 s of
// processor time, too long for every run (bench/HISTORY.md has its one measured pass).
BENCHMARK(BM_PixmanSeparableBox)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
