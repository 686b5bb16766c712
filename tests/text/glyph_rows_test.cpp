// The cached glyph road against its references: the word-wide coverage copy against the byte
// loop, and text drawn from the glyph caches and the step tables against the same text drawn
// with every glyph, index and kerning taken from the face afresh.
#include "text/glyph_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/image.h"
#include "text/fonts.h"

namespace qv {
namespace {

// Every width up to past two 16-byte words, at odd source and target offsets, over coverage with
// runs of zeros: the same bytes as the byte loop, and the guard bytes around each row untouched.
TEST(GlyphRows, WordCopyEqualsTheByteLoop) {
  std::mt19937 random(7);
  constexpr int32_t kRows = 3, kPitch = 64, kGuard = 5;
  for (int32_t width = 0; width <= 40; ++width) {
    for (int32_t offset : {0, 1, 7}) {
      std::vector<uint8_t> src(size_t{kRows} * kPitch);
      for (uint8_t& b : src) b = random() % 3 == 0 ? 0 : uint8_t(random());
      std::vector<uint8_t> fast(size_t{kRows} * kPitch);
      for (uint8_t& b : fast) b = uint8_t(random());
      std::vector<uint8_t> slow = fast;
      const uint8_t* s = src.data() + offset;
      CopyCoverageRows(s, kPitch, fast.data() + kGuard + offset, kPitch, width, kRows);
      CopyCoverageRowsScalar(s, kPitch, slow.data() + kGuard + offset, kPitch, width, kRows);
      EXPECT_EQ(fast, slow) << "width " << width << " offset " << offset;
    }
  }
}

// Padded rows (pitch a multiple of 16, zeros past the width) merged whole give the bytes of the
// byte loop over the glyph's width, the bytes past the glyph written back as they were; at row
// counts that take every block of rows the merge loads before it stores (8, 4, 2, 1, and more
// than one block of 8), and with no row at all.
TEST(GlyphRows, PaddedMergeEqualsTheByteLoop) {
  std::mt19937 random(11);
  constexpr int32_t kTargetPitch = 80;
  for (int32_t rows : {0, 1, 2, 3, 4, 7, 8, 9, 15, 23}) {
    for (int32_t width = 1; width <= 48; ++width) {
      const int32_t pitch = PaddedPitch(width);
      ASSERT_EQ(pitch % 16, 0);
      ASSERT_GE(pitch, width);
      std::vector<uint8_t> glyph(size_t(rows) * size_t(pitch) + 1, 0);
      for (int32_t row = 0; row < rows; ++row) {
        for (int32_t x = 0; x < width; ++x)
          glyph[size_t(row) * size_t(pitch) + size_t(x)] = random() % 3 == 0 ? 0
                                                                             : uint8_t(random());
      }
      for (int32_t offset : {0, 3, kTargetPitch - pitch}) {
        std::vector<uint8_t> fast(size_t(rows + 1) * kTargetPitch);
        for (uint8_t& b : fast) b = uint8_t(random());
        std::vector<uint8_t> slow = fast;
        MergePaddedCoverageRows(glyph.data(), pitch, fast.data() + offset, kTargetPitch, rows);
        CopyCoverageRowsScalar(glyph.data(), pitch, slow.data() + offset, kTargetPitch, width,
                               rows);
        EXPECT_EQ(fast, slow) << "rows " << rows << " width " << width << " offset " << offset;
      }
    }
  }
}

struct Drawn {
  std::vector<uint8_t> pixels;
  qvTextExtent extent{};
};

// The text drawn in shape mode into a plane wide enough for it, and measured.
Drawn Draw(const qvFont* font, const std::string& text, int32_t style, int32_t encoding) {
  const bool antialias = (style & kStyleAntialias) != 0;
  constexpr int32_t kWidth = 900, kHeight = 60;
  qvPlane* plane = antialias ? AllocAlphaChannel(kWidth, kHeight, true)
                             : AllocMask(kWidth, kHeight, true);
  Drawn out;
  if (plane == nullptr) return out;
  RenderTextRun(font, qvTextTarget{nullptr, plane}, 3, 2, text.data(), text.size(), style, encoding,
                nullptr, kShapeMode);
  out.pixels.assign(plane->data, plane->data + size_t(plane->bytesPerRow) * kHeight);
  MeasureTextRun(font, text.data(), text.size(), style, encoding, &out.extent);
  FreeMaskOrAlpha(plane);
  return out;
}

bool SameExtent(const qvTextExtent& a, const qvTextExtent& b) {
  return a.advance == b.advance && a.left == b.left && a.top == b.top && a.right == b.right &&
         a.bottom == b.bottom && a.height == b.height;
}

class CachedText : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(InitTextState(), 0); }
  void TearDown() override { FreeTextState(nullptr); }
};

// Kerned pairs ("AV", "To", "y."), a code above 255 between two kerned letters, a space: drawn
// twice from the cache (the second time every glyph and step a hit) they give the pixels and the
// extent of the uncached font, at scale 1 and after the x scale changed the steps.
TEST_F(CachedText, OutlineCacheHitsDrawAsTheFace) {
  qvFont* cached = nullptr;
  qvFont* plain = nullptr;
  ASSERT_EQ(ResolveFontName(":::default_sans", 30, kFontEngineInbuilt, 1, false, &cached), 0);
  ASSERT_EQ(ResolveFontName(":::default_sans", 30, kFontEngineInbuilt, 0, false, &plain), 0);
  ASSERT_NE(cached, plain);
  const struct {
    const char* text;
    int32_t encoding;
  } kTexts[] = {
      {"AVATAR To y. Wo\xC4V", kEncodingIso8859_1},
      {"AV\xE2\x82\xAC"
       "AV T\xC3\xB6",
       kEncodingUtf8},
  };
  for (double xScale : {1.0, 1.7}) {
    SetFontScale(cached, xScale, 1.0);
    SetFontScale(plain, xScale, 1.0);
    for (int32_t style : {int32_t{0}, int32_t{kStyleAntialias}}) {
      for (const auto& t : kTexts) {
        const Drawn expected = Draw(plain, t.text, style, t.encoding);
        for (int pass = 0; pass < 2; ++pass) {
          const Drawn got = Draw(cached, t.text, style, t.encoding);
          EXPECT_EQ(got.pixels, expected.pixels)
              << t.text << " style " << style << " scale " << xScale << " pass " << pass;
          EXPECT_TRUE(SameExtent(got.extent, expected.extent)) << t.text;
        }
      }
    }
  }
}

// Cached glyphs merge their padded rows only where the plane has room for them. Over a plane
// already inked, with the line running off the right edge, cut by a clip box and starting left
// of the plane, a narrow plane gets the bytes of the same part of a wide one (where every glyph
// has room), and the cached outline font the bytes of the uncached one; on both engines.
TEST_F(CachedText, CacheHitsAtThePlaneEdgesDrawAsTheFace) {
  qvFont* cached = nullptr;
  qvFont* plain = nullptr;
  qvFont* system = nullptr;
  ASSERT_EQ(ResolveFontName(":::default_sans", 24, kFontEngineInbuilt, 1, false, &cached), 0);
  ASSERT_EQ(ResolveFontName(":::default_sans", 24, kFontEngineInbuilt, 0, false, &plain), 0);
  ASSERT_EQ(ResolveFontName("DejaVu Sans", 24, kFontEngineNative, 1, false, &system), 0);
  const std::string text = "WMW@mw AV";
  constexpr int32_t kNarrow = 61, kWide = 200, kHeight = 30;
  // The first kNarrow columns of the text drawn twice (the second time from the cache).
  auto draw = [&](const qvFont* font, int32_t width, int32_t x, const qvClipBox* clip) {
    qvPlane* plane = AllocAlphaChannel(width, kHeight, true);
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t i = 0; i < plane->bytesPerRow; ++i)
        plane->data[y * plane->bytesPerRow + i] = uint8_t(i * 7 + y * 13);
    }
    for (int pass = 0; pass < 2; ++pass) {
      RenderTextRun(font, qvTextTarget{nullptr, plane}, x, 1, text.data(), text.size(),
                    kStyleAntialias, kEncodingIso8859_1, clip, kShapeMode);
    }
    std::vector<uint8_t> bytes;
    for (int32_t y = 0; y < kHeight; ++y) {
      const uint8_t* row = plane->data + size_t(y) * size_t(plane->bytesPerRow);
      bytes.insert(bytes.end(), row, row + kNarrow);
    }
    FreeMaskOrAlpha(plane);
    return bytes;
  };
  const qvClipBox clip{5, 4, 30, 12};
  const qvClipBox edge{0, 0, kNarrow, kHeight};
  for (int32_t x : {-9, 0, 2, 17}) {
    EXPECT_EQ(draw(cached, kNarrow, x, nullptr), draw(cached, kWide, x, &edge)) << x;
    EXPECT_EQ(draw(system, kNarrow, x, nullptr), draw(system, kWide, x, &edge)) << x;
    EXPECT_EQ(draw(cached, kNarrow, x, nullptr), draw(plain, kNarrow, x, nullptr)) << x;
    EXPECT_EQ(draw(cached, kNarrow, x, &clip), draw(plain, kNarrow, x, &clip)) << x;
    EXPECT_EQ(draw(system, kNarrow, x, &clip), draw(system, kWide, x, &clip)) << x;
  }
}

// A glyph that first enters the cache in the middle of a line (a tall capital after letters
// cached before, with a clip box that cuts the capital but not the small letters) is clipped
// there and where it comes again in the same line, as the uncached face draws it.
TEST_F(CachedText, GlyphCachedMidLineIsClippedLikeTheFace) {
  qvFont* cached = nullptr;
  qvFont* plain = nullptr;
  ASSERT_EQ(ResolveFontName(":::default_sans", 24, kFontEngineInbuilt, 1, false, &cached), 0);
  ASSERT_EQ(ResolveFontName(":::default_sans", 24, kFontEngineInbuilt, 0, false, &plain), 0);
  constexpr int32_t kWidth = 200, kHeight = 40;
  auto draw = [&](const qvFont* font, const std::string& text, const qvClipBox* clip,
                  std::vector<uint8_t>* out) {
    qvPlane* plane = AllocAlphaChannel(kWidth, kHeight, true);
    ASSERT_NE(plane, nullptr);
    RenderTextRun(font, qvTextTarget{nullptr, plane}, 4, 2, text.data(), text.size(),
                  kStyleAntialias, kEncodingIso8859_1, clip, kShapeMode);
    out->assign(plane->data, plane->data + size_t(plane->bytesPerRow) * kHeight);
    FreeMaskOrAlpha(plane);
  };
  // The small letters alone, to find the rows they leave clear above them.
  std::vector<uint8_t> small;
  draw(cached, "ace", nullptr, &small);
  int32_t inkTop = kHeight;
  for (int32_t y = 0; y < kHeight && inkTop == kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      if (small[size_t(y) * kWidth + size_t(x)] != 0) {
        inkTop = y;
        break;
      }
    }
  }
  ASSERT_LT(inkTop, kHeight);
  const qvClipBox clip{0, inkTop, kWidth, kHeight - inkTop};
  // The second capital is followed by the pair the first one made known: it is drawn from the
  // tables alone.
  const std::string text = "a\xC0\x65\xC0\x65";
  std::vector<uint8_t> got, expected;
  draw(plain, text, &clip, &expected);
  for (int pass = 0; pass < 2; ++pass) {
    draw(cached, text, &clip, &got);
    EXPECT_EQ(got, expected) << "pass " << pass;
  }
  for (int32_t y = 0; y < inkTop; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) ASSERT_EQ(got[size_t(y) * kWidth + size_t(x)], 0) << y;
  }
}

// The system engine: a line drawn from the cache equals the line drawn with its cache emptied
// before, and a new x scale is not answered with the old scale's kerning.
TEST_F(CachedText, SystemCacheHitsDrawAsTheFace) {
  qvFont* font = nullptr;
  ASSERT_EQ(ResolveFontName("DejaVu Sans", 30, kFontEngineNative, 1, false, &font), 0);
  ASSERT_EQ(font->kind, kFontKindSystem);
  const std::string text = "AVATAR To y. Wo\xC4V";
  for (int32_t style : {int32_t{kStyleAntialias}, int32_t{0}}) {
    FlushGlyphCache(font);
    const Drawn fresh = Draw(font, text, style, kEncodingIso8859_1);
    const Drawn hit = Draw(font, text, style, kEncodingIso8859_1);
    EXPECT_EQ(hit.pixels, fresh.pixels) << style;
    EXPECT_TRUE(SameExtent(hit.extent, fresh.extent));
  }
  const int32_t narrow = GetKerningCore(font, "AV", 2, 0, kEncodingIso8859_1);
  ASSERT_LT(narrow, 0);
  SetFontScale(font, 3.0, 1.0);
  const int32_t wide = GetKerningCore(font, "AV", 2, 0, kEncodingIso8859_1);
  EXPECT_LT(wide, narrow * 2);
  SetFontScale(font, 1.0, 1.0);
  EXPECT_EQ(GetKerningCore(font, "AV", 2, 0, kEncodingIso8859_1), narrow);
}

}  // namespace
}  // namespace qv
