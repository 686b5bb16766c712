// Text layers restyled: a text output or print laid out again from what it was laid out from,
// with the style's text, colour or margins, shows exactly what the same text output gives when
// shown afresh, at the same place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/errors.h"
#include "display/displays.h"
#include "display/sprites.h"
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

class TextLayerStyleTest : public ::testing::Test {
 protected:
  // Each test needs a 96 x 40 navy display with layers on, so every text output becomes a layer
  // that LayerAt can fetch.
  void SetUp() override {
    ConfigureHeadlessScreen(qvScreenSetup{});
    ASSERT_EQ(test::OpenDisplayForTest(), 0);
    ASSERT_EQ(OpenLayerSystem(), 0);
    ASSERT_EQ(InitTextState(), 0);
    display = test::OpenCurrentDisplay(nullptr, {{"width", 96}, {"height", 40}, {"color", kNavy}});
    ASSERT_NE(display, nullptr);
    display->layersOn = 1;
  }
  void TearDown() override {
    test::CloseDisplayForTest();
    CloseLayerSystem();
  }
  // What the window shows.
  std::vector<uint32_t> Picture() {
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    if (!ReadWindowPixels(display->window, &pixels, &w, &h)) pixels.clear();
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
    return pixels;
  }
  // The display with only the text output of the request.
  std::vector<uint32_t> Fresh(const qvTextOutRequest& r) {
    EXPECT_EQ(FreeLayersCore(nullptr, display, false), 0);
    EXPECT_EQ(TextOutput(nullptr, r, {}), 0);
    return Picture();
  }
  qvDisplay* display = nullptr;
};

TEST_F(TextLayerStyleTest, ARestyledTextEqualsTheSameTextShownAfresh) {
  // Each case makes one change twice: once to the layer's layout state and once to a request, so
  // the two pictures must match.
  struct Case {
    const char* name;
    void (*change)(qvTextLayoutState* text);
    void (*request)(qvTextOutRequest* r);
  };
  const Case cases[] = {
      {"a longer text", [](qvTextLayoutState* t) { t->text = "Hello there"; },
       [](qvTextOutRequest* r) { r->text = "Hello there"; }},
      {"another colour", [](qvTextLayoutState* t) { t->style.colour = 0xFF0000; },
       [](qvTextOutRequest* r) {
         r->colour = 0xFF0000;
         r->colourGiven = true;
       }},
      {"centred lines",
       [](qvTextLayoutState* t) {
         t->text = "a\nlonger line";
         t->align = kCoordCenter;
       },
       [](qvTextOutRequest* r) {
         r->text = "a\nlonger line";
         r->align = kCoordCenter;
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Layers are freed at the start of each case so that layer 1 is always the new "Hi" output.
    ASSERT_EQ(FreeLayersCore(nullptr, display, false), 0);
    qvTextOutRequest r;
    r.x = 5;
    r.y = 7;
    r.text = "Hi";
    r.colour = 0xFFFF00;
    r.colourGiven = true;
    ASSERT_EQ(TextOutput(nullptr, r, {}), 0);
    qvLayer* layer = LayerAt(display->bgpic, 1);
    ASSERT_NE(layer, nullptr);
    qvLayerStyle s;
    InitLayerStyle(layer, &s);
    k.change(&s.text);
    // The change to s.text is flagged as an object change so that ApplyLayerStyleCore takes it up.
    s.changed |= kRestyleObject;
    ASSERT_EQ(ApplyLayerStyleCore(nullptr, display, display->bgpic, layer, &s, nullptr), 0);
    RefreshLayerRect(nullptr, 0, 0, 96, 40);
    const std::vector<uint32_t> restyled = Picture();
    // If nothing but navy showed, a blank restyle would match a blank fresh output, so text must
    // be visible here.
    ASSERT_NE(std::count(restyled.begin(), restyled.end(), kNavy),
              static_cast<ptrdiff_t>(restyled.size()));
    // The request is still at (5, 7); only the case's change is added to it.
    k.request(&r);
    EXPECT_EQ(restyled, Fresh(r));
  }
}

TEST_F(TextLayerStyleTest, AMovedTextKeepsItsPlaceWhenItsTextChanges) {
  qvTextOutRequest r;
  r.x = 5;
  r.y = 7;
  r.text = "Hi";
  ASSERT_EQ(TextOutput(nullptr, r, {}), 0);
  qvLayer* layer = LayerAt(display->bgpic, 1);
  qvLayerStyle s;
  InitLayerStyle(layer, &s);
  // The move is an offset from the layer's own position, so the result should equal the request
  // shifted by the same amounts.
  s.x = layer->base->x + 20;
  s.y = layer->base->y + 3;
  s.xGiven = s.yGiven = true;
  s.text.text = "Hello";
  s.changed |= kRestyleMove | kRestyleObject;
  ASSERT_EQ(ApplyLayerStyleCore(nullptr, display, display->bgpic, layer, &s, nullptr), 0);
  RefreshLayerRect(nullptr, 0, 0, 96, 40);
  const std::vector<uint32_t> restyled = Picture();
  // The text is moved and changed in one style; the fresh output at (5 + 20, 7 + 3) = (25, 10)
  // shows whether the move was kept.
  r.x += 20;
  r.y += 3;
  r.text = "Hello";
  EXPECT_EQ(restyled, Fresh(r));
}

}  // namespace
}  // namespace qv
