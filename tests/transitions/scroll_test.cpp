// The scrolls: the picture comes in from outside as the mover carries it, each frame showing it
// at the mover's position over the untouched background (a straight line: on a diagonal the
// object's shape picks the axis that moves by the speed, and the other one spreads its remainder
// one pixel a step); BGPics end whole in picture and window; a speed of 0 is refused before
// anything is drawn; a layer moves as a layer and ends at its place however its move ends; an
// asynchronous scroll counts its frames, so that a frame chosen by number is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "display/async_draw.h"
#include "display/bgpics.h"
#include "display/brushes.h"
#include "display/displays.h"
#include "fx_fixture.h"
#include "layers/layer_refresh.h"
#include "layers/layers.h"
#include "transitions/transitions.h"

namespace qv {
namespace {

using fxtest::kWhite;
using fxtest::Observed;
using fxtest::Paint;
using fxtest::PatternPixel;
using fxtest::Pixel;
using fxtest::SweepBGPic;

enum : int32_t {
  kScrollLeft = 47,
  kScrollRight = 48,
  kScrollTop = 49,
  kScrollBottom = 50,
  kScrollNorthEast = 51,
  kScrollSouthEast = 52,
  kScrollSouthWest = 53,
  kScrollNorthWest = 54,
};

struct Point {
  int32_t x, y;
  bool operator==(const Point&) const = default;
};

int64_t Ceil(int64_t a, int64_t b) { return (a + b - 1) / b; }

// Where a straight move from `from` to `to` of a w x h object puts it after each step: a move
// along one axis goes by the speed; on a diagonal the wider object goes by the speed along x (a
// taller or square one along y), as many steps as that axis needs, the other axis by its
// distance over those steps, the first (distance mod steps) steps one pixel further.
std::vector<Point> MoverPath(Point from, Point to, int32_t w, int32_t h, int32_t speed) {
  const int64_t dx = int64_t{to.x} - from.x, dy = int64_t{to.y} - from.y;
  const int64_t ax = std::abs(dx), ay = std::abs(dy);
  const int32_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  std::vector<Point> path;
  if (dx == 0 || dy == 0) {
    const int64_t n = Ceil(std::max(ax, ay), speed);
    for (int64_t k = 1; k <= n; ++k) {
      path.push_back({static_cast<int32_t>(from.x + sx * std::min(k * speed, ax)),
                      static_cast<int32_t>(from.y + sy * std::min(k * speed, ay))});
    }
    return path;
  }
  const bool byX = w > h;
  const int64_t n = Ceil(byX ? ax : ay, speed);
  const int64_t other = byX ? ay : ax, q = other / n, r = other % n;
  for (int64_t k = 1; k <= n; ++k) {
    const int64_t driven = std::min(k * speed, byX ? ax : ay);
    const int64_t spread = k * q + std::min(k, r);
    path.push_back({static_cast<int32_t>(from.x + sx * (byX ? driven : spread)),
                    static_cast<int32_t>(from.y + sy * (byX ? spread : driven))});
  }
  return path;
}

// The outside position each scroll starts from, for a w x h object ending at (x, y) on a
// tw x th target.
Point StartOf(int32_t effect, int32_t x, int32_t y, int32_t w, int32_t h, int32_t tw, int32_t th) {
  const int32_t left = -w, right = tw, top = -h, bottom = th;
  switch (effect) {
    case kScrollLeft:
      return {left, y};
    case kScrollRight:
      return {right, y};
    case kScrollTop:
      return {x, top};
    case kScrollBottom:
      return {x, bottom};
    case kScrollNorthEast:
      return {right, top};
    case kScrollSouthEast:
      return {right, bottom};
    case kScrollSouthWest:
      return {left, bottom};
    default:
      return {left, top};
  }
}

class ScrollTest : public fxtest::FXFamilyTest {
 public:
  // The display's picture holds only white and the brush (w x h, PatternPixel, `hole` columns
  // transparent) at p.
  ::testing::AssertionResult ShowsBrushAt(Point p, int32_t w, int32_t h,
                                          std::pair<int32_t, int32_t> hole = {0, 0}) {
    const qvBitMap* picture = display->displayBitmap;
    for (int32_t j = 0; j < picture->height; ++j) {
      for (int32_t i = 0; i < picture->width; ++i) {
        const int32_t bx = i - p.x, by = j - p.y;
        const bool inside = bx >= 0 && bx < w && by >= 0 && by < h &&
                            !(bx >= hole.first && bx < hole.first + hole.second);
        const uint32_t want = inside ? PatternPixel(bx, by) : kWhite;
        if (Pixel(picture, i, j) != want) {
          return ::testing::AssertionFailure()
                 << "brush at (" << p.x << ", " << p.y << "): (" << i << ", " << j << ") "
                 << std::hex << Pixel(picture, i, j) << " want " << want;
        }
      }
    }
    return ::testing::AssertionSuccess();
  }
  // Brush 1 shown at (x, y) through the effect: each frame shows it at the next point of the
  // path, and the frames are as many as stepCount and the path's points.
  void ExpectPath(int32_t effect, int32_t speed, int32_t w, int32_t h, int32_t x, int32_t y,
                  const std::vector<Point>& path, std::pair<int32_t, int32_t> hole = {0, 0}) {
    SCOPED_TRACE("effect " + std::to_string(effect) + " speed " + std::to_string(speed) + " " +
                 std::to_string(w) + "x" + std::to_string(h));
    ClearDisplay();
    Observed o;
    o.check = [&](const qvFXContext* c) {
      ASSERT_LE(c->frame, static_cast<int32_t>(path.size()));
      ASSERT_TRUE(ShowsBrushAt(path[static_cast<size_t>(c->frame - 1)], w, h, hole))
          << "frame " << c->frame;
    };
    qvFXContext r = fxtest::BrushRequest(effect, x, y, speed);
    r.parameter = 0;
    EXPECT_EQ(Run(r, &o), static_cast<int32_t>(path.size()));
    EXPECT_EQ(o.stepCount, static_cast<int32_t>(path.size()));
    EXPECT_TRUE(ShowsBrushAt({x, y}, w, h, hole)) << "the end";
  }
};

TEST_F(ScrollTest, EveryFrameShowsTheBrushWhereTheMoverPutsItAndTheEndOnItsPlace) {
  Open(50, 110);
  const std::pair<int32_t, int32_t> sizes[] = {{37, 23}, {1, 7}, {9, 1}, {37, 101}};
  for (auto [w, h] : sizes) {
    ASSERT_NE(PatternBrush(1, w, h), nullptr);
    for (int32_t effect = kScrollLeft; effect <= kScrollNorthWest; ++effect) {
      for (int32_t speed : {-1, 1, 7}) {
        const int32_t pixels = speed == -1 ? 10 : speed;  // NORMALSPEED: 10 pixels a step
        ExpectPath(effect, speed, w, h, 5, 3,
                   MoverPath(StartOf(effect, 5, 3, w, h, 50, 110), {5, 3}, w, h, pixels));
        if (HasFailure()) return;
      }
    }
  }
  // Partly outside the display: cut at its edges in every frame.
  ASSERT_NE(PatternBrush(1, 37, 23), nullptr);
  for (int32_t effect = kScrollLeft; effect <= kScrollNorthWest; ++effect) {
    ExpectPath(effect, -2, 37, 23, -4, -6,
               MoverPath(StartOf(effect, -4, -6, 37, 23, 50, 110), {-4, -6}, 37, 23, 15));
  }
}

// The frames worked out by hand: the wider brush is driven by x, y spreading 7 rows over 3 steps
// (3, 2, 2); the taller one by y, x spreading 35 columns over 6 steps (6 five times, then 5).
TEST_F(ScrollTest, DiagonalsFollowTheObjectsShapeAndSpreadTheRemainder) {
  Open(40, 30);
  ASSERT_NE(PatternBrush(1, 8, 4), nullptr);
  ExpectPath(kScrollNorthWest, 5, 8, 4, 5, 3, {{-3, -1}, {2, 1}, {5, 3}});
  ASSERT_NE(PatternBrush(1, 4, 8), nullptr);
  ExpectPath(kScrollSouthEast, 5, 4, 8, 5, 3,
             {{34, 25}, {28, 20}, {22, 15}, {16, 10}, {10, 5}, {5, 3}});
  // FASTSPEED is 15 pixels a step, SLOWSPEED 5.
  ExpectPath(kScrollBottom, -2, 4, 8, 5, 3, {{5, 15}, {5, 3}});
  ExpectPath(kScrollRight, -3, 4, 8, 26, 3, {{35, 3}, {30, 3}, {26, 3}});
}

TEST_F(ScrollTest, AMaskedBrushShowsTheBackgroundThroughItsHoleAndLeavesNoTrail) {
  Open(40, 30);
  qvObjectId id{1, nullptr};
  qvBrush* brush = nullptr;
  ASSERT_EQ(AllocBrush(&id, false, 12, 6, 0, true, false, false, false, &brush), 0);
  Paint(brush->bitmap, PatternPixel);
  FillPlaneRect(brush->mask, 0, 0, 12, 6, 0);
  FillPlaneRect(brush->mask, 4, 0, 3, 6, 1);  // columns 4-6 transparent
  ExpectPath(kScrollLeft, 9, 12, 6, 10, 20, {{-3, 20}, {6, 20}, {10, 20}}, {4, 3});
}

TEST_F(ScrollTest, EveryScrollEndsOnTheNewBGPicInPictureAndWindow) {
  Open(20, 20);
  const std::pair<int32_t, int32_t> sizes[] = {{37, 23}, {1, 7}, {9, 1}, {37, 101}};
  for (auto [w, h] : sizes) {
    for (int32_t effect = kScrollLeft; effect <= kScrollNorthWest; ++effect) {
      for (int32_t speed : {-1, 1, 7}) {
        SweepBGPic(this, effect, speed, w, h);
        if (HasFailure()) return;
      }
    }
  }
}

TEST_F(ScrollTest, ASpeedOfZeroIsRefusedBeforeAnythingIsDrawn) {
  Open(40, 30);
  qvBrush* brush = PatternBrush(1, 8, 4);
  ASSERT_NE(brush, nullptr);
  for (int32_t speed : {0, -4, -7}) {
    ClearDisplay();
    Observed o;
    SetFXFrameObserver(fxtest::Observe, &o);
    qvFXContext r = MakeFXRequest(nullptr, kFXBrush);
    r.objectId = {1, nullptr};
    r.x = 5;
    r.y = 3;
    r.effect = kScrollLeft;
    r.speed = speed;
    EXPECT_EQ(RunTransition(&r, nullptr), ERR_WRONGUSAGE) << speed;
    SetFXFrameObserver(nullptr, nullptr);
    EXPECT_EQ(o.frames, 0);
    EXPECT_TRUE(ShowsBrushAt({-100, -100}, 8, 4));
    EXPECT_EQ(brush->locked, 0);
  }
}

// A place far outside the display would take a frame for every few of its pixels: the picture is
// never seen there, so it stands there at once.
TEST_F(ScrollTest, APlaceFarOutsideTakesOneFrameAndDrawsNothing) {
  Open(40, 30);
  ASSERT_NE(PatternBrush(1, 8, 4), nullptr);
  for (Point p : {Point{100000, 3}, Point{2147483000, 0}, Point{5, -2147483000}}) {
    ExpectPath(kScrollLeft, 1, 8, 4, p.x, p.y, {{-100, -100}});
    ExpectPath(kScrollSouthEast, 1, 8, 4, p.x, p.y, {{-100, -100}});
  }
}

// Layers on: the brush becomes a layer, which the scroll moves as a layer.
class ScrollLayerTest : public ScrollTest {
 public:
  void SetUp() override {
    ScrollTest::SetUp();
    ASSERT_EQ(OpenLayerSystem(), 0);
    Open(40, 30);
    display->layersOn = 1;
    ASSERT_NE(PatternBrush(1, 8, 4), nullptr);
    ASSERT_EQ(InsertObjectLayer(nullptr, display, 0, kObjectBrush, {1, nullptr}, 6, 4, true), 0);
    layer = LayerAt(display->bgpic, 1);
    ASSERT_NE(layer, nullptr);
  }
  void TearDown() override {
    if (display != nullptr) FreeLayersCore(nullptr, display, false);
    ScrollTest::TearDown();
    CloseLayerSystem();
  }
  // The window shows white with the brush at p (or nothing, `shown` false).
  ::testing::AssertionResult WindowShows(Point p, bool shown = true) {
    std::vector<uint32_t> window = Window();
    if (window.size() != size_t{40} * 30) return ::testing::AssertionFailure() << "unread";
    for (int32_t j = 0; j < 30; ++j) {
      for (int32_t i = 0; i < 40; ++i) {
        const int32_t bx = i - p.x, by = j - p.y;
        const bool inside = shown && bx >= 0 && bx < 8 && by >= 0 && by < 4;
        const uint32_t want = inside ? PatternPixel(bx, by) : kWhite;
        const uint32_t got = window[static_cast<size_t>(j) * 40 + i] & 0xFFFFFF;
        if (got != want) {
          return ::testing::AssertionFailure()
                 << "(" << i << ", " << j << ") " << std::hex << got << " want " << want;
        }
      }
    }
    return ::testing::AssertionSuccess();
  }
  qvFXContext Request(int32_t type, int32_t effect, int32_t speed) {
    qvFXContext r = MakeFXRequest(nullptr, type);
    r.objectId = {1, nullptr};
    r.reverse = type != kFXLayer ? 1 : 0;
    r.effect = effect;
    r.speed = speed;
    r.parameter = 0;
    return r;
  }
  qvLayer* layer = nullptr;
};

TEST_F(ScrollLayerTest, ALayerMovesAsALayerAndEndsShownOrHiddenAtItsPlace) {
  // Shown from the right at speed 12: x 40, then 28, 16, 6; the window shows it at each.
  const std::vector<Point> path = {{28, 4}, {16, 4}, {6, 4}};
  Observed o;
  o.check = [&](const qvFXContext* c) {
    ASSERT_EQ(c->realtimeLayer, 0);
    ASSERT_TRUE(WindowShows(path[static_cast<size_t>(c->frame - 1)])) << "frame " << c->frame;
  };
  EXPECT_EQ(Run(Request(kFXLayer, kScrollRight, 12), &o), 3);
  EXPECT_EQ(o.stepCount, 3);
  EXPECT_EQ(layer->hidden, 0);
  EXPECT_TRUE(WindowShows({6, 4}));
  // Standing for a BGPic it moves the same: x -8, 2, then 6.
  qvFXContext emulated = Request(kFXLayer, kScrollLeft, 10);
  emulated.bgpicEmulation = 1;
  Observed e;
  e.check = [&](const qvFXContext* c) {
    ASSERT_EQ(c->realtimeLayer, 0);
    ASSERT_NE(c->newPicture, nullptr);
    ASSERT_TRUE(WindowShows({c->frame == 1 ? 2 : 6, 4})) << "frame " << c->frame;
  };
  EXPECT_EQ(Run(emulated, &e), 2);
  EXPECT_TRUE(WindowShows({6, 4}));
  // Hidden through the top: it leaves upwards, is hidden, and keeps its place.
  Observed back;
  back.check = [&](const qvFXContext* c) {
    ASSERT_TRUE(WindowShows({6, std::max(4 - 3 * c->frame, -4)})) << "frame " << c->frame;
  };
  EXPECT_EQ(Run(Request(kFXHideLayer, kScrollTop, 3), &back), 3);
  EXPECT_EQ(layer->hidden, 1);
  EXPECT_EQ(layer->previous->x, 6);
  EXPECT_EQ(layer->previous->y, 4);
  EXPECT_TRUE(WindowShows({0, 0}, false));
}

// A brush shown with layers on becomes a new top layer, hidden until the scroll carries it in.
TEST_F(ScrollLayerTest, ABrushShownWithLayersOnComesInAsANewLayer) {
  Observed o;
  o.check = [&](const qvFXContext* c) {
    ASSERT_EQ(c->objectType, kFXLayer);
    ASSERT_TRUE(WindowShows({20, std::min(-4 + 5 * c->frame, 10)})) << "frame " << c->frame;
  };
  qvFXContext r = MakeFXRequest(nullptr, kFXBrush);
  r.objectId = {1, nullptr};
  r.x = 20;
  r.y = 10;
  r.effect = kScrollTop;
  r.speed = 5;
  EXPECT_EQ(Run(r, &o), 3);
  ASSERT_EQ(CountLayers(display->bgpic), 2);
  EXPECT_EQ(LayerAt(display->bgpic, 2)->hidden, 0);
  EXPECT_TRUE(WindowShows({20, 10}));
}

// Cut short by a resize, by the script completing it at once, or by dropping it: the layer stands
// at its place, never where the move left it.
TEST_F(ScrollLayerTest, AScrollCutShortEndsAtTheLayersPlace) {
  // The display grows on the second frame: the runner stops with the layer on its way and asks
  // for a restart; the layer waits for it at its place, hidden as it was before the scroll.
  Observed o;
  o.check = [&](const qvFXContext* c) {
    if (c->frame != 2) return;
    ASSERT_TRUE(WindowShows({-8 + 2 * 2, 4}));
    ASSERT_EQ(
        ReopenDisplay(nullptr, display, kKeepPosition, kKeepPosition, 40, 31, true, false, false),
        0);
  };
  qvFXContext r = Request(kFXLayer, kScrollLeft, 2);
  SetFXFrameObserver(fxtest::Observe, &o);
  EXPECT_EQ(RunTransition(&r, nullptr), 0);
  SetFXFrameObserver(nullptr, nullptr);
  EXPECT_EQ(o.frames, 2);
  EXPECT_EQ(r.restart, 1);
  EXPECT_EQ(layer->previous->x, 6);
  EXPECT_EQ(layer->previous->y, 4);
  EXPECT_EQ(layer->hidden, 1);
  ASSERT_EQ(
      ReopenDisplay(nullptr, display, kKeepPosition, kKeepPosition, 40, 30, true, false, false), 0);
  EXPECT_TRUE(WindowShows({0, 0}, false));
  ShowHideLayersCore(nullptr, display, &layer, 1, false, kLayerKeepPosition, kLayerKeepPosition,
                     false);
  EXPECT_TRUE(WindowShows({6, 4}));

  for (bool complete : {true, false}) {
    SCOPED_TRACE(complete ? "completed" : "dropped");
    qvFXContext a = Request(kFXHideLayer, kScrollBottom, 5);
    a.async = 1;
    void* handle = nullptr;
    ASSERT_EQ(RunTransition(&a, &handle), 1);
    bool finished = false;
    ASSERT_EQ(AsyncDrawFrame(nullptr, {0, handle}, std::nullopt, &finished), 0);
    ASSERT_EQ(AsyncDrawFrame(nullptr, {0, handle}, std::nullopt, &finished), 0);
    EXPECT_TRUE(WindowShows({6, 14}));
    if (complete) {
      // Hidden at its place.
      ASSERT_EQ(FinishAsyncDraw(nullptr, {0, handle}), 0);
      EXPECT_EQ(layer->hidden, 1);
      EXPECT_TRUE(WindowShows({0, 0}, false));
      ShowHideLayersCore(nullptr, display, &layer, 1, false, kLayerKeepPosition, kLayerKeepPosition,
                         false);
    } else {
      // Not hidden: the effect did not end; back at its place.
      ASSERT_EQ(CancelAsyncDraw(nullptr, {0, handle}), 0);
      EXPECT_EQ(layer->hidden, 0);
    }
    EXPECT_EQ(layer->previous->x, 6);
    EXPECT_EQ(layer->previous->y, 4);
    EXPECT_TRUE(WindowShows({6, 4}));
  }
}

// The frame count is the mover's number of steps (at least 1): every frame chosen by number is
// drawn, and a frame chosen back replays the move from its start.
TEST_F(ScrollLayerTest, AnAsyncScrollCountsItsFramesAndDrawsAChosenOne) {
  qvFXContext a = Request(kFXLayer, kScrollLeft, 4);
  a.async = 1;
  void* handle = nullptr;
  ASSERT_EQ(RunTransition(&a, &handle), 1);
  auto* object = static_cast<qvAsyncDraw*>(handle);
  // From x -8 to 6 by 4: -4, 0, 4, 6.
  EXPECT_EQ(object->message(kAsyncDrawFrameCount, nullptr, object->data), 4);
  bool finished = false;
  for (int32_t n = 1; n <= 3; ++n) {
    ASSERT_EQ(AsyncDrawFrame(nullptr, {0, handle}, n, &finished), 0) << n;
    EXPECT_FALSE(finished);
    EXPECT_TRUE(WindowShows({-8 + 4 * n, 4})) << n;
  }
  ASSERT_EQ(AsyncDrawFrame(nullptr, {0, handle}, 1, &finished), 0);
  EXPECT_TRUE(WindowShows({-4, 4}));
  ASSERT_EQ(AsyncDrawFrame(nullptr, {0, handle}, 4, &finished), 0);
  EXPECT_TRUE(WindowShows({6, 4}));
  ASSERT_EQ(AsyncDrawFrame(nullptr, {0, handle}, std::nullopt, &finished), 0);
  EXPECT_TRUE(finished);
  EXPECT_EQ(layer->hidden, 0);
  EXPECT_TRUE(WindowShows({6, 4}));
}

// A BGPic part asked far larger than its picture becomes a layer of what the picture holds from
// the part's corner on, so that an asynchronous scroll of it ends in the frames of that size (a
// layer of the size asked came in over hundreds of millions of frames); a corner outside the
// picture is refused and leaves no layer.
TEST_F(ScrollLayerTest, AnOversizedBGPicPartComesInAsALayerOfThePictureItHolds) {
  qvObjectId id{2, nullptr};
  ASSERT_EQ(CreateColorBGPic(&id, false, 25, 17, 0xFF0000, nullptr), 0);
  struct Case {
    int32_t partX, partY, width, height;
    int32_t code, layerWidth, layerHeight;
  };
  const Case cases[] = {
      {1, 7, INT32_MAX, INT32_MAX, 1, 24, 10},
      {0, 0, 5, 3, 1, 5, 3},
      {25, 0, INT32_MAX, 4, ERR_COORDSRANGE, 0, 0},
      {0, 17, 4, 4, ERR_COORDSRANGE, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("part " + std::to_string(k.partX) + ", " + std::to_string(k.partY));
    const int32_t layersBefore = CountLayers(display->bgpic);
    qvFXContext r = MakeFXRequest(nullptr, kFXBGPicPart);
    r.objectId = id;
    r.partX = r.x = k.partX;
    r.partY = r.y = k.partY;
    r.width = k.width;
    r.height = k.height;
    r.effect = kScrollLeft;
    r.speed = -1;
    r.parameter = 0;
    r.async = 1;
    void* handle = nullptr;
    ASSERT_EQ(RunTransition(&r, &handle), k.code);
    if (k.code != 1) {
      EXPECT_EQ(CountLayers(display->bgpic), layersBefore);
      continue;
    }
    bool finished = false;
    int32_t frames = 0;
    while (!finished && frames < 1000) {
      ASSERT_EQ(AsyncDrawFrame(nullptr, {0, handle}, std::nullopt, &finished), 0);
      ++frames;
    }
    EXPECT_TRUE(finished) << "still moving after " << frames << " frames";
    qvLayer* part = LayerAt(display->bgpic, layersBefore + 1);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->current->width, k.layerWidth);
    EXPECT_EQ(part->current->height, k.layerHeight);
  }
}

}  // namespace
}  // namespace qv
