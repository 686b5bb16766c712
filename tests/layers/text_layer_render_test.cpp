// Text layers drawn as the text is: a text layer shown larger (restyled to a scale, scaled to a
// size, a text object shown with a scale, every text on a display that scales its layers) is laid
// out at that size, not its 1x picture enlarged; a text's narrow edge as a layer is the edge the
// text engine draws; a text-object layer restyled to show another text object shows it. Each is
// compared by pixels with the same text drawn without layers, or shown afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/errors.h"
#include "display/displays.h"
#include "display/show.h"
#include "display/sprites.h"
#include "display/text_objects.h"
#include "display/text_output.h"
#include "fixtures/display_setup.h"
#include "layers/layer_refresh.h"
#include "layers/layer_style.h"
#include "layers/layers.h"
#include "platform/window_services.h"
#include "text/fonts.h"

namespace qv {
namespace {

constexpr uint32_t kNavy = 0x000080;
constexpr uint32_t kYellow = 0xFFFF00;

// The layer's scale or size changed, as SetLayerStyle and ScaleLayer change them.
void Restyle(qvDisplay* d, const qvTransformBlock& change) {
  qvLayer* layer = LayerAt(d->bgpic, 1);
  ASSERT_NE(layer, nullptr);
  qvLayerStyle s;
  InitLayerStyle(layer, &s);
  s.transform.scaleX = change.scaleX;
  s.transform.scaleY = change.scaleY;
  s.transform.width = change.width;
  s.transform.height = change.height;
  s.changed |= kRestyleGeometry;
  ASSERT_EQ(ApplyLayerStyleCore(nullptr, d, d->bgpic, layer, &s, nullptr), 0);
}

// The largest difference of one colour channel between two pictures of the same size (256 when
// the sizes differ).
int32_t LargestChannelDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size()) return 256;
  int32_t largest = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    for (int shift = 0; shift < 24; shift += 8) {
      const int32_t p = static_cast<int32_t>((a[i] >> shift) & 0xFF);
      const int32_t q = static_cast<int32_t>((b[i] >> shift) & 0xFF);
      largest = std::max(largest, p > q ? p - q : q - p);
    }
  }
  return largest;
}

class TextLayerRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigureHeadlessScreen(qvScreenSetup{});
    ASSERT_EQ(test::OpenDisplayForTest(), 0);
    ASSERT_EQ(OpenLayerSystem(), 0);
    ASSERT_EQ(InitTextState(), 0);
  }
  void TearDown() override {
    FreeAllTextObjects(nullptr);
    test::CloseDisplayForTest();
    CloseLayerSystem();
    // The fonts opened.
    FreeTextState(nullptr);
  }
  // Display `number` opened with the tags and made current, its output the display.
  qvDisplay* Open(int32_t number, const test::TagList& tags) {
    qvObjectId id{number, nullptr};
    qvDisplayTags t = test::TagsOf(tags);
    qvDisplay* d = nullptr;
    EXPECT_EQ(CreateDisplayCore(nullptr, &id, false, &t, &d), 0);
    if (d == nullptr) return nullptr;
    EXPECT_EQ(OpenDisplayCore(nullptr, d, true), 0);
    SetCurrentDisplay(d);
    SetOutputTarget(d->bgpic);
    return d;
  }
  // The text settings: an outline face without anti-aliasing (its glyphs exact at any size), or
  // the built-in bitmap font.
  static void UseOutlineFont(int32_t size) {
    qvFont* font = nullptr;
    ASSERT_EQ(ResolveFontName(":::default_sans", size, kFontEngineInbuilt, 1, false, &font), 0);
    GetTextSettings()->font = font;
    GetTextSettings()->style = kStyleNormal;
  }
  // What the window shows.
  static std::vector<uint32_t> Picture(const qvDisplay* d) {
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    if (!ReadWindowPixels(d->window, &pixels, &w, &h)) pixels.clear();
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
    return pixels;
  }
  static void Recompose(const qvDisplay* d) {
    RefreshLayerRect(nullptr, 0, 0, d->bgpic->width, d->bgpic->height);
  }
  static qvTextOutRequest Text(int32_t x, int32_t y, const char* text) {
    qvTextOutRequest r;
    r.x = x;
    r.y = y;
    r.text = text;
    r.colour = kYellow;
    r.colourGiven = true;
    return r;
  }
  // The same text at a scale, drawn on a fresh display without layers.
  std::vector<uint32_t> ScaledWithoutLayers(int32_t number, int32_t width, int32_t height,
                                            int32_t x, int32_t y, const char* text, double sx,
                                            double sy) {
    qvDisplay* d = Open(number, {{"width", width}, {"height", height}, {"color", kNavy}});
    if (d == nullptr) return {};
    qvTransformBlock t;
    InitTransformBlock(&t);
    t.scaleX = sx;
    t.scaleY = sy;
    qvTextOutRequest r = Text(x, y, text);
    r.transform = &t;
    r.buildMatrix = true;
    EXPECT_EQ(TextOutput(nullptr, r, {}), 0);
    return Picture(d);
  }
  static bool Plain(const std::vector<uint32_t>& picture) {
    return std::count(picture.begin(), picture.end(), kNavy) ==
           static_cast<ptrdiff_t>(picture.size());
  }
};

// Scaled after it was made, by a scale or by a size, or shown as a text object with a scale: the
// text is as sharp as the same text drawn at that scale without layers.
TEST_F(TextLayerRenderTest, AScaledTextLayerIsTheTextLaidOutAtThatSize) {
  UseOutlineFont(12);
  struct Case {
    const char* name;
    double sx, sy;
    void (*make)(qvDisplay* d, double sx, double sy);
  };
  const Case cases[] = {
      {"scalex and scaley", 2, 2,
       [](qvDisplay* d, double sx, double sy) {
         ASSERT_EQ(TextOutput(nullptr, Text(4, 6, "Hello"), {}), 0);
         qvTransformBlock t;
         InitTransformBlock(&t);
         t.scaleX = sx;
         t.scaleY = sy;
         Restyle(d, t);
       }},
      {"unequal scales", 3, 2,
       [](qvDisplay* d, double sx, double sy) {
         ASSERT_EQ(TextOutput(nullptr, Text(4, 6, "Hello"), {}), 0);
         qvTransformBlock t;
         InitTransformBlock(&t);
         t.scaleX = sx;
         t.scaleY = sy;
         Restyle(d, t);
       }},
      {"a size twice the text's (ScaleLayer)", 2, 2,
       [](qvDisplay* d, double, double) {
         ASSERT_EQ(TextOutput(nullptr, Text(4, 6, "Hello"), {}), 0);
         qvLayer* layer = LayerAt(d->bgpic, 1);
         ASSERT_NE(layer, nullptr);
         qvTransformBlock t;
         InitTransformBlock(&t);
         t.width = 2 * layer->base->width;
         t.height = 2 * layer->base->height;
         Restyle(d, t);
       }},
      {"a text shown at a scale, scaled again", 3, 3,
       [](qvDisplay* d, double, double) {
         qvTransformBlock shown;
         InitTransformBlock(&shown);
         shown.scaleX = shown.scaleY = 2;
         qvTextOutRequest r = Text(4, 6, "Hello");
         r.transform = &shown;
         r.buildMatrix = true;
         ASSERT_EQ(TextOutput(nullptr, r, {}), 0);
         qvTransformBlock t;
         InitTransformBlock(&t);
         t.scaleX = t.scaleY = 1.5;
         Restyle(d, t);
       }},
      {"a text object shown with a scale", 2, 2,
       [](qvDisplay*, double sx, double sy) {
         qvTextObjectRequest r;
         r.text = "Hello";
         r.colour = kYellow;
         r.colourGiven = true;
         qvObjectId id{1, nullptr};
         ASSERT_EQ(CreateTextObjectCore(nullptr, &id, false, r, {}), 0);
         qvTransformBlock t;
         InitTransformBlock(&t);
         t.scaleX = sx;
         t.scaleY = sy;
         qvDisplayObjectRequest show;
         show.kind = kObjectTextObject;
         show.id = id;
         show.x = 4;
         show.y = 6;
         show.transform = &t;
         show.buildMatrix = true;
         ASSERT_EQ(DisplayObjectCore(nullptr, show, nullptr, nullptr), 0);
       }},
  };
  int32_t number = 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    qvDisplay* d = Open(number++, {{"width", 120}, {"height", 60}, {"color", kNavy}});
    ASSERT_NE(d, nullptr);
    d->layersOn = 1;
    k.make(d, k.sx, k.sy);
    Recompose(d);
    const std::vector<uint32_t> layered = Picture(d);
    ASSERT_FALSE(Plain(layered));
    EXPECT_EQ(layered, ScaledWithoutLayers(number++, 120, 60, 4, 6, "Hello", k.sx, k.sy));
  }
}

// A display that scales its layers draws its text at the window's size: the window shows what a
// display of the window's size shows of the text at the display's scale.
TEST_F(TextLayerRenderTest, TextOnALayerScaledDisplayIsLaidOutAtTheWindowsSize) {
  UseOutlineFont(12);
  qvDisplay* d = Open(1, {{"width", 60},
                          {"height", 30},
                          {"color", kNavy},
                          {"scalemode", 2},
                          {"scalewidth", 120},
                          {"scaleheight", 60}});
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->scaleX, 2.0);
  ASSERT_EQ(d->scaleY, 2.0);
  ASSERT_TRUE(d->layersOn);
  ASSERT_EQ(TextOutput(nullptr, Text(4, 6, "Hello"), {}), 0);
  Recompose(d);
  const std::vector<uint32_t> layered = Picture(d);
  ASSERT_EQ(layered.size(), size_t{120 * 60});
  ASSERT_FALSE(Plain(layered));
  EXPECT_EQ(layered, ScaledWithoutLayers(2, 120, 60, 8, 12, "Hello", 2, 2));
}

// A text's edge as a layer's border is the text engine's edge, the square round each pixel: the
// edged text layer shows what the same text shows without layers, in each font kind.
TEST_F(TextLayerRenderTest, AnEdgedTextLayerEqualsTheEdgedTextWithoutLayers) {
  struct Case {
    const char* name;
    int32_t outlineSize;  // 0: the built-in bitmap font
    bool antialias;
    int32_t edge;
    // Anti-aliased text is blended over its edge in the block without layers and over the
    // border with them: the two roundings may differ by one.
    int32_t tolerance;
  };
  const Case cases[] = {
      {"bitmap font, edge 1", 0, false, 1, 0},
      {"bitmap font, edge 3", 0, false, 3, 0},
      {"outline font, edge 1", 14, false, 1, 0},
      {"outline font, edge 2", 14, false, 2, 0},
      {"anti-aliased outline font, edge 1", 14, true, 1, 1},
      {"anti-aliased outline font, edge 3", 14, true, 3, 1},
  };
  int32_t number = 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.outlineSize > 0) {
      UseOutlineFont(k.outlineSize);
    } else {
      GetTextSettings()->font = nullptr;
    }
    GetTextSettings()->style = kStyleEdge | (k.antialias ? kStyleAntialias : 0);
    GetTextSettings()->edgeColour = 0xFF0000;
    GetTextSettings()->edgeSize = k.edge;
    std::vector<uint32_t> pictures[2];
    for (int layers = 0; layers < 2; ++layers) {
      qvDisplay* d = Open(number++, {{"width", 80}, {"height", 30}, {"color", kNavy}});
      ASSERT_NE(d, nullptr);
      d->layersOn = layers;
      ASSERT_EQ(TextOutput(nullptr, Text(6, 8, "Hi, W"), {}), 0);
      if (layers) {
        qvLayer* layer = LayerAt(d->bgpic, 1);
        ASSERT_NE(layer, nullptr);
        ASSERT_TRUE(layer->border.on);
        Recompose(d);
      }
      pictures[layers] = Picture(d);
    }
    ASSERT_FALSE(Plain(pictures[0]));
    if (k.tolerance == 0) {
      EXPECT_EQ(pictures[1], pictures[0]);
    } else {
      EXPECT_LE(LargestChannelDifference(pictures[1], pictures[0]), k.tolerance);
    }
  }
}

// SetLayerStyle with another text object's id (or a text layer made a text-object layer) shows
// that object where the layer stands, as showing it there afresh does.
TEST_F(TextLayerRenderTest, ATextObjectLayerRestyledToAnotherObjectShowsIt) {
  UseOutlineFont(12);
  qvDisplay* d = Open(1, {{"width", 100}, {"height", 40}, {"color", kNavy}});
  ASSERT_NE(d, nullptr);
  d->layersOn = 1;
  auto make = [](int32_t number, const char* text, uint32_t colour) {
    qvTextObjectRequest r;
    r.text = text;
    r.colour = colour;
    r.colourGiven = true;
    qvObjectId id{number, nullptr};
    ASSERT_EQ(CreateTextObjectCore(nullptr, &id, false, r, {}), 0);
  };
  make(1, "Hello", kYellow);
  make(2, "World wide", 0x00FF00);
  auto show = [](int32_t number) {
    qvDisplayObjectRequest r;
    r.kind = kObjectTextObject;
    r.id = {number, nullptr};
    r.x = 5;
    r.y = 7;
    ASSERT_EQ(DisplayObjectCore(nullptr, r, nullptr, nullptr), 0);
  };
  show(2);
  Recompose(d);
  const std::vector<uint32_t> fresh = Picture(d);
  ASSERT_FALSE(Plain(fresh));

  for (bool fromTextOut : {false, true}) {
    SCOPED_TRACE(fromTextOut ? "a text output layer given {type = TEXTOBJECT, id = 2}"
                             : "a text-object layer given {id = 2}");
    ASSERT_EQ(FreeLayersCore(nullptr, d, false), 0);
    if (fromTextOut) {
      ASSERT_EQ(TextOutput(nullptr, Text(5, 7, "Hello"), {}), 0);
    } else {
      show(1);
    }
    qvLayer* layer = LayerAt(d->bgpic, 1);
    ASSERT_NE(layer, nullptr);
    qvLayerStyle s;
    InitLayerStyle(layer, &s);
    if (fromTextOut) StartLayerKind(layer, kObjectTextObject, &s);
    s.id = {2, nullptr};
    s.idGiven = true;
    s.changed |= kRestyleObject;
    ASSERT_EQ(ApplyLayerStyleCore(nullptr, d, d->bgpic, layer, &s, nullptr), 0);
    EXPECT_EQ(layer->kind, kObjectTextObject);
    EXPECT_EQ(layer->id.number, 2);
    Recompose(d);
    EXPECT_EQ(Picture(d), fresh);
  }
}

}  // namespace
}  // namespace qv
