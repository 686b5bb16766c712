// Every effect of the table, from one list: brushes of awkward sizes (a line, a column, a tall
// one that clips the star) at three speeds, every frame watched; the same as BGPic transitions,
// ending on the picture in the display and its window; every seekable effect sought through a
// layer standing for the BGPic against the frames in a row; and the unnamed id and the random
// effect running the seeded pick. The ids are split in ranges so that ctest runs them side by side.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/random.h"
#include "base/support.h"
#include "display/async_draw.h"
#include "display/displays.h"
#include "display/show.h"
#include "display/sprites.h"
#include "fx_fixture.h"
#include "layers/layer_refresh.h"
#include "layers/layers.h"

namespace qv::fxtest {
namespace {

// The effects that only ever put the new picture's own pixels in place over the old ones, and
// keep them once shown: the stripes, blinds, curtains, bars, quarters, reveals, lines and
// rectangles, the puzzle and the diagonal, the rectangles back, clock wipe and star, spiral,
// swiss, quad rectangles, splits, up and down, sun and dissolve. The rest stretch, move, blend or
// pixelate the picture on the way.
bool RevealsOwnPixels(int32_t id) {
  return id <= 46 || id == 82 || id == 83 || (id >= 88 && id <= 98) || (id >= 105 && id <= 110) ||
         id == 114 || id == 139;
}

struct Size {
  int32_t w, h;
};
constexpr Size kSizes[] = {{37, 23}, {1, 7}, {9, 1}, {37, 101}};
constexpr int32_t kSpeeds[] = {-1, 1, 7};  // NORMALSPEED and two steps

class SweepAllTest : public FXFamilyTest,
                     public ::testing::WithParamInterface<std::pair<int32_t, int32_t>> {};

// Brush 1 (w x h) at (x, y) on the white display: frames as many as stepCount; in every frame
// the ring of one pixel round the area white and, for the reveal families, every pixel of the
// area white or the brush's own pixel, kept once shown; at the end the display and the window
// exactly the brush on white.
void SweepOne(FXFamilyTest* t, int32_t effect, int32_t speed, int32_t w, int32_t h, int32_t x,
              int32_t y) {
  SCOPED_TRACE("effect " + std::to_string(effect) + " speed " + std::to_string(speed) + " " +
               std::to_string(w) + "x" + std::to_string(h));
  const qvBitMap* picture = t->display->displayBitmap;
  const bool own = RevealsOwnPixels(effect);
  std::vector<uint8_t> shown(static_cast<size_t>(w) * h, 0);
  t->ClearDisplay();
  // The window too, so that it shows only what this run brought to it.
  RefreshDisplayRect(picture, 0, 0, t->display, 0, 0, picture->width, picture->height, 0);
  Observed o;
  bool clean = true;
  o.check = [&](const qvFXContext* c) {
    for (int32_t j = y - 1; j <= y + h && clean; ++j) {
      for (int32_t i = x - 1; i <= x + w && clean; ++i) {
        if (i < 0 || j < 0 || i >= picture->width || j >= picture->height) continue;
        const uint32_t got = Pixel(picture, i, j);
        const bool inside = i >= x && i < x + w && j >= y && j < y + h;
        if (!inside) {
          // The scrolls carry the picture in from the display's edge, over the ring.
          if (got == kWhite || (effect >= 47 && effect <= 54)) continue;
        } else if (!own) {
          continue;
        } else {
          uint8_t& was = shown[static_cast<size_t>(j - y) * w + (i - x)];
          if (got == PatternPixel(i - x, j - y)) {
            was = 1;
            continue;
          }
          if (got == kWhite && was == 0) continue;
        }
        ADD_FAILURE() << "frame " << c->frame << " (" << i << ", " << j << ") " << std::hex << got;
        clean = false;
      }
    }
  };
  qvFXContext r = BrushRequest(effect, x, y, speed);
  const int32_t frames = t->Run(r, &o);
  EXPECT_GE(frames, 1);
  EXPECT_EQ(frames, o.stepCount);
  const std::vector<uint32_t> window = t->Window();
  ASSERT_EQ(window.size(), static_cast<size_t>(picture->width) * picture->height);
  for (int32_t j = 0; j < picture->height; ++j) {
    for (int32_t i = 0; i < picture->width; ++i) {
      const bool inside = i >= x && i < x + w && j >= y && j < y + h;
      const uint32_t want = inside ? PatternPixel(i - x, j - y) : kWhite;
      ASSERT_EQ(Pixel(picture, i, j), want) << "(" << i << ", " << j << ")";
      ASSERT_EQ(window[static_cast<size_t>(j) * picture->width + i] & 0xFFFFFF, want)
          << "window (" << i << ", " << j << ")";
    }
  }
}

TEST_P(SweepAllTest, BrushesEndOnThePictureAndTouchNothingOutside) {
  Open(44, 106);
  for (int32_t effect = GetParam().first; effect < GetParam().second; ++effect) {
    // The effects that need a whole picture run only as BGPics.
    if (effect == kFXUnnamedEffect || !FXEffectRow(effect).objects) continue;
    for (Size s : kSizes) {
      ASSERT_NE(PatternBrush(1, s.w, s.h), nullptr);
      for (int32_t speed : kSpeeds) {
        SweepOne(this, effect, speed, s.w, s.h, 3, 2);
        if (HasFailure()) return;
      }
    }
  }
}

TEST_P(SweepAllTest, BGPicsEndOnThePictureInDisplayAndWindow) {
  Open(20, 20);
  for (int32_t effect = GetParam().first; effect < GetParam().second; ++effect) {
    if (effect == kFXUnnamedEffect) continue;
    for (Size s : kSizes) {
      for (int32_t speed : kSpeeds) {
        SweepBGPic(this, effect, speed, s.w, s.h);
        if (HasFailure()) return;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ranges, SweepAllTest,
                         ::testing::Values(std::pair{0, 24}, std::pair{24, 47}, std::pair{47, 70},
                                           std::pair{70, 88}, std::pair{88, 105},
                                           std::pair{105, 120}, std::pair{120, 132},
                                           std::pair{132, 140}),
                         [](const auto& info) {
                           return "Ids" + std::to_string(info.param.first) + "To" +
                                  std::to_string(info.param.second - 1);
                         });

// A layer standing for the whole BGPic ("bgpicemu", async, real-time layer mode) over an old
// picture: a seek to frame n, as AsyncDrawFrame(h, n) asks it, shows in the window what n frames
// in a row show, and the frame after it the next one.
class SweepSeekTest
    : public fxtest::LayerDisplayFixture<::testing::TestWithParam<std::pair<int32_t, int32_t>>> {
 protected:
  void SetUp() override { OpenLayerDisplay(23, 17, 0); }
};

TEST_P(SweepSeekTest, SeeksShowWhatTheFramesInARowShow) {
  ASSERT_NE(HiddenPatternLayer(display, 23, 17), nullptr);
  // At the normal speed.
  for (int32_t effect = GetParam().first; effect < GetParam().second; ++effect) {
    if (effect == kFXUnnamedEffect || !FXEffectRow(effect).seekable) continue;
    ExpectLayerSeeksShowFramesInARow(
        display,
        [effect] {
          SeedRandom(5);
          return StartEmulatedLayerFX(effect, -1);
        },
        [](int32_t count) {
          // Every frame of a short effect; a spread of them, the first and the last ones of a
          // long one.
          std::vector<int32_t> targets;
          const int32_t stride = count <= 24 ? 1 : count / 12;
          for (int32_t n = 1; n <= count; n += stride) targets.push_back(n);
          for (int32_t n : {count - 1, count}) {
            if (n >= 1 && (targets.empty() || targets.back() < n)) targets.push_back(n);
          }
          return targets;
        },
        "effect " + std::to_string(effect));
    if (HasFailure()) return;
  }
}

// The same layer blurred: the blur reads the render's pixels under its cleared mask round what
// shows, so those must be the same whether the frame was reached frame by frame (pieces copied
// to moving places, areas given back) or by a seek. Shown, and hidden from the whole picture.
TEST_P(SweepSeekTest, SeeksOfABlurredLayerShowWhatTheFramesInARowShow) {
  for (int32_t type : {kFXLayer, kFXHideLayer}) {
    for (int32_t effect = GetParam().first; effect < GetParam().second; ++effect) {
      if (effect == kFXUnnamedEffect || !FXEffectRow(effect).seekable) continue;
      // A layer of its own for each effect.
      ASSERT_EQ(FreeLayersCore(nullptr, display, false), 0);
      qvLayer* layer = HiddenPatternLayer(display, 23, 17);
      ASSERT_NE(layer, nullptr);
      qvFilterSlot& blur = layer->filters[kFilterBlur];
      blur.on = 1;
      blur.priority = 1;
      blur.floats[0] = 2;
      ExpectLayerSeeksShowFramesInARow(
          display,
          [this, effect, type, &layer] {
            // Hidden to be shown, shown to be hidden, as the window stood before.
            ShowHideLayersCore(nullptr, display, &layer, 1, false, kLayerKeepPosition,
                               kLayerKeepPosition, type == kFXLayer);
            RefreshLayerRect(nullptr, 0, 0, 23, 17);
            SeedRandom(5);
            qvFXContext r = MakeFXRequest(nullptr, type);
            r.objectId = {1, nullptr};
            r.effect = effect;
            r.speed = -1;
            r.reverse = type == kFXHideLayer ? 1 : 0;
            r.async = 1;
            r.bgpicEmulation = 1;
            void* handle = nullptr;
            EXPECT_EQ(RunTransition(&r, &handle), 1);
            return static_cast<qvAsyncDraw*>(handle);
          },
          [](int32_t count) {
            std::vector<int32_t> targets;
            const int32_t stride = count <= 24 ? 1 : count / 12;
            for (int32_t n = 1; n <= count; n += stride) targets.push_back(n);
            if (count > 1 && targets.back() < count - 1) targets.push_back(count - 1);
            return targets;
          },
          "type " + std::to_string(type) + " effect " + std::to_string(effect));
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ranges, SweepSeekTest,
                         ::testing::Values(std::pair{0, 84}, std::pair{84, 105},
                                           std::pair{105, 120}, std::pair{120, 140}),
                         [](const auto& info) {
                           return "Ids" + std::to_string(info.param.first) + "To" +
                                  std::to_string(info.param.second - 1);
                         });

// The unnamed id and RANDOMEFFECT draw the effect from the seeded 48-bit generator, one that can
// show objects for a brush and any for a BGPic, and end exactly on the picture.
TEST_F(FXFamilyTest, UnnamedAndRandomEffectsRunTheSeededPick) {
  Open(44, 30);
  ASSERT_NE(PatternBrush(1, 37, 23), nullptr);
  // A white BGPic of the display's size to go back to after each BGPic transition.
  qvObjectId white{3, nullptr};
  qvBGPic* plain = nullptr;
  ASSERT_EQ(CreateColorBGPic(&white, false, 44, 30, kWhite, &plain), 0);
  for (int32_t asked : {kFXUnnamedEffect, kFXRandomEffect}) {
    for (uint32_t seed : {1u, 4242u, 77u, 31337u}) {
      SCOPED_TRACE("effect " + std::to_string(asked) + " seed " + std::to_string(seed));
      SeedRandom48(seed);
      const int32_t forBrush = PickRandomEffect(true);
      const int32_t forBGPic = PickRandomEffect(false);
      SeedRandom48(seed);
      int32_t ran = -1;
      Observed o;
      o.check = [&](const qvFXContext* c) { ran = c->effect; };
      ClearDisplay();
      qvFXContext r = MakeFXRequest(nullptr, kFXBrush);
      r.objectId = {1, nullptr};
      r.x = 4;
      r.y = 3;
      r.effect = asked;
      EXPECT_EQ(Run(r, &o), o.stepCount);
      EXPECT_EQ(ran, forBrush);
      for (int32_t j = 0; j < 30; ++j) {
        for (int32_t i = 0; i < 44; ++i) {
          const bool inside = i >= 4 && i < 41 && j >= 3 && j < 26;
          ASSERT_EQ(Pixel(display->displayBitmap, i, j),
                    inside ? PatternPixel(i - 4, j - 3) : kWhite);
        }
      }
      // The BGPic's pick is the draw after the brush's, whatever effect it is.
      ran = -1;
      qvObjectId bg{2, nullptr};
      qvBGPic* bgpic = nullptr;
      ASSERT_EQ(CreateColorBGPic(&bg, false, 37, 23, 0, &bgpic), 0);
      Paint(bgpic->current.bitmap, PatternPixel);
      qvFXContext b = MakeFXRequest(nullptr, kFXBGPic);
      b.objectId = bg;
      b.effect = asked;
      o.frames = 0;
      EXPECT_EQ(Run(b, &o), o.stepCount);
      EXPECT_EQ(ran, forBGPic);
      ASSERT_EQ(display->bgpic, bgpic);
      const std::vector<uint32_t> window = Window();
      ASSERT_EQ(window.size(), size_t{37} * 23);
      for (int32_t j = 0; j < 23; ++j) {
        for (int32_t i = 0; i < 37; ++i) {
          ASSERT_EQ(Pixel(display->displayBitmap, i, j), PatternPixel(i, j));
          ASSERT_EQ(window[static_cast<size_t>(j) * 37 + i] & 0xFFFFFF, PatternPixel(i, j));
        }
      }
      ASSERT_EQ(DisplayBGPicCore(nullptr, white, kPositionNotGiven, kPositionNotGiven, nullptr), 0);
      ASSERT_EQ(DeleteBGPicNode(nullptr, bg, true), 0);
    }
  }
}

}  // namespace
}  // namespace qv::fxtest
