// Clock wipe, star and sun through the runner: single frames against the shapes built here from
// their geometry (the hand's wedges, the star's ten vertices, the ellipse) with the mask helpers,
// each frame showing the union of the shapes so far and the last the whole picture; frame counts;
// a seek to frame n showing what n frames in a row show; and layers with an alpha channel in
// real-time layer mode, shown and hidden, every frame showing the picture with the layer or the
// one without it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "display/async_draw.h"
#include "display/displays.h"
#include "display/sprites.h"
#include "fx_fixture.h"
#include "image/mask_ops.h"
#include "layers/layer_refresh.h"
#include "layers/layers.h"

namespace qv::fxtest {
namespace {

constexpr int32_t kClockWipe = 97, kStar = 98, kSun = 114;

using Polygon = std::vector<int32_t>;  // {x, y} pairs

// What each frame shows new: frame k (from 1) is shown[k - 1], the pixels of the area row by row.
struct Frames {
  int32_t w = 0, h = 0;
  std::vector<std::vector<uint8_t>> shown;
  // Adds a frame: the last one's pixels and the polygon filled by the mask helper.
  void Add(const Polygon& p) {
    std::vector<uint8_t> now = shown.empty() ? std::vector<uint8_t>(size_t(w) * h) : shown.back();
    qvPlane* mask = AllocMask(w, h, true);
    ASSERT_NE(mask, nullptr);
    ASSERT_EQ(FillMaskShape(mask, p.data(), static_cast<int32_t>(p.size() / 2)), 0);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) now[size_t(y) * w + x] |= ReadBitMapPixel(mask, x, y) & 1;
    }
    FreeMaskOrAlpha(mask);
    shown.push_back(std::move(now));
  }
  void AddWhole() { shown.emplace_back(size_t(w) * h, 1); }
  int32_t Count() const { return static_cast<int32_t>(shown.size()); }
  Revealed Rule() const {
    return [this](int32_t f, int32_t x, int32_t y) {
      return shown[static_cast<size_t>(f) - 1][size_t(y) * w + x] != 0;
    };
  }
};

// The polygon cut to the area x 0..w - 1, y 0..h - 1.
Polygon Clip(Polygon p, int32_t w, int32_t h) {
  const int32_t sides[][2] = {
      {0, kKeepXAtLeast}, {0, kKeepYAtLeast}, {w - 1, kKeepXAtMost}, {h - 1, kKeepYAtMost}};
  for (const auto& side : sides) {
    Polygon out(2 * p.size() + 2);
    int32_t n = ClipPolygonEdge(static_cast<int32_t>(p.size() / 2), p.data(), out.data(), side[0],
                                side[1]);
    out.resize(2 * size_t(n));
    p = out;
  }
  return p;
}

// The box of the star and the sun for the size: its larger side the size, the other in the
// area's proportion plus one, at least `least`.
std::pair<int32_t, int32_t> Box(int32_t w, int32_t h, int32_t size, int32_t least) {
  if (w >= h) return {size, std::max(static_cast<int32_t>(size * (double(h) / w) + 1.0), least)};
  return {std::max(static_cast<int32_t>(size * (double(w) / h) + 1.0), least), size};
}

Polygon StarOf(int32_t w, int32_t h, int32_t size) {
  auto [bw, bh] = Box(w, h, size, 1);
  const int32_t bx = (w - bw) / 2, by = (h - bh) / 2, ya = by + int32_t(0.375 * bh);
  return Clip({bx,
               ya,
               bx + int32_t(0.4 * bw),
               ya,
               bx + bw / 2,
               by,
               bx + bw - int32_t(0.4 * bw),
               ya,
               bx + bw - 1,
               ya,
               bx + bw - int32_t(0.3 * bw),
               by + int32_t(0.6 * bh),
               bx + bw - bw / 5,
               by + bh - 1,
               bx + bw / 2,
               by + bh - bh / 4,
               bx + bw / 5,
               by + bh - 1,
               bx + int32_t(0.3 * bw),
               by + int32_t(0.6 * bh)},
              w, h);
}

// Stars from size step + 10 by the step until the box is four times the area's width.
Frames StarFrames(int32_t w, int32_t h, int32_t step) {
  Frames f{w, h, {}};
  for (int32_t size = step + 10; Box(w, h, size, 1).first < 4 * w; size += step) {
    f.Add(StarOf(w, h, size));
  }
  f.AddWhole();
  return f;
}

// Ellipses in boxes of even sides round the area's centre until one, clipped, has only corners.
Frames SunFrames(int32_t w, int32_t h, int32_t step) {
  Frames f{w, h, {}};
  for (int32_t size = step + 10;; size += step) {
    auto [bw, bh] = Box(w, h, size, 3);
    bw += bw % 2;
    bh += bh % 2;
    Polygon p(size_t{2} * 361);
    EXPECT_EQ(BuildEllipsePoints(p.data(), 361, bw / 2, bh / 2, 0, 360), 361);
    for (size_t i = 0; i < p.size(); i += 2) {
      p[i] += w / 2 - bw / 2;
      p[i + 1] += h / 2 - bh / 2;
    }
    p = Clip(p, w, h);
    bool corners = true;
    for (size_t i = 0; i < p.size(); i += 2) {
      corners = corners && (p[i] == 0 || p[i] == w - 1) && (p[i + 1] == 0 || p[i + 1] == h - 1);
    }
    if (corners) break;
    f.Add(p);
  }
  f.AddWhole();
  return f;
}

class ShapeRevealTest : public OldNewFXTest {};

// CLOCKWIPE on 9 x 5 at speed 10, the centre (4, 2): the hand starts at (4, 0) and moves 10 along
// the border, turning two corners in one move: (8, 0) and (8, 4), on to (6, 4); then the corner
// (0, 4) on to (0, 0); the next move passes 4 / 2 + 1 on the top edge and that frame is the
// whole picture. Each frame adds the wedge from the centre over the corners turned.
TEST_F(ShapeRevealTest, TheClockHandSweepsWedgesOverEveryCornerItTurns) {
  Open(40, 30);
  ASSERT_NE(PatternBrush(1, 9, 5), nullptr);
  Frames f{9, 5, {}};
  f.Add({4, 2, 4, 0, 8, 0, 8, 4, 6, 4});
  f.Add({4, 2, 6, 4, 0, 4, 0, 0});
  f.AddWhole();
  ExpectFrames(this, display, kClockWipe, 10, 9, 5, 3, f.Rule());
  // The top-left wedge waits for the last frame.
  EXPECT_EQ(f.shown[1][1], 0);
  // 37 x 23 at normal speed (10): 118 pixels of border from (18, 0) until the hand passes 19 on
  // the top edge again; the move that does it is the 12th and its frame the last.
  ASSERT_NE(PatternBrush(1, 37, 23), nullptr);
  Frames g{37, 23, {}};
  g.Add({18, 11, 18, 0, 28, 0});
  // Frame 1 is the wedge to (28, 0); the frames between show old or new pixels only.
  ExpectFrames(this, display, kClockWipe, -1, 37, 23, 12, [&](int32_t n, int32_t x, int32_t y) {
    if (n == 1) return g.Rule()(1, x, y);
    return n == 12 || Pixel(display->displayBitmap, x, y) == PatternPixel(x, y);
  });
}

// STAR: on 37 x 101 at speed 95 the second star (size 200, box 74 x 200) reaches far beyond the
// area: clipped, it has 13 points for its ten vertices (the point list grows with the cuts); the
// fifth box would be 178 wide, past four times the width, and that frame shows the picture. A wide
// area's count is the quotient of the growth: 40 x 20 at speed 7 from size 17 to 160 takes 21 stars
// and the whole picture.
TEST_F(ShapeRevealTest, TheStarGrowsCentredUntilItsBoxIsFourTimesTheWidth) {
  Open(60, 110);
  EXPECT_EQ(StarOf(37, 101, 200).size(), 2u * 13);
  struct Case {
    int32_t w, h, speed, frames;
  } cases[] = {{37, 101, 95, 5}, {40, 20, 7, 22}, {23, 9, 3, 28}, {5, 17, 4, 0}, {1, 7, 1, 0}};
  for (const Case& k : cases) {
    Frames f = StarFrames(k.w, k.h, k.speed);
    if (k.frames != 0) {
      EXPECT_EQ(f.Count(), k.frames);
    }
    ASSERT_NE(PatternBrush(1, k.w, k.h), nullptr);
    ExpectFrames(this, display, kStar, k.speed, k.w, k.h, f.Count(), f.Rule());
    if (HasFailure()) return;
  }
}

TEST_F(ShapeRevealTest, TheSunGrowsUntilTheClippedEllipseHasOnlyCorners) {
  Open(60, 110);
  struct Case {
    int32_t w, h, speed;
  } cases[] = {{30, 20, 5}, {20, 30, 3}, {37, 101, 9}, {9, 1, 1}, {1, 7, 2}, {1, 1, 1}};
  for (const Case& k : cases) {
    Frames f = SunFrames(k.w, k.h, k.speed);
    ASSERT_NE(PatternBrush(1, k.w, k.h), nullptr);
    ExpectFrames(this, display, kSun, k.speed, k.w, k.h, f.Count(), f.Rule());
    if (HasFailure()) return;
  }
}

// BGPics shown asynchronously: n frames in a row, then a seek straight to frame n from the old
// picture; both show the same, and the frame after the seek is frame n + 1.
TEST_F(ShapeRevealTest, ASeekShowsWhatTheFramesInARowShow) {
  Open(40, 30);
  for (auto [w, h] : {std::pair{31, 23}, std::pair{9, 30}}) {
    for (int32_t effect : {kClockWipe, kStar, kSun}) {
      for (int32_t speed : {3, 9}) {
        ExpectSeeksShowFramesInARow(Request(effect, speed), w, h);
        if (HasFailure()) return;
      }
    }
  }
}

// BGPics of awkward sizes at speed 1 (the family sweep takes normal speed and 7).
TEST_F(ShapeRevealTest, EveryShapeEndsOnTheNewBGPicAtSpeedOne) {
  Open(20, 20);
  for (auto [w, h] : {std::pair{37, 23}, std::pair{1, 7}, std::pair{9, 1}, std::pair{37, 101}}) {
    for (int32_t effect : {kClockWipe, kStar, kSun}) SweepBGPic(this, effect, 1, w, h);
  }
}

// A brush cut by the display on every side: the shapes draw only what lies inside, the end the
// brush's visible part.
TEST_F(ShapeRevealTest, AnObjectPartlyOutsideTheDisplayIsCutAtItsEdges) {
  Open(30, 20);
  ASSERT_NE(PatternBrush(1, 37, 23), nullptr);
  for (int32_t effect : {kClockWipe, kStar, kSun}) {
    for (int32_t speed : {-2, 5}) SweepBrush(this, display, effect, speed, 37, 23, -4, -6);
  }
}

// A brush layer with an alpha channel (rising across its columns, with holes of 0) or a mask
// (with the same holes) over a patterned BGPic, shown and hidden, composed and in real-time layer
// mode: every frame's window is at each pixel the window without the layer or with it, a pixel
// that changed stays, and both roads show the same frames (in the layer's render the shape goes
// into its alpha or mask, cut by the picture's; hidden, it clears them).
class ShapeRevealLayerTest : public fxtest::LayerDisplayFixture<::testing::Test> {
 protected:
  void SetUp() override { OpenLayerDisplay(40, 30, 0); }
};

TEST_F(ShapeRevealLayerTest, AMaskedOrAlphaLayerShowsAndHidesThroughTheShapes) {
  Paint(display->displayBitmap, OldPixel);
  Paint(display->bgpic->current.bitmap, OldPixel);
  display->layersOn = 1;
  for (bool alpha : {true, false}) {
    SCOPED_TRACE(alpha ? "alpha" : "mask");
    qvObjectId id{1, nullptr};
    DeleteBrushNode(nullptr, id);
    qvBrush* brush = nullptr;
    ASSERT_EQ(AllocBrush(&id, false, 17, 13, 0, !alpha, alpha, false, false, &brush), 0);
    Paint(brush->bitmap, PatternPixel);
    for (int32_t y = 0; y < 13; ++y) {
      for (int32_t x = 0; x < 17; ++x) {
        // Columns 2, 7 and 12 transparent; the alpha rising across the others.
        if (alpha) {
          brush->alpha->data[ptrdiff_t{y} * brush->alpha->bytesPerRow + x] = static_cast<uint8_t>(
              x % 5 == 2 ? 0 : 15 * x + 10);
        } else {
          WriteBitMapPixel(brush->mask, x, y, x % 5 == 2 ? 1 : 0);
        }
      }
    }
    ASSERT_EQ(InsertObjectLayer(nullptr, display, 0, kObjectBrush, id, 9, 6, false), 0);
    qvLayer* layer = LayerAt(display->bgpic, 1);
    ASSERT_NE(layer, nullptr);
    RefreshLayerRect(nullptr, 0, 0, 40, 30);
    const std::vector<uint32_t> with = Window();
    ShowHideLayersCore(nullptr, display, &layer, 1, false, kLayerKeepPosition, kLayerKeepPosition,
                       true);
    const std::vector<uint32_t> without = Window();
    ASSERT_NE(with, without);
    for (int32_t effect : {kClockWipe, kStar, kSun}) {
      for (int32_t type : {kFXLayer, kFXHideLayer}) {
        std::vector<std::vector<uint32_t>> composed;
        for (int32_t realtime : {0, 1}) {
          SCOPED_TRACE("effect " + std::to_string(effect) +
                       (type == kFXLayer ? " shown" : " hidden") +
                       (realtime ? " in real-time layer mode" : " composed"));
          Observed o;
          std::vector<std::vector<uint32_t>> frames;
          std::vector<uint8_t> changed(with.size(), 0);
          o.check = [&](const qvFXContext* c) {
            ASSERT_EQ(c->realtimeLayer, realtime);
            const std::vector<uint32_t>& from = type == kFXLayer ? without : with;
            const std::vector<uint32_t>& to = type == kFXLayer ? with : without;
            frames.push_back(Window());
            const std::vector<uint32_t>& now = frames.back();
            for (size_t i = 0; i < now.size(); ++i) {
              // A pixel that took the end picture keeps it.
              if (now[i] == to[i] && to[i] != from[i]) changed[i] = 1;
              ASSERT_TRUE(now[i] == (changed[i] ? to[i] : from[i]))
                  << "frame " << c->frame << " pixel " << i << std::hex << " " << now[i];
            }
          };
          // Hidden to be shown, shown to be hidden.
          ShowHideLayersCore(nullptr, display, &layer, 1, false, kLayerKeepPosition,
                             kLayerKeepPosition, type == kFXLayer);
          ASSERT_TRUE(Window() == (type == kFXLayer ? without : with));
          SetFXFrameObserver(Observe, &o);
          qvFXContext r = MakeFXRequest(nullptr, type);
          r.objectId = {1, nullptr};
          r.reverse = type == kFXHideLayer ? 1 : 0;
          r.effect = effect;
          r.speed = 3;
          r.forceRealtimeLayers = realtime;
          ASSERT_EQ(RunTransition(&r, nullptr), 0);
          SetFXFrameObserver(nullptr, nullptr);
          EXPECT_GT(o.frames, 2);
          EXPECT_EQ(o.frames, o.stepCount);
          EXPECT_TRUE(Window() == (type == kFXHideLayer ? without : with));
          // Both roads show the same shapes frame by frame.
          if (realtime) {
            ASSERT_EQ(frames.size(), composed.size());
            for (size_t f = 0; f < frames.size(); ++f) {
              for (size_t i = 0; i < frames[f].size(); ++i) {
                ASSERT_EQ(frames[f][i], composed[f][i])
                    << "frame " << f + 1 << " pixel " << i % 40 << ", " << i / 40;
              }
            }
          }
          composed = frames;
          if (HasFailure()) return;
        }
      }
    }
    ASSERT_EQ(FreeLayersCore(nullptr, display, false), 0);
  }
}

// A layer placed at either end of the coordinate range, shown and hidden through every effect,
// in real-time layer mode and composed: the rectangles refreshed lie beyond the range, nothing
// shows and nothing overflows on the way.
TEST_F(ShapeRevealLayerTest, ALayerAtTheEndOfTheCoordinateRangeGoesThroughEveryEffect) {
  display->layersOn = 1;
  qvObjectId id{1, nullptr};
  ASSERT_EQ(AllocBrush(&id, false, 17, 13, 0, false, true, false, false, nullptr), 0);
  RefreshLayerRect(nullptr, 0, 0, 40, 30);
  const std::vector<uint32_t> before = Window();
  struct Case {
    int32_t x, y;
    int32_t type;
    int32_t realtime;
  };
  const Case cases[] = {
      {INT32_MAX, INT32_MAX, kFXHideLayer, 1},  {INT32_MAX, INT32_MAX, kFXHideLayer, 0},
      {INT32_MAX, INT32_MAX, kFXLayer, 1},      {INT32_MAX, INT32_MAX, kFXLayer, 0},
      {INT32_MIN, INT32_MIN, kFXHideLayer, 1},  {INT32_MIN, INT32_MIN, kFXLayer, 0},
      {INT32_MAX - 20, INT32_MIN, kFXLayer, 1},
  };
  for (const Case& k : cases) {
    for (int32_t effect = 0; effect < kFXEffectCount; ++effect) {
      SCOPED_TRACE(testing::Message() << "at " << k.x << ", " << k.y << " type " << k.type
                                      << " real-time " << k.realtime << " effect " << effect);
      // Hidden, to be shown.
      ASSERT_EQ(
          InsertObjectLayer(nullptr, display, 0, kObjectBrush, id, k.x, k.y, k.type == kFXLayer),
          0);
      qvFXContext r = MakeFXRequest(nullptr, k.type);
      r.objectId = {1, nullptr};
      r.reverse = k.type == kFXHideLayer ? 1 : 0;
      r.effect = effect;
      r.speed = 3;
      r.forceRealtimeLayers = k.realtime;
      EXPECT_EQ(RunTransition(&r, nullptr), 0);
      EXPECT_TRUE(Window() == before);
      ASSERT_EQ(FreeLayersCore(nullptr, display, false), 0);
      if (HasFailure()) return;
    }
  }
}

// A layer standing for the whole BGPic ("bgpicemu", async, real-time layer mode): a seek to frame
// n, as AsyncDrawFrame(h, n) asks it (go to the frame, then draw it), shows in the window what n
// frames in a row show, from a layer's render cleared of what the effect drew before.
TEST_F(ShapeRevealLayerTest, ASeekOfAnEmulatedBGPicShowsWhatTheFramesInARowShow) {
  ASSERT_NE(HiddenPatternLayer(display, 40, 30), nullptr);
  for (int32_t effect : {kClockWipe, kStar, kSun}) {
    // Cancelled, the layer ends hidden, ready to be shown again.
    ExpectLayerSeeksShowFramesInARow(
        display, [effect] { return StartEmulatedLayerFX(effect, 4); },
        [](int32_t count) {
          std::vector<int32_t> all;
          for (int32_t n = 1; n <= count; ++n) all.push_back(n);
          return all;
        },
        "effect " + std::to_string(effect));
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace qv::fxtest
