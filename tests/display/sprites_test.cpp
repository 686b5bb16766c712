// Sprites on an open headless display with the layer system's compositor registered: the list,
// links, what may be modified, the refreshes of a move (as the window's call log shows them) and
// what the window and the display bitmap hold.
#include "display/sprites.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "base/errors.h"
#include "core/errors.h"
#include "core/layer_system.h"
#include "core/registry.h"
#include "display/bgpics.h"
#include "display/displays.h"
#include "display/output.h"
#include "fixtures/display_setup.h"
#include "layers/layers.h"
#include "platform/window_services.h"

namespace qv {
namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kKey = 0x000000;

class SpritesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigureHeadlessScreen(qvScreenSetup{});
    ASSERT_EQ(test::OpenDisplayForTest(), 0);
    ASSERT_EQ(OpenLayerSystem(), 0);
    qvObjectId id{1, nullptr};
    // A white 64 x 32 display, open and current.
    qvDisplayTags tags = test::TagsOf({{"width", 64}, {"height", 32}, {"color", kWhite}});
    ASSERT_EQ(CreateDisplayCore(L, &id, false, &tags, &display), 0);
    ASSERT_EQ(OpenDisplayCore(L, display, true), 0);
    SetCurrentDisplay(display);
    SetOutputTarget(display->bgpic);
    RecordWindowCalls(true);
  }
  void TearDown() override {
    RecordWindowCalls(false);
    test::CloseDisplayForTest();
    CloseLayerSystem();
  }

  // A null-filled array of n pointers, as the sprite records take them over.
  template <typename T>
  static T** NewArray(size_t n) {
    return static_cast<T**>(std::calloc(n, sizeof(T*)));
  }
  // A sprite of the w x h frames, each keyed where it holds the key colour.
  qvSprite* AddFrames(int32_t number, int32_t w, int32_t h, const std::vector<qvBitMap*>& frames) {
    auto n = static_cast<int32_t>(frames.size());
    auto** bitmaps = NewArray<qvBitMap>(frames.size());
    auto** masks = NewArray<qvPlane>(frames.size());
    auto** alphas = NewArray<qvPlane>(frames.size());
    for (int32_t i = 0; i < n; ++i) {
      bitmaps[i] = frames[i];
      masks[i] = CreateColorKeyMask(bitmaps[i], w, h, kKey);
    }
    qvObjectId id{number, nullptr};
    qvSprite* sprite = nullptr;
    EXPECT_EQ(
        AddSprite(&id, false, w, h, nullptr, bitmaps, masks, alphas, n, kKey, nullptr, &sprite), 0);
    return sprite;
  }
  // A sprite of `frames` frames of w x h, frame i filled with colours[i] and keyed: its left
  // column is the key colour (a cleared mask bit), so that the picture beneath shows there.
  qvSprite* MakeSprite(int32_t number, int32_t w, int32_t h, const std::vector<uint32_t>& colours) {
    std::vector<qvBitMap*> frames;
    for (uint32_t colour : colours) {
      frames.push_back(AllocBitMap(w, h));
      FillBitMapRect(frames.back(), 0, 0, w, h, colour);
      FillBitMapRect(frames.back(), 0, 0, 1, h, kKey);
    }
    return AddFrames(number, w, h, frames);
  }
  // A sprite that shows the frames of others.
  qvSprite* LinkSprites(int32_t number, std::vector<qvSprite*> sources) {
    auto** links = NewArray<qvSprite>(sources.size() + 1);
    int32_t frames = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
      links[i] = sources[i];
      frames += sources[i]->frames;
    }
    qvObjectId id{number, nullptr};
    qvSprite* sprite = nullptr;
    EXPECT_EQ(AddSprite(&id, false, sources[0]->width, sources[0]->height, nullptr, nullptr,
                        nullptr, nullptr, frames, kKey, links, &sprite),
              0);
    return sprite;
  }
  static qvObjectId Id(int32_t number) { return {number, nullptr}; }

  static std::vector<qvWindowCallRecord> Blits() { return test::TakeBlits(); }
  uint32_t WindowPixel(int32_t x, int32_t y) {
    std::vector<uint32_t> pixels;
    int32_t width = 0;
    EXPECT_TRUE(ReadWindowPixels(display->window, &pixels, &width, nullptr));
    return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF;
  }
  static uint32_t Pixel(const qvBitMap* b, int32_t x, int32_t y) {
    return ReadBitMapPixel(b, x, y) & 0xFFFFFF;
  }

  qvScriptState* L = nullptr;
  qvDisplay* display = nullptr;
};

TEST_F(SpritesTest, FindersAnswerWithTheirCodes) {
  qvSprite* sprite = nullptr;
  EXPECT_EQ(FindSprite(L, Id(7), &sprite, 0), ERR_FINDSPRITE);
  EXPECT_EQ(GetErrorNumber(), 7);
  int handle = 0;
  EXPECT_EQ(FindSprite(L, {0, &handle}, &sprite, 0), ERR_FINDARRAY);

  qvSprite* made = MakeSprite(7, 4, 4, {0xFF0000});
  ASSERT_EQ(FindSprite(L, Id(7), &sprite, 0), 0);
  EXPECT_EQ(sprite, made);
  made->locked = 1;
  EXPECT_EQ(FindSprite(L, Id(7), &sprite, kFindSpriteModify), ERR_LOCKEDOBJ);
  EXPECT_EQ(FreeSpriteById(L, Id(7), false), ERR_LOCKEDOBJ);
  made->locked = 0;

  qvSpriteEntry* entry = nullptr;
  EXPECT_EQ(FindSpriteEntry(Id(7), &entry), ERR_SPRITEONSCREEN);
  EXPECT_EQ(GetErrorNumber(), 7);
  EXPECT_EQ(FindSpriteEntry({0, made}, &entry), ERR_SPRITEONSCREEN2);
  ASSERT_EQ(DisplaySpriteCore(L, Id(7), 1, 1, 0), 0);
  ASSERT_EQ(FindSpriteEntry(Id(7), &entry), 0);
  EXPECT_EQ(entry->sprite, made);
  EXPECT_EQ(DisplaySpriteCore(L, Id(7), 1, 1, 2), ERR_ANIMFRAME);
  EXPECT_EQ(DisplaySpriteCore(L, Id(7), 1, 1, -1), ERR_ANIMFRAME);

  EXPECT_EQ(FreeSpriteById(L, Id(8), false), 0);
  EXPECT_EQ(FreeSpriteById(L, Id(8), true), ERR_FINDSPRITE);
}

TEST_F(SpritesTest, LinkedFramesRunThroughTheSourcesInOrder) {
  qvSprite* a = MakeSprite(1, 4, 4, {0x110000, 0x220000});
  qvSprite* b = MakeSprite(2, 4, 4, {0x000011, 0x000022, 0x000033});
  qvSprite* link = LinkSprites(3, {a, b});
  struct Case {
    int32_t frame;
    qvBitMap* bitmap;
  };
  const Case cases[] = {
      {0, a->bitmaps[0]}, {1, a->bitmaps[1]}, {2, b->bitmaps[0]}, {4, b->bitmaps[2]}};
  for (const Case& c : cases) {
    qvBitMap* bitmap = nullptr;
    qvPlane* mask = nullptr;
    qvPlane* alpha = nullptr;
    GetSpriteFrameBitMaps(link, c.frame, &bitmap, &mask, &alpha);
    EXPECT_EQ(bitmap, c.bitmap) << "frame " << c.frame;
  }
  // Beyond every frame the outputs stay as they were.
  auto* sentinel = reinterpret_cast<qvBitMap*>(&link);
  qvBitMap* bitmap = sentinel;
  qvPlane* mask = nullptr;
  qvPlane* alpha = nullptr;
  GetSpriteFrameBitMaps(link, 5, &bitmap, &mask, &alpha);
  EXPECT_EQ(bitmap, sentinel);
}

TEST_F(SpritesTest, ModifiableRefusesShownBeforeLinked) {
  qvSprite* a = MakeSprite(1, 4, 4, {0xFF0000});
  qvSprite* b = MakeSprite(2, 4, 4, {0x00FF00});
  qvSprite* link = LinkSprites(3, {a});
  EXPECT_EQ(CheckSpriteModifiable(b), 0);
  EXPECT_EQ(CheckSpriteModifiable(a), ERR_MODIFYSPRITE2);     // another links to it
  EXPECT_EQ(CheckSpriteModifiable(link), ERR_MODIFYSPRITE2);  // it links to others
  ASSERT_EQ(DisplaySpriteCore(L, Id(3), 0, 0, 0), 0);
  ASSERT_EQ(DisplaySpriteCore(L, Id(2), 10, 0, 0), 0);
  EXPECT_EQ(CheckSpriteModifiable(link), ERR_MODIFYSPRITE);
  EXPECT_EQ(CheckSpriteModifiable(b), ERR_MODIFYSPRITE);
  EXPECT_EQ(ScaleSpriteCore(L, b, 8, 8, false), ERR_MODIFYSPRITE);
  EXPECT_EQ(FlipSpriteCore(link, true), ERR_MODIFYSPRITE);
}

TEST_F(SpritesTest, FreeingAnOwnerFreesTheSpritesThatLinkToItAndTheirEntries) {
  qvSprite* a = MakeSprite(1, 4, 4, {0xFF0000});
  qvSprite* b = MakeSprite(2, 4, 4, {0x00FF00});
  LinkSprites(3, {a, b});
  LinkSprites(4, {b});
  ASSERT_EQ(DisplaySpriteCore(L, Id(3), 0, 0, 2), 0);
  ASSERT_EQ(FreeSpriteById(L, Id(1), true), 0);
  EXPECT_EQ(CountObjects(kObjectSprite), 2);  // 2 and 4 remain
  qvSprite* found = nullptr;
  EXPECT_EQ(FindSprite(L, Id(3), &found, 0), ERR_FINDSPRITE);
  EXPECT_EQ(TargetSpriteEntries(display->bgpic), nullptr);
  EXPECT_EQ(WindowPixel(2, 2), kWhite);
  // Freeing a linked sprite leaves its sources.
  ASSERT_EQ(FreeSpriteById(L, Id(4), true), 0);
  EXPECT_EQ(FindSprite(L, Id(2), &found, 0), 0);
}

TEST_F(SpritesTest, AFreedSpriteLeavesNoEntryOnABackgroundThatIsNotCurrent) {
  MakeSprite(1, 4, 4, {0xFF0000});
  qvObjectId bgId{5, nullptr};
  qvBGPic* other = nullptr;
  ASSERT_EQ(CreateColorBGPic(&bgId, false, 64, 32, 0x0000FF, &other), 0);
  SetOutputTarget(other);
  ASSERT_EQ(DisplaySpriteCore(L, Id(1), 0, 0, 0), 0);
  ASSERT_NE(TargetSpriteEntries(other), nullptr);
  SetOutputTarget(display->bgpic);
  ASSERT_EQ(FreeSpriteById(L, Id(1), true), 0);
  EXPECT_EQ(TargetSpriteEntries(other), nullptr);
}

TEST_F(SpritesTest, FrameZeroShowsTheNextFrameWrapping) {
  MakeSprite(1, 4, 4, {0x110000, 0x220000, 0x330000});
  std::vector<int32_t> frames;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(DisplaySpriteCore(L, Id(1), 0, 0, 0), 0);
    qvSpriteEntry* entry = nullptr;
    ASSERT_EQ(FindSpriteEntry(Id(1), &entry), 0);
    frames.push_back(entry->frame);
  }
  EXPECT_EQ(frames, (std::vector<int32_t>{1, 2, 3, 1, 2}));
  EXPECT_EQ(WindowPixel(2, 2), 0x220000u);
}

TEST_F(SpritesTest, AMoveRefreshesTheUnionWhenTheRectanglesTouchElseBoth) {
  MakeSprite(1, 4, 4, {0xFF0000});
  ASSERT_EQ(DisplaySpriteCore(L, Id(1), 10, 10, 0), 0);
  struct Case {
    int32_t x, y;
    std::vector<std::vector<int32_t>> rects;  // dx, dy, width, height
  };
  const Case cases[] = {
      {11, 10, {{10, 10, 5, 4}}},                  // one pixel
      {15, 10, {{11, 10, 8, 4}}},                  // edges touch: still one
      {40, 20, {{15, 10, 4, 4}, {40, 20, 4, 4}}},  // far: old, then new
      {40, 20, {}},                                // nothing changed
  };
  for (const Case& c : cases) {
    TakeWindowCalls();
    ASSERT_EQ(DisplaySpriteCore(L, Id(1), c.x, c.y, 1), 0);
    std::vector<std::vector<int32_t>> got;
    for (const auto& b : Blits()) got.push_back({b.x, b.y, b.width, b.height});
    EXPECT_EQ(got, c.rects) << "to " << c.x << ", " << c.y;
  }
  EXPECT_EQ(WindowPixel(12, 12), kWhite);
  EXPECT_EQ(WindowPixel(42, 22), 0xFF0000u);
  EXPECT_EQ(WindowPixel(40, 22), kWhite);  // the keyed column
}

// The entries keep their drawing order through removals in the middle, moves and new entries;
// sprites numbered past the small plain ids and below zero are found as well.
TEST_F(SpritesTest, StackedSpritesKeepTheirOrderThroughRemovalsAndMoves) {
  const int32_t ids[] = {1, 5000, -3};
  const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF};
  for (int i = 0; i < 3; ++i) MakeSprite(ids[i], 8, 8, {colours[i]});
  auto order = [&] {
    std::vector<int32_t> got;
    for (qvSpriteEntry* e = TargetSpriteEntries(display->bgpic); e != nullptr; e = e->next) {
      got.push_back(e->id.number);
    }
    return got;
  };
  for (int32_t id : ids) ASSERT_EQ(DisplaySpriteCore(L, Id(id), 10, 10, 1), 0);
  EXPECT_EQ(WindowPixel(14, 14), 0x0000FFu);
  ASSERT_EQ(RemoveSpriteCore(L, Id(5000)), 0);
  EXPECT_EQ(order(), (std::vector<int32_t>{1, -3}));
  // The first moves under the last: the last stays on top where they overlap.
  ASSERT_EQ(DisplaySpriteCore(L, Id(1), 12, 10, 1), 0);
  EXPECT_EQ(WindowPixel(14, 14), 0x0000FFu);
  EXPECT_EQ(WindowPixel(18, 14), 0xFF0000u);
  EXPECT_EQ(WindowPixel(10, 14), kWhite);  // keyed column of the last
  // Shown again, the removed one comes on top of both.
  ASSERT_EQ(DisplaySpriteCore(L, Id(5000), 11, 10, 1), 0);
  EXPECT_EQ(order(), (std::vector<int32_t>{1, -3, 5000}));
  EXPECT_EQ(WindowPixel(14, 14), 0x00FF00u);
  EXPECT_EQ(WindowPixel(11, 14), 0x0000FFu);  // its own keyed column shows the one beneath
  // The last one removed leaves the target without entries.
  for (int32_t id : ids) ASSERT_EQ(RemoveSpriteCore(L, Id(id)), 0);
  EXPECT_EQ(TargetSpriteEntries(display->bgpic), nullptr);
  EXPECT_EQ(WindowPixel(14, 14), kWhite);
}

TEST_F(SpritesTest, DrawingBeneathASpriteStaysBeneathIt) {
  MakeSprite(1, 4, 4, {0xFF0000});
  ASSERT_EQ(DisplaySpriteCore(L, Id(1), 10, 10, 0), 0);
  qvBitMap* green = AllocBitMap(8, 8);
  FillBitMapRect(green, 0, 0, 8, 8, 0x00FF00);
  ASSERT_EQ(SafeBlt(L, green, 0, 0, nullptr, 8, 8, 8, 8, 8, 8, 64, 32,
                    kBltBeneathSprites | kBltRecompose, nullptr, nullptr, nullptr),
            0);
  FreeBitMap(green);
  EXPECT_EQ(WindowPixel(12, 12), 0xFF0000u);  // the sprite stays on top
  EXPECT_EQ(WindowPixel(10, 12), 0x00FF00u);  // its keyed column shows the green
  EXPECT_EQ(WindowPixel(8, 8), 0x00FF00u);
  EXPECT_EQ(Pixel(display->displayBitmap, 12, 12), 0x00FF00u);  // the picture beneath
  // A snapshot of the display shows the sprite.
  qvBitMap* composite = GetBGPicComposite(L, display, display->bgpic);
  EXPECT_EQ(Pixel(composite, 12, 12), 0xFF0000u);
  EXPECT_EQ(Pixel(composite, 9, 9), 0x00FF00u);
}

TEST_F(SpritesTest, RemovingEverySpriteKeepsThePicturesOnlyWhenAsked) {
  MakeSprite(1, 4, 4, {0xFF0000});
  MakeSprite(2, 4, 4, {0x0000FF});
  for (bool keep : {false, true}) {
    ASSERT_EQ(DisplaySpriteCore(L, Id(1), 0, 0, 0), 0);
    ASSERT_EQ(DisplaySpriteCore(L, Id(2), 30, 10, 0), 0);
    ASSERT_EQ(RemoveAllSprites(L, keep), 0);
    EXPECT_EQ(TargetSpriteEntries(display->bgpic), nullptr);
    EXPECT_EQ(WindowPixel(2, 2), keep ? 0xFF0000u : kWhite) << keep;
    EXPECT_EQ(WindowPixel(32, 12), keep ? 0x0000FFu : kWhite) << keep;
    EXPECT_EQ(Pixel(display->displayBitmap, 32, 12), keep ? 0x0000FFu : kWhite) << keep;
  }
}

TEST_F(SpritesTest, ALockedShownSpriteStopsRemovingThemAll) {
  qvSprite* a = MakeSprite(1, 4, 4, {0xFF0000});
  ASSERT_EQ(DisplaySpriteCore(L, Id(1), 0, 0, 0), 0);
  a->locked = 1;
  EXPECT_EQ(RemoveAllSprites(L, false), ERR_LOCKEDOBJ);
  EXPECT_NE(TargetSpriteEntries(display->bgpic), nullptr);
  a->locked = 0;
}

TEST_F(SpritesTest, CopiesScalesAndFlipsEveryFrame) {
  qvSprite* a = MakeSprite(1, 4, 2, {0xFF0000, 0x00FF00});
  qvObjectId copyId{2, nullptr};
  qvSprite* copy = nullptr;
  ASSERT_EQ(CopySpriteRecord(L, a, &copyId, false, &copy), 0);
  ASSERT_EQ(copy->frames, 2);
  EXPECT_NE(copy->bitmaps[1], a->bitmaps[1]);
  EXPECT_EQ(Pixel(copy->bitmaps[1], 2, 1), 0x00FF00u);
  ASSERT_EQ(FlipSpriteCore(copy, true), 0);
  EXPECT_EQ(Pixel(copy->bitmaps[1], 3, 0), kKey);  // the keyed column moved right
  EXPECT_EQ(Pixel(copy->bitmaps[1], 0, 0), 0x00FF00u);
  ASSERT_EQ(ScaleSpriteCore(L, copy, 8, 4, false), 0);
  EXPECT_EQ(copy->width, 8);
  EXPECT_EQ(copy->bitmaps[1]->width, 8);
  EXPECT_EQ(Pixel(copy->bitmaps[0], 1, 3), 0xFF0000u);
  EXPECT_EQ(Pixel(a->bitmaps[0], 1, 1), 0xFF0000u);  // the source is untouched
}

// A sprite standing partly off the display shows the pixels of the part on it, each from its own
// column and row of the frame (the frame's columns have colours of their own here).
TEST_F(SpritesTest, ASpriteCutAtTheDisplayEdgesShowsTheRightPartOfItsFrame) {
  constexpr int32_t kW = 6, kH = 4;
  auto colour = [](int32_t x, int32_t y) {
    return x == 0 ? kKey : static_cast<uint32_t>(0x200000 * x + 0x20 * (y + 1));
  };
  qvBitMap* frame = AllocBitMap(kW, kH);
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) FillBitMapRect(frame, x, y, 1, 1, colour(x, y));
  }
  AddFrames(1, kW, kH, {frame});
  const int32_t places[][2] = {{-3, -2}, {61, 30}, {-5, 29}, {60, -3}, {20, 10}};
  for (const auto& at : places) {
    ASSERT_EQ(DisplaySpriteCore(L, Id(1), at[0], at[1], 1), 0);
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(ReadWindowPixels(display->window, &pixels, &width, &height));
    int32_t wrong = 0;
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        int32_t sx = x - at[0], sy = y - at[1];
        bool inside = sx >= 0 && sy >= 0 && sx < kW && sy < kH && sx != 0;
        uint32_t want = inside ? colour(sx, sy) : kWhite;
        if ((pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF) != want) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "at " << at[0] << ", " << at[1];
  }
}

// Scaling is refused only for a sprite shown on the current target: one shown on another
// background is drawn there from its new frames (never from the freed ones) at the size it was
// shown with.
TEST_F(SpritesTest, ASpriteScaledWhileAnotherBackgroundShowsItIsDrawnThereFromItsNewFrames) {
  qvSprite* sprite = MakeSprite(1, 4, 4, {0xFF0000});
  qvObjectId bgId{5, nullptr};
  qvBGPic* other = nullptr;
  ASSERT_EQ(CreateColorBGPic(&bgId, false, 16, 16, 0x0000FF, &other), 0);
  SetOutputTarget(other);
  ASSERT_EQ(DisplaySpriteCore(L, Id(1), 0, 0, 1), 0);
  SetOutputTarget(display->bgpic);
  ASSERT_EQ(ScaleSpriteCore(L, sprite, 8, 8, false), 0);
  qvBitMap* composed = AllocBitMap(16, 16);
  RedrawLayers(L, nullptr, other, composed, 0, 0, 16, 16, 0, kRecomposeAll);
  // The keyed column doubled: columns 0 and 1 show the picture, 2 and 3 the sprite, and the
  // entry's 4 x 4 ends there.
  EXPECT_EQ(Pixel(composed, 1, 2), 0x0000FFu);
  EXPECT_EQ(Pixel(composed, 2, 2), 0xFF0000u);
  EXPECT_EQ(Pixel(composed, 4, 2), 0x0000FFu);
  FreeBitMap(composed);
}

TEST_F(SpritesTest, OutputRefusalsComeInTheirOrder) {
  EXPECT_EQ(CheckSpriteOutput(), 0);
  display->layersOn = 1;
  EXPECT_EQ(CheckSpriteOutput(), ERR_LAYERSOFF);
  display->layersOn = 0;
  struct Case {
    int32_t outputType;
    int32_t doubleBuffer;
    int code;
  };
  const Case cases[] = {
      {kOutputBGPic, 0, ERR_SELECTBG},           {kOutputPicture, 1, ERR_ENDDOUBLEBUFFER},
      {kOutputPicture, 0, ERR_SELECTBRUSH},      {kOutputMask, 0, ERR_SELECTMASK},
      {kOutputAlpha, 0, ERR_SELECTALPHACHANNEL},
  };
  for (const Case& c : cases) {
    display->outputType = c.outputType;
    display->doubleBuffer = c.doubleBuffer;
    display->layersOn = 1;  // the device's refusal comes first
    EXPECT_EQ(CheckSpriteOutput(), c.code) << c.outputType;
  }
  display->outputType = kOutputDisplay;
  display->doubleBuffer = 0;
  display->layersOn = 0;
}

}  // namespace
}  // namespace qv
