// Text into the output on its two roads: plain text (normal or anti-aliased) drawn line by line
// straight into the output, and any other laid out as a block first. Anti-aliased text on the
// fast road shows the pixels the general road shows; on either road a text measured and then
// drawn renders each distinct glyph of an uncached outline font once.
#include "display/text_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "display/displays.h"
#include "display/show.h"
#include "fixtures/display_setup.h"
#include "platform/window_services.h"
#include "text/fonts.h"
#include "text/outline_font.h"

namespace qv {
namespace {

constexpr uint32_t kNavy = 0x000080;
constexpr uint32_t kYellow = 0xFFFF00;

class TextOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigureHeadlessScreen(qvScreenSetup{});
    ASSERT_EQ(test::OpenDisplayForTest(), 0);
    ASSERT_EQ(InitTextState(), 0);
  }
  void TearDown() override {
    test::CloseDisplayForTest();
    FreeTextState(nullptr);
  }
  // Display `number`, 160 x 60 in navy, made current with its output the display.
  static qvDisplay* Open(int32_t number) {
    qvObjectId id{number, nullptr};
    qvDisplayTags t = test::TagsOf({{"width", 160}, {"height", 60}, {"color", kNavy}});
    qvDisplay* d = nullptr;
    EXPECT_EQ(CreateDisplayCore(nullptr, &id, false, &t, &d), 0);
    if (d == nullptr) return nullptr;
    EXPECT_EQ(OpenDisplayCore(nullptr, d, true), 0);
    SetCurrentDisplay(d);
    SetOutputTarget(d->bgpic);
    return d;
  }
  static std::vector<uint32_t> Picture(const qvDisplay* d) {
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    if (!ReadWindowPixels(d->window, &pixels, &w, &h)) pixels.clear();
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
    return pixels;
  }
  static qvTextOutRequest Text(int32_t x, int32_t y, const std::string& text) {
    qvTextOutRequest r;
    r.x = x;
    r.y = y;
    r.text = text;
    r.colour = kYellow;
    r.colourGiven = true;
    return r;
  }
  static qvFont* Outline(const char* name, int32_t cacheFlag) {
    qvFont* font = nullptr;
    EXPECT_EQ(ResolveFontName(name, 18, kFontEngineInbuilt, cacheFlag, false, &font), 0) << name;
    return font;
  }
};

// Forty distinct characters, measured and drawn: with the glyph cache off every one is rendered
// once, plain or anti-aliased, on the fast road, on the general road (an identity transform
// built from scales of 1, a bold tag) and printed.
TEST_F(TextOutputTest, EachDistinctGlyphIsRenderedOnceOnEitherRoad) {
  ASSERT_NE(Open(1), nullptr);
  qvFont* font = Outline(":::default_sans", 0);
  ASSERT_NE(font, nullptr);
  GetTextSettings()->font = font;
  const std::string forty = "ABCDEFGHIJKLMNOPQRSTabcdefghijklmnopqrst";
  enum Road { kFast, kIdentityTransform, kBoldTag, kPrint };
  struct Case {
    const char* what;
    Road road;
    int32_t style;
  };
  const Case cases[] = {
      {"fast road, plain", kFast, kStyleNormal},
      {"fast road, anti-aliased", kFast, kStyleAntialias},
      {"fast road, both flags", kFast, kStyleNormal | kStyleAntialias},
      {"general road, plain", kIdentityTransform, kStyleNormal},
      {"general road, anti-aliased", kIdentityTransform, kStyleAntialias},
      {"bold tag, anti-aliased", kBoldTag, kStyleAntialias},
      {"print, anti-aliased", kPrint, kStyleAntialias},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GetTextSettings()->style = c.style;
    qvTransformBlock unit;
    InitTransformBlock(&unit);
    qvTextOutRequest r = Text(2, 2, forty);
    if (c.road == kIdentityTransform) {
      r.transform = &unit;
      r.buildMatrix = true;
    }
    // The tag takes nothing away: "[b]" before the first letter makes the whole line bold.
    if (c.road == kBoldTag) r.text = "[b]" + forty;
    const uint64_t before = OutlineGlyphRenders();
    if (c.road == kPrint) {
      ASSERT_EQ(PrintText(nullptr, forty, true, {}), 0);
    } else {
      ASSERT_EQ(TextOutput(nullptr, r, {}), 0);
    }
    EXPECT_EQ(OutlineGlyphRenders() - before, forty.size());
  }
}

// Anti-aliased text drawn on the fast road and through the general road's block (the transform
// of scales 1 sends it there) gives the same pixels: inside the display, across its left and top
// edges, with ink left of the pen ("j"), with a trailing line feed, from the cache, without it,
// and through the system font engine.
TEST_F(TextOutputTest, AntiAliasedTextOnTheFastRoadShowsTheGeneralRoadsPixels) {
  qvDisplay* fast = Open(1);
  qvDisplay* general = Open(2);
  ASSERT_NE(fast, nullptr);
  ASSERT_NE(general, nullptr);
  struct Font {
    const char* what;
    qvFont* font;
  };
  std::vector<Font> fonts = {{"outline, cached", Outline(":::default_sans", 1)},
                             {"outline, cache off", Outline(":::default_serif", 0)}};
  qvFont* system = nullptr;
  if (ResolveFontName("DejaVu Sans", 18, kFontEngineNative, 1, false, &system) == 0 &&
      system->kind == kFontKindSystem) {
    fonts.push_back({"system", system});
  }
  struct Place {
    int32_t x, y;
    const char* text;
  };
  const Place places[] = {
      {4, 6, "Quillvane, 40 glyphs: Wavy Ag"},
      {-7, -5, "Edges: Tg"},
      {150, 50, "Off the corner"},
      {10, 20, "jump"},
      {3, 30, "Line feed\n"},
  };
  for (const Font& f : fonts) {
    ASSERT_NE(f.font, nullptr) << f.what;
    GetTextSettings()->font = f.font;
    GetTextSettings()->style = kStyleAntialias;
    for (const Place& p : places) {
      SCOPED_TRACE(std::string(f.what) + ": " + p.text);
      SetCurrentDisplay(fast);
      SetOutputTarget(fast->bgpic);
      ASSERT_EQ(TextOutput(nullptr, Text(p.x, p.y, p.text), {}), 0);
      SetCurrentDisplay(general);
      SetOutputTarget(general->bgpic);
      qvTransformBlock unit;
      InitTransformBlock(&unit);
      qvTextOutRequest r = Text(p.x, p.y, p.text);
      r.transform = &unit;
      r.buildMatrix = true;
      ASSERT_EQ(TextOutput(nullptr, r, {}), 0);
      const std::vector<uint32_t> drawn = Picture(fast);
      ASSERT_FALSE(drawn.empty());
      EXPECT_EQ(drawn, Picture(general));
      EXPECT_NE(std::count(drawn.begin(), drawn.end(), kNavy), std::ptrdiff_t(drawn.size()));
    }
  }
}

}  // namespace
}  // namespace qv
