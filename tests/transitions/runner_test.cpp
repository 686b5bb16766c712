// The runner's roads that no single family shows: a display resized under a blocking transition
// (the command runs it again, with no second layer left behind), and a layer transition in
// real-time layer mode (the effect draws into the layer's render and the stack is recomposed
// each frame).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/random.h"
#include "base/support.h"
#include "core/layer_system.h"
#include "display/async_draw.h"
#include "display/bgpics.h"
#include "display/brushes.h"
#include "display/displays.h"
#include "display/show.h"
#include "display/sprites.h"
#include "fixtures/display_setup.h"
#include "fx_fixture.h"
#include "layers/layer_refresh.h"
#include "layers/layers.h"
#include "platform/loop.h"
#include "platform/window_services.h"
#include "transitions/transitions.h"

namespace qv {
namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRed = 0xFF0000;

uint32_t Pixel(const qvBitMap* b, int32_t x, int32_t y) {
  return reinterpret_cast<const uint32_t*>(b->pixels +
                                           static_cast<ptrdiff_t>(y) * b->bytesPerRow)[x] &
         0xFFFFFF;
}

struct Observed {
  int32_t frames = 0;
  std::function<void(const qvFXContext*)> check;
};

void Observe(const qvFXContext* c, void* data) {
  auto* o = static_cast<Observed*>(data);
  ++o->frames;
  if (o->check) o->check(c);
}

class RunnerTest : public fxtest::LayerDisplayFixture<::testing::Test> {
 protected:
  void SetUp() override { OpenLayerDisplay(40, 30, kWhite); }
  void Brush(int32_t number, int32_t width, int32_t height, uint32_t colour) {
    qvObjectId id{number, nullptr};
    DeleteBrushNode(nullptr, id);  // a brush of the number (a masked one) goes first
    qvBrush* brush = nullptr;
    ASSERT_EQ(AllocBrush(&id, false, width, height, colour, false, false, false, false, &brush), 0);
  }
  // Runs the request as the commands do: again while the runner asks for a restart. The number of
  // runs.
  int32_t RunAsCommand(qvFXContext* r) {
    int32_t runs = 0;
    for (;;) {
      ++runs;
      EXPECT_EQ(RunTransition(r, nullptr), 0);
      if (!r->restart || runs > 3) return runs;
      r->restart = 0;
    }
  }
  // BGPics through reveals, a wipe, a crossfade and a dissolve (whatever their first frame draws
  // is its own), layers off and on (a layer on either picture; `layersOff` false: on only), to a
  // picture of the same size and of another: every write to the window until the first frame is
  // drawn is recorded with the picture it left, any of which the window system may have shown.
  // None shows a pixel of the new picture where the first frame does not show it, and the first
  // shows, pixel by pixel, the old picture or the first frame. The window's pictures before and
  // after are read from it; an unscaled display's are computed as well.
  void ExpectNothingOfTheNewPictureBeforeTheFirstFrame(bool unscaled, bool layersOff) {
    constexpr uint32_t kGreen = 0x00FF00;
    Brush(2, 6, 6, kRed);
    Brush(3, 6, 6, kGreen);
    const int32_t effects[] = {0, 10, 24, 30, 38, 97, 114, 138};
    int32_t next = 20;
    for (bool layers : {false, true}) {
      if (!layers && !layersOff) continue;
      for (int32_t width : {40, 48}) {
        for (int32_t effect : effects) {
          const int32_t height = width * 3 / 4;
          SCOPED_TRACE(std::string(layers ? "layers on, " : "layers off, ") +
                       FXEffectRow(effect).name + " to " + std::to_string(width) + "x" +
                       std::to_string(height));
          display->layersOn = layers ? 1 : 0;
          qvObjectId oldId{next, nullptr}, newId{next + 1, nullptr};
          next += 2;
          qvBGPic* b = nullptr;
          ASSERT_EQ(CreateColorBGPic(&oldId, false, 40, 30, 0, &b), 0);
          fxtest::Paint(b->current.bitmap, fxtest::OldPixel);
          ASSERT_EQ(CreateColorBGPic(&newId, false, width, height, 0, &b), 0);
          fxtest::Paint(b->current.bitmap, fxtest::PatternPixel);
          if (layers) {
            ASSERT_EQ(
                DisplayBGPicCore(nullptr, newId, kPositionNotGiven, kPositionNotGiven, nullptr), 0);
            ASSERT_EQ(
                InsertObjectLayer(nullptr, display, 0, kObjectBrush, {3, nullptr}, 20, 10, false),
                0);
          }
          ASSERT_EQ(DisplayBGPicCore(nullptr, oldId, kPositionNotGiven, kPositionNotGiven, nullptr),
                    0);
          if (layers) {
            ASSERT_EQ(
                InsertObjectLayer(nullptr, display, 0, kObjectBrush, {2, nullptr}, 3, 3, false), 0);
          }
          const std::vector<uint32_t> oldPicture = Window();
          if (unscaled) {
            std::vector<uint32_t> want;
            for (int32_t j = 0; j < 30; ++j) {
              for (int32_t i = 0; i < 40; ++i) {
                bool square = layers && i >= 3 && i < 9 && j >= 3 && j < 9;
                want.push_back(square ? kRed : fxtest::OldPixel(i, j));
              }
            }
            ASSERT_TRUE(oldPicture == want);
          }

          std::vector<qvWindowCallRecord> calls;
          std::vector<uint32_t> firstFrame;
          Observed o;
          o.check = [&](const qvFXContext* c) {
            if (c->frame != 1) return;
            calls = TakeWindowCalls();
            firstFrame = Window();
          };
          TakeWindowCalls();
          RecordWindowCalls(true, true);
          SetFXFrameObserver(Observe, &o);
          qvFXContext r = MakeFXRequest(nullptr, kFXBGPic);
          r.objectId = newId;
          r.effect = effect;
          r.speed = 1;
          EXPECT_EQ(RunTransition(&r, nullptr), 0);
          SetFXFrameObserver(nullptr, nullptr);
          RecordWindowCalls(false);
          const std::vector<uint32_t> newPicture = Window();
          if (unscaled) {
            std::vector<uint32_t> want;
            for (int32_t j = 0; j < height; ++j) {
              for (int32_t i = 0; i < width; ++i) {
                bool square = layers && i >= 20 && i < 26 && j >= 10 && j < 16;
                want.push_back(square ? kGreen : fxtest::PatternPixel(i, j));
              }
            }
            EXPECT_TRUE(newPicture == want) << "the end";
          }
          ASSERT_EQ(firstFrame.size(), newPicture.size());
          ASSERT_FALSE(firstFrame == newPicture) << "a first frame that shows it all";

          bool first = true;
          for (size_t n = 0; n < calls.size(); ++n) {
            const qvWindowCallRecord& call = calls[n];
            if (call.picture.empty()) continue;
            SCOPED_TRACE("write " + std::to_string(n));
            ASSERT_EQ(call.picture.size(), newPicture.size());
            const auto rowWidth = static_cast<size_t>(std::max(call.pictureWidth, 1));
            for (size_t p = 0; p < newPicture.size(); ++p) {
              const uint32_t shown = call.picture[p] & 0xFFFFFF;
              ASSERT_TRUE(shown != newPicture[p] || shown == firstFrame[p])
                  << "the new picture's pixel at " << p % rowWidth << ", " << p / rowWidth;
              if (first && oldPicture.size() == newPicture.size()) {
                ASSERT_TRUE(shown == oldPicture[p] || shown == firstFrame[p])
                    << "the first write at " << p % rowWidth << ", " << p / rowWidth;
              }
            }
            first = false;
          }
          EXPECT_FALSE(first) << "no write before the first frame ended";
          if (layers) {
            ASSERT_EQ(FreeLayersCore(nullptr, display, false), 0);
          }
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  }
  // The window shows the red square at (x, y), white elsewhere; so does the display's picture
  // when it holds the shown objects (layers off: with layers on it is the background beneath).
  void ExpectSquare(int32_t x, int32_t y, int32_t size, bool inPicture) {
    const qvBitMap* picture = display->displayBitmap;
    std::vector<uint32_t> window;
    int32_t ww = 0, wh = 0;
    ASSERT_TRUE(ReadWindowPixels(display->window, &window, &ww, &wh));
    ASSERT_EQ(ww, picture->width);
    for (int32_t j = 0; j < picture->height; ++j) {
      for (int32_t i = 0; i < picture->width; ++i) {
        bool inside = i >= x && i < x + size && j >= y && j < y + size;
        uint32_t want = inside ? kRed : kWhite;
        if (inPicture) {
          ASSERT_EQ(Pixel(picture, i, j), want) << "picture (" << i << ", " << j << ")";
        }
        ASSERT_EQ(window[static_cast<size_t>(j) * ww + i] & 0xFFFFFF, want)
            << "window (" << i << ", " << j << ")";
      }
    }
  }
};

// The display grows on the third frame of the first run: the runner stops and asks for a
// restart; the command runs the transition again from its start.
void ResizeOnThirdFrame(qvDisplay* d, Observed* o, int32_t* runsSeen) {
  o->check = [d, runsSeen](const qvFXContext* c) {
    if (*runsSeen == 0 && c->frame == 3) {
      *runsSeen = 1;
      ASSERT_EQ(ReopenDisplay(nullptr, d, kKeepPosition, kKeepPosition, 48, 36, true, false, false),
                0);
    }
  };
}

TEST_F(RunnerTest, AResizeRestartsTheTransitionAndLeavesOneLayer) {
  for (bool layers : {false, true}) {
    SCOPED_TRACE(layers ? "layers on" : "layers off");
    ASSERT_EQ(
        ReopenDisplay(nullptr, display, kKeepPosition, kKeepPosition, 40, 30, true, false, false),
        0);
    display->layersOn = layers ? 1 : 0;
    Brush(1, 10, 10, kRed);
    Observed o;
    int32_t resized = 0;
    ResizeOnThirdFrame(display, &o, &resized);
    SetFXFrameObserver(Observe, &o);
    qvFXContext r = MakeFXRequest(nullptr, kFXBrush);
    r.objectId = {1, nullptr};
    r.x = 6;
    r.y = 4;
    r.effect = 3;  // HSTRIPES8: ten frames on ten columns at speed 1
    r.speed = 1;
    EXPECT_EQ(RunAsCommand(&r), 2);
    EXPECT_EQ(resized, 1);
    // Three frames, then the whole second run.
    EXPECT_EQ(o.frames, 3 + 10);
    EXPECT_EQ(display->bgpic->width, 48);
    EXPECT_EQ(CountLayers(display->bgpic), layers ? 1 : 0);
    ExpectSquare(6, 4, 10, !layers);
    SetFXFrameObserver(nullptr, nullptr);
    if (layers) {
      ASSERT_EQ(FreeLayersCore(nullptr, display, false), 0);
      display->layersOn = 0;
    }
  }
}

// What the window shows until a BGPic's first frame (the fixture's method says what is checked).
TEST_F(RunnerTest, ABGPicShowsNothingOfItselfBeforeTheEffectsFirstFrame) {
  ExpectNothingOfTheNewPictureBeforeTheFirstFrame(true, true);
}

// The same on a display that stretches its picture to a window of twice its size.
class AutoScaledRunnerTest : public RunnerTest {
 protected:
  void SetUp() override {
    ConfigureHeadlessScreen(qvScreenSetup{});
    ASSERT_EQ(test::OpenDisplayForTest(), 0);
    ASSERT_EQ(OpenLayerSystem(), 0);
    display = test::OpenCurrentDisplay(nullptr, {{"width", 40},
                                                 {"height", 30},
                                                 {"color", kWhite},
                                                 {"scalemode", 1},
                                                 {"scalewidth", 80},
                                                 {"scaleheight", 60}});
    ASSERT_NE(display, nullptr);
    SetPlatformAttr(PlatformAttr::kFrameLimit, -1);
  }
};

TEST_F(AutoScaledRunnerTest, ABGPicShowsNothingOfItselfBeforeTheEffectsFirstFrame) {
  ExpectNothingOfTheNewPictureBeforeTheFirstFrame(false, true);
}

// A display that scales its layers (to twice its size here) and whose window grows to three
// times its size on the third frame of the first run: the runner stops and the command runs the
// transition again. Whatever the first run did to the layer is settled before the retry, so that
// every road ends as the plain command does on the new scale: a made layer is not left twice, a
// layer being shown starts hidden again, one being hidden is still shown, a scrolled one stands at
// its place; the layer's render is at the new scale, not one the effect drew at the old.
class LayerScaledRunnerTest : public RunnerTest {
 protected:
  void SetUp() override {
    ConfigureHeadlessScreen(qvScreenSetup{});
    ASSERT_EQ(test::OpenDisplayForTest(), 0);
    ASSERT_EQ(OpenLayerSystem(), 0);
    display = test::OpenCurrentDisplay(nullptr, {{"width", 40},
                                                 {"height", 30},
                                                 {"color", kWhite},
                                                 {"scalemode", 2},
                                                 {"scalewidth", 80},
                                                 {"scaleheight", 60}});
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(display->layersOn, 1);
    SetPlatformAttr(PlatformAttr::kFrameLimit, -1);
  }
};

// The same on a display that scales its layers, and its BGPic with them, to its window.
TEST_F(LayerScaledRunnerTest, ABGPicShowsNothingOfItselfBeforeTheEffectsFirstFrame) {
  ExpectNothingOfTheNewPictureBeforeTheFirstFrame(false, false);
}

TEST_F(LayerScaledRunnerTest, ARestartAfterAWindowResizeSettlesTheLayer) {
  struct Case {
    const char* name;
    int32_t objectType;
    int32_t effect;
    bool realtime, startHidden, endShown;
  };
  constexpr int32_t kHStripes8 = 3, kScrollLeft = 47;
  const Case cases[] = {
      {"brush", kFXBrush, kHStripes8, false, false, true},
      {"brush, real-time", kFXBrush, kHStripes8, true, false, true},
      {"shown layer", kFXLayer, kHStripes8, false, true, true},
      {"shown layer, real-time", kFXLayer, kHStripes8, true, true, true},
      {"hidden layer", kFXHideLayer, kHStripes8, false, false, false},
      {"hidden layer, real-time", kFXHideLayer, kHStripes8, true, false, false},
      {"scrolled layer", kFXLayer, kScrollLeft, false, true, true},
      {"brush scrolled in", kFXBrush, kScrollLeft, false, false, true},
  };
  Brush(1, 10, 10, kRed);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(
        ReopenDisplay(nullptr, display, kKeepPosition, kKeepPosition, 80, 60, false, false, false),
        0);
    ASSERT_EQ(display->bgpic->width, 80);
    if (k.objectType != kFXBrush) {
      ASSERT_EQ(
          InsertObjectLayer(nullptr, display, 0, kObjectBrush, {1, nullptr}, 6, 4, k.startHidden),
          0);
    }
    Observed o;
    int32_t resized = 0;
    o.check = [&](const qvFXContext* c) {
      if (resized == 0 && c->frame == 3) {
        resized = 1;
        ASSERT_EQ(ReopenDisplay(nullptr, display, kKeepPosition, kKeepPosition, 120, 90, false,
                                false, false),
                  0);
      }
    };
    SetFXFrameObserver(Observe, &o);
    qvFXContext r = MakeFXRequest(nullptr, k.objectType);
    r.objectId = {1, nullptr};
    r.x = 6;
    r.y = 4;
    r.effect = k.effect;
    r.speed = 1;
    r.reverse = k.objectType == kFXHideLayer ? 1 : 0;
    r.forceRealtimeLayers = k.realtime ? 1 : 0;
    ASSERT_EQ(RunTransition(&r, nullptr), 0);
    ASSERT_EQ(r.restart, 1);
    SetFXFrameObserver(nullptr, nullptr);
    {
      SCOPED_TRACE("between the runs");
      const int32_t layers = CountLayers(display->bgpic);
      EXPECT_EQ(layers, k.objectType == kFXBrush ? 0 : 1);
      if (layers == 1) {
        qvLayer* l = LayerAt(display->bgpic, 1);
        EXPECT_EQ(l->hidden, k.startHidden ? 1 : 0);
        std::vector<uint32_t> w = Window();
        RefreshLayerRect(nullptr, 0, 0, 120, 90);
        EXPECT_TRUE(w == Window());
        ExpectSquare(18, 12, k.startHidden ? 0 : 30, false);
      }
    }
    r.restart = 0;
    EXPECT_EQ(RunAsCommand(&r), 1);
    EXPECT_EQ(resized, 1);
    ASSERT_EQ(display->bgpic->width, 120);
    ASSERT_EQ(CountLayers(display->bgpic), 1);
    EXPECT_EQ(LayerAt(display->bgpic, 1)->hidden, k.endShown ? 0 : 1);
    ExpectSquare(18, 12, k.endShown ? 30 : 0, false);
    // A recomposition from scratch shows the same.
    RefreshLayerRect(nullptr, 0, 0, 120, 90);
    ExpectSquare(18, 12, k.endShown ? 30 : 0, false);
    ASSERT_EQ(FreeLayersCore(nullptr, display, false), 0);
    display->layersOn = 1;
    if (HasFailure()) return;
  }
}

// An asynchronous layer transition (real-time layer mode) on a display that scales its layers,
// whose window grows to three times its size between two frames: the layer is rendered at the new
// scale and the effect goes on over it at the same share of its frames, never showing the whole
// layer before its end; the end shows it whole at the new scale. Standing for another BGPic
// ("bgpicemu"), that BGPic follows the display's scale and is back at its own size at the end.
TEST_F(LayerScaledRunnerTest, AnAsyncLayerEffectGoesOnAtTheNewScaleAfterAWindowResize) {
  Brush(1, 10, 10, kRed);
  qvObjectId emulatedId{2, nullptr};
  qvBGPic* emulated = nullptr;
  ASSERT_EQ(CreateColorBGPic(&emulatedId, false, 40, 30, kRed, &emulated), 0);
  for (bool emulating : {false, true}) {
    SCOPED_TRACE(emulating ? "standing for BGPic 2" : "plain");
    ASSERT_EQ(
        ReopenDisplay(nullptr, display, kKeepPosition, kKeepPosition, 80, 60, false, false, false),
        0);
    ASSERT_EQ(InsertObjectLayer(nullptr, display, 0, kObjectBrush, {1, nullptr}, 6, 4, true), 0);
    qvFXContext r = MakeFXRequest(nullptr, kFXLayer);
    r.objectId = {1, nullptr};
    r.effect = 3;  // HSTRIPES8: 20 frames on the layer's 20 columns at speed 1
    r.speed = 1;
    r.async = 1;
    if (emulating) {
      r.bgpicEmulation = 1;
      r.emulatedBGPic = emulated;
    }
    void* handle = nullptr;
    ASSERT_EQ(RunTransition(&r, &handle), 1);
    if (emulating) {
      EXPECT_EQ(emulated->width, 80);
    }
    auto* object = static_cast<qvAsyncDraw*>(handle);
    int32_t finished = 0;
    for (int32_t n = 0; n < 2; ++n) {
      ASSERT_EQ(object->drawNext(nullptr, object->data, &finished), 0);
    }
    ASSERT_EQ(
        ReopenDisplay(nullptr, display, kKeepPosition, kKeepPosition, 120, 90, false, false, false),
        0);
    if (emulating) {
      EXPECT_EQ(emulated->width, 120);
    }
    ASSERT_EQ(object->drawNext(nullptr, object->data, &finished), 0);
    // Part of the layer's 30 x 30 at (18, 12) shows, not all of it.
    int32_t shown = 0;
    for (uint32_t p : Window()) shown += p != kWhite ? 1 : 0;
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, 30 * 30);
    ASSERT_EQ(FinishAsyncDraw(nullptr, {0, handle}), 0);
    ExpectSquare(18, 12, 30, false);
    RefreshLayerRect(nullptr, 0, 0, 120, 90);
    ExpectSquare(18, 12, 30, false);
    EXPECT_EQ(emulated->width, 40);
    EXPECT_EQ(emulated->height, 30);
    ASSERT_EQ(FreeLayersCore(nullptr, display, false), 0);
    display->layersOn = 1;
    if (HasFailure()) return;
  }
}

// Layers that the stack does more with than copy their pixels, and plain ones. Each is shown,
// hidden, shown plainly and removed through effects of every built family: the window ends as it
// does without an effect, and every frame between shows each pixel as the picture with the layer
// or the one without it (the pieces drawn so far, composed through the stack; a shadow is cast by
// the pieces drawn so far, so it is neither).
struct LayerCase {
  const char* name;
  bool masked, shadowed, overlapped, transparent;
  bool realtime;
};

TEST_F(RunnerTest, LayerTransitionsEndAsThePlainCommandsInRealTimeLayerMode) {
  const LayerCase cases[] = {
      {"opaque", false, false, false, false, false},
      {"masked", true, false, false, false, false},
      {"shadowed", false, true, false, false, true},
      {"overlapped", false, false, true, false, true},
      {"transparent", false, false, false, true, true},
  };
  // HSTRIPES8, VBLINDS32, BARS, QUARTERS; every curtain, line, reveal, rectangle and flow; the
  // clock wipe, star and sun; the gates, push and turn down (these move a whole picture: shown on
  // a layer that stands for a BGPic, hidden as the effect that replaces them, none being reversed
  // on a layer); the pixel zooms and the dissolve (PIXELZOOM2 as the gates); the rolls and
  // wallpapers (hidden always in real-time layer mode).
  std::vector<int32_t> effects = {3, 21, 28, 29};
  for (int32_t id = 24; id <= 27; ++id) effects.push_back(id);
  for (int32_t id = 30; id <= 46; ++id) effects.push_back(id);
  for (int32_t id = 70; id <= 81; ++id) effects.push_back(id);
  for (int32_t id = 84; id <= 87; ++id) effects.push_back(id);
  for (int32_t id = 88; id <= 96; ++id) effects.push_back(id);
  // Puzzle and diagonal; the slides (their colour the white the display shows without the
  // layer), spiral, swiss, quad rectangles, splits, up-and-down and the cards (the slides and
  // cards move the old picture, the layer over this one in it).
  for (int32_t id : {82, 83}) effects.push_back(id);
  for (int32_t id = 101; id <= 112; ++id) effects.push_back(id);
  // Strange push, zooms, crushes and flip coins (these scale or fill: the fill is the white the
  // display shows without the layer); the turn downs.
  for (int32_t id : {99, 100}) effects.push_back(id);
  for (int32_t id = 118; id <= 131; ++id) effects.push_back(id);
  for (int32_t id : {132, 133, 139}) effects.push_back(id);
  // The alpha effects: their frames mix the two pictures.
  for (int32_t id : {115, 116, 117, 134, 135, 136, 137, 138}) effects.push_back(id);
  for (int32_t id : {97, 98, 114}) effects.push_back(id);
  display->layersOn = 1;
  qvBGPic* bgpic = display->bgpic;
  for (const LayerCase& lc : cases) {
    SCOPED_TRACE(lc.name);
    Brush(1, 12, 10, kRed);
    if (lc.masked) {
      qvBrush* brush = nullptr;
      ASSERT_EQ(FindBrush(nullptr, {1, nullptr}, &brush, 0), 0);
      brush->mask = AllocMask(12, 10, false);
      ASSERT_NE(brush->mask, nullptr);
      FillPlaneRect(brush->mask, 0, 0, 12, 10, 0);
      FillPlaneRect(brush->mask, 2, 2, 5, 4, 1);  // a hole
    }
    ASSERT_EQ(InsertObjectLayer(nullptr, display, 0, kObjectBrush, {1, nullptr}, 6, 4, false), 0);
    qvLayer* layer = LayerAt(bgpic, 1);
    ASSERT_NE(layer, nullptr);
    if (lc.shadowed) {
      qvShadowBlock shadow{1, 0x40000000, 3, 4, 2.0, 1.0};
      SetLayerShadowCore(nullptr, bgpic, layer, shadow);
    }
    if (lc.transparent) layer->transparency = 100;
    if (lc.overlapped) {
      Brush(2, 6, 6, 0x00FF00);
      ASSERT_EQ(InsertObjectLayer(nullptr, display, 0, kObjectBrush, {2, nullptr}, 14, 8, false),
                0);
    }
    RefreshLayerRect(nullptr, 0, 0, 40, 30);
    const std::vector<uint32_t> with = Window();
    ShowHideLayersCore(nullptr, display, &layer, 1, false, kLayerKeepPosition, kLayerKeepPosition,
                       true);
    const std::vector<uint32_t> without = Window();
    ASSERT_NE(with, without);
    for (int32_t effect : effects) {
      SCOPED_TRACE(effect);
      for (int32_t type : {kFXLayer, kFXHideLayer}) {
        Observed o;
        bool realtime = false, mixed = true;
        o.check = [&](const qvFXContext* c) {
          realtime = c->realtimeLayer != 0;
          // Hidden, an effect that needs a whole picture behind it runs as HSTRIPES.
          if (type == kFXHideLayer && !FXEffectRow(effect).objects) {
            ASSERT_EQ(c->effect, 0);
          }
          // A flow stretches its front line over the rows below, the hole of a masked layer too
          // (a roll moves it along its band);
          // a layer that stands for a BGPic is drawn whole, its mask aside, and the gates, push,
          // the scaling effects and turn down move the old picture, the layer over this one in it.
          // A pixel zoom shows each block the colour (and opacity) of its corner, and PIXELZOOM2
          // on a layer that stands for a BGPic coarsens the picture beneath, the layer over this
          // one in it.
          const bool moves = (effect >= 74 && effect <= 81) || (effect >= 118 && effect <= 131) ||
                             effect == 133 || (effect >= 101 && effect <= 104) || effect == 111 ||
                             effect == 112;
          const bool pixelates = effect == 132 || effect == 133;
          if (lc.shadowed ||
              (lc.masked &&
               ((effect >= 70 && effect <= 87) || (effect >= 99 && effect <= 131) || pixelates)) ||
              (lc.overlapped && moves) || FXIsAlphaEffect(effect)) {
            return;
          }
          std::vector<uint32_t> now = Window();
          for (size_t i = 0; i < now.size() && mixed; ++i) {
            if (now[i] != with[i] && now[i] != without[i]) {
              ADD_FAILURE() << "frame " << c->frame << " pixel " << i;
              mixed = false;
            }
          }
        };
        SetFXFrameObserver(Observe, &o);
        qvFXContext r = MakeFXRequest(nullptr, type);
        r.objectId = {1, nullptr};
        r.reverse = type == kFXHideLayer ? 1 : 0;
        r.effect = effect;
        r.speed = 2;
        if (effect >= 118 || (effect >= 101 && effect <= 104)) {
          r.parameter = static_cast<int32_t>(kWhite);
        }
        const bool emulated = type == kFXLayer && !FXEffectRow(effect).objects;
        r.bgpicEmulation = emulated ? 1 : 0;
        ASSERT_EQ(RunAsCommand(&r), 1);
        SetFXFrameObserver(nullptr, nullptr);
        EXPECT_GT(o.frames, 1);
        // Reversed, a pixel zoom always draws into the layer's render (PIXELZOOM2 is replaced).
        const bool forced = r.reverse && FXEffectRow(effect).objects &&
                            FXReverseForcesRealtime(effect);
        EXPECT_EQ(realtime, lc.realtime || emulated || forced);
        EXPECT_EQ(layer->hidden, type == kFXHideLayer ? 1 : 0);
        EXPECT_TRUE(Window() == (type == kFXHideLayer ? without : with));
        // The layer's own pixels came back: a recomposition from scratch shows the same.
        RefreshLayerRect(nullptr, 0, 0, 40, 30);
        EXPECT_TRUE(Window() == (type == kFXHideLayer ? without : with));
        if (HasFailure()) return;
      }
    }
    ShowHideLayersCore(nullptr, display, &layer, 1, false, kLayerKeepPosition, kLayerKeepPosition,
                       false);
    qvFXContext r = MakeFXRequest(nullptr, kFXRemoveLayer);
    r.objectId = {1, nullptr};
    r.reverse = 1;
    r.effect = 0;
    r.parameter = 3;
    ASSERT_EQ(RunAsCommand(&r), 1);
    EXPECT_TRUE(Window() == without);
    EXPECT_EQ(CountLayers(bgpic), lc.overlapped ? 1 : 0);
    ASSERT_EQ(FreeLayersCore(nullptr, display, false), 0);
  }
}

// Effects that move or fold whole pictures, on a visible layer that stands for a BGPic (real-time
// layer mode, async): the layer's render starts as the old picture (the area without the layer),
// so the window shows that until the first frame, not a black layer; each frame reaches the
// window whole (a recomposition from scratch shows nothing else); a seek draws into the render
// unseen, and the window shows frame n when the object is asked to draw it, as n frames in a row.
// The families that reveal the new picture in pieces (and draw it whole on their last frame) keep
// to the same: their render starts transparent, and a seek replays its frames unseen.
TEST_F(RunnerTest, WholePictureEffectsOnALayerStartFromTheOldPictureAndShowWholeFrames) {
  display->layersOn = 1;
  Brush(1, 12, 10, kRed);
  qvBrush* brush = nullptr;
  ASSERT_EQ(FindBrush(nullptr, {1, nullptr}, &brush, 0), 0);
  for (int32_t y = 0; y < 10; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(brush->bitmap->pixels +
                                            static_cast<ptrdiff_t>(y) * brush->bitmap->bytesPerRow);
    for (int32_t x = 0; x < 12; ++x) row[x] = 0xFF800000u | static_cast<uint32_t>(x << 8 | y);
  }
  ASSERT_EQ(InsertObjectLayer(nullptr, display, 0, kObjectBrush, {1, nullptr}, 6, 4, false), 0);
  RefreshLayerRect(nullptr, 0, 0, 40, 30);
  const std::vector<uint32_t> without(size_t{40} * 30, kWhite);
  ASSERT_NE(Window(), without);
  auto start = [&](int32_t effect, int32_t speed) -> qvAsyncDraw* {
    qvFXContext r = MakeFXRequest(nullptr, kFXLayer);
    r.objectId = {1, nullptr};
    r.effect = effect;
    r.speed = speed;
    r.bgpicEmulation = 1;
    r.async = 1;
    SeedRandom48(7);  // the puzzle's order, the same for every start
    void* handle = nullptr;
    EXPECT_EQ(RunTransition(&r, &handle), 1);
    return static_cast<qvAsyncDraw*>(handle);
  };
  // The open and close gates, push, turn down; puzzle, diagonal, the slides, spiral, swiss, quad
  // rectangles, the splits, up-and-down and the cards, at speed 2. The slides again at a step
  // whose last frame of the old picture stops short of the far edge (12 columns at 7, 10 rows at
  // 6): the first frame of the new picture fills the remnant with the colour as well.
  std::vector<std::pair<int32_t, int32_t>> effects;
  for (int32_t id : {74, 75, 76, 77, 78, 79, 80, 81, 128, 129, 130, 131}) {
    effects.emplace_back(id, 2);
  }
  for (int32_t id = 82; id <= 83; ++id) effects.emplace_back(id, 2);
  for (int32_t id = 101; id <= 112; ++id) effects.emplace_back(id, 2);
  for (auto [id, speed] : {std::pair{101, 7}, {102, 7}, {103, 6}, {104, 6}}) {
    effects.emplace_back(id, speed);
  }
  for (auto [effect, speed] : effects) {
    SCOPED_TRACE(FXEffectRow(effect).name);
    SCOPED_TRACE(speed);
    qvAsyncDraw* object = start(effect, speed);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(Window() == without) << "before the first frame";
    const auto count = static_cast<int32_t>(
        object->message(kAsyncDrawFrameCount, nullptr, object->data));
    ASSERT_GE(count, 2);
    std::vector<std::vector<uint32_t>> inARow{Window()};
    for (int32_t n = 1; n <= count; ++n) {
      int32_t finished = 0;
      ASSERT_EQ(object->drawNext(nullptr, object->data, &finished), 0);
      inARow.push_back(Window());
      RefreshLayerRect(nullptr, 0, 0, 40, 30);
      EXPECT_TRUE(Window() == inARow.back()) << "frame " << n << " reached the window in part";
    }
    // Finished, the layer stays shown for the next start (cancelled, it would end hidden).
    ASSERT_EQ(FinishAsyncDraw(nullptr, {0, object}), 0);
    for (int32_t n : {2, count - 1}) {
      object = start(effect, speed);
      ASSERT_NE(object, nullptr);
      intptr_t frame = n;
      object->message(kAsyncDrawGoToFrame, &frame, object->data);
      EXPECT_TRUE(Window() == without) << "a seek to frame " << n << " showed before it was drawn";
      object->message(kAsyncDrawDrawCurrent, nullptr, object->data);
      EXPECT_TRUE(Window() == inARow[static_cast<size_t>(n)]) << "frame " << n;
      ASSERT_EQ(FinishAsyncDraw(nullptr, {0, object}), 0);
      ASSERT_FALSE(Window() == without);
    }
    if (HasFailure()) return;
  }
}

// In real-time layer mode FXFillRect fills the layer's render, which the stack shows where the
// effect revealed it and beneath what lies over the layer: a layer under another one, its top row
// and a piece under the other one filled on the first frame.
TEST_F(RunnerTest, AFillInRealTimeLayerModeGoesIntoTheLayersRender) {
  display->layersOn = 1;
  Brush(1, 12, 10, kRed);
  Brush(2, 6, 6, 0x00FF00);
  ASSERT_EQ(InsertObjectLayer(nullptr, display, 0, kObjectBrush, {1, nullptr}, 6, 4, true), 0);
  ASSERT_EQ(InsertObjectLayer(nullptr, display, 0, kObjectBrush, {2, nullptr}, 14, 8, false), 0);
  Observed o;
  std::vector<uint32_t> filled;
  o.check = [&](const qvFXContext* c) {
    if (c->frame != 1) return;
    ASSERT_EQ(c->realtimeLayer, 1);
    FXFillRect(const_cast<qvFXContext*>(c), 0, 0, 12, 1, 0x0000FF, 0);
    FXFillRect(const_cast<qvFXContext*>(c), 8, 4, 2, 1, 0x0000FF, 0);  // under the green layer
    filled = Window();
  };
  SetFXFrameObserver(Observe, &o);
  qvFXContext r = MakeFXRequest(nullptr, kFXLayer);
  r.objectId = {1, nullptr};
  r.effect = 3;  // HSTRIPES8: the first frame reveals columns 0-1 of the even bands
  r.speed = 2;
  ASSERT_EQ(RunAsCommand(&r), 1);
  ASSERT_EQ(filled.size(), size_t{40} * 30);
  EXPECT_EQ(filled[4 * 40 + 6], 0x0000FFu);
  EXPECT_EQ(filled[4 * 40 + 7], 0x0000FFu);
  EXPECT_EQ(filled[4 * 40 + 8], kWhite);  // not revealed yet
  EXPECT_EQ(filled[5 * 40 + 6], kRed);
  EXPECT_EQ(filled[8 * 40 + 14], 0x00FF00u);
  // The layer's own pixels at the end.
  EXPECT_EQ(Window()[4 * 40 + 6], kRed);
}

// A layer standing for the whole BGPic ("bgpicemu", async, real-time layer mode), shown from
// hidden or hidden (the reversed effect) from shown: a seek straight to frame n shows in the
// window what n frames in a row show, a shown layer among them (the first frame shows it, so a
// seek past the start must too), and the frame after the seek is the next one; a seek back from
// the end too; in every effect that seeks.
TEST_F(RunnerTest, ASeekShowsWhatTheFramesInARowShowOnAShownOrHiddenLayerInEveryEffectThatSeeks) {
  auto paint = [](qvBitMap* b, uint32_t base) {
    for (int32_t y = 0; y < b->height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(b->pixels +
                                              static_cast<ptrdiff_t>(y) * b->bytesPerRow);
      for (int32_t x = 0; x < b->width; ++x) {
        row[x] = 0xFF000000u | base | static_cast<uint32_t>(x << 8 | y);
      }
    }
  };
  paint(display->displayBitmap, 0x400000);
  paint(display->bgpic->current.bitmap, 0x400000);
  display->layersOn = 1;
  qvObjectId id{1, nullptr};
  qvBrush* brush = nullptr;
  ASSERT_EQ(AllocBrush(&id, false, 40, 30, 0, false, false, false, false, &brush), 0);
  paint(brush->bitmap, 0x800000);
  ASSERT_EQ(InsertObjectLayer(nullptr, display, 0, kObjectBrush, id, 0, 0, false), 0);
  qvLayer* layer = LayerAt(display->bgpic, 1);
  ASSERT_NE(layer, nullptr);
  bool hiding = false;
  auto start = [&](int32_t effect) -> qvAsyncDraw* {
    // As it stood before every start (hidden to be shown, shown to be hidden), and the same
    // random numbers (the dissolve's noise, a blend's colour) for the frames in a row and for
    // every seek.
    ShowHideLayersCore(nullptr, display, &layer, 1, false, kLayerKeepPosition, kLayerKeepPosition,
                       !hiding);
    EXPECT_EQ(layer->hidden, hiding ? 0 : 1);
    SeedRandom(7);
    // As HideLayerFX asks: the reversed effect.
    qvFXContext r = MakeFXRequest(nullptr, hiding ? kFXHideLayer : kFXLayer);
    r.objectId = {1, nullptr};
    r.effect = effect;
    r.speed = 4;
    r.async = 1;
    r.bgpicEmulation = 1;
    r.reverse = hiding ? 1 : 0;
    void* handle = nullptr;
    EXPECT_EQ(RunTransition(&r, &handle), 1);
    return static_cast<qvAsyncDraw*>(handle);
  };
  int32_t seekable = 0;
  for (int32_t run = 0; run < 2 * kFXEffectCount; ++run) {
    const int32_t effect = run % kFXEffectCount;
    hiding = run >= kFXEffectCount;
    if (!FXEffectRow(effect).seekable) continue;
    ++seekable;
    SCOPED_TRACE(FXEffectRow(effect).name);
    SCOPED_TRACE(hiding ? "hidden" : "shown");
    qvAsyncDraw* object = start(effect);
    ASSERT_NE(object, nullptr);
    const auto count = static_cast<int32_t>(
        object->message(kAsyncDrawFrameCount, nullptr, object->data));
    ASSERT_GE(count, 1);
    std::vector<std::vector<uint32_t>> inARow{Window()};
    for (int32_t n = 1; n <= count; ++n) {
      int32_t finished = 0;
      ASSERT_EQ(object->drawNext(nullptr, object->data, &finished), 0);
      inARow.push_back(Window());
    }
    // Back from the end: the frames drawn later leave nothing behind.
    for (int32_t n : std::set<int32_t>{0, 1, 2, count / 2, count - 1}) {
      if (n < 0) continue;
      SCOPED_TRACE("back to " + std::to_string(n) + " of " + std::to_string(count));
      intptr_t frame = n;
      object->message(kAsyncDrawGoToFrame, &frame, object->data);
      object->message(kAsyncDrawDrawCurrent, nullptr, object->data);
      EXPECT_TRUE(Window() == inARow[static_cast<size_t>(n)]);
    }
    ASSERT_EQ(CancelAsyncDraw(nullptr, {0, object}), 0);
    for (int32_t n : std::set<int32_t>{1, 2, count / 2, count - 1, count}) {
      if (n < 1 || n > count) continue;
      SCOPED_TRACE("seek to " + std::to_string(n) + " of " + std::to_string(count));
      object = start(effect);
      ASSERT_NE(object, nullptr);
      intptr_t frame = n;
      object->message(kAsyncDrawGoToFrame, &frame, object->data);
      object->message(kAsyncDrawDrawCurrent, nullptr, object->data);
      EXPECT_EQ(layer->hidden, 0);  // shown by the seek, or not hidden before the end
      EXPECT_TRUE(Window() == inARow[static_cast<size_t>(n)]);
      if (n < count) {
        int32_t finished = 0;
        ASSERT_EQ(object->drawNext(nullptr, object->data, &finished), 0);
        EXPECT_TRUE(Window() == inARow[static_cast<size_t>(n) + 1]) << "the frame after";
      }
      ASSERT_EQ(CancelAsyncDraw(nullptr, {0, object}), 0);
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(seekable, 0);
}

// The runner's recompositions of the layer stack, counted: the registered layer system with its
// recomposition wrapped.
int32_t gRecomposed = 0;
int64_t gRecomposedPixels = 0;
const qvLayerSystem* gCounted = nullptr;

void CountedRedraw(qvScriptState* L, qvDisplay* display, qvBGPic* target, qvBitMap* dst, int32_t x,
                   int32_t y, int32_t width, int32_t height, int32_t flags, int32_t mode) {
  ++gRecomposed;
  gRecomposedPixels += int64_t{width} * height;
  gCounted->redraw(L, display, target, dst, x, y, width, height, flags, mode);
}

class RecomposeCountTest : public RunnerTest {
 protected:
  void SetUp() override {
    OpenLayerDisplay(kWidth, kHeight, kWhite);
    gCounted = RegisteredLayerSystem();
    ASSERT_NE(gCounted, nullptr);
    counting = *gCounted;
    counting.redraw = CountedRedraw;
    RegisterLayerSystem(&counting);
  }
  void TearDown() override {
    RegisterLayerSystem(gCounted);
    RunnerTest::TearDown();
  }
  static constexpr int32_t kWidth = 600, kHeight = 60;
  qvLayerSystem counting{};
};

int32_t EffectId(const char* name) {
  for (const qvFXName& n : FXEffectNames()) {
    if (std::string(n.name) == name) return n.id;
  }
  return -1;
}

// In real-time layer mode a frame drawn as many pieces (the blinds: a strip in each of the brush's
// 75 blinds, one strip more for the rest) recomposes the stack once over what its pieces changed,
// not once a piece; a frame of two strips at the area's two edges (a curtain), or of two columns
// of pieces (stripes growing from both edges, a piece in every other band), recomposes the two
// rather than the width between them. Frame by frame the window shows what the stack recomposed
// whole shows. The layer is covered by another (which puts it in real-time layer mode).
TEST_F(RecomposeCountTest, AFrameRecomposesTheStackOnceOverWhatItsPiecesChanged) {
  struct Case {
    const char* effect;
    int32_t most;  // recompositions a frame
    bool apart;    // the strips lie apart: well under half the area recomposed
  };
  const Case cases[] = {{"VBLINDS8", 1, false},
                        {"HBLINDS8", 1, false},
                        {"HOPENCURTAIN", 2, true},
                        {"HSTRIPES8", 2, true}};
  display->layersOn = 1;
  qvObjectId id{1, nullptr};
  qvBrush* brush = nullptr;
  ASSERT_EQ(AllocBrush(&id, false, kWidth, kHeight, 0, false, false, false, false, &brush), 0);
  fxtest::Paint(brush->bitmap, fxtest::PatternPixel);
  Brush(2, 30, 20, 0x00FF00);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.effect);
    const int32_t effect = EffectId(k.effect);
    ASSERT_GE(effect, 0);
    ASSERT_EQ(InsertObjectLayer(nullptr, display, 0, kObjectBrush, {1, nullptr}, 0, 0, true), 0);
    ASSERT_EQ(InsertObjectLayer(nullptr, display, 0, kObjectBrush, {2, nullptr}, 90, 20, false), 0);
    Observed o;
    o.check = [&](const qvFXContext* c) {
      SCOPED_TRACE("frame " + std::to_string(c->frame));
      ASSERT_EQ(c->realtimeLayer, 1);
      EXPECT_GE(gRecomposed, 1);
      EXPECT_LE(gRecomposed, k.most);
      if (k.apart) {
        EXPECT_LE(gRecomposedPixels, kWidth * kHeight / 2);
      }
      const std::vector<uint32_t> shown = Window();
      RefreshLayerRect(nullptr, 0, 0, kWidth, kHeight);
      EXPECT_TRUE(shown == Window());
      gRecomposed = 0;
      gRecomposedPixels = 0;
    };
    SetFXFrameObserver(Observe, &o);
    qvFXContext r = MakeFXRequest(nullptr, kFXLayer);
    r.objectId = {1, nullptr};
    r.effect = effect;
    r.speed = 2;
    r.parameter = 8;
    gRecomposed = 0;
    gRecomposedPixels = 0;
    ASSERT_EQ(RunTransition(&r, nullptr), 0);
    SetFXFrameObserver(nullptr, nullptr);
    EXPECT_GT(o.frames, 3);
    ASSERT_EQ(FreeLayersCore(nullptr, display, false), 0);
    display->layersOn = 1;
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace qv
