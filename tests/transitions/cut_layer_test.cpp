// A shape layer far larger than the display, or a line far longer, keeps a render cut to what
// shows; flipped, it shows pixels from the mirrored side of the whole picture. Every road that
// shows such a layer in real-time layer mode (shown, hidden, on a BGPic shown through an effect)
// shows, frame by frame, the picture without the layer or the one the whole picture filtered whole
// gives, and ends on the latter.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "display/async_draw.h"
#include "display/bgpics.h"
#include "display/displays.h"
#include "display/shapes.h"
#include "display/sprites.h"
#include "fx_fixture.h"
#include "image/image.h"
#include "layers/layer_draw.h"
#include "layers/layer_refresh.h"
#include "layers/layer_style.h"
#include "layers/layers.h"
#include "tests/fixtures/blend_rule.h"

namespace qv::fxtest {
namespace {

constexpr int32_t kW = 64, kH = 40;
constexpr int32_t kClockWipe = 97;

using qvtest::Blend;

struct Slot {
  int32_t filter, priority;
  float radius = 0;
};

struct Case {
  const char* what;
  std::vector<Slot> filters;
  int32_t type;  // kFXLayer, kFXHideLayer or kFXBGPic
  // How far from a pixel of the picture before a pixel may show neither picture.
  int32_t spread = 0;
  // Asynchronous, frame by frame; then a seek to a frame shows what the frames in a row showed.
  bool async = false;
  // A border of this size (0: none) in kBorderColour.
  int32_t border = 0;
  // A long line in place of the huge box.
  bool line = false;
};

constexpr uint32_t kBorderColour = 0xFF00FF;

class CutLayerFXTest : public LayerDisplayFixture<::testing::Test> {
 protected:
  void SetUp() override { OpenLayerDisplay(kW, kH, 0); }

  // The display and its BGPic painted with the old picture, layers on; that picture's pixels.
  std::vector<uint32_t> ShowOldWithLayers() {
    Paint(display->displayBitmap, OldPixel);
    Paint(display->bgpic->current.bitmap, OldPixel);
    display->layersOn = 1;
    std::vector<uint32_t> old(static_cast<size_t>(kW) * kH);
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) old[static_cast<size_t>(y) * kW + x] = OldPixel(x, y);
    }
    return old;
  }

  // A box of 15 x 20 displays, striped by a gradient of many stops at an angle (so that a flip on
  // either axis shows), its corner far up and left: the part that shows lies off the middle, and
  // its mirror elsewhere.
  qvLayer* AddHugeBox(qvBGPic* bgpic, int32_t x = -11 * kW, int32_t y = -3 * kH,
                      const std::array<int32_t, 4>& corners = {}) {
    qvDrawStyle style;
    InitDrawStyle(&style);
    style.fillStyle = kFillGradient;
    style.gradient.angle = 30;
    style.gradient.stopCount = 24;
    for (int32_t i = 0; i < 24; ++i) {
      style.gradient.stops[i] = {(i * 0x3B17u + 0x40A0C0u * (i & 1)) & 0xFFFFFF, i / 23.0};
    }
    qvTransformBlock t;
    InitTransformBlock(&t);
    t.anchorX = t.anchorY = 0.0;
    qvLayerState* state = AllocLayerState(kObjectBox);
    auto* shape = static_cast<qvShapeLayerState*>(state);
    shape->style = style;
    shape->colour = 0x102030;
    std::copy(corners.begin(), corners.end(), shape->corners);
    state->x = x;
    state->y = y;
    state->width = 15 * kW;
    state->height = 20 * kH;
    return AddOnTop(bgpic, kObjectBox, state, t);
  }

  // A line 100 displays long, anti-aliased and 5 pixels thick, its ends far left and far right
  // and 45 pixels apart in height: its mirror on either axis shows another part of it.
  qvLayer* AddLongLine(qvBGPic* bgpic) {
    qvTransformBlock t;
    InitTransformBlock(&t);
    t.anchorX = t.anchorY = 0.0;
    qvLayerState* state = AllocLayerState(kObjectLine);
    auto* line = static_cast<qvShapeLayerState*>(state);
    InitDrawStyle(&line->style);
    line->style.formStyle = kFormAntialias;
    line->colour = 0x40E0A0;
    line->x1 = -60 * kW;
    line->y1 = -3;
    line->x2 = 40 * kW;
    line->y2 = 42;
    line->thickness = 5;
    state->x = line->x1;
    state->y = line->y1;
    state->width = line->x2 - line->x1 + 1;
    state->height = line->y2 - line->y1 + 1;
    return AddOnTop(bgpic, kObjectLine, state, t);
  }

  // The layer of `state`, placed where the state says, on top of the BGPic's layers.
  static qvLayer* AddOnTop(qvBGPic* bgpic, int32_t type, qvLayerState* state,
                           const qvTransformBlock& t) {
    qvLayerRequest r;
    r.bgpic = bgpic;
    r.type = type;
    r.x = state->x;
    r.y = state->y;
    r.width = state->width;
    r.height = state->height;
    r.transform = &t;
    r.state = state;
    EXPECT_EQ(CreateLayerRecord(nullptr, r, nullptr), 0);
    return LayerAt(bgpic, CountLayers(bgpic));
  }

  // What the layer shows over `under` (w x h) when its whole picture is made and filtered whole;
  // on a display that scales its layers, at the display's scale.
  static std::vector<uint32_t> ShownWhole(qvLayer* layer, const std::vector<uint32_t>& under,
                                          qvDisplay* scaled = nullptr, int32_t w = kW,
                                          int32_t h = kH) {
    std::vector<uint32_t> out = under;
    qvLayerState* whole = CloneLayerState(layer->kind,
                                          scaled != nullptr ? layer->current : layer->base);
    EXPECT_NE(whole, nullptr);
    if (whole == nullptr) return out;
    whole->composeWidth = whole->composeHeight = 0;
    EXPECT_EQ(DrawLayerObject(nullptr, scaled, layer, whole, LayerRenderTransform(layer, scaled),
                              kRenderLayer | (scaled != nullptr ? kRenderScaled : 0)),
              0);
    EXPECT_FALSE(whole->cut);
    qvPlaneSet& p = whole->render;
    EXPECT_EQ(ApplyLayerFilters(layer->filters, p.bitmap, p.mask, p.alpha, whole->drawWidth,
                                whole->drawHeight),
              0);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const int64_t i = int64_t{x} - whole->drawX, j = int64_t{y} - whole->drawY;
        if (i < 0 || j < 0 || i >= whole->drawWidth || j >= whole->drawHeight) continue;
        int32_t a = 255;
        if (p.alpha != nullptr) a = p.alpha->data[j * p.alpha->bytesPerRow + i];
        if (p.mask != nullptr && ReadBitMapPixel(p.mask, int32_t(i), int32_t(j)) == 0) a = 0;
        uint32_t& d = out[static_cast<size_t>(y) * w + x];
        d = Blend(d, Pixel(p.bitmap, int32_t(i), int32_t(j)), a);
      }
    }
    FreeLayerState(nullptr, layer->kind, whole);
    return out;
  }

  static void SetFilters(qvLayer* layer, const std::vector<Slot>& slots) {
    for (qvFilterSlot& slot : layer->filters) slot = {};
    for (const Slot& s : slots) {
      qvFilterSlot& slot = layer->filters[s.filter];
      slot.on = 1;
      slot.priority = uint8_t(s.priority);
      slot.floats[0] = s.radius;
    }
  }
};

// Every frame shows, pixel by pixel, the picture before or the one after; within `spread` of a
// pixel still showing the one before, a pixel may show a mix (a blur spreads the edge the effect
// draws). With a border (faded in as the effect goes on), a pixel may show it within `border` of
// one that shows the layer (the picture after, or before when `layerBefore`): the border goes
// round what shows. *mixed tells whether some frame showed both.
void ExpectFramesBetween(const std::vector<uint32_t>& from, const std::vector<uint32_t>& to,
                         int32_t spread, Observed* o, const qvDisplay* display,
                         const std::shared_ptr<bool>& mixed, int32_t w = kW, int32_t h = kH,
                         int32_t border = 0, bool layerBefore = false) {
  o->check = [from, to, spread, display, mixed, w, h, border, layerBefore](const qvFXContext* c) {
    const std::vector<uint32_t> now = WindowColours(display);
    ASSERT_EQ(now.size(), from.size());
    // 1: the picture before, 2: after, 0: neither.
    std::vector<uint8_t> kind(now.size(), 0);
    for (size_t i = 0; i < now.size(); ++i) {
      kind[i] = now[i] == to[i] ? 2 : now[i] == from[i] ? 1 : 0;
    }
    auto near = [&](int32_t x, int32_t y, uint8_t want, int32_t reach) {
      for (int32_t j = std::max(y - reach, 0); j <= std::min(y + reach, h - 1); ++j) {
        for (int32_t i = std::max(x - reach, 0); i <= std::min(x + reach, w - 1); ++i) {
          if (kind[static_cast<size_t>(j) * w + i] == want) return true;
        }
      }
      return false;
    };
    bool before = false, after = false;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const size_t at = static_cast<size_t>(y) * w + x;
        before = before || (kind[at] == 1 && from[at] != to[at]);
        after = after || (kind[at] == 2 && from[at] != to[at]);
        if (kind[at] != 0) continue;
        // One more for the layer's own soft edge, which shows neither picture; at the window's
        // edge the border may go round a part of the layer beyond it.
        const int32_t reach = border + 1;
        if (border > 0 && (near(x, y, layerBefore ? 1 : 2, reach) || x < reach || y < reach ||
                           x >= w - reach || y >= h - reach)) {
          continue;
        }
        ASSERT_TRUE(spread > 0 && near(x, y, 1, spread))
            << "frame " << c->frame << " (" << x << ", " << y << ") " << std::hex << now[at]
            << " not " << from[at] << " or " << to[at];
      }
    }
    if (before && after) *mixed = true;
  };
}

TEST_F(CutLayerFXTest, AFlippedHugeShapeShowsItsMirroredSideInEveryFrameOfARealTimeEffect) {
  Paint(display->displayBitmap, OldPixel);
  Paint(display->bgpic->current.bitmap, OldPixel);
  display->layersOn = 1;
  const Case cases[] = {
      {"x flip shown", {{kFilterXFlip, 1}}, kFXLayer},
      {"y flip shown", {{kFilterYFlip, 1}}, kFXLayer},
      {"x and y flip shown", {{kFilterXFlip, 2}, {kFilterYFlip, 1}}, kFXLayer},
      {"x flip then blur shown", {{kFilterXFlip, 2}, {kFilterBlur, 1, 2}}, kFXLayer, 8},
      {"blur then y flip shown", {{kFilterBlur, 2, 2}, {kFilterYFlip, 1}}, kFXLayer, 8},
      {"x flip hidden", {{kFilterXFlip, 1}}, kFXHideLayer},
      {"x flip shown asynchronously", {{kFilterXFlip, 1}}, kFXLayer, 0, true},
      {"x flip on a BGPic shown", {{kFilterXFlip, 1}}, kFXBGPic},
      {"x flip with a border shown", {{kFilterXFlip, 1}}, kFXLayer, 0, false, 2},
      {"y flip with a border hidden", {{kFilterYFlip, 1}}, kFXHideLayer, 0, false, 2},
      {"x flip then blur shown asynchronously",
       {{kFilterXFlip, 2}, {kFilterBlur, 1, 2}},
       kFXLayer,
       8,
       true},
      {"a line, x flip shown", {{kFilterXFlip, 1}}, kFXLayer, 0, false, 0, true},
      {"a line, blur then y flip hidden",
       {{kFilterBlur, 2, 2}, {kFilterYFlip, 1}},
       kFXHideLayer,
       8,
       false,
       0,
       true},
      {"a line, x flip shown asynchronously", {{kFilterXFlip, 1}}, kFXLayer, 0, true, 0, true},
      {"a line, x flip on a BGPic shown", {{kFilterXFlip, 1}}, kFXBGPic, 0, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> old(static_cast<size_t>(kW) * kH);
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) old[static_cast<size_t>(y) * kW + x] = OldPixel(x, y);
    }
    qvBGPic* holder = display->bgpic;
    qvObjectId next{7, nullptr};
    if (c.type == kFXBGPic) {
      qvBGPic* b = nullptr;
      ASSERT_EQ(CreateColorBGPic(&next, false, kW, kH, 0, &b), 0);
      Paint(b->current.bitmap, OldPixel);
      holder = b;
    }
    qvLayer* layer = c.line ? AddLongLine(holder) : AddHugeBox(holder);
    ASSERT_NE(layer, nullptr);
    SetFilters(layer, c.filters);
    layer->border = {c.border > 0 ? 1 : 0, kBorderColour, std::max(c.border, 1)};
    ASSERT_EQ(RebuildLayerState(nullptr, c.type == kFXBGPic ? nullptr : display, holder, layer,
                                kRebuildTransform),
              0);
    ASSERT_TRUE(layer->current->cut);
    const std::vector<uint32_t> shown = ShownWhole(layer, old);
    // The flip shows: unflipped, the part that shows differs.
    {
      std::vector<Slot> none;
      const std::vector<qvFilterSlot> kept(layer->filters, layer->filters + kLayerFilterCount);
      SetFilters(layer, none);
      EXPECT_NE(ShownWhole(layer, old), shown);
      std::copy(kept.begin(), kept.end(), layer->filters);
    }
    if (c.type == kFXBGPic) {
      // The old picture plain, the next one with the layer over it.
      const std::vector<uint32_t> from = Window();
      ASSERT_EQ(from, old);
      Observed o;
      auto mixed = std::make_shared<bool>(false);
      ExpectFramesBetween(from, shown, c.spread, &o, display, mixed);
      SetFXFrameObserver(Observe, &o);
      qvFXContext r = MakeFXRequest(nullptr, kFXBGPic);
      r.objectId = next;
      r.effect = kClockWipe;
      r.speed = 3;
      ASSERT_EQ(RunTransition(&r, nullptr), 0);
      SetFXFrameObserver(nullptr, nullptr);
      EXPECT_GT(o.frames, 2);
      EXPECT_TRUE(*mixed);
      EXPECT_EQ(Window(), shown);
      // Back to a plain picture for the next case.
      qvObjectId plain{8, nullptr};
      qvBGPic* b = nullptr;
      ASSERT_EQ(CreateColorBGPic(&plain, false, kW, kH, 0, &b), 0);
      Paint(b->current.bitmap, OldPixel);
      ASSERT_EQ(DisplayBGPicCore(nullptr, plain, kPositionNotGiven, kPositionNotGiven, nullptr), 0);
      ASSERT_EQ(DeleteBGPicNode(nullptr, next, true), 0);
      continue;
    }
    // Hidden to be shown, shown to be hidden.
    ShowHideLayersCore(nullptr, display, &layer, 1, false, kLayerKeepPosition, kLayerKeepPosition,
                       c.type == kFXLayer);
    RefreshLayerRect(nullptr, 0, 0, kW, kH);
    const std::vector<uint32_t>& from = c.type == kFXLayer ? old : shown;
    const std::vector<uint32_t>& to = c.type == kFXLayer ? shown : old;
    ASSERT_EQ(Window(), from);
    Observed o;
    auto mixed = std::make_shared<bool>(false);
    ExpectFramesBetween(from, to, c.spread, &o, display, mixed, kW, kH, c.border,
                        c.type == kFXHideLayer);
    SetFXFrameObserver(Observe, &o);
    qvFXContext r = MakeFXRequest(nullptr, c.type);
    r.objectId = {1, nullptr};
    r.reverse = c.type == kFXHideLayer ? 1 : 0;
    r.effect = kClockWipe;
    r.speed = 3;
    r.async = c.async ? 1 : 0;
    void* handle = nullptr;
    SetImageAllocFault(0);
    ASSERT_EQ(RunTransition(&r, c.async ? &handle : nullptr), c.async ? 1 : 0);
    bool finished = false;
    for (int32_t n = 0; handle != nullptr && !finished && n < 10000; ++n) {
      ASSERT_EQ(AsyncDrawFrame(nullptr, {0, handle}, std::nullopt, &finished), 0);
    }
    SetFXFrameObserver(nullptr, nullptr);
    // No plane near the whole picture's 3 MB: the effect draws what shows and its mirror.
    EXPECT_LT(ImageAllocLargest(), 1 << 19);
    EXPECT_GT(o.frames, 2);
    EXPECT_TRUE(*mixed);
    if (c.async) {
      EXPECT_EQ(Window(), to);
      ExpectLayerSeeksShowFramesInARow(
          display,
          [&] {
            ShowHideLayersCore(nullptr, display, &layer, 1, false, kLayerKeepPosition,
                               kLayerKeepPosition, true);
            void* h = nullptr;
            EXPECT_EQ(RunTransition(&r, &h), 1);
            return static_cast<qvAsyncDraw*>(h);
          },
          [](int32_t count) {
            return std::vector<int32_t>{1, count / 3, count / 2, count - 1};
          },
          c.what);
      ShowHideLayersCore(nullptr, display, &layer, 1, false, kLayerKeepPosition, kLayerKeepPosition,
                         false);
    }
    EXPECT_EQ(Window(), to);
    ASSERT_EQ(FreeLayersCore(nullptr, display, false), 0);
    if (HasFailure()) return;
  }
}

// A border goes round the shape as it stands unfiltered, flipped or not. The box's corners are
// rounded unevenly (its top right one far more), and that corner shows in the window, where the
// flip shows the mirrored side with a corner of another round: the last frame of a real-time
// effect (the border at full strength) shows the border the still picture after it shows.
TEST_F(CutLayerFXTest, AFlippedCutShapeEndsItsEffectWithTheBorderOfTheStillPicture) {
  ShowOldWithLayers();
  for (int32_t filter : {kFilterXFlip, kFilterYFlip}) {
    for (bool async : {false, true}) {
      SCOPED_TRACE(testing::Message() << "filter " << filter << " async " << async);
      qvLayer* layer = AddHugeBox(display->bgpic, kW - 16 - 15 * kW, 8, {0, 10, 0, 0});
      ASSERT_NE(layer, nullptr);
      SetFilters(layer, {{filter, 1}});
      layer->border = {1, kBorderColour, 3};
      ASSERT_EQ(RebuildLayerState(nullptr, display, display->bgpic, layer, kRebuildTransform), 0);
      ASSERT_TRUE(layer->current->cut);
      ShowHideLayersCore(nullptr, display, &layer, 1, false, kLayerKeepPosition, kLayerKeepPosition,
                         true);
      RefreshLayerRect(nullptr, 0, 0, kW, kH);
      std::vector<uint32_t> last;
      Observed o;
      o.check = [&](const qvFXContext*) { last = Window(); };
      SetFXFrameObserver(Observe, &o);
      qvFXContext r = MakeFXRequest(nullptr, kFXLayer);
      r.objectId = {1, nullptr};
      r.effect = kClockWipe;
      r.speed = 3;
      r.noBorderFade = 1;
      r.async = async ? 1 : 0;
      void* handle = nullptr;
      ASSERT_EQ(RunTransition(&r, async ? &handle : nullptr), async ? 1 : 0);
      bool finished = false;
      for (int32_t n = 0; handle != nullptr && !finished && n < 10000; ++n) {
        ASSERT_EQ(AsyncDrawFrame(nullptr, {0, handle}, std::nullopt, &finished), 0);
      }
      SetFXFrameObserver(nullptr, nullptr);
      EXPECT_GT(o.frames, 2);
      const std::vector<uint32_t> ended = Window();
      RefreshLayerRect(nullptr, 0, 0, kW, kH);
      const std::vector<uint32_t> still = Window();
      EXPECT_EQ(ended, still);
      // The border where one shows it: the same pixels in both. (The picture itself may differ
      // in a pixel or two of the small corner's rim, rasterised in the mirrored window.)
      size_t border = 0, differ = 0;
      for (size_t i = 0; i < still.size(); ++i) {
        const bool inLast = last[i] == kBorderColour, inStill = still[i] == kBorderColour;
        border += inStill;
        differ += inLast != inStill;
      }
      EXPECT_GT(border, 20u);
      EXPECT_EQ(differ, 0u);
      // Without memory at any step of its set-up the effect fails cleanly, and the layer stands
      // as the still picture showed it once shown again.
      if (!async) {
        for (int64_t fault = 1; fault <= 12; ++fault) {
          SCOPED_TRACE(fault);
          ShowHideLayersCore(nullptr, display, &layer, 1, false, kLayerKeepPosition,
                             kLayerKeepPosition, true);
          SetImageAllocFault(fault);
          const int32_t code = RunTransition(&r, nullptr);
          SetImageAllocFault(0);
          EXPECT_TRUE(code == 0 || code == ERR_MEM) << code;
          ShowHideLayersCore(nullptr, display, &layer, 1, false, kLayerKeepPosition,
                             kLayerKeepPosition, false);
          RefreshLayerRect(nullptr, 0, 0, kW, kH);
          EXPECT_EQ(Window(), still);
        }
      }
      ASSERT_EQ(FreeLayersCore(nullptr, display, false), 0);
      if (HasFailure()) return;
    }
  }
}

// The roads that show such a layer without an effect: a move that brings another part into view,
// the filtered planes dropped as a style change leaves them, the layer made a brush (which holds
// the whole picture, filtered whole from then on), and an effect after the move.
TEST_F(CutLayerFXTest, AFlippedHugeShapeShowsItsMirroredSideAfterAMoveARestyleOrAsABrush) {
  const std::vector<uint32_t> old = ShowOldWithLayers();
  qvBGPic* bgpic = display->bgpic;
  enum Road { kMoved, kRestyled, kBrush, kMovedThenShown };
  struct Row {
    const char* what;
    Road road;
  };
  const Row rows[] = {{"moved", kMoved},
                      {"restyled", kRestyled},
                      {"as a brush", kBrush},
                      {"moved, then shown by an effect", kMovedThenShown}};
  // Inverted, it shows where it lies: the moved shape's render, cut where it stood, is made again
  // before an effect takes it.
  for (const std::vector<Slot>& filters :
       {std::vector<Slot>{{kFilterInvert, 1}}, std::vector<Slot>{{kFilterXFlip, 1}},
        std::vector<Slot>{{kFilterYFlip, 2}, {kFilterBlur, 1, 2}}}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << row.what << ", first filter " << filters.front().filter);
      qvLayer* layer = AddHugeBox(bgpic);
      ASSERT_NE(layer, nullptr);
      SetFilters(layer, filters);
      ASSERT_EQ(RebuildLayerState(nullptr, display, bgpic, layer, kRebuildTransform), 0);
      ASSERT_TRUE(layer->current->cut);
      switch (row.road) {
        case kMoved:
        case kMovedThenShown:
          MoveLayerCore(nullptr, bgpic, layer, nullptr, -5 * kW, -9 * kH, true, 0, nullptr);
          break;
        case kRestyled: {
          qvLayerState* st = layer->current;
          FreeBitMap(st->filtered.bitmap);
          FreeMaskOrAlpha(st->filtered.mask);
          FreeMaskOrAlpha(st->filtered.alpha);
          st->filtered = {};
          break;
        }
        case kBrush:
          break;
      }
      const std::vector<uint32_t> shown = ShownWhole(layer, old);
      if (row.road == kBrush) {
        qvLayerOutput out{};
        ASSERT_EQ(ConvertLayerToBrush(nullptr, display, bgpic, layer, 0, &out), 0);
        ASSERT_EQ(layer->kind, kObjectBrush);
        EXPECT_EQ(layer->current->drawWidth, 15 * kW);
        EXPECT_EQ(layer->current->drawHeight, 20 * kH);
      }
      if (row.road == kMovedThenShown) {
        ShowHideLayersCore(nullptr, display, &layer, 1, false, kLayerKeepPosition,
                           kLayerKeepPosition, true);
        RefreshLayerRect(nullptr, 0, 0, kW, kH);
        ASSERT_EQ(Window(), old);
        Observed o;
        auto mixed = std::make_shared<bool>(false);
        ExpectFramesBetween(old, shown, filters.size() > 1 ? 8 : 0, &o, display, mixed);
        SetFXFrameObserver(Observe, &o);
        qvFXContext r = MakeFXRequest(nullptr, kFXLayer);
        r.objectId = {1, nullptr};
        r.effect = kClockWipe;
        r.speed = 3;
        ASSERT_EQ(RunTransition(&r, nullptr), 0);
        SetFXFrameObserver(nullptr, nullptr);
        EXPECT_TRUE(*mixed);
      }
      RefreshLayerRect(nullptr, 0, 0, kW, kH);
      EXPECT_EQ(Window(), shown);
      ASSERT_EQ(FreeLayersCore(nullptr, display, false), 0);
      if (HasFailure()) return;
    }
  }
}

// Moved during an asynchronous effect so that another part shows, the shape ends on what the
// whole picture puts there at its new place (the effect's render held the part that showed
// before, and no recomposition made it again under the effect), flipped or not.
TEST_F(CutLayerFXTest, AHugeShapeMovedUnderAnAsynchronousEffectEndsOnItsNewPart) {
  const std::vector<uint32_t> old = ShowOldWithLayers();
  qvBGPic* bgpic = display->bgpic;
  for (int32_t filter : {kFilterInvert, kFilterXFlip}) {
    SCOPED_TRACE(testing::Message() << "filter " << filter);
    qvLayer* layer = AddHugeBox(bgpic);
    ASSERT_NE(layer, nullptr);
    SetFilters(layer, {{filter, 1}});
    ASSERT_EQ(RebuildLayerState(nullptr, display, bgpic, layer, kRebuildTransform), 0);
    ShowHideLayersCore(nullptr, display, &layer, 1, false, kLayerKeepPosition, kLayerKeepPosition,
                       true);
    qvFXContext r = MakeFXRequest(nullptr, kFXLayer);
    r.objectId = {1, nullptr};
    r.effect = kClockWipe;
    r.speed = 3;
    r.async = 1;
    void* handle = nullptr;
    ASSERT_EQ(RunTransition(&r, &handle), 1);
    bool finished = false;
    for (int32_t n = 0; n < 3; ++n) {
      ASSERT_EQ(AsyncDrawFrame(nullptr, {0, handle}, std::nullopt, &finished), 0);
    }
    // As the script moves it: the area recomposed at once.
    MoveLayerCore(nullptr, bgpic, layer, nullptr, -5 * kW, -9 * kH, false, 0, nullptr);
    for (int32_t n = 0; !finished && n < 10000; ++n) {
      ASSERT_EQ(AsyncDrawFrame(nullptr, {0, handle}, std::nullopt, &finished), 0);
    }
    const std::vector<uint32_t> shown = ShownWhole(layer, old);
    EXPECT_EQ(Window(), shown);
    RefreshLayerRect(nullptr, 0, 0, kW, kH);
    EXPECT_EQ(Window(), shown);
    ASSERT_EQ(FreeLayersCore(nullptr, display, false), 0);
  }
}

// On a display that scales its layers (twice the size) the flipped shape is rendered at the
// display's scale and cut to what shows there: shown through an effect, every frame shows the
// window without it or with it, and the end what the whole picture at that scale puts there.
class ScaledCutLayerFXTest : public CutLayerFXTest {
 protected:
  void SetUp() override {
    ConfigureHeadlessScreen(qvScreenSetup{});
    ASSERT_EQ(test::OpenDisplayForTest(), 0);
    ASSERT_EQ(OpenLayerSystem(), 0);
    display = test::OpenCurrentDisplay(nullptr, {{"width", kW},
                                                 {"height", kH},
                                                 {"color", 0},
                                                 {"scalemode", 2},
                                                 {"scalewidth", 2 * kW},
                                                 {"scaleheight", 2 * kH}});
    ASSERT_NE(display, nullptr);
    SetPlatformAttr(PlatformAttr::kFrameLimit, -1);
  }
  void ShowsItsMirroredSideAtTheDisplaysScale(bool line);
};

TEST_F(ScaledCutLayerFXTest, AFlippedHugeShapeShowsItsMirroredSideAtTheDisplaysScale) {
  ASSERT_EQ(display->layersOn, 1);
  for (const bool line : {false, true}) {
    SCOPED_TRACE(line ? "a long line" : "a huge box");
    ShowsItsMirroredSideAtTheDisplaysScale(line);
    ASSERT_EQ(FreeLayersCore(nullptr, display, false), 0);
    RefreshLayerRect(nullptr, 0, 0, kW, kH);
    if (HasFailure()) return;
  }
}

void ScaledCutLayerFXTest::ShowsItsMirroredSideAtTheDisplaysScale(bool line) {
  qvBGPic* bgpic = display->bgpic;
  qvLayer* layer = line ? AddLongLine(bgpic) : AddHugeBox(bgpic);
  ASSERT_NE(layer, nullptr);
  SetFilters(layer, {{kFilterXFlip, 1}});
  ASSERT_EQ(RebuildLayerState(nullptr, display, bgpic, layer, kRebuildTransform), 0);
  ASSERT_EQ(RebuildLayerState(nullptr, display, bgpic, layer, kRebuildScaled | kRebuildTransform),
            0);
  ASSERT_TRUE(layer->current->cut);
  ShowHideLayersCore(nullptr, display, &layer, 1, false, kLayerKeepPosition, kLayerKeepPosition,
                     true);
  RefreshLayerRect(nullptr, 0, 0, kW, kH);
  const std::vector<uint32_t> from = Window();
  ASSERT_EQ(from.size(), static_cast<size_t>(4 * kW * kH));
  const std::vector<uint32_t> to = ShownWhole(layer, from, display, 2 * kW, 2 * kH);
  ASSERT_NE(to, from);
  Observed o;
  auto mixed = std::make_shared<bool>(false);
  ExpectFramesBetween(from, to, 0, &o, display, mixed, 2 * kW, 2 * kH);
  SetFXFrameObserver(Observe, &o);
  qvFXContext r = MakeFXRequest(nullptr, kFXLayer);
  r.objectId = {1, nullptr};
  r.effect = kClockWipe;
  r.speed = 3;
  ASSERT_EQ(RunTransition(&r, nullptr), 0);
  SetFXFrameObserver(nullptr, nullptr);
  EXPECT_GT(o.frames, 2);
  EXPECT_TRUE(*mixed);
  EXPECT_EQ(Window(), to);
  // Moved, a little and far, it shows what its whole picture at the display's scale shows.
  for (const int32_t dx : {3, 17, -1500}) {
    SCOPED_TRACE(testing::Message() << "moved by " << dx);
    MoveLayerCore(nullptr, bgpic, layer, nullptr, dx, 1, false, kMoveRelativeX | kMoveRelativeY,
                  nullptr);
    RefreshLayerRect(nullptr, 0, 0, kW, kH);
    ShowHideLayersCore(nullptr, display, &layer, 1, false, kLayerKeepPosition, kLayerKeepPosition,
                       true);
    RefreshLayerRect(nullptr, 0, 0, kW, kH);
    const std::vector<uint32_t> under = Window();
    ShowHideLayersCore(nullptr, display, &layer, 1, false, kLayerKeepPosition, kLayerKeepPosition,
                       false);
    RefreshLayerRect(nullptr, 0, 0, kW, kH);
    EXPECT_EQ(Window(), ShownWhole(layer, under, display, 2 * kW, 2 * kH));
  }
}

}  // namespace
}  // namespace qv::fxtest
