// The runner with puzzle, diagonal, slides, cards, up-and-down, splits, quad rectangles, swiss,
// spiral, stretches, zooms, turn downs, the dissolve and the pixel zooms, without a script: every
// effect over brushes and BGPics of awkward sizes (frames as many as stepCount, the last the new
// picture exactly in the display's picture and its window; the revealing effects show only old or
// new pixels and never take one back), and single frames by the rules of each family.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/support.h"
#include "display/bgpics.h"
#include "fixtures/display_setup.h"
#include "fx_fixture.h"
#include "platform/loop.h"
#include "platform/window_services.h"
#include "transitions/families.h"
#include "transitions/transitions.h"

namespace qv {
namespace {

using fxtest::ExpectFrames;
using fxtest::kWhite;
using fxtest::Observe;
using fxtest::Observed;
using fxtest::Paint;
using fxtest::PatternPixel;
using fxtest::Pixel;
using fxtest::Revealed;
using fxtest::SweepBGPic;

class ShapesTest : public fxtest::FXFamilyTest {
 public:
  // Runs the brush's transition at (x, y) on a white display; `check` sees every frame.
  void RunBrush(int32_t effect, int32_t speed, int32_t parameter, int32_t x, int32_t y,
                Observed* o) {
    const qvBitMap* picture = display->displayBitmap;
    FillBitMapRect(const_cast<qvBitMap*>(picture), 0, 0, picture->width, picture->height, kWhite);
    SetFXFrameObserver(Observe, o);
    qvFXContext r = fxtest::BrushRequest(effect, x, y, speed);
    r.parameter = parameter;
    ASSERT_EQ(RunTransition(&r, nullptr), 0);
    SetFXFrameObserver(nullptr, nullptr);
  }
};

// The effects that reveal the new picture piece by piece (DISSOLVE pixel by pixel, the clock
// wipe, star and sun through their shapes), and those that scale it.
const int32_t kRevealing[] = {82, 83, 105, 106, 107, 108, 109, 110, 139, 97, 98, 114};
const int32_t kScaling[] = {55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69};

TEST_F(ShapesTest, RevealingEffectsShowOldOrNewPixelsNeverTakeOneBackAndEndOnTheBrush) {
  Open(50, 110);
  const std::pair<int32_t, int32_t> sizes[] = {{37, 23}, {1, 7}, {9, 1}, {39, 5}, {37, 101}};
  for (auto size : sizes) {
    const int32_t bw = size.first, bh = size.second;
    ASSERT_NE(PatternBrush(1, bw, bh), nullptr);
    for (int32_t effect : kRevealing) {
      for (int32_t speed : {-1, 1, 7}) {
        SCOPED_TRACE("effect " + std::to_string(effect) + " speed " + std::to_string(speed) + " " +
                     std::to_string(bw) + "x" + std::to_string(bh));
        const int32_t x = 5, y = 3;
        std::vector<uint8_t> shown(static_cast<size_t>(bw) * bh, 0);
        Observed o;
        o.check = [&](const qvFXContext* c) {
          const qvBitMap* picture = display->displayBitmap;
          for (int32_t j = std::max(y - 1, 0); j < std::min(y + bh + 1, picture->height); ++j) {
            for (int32_t i = std::max(x - 1, 0); i < std::min(x + bw + 1, picture->width); ++i) {
              uint32_t got = Pixel(picture, i, j);
              bool inside = i >= x && i < x + bw && j >= y && j < y + bh;
              if (!inside) {
                ASSERT_EQ(got, kWhite) << "frame " << c->frame << " (" << i << ", " << j << ")";
                continue;
              }
              uint8_t& was = shown[static_cast<size_t>(j - y) * bw + (i - x)];
              if (got == PatternPixel(i - x, j - y)) {
                was = 1;
              } else {
                ASSERT_TRUE(got == kWhite && !was)
                    << "frame " << c->frame << " (" << i << ", " << j << ") " << std::hex << got;
              }
            }
          }
        };
        RunBrush(effect, speed, -1, x, y, &o);
        ASSERT_FALSE(HasFailure());
        EXPECT_EQ(o.frames, o.stepCount);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), 1), bw * bh);
      }
    }
  }
}

TEST_F(ShapesTest, StretchesAndZoomsEndOnTheBrushAtItsSizeAndTouchNothingOutside) {
  Open(50, 110);
  const std::pair<int32_t, int32_t> sizes[] = {{37, 23}, {1, 7}, {9, 1}, {44, 5}, {37, 101}};
  for (auto size : sizes) {
    const int32_t bw = size.first, bh = size.second;
    ASSERT_NE(PatternBrush(1, bw, bh), nullptr);
    for (int32_t effect : kScaling) {
      for (int32_t speed : {-1, 1, 21}) {
        SCOPED_TRACE("effect " + std::to_string(effect) + " speed " + std::to_string(speed) + " " +
                     std::to_string(bw) + "x" + std::to_string(bh));
        Observed o;
        const int32_t x = 5, y = 3;
        o.check = [&](const qvFXContext* c) {
          const qvBitMap* picture = display->displayBitmap;
          for (int32_t j = 0; j < picture->height; ++j) {
            for (int32_t i = 0; i < picture->width; ++i) {
              if (i >= x && i < x + bw && j >= y && j < y + bh) continue;
              ASSERT_EQ(Pixel(picture, i, j), kWhite) << "frame " << c->frame;
            }
          }
        };
        RunBrush(effect, speed, -1, x, y, &o);
        ASSERT_FALSE(HasFailure());
        EXPECT_EQ(o.frames, o.stepCount);
        for (int32_t j = 0; j < bh; ++j) {
          for (int32_t i = 0; i < bw; ++i) {
            ASSERT_EQ(Pixel(display->displayBitmap, x + i, y + j), PatternPixel(i, j))
                << "(" << i << ", " << j << ")";
          }
        }
      }
    }
  }
}

TEST_F(ShapesTest, EveryEffectEndsOnTheNewBGPicInPictureAndWindow) {
  Open(20, 20);
  const std::pair<int32_t, int32_t> sizes[] = {{37, 23}, {1, 7}, {9, 1}, {39, 101}};
  std::vector<int32_t> effects(std::begin(kRevealing), std::end(kRevealing));
  effects.insert(effects.end(), std::begin(kScaling), std::end(kScaling));
  for (int32_t e : {101, 102, 103, 104, 111, 112, 128, 129, 130, 131, 132, 133}) {
    effects.push_back(e);
  }
  for (auto [w, h] : sizes) {
    for (int32_t effect : effects) {
      for (int32_t speed : {-1, 7}) {
        SweepBGPic(this, effect, speed, w, h);
      }
    }
  }
}

TEST_F(ShapesTest, SingleFramesFollowTheRulesOfEachFamily) {
  Open(200, 110);
  // HSPLIT on 100 columns at speed 5: in each half (the second from column 50) the fronts start
  // at 25 - 5 and 25 + 5 and move 5 a frame; 6 frames, the last whole.
  ASSERT_NE(PatternBrush(1, 100, 40), nullptr);
  ExpectFrames(
      this, display, 108, 5, 100, 40, 6,
      [](int32_t f, int32_t x, int32_t) {
        int32_t at = x % 50;
        return f == 6 || (at >= 25 - 5 * (f - 1) && at < 30 + 5 * (f - 1));
      },
      -1);
  // HSPLIT on 39 columns at speed 1: halves of 19 columns, the second from 20, so column 19 is
  // in neither; the last (10th) frame shows it too.
  ASSERT_NE(PatternBrush(1, 39, 6), nullptr);
  ExpectFrames(
      this, display, 108, 1, 39, 6, 10,
      [](int32_t f, int32_t x, int32_t) {
        int32_t at = x < 20 ? x : x - 20;
        return f == 10 || (x != 19 && at >= 10 - f && at < 9 + f);
      },
      -1);
  // VSPLIT on 101 rows at speed 5: the second half starts at row 51.
  ASSERT_NE(PatternBrush(1, 10, 101), nullptr);
  ExpectFrames(
      this, display, 109, 5, 10, 101, 6,
      [](int32_t f, int32_t, int32_t y) {
        int32_t at = y < 51 ? y : y - 51;
        return f == 6 || (y != 50 && at >= 25 - 5 * (f - 1) && at < 30 + 5 * (f - 1));
      },
      -1);
  // DIAGONAL on 40 x 20 at speed 4: row band j reaches 4 (n - j) columns after frame n, the
  // front stopping at W + H = 60; 15 frames.
  ASSERT_NE(PatternBrush(1, 40, 20), nullptr);
  ExpectFrames(
      this, display, 83, 4, 40, 20, 15,
      [](int32_t f, int32_t x, int32_t y) { return x < std::min(4 * f, 60) - 4 * (y / 4); }, -1);
}

TEST_F(ShapesTest, ScaledFramesTakeTheNearestPixels) {
  Open(200, 100);
  // STRETCHLEFT on 320 x 3: frame 1 squeezes the picture into 10 columns.
  ASSERT_NE(PatternBrush(1, 320, 3), nullptr);
  Observed o;
  o.check = [&](const qvFXContext* c) {
    if (c->frame != 1) return;
    for (int32_t j = 0; j < 3; ++j) {
      for (int32_t i = 0; i < 200; ++i) {
        uint32_t want = i < 10 ? PatternPixel(32 * i, j) : kWhite;
        ASSERT_EQ(Pixel(display->displayBitmap, i, j), want) << i << " " << j;
      }
    }
  };
  RunBrush(55, -1, -1, 0, 0, &o);
  EXPECT_EQ(o.frames, 32);
  // ZOOMCENTER on 200 x 100 at normal speed: steps of 6; the first rectangle 6 x trunc(6 / 2 +
  // 1) = 4, centred at (97, 48); 34 frames, the last the picture itself.
  ASSERT_NE(PatternBrush(1, 200, 100), nullptr);
  o = Observed{};
  o.check = [&](const qvFXContext* c) {
    if (c->frame != 1) return;
    for (int32_t j = 0; j < 100; ++j) {
      for (int32_t i = 0; i < 200; ++i) {
        bool inside = i >= 97 && i < 103 && j >= 48 && j < 52;
        uint32_t got = Pixel(display->displayBitmap, i, j);
        ASSERT_EQ(got == kWhite, !inside) << i << " " << j;
      }
    }
  };
  RunBrush(61, -1, -1, 0, 0, &o);
  EXPECT_EQ(o.frames, 34);
}

TEST_F(ShapesTest, PuzzleRevealsOneWholePieceAFrameEachOnce) {
  Open(40, 20);
  // Speed 3 gives pieces of 5 x 5 (raised to 5): 23 x 12 has 5 x 3 = 15 pieces, the last ones
  // cut at the edges.
  ASSERT_NE(PatternBrush(1, 23, 12), nullptr);
  SeedRandom48(7);
  std::set<int32_t> pieces;
  Observed o;
  o.check = [&](const qvFXContext* c) {
    std::set<int32_t> now;
    for (int32_t j = 0; j < 12; ++j) {
      for (int32_t i = 0; i < 23; ++i) {
        uint32_t got = Pixel(display->displayBitmap, i, j);
        if (got == PatternPixel(i, j)) {
          now.insert(j / 5 * 5 + i / 5);
        } else {
          ASSERT_EQ(got, kWhite);
        }
      }
    }
    // Every piece shown is shown whole.
    for (int32_t n : now) {
      for (int32_t j = n / 5 * 5; j < std::min(n / 5 * 5 + 5, 12); ++j) {
        for (int32_t i = n % 5 * 5; i < std::min(n % 5 * 5 + 5, 23); ++i) {
          ASSERT_EQ(Pixel(display->displayBitmap, i, j), PatternPixel(i, j)) << n;
        }
      }
    }
    EXPECT_EQ(now.size(), static_cast<size_t>(c->frame));
    EXPECT_TRUE(std::includes(now.begin(), now.end(), pieces.begin(), pieces.end()));
    pieces = now;
  };
  RunBrush(82, 3, -1, 0, 0, &o);
  EXPECT_EQ(o.frames, 15);
  EXPECT_EQ(pieces.size(), 15U);
}

TEST_F(ShapesTest, PuzzleOrdersArePermutationsThatASeedReplays) {
  for (int32_t count : {1, 2, 15, 1000, 83545}) {
    std::vector<int32_t> order(static_cast<size_t>(count)), again(order.size());
    SeedRandom48(11);
    ASSERT_EQ(FXPuzzleOrder(count, order.data()), 0);
    SeedRandom48(11);
    ASSERT_EQ(FXPuzzleOrder(count, again.data()), 0);
    EXPECT_EQ(order, again);
    std::vector<int32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (int32_t i = 0; i < count; ++i) ASSERT_EQ(sorted[static_cast<size_t>(i)], i) << count;
  }
}

// SLIDELEFT from a green picture to the pattern at speed 7 on 40 columns: the old picture moves
// right and leaves the fill colour behind, then the new one comes in from the right edge. The
// colour covers all that no picture covers: after the old picture's last step (p = 35) the new
// one stands at 38, and columns 35-37 are colour, not the old picture's remnant.
TEST_F(ShapesTest, SlidesLeaveTheirColourBehindTheOldAndBesideTheNewPicture) {
  Open(40, 10);
  qvObjectId greenId{4, nullptr}, id{2, nullptr};
  qvBGPic* green = nullptr;
  ASSERT_EQ(CreateColorBGPic(&greenId, false, 40, 10, 0x00FF00, &green), 0);
  for (auto given : {std::pair{0xFF0000, 0xFF0000u}, std::pair{-1, 0u}}) {
    const int32_t parameter = given.first;
    const uint32_t colour = given.second;
    SCOPED_TRACE(parameter);
    qvBGPic* bgpic = nullptr;
    ASSERT_EQ(DisplayBGPicCore(nullptr, greenId, kPositionNotGiven, kPositionNotGiven, nullptr), 0);
    ASSERT_EQ(CreateColorBGPic(&id, false, 40, 10, 0, &bgpic), 0);
    Paint(bgpic->current.bitmap, PatternPixel);
    Observed o;
    o.check = [&](const qvFXContext* c) {
      const int32_t p = std::min(7 * c->frame, 80);
      for (int32_t i = 0; i < 40; ++i) {
        uint32_t want = 0;
        if (p <= 40) {
          want = i < p ? colour : 0x00FF00;
        } else {
          want = i < 80 - p ? colour : PatternPixel(i - (80 - p), 5);
        }
        ASSERT_EQ(Pixel(display->displayBitmap, i, 5), want) << "frame " << c->frame << " " << i;
      }
    };
    SetFXFrameObserver(Observe, &o);
    qvFXContext r = MakeFXRequest(nullptr, kFXBGPic);
    r.objectId = id;
    r.effect = 101;
    r.speed = 7;
    r.parameter = parameter;
    ASSERT_EQ(RunTransition(&r, nullptr), 0);
    EXPECT_EQ(o.frames, 12);
    ASSERT_EQ(DisplayBGPicCore(nullptr, greenId, kPositionNotGiven, kPositionNotGiven, nullptr), 0);
    ASSERT_EQ(DeleteBGPicNode(nullptr, id, true), 0);
  }
}

}  // namespace
}  // namespace qv
