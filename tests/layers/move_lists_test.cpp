// Move lists on an open headless display whose compositor is a seam that logs every rectangle it
// is asked to recompose: the merge of the recorded areas, what DoMoveCore refreshes (overlapping
// areas once, touching ones apart, an area at a coordinate past 10000), a list performed twice,
// a list that fails part-way, and the lists' ids and capacity.
#include "layers/move_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "core/layer_system.h"
#include "display/bgpics.h"
#include "display/displays.h"
#include "display/records.h"
#include "fixtures/display_setup.h"
#include "layers/compositor.h"
#include "layers/layer_refresh.h"
#include "layers/layers.h"
#include "platform/window_services.h"

namespace qv {

static bool operator==(const qvLayerArea& a, const qvLayerArea& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
static std::ostream& operator<<(std::ostream& os, const qvLayerArea& r) {
  return os << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}

namespace {

// Wide enough for coordinates past 10000, which a move list must treat as any other.
constexpr int32_t kWidth = 10100, kHeight = 40;

std::vector<qvLayerArea> gRedrawn;

void LogRedraw(qvScriptState*, qvDisplay*, qvBGPic*, qvBitMap*, int32_t x, int32_t y, int32_t width,
               int32_t height, int32_t, int32_t) {
  gRedrawn.push_back({x, y, width, height});
}

const qvLayerSystem kLoggingSystem = {
    nullptr,         CountBGPicLayers, IsObjectShownByLayer, RepointObjectLayers,
    SpritesMeetRect, LogRedraw,
};

class MoveListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvScreenSetup screen;
    screen.width = kWidth;
    ConfigureHeadlessScreen(screen);
    ASSERT_EQ(test::OpenDisplayForTest(), 0);
    ASSERT_EQ(OpenLayerSystem(), 0);
    ASSERT_EQ(OpenMoveLists(), 0);
    RegisterLayerSystem(&kLoggingSystem);
    display = test::OpenCurrentDisplay(L, {{"width", kWidth}, {"height", kHeight}});
    ASSERT_NE(display, nullptr);
    display->layersOn = 1;
    bgpic = display->bgpic;
    ASSERT_EQ(NewMoveList({1, nullptr}, false, &list), 0);
    gRedrawn.clear();
  }
  void TearDown() override {
    FreeAllMoveLists();
    for (qvLayer* layer : made) {
      RemoveListNode(&layer->node);
      delete static_cast<qvShapeLayerState*>(layer->base);
      delete layer;
    }
    CloseLayerSystem();
    test::CloseDisplayForTest();
  }

  // A w x h layer of the kind at (x, y) on top, showing the object `source`.
  qvLayer* Push(int32_t x, int32_t y, int32_t w, int32_t h, int32_t kind = kObjectBrush,
                int32_t source = 0) {
    auto* layer = new qvLayer{};
    auto* s = new qvShapeLayerState{};
    s->x = s->anchoredX = s->drawX = x;
    s->y = s->anchoredY = s->drawY = y;
    s->width = s->drawWidth = w;
    s->height = s->drawHeight = h;
    layer->kind = kind;
    layer->id = layer->sourceId = {source, nullptr};
    layer->transform.matrix[0] = layer->transform.matrix[3] = 1.0;
    layer->base = layer->previous = layer->current = s;
    AddListTail(&bgpic->layers, &layer->node);
    made.push_back(layer);
    return layer;
  }
  void Add(int32_t kind, int32_t object, int32_t x = 0, int32_t y = 0, int32_t extra = 0) {
    ASSERT_EQ(AddMoveEntry(list, kind, {object, nullptr}, x, y, extra), 0);
  }

  qvScriptState* L = nullptr;
  qvDisplay* display = nullptr;
  qvBGPic* bgpic = nullptr;
  qvMoveList* list = nullptr;
  std::vector<qvLayer*> made;
};

TEST_F(MoveListTest, MergeJoinsAreasSharingAPixelAndKeepsTouchingOnesApart) {
  struct Case {
    const char* what;
    std::vector<qvRect> recorded;
    std::vector<qvRect> left;  // the areas not absorbed, in entry order
  };
  const Case cases[] = {
      {"sharing an edge column", {{0, 0, 9, 9}, {9, 0, 19, 9}}, {{0, 0, 19, 9}}},
      {"touching edges", {{0, 0, 9, 9}, {10, 0, 19, 9}}, {{0, 0, 9, 9}, {10, 0, 19, 9}}},
      {"touching corners", {{0, 0, 9, 9}, {10, 10, 19, 19}}, {{0, 0, 9, 9}, {10, 10, 19, 19}}},
      {"one inside another", {{5, 5, 6, 6}, {0, 0, 9, 9}}, {{0, 0, 9, 9}}},
      // The first area grows by the third and then reaches the second, which it missed before.
      {"a union reaching an area it missed",
       {{0, 0, 9, 9}, {20, 0, 29, 9}, {5, 0, 24, 3}},
       {{0, 0, 29, 9}}},
      {"past 10000", {{10000, 0, 10009, 9}, {10005, 5, 10020, 20}}, {{10000, 0, 10020, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    list->count = 0;
    for (const qvRect& r : c.recorded) {
      ASSERT_EQ(AddMoveEntry(list, kObjectLayer, {0, nullptr}, 0, 0, 0), 0);
      list->entries[list->count - 1].rect = r;
      list->entries[list->count - 1].recorded = 1;
    }
    // An entry with nothing recorded takes no part.
    ASSERT_EQ(AddMoveEntry(list, kObjectLayer, {0, nullptr}, 0, 0, 0), 0);
    list->entries[list->count - 1].rect = {0, 0, 100, 100};
    MergeMoveRects(list);
    std::vector<std::string> left, expected;
    auto text = [](const qvRect& r) {
      return std::to_string(r.x1) + "," + std::to_string(r.y1) + "," + std::to_string(r.x2) + "," +
             std::to_string(r.y2);
    };
    for (int32_t i = 0; i < list->count; ++i) {
      const qvMoveEntry& e = list->entries[i];
      if (e.recorded && !e.absorbed) left.push_back(text(e.rect));
    }
    for (const qvRect& r : c.left) expected.push_back(text(r));
    EXPECT_EQ(left, expected);
  }
}

TEST_F(MoveListTest, EachMergedAreaIsRefreshedOnce) {
  struct Case {
    const char* what;
    std::vector<qvLayerArea> from;  // the layers, each moved to its x + 100
    std::vector<qvLayerArea> refreshed;
  };
  const Case cases[] = {
      {"overlapping moves", {{0, 0, 60, 10}, {50, 5, 60, 10}}, {{0, 0, 210, 15}}},
      {"touching moves", {{0, 0, 10, 10}, {0, 10, 10, 10}}, {{0, 0, 110, 10}, {0, 10, 110, 10}}},
      // A layer that stays off the picture records nothing.
      {"a move beside the picture", {{0, 0, 10, 10}, {0, -50, 10, 10}}, {{0, 0, 110, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    list->count = 0;
    for (const qvLayerArea& r : c.from) {
      Push(r.x, r.y, r.width, r.height);
      Add(kObjectLayer, static_cast<int32_t>(made.size()), r.x + 100, r.y);
    }
    gRedrawn.clear();
    ASSERT_EQ(DoMoveCore(L, display, list), 0);
    EXPECT_EQ(gRedrawn, c.refreshed);
    for (qvLayer* layer : made) {
      RemoveListNode(&layer->node);
      delete static_cast<qvShapeLayerState*>(layer->base);
      delete layer;
    }
    made.clear();
  }
}

// An area that starts at x 10000 is a real area of a wide picture, not a mark.
TEST_F(MoveListTest, AnAreaAtTenThousandIsRefreshed) {
  qvLayer* layer = Push(10000, 2, 8, 8);
  Add(kObjectHideLayer, 1);
  ASSERT_EQ(DoMoveCore(L, display, list), 0);
  EXPECT_EQ(layer->hidden, 1);
  EXPECT_EQ(gRedrawn, (std::vector<qvLayerArea>{{10000, 2, 8, 8}}));
}

// The second run of a list moves the layer again: the marks of the first run are reset.
TEST_F(MoveListTest, AListPerformedAgainMovesAgain) {
  qvLayer* layer = Push(0, 0, 10, 10, kObjectBrush, 7);
  Add(kObjectBrush, 7, 50, 5);
  ASSERT_EQ(DoMoveCore(L, display, list), 0);
  EXPECT_EQ(layer->current->drawX, 50);
  MoveLayerCore(L, bgpic, layer, nullptr, 0, 0, true, 0, nullptr);
  gRedrawn.clear();
  ASSERT_EQ(DoMoveCore(L, display, list), 0);
  EXPECT_EQ(layer->current->drawX, 50);
  EXPECT_EQ(layer->current->drawY, 5);
  EXPECT_EQ(gRedrawn, (std::vector<qvLayerArea>{{0, 0, 60, 15}}));
  EXPECT_EQ(CountBGPicLayers(bgpic), 1);
}

// A list that fails at an entry refreshes what the entries before it changed.
TEST_F(MoveListTest, AFailingListRefreshesWhatWasDoneBeforeTheError) {
  qvLayer* layer = Push(0, 0, 10, 10);
  Add(kObjectLayer, 1, 30, 0);
  Add(kObjectLayer, 5, 0, 0);
  Add(kObjectLayer, 1, 60, 0);
  EXPECT_EQ(DoMoveCore(L, display, list), ERR_LAYERRANGE);
  EXPECT_EQ(layer->current->drawX, 30);
  EXPECT_EQ(gRedrawn, (std::vector<qvLayerArea>{{0, 0, 40, 10}}));
}

TEST_F(MoveListTest, LayerEntriesShowOrHideByTheirSwitch) {
  struct Case {
    int32_t extra;
    int32_t hiddenBefore;
    int32_t hiddenAfter;
  };
  const Case cases[] = {{0, 1, 0}, {1, 0, 1}, {2, 1, 1}, {2, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    list->count = 0;
    qvLayer* layer = made.empty() ? Push(0, 0, 10, 10) : made[0];
    layer->hidden = c.hiddenBefore;
    Add(kObjectLayer, 1, 5, 5, c.extra);
    ASSERT_EQ(DoMoveCore(L, display, list), 0);
    EXPECT_EQ(layer->hidden, c.hiddenAfter);
  }
}

TEST_F(MoveListTest, ListsByIdAndTheirCapacity) {
  qvMoveList* found = nullptr;
  EXPECT_EQ(FindMoveList({1, nullptr}, &found), 0);
  EXPECT_EQ(found, list);
  qvMoveList* automatic = nullptr;
  ASSERT_EQ(NewMoveList({0, nullptr}, true, &automatic), 0);
  EXPECT_EQ(automatic->header.handle, automatic);
  EXPECT_EQ(FindMoveList({0, automatic}, &found), 0);
  EXPECT_EQ(DeleteMoveList({0, automatic}), 0);
  EXPECT_EQ(DeleteMoveList({0, automatic}), ERR_FINDARRAY);
  EXPECT_EQ(FindMoveList({2, nullptr}, &found), ERR_FINDMOVE);
  for (int32_t i = 0; i < kMoveListCapacity; ++i) Add(kObjectHideLayer, 1);
  EXPECT_EQ(AddMoveEntry(list, kObjectHideLayer, {1, nullptr}, 0, 0, 0), ERR_INTERNAL);
  EXPECT_EQ(list->count, kMoveListCapacity);
}

}  // namespace
}  // namespace qv
