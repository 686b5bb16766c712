// The runner with the crossfade, fade, blend, water and strudel effects, without a script: every
// frame against the rule of its level (the old and new pixels mixed by it, tinted by it, or the
// old and new pixels of one position blended by it), the frame counts of the named speeds, the
// seek against the frames in a row, and every effect over brushes and BGPics of awkward sizes
// ending exactly on the new picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/random.h"
#include "display/async_draw.h"
#include "display/brushes.h"
#include "display/sprites.h"
#include "fixtures/display_setup.h"
#include "fx_fixture.h"
#include "image/image.h"
#include "layers/layer_refresh.h"
#include "layers/layers.h"
#include "transitions/transitions.h"

namespace qv::fxtest {
namespace {

enum : int32_t {
  kCrossFade = 115,
  kFade = 116,
  kBlend = 117,
  kWater1 = 134,
  kWater2 = 135,
  kWater3 = 136,
  kWater4 = 137,
  kStrudel = 138,
};
const int32_t kAlphaEffects[] = {kCrossFade, kFade,   kBlend,  kWater1,
                                 kWater2,    kWater3, kWater4, kStrudel};

// Each channel of `o` moved towards `n` by level / 256, rounded down.
uint32_t Mix(uint32_t o, uint32_t n, int32_t level) {
  uint32_t out = 0;
  for (int32_t shift : {16, 8, 0}) {
    const int32_t a = static_cast<int32_t>((o >> shift) & 0xFF);
    const int32_t b = static_cast<int32_t>((n >> shift) & 0xFF);
    out |= static_cast<uint32_t>(a + (((b - a) * level) >> 8)) << shift;
  }
  return out;
}

class AlphaFXTest : public OldNewFXTest {
 public:
  void ExpectShows(int32_t effect, int32_t speed, int32_t parameter, int32_t w, int32_t h,
                   int32_t wantFrames, const Shows& shows) {
    OldNewFXTest::ExpectShows(effect, speed, w, h, wantFrames, shows, parameter);
  }
};

TEST_F(AlphaFXTest, CrossFadeMixesTheOldPictureIntoTheNewByTheRisingLevel) {
  Open(20, 20);
  // The level of frame k is k x the step, 255 once it passes 254.
  struct Case {
    int32_t speed, step, frames;
  } cases[] = {{-1, 10, 26}, {-2, 20, 13}, {-3, 5, 51}, {500, 120, 3}, {0, 10, 26}, {85, 85, 3}};
  for (const Case& k : cases) {
    ExpectShows(kCrossFade, k.speed, -1, 7, 5, k.frames, [&](int32_t f, int32_t x, int32_t y) {
      const int32_t level = std::min(f * k.step, 255);
      return level == 255 ? PatternPixel(x, y) : Mix(OldPixel(x, y), PatternPixel(x, y), level);
    });
  }
}

// FADE tints the old picture towards the colour by L (up to 255), then the new one by 255 - (L
// mod 256); BLEND tints the new one all the way. L of frame k is k x the step, 511 at most.
TEST_F(AlphaFXTest, FadeAndBlendTintByTheLevelThereAndBack) {
  Open(20, 20);
  const uint32_t colour = 0x2080F0;
  auto tint = [](int32_t level) { return level < 256 ? level : 255 - level % 256; };
  struct Case {
    int32_t effect, speed, step, frames;
  } cases[] = {{kFade, -1, 10, 52},  {kFade, 300, 255, 3}, {kFade, -3, 5, 103},
               {kBlend, -2, 20, 26}, {kBlend, 7, 7, 73},   {kFade, 128, 128, 4}};
  for (const Case& k : cases) {
    ExpectShows(k.effect, k.speed, static_cast<int32_t>(colour), 9, 4, k.frames,
                [&](int32_t f, int32_t x, int32_t y) {
                  const int32_t level = std::min(f * k.step, 511);
                  const bool old = k.effect == kFade && level <= 255;
                  const uint32_t from = old ? OldPixel(x, y) : PatternPixel(x, y);
                  const int32_t t = tint(level);
                  return t == 0 ? from : Mix(from, colour, t);
                });
  }
  // Speed 300 runs at 255 a frame: the colour (as near as a tint of 255 comes), the new picture
  // tinted by 1, the new picture.
  ExpectShows(kFade, 300, static_cast<int32_t>(colour), 3, 2, 3,
              [&](int32_t f, int32_t x, int32_t y) {
                if (f == 1) return Mix(OldPixel(x, y), colour, 255);
                return f == 2 ? Mix(PatternPixel(x, y), colour, 1) : PatternPixel(x, y);
              });
}

// Without a parameter the colour is the next number of the standard generator (0 .. 32767).
TEST_F(AlphaFXTest, FadeWithoutAParameterTakesTheNextRandomNumberAsItsColour) {
  Open(20, 20);
  for (uint32_t seed : {1u, 77u, 4242u}) {
    SeedRandom(seed);
    const auto colour = static_cast<uint32_t>(Random());
    ASSERT_LE(colour, 32767u);
    SeedRandom(seed);
    ExpectShows(kFade, 255, kFXRandomParameter, 4, 3, 3, [&](int32_t f, int32_t x, int32_t y) {
      if (f == 1) return Mix(OldPixel(x, y), colour, 255);
      return f == 2 ? Mix(PatternPixel(x, y), colour, 1) : PatternPixel(x, y);
    });
  }
}

// A brush with an alpha channel (layers off) keeps it: each frame is the tinted picture
// composed through the alpha over the old picture, which the transparent pixels keep showing.
TEST_F(AlphaFXTest, FadeAndBlendComposeABrushThroughItsAlphaOverTheOldPicture) {
  Open(30, 20);
  const int32_t w = 12, h = 6, x0 = 3, y0 = 2;
  auto alphaAt = [](int32_t x, int32_t) -> int32_t { return x < 4 ? 0 : x < 8 ? 96 : 255; };
  qvObjectId id{1, nullptr};
  DeleteBrushNode(nullptr, id);
  qvBrush* brush = nullptr;
  ASSERT_EQ(AllocBrush(&id, false, w, h, 0, false, true, false, false, &brush), 0);
  ASSERT_NE(brush->alpha, nullptr);
  Paint(brush->bitmap, PatternPixel);
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i)
      brush->alpha->data[static_cast<ptrdiff_t>(j) * brush->alpha->bytesPerRow + i] =
          static_cast<uint8_t>(alphaAt(i, j));
  const uint32_t colour = 0xF01010;
  for (int32_t effect : {kFade, kBlend}) {
    SCOPED_TRACE(effect);
    qvBitMap* picture = display->displayBitmap;
    Paint(picture, OldPixel);
    Observed o;
    o.check = [&](const qvFXContext* c) {
      const int32_t level = std::min((c->frame) * 40, 511);
      const int32_t t = level < 256 ? level : 255 - level % 256;
      for (int32_t j = 0; j < picture->height; ++j) {
        for (int32_t i = 0; i < picture->width; ++i) {
          const uint32_t old = OldPixel(i, j);
          uint32_t want = old;
          if (i >= x0 && i < x0 + w && j >= y0 && j < y0 + h) {
            const int32_t bx = i - x0, by = j - y0, a = alphaAt(bx, by);
            const uint32_t from = effect == kFade && level <= 255 ? old : PatternPixel(bx, by);
            const uint32_t tinted = t == 0 ? from : Mix(from, colour, t);
            want = a == 255 ? tinted : Mix(old, tinted, a);
          }
          ASSERT_EQ(Pixel(picture, i, j), want)
              << "frame " << c->frame << " (" << i << ", " << j << ")";
        }
      }
    };
    qvFXContext r = MakeFXRequest(nullptr, kFXBrush);
    r.objectId = id;
    r.x = x0;
    r.y = y0;
    r.effect = effect;
    r.speed = 40;
    r.parameter = static_cast<int32_t>(colour);
    EXPECT_EQ(Run(r, &o), 13);
  }
}

// What the per-pixel ripple formula gives for pixel (x, y) of frame `step` of `half` frames a
// half: the source position, read in raster order (RippleDisplace walks the distance table).
struct RippleReference {
  RippleRecord r{};
  std::vector<int32_t> distance;
  std::vector<double> sine;
  RippleReference(int32_t w, int32_t h, double wavelength, int32_t half, int32_t step)
      : distance(static_cast<size_t>(w) * h), sine(kEffectTableSize) {
    r.distance = distance.data();
    r.sine = sine.data();
    r.width = w;
    r.height = h;
    r.wavelength = wavelength;
    r.steps = half;
    InitRippleTables(r, 0.5, 0.5);
    r.radius = std::max(r.radius, 1);
    r.amplitude = std::min(step, 2 * half - step) * 0.05;
  }
};

// WATER1-4 and STRUDEL: every pixel of every frame but the last (the new picture) is one
// position's old pixel blended towards its new pixel by the frame's level. The patterns tell the
// position: both hold its column in green and its row in blue (for fewer than 128 columns), and
// differ only in red (0x40 and 0x80).
TEST_F(AlphaFXTest, WaterAndStrudelBlendOnePositionsPixelsByTheFramesLevel) {
  Open(20, 20);
  struct Case {
    int32_t effect, speed, w, h, frames;
    int32_t degrees;  // STRUDEL's turn a frame (of 720); the water's level rises by 255 / frames
  } cases[] = {
      {kWater1, -1, 37, 23, 50, 0},   {kWater1, 200, 9, 7, 200, 0}, {kWater2, -2, 37, 23, 20, 0},
      {kWater3, -3, 12, 30, 100, 0},  {kWater4, 3, 37, 23, 10, 0},  {kStrudel, -1, 37, 23, 90, 8},
      {kStrudel, -2, 23, 37, 45, 16}, {kStrudel, 7, 30, 9, 103, 7}, {kStrudel, 40, 9, 9, 45, 16},
      {kStrudel, -3, 5, 4, 180, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("effect " + std::to_string(k.effect) + " speed " + std::to_string(k.speed));
    Prepare(k.w, k.h);
    Observed o;
    o.check = [&](const qvFXContext* c) {
      const int32_t f = c->frame;
      const int32_t level = k.degrees != 0 ? std::min(f * k.degrees, 720) * 255 / 720
                                           : f * 255 / k.frames;
      for (int32_t j = 0; j < k.h; ++j) {
        for (int32_t i = 0; i < k.w; ++i) {
          const uint32_t got = Pixel(display->displayBitmap, i, j);
          if (f == k.frames) {
            // The last frame is the new picture as it is.
            ASSERT_EQ(got, PatternPixel(i, j)) << "(" << i << ", " << j << ")";
            continue;
          }
          const int32_t sx = static_cast<int32_t>((got >> 8) & 0xFF);
          const int32_t sy = static_cast<int32_t>(got & 0xFF);
          ASSERT_TRUE(sx < k.w && sy < k.h) << "frame " << f << " (" << i << ", " << j << ")";
          ASSERT_EQ(got, Mix(OldPixel(sx, sy), PatternPixel(sx, sy), level))
              << "frame " << f << " (" << i << ", " << j << ") " << std::hex << got;
        }
      }
    };
    EXPECT_EQ(Run(Request(k.effect, k.speed), &o), k.frames);
    EXPECT_EQ(o.stepCount, k.frames);
  }
}

// The water's frames, whose kernel works out its factors once per distance, are exactly what the
// ripple's formula gives pixel by pixel: the effect's number is the wavelength, 0.05 the height
// gained a frame up to the middle.
TEST_F(AlphaFXTest, WaterFramesAreTheRippleFormulaPixelByPixel) {
  Open(20, 20);
  struct Case {
    int32_t effect, speed, w, h, half;
    double wavelength;
  } cases[] = {{kWater1, -1, 37, 23, 25, 32.0},
               {kWater2, 5, 40, 31, 5, 64.0},
               {kWater3, -2, 23, 37, 10, 16.0},
               {kWater4, 6, 61, 8, 6, 8.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE("effect " + std::to_string(k.effect));
    Prepare(k.w, k.h);
    Observed o;
    o.check = [&](const qvFXContext* c) {
      const int32_t f = c->frame;
      RippleReference ref(k.w, k.h, k.wavelength, k.half, f);
      for (int32_t j = 0; j < k.h; ++j) {
        for (int32_t i = 0; i < k.w; ++i) {
          RippleDisplace(ref.r, f, i, j);
          const int32_t sx = ref.r.resultX, sy = ref.r.resultY;
          const uint32_t want = f == 2 * k.half ? PatternPixel(i, j)
                                                : Mix(OldPixel(sx, sy), PatternPixel(sx, sy),
                                                      f * 255 / (2 * k.half));
          ASSERT_EQ(Pixel(display->displayBitmap, i, j), want)
              << "frame " << f << " (" << i << ", " << j << ")";
        }
      }
    };
    EXPECT_EQ(Run(Request(k.effect, k.speed), &o), 2 * k.half);
  }
}

// Each effect run twice asynchronously: n frames in a row, then a seek straight to frame n;
// both show the same, and the frame after the seek is frame n + 1.
TEST_F(AlphaFXTest, ASeekShowsWhatTheFramesInARowShow) {
  Open(20, 20);
  for (int32_t effect : kAlphaEffects) {
    for (int32_t speed : {-2, 60}) {
      ExpectSeeksShowFramesInARow(Request(effect, speed, 0x336699), 13, 11, true);
      if (HasFailure()) return;
    }
  }
}

// Every effect over brushes of awkward sizes (one pixel among them: the ripple's radius is held
// at 1) at the normal speed and speeds 1 and 7: as many frames as stepCount, nothing outside the
// brush touched, the end exactly the brush; and as BGPic transitions, the end exactly the picture
// in the display's picture and its window.
TEST_F(AlphaFXTest, EveryEffectEndsOnTheNewPictureAndTouchesNothingOutside) {
  Open(50, 110);
  const std::pair<int32_t, int32_t> sizes[] = {{37, 23}, {1, 7}, {9, 1}, {37, 101}, {1, 1}};
  for (const auto& size : sizes) {
    // Named apart from the pair: lambdas may capture them under clang.
    const int32_t bw = size.first, bh = size.second;
    ASSERT_NE(PatternBrush(1, bw, bh), nullptr);
    for (int32_t effect : kAlphaEffects) {
      for (int32_t speed : {-1, 1, 7}) {
        SCOPED_TRACE("effect " + std::to_string(effect) + " speed " + std::to_string(speed) + " " +
                     std::to_string(bw) + "x" + std::to_string(bh));
        const int32_t x = 5, y = 3;
        const qvBitMap* picture = display->displayBitmap;
        ClearDisplay();
        Observed o;
        o.check = [&](const qvFXContext* c) {
          for (int32_t j = 0; j < picture->height; ++j) {
            for (int32_t i = 0; i < picture->width; ++i) {
              if (i >= x && i < x + bw && j >= y && j < y + bh) continue;
              ASSERT_EQ(Pixel(picture, i, j), kWhite) << "frame " << c->frame;
            }
          }
        };
        qvFXContext r = BrushRequest(effect, x, y, speed);
        EXPECT_EQ(Run(r, &o), o.stepCount);
        for (int32_t j = 0; j < bh; ++j) {
          for (int32_t i = 0; i < bw; ++i) {
            ASSERT_EQ(Pixel(picture, x + i, y + j), PatternPixel(i, j))
                << "(" << i << ", " << j << ")";
          }
        }
        if (HasFailure()) return;
      }
    }
  }
}

TEST_F(AlphaFXTest, EveryEffectEndsOnTheNewBGPicInPictureAndWindow) {
  Open(20, 20);
  const std::pair<int32_t, int32_t> sizes[] = {{37, 23}, {1, 7}, {9, 1}, {37, 101}, {1, 1}};
  for (auto [w, h] : sizes) {
    for (int32_t effect : kAlphaEffects) {
      for (int32_t speed : {-1, 1, 7}) {
        SweepBGPic(this, effect, speed, w, h);
        if (HasFailure()) return;
      }
    }
  }
}

// In real-time layer mode (a layer with an alpha channel of its own, shown and hidden
// asynchronously), a seek shows in the window what the frames in a row showed, and the frame
// after it the next one: the layer's render and opacity are rebuilt for the frame, the colour of
// FADE and BLEND in the halves that show it, and a hidden layer that the effect shows is shown
// by a seek straight from the start.
class AlphaFXLayers : public LayerDisplayFixture<::testing::Test> {
 protected:
  void SetUp() override { OpenLayerDisplay(30, 20, kWhite); }
};

TEST_F(AlphaFXLayers, ASeekInRealTimeLayerModeShowsWhatTheFramesInARowShow) {
  display->layersOn = 1;
  qvObjectId id{1, nullptr};
  qvBrush* brush = nullptr;
  ASSERT_EQ(AllocBrush(&id, false, 12, 10, 0, false, true, false, false, &brush), 0);
  Paint(brush->bitmap, PatternPixel);
  for (int32_t j = 0; j < 10; ++j)
    for (int32_t i = 0; i < 12; ++i)
      brush->alpha->data[static_cast<ptrdiff_t>(j) * brush->alpha->bytesPerRow + i] =
          static_cast<uint8_t>(i < 3   ? 0
                               : i < 6 ? 128
                                       : 255);
  ASSERT_EQ(InsertObjectLayer(nullptr, display, 0, kObjectBrush, id, 6, 4, false), 0);
  qvLayer* layer = LayerAt(display->bgpic, 1);
  ASSERT_NE(layer, nullptr);
  for (int32_t effect : kAlphaEffects) {
    for (int32_t type : {kFXLayer, kFXHideLayer}) {
      auto start = [&]() {
        // Each run starts from the layer in view, hidden first when the run shows it.
        ShowHideLayersCore(nullptr, display, &layer, 1, false, kLayerKeepPosition,
                           kLayerKeepPosition, type == kFXLayer);
        RefreshLayerRect(nullptr, 0, 0, 30, 20);
        qvFXContext r = MakeFXRequest(nullptr, type);
        r.objectId = {1, nullptr};
        r.reverse = type == kFXHideLayer ? 1 : 0;
        r.effect = effect;
        r.speed = effect >= kWater1 ? 7 : 60;
        r.parameter = 0x2060A0;
        r.async = 1;
        void* handle = nullptr;
        EXPECT_EQ(RunTransition(&r, &handle), 1);
        return static_cast<qvAsyncDraw*>(handle);
      };
      ExpectLayerSeeksShowFramesInARow(
          display, start,
          [](int32_t count) {
            return std::vector<int32_t>{count - 1, count / 2 + 1, count / 2, 2, 1};
          },
          "effect " + std::to_string(effect) + " type " + std::to_string(type));
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace qv::fxtest
