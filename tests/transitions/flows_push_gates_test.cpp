// Flows, push and gates through the runner on BGPics (the old picture painted with one pattern,
// the new with another): every effect over awkward sizes and speeds ends exactly on the new
// picture in the display's picture and the window; single frames by a table of each effect's
// geometry; an asynchronous transition that seeks to frame n shows what n frames in a row show,
// and goes on from there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "display/async_draw.h"
#include "fx_fixture.h"
#include "layers/layers.h"

namespace qv::fxtest {
namespace {

constexpr int32_t kHFlowTop = 70, kHFlowBottom = 71, kVFlowLeft = 72, kVFlowRight = 73;
constexpr int32_t kHOpenGate = 74, kHCloseGate = 75, kVOpenGate = 76, kVCloseGate = 77;
constexpr int32_t kPushLeft = 78, kPushRight = 79, kPushTop = 80, kPushBottom = 81;

class FlowPushGateTest : public OldNewFXTest {};

const int32_t kEffects[] = {70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81};

TEST_F(FlowPushGateTest, EveryEffectEndsOnTheNewBGPicInPictureAndWindow) {
  Open(20, 20);
  const std::pair<int32_t, int32_t> sizes[] = {{37, 23}, {1, 7}, {9, 1}, {2, 2}, {20, 11}};
  for (auto [w, h] : sizes) {
    for (int32_t effect : kEffects) {
      for (int32_t speed : {-1, -2, 1, 7, 500}) {
        ExpectEndsOnTheNewPicture(effect, speed, w, h);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST_F(FlowPushGateTest, PushMovesBothPicturesByTheStep) {
  Open(20, 20);
  // 640 wide at normal speed: 16 a frame, 40 frames, the new picture at (0, 0) at the end.
  ExpectShows(kPushRight, -1, 640, 3, 40, [](int32_t f, int32_t x, int32_t y) {
    int32_t p = std::min(16 * f, 640);
    return x >= 640 - p ? PatternPixel(x - (640 - p), y) : OldPixel(x + p, y);
  });
  ExpectShows(kPushLeft, 7, 30, 4, 5, [](int32_t f, int32_t x, int32_t y) {
    int32_t p = std::min(7 * f, 30);
    return x < p ? PatternPixel(x - p + 30, y) : OldPixel(x - p, y);
  });
  ExpectShows(kPushTop, 7, 4, 30, 5, [](int32_t f, int32_t x, int32_t y) {
    int32_t p = std::min(7 * f, 30);
    return y < p ? PatternPixel(x, y - p + 30) : OldPixel(x, y - p);
  });
  ExpectShows(kPushBottom, 7, 4, 30, 5, [](int32_t f, int32_t x, int32_t y) {
    int32_t p = std::min(7 * f, 30);
    return y >= 30 - p ? PatternPixel(x, y - (30 - p)) : OldPixel(x, y + p);
  });
}

TEST_F(FlowPushGateTest, GatesSlideTheirHalves) {
  Open(20, 20);
  // Opening on an odd height (11, halves of 6 and 5 rows) at speed 2: the first frame still the
  // old picture whole, then the halves 2 and 4 rows apart, the fourth frame all new; the lower
  // half keeps its own rows (6-10) and its last row moves with it.
  ExpectShows(kHOpenGate, 2, 5, 11, 4, [](int32_t f, int32_t x, int32_t y) {
    int32_t o = 2 * (f - 1), a = std::max(6 - o, 0), b = std::min(6 + o, 11);
    if (y < a) return OldPixel(x, y + o);
    if (y >= b) return OldPixel(x, y - o);
    return PatternPixel(x, y);
  });
  ExpectShows(kVOpenGate, 3, 10, 3, 3, [](int32_t f, int32_t x, int32_t y) {
    int32_t o = 3 * (f - 1), a = std::max(5 - o, 0), b = std::min(5 + o, 10);
    if (x < a) return OldPixel(x + o, y);
    if (x >= b) return OldPixel(x - o, y);
    return PatternPixel(x, y);
  });
  // Closing on 12 rows at speed 2: the new picture's halves come in 2, 4 rows; the third frame
  // meets in the middle and shows the whole new picture.
  ExpectShows(kHCloseGate, 2, 4, 12, 3, [](int32_t f, int32_t x, int32_t y) {
    int32_t a = 2 * f, b = 12 - 2 * f;
    if (f == 3 || y < a) return PatternPixel(x, y + 6 - a);
    if (y >= b) return PatternPixel(x, y - b + 6);
    return OldPixel(x, y);
  });
  ExpectShows(kVCloseGate, 3, 9, 2, 2, [](int32_t f, int32_t x, int32_t y) {
    // Halves of 4 and 5 columns, a step of 3: one frame 3 columns in, then all new.
    if (f == 2) return PatternPixel(x, y);
    if (x < 3) return PatternPixel(x + 1, y);
    if (x >= 6) return PatternPixel(x - 6 + 4, y);
    return OldPixel(x, y);
  });
}

TEST_F(FlowPushGateTest, FlowsStretchTheLineAtTheirFront) {
  Open(20, 20);
  // Speed 100 on 100 rows is cut to 30: fronts 30, 60, 90, 100.
  ExpectShows(kHFlowTop, 100, 3, 100, 4, [](int32_t f, int32_t x, int32_t y) {
    int32_t p = std::min(30 * f, 100);
    return PatternPixel(x, std::min(y, p - 1));
  });
  ExpectShows(kHFlowBottom, 7, 3, 20, 3, [](int32_t f, int32_t x, int32_t y) {
    int32_t p = std::min(7 * f, 20);
    return PatternPixel(x, std::max(y, 20 - p));
  });
  // Columns at normal speed on 40: 40 / 30 = a step of 1, 40 frames.
  ExpectShows(kVFlowLeft, -1, 40, 2, 40,
              [](int32_t f, int32_t x, int32_t y) { return PatternPixel(std::min(x, f - 1), y); });
  ExpectShows(kVFlowRight, 9, 40, 2, 5, [](int32_t f, int32_t x, int32_t y) {
    int32_t p = std::min(9 * f, 40);
    return PatternPixel(std::max(x, 40 - p), y);
  });
}

TEST_F(FXFamilyTest, FlowsOnBrushesEndOnThemAndKeepTheirMask) {
  Open(50, 110);
  for (auto [w, h] : {std::pair{37, 23}, std::pair{1, 7}, std::pair{9, 1}, std::pair{37, 101}}) {
    ASSERT_NE(PatternBrush(1, w, h), nullptr);
    for (int32_t effect : {kHFlowTop, kHFlowBottom, kVFlowLeft, kVFlowRight}) {
      for (int32_t speed : {-1, 1, 7, 500}) {
        SweepBrush(this, display, effect, speed, w, h, 5, 3, false);
        if (HasFailure()) return;
      }
    }
  }
  // Columns 4-7 of a masked brush are transparent: they show the white display in every frame,
  // also where the front line is stretched over them.
  qvBrush* brush = PatternBrush(1, 12, 10);
  ASSERT_NE(brush, nullptr);
  qvObjectId id{1, nullptr};
  ASSERT_EQ(DeleteBrushNode(nullptr, id), 0);
  ASSERT_EQ(AllocBrush(&id, false, 12, 10, 0, true, false, false, false, &brush), 0);
  Paint(brush->bitmap, PatternPixel);
  FillPlaneRect(brush->mask, 0, 0, 12, 10, 0);
  FillPlaneRect(brush->mask, 4, 0, 4, 10, 1);
  auto shown = [](int32_t x, int32_t y) { return x >= 4 && x < 8 ? kWhite : PatternPixel(x, y); };
  struct Case {
    int32_t effect, speed, frames;
    std::function<uint32_t(int32_t, int32_t, int32_t)> shows;
  } cases[] = {
      {kHFlowTop, 3, 4,
       [&](int32_t f, int32_t x, int32_t y) {
         return shown(x, std::min(y, std::min(3 * f, 10) - 1));
       }},
      {kVFlowLeft, 5, 3,
       [&](int32_t f, int32_t x, int32_t y) {
         return shown(std::min(x, std::min(5 * f, 12) - 1), y);
       }},
  };
  for (const Case& k : cases) {
    ClearDisplay();
    Observed o;
    o.check = [&](const qvFXContext* c) {
      for (int32_t j = 0; j < 10; ++j) {
        for (int32_t i = 0; i < 12; ++i) {
          ASSERT_EQ(Pixel(display->displayBitmap, i, j), k.shows(c->frame, i, j))
              << k.effect << " frame " << c->frame << " (" << i << ", " << j << ")";
        }
      }
    };
    qvFXContext r = MakeFXRequest(nullptr, kFXBrush);
    r.objectId = id;
    r.effect = k.effect;
    r.speed = k.speed;
    EXPECT_EQ(Run(r, &o), k.frames);
  }
}

// The masked brush as a layer in real-time layer mode: the front line stretched into the layer's
// render, its pixels and its mask bits with it, every frame as the window shows it (columns 4-7
// transparent over the white display, also where the front repeats them).
class FlowLayerTest : public LayerDisplayFixture<::testing::Test> {};

TEST_F(FlowLayerTest, AFlowIntoALayersRenderStretchesTheFrontWithItsMask) {
  constexpr int32_t kW = 30, kX = 5, kY = 3;
  OpenLayerDisplay(kW, 20, kWhite);
  display->layersOn = 1;
  qvObjectId id{1, nullptr};
  qvBrush* brush = nullptr;
  ASSERT_EQ(AllocBrush(&id, false, 12, 10, 0, true, false, false, false, &brush), 0);
  Paint(brush->bitmap, PatternPixel);
  FillPlaneRect(brush->mask, 0, 0, 12, 10, 0);
  FillPlaneRect(brush->mask, 4, 0, 4, 10, 1);
  auto shown = [](int32_t x, int32_t y) { return x >= 4 && x < 8 ? kWhite : PatternPixel(x, y); };
  struct Case {
    int32_t effect, speed;
    std::function<uint32_t(int32_t, int32_t, int32_t)> shows;
  } cases[] = {
      {kHFlowTop, 3,
       [&](int32_t f, int32_t x, int32_t y) {
         return shown(x, std::min(y, std::min(3 * f, 10) - 1));
       }},
      {kVFlowLeft, 2,
       [&](int32_t f, int32_t x, int32_t y) {
         return shown(std::min(x, std::min(2 * f, 12) - 1), y);
       }},
      {kVFlowRight, 3,
       [&](int32_t f, int32_t x, int32_t y) {
         return shown(std::max(x, 12 - std::min(3 * f, 12)), y);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("effect " + std::to_string(k.effect));
    ASSERT_EQ(InsertObjectLayer(nullptr, display, 0, kObjectBrush, id, kX, kY, true), 0);
    Observed o;
    o.check = [&](const qvFXContext* c) {
      ASSERT_EQ(c->realtimeLayer, 1);
      const std::vector<uint32_t> window = Window();
      for (int32_t j = 0; j < 10; ++j) {
        for (int32_t i = 0; i < 12; ++i) {
          ASSERT_EQ(window[static_cast<size_t>(kY + j) * kW + kX + i] & 0xFFFFFF,
                    k.shows(c->frame, i, j))
              << "frame " << c->frame << " (" << i << ", " << j << ")";
        }
      }
    };
    SetFXFrameObserver(Observe, &o);
    qvFXContext r = MakeFXRequest(nullptr, kFXLayer);
    r.objectId = {1, nullptr};
    r.effect = k.effect;
    r.speed = k.speed;
    r.forceRealtimeLayers = 1;
    EXPECT_EQ(RunTransition(&r, nullptr), 0);
    SetFXFrameObserver(nullptr, nullptr);
    EXPECT_GT(o.frames, 2);
    ASSERT_EQ(FreeLayersCore(nullptr, display, false), 0);
    display->layersOn = 1;
    if (HasFailure()) return;
  }
}

// Each effect run twice asynchronously: n frames in a row, then a seek straight to frame n;
// both show the same, and the frame after the seek is frame n + 1.
TEST_F(FlowPushGateTest, ASeekShowsWhatTheFramesInARowShow) {
  Open(20, 20);
  for (int32_t effect : kEffects) {
    for (int32_t speed : {2, 5}) {
      ExpectSeeksShowFramesInARow(Request(effect, speed), 13, 11);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace qv::fxtest
