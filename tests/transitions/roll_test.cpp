// Rolls and wallpapers through the runner, without a script: every frame of the four effects
// against the roll's rule (line i of the band at position p shows the picture's line
// p + trunc(angle[i] / (2 / D)), angle[i] = asin(1 - 2i / D) + pi / 2; the flat picture before
// the first line the roll draws; beyond the band the old picture), with the band's size D and the
// lines a frame stated for each case; masked and alpha pictures over a patterned old picture
// (no trace of an earlier frame anywhere); awkward sizes over brushes and BGPics; a seek; and
// layers shown and hidden in real-time layer mode, where the reversed roll gives lines back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "display/async_draw.h"
#include "fx_fixture.h"
#include "layers/layer_refresh.h"
#include "layers/layers.h"

namespace qv::fxtest {
namespace {

constexpr int32_t kRollTop = 84, kRollLeft = 85, kWallpaperTop = 86, kWallpaperLeft = 87;
const int32_t kRolls[] = {kRollTop, kRollLeft, kWallpaperTop, kWallpaperLeft};

bool Columns(int32_t effect) { return effect == kRollLeft || effect == kWallpaperLeft; }

// The roll's rule: the line of the picture that line t of an area of `size` lines shows with a
// band of d lines at position p, or -1 where the area still shows what lay beneath.
int32_t RollSource(int32_t d, int32_t size, int32_t p, int32_t t) {
  if (p >= size) return t;
  auto source = [&](int32_t i) {
    const double angle = std::asin(1.0 - 2.0 * i / d) + std::numbers::pi / 2;
    return p + static_cast<int32_t>(angle / (2.0 / d));
  };
  int32_t flatEnd = size;
  for (int32_t i = 0; i < d && p + i < size; ++i) {
    if (source(i) < size) {
      flatEnd = p + i;
      break;
    }
  }
  if (t < flatEnd) return t;
  if (t >= p + d || t >= size) return -1;
  return source(t - p);
}

// The picture shown: (x, y) of the picture, or below 0 for what lay beneath.
struct Shown {
  int32_t x, y;
};
Shown RollShown(int32_t effect, int32_t d, int32_t w, int32_t h, int32_t p, int32_t x, int32_t y) {
  if (Columns(effect)) {
    int32_t s = RollSource(d, w, p, x);
    return {s, s < 0 ? -1 : y};
  }
  int32_t s = RollSource(d, h, p, y);
  return {s < 0 ? -1 : x, s};
}

// The roll's position after frame f.
int32_t Position(int32_t lines, int32_t size, int32_t f, bool reverse) {
  return reverse ? size - lines * f : lines * f;
}

class RollTest : public FXFamilyTest {
 public:
  // Brush 1 (w x h) at (0, 0) over the display painted with OldPixel: every frame of the area
  // against the rule, through the mask or alpha given by `opaque` (null: an opaque brush).
  void ExpectRoll(int32_t effect, int32_t speed, int32_t w, int32_t h, int32_t d, int32_t lines,
                  bool (*opaque)(int32_t, int32_t) = nullptr, bool alpha = false) {
    SCOPED_TRACE("effect " + std::to_string(effect) + " speed " + std::to_string(speed) + " " +
                 std::to_string(w) + "x" + std::to_string(h));
    qvObjectId id{1, nullptr};
    DeleteBrushNode(nullptr, id);
    qvBrush* brush = nullptr;
    ASSERT_EQ(AllocBrush(&id, false, w, h, 0, opaque != nullptr && !alpha,
                         opaque != nullptr && alpha, false, false, &brush),
              0);
    Paint(brush->bitmap, PatternPixel);
    for (int32_t y = 0; y < h && opaque != nullptr; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        if (alpha) {
          brush->alpha->data[y * brush->alpha->bytesPerRow + x] = opaque(x, y) ? 255 : 0;
        } else {
          FillPlaneRect(brush->mask, x, y, 1, 1, opaque(x, y) ? 0 : 1);
        }
      }
    }
    Paint(display->displayBitmap, OldPixel);
    const int32_t size = Columns(effect) ? w : h;
    Observed o;
    o.check = [&](const qvFXContext* c) {
      const int32_t p = Position(lines, size, c->frame, false);
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
          Shown s = RollShown(effect, d, w, h, p, x, y);
          uint32_t want = s.x < 0 || s.y < 0 || (opaque != nullptr && !opaque(s.x, s.y))
                              ? OldPixel(x, y)
                              : PatternPixel(s.x, s.y);
          ASSERT_EQ(Pixel(display->displayBitmap, x, y), want)
              << "frame " << c->frame << " (" << x << ", " << y << ")";
        }
      }
    };
    qvFXContext r = MakeFXRequest(nullptr, kFXBrush);
    r.objectId = id;
    r.effect = effect;
    r.speed = speed;
    EXPECT_EQ(Run(r, &o), (size + lines - 1) / lines);
    EXPECT_EQ(o.stepCount, (size + lines - 1) / lines);
  }
};

// The band's size and the lines a frame, stated per case: the rolls take a twelfth of the lines
// across the travel, the wallpapers half, at least 20.
TEST_F(RollTest, EveryFrameFollowsTheRollWithItsBandAndLinesAFrame) {
  Open(260, 310);
  struct Case {
    int32_t effect, speed, w, h, d, lines;
  } cases[] = {
      {kRollTop, -1, 3, 240, 20, 2},                                       // 240 / 12
      {kWallpaperTop, -1, 3, 240, 120, 2},                                 // 240 / 2
      {kRollTop, 40, 4, 300, 25, 8},       {kRollTop, -2, 5, 100, 20, 5},  // 100 / 12 is below 20
      {kRollLeft, -3, 250, 2, 20, 1},      {kRollLeft, 7, 255, 3, 21, 1},
      {kWallpaperLeft, 10, 50, 3, 25, 2},  {kWallpaperLeft, 50, 30, 2, 20, 8},
      {kWallpaperTop, 500, 3, 7, 20, 8},  // a band far beyond the picture: flat at once
  };
  for (const Case& k : cases) {
    ExpectRoll(k.effect, k.speed, k.w, k.h, k.d, k.lines);
    if (HasFailure()) return;
  }
}

TEST_F(RollTest, LinesAFrameFromTheSpeed) {
  Open(10, 10);
  ASSERT_NE(PatternBrush(1, 3, 240), nullptr);
  struct Case {
    int32_t speed, frames;
  } cases[] = {
      {-3, 240}, {-2, 48},  {-1, 120}, {-4, 240}, {0, 240}, {3, 240},
      {7, 240},  {10, 120}, {24, 60},  {25, 48},  {40, 30}, {50, 30},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("speed " + std::to_string(k.speed));
    Observed o;
    qvFXContext r = MakeFXRequest(nullptr, kFXBrush);
    r.objectId = {1, nullptr};
    r.effect = kRollTop;
    r.speed = k.speed;
    EXPECT_EQ(Run(r, &o), k.frames);
    EXPECT_EQ(o.stepCount, k.frames);
  }
}

// Transparent pixels show the old picture in every frame, in the band and in the flat part,
// never a pixel an earlier frame put there.
TEST_F(RollTest, TransparentPixelsShowTheOldPictureInEveryFrame) {
  Open(80, 80);
  auto checks = [](int32_t x, int32_t y) { return (x + 2 * y) % 3 != 0; };
  auto band = [](int32_t, int32_t y) { return y % 7 < 4; };
  auto stripe = [](int32_t x, int32_t) { return x % 5 != 2; };
  ExpectRoll(kRollTop, 10, 6, 70, 20, 2, checks);
  ExpectRoll(kWallpaperTop, 15, 5, 64, 32, 3, band);
  ExpectRoll(kRollLeft, 10, 70, 4, 20, 2, stripe, true);
  ExpectRoll(kWallpaperLeft, 20, 50, 5, 25, 4, checks, true);
}

TEST_F(RollTest, BrushesOfAwkwardSizesEndOnThemAndTouchNothingOutside) {
  Open(50, 110);
  for (auto [w, h] : {std::pair{37, 23}, std::pair{1, 7}, std::pair{9, 1}, std::pair{37, 101}}) {
    ASSERT_NE(PatternBrush(1, w, h), nullptr);
    for (int32_t effect : kRolls) {
      for (int32_t speed : {-1, 1, 7}) {
        SweepBrush(this, display, effect, speed, w, h, 5, 3, false);
        if (HasFailure()) return;
      }
    }
  }
}

TEST_F(RollTest, EveryEffectEndsOnTheNewBGPicInPictureAndWindow) {
  Open(20, 20);
  for (auto [w, h] : {std::pair{37, 23}, std::pair{1, 7}, std::pair{9, 1}, std::pair{37, 101}}) {
    for (int32_t effect : kRolls) {
      for (int32_t speed : {-1, 1, 7}) {
        SweepBGPic(this, effect, speed, w, h);
        if (HasFailure()) return;
      }
    }
  }
}

// Each effect run twice asynchronously over a masked brush: n frames in a row, then a seek
// straight to frame n; both show the same, and the frame after the seek is frame n + 1.
TEST_F(RollTest, ASeekShowsWhatTheFramesInARowShow) {
  Open(60, 60);
  const int32_t w = 41, h = 45;
  qvObjectId id{1, nullptr};
  qvBrush* brush = nullptr;
  ASSERT_EQ(AllocBrush(&id, false, w, h, 0, true, false, false, false, &brush), 0);
  Paint(brush->bitmap, PatternPixel);
  for (int32_t y = 0; y < h; ++y) FillPlaneRect(brush->mask, y % 9, y, 3, 1, 1);
  auto picture = [&] {
    std::vector<uint32_t> out;
    for (int32_t j = 0; j < h; ++j)
      for (int32_t i = 0; i < w; ++i) out.push_back(Pixel(display->displayBitmap, i, j));
    return out;
  };
  for (int32_t effect : kRolls) {
    for (int32_t speed : {10, 40}) {
      qvFXContext r = MakeFXRequest(nullptr, kFXBrush);
      r.objectId = id;
      r.effect = effect;
      r.speed = speed;
      r.async = 1;
      Paint(display->displayBitmap, OldPixel);
      void* handle = nullptr;
      ASSERT_EQ(RunTransition(&r, &handle), 1);
      auto* object = static_cast<qvAsyncDraw*>(handle);
      const auto count = static_cast<int32_t>(
          object->message(kAsyncDrawFrameCount, nullptr, object->data));
      std::vector<std::vector<uint32_t>> inARow{picture()};
      for (int32_t n = 1; n <= count; ++n) {
        int32_t finished = 0;
        ASSERT_EQ(object->drawNext(nullptr, object->data, &finished), 0);
        EXPECT_EQ(finished, n == count ? 1 : 0) << effect << " frame " << n;
        inARow.push_back(picture());
      }
      ASSERT_EQ(CancelAsyncDraw(nullptr, {0, object}), 0);
      for (int32_t n = count; n >= 0; --n) {
        SCOPED_TRACE("effect " + std::to_string(effect) + " speed " + std::to_string(speed) +
                     " seek to " + std::to_string(n) + " of " + std::to_string(count));
        Paint(display->displayBitmap, OldPixel);
        ASSERT_EQ(RunTransition(&r, &handle), 1);
        object = static_cast<qvAsyncDraw*>(handle);
        // What an earlier frame left, which the seek must not show.
        FillBitMapRect(display->displayBitmap, 0, 0, w, h, 0x123456);
        intptr_t frame = n;
        object->message(kAsyncDrawGoToFrame, &frame, object->data);
        EXPECT_EQ(picture(), inARow[static_cast<size_t>(n)]);
        if (n < count) {
          int32_t finished = 0;
          ASSERT_EQ(object->drawNext(nullptr, object->data, &finished), 0);
          EXPECT_EQ(picture(), inARow[static_cast<size_t>(n) + 1]);
        }
        ASSERT_EQ(CancelAsyncDraw(nullptr, {0, object}), 0);
        if (HasFailure()) return;
      }
    }
  }
}

// An opaque brush's band goes straight into the display bitmap and on to the window unless
// something stands in the way (here a clip region over the whole display, which cuts nothing):
// both roads show the same frames, in the display's picture and in its window.
TEST_F(RollTest, TheBandStraightIntoTheDisplayShowsWhatTheWorkBitmapShows) {
  constexpr int32_t kW = 41, kH = 45, kX = 5, kY = 7, kDisplayW = 60, kDisplayH = 70;
  Open(kDisplayW, kDisplayH);
  ASSERT_NE(PatternBrush(1, kW, kH), nullptr);
  qvClipRegion whole{};
  whole.width = kDisplayW;
  whole.height = kDisplayH;
  using Frames = std::vector<std::vector<uint32_t>>;
  auto run = [&](int32_t effect, int32_t speed, const qvClipRegion* clip, Frames* frames) {
    Paint(display->displayBitmap, OldPixel);
    RefreshDisplayRect(display->displayBitmap, 0, 0, display, 0, 0, kDisplayW, kDisplayH, 0);
    display->bgpic->clipRegion = const_cast<qvClipRegion*>(clip);
    Observed o;
    o.check = [&](const qvFXContext*) {
      std::vector<uint32_t> frame = Window();
      ASSERT_EQ(frame.size(), static_cast<size_t>(kDisplayW) * kDisplayH);
      for (uint32_t& pixel : frame) pixel &= 0xFFFFFF;
      for (int32_t j = 0; j < kDisplayH; ++j) {
        for (int32_t i = 0; i < kDisplayW; ++i) {
          ASSERT_EQ(frame[static_cast<size_t>(j) * kDisplayW + i],
                    Pixel(display->displayBitmap, i, j))
              << "window against picture, frame " << frames->size() << " (" << i << ", " << j
              << ")";
        }
      }
      frames->push_back(std::move(frame));
    };
    Run(BrushRequest(effect, kX, kY, speed), &o);
    display->bgpic->clipRegion = nullptr;
  };
  for (int32_t effect : kRolls) {
    for (int32_t speed : {-1, 40}) {
      SCOPED_TRACE("effect " + std::to_string(effect) + " speed " + std::to_string(speed));
      Frames straight, through;
      run(effect, speed, nullptr, &straight);
      run(effect, speed, &whole, &through);
      ASSERT_FALSE(straight.empty());
      ASSERT_EQ(straight.size(), through.size());
      for (size_t n = 0; n < straight.size(); ++n) {
        ASSERT_EQ(straight[n], through[n]) << "frame " << n;
      }
    }
  }
}

// A transition that holds the script shows an opaque band across the picture in the window
// alone and writes it into the display bitmap only when something reads that. Every frame of the
// window follows the rule; a redraw every few frames (with frames in between whose bands were
// never written) shows the same frame and leaves the display bitmap on it; the run's end leaves
// picture and window alike.
TEST_F(RollTest, ABandShownInTheWindowAloneReachesTheDisplayBitmapWhenRead) {
  constexpr int32_t kW = 41, kH = 120, kX = 5, kY = 7, kDisplayW = 60, kDisplayH = 130;
  Open(kDisplayW, kDisplayH);
  ASSERT_NE(PatternBrush(1, kW, kH), nullptr);
  struct Run {
    int32_t effect, d, redrawEvery;
    const qvDisplay* display;
    int32_t lagging;  // frames whose display bitmap differed from the window before a read
  };
  auto shows = [](const Run& run, int32_t frame, int32_t i, int32_t j) {
    const int32_t x = i - kX, y = j - kY;
    if (x < 0 || y < 0 || x >= kW || y >= kH) return OldPixel(i, j);
    Shown s = RollShown(run.effect, run.d, kW, kH, Position(2, kH, frame, false), x, y);
    return s.x < 0 || s.y < 0 ? OldPixel(i, j) : PatternPixel(s.x, s.y);
  };
  // Both the window and the display bitmap against the rule at the frame.
  auto expectFrame = [&](const Run& run, int32_t frame, bool picture, const char* when) {
    const std::vector<uint32_t> window = WindowColours(run.display);
    ASSERT_EQ(window.size(), static_cast<size_t>(kDisplayW) * kDisplayH);
    for (int32_t j = 0; j < kDisplayH; ++j) {
      for (int32_t i = 0; i < kDisplayW; ++i) {
        const uint32_t want = shows(run, frame, i, j);
        ASSERT_EQ(window[static_cast<size_t>(j) * kDisplayW + i], want)
            << when << " window, frame " << frame << " (" << i << ", " << j << ")";
        if (picture) {
          ASSERT_EQ(Pixel(run.display->displayBitmap, i, j), want)
              << when << " picture, frame " << frame << " (" << i << ", " << j << ")";
        }
      }
    }
  };
  Run* current = nullptr;
  using Check = std::function<void(const qvFXContext*)>;
  // Not fxtest::Observe: that one reads the display bitmap after every frame.
  auto observer = [](const qvFXContext* c, void* data) { (*static_cast<Check*>(data))(c); };
  Check check = [&](const qvFXContext* c) {
    Run& run = *current;
    expectFrame(run, c->frame, false, "shown");
    std::vector<uint32_t> picture;
    for (int32_t j = 0; j < kDisplayH; ++j)
      for (int32_t i = 0; i < kDisplayW; ++i)
        picture.push_back(Pixel(display->displayBitmap, i, j));
    if (picture != WindowColours(display)) ++run.lagging;
    if (c->frame % run.redrawEvery == 0) {
      RedrawDisplay(nullptr, display, 0);
      expectFrame(run, c->frame, true, "redrawn");
    }
  };
  for (int32_t effect : {kRollTop, kWallpaperTop}) {
    Run run{effect, effect == kRollTop ? 20 : kH / 2, 7, display, 0};
    SCOPED_TRACE("effect " + std::to_string(effect));
    current = &run;
    Paint(display->displayBitmap, OldPixel);
    RefreshDisplayRect(display->displayBitmap, 0, 0, display, 0, 0, kDisplayW, kDisplayH, 0);
    qvFXContext r = MakeFXRequest(nullptr, kFXBrush);
    r.objectId = {1, nullptr};
    r.x = kX;
    r.y = kY;
    r.effect = effect;
    r.speed = 10;
    SetFXFrameObserver(observer, &check);
    EXPECT_EQ(RunTransition(&r, nullptr), 0);
    SetFXFrameObserver(nullptr, nullptr);
    // The band went to the window alone, or this test checks the other road.
    EXPECT_GT(run.lagging, 0);
    expectFrame(run, kH / 2, true, "at the end");
    if (HasFailure()) return;
  }
}

class RollLayerTest : public FXFamilyTest {
 public:
  void SetUp() override {
    FXFamilyTest::SetUp();
    ASSERT_EQ(OpenLayerSystem(), 0);
  }
  void TearDown() override {
    FXFamilyTest::TearDown();
    CloseLayerSystem();
  }
};

// A layer (a patterned brush at (3, 2), with a mask or without) shown and hidden through each
// effect in real-time layer mode: every frame of the window is the rule's at the roll's position
// (hidden: the position runs back from the end, and the lines beyond the band are given back to
// the white display), and the last frame shows the layer whole or not at all.
TEST_F(RollLayerTest, ShownAndHiddenInTheLayersRenderTheRollGivesLinesBack) {
  constexpr int32_t kW = 46, kH = 50, kX = 3, kY = 2, kDisplayW = 52, kDisplayH = 56;
  Open(kDisplayW, kDisplayH);
  display->layersOn = 1;
  qvBGPic* bgpic = display->bgpic;
  for (bool masked : {false, true}) {
    qvObjectId id{1, nullptr};
    DeleteBrushNode(nullptr, id);
    qvBrush* brush = nullptr;
    ASSERT_EQ(AllocBrush(&id, false, kW, kH, 0, masked, false, false, false, &brush), 0);
    Paint(brush->bitmap, PatternPixel);
    auto opaque = [masked](int32_t x, int32_t y) { return !masked || (x + y) % 4 != 1; };
    for (int32_t y = 0; y < kH && masked; ++y) {
      for (int32_t x = 0; x < kW; ++x) FillPlaneRect(brush->mask, x, y, 1, 1, opaque(x, y) ? 0 : 1);
    }
    ASSERT_EQ(InsertObjectLayer(nullptr, display, 0, kObjectBrush, id, kX, kY, true), 0);
    qvLayer* layer = LayerAt(bgpic, 1);
    ASSERT_NE(layer, nullptr);
    for (int32_t effect : kRolls) {
      const bool columns = Columns(effect);
      const int32_t size = columns ? kW : kH;
      const int32_t d = effect == kWallpaperTop ? kH / 2 : effect == kWallpaperLeft ? kW / 2 : 20;
      for (int32_t type : {kFXLayer, kFXHideLayer}) {
        SCOPED_TRACE("effect " + std::to_string(effect) + (masked ? " masked" : "") +
                     (type == kFXHideLayer ? " hidden" : " shown"));
        const bool reverse = type == kFXHideLayer;
        Observed o;
        o.check = [&](const qvFXContext* c) {
          ASSERT_EQ(c->realtimeLayer, 1);
          const int32_t p = Position(2, size, c->frame, reverse);
          const std::vector<uint32_t> window = Window();
          ASSERT_EQ(window.size(), static_cast<size_t>(kDisplayW) * kDisplayH);
          for (int32_t j = 0; j < kDisplayH; ++j) {
            for (int32_t i = 0; i < kDisplayW; ++i) {
              const int32_t x = i - kX, y = j - kY;
              uint32_t want = kWhite;
              if (x >= 0 && y >= 0 && x < kW && y < kH && (!reverse || p >= 1)) {
                Shown s = RollShown(effect, d, kW, kH, p, x, y);
                if (s.x >= 0 && s.y >= 0 && opaque(s.x, s.y)) want = PatternPixel(s.x, s.y);
              }
              ASSERT_EQ(window[static_cast<size_t>(j) * kDisplayW + i] & 0xFFFFFF, want)
                  << "frame " << c->frame << " (" << i << ", " << j << ")";
            }
          }
        };
        qvFXContext r = MakeFXRequest(nullptr, type);
        r.objectId = {1, nullptr};
        r.reverse = reverse ? 1 : 0;
        r.effect = effect;
        r.speed = 10;
        r.forceRealtimeLayers = 1;
        EXPECT_EQ(Run(r, &o), (size + 1) / 2);
        EXPECT_EQ(layer->hidden, reverse ? 1 : 0);
        if (HasFailure()) return;
      }
    }
    ASSERT_EQ(FreeLayersCore(nullptr, display, false), 0);
  }
}

}  // namespace
}  // namespace qv::fxtest
