// Strange push, zoom in and out, crush and flip coin through the runner, without a script: single
// frames of BGPic transitions (the old picture painted with one pattern, the new with another) by
// the geometry of each effect, masked and alpha brushes whose transparent pixels show the old
// picture in every frame, the combs in a layer's render in real-time layer mode, seeks forwards
// and back equal to the frames in a row, and the sweep over awkward sizes and speeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "display/async_draw.h"
#include "display/sprites.h"
#include "fx_fixture.h"
#include "layers/layer_refresh.h"
#include "layers/layers.h"

namespace qv::fxtest {
namespace {

constexpr int32_t kHStrangePush = 99, kVStrangePush = 100;
constexpr int32_t kZoomIn = 118, kZoomOut = 119;
constexpr int32_t kCrushLeft = 120, kCrushRight = 121, kCrushTop = 122, kCrushBottom = 123;
constexpr int32_t kVFlipCoin = 124, kVLowFlipCoin = 125, kHFlipCoin = 126, kHLowFlipCoin = 127;
const int32_t kEffects[] = {99, 100, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127};

class OldNewTest : public OldNewFXTest {};

// ---- strange push ----

// The pixel of the new picture that (x, y) of the area shows at p columns (rows) from each edge:
// odd rows from the start edge, even rows from the far one, by the row of the new picture. False
// where the area shows what lies beneath.
bool CombSource(bool horizontal, int32_t w, int32_t h, int32_t p, int32_t x, int32_t y, int32_t* sx,
                int32_t* sy) {
  *sx = x;
  *sy = y;
  if (horizontal) {
    if (y % 2 == 1 && x < p) *sx = x + w - p;
    if (y % 2 == 0 && x >= w - p) *sx = x - (w - p);
    return (y % 2 == 1 && x < p) || (y % 2 == 0 && x >= w - p);
  }
  if (y < p && (y + h - p) % 2 == 1) {
    *sy = y + h - p;
    return true;
  }
  if (y >= h - p && (y - (h - p)) % 2 == 0) {
    *sy = y - (h - p);
    return true;
  }
  return false;
}

uint32_t StrangePushShows(bool horizontal, int32_t w, int32_t h, int32_t p, int32_t x, int32_t y,
                          uint32_t (*old)(int32_t, int32_t)) {
  int32_t sx = 0, sy = 0;
  return CombSource(horizontal, w, h, p, x, y, &sx, &sy) ? PatternPixel(sx, sy) : old(x, y);
}

// The new pixel over the old one by the alpha, as the blits blend.
uint32_t Over(uint32_t n, uint32_t o, int32_t alpha) {
  uint32_t out = 0;
  for (int32_t shift : {0, 8, 16}) {
    const int32_t a = static_cast<int32_t>((n >> shift) & 0xFF);
    const int32_t b = static_cast<int32_t>((o >> shift) & 0xFF);
    out |= static_cast<uint32_t>((b + (((a - b) * alpha) >> 8)) & 0xFF) << shift;
  }
  return out;
}

TEST_F(OldNewTest, StrangePushBringsOddRowsFromOneEdgeAndEvenRowsFromTheOther) {
  Open(20, 20);
  struct Case {
    int32_t effect, speed, w, h, frames, step;
  } cases[] = {
      // Width 7 at speed 3: the step raised to 4; 4 and then 7 columns (cut), 2 frames.
      {kHStrangePush, 3, 7, 5, 2, 4},
      {kHStrangePush, 2, 9, 4, 5, 2},
      // Normal speed on 120 columns: 120 / 60 = 2 a frame, 60 frames.
      {kHStrangePush, -1, 120, 3, 60, 2},
      // Rows: the parity of the new picture's row decides, so an odd height moves it.
      {kVStrangePush, 2, 5, 9, 5, 2},
      {kVStrangePush, 5, 4, 10, 2, 6},
  };
  for (const Case& k : cases) {
    const bool horizontal = k.effect == kHStrangePush;
    const int32_t size = horizontal ? k.w : k.h;
    ExpectShows(k.effect, k.speed, k.w, k.h, k.frames, [&](int32_t f, int32_t x, int32_t y) {
      return StrangePushShows(horizontal, k.w, k.h, std::min(k.step * f, size), x, y, OldPixel);
    });
  }
}

// A brush with transparent pixels (a colour key's mask, or an alpha channel) shows the old picture
// through them in every frame, never a pixel an earlier frame drew there.
TEST_F(FXFamilyTest, StrangePushShowsTheOldPictureThroughTransparentPixelsInEveryFrame) {
  Open(30, 20);
  const int32_t w = 12, h = 7;
  qvObjectId id{1, nullptr};
  for (bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "alpha" : "mask");
    DeleteBrushNode(nullptr, id);
    qvBrush* brush = nullptr;
    ASSERT_EQ(AllocBrush(&id, false, w, h, 0, !alpha, alpha, false, false, &brush), 0);
    Paint(brush->bitmap, PatternPixel);
    // Columns 4-7 are keyed out (mask) or half transparent (alpha 128).
    if (alpha) {
      FillBytesRectKernel(brush->alpha->data, 0, 0, w, h, brush->alpha->bytesPerRow, 255);
      FillBytesRectKernel(brush->alpha->data, 4, 0, 4, h, brush->alpha->bytesPerRow, 128);
    } else {
      FillPlaneRect(brush->mask, 0, 0, w, h, 0);
      FillPlaneRect(brush->mask, 4, 0, 4, h, 1);
    }
    auto over = [&](int32_t sx, int32_t sy, int32_t x, int32_t y) {
      if (sx < 4 || sx >= 8) return PatternPixel(sx, sy);
      return alpha ? Over(PatternPixel(sx, sy), OldPixel(x, y), 128) : OldPixel(x, y);
    };
    for (int32_t effect : {kHStrangePush, kVStrangePush}) {
      Paint(display->displayBitmap, OldPixel);
      const int32_t size = effect == kHStrangePush ? w : h;
      Observed o;
      o.check = [&](const qvFXContext* c) {
        const int32_t p = std::min(2 * c->frame, size);
        for (int32_t y = 0; y < h; ++y) {
          for (int32_t x = 0; x < w; ++x) {
            int32_t sx = 0, sy = 0;
            const bool comb = CombSource(effect == kHStrangePush, w, h, p, x, y, &sx, &sy);
            const uint32_t want = comb ? over(sx, sy, x, y) : OldPixel(x, y);
            ASSERT_EQ(Pixel(display->displayBitmap, x, y), want)
                << effect << " frame " << c->frame << " (" << x << ", " << y << ")";
          }
        }
      };
      qvFXContext r = MakeFXRequest(nullptr, kFXBrush);
      r.objectId = id;
      r.effect = effect;
      r.speed = 2;
      EXPECT_EQ(Run(r, &o), (size + 1) / 2);
      if (HasFailure()) return;
    }
  }
}

// In real-time layer mode the combs go into the layer's render: the window shows the layer's
// rows from both edges over the display, and once the combs pass the middle both keep their
// rows. Reversed, the rows withdraw to the edges and the last frame leaves nothing of the layer.
TEST_F(FXFamilyTest, StrangePushInALayersRenderKeepsBothCombsAndWithdrawsReversed) {
  Open(30, 20);
  ASSERT_EQ(OpenLayerSystem(), 0);
  display->layersOn = 1;
  const int32_t w = 10, h = 6, lx = 5, ly = 4;
  // A plain brush, and one whose columns 4-7 are half transparent: the render's alpha takes each
  // comb's rows, and the stack blends their pixels once.
  for (bool alpha : {false, true}) {
    qvObjectId id{1, nullptr};
    DeleteBrushNode(nullptr, id);
    qvBrush* brush = nullptr;
    ASSERT_EQ(AllocBrush(&id, false, w, h, 0, false, alpha, false, false, &brush), 0);
    Paint(brush->bitmap, PatternPixel);
    if (alpha) {
      FillBytesRectKernel(brush->alpha->data, 0, 0, w, h, brush->alpha->bytesPerRow, 255);
      FillBytesRectKernel(brush->alpha->data, 4, 0, 4, h, brush->alpha->bytesPerRow, 128);
    }
    ClearDisplay();
    ASSERT_EQ(InsertObjectLayer(nullptr, display, 0, kObjectBrush, id, lx, ly, true), 0);
    for (int32_t type : {kFXLayer, kFXHideLayer}) {
      for (int32_t effect : {kHStrangePush, kVStrangePush}) {
        SCOPED_TRACE(std::to_string(alpha) + " " + std::to_string(type) + " " +
                     std::to_string(effect));
        const int32_t size = effect == kHStrangePush ? w : h;
        const bool reverse = type == kFXHideLayer;
        Observed o;
        o.check = [&](const qvFXContext* c) {
          ASSERT_EQ(c->realtimeLayer, 1);
          const int32_t p = std::max(reverse ? size - 2 * c->frame : std::min(2 * c->frame, size),
                                     0);
          std::vector<uint32_t> window = Window();
          for (int32_t y = 0; y < 20; ++y) {
            for (int32_t x = 0; x < 30; ++x) {
              uint32_t want = kWhite;
              int32_t sx = 0, sy = 0;
              if (x >= lx && x < lx + w && y >= ly && y < ly + h &&
                  CombSource(effect == kHStrangePush, w, h, p, x - lx, y - ly, &sx, &sy)) {
                want = alpha && sx >= 4 && sx < 8 ? Over(PatternPixel(sx, sy), kWhite, 128)
                                                  : PatternPixel(sx, sy);
              }
              ASSERT_EQ(window[static_cast<size_t>(y) * 30 + x] & 0xFFFFFF, want)
                  << "frame " << c->frame << " (" << x << ", " << y << ")";
            }
          }
        };
        qvFXContext r = MakeFXRequest(nullptr, type);
        r.objectId = {1, nullptr};
        r.reverse = reverse ? 1 : 0;
        r.effect = effect;
        r.speed = 2;
        r.forceRealtimeLayers = 1;
        EXPECT_EQ(Run(r, &o), size / 2);
        if (HasFailure()) break;
        // Shown again for the next round.
        qvLayer* layer = LayerAt(display->bgpic, 1);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->hidden, reverse ? 1 : 0);
        layer->hidden = 0;
        RefreshLayerRect(nullptr, 0, 0, 30, 20);
      }
    }
    ASSERT_EQ(FreeLayersCore(nullptr, display, false), 0);
  }
  CloseLayerSystem();
}

// ---- zoom, crush and flip coin ----

struct Rect {
  int32_t x, y, w, h;
};
// What a frame draws: the rectangle `part` of the old or the new picture scaled into `to`.
struct Drawn {
  bool isNew;
  Rect part, to;
};

// The expected area after a frame: the colour, then each piece scaled by the image engine (the
// scaler's own pixels are its tests' business; these tests check where the pieces go).
std::vector<uint32_t> Expected(int32_t w, int32_t h, uint32_t colour,
                               const std::vector<Drawn>& pieces) {
  std::vector<uint32_t> out(static_cast<size_t>(w) * h, colour);
  qvBitMap* pictures[2] = {AllocBitMap(w, h), AllocBitMap(w, h)};
  Paint(pictures[0], OldPixel);
  Paint(pictures[1], PatternPixel);
  for (const Drawn& d : pieces) {
    if (d.to.w < 1 || d.to.h < 1) continue;
    qvBitMap* scaled = nullptr;
    EXPECT_EQ(ScaleBitMap(pictures[d.isNew ? 1 : 0], nullptr, nullptr, d.part.x, d.part.y, nullptr,
                          d.part.w, d.part.h, d.to.w, d.to.h, false, &scaled, nullptr, nullptr),
              0);
    for (int32_t j = 0; j < d.to.h && scaled != nullptr; ++j) {
      for (int32_t i = 0; i < d.to.w; ++i) {
        out[static_cast<size_t>(d.to.y + j) * w + d.to.x + i] = Pixel(scaled, i, j);
      }
    }
    FreeBitMap(scaled);
  }
  FreeBitMap(pictures[0]);
  FreeBitMap(pictures[1]);
  return out;
}

// A centred w' x h' rectangle of the area.
Rect Centred(int32_t w, int32_t h, int32_t rw, int32_t rh) {
  return {(w - rw) / 2, (h - rh) / 2, rw, rh};
}

// ZOOMIN and ZOOMOUT by the sizes of their rectangles, frame by frame: ZOOMIN scales the whole
// picture into the centred rectangle and shows the colour round it (the old picture's own pixels
// on its edges: the strips are filled first); ZOOMOUT scales the centred rectangle to the area.
TEST_F(OldNewTest, ZoomsScaleIntoAndOutOfTheCentredRectangleOfEachFrame) {
  Open(20, 20);
  struct Case {
    int32_t effect, speed, w, h, parameter;
    uint32_t colour;
    // Frames up to the middle show the old picture, the rest the new one; the last is whole.
    int32_t oldFrames;
    std::vector<std::pair<int32_t, int32_t>> sizes;
  } cases[] = {
      // 200 x 100 at speed 50: M = 200, p = 50 .. 400; widths 150, 100, 50, 1, 50, 100, 150 and
      // the whole 200; heights trunc(w / 2 + 1).
      {kZoomIn,
       50,
       200,
       100,
       0xFF8000,
       0xFF8000,
       4,
       {{150, 76}, {100, 51}, {50, 26}, {1, 1}, {50, 26}, {100, 51}, {150, 76}, {200, 100}}},
      {kZoomOut,
       50,
       200,
       100,
       -1,
       0,
       4,
       {{150, 76}, {100, 51}, {50, 26}, {1, 1}, {50, 26}, {100, 51}, {150, 76}, {200, 100}}},
      // The parameter -1 fills with black. At speed 15 on 40 columns the first new rectangle
      // (p = 45: 5 x 3) is smaller than the last old one (p = 30: 10 x 6): the old one goes.
      {kZoomIn, 15, 40, 20, -1, 0, 2, {{25, 13}, {10, 6}, {5, 3}, {20, 11}, {35, 18}, {40, 20}}},
      // Taller than wide: the height is d, the width in proportion.
      {kZoomIn, 4, 6, 12, 0x00FF00, 0x00FF00, 3, {{5, 8}, {3, 4}, {1, 1}, {3, 4}, {5, 8}, {6, 12}}},
  };
  for (const Case& k : cases) {
    const bool in = k.effect == kZoomIn;
    std::vector<uint32_t> frame;
    int32_t made = -1;
    ExpectShows(
        k.effect, k.speed, k.w, k.h, static_cast<int32_t>(k.sizes.size()),
        [&](int32_t f, int32_t x, int32_t y) {
          if (made != f) {
            auto [rw, rh] = k.sizes[static_cast<size_t>(f) - 1];
            const Rect r = Centred(k.w, k.h, rw, rh), whole{0, 0, k.w, k.h};
            const bool isNew = f > k.oldFrames;
            frame = Expected(k.w, k.h, k.colour,
                             {in ? Drawn{isNew, whole, r} : Drawn{isNew, r, whole}});
            made = f;
          }
          return frame[static_cast<size_t>(y) * k.w + x];
        },
        k.parameter);
    if (HasFailure()) return;
  }
}

// Crush: the new picture scaled into the p lines from its edge, the old one squeezed into the
// rest. Flip coin: the picture d lines high (wide), centred or on the low edge, the colour round
// it; the first half the old picture, the second the new one, the last frame the new one whole.
TEST_F(OldNewTest, CrushesAndFlipCoinsSqueezeThePicturesByTheirTables) {
  Open(20, 20);
  struct Case {
    int32_t effect, speed, w, h, parameter;
    uint32_t colour;
    int32_t oldFrames;       // flip coin: the frames of the old picture
    std::vector<int32_t> d;  // crush: the new picture's lines; flip coin: the picture's
  } cases[] = {
      // CRUSHLEFT at speed 40 on 100 columns: 40, 80, 100, the old picture in 60 and 20.
      {kCrushLeft, 40, 100, 6, -1, 0, 0, {40, 80, 100}},
      {kCrushRight, 7, 20, 5, -1, 0, 0, {7, 14, 20}},
      {kCrushTop, 3, 4, 10, -1, 0, 0, {3, 6, 9, 10}},
      {kCrushBottom, 4, 3, 9, -1, 0, 0, {4, 8, 9}},
      // VFLIPCOIN on 100 rows at speed 25: 75, 50, 25, 1, 25, 50, 75, then the whole 100.
      {kVFlipCoin, 25, 6, 100, 0x0000FF, 0x0000FF, 4, {75, 50, 25, 1, 25, 50, 75, 100}},
      {kVLowFlipCoin, 25, 6, 100, -1, 0, 4, {75, 50, 25, 1, 25, 50, 75, 100}},
      // At speed 15 on 40 columns the first new picture (5) is narrower than the last old (10).
      {kHFlipCoin, 15, 40, 3, 0xFFFF00, 0xFFFF00, 2, {25, 10, 5, 20, 35, 40}},
      {kHLowFlipCoin, 3, 7, 2, -1, 0, 2, {4, 1, 2, 5, 7}},
  };
  for (const Case& k : cases) {
    const int32_t w = k.w, h = k.h;
    auto frameOf = [&](int32_t f) {
      const int32_t d = k.d[static_cast<size_t>(f) - 1];
      const Rect whole{0, 0, w, h};
      switch (k.effect) {
        case kCrushLeft:
          return std::vector<Drawn>{{true, whole, {0, 0, d, h}}, {false, whole, {d, 0, w - d, h}}};
        case kCrushRight:
          return std::vector<Drawn>{{true, whole, {w - d, 0, d, h}},
                                    {false, whole, {0, 0, w - d, h}}};
        case kCrushTop:
          return std::vector<Drawn>{{true, whole, {0, 0, w, d}}, {false, whole, {0, d, w, h - d}}};
        case kCrushBottom:
          return std::vector<Drawn>{{true, whole, {0, h - d, w, d}},
                                    {false, whole, {0, 0, w, h - d}}};
        default:
          break;
      }
      const bool isNew = f > k.oldFrames;
      Rect r{};
      if (k.effect == kVFlipCoin) r = {0, (h - d) / 2, w, d};
      if (k.effect == kVLowFlipCoin) r = {0, h - d, w, d};
      if (k.effect == kHFlipCoin) r = {(w - d) / 2, 0, d, h};
      if (k.effect == kHLowFlipCoin) r = {w - d, 0, d, h};
      return std::vector<Drawn>{{isNew, whole, r}};
    };
    std::vector<uint32_t> frame;
    int32_t made = -1;
    ExpectShows(
        k.effect, k.speed, w, h, static_cast<int32_t>(k.d.size()),
        [&](int32_t f, int32_t x, int32_t y) {
          if (made != f) frame = Expected(w, h, k.colour, frameOf(f));
          made = f;
          return frame[static_cast<size_t>(y) * w + x];
        },
        k.parameter);
    if (HasFailure()) return;
  }
}

// ---- every effect ----

// Each effect run asynchronously: n frames in a row, then seeks straight to frame n from the
// last frame, from the first and from n + 2 in one transition; each shows the same as the frames
// in a row, and the frame after a seek is frame n + 1.
TEST_F(OldNewTest, ASeekShowsWhatTheFramesInARowShowFromEitherSide) {
  Open(20, 20);
  const int32_t w = 13, h = 11;
  for (int32_t effect : kEffects) {
    for (int32_t speed : {2, 5}) {
      SCOPED_TRACE("effect " + std::to_string(effect) + " speed " + std::to_string(speed));
      Prepare(w, h);
      qvFXContext r = Request(effect, speed, 0x123456);
      r.async = 1;
      void* handle = nullptr;
      ASSERT_EQ(RunTransition(&r, &handle), 1);
      auto* object = static_cast<qvAsyncDraw*>(handle);
      const auto count = static_cast<int32_t>(
          object->message(kAsyncDrawFrameCount, nullptr, object->data));
      std::vector<std::vector<uint32_t>> inARow = FramesInARow(object, count, w, h);
      // From the last frame back to each n, then forward from the first frame to each n.
      auto seek = [&](int32_t n) {
        intptr_t frame = n;
        object->message(kAsyncDrawGoToFrame, &frame, object->data);
        EXPECT_EQ(Picture(w, h), inARow[static_cast<size_t>(n)]) << "seek to " << n;
      };
      for (int32_t n = count - 1; n >= 0; --n) {
        seek(count);
        seek(n);
        if (n < count) {
          int32_t finished = 0;
          ASSERT_EQ(object->drawNext(nullptr, object->data, &finished), 0);
          EXPECT_EQ(Picture(w, h), inARow[static_cast<size_t>(n) + 1]) << "after " << n;
        }
        seek(0);
        seek(n);
      }
      ASSERT_EQ(CancelAsyncDraw(nullptr, {0, object}), 0);
      if (HasFailure()) return;
    }
  }
}

TEST_F(OldNewTest, EveryEffectEndsOnTheNewBGPicInPictureAndWindow) {
  Open(20, 20);
  const std::pair<int32_t, int32_t> sizes[] = {{37, 23}, {1, 7}, {9, 1}, {37, 101}, {2, 2}};
  for (auto [w, h] : sizes) {
    for (int32_t effect : kEffects) {
      for (int32_t speed : {-1, -2, -3, 1, 7, 500}) {
        ExpectEndsOnTheNewPicture(effect, speed, w, h);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// Strange push shows objects: over brushes of awkward sizes and places it ends on the brush with
// nothing outside the area changed; the effects that need a whole BGPic run as HSTRIPES.
TEST_F(FXFamilyTest, OverBrushesStrangePushEndsOnTheBrushAndTheOthersRunAsStripes) {
  Open(50, 110);
  for (auto [w, h] : {std::pair{37, 23}, std::pair{1, 7}, std::pair{9, 1}, std::pair{37, 101}}) {
    ASSERT_NE(PatternBrush(1, w, h), nullptr);
    for (int32_t effect : kEffects) {
      for (int32_t speed : {-1, 1, 7}) {
        SweepBrush(this, display, effect, speed, w, h, 5, 3, effect > kVStrangePush);
        if (HasFailure()) return;
      }
    }
  }
  // A brush reaching out of the display at the top left: only what lies inside shows.
  ASSERT_NE(PatternBrush(1, 37, 23), nullptr);
  for (int32_t effect : {kHStrangePush, kVStrangePush}) {
    SweepBrush(this, display, effect, -2, 37, 23, -4, -6, false);
  }
}

}  // namespace
}  // namespace qv::fxtest
