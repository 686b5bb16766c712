// Reveals and rectangles: every effect over awkward sizes and speeds ends exactly on its picture
// touching nothing else; single frames follow the wipes' bands and the rectangles at their
// anchors (an odd difference along a centred axis covered by one more line); a one-pixel-wide
// object is revealed in a layer's render too.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fx_fixture.h"
#include "layers/layers.h"

namespace qv::fxtest {
namespace {

constexpr int32_t kRevealLeft = 30, kRevealRight = 31, kRevealTop = 32, kRevealBottom = 33;
constexpr int32_t kRectCenter = 38, kRectEast = 41, kRectSouthEast = 42, kRectNorthWest = 46;
constexpr int32_t kRectBackCenter = 88, kRectBackNorth = 89;

TEST_F(FXFamilyTest, RevealsAndRectanglesEndOnTheBrushAndTouchNothingElse) {
  Open(50, 110);
  const std::pair<int32_t, int32_t> sizes[] = {{37, 23}, {1, 7}, {9, 1}, {1, 1}, {9, 9}, {37, 101}};
  std::vector<int32_t> effects = {30, 31, 32, 33};
  for (int32_t id = 38; id <= 46; ++id) effects.push_back(id);
  for (int32_t id = 88; id <= 96; ++id) effects.push_back(id);
  for (auto [w, h] : sizes) {
    ASSERT_NE(PatternBrush(1, w, h), nullptr);
    for (int32_t effect : effects) {
      for (int32_t speed : {-1, -2, 1, 7, 500}) {
        SweepBrush(this, display, effect, speed, w, h, 5, 3);
        if (HasFailure()) return;
      }
    }
  }
}

TEST_F(FXFamilyTest, WipesGrowInBandsOfStepPlusOneFromTheirEdge) {
  Open(40, 40);
  ASSERT_NE(PatternBrush(1, 10, 10), nullptr);
  // Normal speed on 10: a step of 1, bands of 2, 5 frames.
  ExpectFrames(this, display, kRevealLeft, -1, 10, 10, 5,
               [](int32_t f, int32_t x, int32_t) { return x < 2 * f; });
  ExpectFrames(this, display, kRevealRight, -1, 10, 10, 5,
               [](int32_t f, int32_t x, int32_t) { return x >= 10 - 2 * f; });
  // A step above half the width becomes 1 for the left and right wipes...
  ExpectFrames(this, display, kRevealLeft, 7, 10, 10, 5,
               [](int32_t f, int32_t x, int32_t) { return x < 2 * f; });
  // ... and is cut to half the height for the top and bottom ones: bands of 6, the second one
  // ending at the far edge.
  ExpectFrames(this, display, kRevealTop, 7, 10, 10, 2,
               [](int32_t f, int32_t, int32_t y) { return f == 2 || y < 6; });
  ExpectFrames(this, display, kRevealBottom, 7, 10, 10, 2,
               [](int32_t f, int32_t, int32_t y) { return f == 2 || y >= 4; });
}

// Where a rectangle of `length` lies along an axis of `size`: 0 start, 1 centred (one more line
// when the difference is odd), 2 end. [*from, *to).
void Span(int32_t rule, int32_t size, int32_t length, int32_t* from, int32_t* to) {
  if (rule == 0) {
    *from = 0;
    *to = length;
  } else if (rule == 2) {
    *from = size - length;
    *to = size;
  } else {
    *from = (size - length) / 2;
    *to = *from + length + (size - length) % 2;
  }
}

// Inside the rectangle for d (longer side d, the other trunc(d * m / M + 1)) at the anchor.
bool InRect(int32_t w, int32_t h, int32_t d, int32_t ruleX, int32_t ruleY, int32_t x, int32_t y) {
  int32_t longer = std::max(w, h), shorter = std::min(w, h);
  if (d >= longer) return true;
  if (d <= 0) return false;
  auto across = static_cast<int32_t>(d * (static_cast<double>(shorter) / longer) + 1.0);
  int32_t rw = w >= h ? d : across, rh = w >= h ? across : d;
  int32_t x0, x1, y0, y1;
  Span(ruleX, w, rw, &x0, &x1);
  Span(ruleY, h, rh, &y0, &y1);
  return x >= x0 && x < x1 && y >= y0 && y < y1;
}

TEST_F(FXFamilyTest, RectanglesGrowFromTheirAnchorAndShrinkTowardsIt) {
  Open(200, 100);
  struct Case {
    int32_t effect, w, h, speed, step, frames, ruleX, ruleY;
  } cases[] = {
      // 200 x 100 at speed 10: 10 x 6 on the first frame, 20 frames.
      {kRectNorthWest, 200, 100, 10, 10, 20, 0, 0},
      // 9 x 9 at speed 1: 1 x 2, 2 x 3, ... centred, the odd differences covered.
      {kRectCenter, 9, 9, 1, 1, 9, 1, 1},
      // 30 x 12 at speed 3: heights trunc(1.2 k + 1), centred vertically, odd ones one row more.
      {kRectEast, 30, 12, 3, 3, 10, 2, 1},
      {kRectSouthEast, 30, 12, 3, 3, 10, 2, 2},
      // Taller than wide: the width is the short side. A speed above a quarter runs at 1.
      {kRectCenter, 7, 20, 6, 1, 20, 1, 1},
  };
  for (const Case& k : cases) {
    ASSERT_NE(PatternBrush(1, k.w, k.h), nullptr);
    ExpectFrames(this, display, k.effect, k.speed, k.w, k.h, k.frames,
                 [&k](int32_t f, int32_t x, int32_t y) {
                   return InRect(k.w, k.h, f * k.step, k.ruleX, k.ruleY, x, y);
                 });
    // The shrinking twin uncovers what lies outside the rectangle for M - f s.
    int32_t longer = std::max(k.w, k.h);
    ExpectFrames(this, display, k.effect + 50, k.speed, k.w, k.h, k.frames,
                 [&k, longer](int32_t f, int32_t x, int32_t y) {
                   return !InRect(k.w, k.h, longer - f * k.step, k.ruleX, k.ruleY, x, y);
                 });
  }
  ASSERT_NE(PatternBrush(1, 9, 4), nullptr);
  ExpectFrames(this, display, kRectBackNorth, -1, 9, 4, 9,
               [](int32_t f, int32_t x, int32_t y) { return !InRect(9, 4, 9 - f, 1, 0, x, y); });
  (void)kRectBackCenter;
}

// A wipe drawn into a layer's render (real-time layer mode, recording: no refresh) on an object
// one pixel wide: its single band starts at column 0, where a band from before the picture
// would draw nothing in the render.
TEST(RevealInALayer, AOnePixelWideObjectIsRevealedFromColumnZero) {
  for (int32_t effect : {kRevealLeft, kRevealRight, kRevealTop}) {
    qvBitMap* picture = AllocBitMap(1, 3);
    ASSERT_NE(picture, nullptr);
    Paint(picture, PatternPixel);
    qvLayerState state{};
    state.render.bitmap = AllocClearedBitMap(1, 3);
    qvLayer layer{};
    layer.current = &state;
    qvFXContext c{};
    c.layer = &layer;
    c.realtimeLayer = 1;
    c.recording = 1;
    c.effect = effect;
    c.speed = -1;
    c.width = 1;
    c.height = 3;
    c.newPicture = picture;
    const qvFXEffect& row = FXEffectRow(effect);
    ASSERT_EQ(row.step(&c, nullptr), 0);
    c.phase = 1;
    int32_t done = 0;
    for (int32_t i = 0; i < 10 && !done; ++i) ASSERT_EQ(row.step(&c, &done), 0);
    EXPECT_EQ(done, 1);
    for (int32_t y = 0; y < 3; ++y) {
      EXPECT_EQ(Pixel(state.render.bitmap, 0, y), PatternPixel(0, y)) << effect << " row " << y;
    }
    std::free(c.privateState);
    FreeBitMap(state.render.bitmap);
    FreeBitMap(picture);
  }
}

}  // namespace
}  // namespace qv::fxtest
