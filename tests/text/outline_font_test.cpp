// The outline font engine against FreeType itself: glyphs drawn as FreeType renders them for the
// same face, pixel size and load flags, the pen step and kerning formulas on hand-worked values,
// the size calibration, measuring, the scale, and faces read from collections.
#include "text/outline_font.h"

#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/errors.h"
#include "core/vfile.h"
#include "image/image.h"
#include "tests/fixtures/temp_dir.h"
#include "text/font_files.h"
#include "text/fonts.h"

namespace qv {
namespace {

// FreeType of the test's own, beside the engine's.
class BareFreeType {
 public:
  BareFreeType() { EXPECT_EQ(FT_Init_FreeType(&library_), 0); }
  ~BareFreeType() {
    if (face_ != nullptr) FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  FT_Face Open(const std::vector<uint8_t>& bytes) {
    bytes_ = bytes;
    EXPECT_EQ(FT_New_Memory_Face(library_, bytes_.data(), FT_Long(bytes_.size()), 0, &face_), 0);
    return face_;
  }
  FT_Face OpenBuiltin(const char* name) {
    const qvBuiltinFace* builtin = FindBuiltinFace(name);
    EXPECT_NE(builtin, nullptr);
    return Open({builtin->data, builtin->data + builtin->size});
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  std::vector<uint8_t> bytes_;
};

class OutlineFonts : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(InitTextState(), 0); }
  void TearDown() override { FreeTextState(nullptr); }
  static qvFont* Open(const char* name, int32_t size) {
    qvFont* font = nullptr;
    EXPECT_EQ(ResolveFontName(name, size, kFontEngineInbuilt, 1, false, &font), 0) << name;
    return font;
  }
  static int32_t Advance(const qvFont* font, const char* text, int32_t style = 0) {
    qvTextExtent e;
    MeasureTextRun(font, text, std::strlen(text), style, kEncodingIso8859_1, &e);
    return e.advance;
  }
};

TEST_F(OutlineFonts, BuiltinFacesOpenFromMemoryWithTheirNames) {
  const struct {
    const char* asked;
    const char* name;
  } kCases[] = {
      {":::default_sans", "Bitstream Vera Sans"},
      {":::default_truetype", "Bitstream Vera Sans"},
      {":::default_serif", "Bitstream Vera Serif"},
      {":::default_mono", "Bitstream Vera Sans Mono"},
      {"bitstream vera sans mono", "Bitstream Vera Sans Mono"},
  };
  for (const auto& c : kCases) {
    qvFont* font = Open(c.asked, 20);
    ASSERT_NE(font, nullptr) << c.asked;
    EXPECT_EQ(font->kind, kFontKindOutline);
    EXPECT_EQ(font->loadedName, c.name) << c.asked;
    EXPECT_EQ(font->height, 20);
    EXPECT_EQ(font->scalable, 1);
    EXPECT_EQ(font->antialias, 1);
    EXPECT_GT(font->baseline, 10);
    EXPECT_LT(font->baseline, 20);
  }
  EXPECT_NE(std::strstr(BuiltinFaceLicence(), "Bitstream"), nullptr);
}

TEST_F(OutlineFonts, SizesBelowOneAndUnknownNamesDoNotOpen) {
  qvFont font;
  for (int32_t size : {0, -5}) EXPECT_FALSE(OpenOutlineFont("Bitstream Vera Sans", size, 1, &font));
  EXPECT_FALSE(OpenOutlineFont("/no/such/face.ttf", 12, 1, &font));
  EXPECT_EQ(font.outline, nullptr);
}

// The ink of codes 33-255 at the pixel size chosen is close to the size asked: the calibration
// makes the tallest glyph top plus the deepest descent fill the line.
TEST_F(OutlineFonts, TheSizeIsTheHeightOfTheInk) {
  for (int32_t size : {12, 24, 50}) {
    qvFont* font = Open(":::default_sans", size);
    ASSERT_NE(font, nullptr);
    FT_Face face = GetFontFace(font);
    int32_t top = 0, below = 0;
    for (FT_ULong c = 33; c <= 255; ++c) {
      FT_UInt index = FT_Get_Char_Index(face, c);
      if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_NO_AUTOHINT) != 0)
        continue;
      top = std::max(top, face->glyph->bitmap_top);
      below = std::max(below, int32_t(face->glyph->bitmap.rows) - face->glyph->bitmap_top);
    }
    EXPECT_LE(top + below, size) << size;
    EXPECT_GE(top + below, size - 2) << size;
  }
}

// Every glyph pixel equals FreeType's own rendering of the same face at the same pixel size with
// the same load flags, mono and anti-aliased, bold and italic, placed at the bitmap's left and top
// from the baseline.
TEST_F(OutlineFonts, GlyphsAreFreeTypesOwn) {
  qvFont* font = Open(":::default_serif", 24);
  ASSERT_NE(font, nullptr);
  BareFreeType bare;
  FT_Face face = bare.OpenBuiltin("Bitstream Vera Serif");
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, GetFontFace(font)->size->metrics.x_ppem, 0), 0);
  for (int32_t style : {int32_t{0}, int32_t{kStyleAntialias}, int32_t{kStyleAntialias | kStyleBold},
                        int32_t{kStyleItalic}}) {
    for (const char* text : {"Q", "g", "@", "\xDC"}) {
      const bool antialias = (style & kStyleAntialias) != 0;
      const int32_t width = 40, height = 32, x = 4;
      qvPlane* plane = antialias ? AllocAlphaChannel(width, height, true)
                                 : AllocMask(width, height, true);
      ASSERT_NE(plane, nullptr);
      RenderTextRun(font, qvTextTarget{nullptr, plane}, x, 0, text, 1, style, kEncodingIso8859_1,
                    nullptr, kShapeMode);
      FT_UInt index = FT_Get_Char_Index(face, FT_ULong(uint8_t(text[0])));
      ASSERT_EQ(FT_Load_Glyph(face, index, FT_LOAD_NO_AUTOHINT), 0);
      if (style & kStyleBold) FT_GlyphSlot_Embolden(face->glyph);
      if (style & kStyleItalic) FT_GlyphSlot_Oblique(face->glyph);
      ASSERT_EQ(
          FT_Render_Glyph(face->glyph, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO), 0);
      const FT_Bitmap& b = face->glyph->bitmap;
      std::vector<uint8_t> expected(size_t(width) * height, 0);
      for (unsigned row = 0; row < b.rows; ++row) {
        const uint8_t* line = b.buffer + ptrdiff_t(row) * b.pitch;
        for (unsigned col = 0; col < b.width; ++col) {
          uint8_t v = antialias ? line[col] : ((line[col / 8] >> (7 - col % 8)) & 1) * 255;
          const int32_t px = x + face->glyph->bitmap_left + int32_t(col);
          const int32_t py = font->baseline - face->glyph->bitmap_top + int32_t(row);
          ASSERT_TRUE(px >= 0 && px < width && py >= 0 && py < height) << text;
          expected[size_t(py) * width + size_t(px)] = v;
        }
      }
      int32_t differing = 0, inked = 0;
      for (int32_t py = 0; py < height; ++py) {
        for (int32_t px = 0; px < width; ++px) {
          const uint8_t got = antialias ? plane->data[size_t(py) * plane->bytesPerRow + size_t(px)]
                                        : uint8_t(ReadBitMapPixel(plane, px, py) ? 255 : 0);
          inked += got != 0;
          differing += got != expected[size_t(py) * width + size_t(px)];
        }
      }
      EXPECT_GT(inked, 20) << text << " " << style;
      EXPECT_EQ(differing, 0) << text << " " << style;
      FreeMaskOrAlpha(plane);
    }
  }
}

// Under a scale the glyphs are FreeType's own for the face transformed by the same matrix, each
// placed from the scaled baseline, the pen moved by the step formula with the kerning scaled by x
// alone: a kerned pair, mono and anti-aliased, at scales that stretch, squeeze and enlarge.
TEST_F(OutlineFonts, ScaledGlyphsAreFreeTypesOwnAtTheScaledSize) {
  qvFont* font = Open(":::default_sans", 30);
  ASSERT_NE(font, nullptr);
  BareFreeType bare;
  FT_Face face = bare.OpenBuiltin("Bitstream Vera Sans");
  const FT_UShort ppem = GetFontFace(font)->size->metrics.x_ppem;
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, ppem, 0), 0);
  const char* text = "AV";
  for (const auto& [xScale, yScale] :
       {std::pair{1.5, 2.0}, std::pair{0.5, 1.0}, std::pair{2.25, 2.25}}) {
    SetFontScale(font, xScale, yScale);
    FT_Matrix matrix{FT_Fixed(xScale * 65536), 0, 0, FT_Fixed(yScale * 65536)};
    FT_Set_Transform(face, &matrix, nullptr);
    for (int32_t style : {int32_t{0}, int32_t{kStyleAntialias}}) {
      const bool antialias = style != 0;
      const int32_t width = 160, height = 90, x = 6;
      qvPlane* plane = antialias ? AllocAlphaChannel(width, height, true)
                                 : AllocMask(width, height, true);
      ASSERT_NE(plane, nullptr);
      RenderTextRun(font, qvTextTarget{nullptr, plane}, x, 0, text, 2, style, kEncodingIso8859_1,
                    nullptr, kShapeMode);
      std::vector<uint8_t> expected(size_t(width) * height, 0);
      const FT_UInt a = FT_Get_Char_Index(face, 'A'), v = FT_Get_Char_Index(face, 'V');
      FT_Vector kerning{};
      ASSERT_EQ(FT_Get_Kerning(face, a, v, FT_KERNING_UNSCALED, &kerning), 0);
      ASSERT_LT(kerning.x, 0);
      int64_t pen = x;
      for (FT_UInt index : {a, v}) {
        ASSERT_EQ(FT_Load_Glyph(face, index, FT_LOAD_NO_AUTOHINT), 0);
        ASSERT_EQ(
            FT_Render_Glyph(face->glyph, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO),
            0);
        const FT_Bitmap& b = face->glyph->bitmap;
        for (unsigned row = 0; row < b.rows; ++row) {
          const uint8_t* line = b.buffer + ptrdiff_t(row) * b.pitch;
          for (unsigned col = 0; col < b.width; ++col) {
            const uint8_t value = antialias ? line[col]
                                            : ((line[col / 8] >> (7 - col % 8)) & 1) * 255;
            const int64_t px = pen + face->glyph->bitmap_left + int32_t(col);
            const int64_t py = font->baseline - face->glyph->bitmap_top + int32_t(row);
            ASSERT_TRUE(px >= 0 && px < width && py >= 0 && py < height) << xScale;
            if (value != 0) expected[size_t(py) * width + size_t(px)] = value;
          }
        }
        // The face is sized one pixel below the font's pixel size.
        pen += OutlineAdvance(face->glyph->advance.x, index == a ? kerning.x : 0, ppem,
                              face->units_per_EM, ppem + 1, xScale);
      }
      int32_t differing = 0, inked = 0;
      for (int32_t py = 0; py < height; ++py) {
        for (int32_t px = 0; px < width; ++px) {
          const uint8_t got = antialias ? plane->data[size_t(py) * plane->bytesPerRow + size_t(px)]
                                        : uint8_t(ReadBitMapPixel(plane, px, py) ? 255 : 0);
          inked += got != 0;
          differing += got != expected[size_t(py) * width + size_t(px)];
        }
      }
      EXPECT_GT(inked, 50) << xScale << " " << yScale << " " << style;
      EXPECT_EQ(differing, 0) << xScale << " " << yScale << " " << style;
      FreeMaskOrAlpha(plane);
    }
  }
}

// The pen step: trunc(((advance x 1024) / ppem + (kerning x 65536) / units per em) x pixel size
// / 65536), worked by hand.
TEST(OutlineFormulas, AdvanceAndKerning) {
  const struct {
    int64_t advance, kerning, ppem, unitsPerEm, pixelSize;
    double scale;
    int32_t step;
  } kSteps[] = {
      {640, 0, 20, 2048, 20, 1.0, 10},     // 10 px at ppem 20, pixel size equal
      {640, 0, 20, 2048, 21, 1.0, 10},     // 32768 x 21 / 65536 = 10.5: truncated
      {640, 0, 20, 2048, 22, 1.0, 11},     // one pixel more than ppem: 11
      {640, -154, 20, 2048, 20, 1.0, 8},   // (32768 - 4928) x 20 / 65536 = 8.49
      {640, -154, 20, 2048, 20, 2.0, 6},   // the kerning alone doubles: 22912 x 20 / 65536 = 6.99
      {0, -2048, 10, 2048, 10, 1.0, -10},  // kerning of one em to the left
      {640, 0, 0, 2048, 20, 1.0, 0},       // no ppem: no step
  };
  for (const auto& c : kSteps) {
    EXPECT_EQ(OutlineAdvance(c.advance, c.kerning, c.ppem, c.unitsPerEm, c.pixelSize, c.scale),
              c.step)
        << c.advance << " " << c.kerning << " " << c.pixelSize << " " << c.scale;
  }
  const struct {
    int64_t kerning, unitsPerEm, ppem;
    int32_t pixels;
  } kKernings[] = {
      {-154, 2048, 24, -1},    // -4928 x 24 / 65536 = -1.8: toward zero
      {-154, 2048, 40, -3},    // -3.0
      {-300, 2048, 100, -14},  // -9600 x 100 / 65536 = -14.6
      {77, 2048, 24, 0},      {100, 0, 24, 0},
  };
  for (const auto& c : kKernings) {
    EXPECT_EQ(OutlineKerningPixels(c.kerning, c.unitsPerEm, c.ppem), c.pixels) << c.kerning;
  }
}

TEST_F(OutlineFonts, MonoIsEvenSansIsNot) {
  qvFont* mono = Open(":::default_mono", 24);
  qvFont* sans = Open(":::default_sans", 24);
  ASSERT_NE(mono, nullptr);
  ASSERT_NE(sans, nullptr);
  EXPECT_EQ(Advance(mono, "iiii"), Advance(mono, "WWWW"));
  EXPECT_LT(Advance(sans, "iiii") * 2, Advance(sans, "WWWW"));
}

TEST_F(OutlineFonts, KerningOfPairsOnly) {
  qvFont* sans = Open(":::default_sans", 40);
  ASSERT_NE(sans, nullptr);
  EXPECT_LT(GetKerningCore(sans, "AV", 2, 0, kEncodingIso8859_1), 0);
  EXPECT_EQ(GetKerningCore(sans, "A", 1, 0, kEncodingIso8859_1), 0);
  EXPECT_EQ(GetKerningCore(sans, "AVA", 3, 0, kEncodingIso8859_1), 0);
  // The pair's kerning narrows the run by exactly the pen step's share of it.
  EXPECT_LT(Advance(sans, "AV"), Advance(sans, "A") + Advance(sans, "V"));
}

TEST_F(OutlineFonts, ASpaceWidensTheAdvanceNotTheInk) {
  qvFont* sans = Open(":::default_sans", 24);
  ASSERT_NE(sans, nullptr);
  qvTextExtent word, spaced, blank;
  MeasureTextRun(sans, "H", 1, 0, kEncodingIso8859_1, &word);
  MeasureTextRun(sans, "H ", 2, 0, kEncodingIso8859_1, &spaced);
  MeasureTextRun(sans, " ", 1, 0, kEncodingIso8859_1, &blank);
  EXPECT_GT(spaced.advance, word.advance);
  EXPECT_EQ(spaced.right, word.right);
  EXPECT_EQ(spaced.top, word.top);
  EXPECT_LT(word.top, 0);
  EXPECT_GT(blank.advance, 0);
  EXPECT_EQ(blank.left, 0);
  EXPECT_EQ(blank.top, 0);
  EXPECT_EQ(blank.right, 0);
}

TEST_F(OutlineFonts, StylesAndCacheAgree) {
  qvFont* sans = Open(":::default_sans", 24);
  ASSERT_NE(sans, nullptr);
  // Bold glyphs are emboldened: their ink is wider than the plain ones'; drawing twice (the
  // second time from the cache) and after a flush measures the same.
  const int32_t plain = Advance(sans, "mmmm");
  qvTextExtent thin, bold;
  MeasureTextRun(sans, "mmmm", 4, 0, kEncodingIso8859_1, &thin);
  MeasureTextRun(sans, "mmmm", 4, kStyleBold, kEncodingIso8859_1, &bold);
  EXPECT_GT(bold.right, thin.right);
  EXPECT_EQ(Advance(sans, "mmmm"), plain);
  FlushGlyphCache(sans);
  EXPECT_EQ(Advance(sans, "mmmm"), plain);
  // Twice the x scale: about twice the advance (the glyph transform scales it once).
  SetFontScale(sans, 2.0, 1.0);
  const int32_t wide = Advance(sans, "mmmm");
  EXPECT_GE(wide, plain * 2 - 4);
  EXPECT_LE(wide, plain * 2 + 4);
  SetFontScale(sans, 1.0, 1.0);
  EXPECT_EQ(Advance(sans, "mmmm"), plain);
}

// A glyph hold keeps what the caches do not (the cache off, bold glyphs, codes of 256 and above)
// from measuring to drawing, and no longer: a glyph is rendered once while it lives, again after
// it ends, and afresh after a scale changes the glyphs under it.
TEST_F(OutlineFonts, AGlyphHoldRendersEachGlyphOnce) {
  qvFont* uncached = nullptr;
  ASSERT_EQ(ResolveFontName(":::default_sans", 20, kFontEngineInbuilt, 0, false, &uncached), 0);
  qvFont* cached = Open(":::default_serif", 20);
  ASSERT_NE(cached, nullptr);
  struct Case {
    const char* what;
    qvFont* font;
    const char* text;
    int32_t style;
    int32_t encoding;
    uint64_t distinct;
  };
  const Case cases[] = {
      {"cache off, plain", uncached, "abcab", kStyleNormal, kEncodingIso8859_1, 3},
      {"cache off, anti-aliased", uncached, "abcab", kStyleAntialias, kEncodingIso8859_1, 3},
      {"cached font, bold", cached, "xyzzy", kStyleBold, kEncodingIso8859_1, 3},
      {"cached font, codes above 255", cached, "\xC4\x80\xC4\x81\xC4\x80", kStyleAntialias,
       kEncodingUtf8, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t length = std::strlen(c.text);
    qvPlane* plane = AllocAlphaChannel(400, 40, true);
    ASSERT_NE(plane, nullptr);
    uint64_t before = OutlineGlyphRenders();
    {
      qvGlyphHold hold;
      qvTextExtent e;
      MeasureTextRun(c.font, c.text, length, c.style, c.encoding, &e);
      {
        qvGlyphHold inner;  // a nested hold frees nothing at its end
      }
      RenderTextRun(c.font, qvTextTarget{nullptr, plane}, 0, 0, c.text, length, c.style, c.encoding,
                    nullptr, kShapeMode);
    }
    EXPECT_EQ(OutlineGlyphRenders() - before, c.distinct);
    // Held no more: measured again, rendered again (each occurrence, without a hold).
    before = OutlineGlyphRenders();
    qvTextExtent e;
    MeasureTextRun(c.font, c.text, length, c.style, c.encoding, &e);
    EXPECT_EQ(OutlineGlyphRenders() - before, c.encoding == kEncodingUtf8 ? 3u : length);
    FreeMaskOrAlpha(plane);
  }
  // A scale within the hold: the glyphs at the new scale, not the held ones.
  qvGlyphHold hold;
  const int32_t plain = Advance(uncached, "mmmm");
  SetFontScale(uncached, 2.0, 1.0);
  EXPECT_GE(Advance(uncached, "mmmm"), plain * 2 - 4);
  SetFontScale(uncached, 1.0, 1.0);
  EXPECT_EQ(Advance(uncached, "mmmm"), plain);
  // A font closed while the hold lives leaves nothing for the hold's end to free.
  qvFont* own = nullptr;
  ASSERT_EQ(OpenFontCore("Bitstream Vera Sans Mono", 20, kFontEngineInbuilt, 0, false, &own), 0);
  EXPECT_GT(Advance(own, "abc"), 0);
  ReleaseFont(own);
}

// A face read through the stream over the player's files: a ".ttf" path, and a stretch inside a
// container (as linked files are), whose reads start at the stretch.
TEST_F(OutlineFonts, FacesFromFilesAndStretches) {
  const qvBuiltinFace* mono = FindBuiltinFace("Bitstream Vera Sans Mono");
  qvtest::TempDir dir;
  std::vector<uint8_t> face(mono->data, mono->data + mono->size);
  qvtest::WriteBytes(dir.Path("mono.ttf"), face);
  // Sized once and filled in place (GCC 12 mistakes an insert into a grown vector for a
  // write out of bounds).
  std::vector<uint8_t> container(100 + face.size() + 50, 0xEE);
  std::copy(face.begin(), face.end(), container.begin() + 100);
  qvtest::WriteBytes(dir.Path("container.bin"), container);
  char chunk[2048];
  ASSERT_TRUE(MakeChunkName("mono.ttf", chunk, sizeof chunk, 100, face.size(), 0,
                            dir.Path("container.bin").c_str()));
  for (const std::string& name : {dir.Path("mono.ttf"), std::string(chunk)}) {
    qvFont font;
    ASSERT_TRUE(OpenOutlineFont(name.c_str(), 20, 1, &font)) << name;
    EXPECT_EQ(font.loadedName, "Bitstream Vera Sans Mono");
    qvTextExtent e;
    MeasureTextRun(&font, "Wi", 2, 0, kEncodingIso8859_1, &e);
    EXPECT_GT(e.advance, 10);
    CloseOutlineFont(&font);
  }
  // The stretch cut short: FreeType is handed what the file has, and the face does not open.
  ASSERT_TRUE(MakeChunkName("mono.ttf", chunk, sizeof chunk, 100, 5000, 0,
                            dir.Path("container.bin").c_str()));
  qvFont cut;
  EXPECT_FALSE(OpenOutlineFont(chunk, 20, 1, &cut));
}

// A family fontconfig has (Debian's DejaVu) opens as a system font when no ".font" has its name;
// one it lacks, or a size below 1, is refused with the name and size in the message.
TEST_F(OutlineFonts, SystemFontsByFamily) {
  qvFont* font = nullptr;
  ASSERT_EQ(ResolveFontName("DejaVu Sans", 24, kFontEngineNative, 1, false, &font), 0);
  EXPECT_EQ(font->kind, kFontKindSystem);
  EXPECT_EQ(font->height, 24);
  EXPECT_EQ(font->loadedName, "DejaVu Sans");
  EXPECT_TRUE(FontEngineDoesStyle(font, kStyleBold));
  EXPECT_FALSE(FontEngineDoesStyle(font, kStyleUnderlined));
  EXPECT_GT(Advance(font, "Hamburg", kStyleBold), Advance(font, "Hamburg"));
  for (const auto& [name, size] : {std::pair{"No Such Family", 24}, std::pair{"DejaVu Sans", 0}}) {
    EXPECT_EQ(ResolveFontName(name, size, kFontEngineNative, 1, false, &font), ERR_OPENFONT);
    EXPECT_EQ(std::string(GetErrorString()),
              std::string("Cannot open font ") + name + " with size " + std::to_string(size) + "!");
  }
}

// Two faces in a "ttcf" collection: each extracted alone opens in FreeType with its own names.
std::vector<uint8_t> Collection(const std::vector<std::vector<uint8_t>>& faces) {
  auto u32 = [](std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = uint8_t(x >> 24), v[at + 1] = uint8_t(x >> 16), v[at + 2] = uint8_t(x >> 8),
    v[at + 3] = uint8_t(x);
  };
  std::vector<uint8_t> out(12 + 4 * faces.size());
  std::memcpy(out.data(), "ttcf", 4);
  u32(out, 4, 0x00010000);
  u32(out, 8, uint32_t(faces.size()));
  for (size_t i = 0; i < faces.size(); ++i) {
    const std::vector<uint8_t>& f = faces[i];
    const size_t base = (out.size() + 3) & ~size_t{3};
    out.resize(base);
    u32(out, 12 + 4 * i, uint32_t(base));
    // The face's own bytes follow its directory's place; its tables' offsets move with it.
    out.insert(out.end(), f.begin(), f.end());
    const uint32_t tables = uint32_t(f[4]) << 8 | f[5];
    for (uint32_t t = 0; t < tables; ++t) {
      const size_t at = base + 12 + size_t{16} * t + 8;
      const uint32_t offset = uint32_t(out[at]) << 24 | uint32_t(out[at + 1]) << 16 |
                              uint32_t(out[at + 2]) << 8 | out[at + 3];
      u32(out, at, uint32_t(offset + base));
    }
  }
  return out;
}

TEST(FontFiles, CollectionFacesExtractAndOpen) {
  const qvBuiltinFace* sans = FindBuiltinFace("Bitstream Vera Sans");
  const qvBuiltinFace* mono = FindBuiltinFace("Bitstream Vera Sans Mono");
  std::vector<uint8_t> ttc = Collection(
      {{sans->data, sans->data + sans->size}, {mono->data, mono->data + mono->size}});
  qvMemoryFontBytes bytes(ttc.data(), ttc.size());
  std::vector<uint64_t> offsets;
  ASSERT_TRUE(ReadCollectionOffsets(bytes, &offsets));
  ASSERT_EQ(offsets.size(), 2u);
  const char* families[] = {"Bitstream Vera Sans", "Bitstream Vera Sans Mono"};
  for (size_t i = 0; i < 2; ++i) {
    std::string family, style;
    ASSERT_TRUE(ReadFontNameTable(bytes, offsets[i], 0, &family, &style));
    EXPECT_EQ(family, families[i]);
    EXPECT_EQ(style, "Roman");
    std::vector<uint8_t> face;
    ASSERT_TRUE(ExtractCollectionFace(bytes, offsets[i], &face));
    BareFreeType bare;
    FT_Face opened = bare.Open(face);
    ASSERT_NE(opened, nullptr);
    EXPECT_STREQ(opened->family_name, families[i]);
    EXPECT_EQ(FT_Set_Pixel_Sizes(opened, 20, 0), 0);
    EXPECT_EQ(FT_Load_Char(opened, 'g', FT_LOAD_RENDER), 0);
  }
  // A table that runs past the file's end is refused.
  std::vector<uint8_t> cut(ttc.begin(), ttc.begin() + long(ttc.size() - 100));
  qvMemoryFontBytes cutBytes(cut.data(), cut.size());
  std::vector<uint8_t> face;
  EXPECT_FALSE(ExtractCollectionFace(cutBytes, offsets[1], &face));
  // A face whose tables each claim the whole file would copy it once a table (a few kilobytes
  // growing to megabytes, again for every face of the collection): refused, as is a directory
  // that claims more tables than the file holds.
  std::vector<uint8_t> greedy = ttc;
  auto u32 = [&greedy](size_t at, uint32_t x) {
    for (int k = 0; k < 4; ++k) greedy[at + k] = uint8_t(x >> (24 - 8 * k));
  };
  const uint32_t tables = uint32_t(greedy[offsets[0] + 4]) << 8 | greedy[offsets[0] + 5];
  ASSERT_GT(tables, 1u);
  for (uint32_t t = 0; t < tables; ++t) {
    const size_t at = offsets[0] + 12 + size_t{16} * t;
    u32(at + 8, 0);
    u32(at + 12, uint32_t(greedy.size()));
  }
  qvMemoryFontBytes greedyBytes(greedy.data(), greedy.size());
  EXPECT_FALSE(ExtractCollectionFace(greedyBytes, offsets[0], &face));
  const uint8_t crowded[] = {0, 1, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 'n', 'a', 'm', 'e'};
  qvMemoryFontBytes crowdedBytes(crowded, sizeof crowded);
  EXPECT_FALSE(ExtractCollectionFace(crowdedBytes, 0, &face));
}

TEST(FontFiles, NameTableChecks) {
  const qvBuiltinFace* serif = FindBuiltinFace("Bitstream Vera Serif");
  std::vector<uint8_t> bytes(serif->data, serif->data + serif->size);
  std::string family, style;
  qvMemoryFontBytes whole(bytes.data(), bytes.size());
  ASSERT_TRUE(ReadFontNameTable(whole, 0, 0, &family, &style));
  EXPECT_EQ(family, "Bitstream Vera Serif");
  EXPECT_EQ(style, "Roman");
  // Cut short at every stretch of the header and the tables: refused, never read past the end.
  for (size_t size : {size_t{0}, size_t{3}, size_t{11}, size_t{100}, size_t{400}}) {
    qvMemoryFontBytes cut(bytes.data(), size);
    EXPECT_FALSE(ReadFontNameTable(cut, 0, 0, &family, &style)) << size;
  }
  // Another version word is not a font.
  std::vector<uint8_t> other = bytes;
  other[0] = 'x';
  qvMemoryFontBytes otherBytes(other.data(), other.size());
  EXPECT_FALSE(ReadFontNameTable(otherBytes, 0, 0, &family, &style));
}

TEST(FontFiles, StyleWords) {
  const struct {
    const char* style;
    int32_t weight, slant;
    bool regular;
  } kCases[] = {
      {"", 80, 0, false},
      {"Bold", 200, 0, false},
      {"bold italic", 200, 100, false},
      {"Extra-Light Oblique", 40, 110, false},
      {"Book", 75, 0, true},
      {"ROMAN", 80, 0, true},
      {"Semi Bold", 200, 0, false},  // the last word that names a weight wins
      {"Condensed", 80, 0, false},
  };
  for (const auto& c : kCases) {
    int32_t weight = -1, slant = -1;
    ApplyStyleWords(c.style, &weight, &slant);
    EXPECT_EQ(weight, c.weight) << c.style;
    EXPECT_EQ(slant, c.slant) << c.style;
    EXPECT_EQ(IsRegularStyleWord(c.style), c.regular) << c.style;
  }
}

}  // namespace
}  // namespace qv
