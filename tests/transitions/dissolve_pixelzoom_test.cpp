// DISSOLVE and the pixel zooms through the runner: under a seeded rand the dissolve shows exactly
// the pixels whose noise lies below the frame's level, at every speed; the pixel zooms show each
// frame's blocks from the top-left (their masks and alpha pixelated over the old picture, the old
// BGPic coarsened first by PIXELZOOM2); on a layer in real-time mode both draw into the layer's
// render and, reversed, take the layer away; a seek shows what the frames in a row show.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/random.h"
#include "display/async_draw.h"
#include "fx_fixture.h"
#include "layers/layers.h"
#include "transitions/families.h"

namespace qv::fxtest {
namespace {

constexpr int32_t kPixelZoom1 = 132, kPixelZoom2 = 133, kDissolve = 139;
constexpr uint32_t kSeed = 4242;

// The dissolve's noise of a w x h area drawn from the seed: rand modulo 255, row by row.
std::vector<uint8_t> Noise(uint32_t seed, int32_t w, int32_t h) {
  SeedRandom(seed);
  std::vector<uint8_t> noise(static_cast<size_t>(w) * h);
  for (uint8_t& n : noise) n = static_cast<uint8_t>(Random() % 255);
  SeedRandom(seed);
  return noise;
}

// The top-left corner of (x, y)'s block.
int32_t Corner(int32_t v, int32_t block) { return v - v % block; }

class DissolvePixelZoomTest : public OldNewFXTest {};

TEST_F(DissolvePixelZoomTest, DissolveShowsExactlyThePixelsWhoseNoiseLiesBelowTheLevel) {
  Open(50, 30);
  const int32_t w = 37, h = 23;
  ASSERT_NE(PatternBrush(1, w, h), nullptr);
  struct Case {
    int32_t speed, step, frames;
  } cases[] = {
      {-1, 4, 64}, {-2, 8, 32},  {-3, 2, 128}, {1, 1, 256},
      {7, 7, 37},  {500, 8, 32}, {0, 1, 256},  // the step is held to 1..8
  };
  for (const Case& k : cases) {
    const std::vector<uint8_t> noise = Noise(kSeed, w, h);
    ExpectFrames(this, display, kDissolve, k.speed, w, h, k.frames,
                 [&](int32_t f, int32_t x, int32_t y) {
                   return noise[static_cast<size_t>(y) * w + x] < std::min(f * k.step, 256);
                 });
    if (HasFailure()) return;
  }
}

TEST_F(DissolvePixelZoomTest, PixelZoomOneRefinesBlocksOfTwentyFourToOneFromTheTopLeft) {
  Open(50, 30);
  const int32_t w = 37, h = 23;
  qvBrush* brush = PatternBrush(1, w, h);
  ASSERT_NE(brush, nullptr);
  // Blocks whose corner is transparent show the old (white) picture, whatever the pixels under
  // the rest of the block: a mask and an alpha channel of stripes that do not follow the blocks.
  auto opaqueAt = [](int32_t x, int32_t y) { return (x / 3 + y / 2) % 2 == 0; };
  for (const char* planes : {"none", "mask", "alpha"}) {
    SCOPED_TRACE(planes);
    if (std::string(planes) == "mask") {
      brush->mask = AllocMask(w, h, true);
      ASSERT_NE(brush->mask, nullptr);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          if (opaqueAt(x, y)) FillPlaneRect(brush->mask, x, y, 1, 1, 0);
    } else if (std::string(planes) == "alpha") {
      FreeMaskOrAlpha(brush->mask);
      brush->mask = nullptr;
      brush->alpha = AllocAlphaChannel(w, h, true);
      ASSERT_NE(brush->alpha, nullptr);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          brush->alpha->data[y * brush->alpha->bytesPerRow + x] = opaqueAt(x, y) ? 255 : 0;
    }
    const bool any = std::string(planes) != "none";
    for (int32_t speed : {-1, 7}) {
      ClearDisplay();
      Observed o;
      o.check = [&](const qvFXContext* c) {
        const int32_t block = c->frame <= 24 ? 25 - c->frame : 1;
        for (int32_t j = 0; j < h; ++j) {
          for (int32_t i = 0; i < w; ++i) {
            const int32_t cx = Corner(i, block), cy = Corner(j, block);
            const uint32_t want = !any || opaqueAt(cx, cy) ? PatternPixel(cx, cy) : kWhite;
            ASSERT_EQ(Pixel(display->displayBitmap, i, j), want)
                << "frame " << c->frame << " (" << i << ", " << j << ")";
          }
        }
      };
      qvFXContext r = MakeFXRequest(nullptr, kFXBrush);
      r.objectId = {1, nullptr};
      r.effect = kPixelZoom1;
      r.speed = speed;
      EXPECT_EQ(Run(r, &o), 25);
      EXPECT_EQ(o.stepCount, 25);
      if (HasFailure()) return;
    }
  }
}

TEST_F(DissolvePixelZoomTest, PixelZoomTwoCoarsensTheOldBGPicThenRefinesTheNew) {
  Open(20, 20);
  const int32_t w = 37, h = 23;
  Prepare(w, h);
  Observed o;
  o.check = [&](const qvFXContext* c) {
    const int32_t n = c->frame;
    const bool old = n < 24;
    const int32_t block = old ? n + 1 : std::max(49 - n, 1);
    for (int32_t j = 0; j < h; ++j) {
      for (int32_t i = 0; i < w; ++i) {
        const int32_t cx = Corner(i, block), cy = Corner(j, block);
        ASSERT_EQ(Pixel(display->displayBitmap, i, j),
                  old ? OldPixel(cx, cy) : PatternPixel(cx, cy))
            << "frame " << n << " (" << i << ", " << j << ")";
      }
    }
  };
  qvFXContext r = MakeFXRequest(nullptr, kFXBGPic);
  r.objectId = newId;
  r.effect = kPixelZoom2;
  EXPECT_EQ(Run(r, &o), 49);
  EXPECT_EQ(o.stepCount, 49);
}

// The frame counts the async object and the progress fade see: reversed, either zoom takes the
// layer away in one half; PIXELZOOM2 in a layer's own render runs as PIXELZOOM1 unless the layer
// stands for a BGPic.
TEST(PixelZoomSteps, FrameCountsOfEachRoad) {
  struct Case {
    int32_t effect, reverse, realtime, emulation, frames;
  } cases[] = {
      {kPixelZoom1, 0, 0, 0, 25}, {kPixelZoom2, 0, 0, 0, 49}, {kPixelZoom1, 1, 1, 0, 25},
      {kPixelZoom2, 1, 1, 0, 25}, {kPixelZoom2, 0, 1, 0, 25}, {kPixelZoom2, 0, 1, 1, 49},
  };
  qvBitMap* picture = AllocBitMap(5, 3);
  ASSERT_NE(picture, nullptr);
  for (const Case& k : cases) {
    qvFXContext c{};
    c.effect = k.effect;
    c.reverse = k.reverse;
    c.realtimeLayer = k.realtime;
    c.bgpicEmulation = k.emulation;
    c.width = 5;
    c.height = 3;
    c.newPicture = picture;
    ASSERT_EQ(FXStepPixelZoom(&c, nullptr), 0);
    EXPECT_EQ(c.stepCount, k.frames) << k.effect << " " << k.reverse << k.realtime << k.emulation;
    FXFreePixelZoom(&c, 0);
    std::free(c.privateState);
  }
  FreeBitMap(picture);
}

TEST_F(DissolvePixelZoomTest, EveryObjectSizeAndSpeedEndsOnTheBrushAndTouchesNothingElse) {
  Open(50, 110);
  const std::pair<int32_t, int32_t> sizes[] = {{37, 23}, {1, 7}, {9, 1}, {37, 101}};
  for (auto [w, h] : sizes) {
    ASSERT_NE(PatternBrush(1, w, h), nullptr);
    for (int32_t speed : {-1, 1, 7}) {
      // The pixel zoom shows pixels of other places inside the area: only the end is exact.
      SweepBrush(this, display, kPixelZoom1, speed, w, h, 5, 3, false);
      // PIXELZOOM2 needs a whole BGPic: for a brush it runs as HSTRIPES.
      SweepBrush(this, display, kPixelZoom2, speed, w, h, 5, 3);
      if (HasFailure()) return;
    }
  }
  // Partly outside the display: cut at its edges.
  ASSERT_NE(PatternBrush(1, 37, 23), nullptr);
  SweepBrush(this, display, kPixelZoom1, -1, 37, 23, -4, -6, false);
}

// Each effect run twice asynchronously on a BGPic: n frames in a row, then a seek straight to
// frame n; both show the same, and the frame after the seek is frame n + 1.
TEST_F(DissolvePixelZoomTest, ASeekShowsWhatTheFramesInARowShow) {
  Open(20, 20);
  for (int32_t effect : {kPixelZoom1, kPixelZoom2, kDissolve}) {
    for (int32_t speed : {-1, 7}) {
      ExpectSeeksShowFramesInARow(Request(effect, speed), 13, 11, false, kSeed);
      if (HasFailure()) return;
    }
  }
}

class LayerTest : public DissolvePixelZoomTest {
 public:
  void SetUp() override {
    DissolvePixelZoomTest::SetUp();
    ASSERT_EQ(OpenLayerSystem(), 0);
  }
  void TearDown() override {
    DissolvePixelZoomTest::TearDown();
    CloseLayerSystem();
  }
};

// A patterned 12 x 10 layer at (6, 4) on a white 40 x 30 display, plain and with a mask, shown
// and hidden in real-time layer mode: every frame the window shows, inside the layer's area, the
// layer's pixel or white by the effect's rule (through the mask, pixelated with the pixels for a
// zoom), and white outside it; the layer ends shown or hidden as asked.
TEST_F(LayerTest, InRealTimeModeTheLayersRenderDissolvesOrPixelatesAndReversedGoes) {
  Open(40, 30);
  display->layersOn = 1;
  constexpr int32_t kW = 12, kH = 10, kX = 6, kY = 4;
  const std::vector<uint8_t> noise = Noise(kSeed, kW, kH);
  for (bool masked : {false, true}) {
    SCOPED_TRACE(masked ? "masked" : "plain");
    qvBrush* brush = PatternBrush(1, kW, kH);
    ASSERT_NE(brush, nullptr);
    // Opaque but for columns 3-4 and row 6: the hole holds the corners of some blocks and only
    // the other pixels of others.
    auto opaque = [masked](int32_t x, int32_t y) {
      return !masked || (x != 3 && x != 4 && y != 6);
    };
    if (masked) {
      brush->mask = AllocMask(kW, kH, true);
      ASSERT_NE(brush->mask, nullptr);
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
          if (opaque(x, y)) FillPlaneRect(brush->mask, x, y, 1, 1, 0);
    }
    ASSERT_EQ(InsertObjectLayer(nullptr, display, 0, kObjectBrush, {1, nullptr}, kX, kY, true), 0);
    qvLayer* layer = LayerAt(display->bgpic, 1);
    ASSERT_NE(layer, nullptr);
    // The pixel that (x, y) of the area shows after frame f.
    using Rule = std::function<uint32_t(int32_t f, int32_t x, int32_t y)>;
    auto dissolve = [&](bool hide) -> Rule {
      return [&noise, opaque, hide](int32_t f, int32_t x, int32_t y) {
        const bool below = noise[static_cast<size_t>(y) * kW + x] < std::min(4 * f, 256);
        return below != hide && opaque(x, y) ? PatternPixel(x, y) : kWhite;
      };
    };
    auto zoom = [&](bool hide) -> Rule {
      return [opaque, hide](int32_t f, int32_t x, int32_t y) {
        if (hide && f > 24) return kWhite;
        const int32_t block = hide ? f + 1 : std::max(25 - f, 1);
        const int32_t cx = Corner(x, block), cy = Corner(y, block);
        return opaque(cx, cy) ? PatternPixel(cx, cy) : kWhite;
      };
    };
    struct Case {
      const char* name;
      int32_t type, effect, frames;
      Rule rule;
    } cases[] = {
        {"dissolve shown", kFXLayer, kDissolve, 64, dissolve(false)},
        {"dissolve hidden", kFXHideLayer, kDissolve, 64, dissolve(true)},
        {"zoom shown", kFXLayer, kPixelZoom1, 25, zoom(false)},
        {"zoom hidden", kFXHideLayer, kPixelZoom1, 25, zoom(true)},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(k.name);
      Observed o;
      o.check = [&](const qvFXContext* c) {
        ASSERT_EQ(c->realtimeLayer, 1);
        const std::vector<uint32_t> window = Window();
        ASSERT_EQ(window.size(), size_t{40} * 30);
        for (int32_t j = 0; j < 30; ++j) {
          for (int32_t i = 0; i < 40; ++i) {
            const bool inside = i >= kX && i < kX + kW && j >= kY && j < kY + kH;
            const uint32_t want = inside ? k.rule(c->frame, i - kX, j - kY) : kWhite;
            ASSERT_EQ(window[static_cast<size_t>(j) * 40 + i] & 0xFFFFFF, want)
                << "frame " << c->frame << " (" << i << ", " << j << ")";
          }
        }
      };
      qvFXContext r = MakeFXRequest(nullptr, k.type);
      r.objectId = {1, nullptr};
      r.reverse = k.type == kFXHideLayer ? 1 : 0;
      r.effect = k.effect;
      r.forceRealtimeLayers = 1;
      SeedRandom(kSeed);
      EXPECT_EQ(Run(r, &o), k.frames);
      EXPECT_EQ(o.stepCount, k.frames);
      EXPECT_EQ(layer->hidden, k.type == kFXHideLayer ? 1 : 0);
      if (HasFailure()) return;
    }
    ASSERT_EQ(FreeLayersCore(nullptr, display, false), 0);
  }
}

}  // namespace
}  // namespace qv::fxtest
