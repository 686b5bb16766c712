// The runner with the stripes, blinds, bars and quarters, without a script: every built effect
// over brushes and BGPics of awkward sizes at three speeds (frames as many as stepCount, every
// frame showing only old or new pixels in the area and nothing changed outside it, the last
// frame the new picture exactly, in the display's picture and its window), and the bands of
// single frames by the rules of each family.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/random.h"
#include "display/bgpics.h"
#include "display/brushes.h"
#include "display/displays.h"
#include "fixtures/display_setup.h"
#include "fx_fixture.h"
#include "platform/loop.h"
#include "platform/window_services.h"
#include "transitions/transitions.h"

namespace qv {
namespace {

using fxtest::kWhite;
using fxtest::Observe;
using fxtest::Observed;
using fxtest::Paint;
using fxtest::PatternPixel;
using fxtest::Pixel;
using fxtest::SweepBGPic;

class TransitionTest : public fxtest::FXFamilyTest {
 public:
};

// Shows the brush at (x, y) on a white display through the effect at the speed; checks every
// frame and the end.
void SweepBrush(TransitionTest* t, qvDisplay* d, int32_t effect, int32_t speed, int32_t bw,
                int32_t bh, int32_t x, int32_t y) {
  SCOPED_TRACE("effect " + std::to_string(effect) + " speed " + std::to_string(speed) + " " +
               std::to_string(bw) + "x" + std::to_string(bh));
  const qvBitMap* picture = d->displayBitmap;
  FillBitMapRect(const_cast<qvBitMap*>(picture), 0, 0, picture->width, picture->height, kWhite);
  (void)t;
  Observed o;
  int32_t stepCount = 0;
  bool clean = true;
  o.check = [&](const qvFXContext* c) {
    stepCount = c->stepCount;
    // The area and a ring of one pixel round it: what a frame may change and where it must not.
    const int32_t top = std::max(y - 1, 0), bottom = std::min(y + bh + 1, picture->height);
    const int32_t left = std::max(x - 1, 0), right = std::min(x + bw + 1, picture->width);
    for (int32_t j = top; j < bottom && clean; ++j) {
      for (int32_t i = left; i < right && clean; ++i) {
        uint32_t got = Pixel(picture, i, j);
        bool inside = i >= x && i < x + bw && j >= y && j < y + bh;
        if (got == kWhite || (inside && got == PatternPixel(i - x, j - y))) continue;
        ADD_FAILURE() << "frame " << c->frame << " (" << i << ", " << j << ") " << std::hex << got;
        clean = false;
      }
    }
  };
  SetFXFrameObserver(Observe, &o);
  qvFXContext r = fxtest::BrushRequest(effect, x, y, speed);
  ASSERT_EQ(RunTransition(&r, nullptr), 0);
  EXPECT_EQ(o.frames, stepCount);
  for (int32_t j = 0; j < picture->height; ++j) {
    for (int32_t i = 0; i < picture->width; ++i) {
      bool inside = i >= x && i < x + bw && j >= y && j < y + bh;
      uint32_t want = inside ? PatternPixel(i - x, j - y) : kWhite;
      ASSERT_EQ(Pixel(picture, i, j), want) << "(" << i << ", " << j << ")";
    }
  }
}

const int32_t kBuilt[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                          13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 28, 29};

TEST_F(TransitionTest, EveryBuiltEffectEndsOnTheBrushAndTouchesNothingElse) {
  Open(50, 110);
  const std::pair<int32_t, int32_t> sizes[] = {{37, 23}, {1, 7}, {9, 1}, {37, 101}};
  int32_t number = 1;
  for (auto [w, h] : sizes) {
    ASSERT_NE(PatternBrush(number, w, h), nullptr);
    for (int32_t effect : kBuilt) {
      for (int32_t speed : {-1, 1, 7}) {
        SweepBrush(this, display, effect, speed, w, h, 5, 3);
        if (HasFailure()) return;
      }
    }
    qvObjectId id{1, nullptr};
    ASSERT_EQ(DeleteBrushNode(nullptr, id), 0);
  }
}

TEST_F(TransitionTest, AnObjectPartlyOutsideTheDisplayIsCutAtItsEdges) {
  Open(30, 20);
  ASSERT_NE(PatternBrush(1, 37, 23), nullptr);
  for (int32_t effect : kBuilt) SweepBrush(this, display, effect, -2, 37, 23, -4, -6);
}

TEST_F(TransitionTest, EveryBuiltEffectEndsOnTheNewBGPicInPictureAndWindow) {
  Open(20, 20);
  const std::pair<int32_t, int32_t> sizes[] = {{37, 23}, {1, 7}, {9, 1}, {37, 101}};
  for (auto [w, h] : sizes) {
    for (int32_t effect : kBuilt) {
      for (int32_t speed : {-1, 7}) {
        SweepBGPic(this, effect, speed, w, h);
      }
    }
  }
}

// The pixels of the area after each frame, from a rule of which pixels are new by then.
using Revealed = std::function<bool(int32_t frame, int32_t x, int32_t y)>;

void ExpectFrames(qvDisplay* d, int32_t effect, int32_t speed, int32_t parameter, int32_t w,
                  int32_t h, int32_t wantFrames, const Revealed& revealed) {
  const qvBitMap* picture = d->displayBitmap;
  FillBitMapRect(const_cast<qvBitMap*>(picture), 0, 0, picture->width, picture->height, kWhite);
  Observed o;
  o.check = [&](const qvFXContext* c) {
    for (int32_t j = 0; j < h; ++j) {
      for (int32_t i = 0; i < w; ++i) {
        uint32_t want = revealed(c->frame, i, j) ? PatternPixel(i, j) : kWhite;
        ASSERT_EQ(Pixel(picture, i, j), want)
            << "frame " << c->frame << " (" << i << ", " << j << ")";
      }
    }
  };
  SetFXFrameObserver(Observe, &o);
  qvFXContext r = MakeFXRequest(nullptr, kFXBrush);
  r.objectId = {1, nullptr};
  r.effect = effect;
  r.speed = speed;
  r.parameter = parameter;
  ASSERT_EQ(RunTransition(&r, nullptr), 0);
  EXPECT_EQ(o.frames, wantFrames);
}

TEST_F(TransitionTest, SingleFramesFollowTheBandsOfEachFamily) {
  Open(100, 40);
  ASSERT_NE(PatternBrush(1, 100, 40), nullptr);
  // HSTRIPES8 on 100 x 40 at normal speed: a step of 1, 100 frames; the bands 0-7, 16-23 and
  // 32-39 grow from the left, 8-15 and 24-31 from the right.
  ExpectFrames(display, 3, -1, -1, 100, 40, 100, [](int32_t f, int32_t x, int32_t y) {
    return (y / 8) % 2 == 0 ? x < f : x >= 100 - f;
  });
  // HSTRIPES with the parameter 5 at a step of 30: bands of 5 rows; the last step is cut to end
  // at the right edge (positions 0, 30, 60, then 70).
  ExpectFrames(display, 0, 30, 5, 100, 40, 4, [](int32_t f, int32_t x, int32_t y) {
    int32_t reach = f < 4 ? 30 * f : 100;
    return (y / 5) % 2 == 0 ? x < reach : x >= 100 - reach;
  });
  // VBLINDS128 on 100 columns: no whole blind, one blind covers the width; a step of 16, 8
  // frames.
  ExpectFrames(display, 23, -1, -1, 100, 40, 8,
               [](int32_t f, int32_t x, int32_t) { return f == 8 || x < 16 * f; });
  // VBLINDS8 at speed 3: blinds of 8 columns, each cut to 4 frames, the 100 / 8 = 12th blind
  // (columns 96-99) the cut rest.
  ExpectFrames(display, 19, 3, -1, 100, 40, 3,
               [](int32_t f, int32_t x, int32_t) { return f == 3 || x % 8 < 3 * f; });
  // HBLINDS16 at normal speed: a step of 2 rows, 8 frames.
  ExpectFrames(display, 15, -1, -1, 100, 40, 8,
               [](int32_t f, int32_t, int32_t y) { return y % 16 < 2 * f; });
  // BARS at normal speed: vertical bars grow a column a frame in every 16-pixel block (the rest
  // block of 4 columns whole), then horizontal bars from 2 rows on; 23 / 2 + 1 = 13 frames.
  ExpectFrames(display, 28, -1, -1, 100, 40, 13, [](int32_t f, int32_t x, int32_t y) {
    int32_t c = 2 * (f - 1);
    if (f == 13) return true;
    bool vertical = x >= 96 || x % 16 < std::min(c, 8) + 1;
    if (c <= 8) return vertical;
    return vertical || y >= 32 || y % 16 < c - 7;
  });
}

TEST_F(TransitionTest, QuartersOnAnOddWidthFillItsLastColumnWithTheRightSide) {
  Open(41, 40);
  ASSERT_NE(PatternBrush(1, 41, 40), nullptr);
  // cx 20, cy 20, step min(41 / 70 -> 1, 10) = 1, bands of 2 rows, L = 40 - 20 - 2 = 18:
  // positions 0, 2, ..., 18, so 10 frames. The left half fills downwards from rows 0 and 20,
  // the right half (and column 40) upwards from rows 20 and 40.
  ExpectFrames(display, 29, -1, -1, 41, 40, 10, [](int32_t f, int32_t x, int32_t y) {
    int32_t reach = 2 * f;
    if (x < 20) return y % 20 < reach;
    return 19 - y % 20 < reach;
  });
}

TEST_F(TransitionTest, AnIdOutsideTheTableIsRefusedBeforeAnythingChanges) {
  Open(20, 20);
  qvObjectId id{2, nullptr};
  qvBGPic* bgpic = nullptr;
  ASSERT_EQ(CreateColorBGPic(&id, false, 30, 30, 0xFF0000, &bgpic), 0);
  qvBGPic* shown = display->bgpic;
  for (int32_t effect : {-2, 141, 500}) {
    qvFXContext r = MakeFXRequest(nullptr, kFXBGPic);
    r.objectId = id;
    r.effect = effect;
    EXPECT_EQ(RunTransition(&r, nullptr), ERR_WRONGUSAGE) << effect;
    EXPECT_EQ(display->bgpic, shown);
    EXPECT_EQ(display->width, 20);
    EXPECT_EQ(Pixel(display->displayBitmap, 3, 3), kWhite);
  }
}

TEST_F(TransitionTest, RandomStripesOnAnObjectNarrowerThanTheDivisorTakeBandsOfOne) {
  Open(20, 20);
  for (auto [w, h] : {std::pair{1, 9}, std::pair{9, 1}}) {
    qvObjectId id{1, nullptr};
    DeleteBrushNode(nullptr, id);
    ASSERT_NE(PatternBrush(1, w, h), nullptr);
    for (int32_t effect : {0, 7}) {
      SeedRandom(3);
      Observed o;
      SetFXFrameObserver(Observe, &o);
      qvFXContext r = MakeFXRequest(nullptr, kFXBrush);
      r.objectId = {1, nullptr};
      r.effect = effect;
      ASSERT_EQ(RunTransition(&r, nullptr), 0);
      EXPECT_GE(o.frames, 1);
      for (int32_t j = 0; j < h; ++j) {
        for (int32_t i = 0; i < w; ++i) {
          ASSERT_EQ(Pixel(display->displayBitmap, i, j), PatternPixel(i, j))
              << effect << " " << w << "x" << h << " (" << i << ", " << j << ")";
        }
      }
    }
  }
}

}  // namespace
}  // namespace qv
