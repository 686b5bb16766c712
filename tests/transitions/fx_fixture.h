// What the tests of the effect families share: a headless display, brushes and BGPics painted so
// that every pixel tells its place, a frame observer, a sweep that runs an effect to its end and
// checks every frame, and a check of single frames against a rule of what each pixel shows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/random.h"
#include "display/async_draw.h"
#include "display/bgpics.h"
#include "display/brushes.h"
#include "display/displays.h"
#include "fixtures/display_setup.h"
#include "layers/layer_refresh.h"
#include "layers/layers.h"
#include "platform/loop.h"
#include "platform/window_services.h"
#include "transitions/transitions.h"

namespace qv::fxtest {

constexpr uint32_t kWhite = 0xFFFFFF;

// A pixel that tells its place: no two places of a picture share a colour.
inline uint32_t PatternPixel(int32_t x, int32_t y) {
  return 0x800000u | (static_cast<uint32_t>(x & 0x7F) << 8) | static_cast<uint32_t>(y & 0xFF) |
         (static_cast<uint32_t>((x >> 7) & 1) << 16);
}
// A second pattern, for the old picture, that shares no colour with the first.
inline uint32_t OldPixel(int32_t x, int32_t y) {
  return 0x400000u | (static_cast<uint32_t>(x & 0xFF) << 8) | static_cast<uint32_t>(y & 0xFF);
}

inline void Paint(qvBitMap* b, uint32_t (*pixel)(int32_t, int32_t)) {
  for (int32_t y = 0; y < b->height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(b->pixels + static_cast<ptrdiff_t>(y) * b->bytesPerRow);
    for (int32_t x = 0; x < b->width; ++x) row[x] = 0xFF000000u | pixel(x, y);
  }
}

inline uint32_t Pixel(const qvBitMap* b, int32_t x, int32_t y) {
  return reinterpret_cast<const uint32_t*>(b->pixels +
                                           static_cast<ptrdiff_t>(y) * b->bytesPerRow)[x] &
         0xFFFFFF;
}

struct Observed {
  int32_t frames = 0;
  int32_t stepCount = 0;
  std::function<void(const qvFXContext*)> check;
};

inline void Observe(const qvFXContext* c, void* data) {
  SettleDisplayBitmap(CurrentDisplay());
  auto* o = static_cast<Observed*>(data);
  ++o->frames;
  o->stepCount = c->stepCount;
  if (o->check) o->check(c);
}

// A request to show brush 1 at (x, y) through the effect at the speed.
inline qvFXContext BrushRequest(int32_t effect, int32_t x, int32_t y, int32_t speed) {
  qvFXContext r = MakeFXRequest(nullptr, kFXBrush);
  r.objectId = {1, nullptr};
  r.x = x;
  r.y = y;
  r.effect = effect;
  r.speed = speed;
  return r;
}

// The window's pixels without their top byte, or empty when unread.
inline std::vector<uint32_t> WindowColours(const qvDisplay* display) {
  std::vector<uint32_t> pixels;
  int32_t w = 0, h = 0;
  if (!ReadWindowPixels(display->window, &pixels, &w, &h)) pixels.clear();
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

// A layer effect run afresh by `start` through all its frames, the window recorded after each;
// then a new run sought to each of the frames `targets` picks from the frame count, as
// AsyncDrawFrame seeks (to the frame, then drawn): the window shows what that many frames in a
// row showed, and after one more frame the next one. Stops at the first target that differs.
inline void ExpectLayerSeeksShowFramesInARow(
    const qvDisplay* display, const std::function<qvAsyncDraw*()>& start,
    const std::function<std::vector<int32_t>(int32_t count)>& targets, const std::string& what) {
  qvAsyncDraw* object = start();
  ASSERT_NE(object, nullptr) << what;
  const auto count = static_cast<int32_t>(
      object->message(kAsyncDrawFrameCount, nullptr, object->data));
  std::vector<std::vector<uint32_t>> inARow{WindowColours(display)};
  for (int32_t n = 1; n <= count; ++n) {
    int32_t finished = 0;
    ASSERT_EQ(object->drawNext(nullptr, object->data, &finished), 0);
    inARow.push_back(WindowColours(display));
  }
  ASSERT_EQ(CancelAsyncDraw(nullptr, {0, object}), 0);
  for (int32_t n : targets(count)) {
    if (n < 1 || n > count) continue;
    SCOPED_TRACE(what + " seek to " + std::to_string(n) + " of " + std::to_string(count));
    object = start();
    ASSERT_NE(object, nullptr);
    intptr_t frame = n;
    object->message(kAsyncDrawGoToFrame, &frame, object->data);
    object->message(kAsyncDrawDrawCurrent, nullptr, object->data);
    EXPECT_TRUE(WindowColours(display) == inARow[static_cast<size_t>(n)]);
    if (n < count) {
      int32_t finished = 0;
      ASSERT_EQ(object->drawNext(nullptr, object->data, &finished), 0);
      EXPECT_TRUE(WindowColours(display) == inARow[static_cast<size_t>(n) + 1]);
    }
    ASSERT_EQ(CancelAsyncDraw(nullptr, {0, object}), 0);
    if (::testing::Test::HasFailure()) return;
  }
}

// A headless display with the layer system open, frames unpaced; over a plain or a parameterised
// test class.
template <typename Base>
class LayerDisplayFixture : public Base {
 protected:
  void OpenLayerDisplay(int32_t width, int32_t height, uint32_t colour) {
    ConfigureHeadlessScreen(qvScreenSetup{});
    ASSERT_EQ(test::OpenDisplayForTest(), 0);
    ASSERT_EQ(OpenLayerSystem(), 0);
    display = test::OpenCurrentDisplay(
        nullptr, {{"width", width}, {"height", height}, {"color", double(colour)}});
    ASSERT_NE(display, nullptr);
    SetPlatformAttr(PlatformAttr::kFrameLimit, -1);
  }
  void TearDown() override {
    SetFXFrameObserver(nullptr, nullptr);
    SetPlatformAttr(PlatformAttr::kFrameLimit, 0);
    test::CloseDisplayForTest();
    CloseLayerSystem();
  }
  std::vector<uint32_t> Window() { return WindowColours(display); }
  qvDisplay* display = nullptr;
};

class FXFamilyTest : public ::testing::Test {
 public:
  void SetUp() override { ConfigureHeadlessScreen(qvScreenSetup{}); }
  void Open(int32_t width, int32_t height) {
    ASSERT_EQ(test::OpenDisplayForTest(), 0);
    opened = true;
    qvObjectId id{1, nullptr};
    test::TagList tags = {{"width", width}, {"height", height}, {"color", kWhite}};
    qvDisplayTags given = test::TagsOf(tags);
    ASSERT_EQ(CreateDisplayCore(nullptr, &id, false, &given, &display), 0);
    ASSERT_EQ(OpenDisplayCore(nullptr, display, true), 0);
    SetCurrentDisplay(display);
    SetOutputTarget(display->bgpic);
    // Unpaced: a headless window has no refresh rate to wait for.
    SetPlatformAttr(PlatformAttr::kFrameLimit, -1);
  }
  void TearDown() override {
    SetFXFrameObserver(nullptr, nullptr);
    SetPlatformAttr(PlatformAttr::kFrameLimit, 0);
    if (opened) test::CloseDisplayForTest();
  }
  // A brush of the number, painted with PatternPixel; any brush of that number goes first.
  qvBrush* PatternBrush(int32_t number, int32_t width, int32_t height) {
    qvObjectId id{number, nullptr};
    DeleteBrushNode(nullptr, id);
    qvBrush* brush = nullptr;
    EXPECT_EQ(AllocBrush(&id, false, width, height, 0, false, false, false, false, &brush), 0);
    if (brush != nullptr) Paint(brush->bitmap, PatternPixel);
    return brush;
  }
  // The window's pixels, or empty when unread.
  std::vector<uint32_t> Window() {
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    if (!ReadWindowPixels(display->window, &pixels, &w, &h)) pixels.clear();
    return pixels;
  }
  void ClearDisplay() {
    FillBitMapRect(display->displayBitmap, 0, 0, display->displayBitmap->width,
                   display->displayBitmap->height, kWhite);
  }
  // Runs the request with the observer; the count of frames drawn (stepCount in *stepCount).
  int32_t Run(qvFXContext r, Observed* o) {
    SetFXFrameObserver(Observe, o);
    int32_t code = RunTransition(&r, nullptr);
    SetFXFrameObserver(nullptr, nullptr);
    EXPECT_EQ(code, 0);
    return o->frames;
  }
  qvDisplay* display = nullptr;
  bool opened = false;
};

// The colour a pixel of the area shows after a frame (1-based).
using Shows = std::function<uint32_t(int32_t frame, int32_t x, int32_t y)>;

// Transitions from one BGPic to the next: the display shows a BGPic painted with OldPixel, the
// one shown through the effect is painted with PatternPixel.
class OldNewFXTest : public FXFamilyTest {
 public:
  // The display shows a BGPic of w x h painted with OldPixel; the next one, painted with
  // PatternPixel, is `newId`. The pair before goes.
  void Prepare(int32_t w, int32_t h) {
    qvObjectId oldId{next, nullptr};
    newId = {next + 1, nullptr};
    qvBGPic* b = nullptr;
    ASSERT_EQ(CreateColorBGPic(&oldId, false, w, h, 0, &b), 0);
    Paint(b->current.bitmap, OldPixel);
    ASSERT_EQ(DisplayBGPicCore(nullptr, oldId, kPositionNotGiven, kPositionNotGiven, nullptr), 0);
    ASSERT_EQ(CreateColorBGPic(&newId, false, w, h, 0, &b), 0);
    Paint(b->current.bitmap, PatternPixel);
    if (next > 10) {
      EXPECT_EQ(DeleteBGPicNode(nullptr, {next - 2, nullptr}, true), 0);
      EXPECT_EQ(DeleteBGPicNode(nullptr, {next - 1, nullptr}, true), 0);
    }
    next += 2;
  }
  qvFXContext Request(int32_t effect, int32_t speed, int32_t parameter = kFXRandomParameter) {
    qvFXContext r = MakeFXRequest(nullptr, kFXBGPic);
    r.objectId = newId;
    r.effect = effect;
    r.speed = speed;
    r.parameter = parameter;
    return r;
  }
  // The display's picture over the area's w x h.
  std::vector<uint32_t> Picture(int32_t w, int32_t h) {
    std::vector<uint32_t> out;
    for (int32_t j = 0; j < h; ++j)
      for (int32_t i = 0; i < w; ++i) out.push_back(Pixel(display->displayBitmap, i, j));
    return out;
  }
  // BGPic w x h through the effect: each frame's pixels as `shows` gives them, and the count.
  void ExpectShows(int32_t effect, int32_t speed, int32_t w, int32_t h, int32_t wantFrames,
                   const Shows& shows, int32_t parameter = kFXRandomParameter) {
    SCOPED_TRACE("effect " + std::to_string(effect) + " speed " + std::to_string(speed) + " " +
                 std::to_string(w) + "x" + std::to_string(h));
    Prepare(w, h);
    Observed o;
    o.check = [&](const qvFXContext* c) {
      for (int32_t j = 0; j < h; ++j) {
        for (int32_t i = 0; i < w; ++i) {
          ASSERT_EQ(Pixel(display->displayBitmap, i, j), shows(c->frame, i, j))
              << "frame " << c->frame << " (" << i << ", " << j << ")";
        }
      }
    };
    EXPECT_EQ(Run(Request(effect, speed, parameter), &o), wantFrames);
    EXPECT_EQ(o.stepCount, wantFrames);
  }
  // BGPic w x h through the effect: as many frames as stepCount, the end exactly the new picture
  // in the display's picture and its window.
  void ExpectEndsOnTheNewPicture(int32_t effect, int32_t speed, int32_t w, int32_t h) {
    SCOPED_TRACE(std::to_string(effect) + " speed " + std::to_string(speed) + " " +
                 std::to_string(w) + "x" + std::to_string(h));
    Prepare(w, h);
    Observed o;
    EXPECT_EQ(Run(Request(effect, speed), &o), o.stepCount);
    std::vector<uint32_t> window = Window();
    ASSERT_EQ(window.size(), static_cast<size_t>(w) * h);
    for (int32_t j = 0; j < h; ++j) {
      for (int32_t i = 0; i < w; ++i) {
        ASSERT_EQ(Pixel(display->displayBitmap, i, j), PatternPixel(i, j)) << i << "," << j;
        ASSERT_EQ(window[static_cast<size_t>(j) * w + i] & 0xFFFFFF, PatternPixel(i, j));
      }
    }
  }
  // The picture before the first frame and after each of the `count` frames of a started
  // effect, each frame checked to finish the effect only when it is the last.
  std::vector<std::vector<uint32_t>> FramesInARow(qvAsyncDraw* object, int32_t count, int32_t w,
                                                  int32_t h) {
    std::vector<std::vector<uint32_t>> inARow{Picture(w, h)};
    for (int32_t n = 1; n <= count; ++n) {
      int32_t finished = 0;
      EXPECT_EQ(object->drawNext(nullptr, object->data, &finished), 0);
      EXPECT_EQ(finished, n == count ? 1 : 0) << "frame " << n;
      inARow.push_back(Picture(w, h));
    }
    return inARow;
  }
  // The request (its object set here) shown asynchronously over a fresh pair of w x h: n frames
  // in a row, then for every frame n (with `sparse` the last two, the middle, 1 and 0) a seek
  // straight to frame n from the old picture shows the same, and the frame after it frame n + 1.
  // `seed`, when not negative, seeds rand before each start.
  void ExpectSeeksShowFramesInARow(qvFXContext r, int32_t w, int32_t h, bool sparse = false,
                                   int32_t seed = -1) {
    r.async = 1;
    Prepare(w, h);
    r.objectId = newId;
    void* handle = nullptr;
    if (seed >= 0) SeedRandom(static_cast<uint32_t>(seed));
    ASSERT_EQ(RunTransition(&r, &handle), 1);
    auto* object = static_cast<qvAsyncDraw*>(handle);
    const auto count = static_cast<int32_t>(
        object->message(kAsyncDrawFrameCount, nullptr, object->data));
    std::vector<std::vector<uint32_t>> inARow;
    {
      SCOPED_TRACE("effect " + std::to_string(r.effect));
      inARow = FramesInARow(object, count, w, h);
    }
    ASSERT_EQ(CancelAsyncDraw(nullptr, {0, object}), 0);
    std::vector<int32_t> seeks;
    if (sparse) {
      seeks = {count, count - 1, count / 2, 1, 0};
    } else {
      for (int32_t n = count; n >= 0; --n) seeks.push_back(n);
    }
    for (int32_t n : seeks) {
      if (n < 0) continue;
      SCOPED_TRACE("effect " + std::to_string(r.effect) + " speed " + std::to_string(r.speed) +
                   " seek to " + std::to_string(n) + " of " + std::to_string(count));
      Prepare(w, h);
      r.objectId = newId;
      if (seed >= 0) SeedRandom(static_cast<uint32_t>(seed));
      ASSERT_EQ(RunTransition(&r, &handle), 1);
      object = static_cast<qvAsyncDraw*>(handle);
      intptr_t frame = n;
      object->message(kAsyncDrawGoToFrame, &frame, object->data);
      EXPECT_EQ(Picture(w, h), inARow[static_cast<size_t>(n)]);
      if (n < count) {
        int32_t finished = 0;
        ASSERT_EQ(object->drawNext(nullptr, object->data, &finished), 0);
        EXPECT_EQ(Picture(w, h), inARow[static_cast<size_t>(n) + 1]);
      }
      ASSERT_EQ(CancelAsyncDraw(nullptr, {0, object}), 0);
      if (::testing::Test::HasFailure()) return;
    }
  }
  int32_t next = 10;
  qvObjectId newId{};
};

// Layers on over the old picture (OldPixel in the display and its BGPic), with brush 1 (w x h,
// PatternPixel) as a hidden layer at (0, 0) that stands for the whole BGPic; null on failure.
inline qvLayer* HiddenPatternLayer(qvDisplay* d, int32_t w, int32_t h) {
  Paint(d->displayBitmap, OldPixel);
  Paint(d->bgpic->current.bitmap, OldPixel);
  d->layersOn = 1;
  qvObjectId id{1, nullptr};
  qvBrush* brush = nullptr;
  if (AllocBrush(&id, false, w, h, 0, false, false, false, false, &brush) != 0) return nullptr;
  Paint(brush->bitmap, PatternPixel);
  if (InsertObjectLayer(nullptr, d, 0, kObjectBrush, id, 0, 0, false) != 0) return nullptr;
  qvLayer* layer = LayerAt(d->bgpic, 1);
  if (layer != nullptr) {
    ShowHideLayersCore(nullptr, d, &layer, 1, false, kLayerKeepPosition, kLayerKeepPosition, true);
  }
  return layer;
}

// ShowLayerFX of layer 1 through the effect, asynchronous, standing for the BGPic ("bgpicemu"):
// the drawing object, or null.
inline qvAsyncDraw* StartEmulatedLayerFX(int32_t effect, int32_t speed) {
  qvFXContext r = MakeFXRequest(nullptr, kFXLayer);
  r.objectId = {1, nullptr};
  r.effect = effect;
  r.speed = speed;
  r.async = 1;
  r.bgpicEmulation = 1;
  void* handle = nullptr;
  EXPECT_EQ(RunTransition(&r, &handle), 1);
  return static_cast<qvAsyncDraw*>(handle);
}

// Shows brush 1 (bw x bh, PatternBrush) at (x, y) on the white display through the effect at
// the speed: as many frames as stepCount, every frame showing in the area and a ring of one pixel
// round it only white or the brush's own pixel, the end exactly the brush.
// With ownPixelsOnly false (effects that stretch or move the picture) only the end is checked.
inline void SweepBrush(FXFamilyTest* t, qvDisplay* d, int32_t effect, int32_t speed, int32_t bw,
                       int32_t bh, int32_t x, int32_t y, bool ownPixelsOnly = true) {
  SCOPED_TRACE("effect " + std::to_string(effect) + " speed " + std::to_string(speed) + " " +
               std::to_string(bw) + "x" + std::to_string(bh));
  const qvBitMap* picture = d->displayBitmap;
  t->ClearDisplay();
  Observed o;
  bool clean = true;
  o.check = [&](const qvFXContext* c) {
    if (!ownPixelsOnly) return;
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
  qvFXContext r = BrushRequest(effect, x, y, speed);
  int32_t frames = t->Run(r, &o);
  EXPECT_EQ(frames, o.stepCount);
  for (int32_t j = 0; j < picture->height; ++j) {
    for (int32_t i = 0; i < picture->width; ++i) {
      bool inside = i >= x && i < x + bw && j >= y && j < y + bh;
      uint32_t want = inside ? PatternPixel(i - x, j - y) : kWhite;
      ASSERT_EQ(Pixel(picture, i, j), want) << "(" << i << ", " << j << ")";
    }
  }
}

// Which pixels of the area are new after a frame (1-based).
using Revealed = std::function<bool(int32_t frame, int32_t x, int32_t y)>;

// Brush 1 (w x h) at (0, 0) on the white display: every frame's area against the rule, and the
// count of frames.
inline void ExpectFrames(FXFamilyTest* t, qvDisplay* d, int32_t effect, int32_t speed, int32_t w,
                         int32_t h, int32_t wantFrames, const Revealed& revealed,
                         int32_t parameter = kFXRandomParameter) {
  SCOPED_TRACE("effect " + std::to_string(effect) + " speed " + std::to_string(speed) + " " +
               std::to_string(w) + "x" + std::to_string(h));
  const qvBitMap* picture = d->displayBitmap;
  t->ClearDisplay();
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
  qvFXContext r = MakeFXRequest(nullptr, kFXBrush);
  r.objectId = {1, nullptr};
  r.effect = effect;
  r.speed = speed;
  r.parameter = parameter;
  EXPECT_EQ(t->Run(r, &o), wantFrames);
}

// BGPic 2 (w x h, PatternPixel) shown through the effect at the speed: as many frames as
// stepCount, the end exactly the picture in the display's picture and its window. A plain BGPic 3
// is shown after it and BGPic 2 goes, ready for the next round (a shown BGPic cannot be replaced).
inline void SweepBGPic(FXFamilyTest* t, int32_t effect, int32_t speed, int32_t w, int32_t h) {
  SCOPED_TRACE("effect " + std::to_string(effect) + " speed " + std::to_string(speed) + " " +
               std::to_string(w) + "x" + std::to_string(h));
  qvObjectId id{2, nullptr};
  qvBGPic* bgpic = nullptr;
  ASSERT_EQ(CreateColorBGPic(&id, false, w, h, 0, &bgpic), 0);
  Paint(bgpic->current.bitmap, PatternPixel);
  Observed o;
  qvFXContext r = MakeFXRequest(nullptr, kFXBGPic);
  r.objectId = id;
  r.effect = effect;
  r.speed = speed;
  t->Run(r, &o);
  EXPECT_EQ(o.frames, o.stepCount);
  ASSERT_EQ(t->display->bgpic, bgpic);
  std::vector<uint32_t> window = t->Window();
  ASSERT_EQ(window.size(), static_cast<size_t>(w) * h);
  for (int32_t j = 0; j < h; ++j) {
    for (int32_t i = 0; i < w; ++i) {
      ASSERT_EQ(Pixel(t->display->displayBitmap, i, j), PatternPixel(i, j));
      ASSERT_EQ(window[static_cast<size_t>(j) * w + i] & 0xFFFFFF, PatternPixel(i, j));
    }
  }
  qvObjectId white{3, nullptr};
  qvBGPic* plain = nullptr;
  ASSERT_EQ(CreateColorBGPic(&white, false, 20, 20, kWhite, &plain), 0);
  ASSERT_EQ(DisplayBGPicCore(nullptr, white, kPositionNotGiven, kPositionNotGiven, nullptr), 0);
  ASSERT_EQ(DeleteBGPicNode(nullptr, id, true), 0);
}

}  // namespace qv::fxtest
