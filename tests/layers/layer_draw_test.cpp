// The compositor with layers, pixel by pixel: small layers made with CreateLayerRecord over a
// plain BGPic, composed through Redraw into a bitmap of their own. The blends, the filter order,
// the modulate defaults, the border ring, the shadow's rectangle, the shape that its border
// covers, the renders of transformed layers and Redraw's refusals.
#include "layers/layer_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/errors.h"
#include "core/errors.h"
#include "core/registry.h"
#include "display/bgpics.h"
#include "display/displays.h"
#include "display/output.h"
#include "display/records.h"
#include "display/show.h"
#include "image/image.h"
#include "layers/layer_refresh.h"
#include "layers/layers.h"
#include "tests/fixtures/blend_rule.h"
#include "vm/vm.h"

namespace qv {
namespace {

constexpr uint32_t kBackground = 0x204060;
constexpr int32_t kWidth = 64, kHeight = 48;

enum class Cover { kOpaque, kMask, kAlpha };

using qvtest::Blend;
// Each channel s + (((d - s) t) >> 8): a source mixed in at transparency t.
uint32_t Mix(uint32_t d, uint32_t s, int32_t t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    auto dc = static_cast<int32_t>((d >> shift) & 0xFF),
         sc = static_cast<int32_t>((s >> shift) & 0xFF);
    out |= static_cast<uint32_t>((sc + (((dc - sc) * t) >> 8)) & 0xFF) << shift;
  }
  return out;
}

uint32_t Pixel(const qvBitMap* b, int32_t x, int32_t y) {
  return reinterpret_cast<const uint32_t*>(b->pixels + int64_t{y} * b->bytesPerRow)[x] & 0xFFFFFF;
}
void SetPixel(qvBitMap* b, int32_t x, int32_t y, uint32_t c) {
  reinterpret_cast<uint32_t*>(b->pixels + int64_t{y} * b->bytesPerRow)[x] = c;
}

class LayerDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = VmOpenState(CoreVmHost());
    SetProcessVm(L);
    ASSERT_EQ(OpenDisplaySubsystem(), 0);
    ASSERT_EQ(OpenLayerSystem(), 0);
    SetLayerHooks(nullptr);
    qvObjectId id{1, nullptr};
    ASSERT_EQ(CreateColorBGPic(&id, false, kWidth, kHeight, kBackground, &bgpic), 0);
    dst = AllocBitMap(kWidth, kHeight);
    ASSERT_NE(dst, nullptr);
  }
  void TearDown() override {
    FreeBitMap(dst);
    FreeLayerList(L, bgpic, true, true);
    SetLayerHooks(nullptr);
    CloseLayerSystem();
    FreeDisplaySubsystem(L);
    FreeRegistries();
    SetProcessVm(nullptr);
    VmCloseState(L);
  }

  static qvLayerOptions Options() {
    qvLayerOptions o;
    InitLayerOptions(&o);
    return o;
  }

  // A layer that owns a w x h picture: the pixels (one colour, or the list row by row), opaque,
  // masked by the circle-ish inner pixels, or with an alpha of `level` everywhere.
  qvLayer* Add(int32_t x, int32_t y, int32_t w, int32_t h, const std::vector<uint32_t>& pixels,
               Cover cover, const qvLayerOptions& options, int32_t level = 255,
               const qvTransformBlock* transform = nullptr, int32_t type = kObjectBrush) {
    qvBitMap* bitmap = AllocBitMap(w, h);
    for (int32_t j = 0; j < h; ++j) {
      for (int32_t i = 0; i < w; ++i) {
        SetPixel(bitmap, i, j, pixels.size() == 1 ? pixels[0] : pixels[j * w + i]);
      }
    }
    qvPlane* mask = nullptr;
    qvPlane* alpha = nullptr;
    if (cover == Cover::kMask) {
      // Corners cut: the mask's shape differs from its rectangle.
      mask = AllocMask(w, h, true);
      for (int32_t j = 0; j < h; ++j) {
        for (int32_t i = 0; i < w; ++i) {
          bool corner = (i == 0 || i == w - 1) && (j == 0 || j == h - 1);
          if (!corner) WriteBitMapPixel(mask, i, j, 0);
        }
      }
    } else if (cover == Cover::kAlpha) {
      alpha = AllocAlphaChannel(w, h, true);
      for (int32_t j = 0; j < h; ++j) {
        for (int32_t i = 0; i < w; ++i) alpha->data[j * alpha->bytesPerRow + i] = uint8_t(level);
      }
    }
    qvLayerState* state = AllocLayerState(type);
    state->x = x;
    state->y = y;
    state->width = w;
    state->height = h;
    qvLayerRequest r;
    r.bgpic = bgpic;
    r.type = type;
    r.objectId = {0, bitmap};
    r.x = x;
    r.y = y;
    r.width = w;
    r.height = h;
    r.options = &options;
    r.transform = transform;
    r.state = state;
    r.bitmap = bitmap;
    r.mask = mask;
    r.alpha = alpha;
    qvLayer* layer = nullptr;
    EXPECT_EQ(CreateLayerRecord(L, r, &layer), 0);
    return layer;
  }

  // An anti-aliased ellipse layer (an alpha render: edges of every coverage) far wider than the
  // BGPic: the top of its middle across the BGPic at row 20, its centre below the bottom and its
  // ends far to both sides. `t` is set up as its transform, placed at the corner of its box.
  qvLayer* AddWideEllipse(uint32_t ink, int32_t radiusA, int32_t radiusB, qvTransformBlock* t) {
    InitTransformBlock(t);
    t->anchorX = t->anchorY = 0.0;
    qvLayerState* state = AllocLayerState(kObjectEllipse);
    auto* shape = static_cast<qvShapeLayerState*>(state);
    InitDrawStyle(&shape->style);
    shape->style.fillStyle = kFillColour;
    shape->style.formStyle = kFormAntialias;
    shape->colour = ink;
    shape->radiusA = radiusA;
    shape->radiusB = radiusB;
    state->x = 32 - radiusA;
    state->y = 20;
    state->width = 2 * radiusA + 1;
    state->height = 2 * radiusB + 1;
    const qvLayerOptions o = Options();
    qvLayerRequest r;
    r.bgpic = bgpic;
    r.type = kObjectEllipse;
    r.x = state->x;
    r.y = state->y;
    r.width = state->width;
    r.height = state->height;
    r.options = &o;
    r.transform = t;
    r.state = state;
    qvLayer* layer = nullptr;
    EXPECT_EQ(CreateLayerRecord(L, r, &layer), 0);
    return layer;
  }

  // The BGPic composed shows what the layer's whole picture, filtered whole and shadowed whole,
  // puts there; *inked counts the pixels that are not the background.
  void ExpectComposedAsWhole(qvLayer* layer, int32_t* inked) {
    qvLayerState* whole = CloneLayerState(kObjectEllipse, layer->base);
    ASSERT_NE(whole, nullptr);
    whole->composeWidth = whole->composeHeight = 0;
    ASSERT_EQ(DrawLayerObject(L, nullptr, layer, whole, layer->transform, kRenderLayer), 0);
    ASSERT_FALSE(whole->cut);
    qvPlaneSet f{};
    const qvPlaneSet& p = whole->render;
    ASSERT_EQ(CopyBitMapRegion(p.bitmap, p.mask, p.alpha, 0, 0, whole->drawWidth, whole->drawHeight,
                               false, &f.bitmap, &f.mask, &f.alpha),
              0);
    ASSERT_EQ(ApplyLayerFilters(layer->filters, f.bitmap, f.mask, f.alpha, whole->drawWidth,
                                whole->drawHeight),
              0);
    ASSERT_NE(f.alpha, nullptr);
    qvPlane* shadow = BuildShadowAlpha(f.alpha, nullptr, 0, 0, whole->drawWidth, whole->drawHeight,
                                       layer->shadow.radius, layer->shadow.sigma, 255, false,
                                       false);
    ASSERT_NE(shadow, nullptr);
    const qvLayerArea area = GetShadowRect(layer, whole, 1.0, 1.0);
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        uint32_t want = kBackground;
        const int64_t si = int64_t{x} - area.x, sj = int64_t{y} - area.y;
        if (si >= 0 && sj >= 0 && si < shadow->width && sj < shadow->height) {
          const uint32_t a = shadow->data[sj * shadow->bytesPerRow + si];
          uint32_t out = 0;
          for (int sh = 0; sh < 24; sh += 8) {
            out |= ((((want >> sh) & 0xFF) * (256 - a) +
                     ((layer->shadow.colour >> sh) & 0xFF) * a) >>
                    8)
                   << sh;
          }
          want = out;
        }
        const int64_t i = int64_t{x} - whole->drawX, j = int64_t{y} - whole->drawY;
        if (i >= 0 && j >= 0 && i < whole->drawWidth && j < whole->drawHeight) {
          want = Blend(want, Pixel(f.bitmap, int32_t(i), int32_t(j)),
                       f.alpha->data[j * f.alpha->bytesPerRow + i]);
        }
        *inked += want != kBackground ? 1 : 0;
        ASSERT_EQ(Pixel(dst, x, y), want) << x << "," << y;
      }
    }
    FreeMaskOrAlpha(shadow);
    FreeBitMap(f.bitmap);
    FreeMaskOrAlpha(f.mask);
    FreeMaskOrAlpha(f.alpha);
    FreeLayerState(L, kObjectEllipse, whole);
  }

  void Compose(int32_t flags = 0) { Redraw(L, nullptr, bgpic, dst, 0, 0, kWidth, kHeight, flags); }
  std::vector<uint32_t> Composed() const {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) out.push_back(Pixel(dst, x, y));
    }
    return out;
  }

  qvScriptState* L = nullptr;
  qvBGPic* bgpic = nullptr;
  qvBitMap* dst = nullptr;
};

// ---------------------------------------------------------------------------------------------

TEST_F(LayerDrawTest, AlphaAndTransparencyBlendExactly) {
  constexpr uint32_t s = 0xC08010;
  struct Case {
    const char* what;
    Cover cover;
    int32_t alpha, transparency;
    uint32_t expected;
  };
  const Case cases[] = {
      {"opaque", Cover::kOpaque, 255, 0, s},
      {"alpha 128", Cover::kAlpha, 128, 0, Blend(kBackground, s, 128)},
      {"alpha 1", Cover::kAlpha, 1, 0, Blend(kBackground, s, 1)},
      {"alpha 0", Cover::kAlpha, 0, 0, kBackground},
      {"transparency 100", Cover::kOpaque, 255, 100, Mix(kBackground, s, 100)},
      {"transparency 100, masked", Cover::kMask, 255, 100, Mix(kBackground, s, 100)},
      {"transparency 255", Cover::kOpaque, 255, 255, kBackground},
      // The transparency scales the alpha by (255 - t) / 255 before the blend.
      {"alpha 200, transparency 55", Cover::kAlpha, 200, 55,
       Blend(kBackground, s, 200 * 200 / 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreeLayerList(L, bgpic, true, true);
    qvLayerOptions o = Options();
    o.transparency = c.transparency;
    Add(10, 10, 4, 4, {s}, c.cover, o, c.alpha);
    Compose();
    EXPECT_EQ(Pixel(dst, 11, 11), c.expected);
    EXPECT_EQ(Pixel(dst, 9, 11), kBackground);
    if (c.cover == Cover::kMask) {
      EXPECT_EQ(Pixel(dst, 10, 10), kBackground);  // a cut corner
    }
  }
}

TEST_F(LayerDrawTest, LayersStackBottomToTopAndHiddenOnesAddNothing) {
  qvLayerOptions o = Options();
  Add(10, 10, 6, 6, {0xFF0000}, Cover::kOpaque, o);
  Add(12, 12, 6, 6, {0x00FF00}, Cover::kAlpha, o, 128);
  qvLayerOptions hidden = Options();
  hidden.hidden = 1;
  hidden.shadow.on = 1;
  hidden.border.on = 1;
  Add(0, 0, 30, 30, {0x0000FF}, Cover::kOpaque, hidden);
  Compose();
  EXPECT_EQ(Pixel(dst, 11, 11), 0xFF0000u);
  EXPECT_EQ(Pixel(dst, 13, 13), Blend(0xFF0000, 0x00FF00, 128));
  EXPECT_EQ(Pixel(dst, 17, 17), Blend(kBackground, 0x00FF00, 128));
  EXPECT_EQ(Pixel(dst, 25, 25), kBackground);
}

TEST_F(LayerDrawTest, FiltersRunByDescendingPriorityTiesInSlotOrder) {
  // Two pixels, so that a flip shows; tint and invert do not commute.
  const std::vector<uint32_t> picture = {0x102030, 0xE0A040};
  struct Step {
    int32_t filter;
    int32_t priority;
  };
  struct Case {
    const char* what;
    std::vector<Step> slots;
    std::vector<int32_t> order;  // the order the filters must run in
  };
  const Case cases[] = {
      {"equal priorities: slot order",
       {{kFilterTint, 0}, {kFilterInvert, 0}},
       {kFilterInvert, kFilterTint}},
      {"a higher priority first",
       {{kFilterTint, 10}, {kFilterInvert, 0}},
       {kFilterTint, kFilterInvert}},
      {"priority, then slots",
       {{kFilterXFlip, 5}, {kFilterGrayscale, 5}, {kFilterTint, 9}},
       {kFilterTint, kFilterGrayscale, kFilterXFlip}},
      {"255 before 254 before 0",
       {{kFilterInvert, 0}, {kFilterTint, 254}, {kFilterGrayscale, 255}},
       {kFilterGrayscale, kFilterTint, kFilterInvert}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreeLayerList(L, bgpic, true, true);
    qvLayerOptions o = Options();
    for (const Step& s : c.slots) {
      o.filters[s.filter].on = 1;
      o.filters[s.filter].priority = uint8_t(s.priority);
    }
    o.filters[kFilterTint].ints[0] = 0x00FF00;
    o.filters[kFilterTint].ints[1] = 100;
    Add(20, 20, 2, 1, picture, Cover::kOpaque, o);
    Compose();

    // The same filters straight through the image engine in the expected order.
    qvBitMap* expected = AllocBitMap(2, 1);
    SetPixel(expected, 0, 0, picture[0]);
    SetPixel(expected, 1, 0, picture[1]);
    for (int32_t f : c.order) {
      switch (f) {
        case kFilterTint:
          TintBitMap(expected, 0, 0, 2, 1, 0x00FF00, 100);
          break;
        case kFilterInvert:
          InvertBitMap(expected, 2, 1);
          break;
        case kFilterGrayscale:
          GrayBitMap(expected, 2, 1, false);
          break;
        case kFilterXFlip:
          FlipBitMap(expected, nullptr, nullptr, 2, 1, true);
          break;
      }
    }
    EXPECT_EQ(Pixel(dst, 20, 20), Pixel(expected, 0, 0));
    EXPECT_EQ(Pixel(dst, 21, 20), Pixel(expected, 1, 0));
    FreeBitMap(expected);
  }
}

TEST_F(LayerDrawTest, ModulateTakesPercents) {
  const std::vector<uint32_t> picture = {0x806040};
  // The defaults (100, 100, 100) leave the picture; 50 percent brightness darkens it.
  qvLayerOptions o = Options();
  o.filters[kFilterModulate].on = 1;
  Add(5, 5, 2, 2, picture, Cover::kOpaque, o);
  qvLayerOptions half = Options();
  half.filters[kFilterModulate].on = 1;
  half.filters[kFilterModulate].floats[0] = 50;
  Add(15, 5, 2, 2, picture, Cover::kOpaque, half);
  Compose();
  EXPECT_EQ(Pixel(dst, 5, 5), 0x806040u);
  qvBitMap* expected = AllocBitMap(1, 1);
  SetPixel(expected, 0, 0, 0x806040);
  ModulateBitMap(expected, 1, 1, 0.5, 1.0, 1.0);
  EXPECT_EQ(Pixel(dst, 15, 5), Pixel(expected, 0, 0));
  EXPECT_NE(Pixel(dst, 15, 5), 0x806040u);
  FreeBitMap(expected);
}

TEST_F(LayerDrawTest, BorderRing) {
  constexpr uint32_t object = 0xFF0000, ring = 0x00FF00;
  struct Case {
    const char* what;
    uint32_t borderColour;
    int32_t transparency, layerFade;
    uint32_t expectedRing;
  };
  const Case cases[] = {
      {"solid", ring, 0, 0, ring},
      // The colour's alpha byte is the border's transparency: an alpha of 255 - A.
      {"transparent colour", 0x80000000u | ring, 0, 0, Blend(kBackground, ring, 127)},
      // The layer's transparency mixes the border as it mixes the object.
      {"layer transparency", ring, 64, 0, Mix(kBackground, ring, 64)},
      // layerFade 1 + 128: the opacity 255 scaled to 128.
      {"faded", ring, 0, 129, Mix(kBackground, ring, 255 - 128)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreeLayerList(L, bgpic, true, true);
    qvLayerOptions o = Options();
    o.border = {1, c.borderColour, 2};
    o.transparency = c.transparency;
    qvLayer* layer = Add(10, 10, 4, 4, {object}, Cover::kOpaque, o);
    layer->layerFade = c.layerFade;
    Compose();
    for (int32_t i = 8; i < 16; ++i) {
      for (int32_t j = 8; j < 16; ++j) {
        bool inside = i >= 10 && i < 14 && j >= 10 && j < 14;
        // Under the object the border is solid too: the object is mixed over the ring's colour.
        uint32_t want = !inside               ? c.expectedRing
                        : c.transparency != 0 ? Mix(c.expectedRing, object, c.transparency)
                                              : object;
        ASSERT_EQ(Pixel(dst, i, j), want) << i << "," << j;
      }
    }
    EXPECT_EQ(Pixel(dst, 7, 10), kBackground);
    EXPECT_EQ(Pixel(dst, 16, 13), kBackground);
    EXPECT_EQ(Pixel(dst, 10, 16), kBackground);
  }
}

TEST_F(LayerDrawTest, AMaskedObjectsBorderFollowsItsShape) {
  qvLayerOptions o = Options();
  o.border = {1, 0x00FF00, 1};
  Add(20, 20, 8, 8, {0xFF0000}, Cover::kMask, o);
  Compose();
  EXPECT_EQ(Pixel(dst, 20, 20), 0x00FF00u);  // the object's cut corner shows the border
  EXPECT_EQ(Pixel(dst, 19, 24), 0x00FF00u);
  EXPECT_EQ(Pixel(dst, 24, 24), 0xFF0000u);
  EXPECT_EQ(Pixel(dst, 17, 24), kBackground);
}

TEST_F(LayerDrawTest, NothingIsDrawnOutsideTheShadowRect) {
  for (int32_t direction = kShadowNorth; direction <= kShadowNorthWest; ++direction) {
    for (bool border : {false, true}) {
      SCOPED_TRACE("direction " + std::to_string(direction) + (border ? " bordered" : ""));
      FreeLayerList(L, bgpic, true, true);
      qvLayerOptions o = Options();
      o.shadow = {1, 0x40000000u, 6, direction, 3.0, 1.0};
      o.border = {border ? 1 : 0, 0x0000FF, 2};
      qvLayer* layer = Add(24, 18, 10, 8, {0xFFFFFF}, Cover::kAlpha, o, 200);
      Compose();
      qvLayerArea s = GetShadowRect(layer, layer->current, 1.0, 1.0);
      EXPECT_EQ(s.width, (border ? 14 : 10) + 6);
      int32_t changedOutsideObject = 0;
      for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
          if (Pixel(dst, x, y) == kBackground) continue;
          bool inShadow = x >= s.x && x < s.x + s.width && y >= s.y && y < s.y + s.height;
          bool inObject = x >= 22 && x < 36 && y >= 16 && y < 28;  // with the border
          ASSERT_TRUE(inShadow || inObject) << x << "," << y;
          if (!inObject) ++changedOutsideObject;
        }
      }
      EXPECT_GT(changedOutsideObject, 0);  // the shadow shows
    }
  }
}

// Each pixel of the shadow is the destination moved toward the shadow's colour by the blurred
// coverage, d + (((c - d) a) >> 8) per channel, for every level the blur gives; the
// destination's top byte stays.
TEST_F(LayerDrawTest, TheShadowBlendsItsColourByTheCoverageInEveryChannel) {
  qvLayerOptions o = Options();
  o.shadow = {1, 0x30E08010u, 5, kShadowSouthEast, 4.0, 1.5};
  qvLayer* layer = Add(18, 12, 12, 10, {0xFFFFFF}, Cover::kAlpha, o, 180);
  // A background of every channel value, with a top byte of its own.
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      SetPixel(bgpic->current.bitmap, x, y, 0x5A000000u | uint32_t(x * 0x0B0305 + y * 0x051107));
    }
  }
  Compose();
  const qvPlane* m = layer->current->shadowMask;
  ASSERT_NE(m, nullptr);
  qvLayerArea s = GetShadowRect(layer, layer->current, 1.0, 1.0);
  int32_t levels = 0;
  for (int32_t y = s.y; y < s.y + std::min(s.height, m->height); ++y) {
    for (int32_t x = s.x; x < s.x + std::min(s.width, m->width); ++x) {
      if (x >= 18 && x < 30 && y >= 12 && y < 22) continue;  // the object over it
      const uint32_t d = 0x5A000000u | uint32_t(x * 0x0B0305 + y * 0x051107);
      const int32_t a = m->data[(y - s.y) * m->bytesPerRow + (x - s.x)];
      uint32_t want = d & 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        auto dc = static_cast<int32_t>((d >> shift) & 0xFF);
        auto cc = static_cast<int32_t>((o.shadow.colour >> shift) & 0xFF);
        want |= static_cast<uint32_t>((dc + (((cc - dc) * a) >> 8)) & 0xFF) << shift;
      }
      uint32_t got = reinterpret_cast<const uint32_t*>(dst->pixels +
                                                       int64_t{y} * dst->bytesPerRow)[x];
      ASSERT_EQ(got, want) << x << "," << y << " coverage " << a;
      if (a != 0) ++levels;
    }
  }
  EXPECT_GT(levels, 0);
}

TEST_F(LayerDrawTest, ShadowFadeScalesTheShadowsOpacity) {
  qvLayerOptions o = Options();
  o.shadow = {1, 0x00000000u, 8, kShadowEast, 1.0, 0.5};
  qvLayer* layer = Add(10, 10, 6, 6, {0xFFFFFF}, Cover::kOpaque, o);
  layer->shadowFade = 1;  // level 0: no shadow at all
  Compose();
  EXPECT_EQ(Pixel(dst, 20, 12), kBackground);
  // The mask is cached: the fade's owner clears it when the fade changes.
  FreeMaskOrAlpha(layer->current->shadowMask);
  layer->current->shadowMask = nullptr;
  layer->shadowFade = 0;
  Compose();
  EXPECT_NE(Pixel(dst, 20, 12), kBackground);
}

TEST_F(LayerDrawTest, AnOutlineShapeOfItsBorderColourShowsOnlyTheBorder) {
  // Colour and border colour half transparent: drawn once, the outline is one blend of it.
  constexpr uint32_t colour = 0x80FF0000u;
  qvLayerOptions o = Options();
  o.border = {1, colour, 1};
  qvTransformBlock t;
  InitTransformBlock(&t);
  t.matrix[0] = t.matrix[3] = 2.0;  // rendered by the shape renderer at twice its size
  qvLayerState* state = AllocLayerState(kObjectBox);
  auto* shape = static_cast<qvShapeLayerState*>(state);
  InitDrawStyle(&shape->style);
  shape->colour = colour;
  state->x = 20;
  state->y = 14;
  state->width = 10;
  state->height = 10;
  qvLayerRequest r;
  r.bgpic = bgpic;
  r.type = kObjectBox;
  r.x = 20;
  r.y = 14;
  r.width = 10;
  r.height = 10;
  r.options = &o;
  r.transform = &t;
  r.state = state;
  qvLayer* layer = nullptr;
  ASSERT_EQ(CreateLayerRecord(L, r, &layer), 0);
  ASSERT_NE(layer->current->render.bitmap, nullptr);
  Compose();
  const uint32_t once = Blend(kBackground, colour, 127);
  int32_t onceCount = 0;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      uint32_t p = Pixel(dst, x, y);
      if (p == once) ++onceCount;
      // Twice blended (object over border) would be more red than once.
      ASSERT_LE((p >> 16) & 0xFF, (once >> 16) & 0xFF) << x << "," << y;
    }
  }
  EXPECT_GT(onceCount, 0);
}

TEST_F(LayerDrawTest, TransformedLayersRenderAndKeepTheirFilters) {
  qvTransformBlock t;
  InitTransformBlock(&t);
  t.matrix[0] = t.matrix[3] = 2.0;
  t.anchorX = t.anchorY = 0.0;
  qvLayerOptions o = Options();
  o.filters[kFilterInvert].on = 1;
  qvLayer* layer = Add(10, 10, 4, 4, {0x00FF00}, Cover::kOpaque, o, 255, &t);
  ASSERT_NE(layer->current->render.bitmap, nullptr);
  EXPECT_EQ(layer->current->drawWidth, 8);
  Compose();
  EXPECT_EQ(Pixel(dst, 10, 10), 0xFF00FFu);
  EXPECT_EQ(Pixel(dst, 17, 17), 0xFF00FFu);
  EXPECT_EQ(Pixel(dst, 18, 17), kBackground);
}

// The update road of DisplayObjectCore renders the layer's object under the transform it is
// given, anchored at the point it is given, into the layer's state: nothing is drawn, the next
// recomposition shows the new render. Without a layer there is nothing to update.
TEST_F(LayerDrawTest, TheUpdateRoadRendersTheObjectIntoTheLayer) {
  qvLayer* layer = Add(10, 10, 4, 4, {0x00FF00}, Cover::kOpaque, Options());
  Compose();
  ASSERT_EQ(Pixel(dst, 10, 10), 0x00FF00u);
  qvTransformBlock t;
  InitTransformBlock(&t);
  t.matrix[0] = t.matrix[3] = 2.0;
  t.anchorX = t.anchorY = 0.5;
  qvDisplayObjectRequest r;
  r.kind = kObjectBrush;
  r.layer = layer;
  r.x = 30;
  r.y = 20;
  r.transform = &t;
  r.flags = kShowUpdateLayer;
  ASSERT_EQ(DisplayObjectCore(L, r, nullptr, nullptr), 0);
  const qvLayerState* s = layer->current;
  EXPECT_EQ(s->drawX, 26);
  EXPECT_EQ(s->drawY, 16);
  EXPECT_EQ(s->drawWidth, 8);
  EXPECT_EQ(s->drawHeight, 8);
  Compose();
  EXPECT_EQ(Pixel(dst, 26, 16), 0x00FF00u);
  EXPECT_EQ(Pixel(dst, 33, 23), 0x00FF00u);
  EXPECT_EQ(Pixel(dst, 34, 23), kBackground);
  EXPECT_EQ(Pixel(dst, 10, 10), kBackground);

  r.layer = nullptr;
  EXPECT_EQ(DisplayObjectCore(L, r, nullptr, nullptr), ERR_WRONGUSAGE);
}

TEST_F(LayerDrawTest, ALineLayerRendersAtItsTransform) {
  qvTransformBlock t;
  InitTransformBlock(&t);
  t.matrix[0] = t.matrix[3] = 2.0;
  t.anchorX = t.anchorY = 0.0;
  qvLayerState* state = AllocLayerState(kObjectLine);
  auto* line = static_cast<qvShapeLayerState*>(state);
  InitDrawStyle(&line->style);
  line->colour = 0xFFFF00;
  line->x1 = 10;
  line->y1 = 30;
  line->x2 = 19;
  line->y2 = 30;
  line->thickness = 1;
  qvLayerOptions o = Options();
  qvLayerRequest r;
  r.bgpic = bgpic;
  r.type = kObjectLine;
  r.x = 10;
  r.y = 30;
  r.width = 10;
  r.height = 1;
  r.options = &o;
  r.transform = &t;
  r.state = state;
  qvLayer* layer = nullptr;
  ASSERT_EQ(CreateLayerRecord(L, r, &layer), 0);
  Compose();
  // Twice as long from the same first end.
  for (int32_t x = 10; x <= 28; ++x) EXPECT_EQ(Pixel(dst, x, 30), 0xFFFF00u) << x;
  EXPECT_EQ(Pixel(dst, 9, 30), kBackground);
  EXPECT_EQ(Pixel(dst, 29, 30), kBackground);
  EXPECT_EQ(Pixel(dst, 15, 29), kBackground);
}

TEST_F(LayerDrawTest, ARotatedOpaqueObjectsBorderFollowsItsTurn) {
  qvTransformBlock t;
  InitTransformBlock(&t);
  t.matrix[0] = t.matrix[3] = 0.70710678;
  t.matrix[1] = 0.70710678;
  t.matrix[2] = -0.70710678;
  qvLayerOptions o = Options();
  o.border = {1, 0x00FF00, 1};
  qvLayer* layer = Add(32, 24, 12, 12, {0xFF0000}, Cover::kOpaque, o, 255, &t);
  Compose();
  const qvLayerState* s = layer->current;
  int32_t bx = s->drawX - s->borderOffsetX, by = s->drawY - s->borderOffsetY;
  // The corners of the turned square's box lie outside the square and its border.
  EXPECT_EQ(Pixel(dst, bx, by), kBackground);
  EXPECT_EQ(Pixel(dst, bx + s->borderWidth - 1, by + s->borderHeight - 1), kBackground);
  EXPECT_EQ(Pixel(dst, s->drawX + s->drawWidth / 2, s->drawY + s->drawHeight / 2), 0xFF0000u);
  bool ringAbove = false;
  for (int32_t y = by; y < s->drawY; ++y)
    ringAbove |= Pixel(dst, s->drawX + s->drawWidth / 2, y) == 0x00FF00u;
  EXPECT_TRUE(ringAbove);
}

TEST_F(LayerDrawTest, RedrawFlagsAndRefusals) {
  qvLayerOptions o = Options();
  Add(10, 10, 4, 4, {0xFF0000}, Cover::kOpaque, o);
  FillBitMapRect(dst, 0, 0, kWidth, kHeight, 0x111111);
  Compose(kRedrawSpritesOnly);  // no sprites here: nothing at all
  EXPECT_EQ(Pixel(dst, 11, 11), 0x111111u);
  EXPECT_EQ(Pixel(dst, 0, 0), 0x111111u);

  // A rectangle past the BGPic is cut to it.
  qvBitMap* big = AllocBitMap(kWidth + 10, kHeight + 10);
  FillBitMapRect(big, 0, 0, kWidth + 10, kHeight + 10, 0x111111);
  Redraw(L, nullptr, bgpic, big, 8, 8, kWidth + 10, kHeight + 10, 0);
  EXPECT_EQ(Pixel(big, 11, 11), 0xFF0000u);
  EXPECT_EQ(Pixel(big, kWidth - 1, kHeight - 1), kBackground);
  EXPECT_EQ(Pixel(big, kWidth, kHeight), 0x111111u);
  EXPECT_EQ(Pixel(big, 7, 7), 0x111111u);
  FreeBitMap(big);

  struct Case {
    int32_t x, y, w, h;
    bool withDst;
    const char* line;
  };
  const Case cases[] = {
      {0, 0, 0, 5, true, "ERROR! REDRAW CALLED WITH WIDTH/HEIGHT <= 0\n"},
      {0, 0, 5, -1, true, "ERROR! REDRAW CALLED WITH WIDTH/HEIGHT <= 0\n"},
      {-1, 0, 5, 5, true, "ERROR! REDRAW CALLED WITH NEGATIVE X/Y COORDINATES\n"},
      {0, -3, 5, 5, true, "ERROR! REDRAW CALLED WITH NEGATIVE X/Y COORDINATES\n"},
      {0, 0, 5, 5, false, "ERROR! REDRAW CALLED WITHOUT DSTBM\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    FillBitMapRect(dst, 0, 0, kWidth, kHeight, 0x111111);
    testing::internal::CaptureStdout();
    Redraw(L, nullptr, bgpic, c.withDst ? dst : nullptr, c.x, c.y, c.w, c.h, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    EXPECT_EQ(Pixel(dst, 0, 0), 0x111111u);
  }
}

TEST_F(LayerDrawTest, TheBackgroundAndTheStateByTheFlags) {
  qvLayerOptions o = Options();
  qvLayer* layer = Add(10, 10, 4, 4, {0xFF0000}, Cover::kOpaque, o);
  // A display whose own picture beneath the layers differs from the BGPic's.
  qvBitMap* displayBitmap = AllocBitMap(kWidth, kHeight);
  FillBitMapRect(displayBitmap, 0, 0, kWidth, kHeight, 0x0000AA);
  qvBitMap* original = AllocBitMap(kWidth, kHeight);
  FillBitMapRect(original, 0, 0, kWidth, kHeight, 0x00AA00);
  qvDisplay display{};
  display.displayBitmap = displayBitmap;
  display.scaleX = display.scaleY = 1.0;
  qvBitMap* savedOriginal = bgpic->original.bitmap;
  bgpic->original.bitmap = original;
  // A current state of its own that shows nothing: the object's pixels are the base's alone.
  qvLayerState* current = CloneLayerState(kObjectBrush, layer->previous);
  ASSERT_NE(current, nullptr);
  layer->current = current;

  struct Case {
    const char* what;
    bool ownBGPic;
    int32_t flags;
    uint32_t background;
    bool layerShown;
  };
  const Case cases[] = {
      {"the display's own BGPic: its bitmap", true, 0, 0x0000AA, false},
      {"another BGPic: its current picture", false, 0, kBackground, false},
      {"flag 4: the display's bitmap", false, kRedrawFromDisplayBitmap, 0x0000AA, false},
      {"flag 8: the BGPic's picture", true, kRedrawFromBGPic, kBackground, false},
      {"flag 16: the original and the unscaled states", true, kRedrawUnscaled, 0x00AA00, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    display.bgpic = c.ownBGPic ? bgpic : nullptr;
    Redraw(L, &display, bgpic, dst, 0, 0, kWidth, kHeight, c.flags);
    EXPECT_EQ(Pixel(dst, 0, 0), c.background);
    EXPECT_EQ(Pixel(dst, 11, 11), c.layerShown ? 0xFF0000u : c.background);
  }
  layer->current = layer->previous;
  FreeLayerState(L, kObjectBrush, current);
  bgpic->original.bitmap = savedOriginal;
  FreeBitMap(original);
  FreeBitMap(displayBitmap);
}

TEST_F(LayerDrawTest, ClippedLayerBitmapHonoursTheRegionsMask) {
  qvBitMap* src = AllocBitMap(4, 1);
  FillBitMapRect(src, 0, 0, 4, 1, 0xFF0000);
  qvClipRegion clip{};
  clip.x = 10;
  clip.y = 0;
  clip.width = 3;  // the fourth pixel lies outside the region
  clip.height = 1;
  clip.mask = AllocMask(3, 1, true);
  WriteBitMapPixel(clip.mask, 0, 0, 0);
  WriteBitMapPixel(clip.mask, 2, 0, 0);
  for (int32_t t : {0, 100}) {
    SCOPED_TRACE(t);
    FillBitMapRect(dst, 0, 0, kWidth, kHeight, 0x0000FF);
    ASSERT_EQ(DrawClippedLayerBitmap(L, src, nullptr, nullptr, 0, 0, dst, 10, 0, 4, 1, t, &clip),
              0);
    uint32_t in = t == 0 ? 0xFF0000 : Mix(0x0000FF, 0xFF0000, t);
    EXPECT_EQ(Pixel(dst, 10, 0), in);
    EXPECT_EQ(Pixel(dst, 11, 0), 0x0000FFu);
    EXPECT_EQ(Pixel(dst, 12, 0), in);
    EXPECT_EQ(Pixel(dst, 13, 0), 0x0000FFu);
  }
  FreeMaskOrAlpha(clip.mask);
  FreeBitMap(src);
}

TEST_F(LayerDrawTest, LayerPixelsAndTheirRefusals) {
  qvLayerOptions o = Options();
  qvLayer* layer = Add(10, 10, 4, 4, {0xFF0000}, Cover::kOpaque, o);
  qvLayerPixels px{};
  ASSERT_EQ(GetLayerObjectBitmaps(L, layer, layer->current, true, true, -1, &px), 0);
  EXPECT_EQ(px.bitmap, layer->current->object.bitmap);
  EXPECT_EQ(px.width, 4);

  struct Case {
    const char* what;
    int32_t kind;
  };
  const Case cases[] = {{"no object", kObjectNoObject}, {"a box without a render", kObjectBox}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qvLayer fake{};
    qvShapeLayerState state{};
    fake.kind = c.kind;
    fake.base = fake.previous = fake.current = &state;
    EXPECT_EQ(GetLayerObjectBitmaps(L, &fake, &state, true, true, -1, &px), ERR_WRONGUSAGE);
  }
}

// A shape layer far larger than its BGPic makes only what can show of it: an ellipse 100001
// pixels wide across the 64 x 48 BGPic takes planes of about the BGPic's size, where its whole
// picture would take 20 MB. Moved by less than the slack round the BGPic, it keeps its render; a
// move that brings its end into view, a border wider than the slack, or a filter renders it
// again; one rendered where none of it shows keeps a pixel. Each time the BGPic shows exactly what
// the whole picture puts there.
TEST_F(LayerDrawTest, AHugeShapeLayerRendersOnlyWhatShows) {
  constexpr uint32_t ink = 0xF0C020;
  constexpr int32_t radiusA = 50000, radiusB = 30;
  qvTransformBlock t;
  SetImageAllocFault(0);
  qvLayer* layer = AddWideEllipse(ink, radiusA, radiusB, &t);
  ASSERT_NE(layer, nullptr);
  EXPECT_LT(ImageAllocLargest(), 4 * (kWidth + 256) * (kHeight + 256));

  // The whole picture at the layer's place, made by the renderer without a size to cut to; the
  // BGPic must show it over the background pixel for pixel, and the layer answer its rectangle.
  auto expectWhole = [&](const char* what, bool inkShows = true) {
    SCOPED_TRACE(what);
    qvLayerState* whole = CloneLayerState(kObjectEllipse, layer->base);
    ASSERT_NE(whole, nullptr);
    ASSERT_EQ(DrawLayerObject(L, nullptr, layer, whole, layer->transform, kRenderLayer), 0);
    const qvPlaneSet& p = whole->render;
    ASSERT_NE(p.alpha, nullptr);
    Compose();
    const qvWholeRect shown = LayerWholeRect(layer->current);
    EXPECT_EQ(shown.x, whole->drawX);
    EXPECT_EQ(shown.y, whole->drawY);
    EXPECT_EQ(shown.width, whole->drawWidth);
    EXPECT_EQ(shown.height, whole->drawHeight);
    int32_t inked = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const int64_t i = int64_t{x} - whole->drawX, j = int64_t{y} - whole->drawY;
        uint32_t want = kBackground;
        if (i >= 0 && j >= 0 && i < whole->drawWidth && j < whole->drawHeight) {
          want = Blend(kBackground, Pixel(p.bitmap, int32_t(i), int32_t(j)),
                       p.alpha->data[j * p.alpha->bytesPerRow + i]);
        }
        inked += want == ink ? 1 : 0;
        ASSERT_EQ(Pixel(dst, x, y), want) << x << "," << y;
      }
    }
    EXPECT_EQ(inked > 0, inkShows);
    FreeLayerState(L, kObjectEllipse, whole);
  };
  expectWhole("across the middle");
  ASSERT_TRUE(layer->current->cut);
  EXPECT_LE(layer->current->drawWidth, kWidth + 2 * 64 + 8);

  // Within the slack: the same render, moved.
  const qvBitMap* render = layer->current->render.bitmap;
  MoveLayerCore(L, bgpic, layer, nullptr, 32 - radiusA - 40, 16, true, 0, nullptr);
  expectWhole("moved within the slack");
  EXPECT_EQ(layer->current->render.bitmap, render);

  // The left end comes into view, then the layer goes off the BGPic and comes back.
  MoveLayerCore(L, bgpic, layer, nullptr, 20, 0, true, 0, nullptr);
  expectWhole("its left end shown");
  MoveLayerCore(L, bgpic, layer, nullptr, -3 * radiusA, 500, true, 0, nullptr);
  expectWhole("off the BGPic", false);
  // Rendered again out there, a pixel stands for it.
  ASSERT_EQ(RebuildLayerState(L, nullptr, bgpic, layer, kRebuildTransform), 0);
  EXPECT_EQ(layer->current->drawWidth, 1);
  expectWhole("rendered off the BGPic", false);
  MoveLayerCore(L, bgpic, layer, nullptr, 40 - 2 * radiusA, -10, true, 0, nullptr);
  expectWhole("its right end shown");

  // A border reaching past the slack widens the cut; a filter of single pixels keeps the render,
  // a swirl takes the part round the pixels it moves there, and one that reads the whole picture
  // takes it whole.
  layer->border = {1, 0x00FF00, 200};
  ASSERT_EQ(RenderShownPart(L, nullptr, bgpic, layer), 0);
  EXPECT_GE(layer->current->cutReach, 200);
  EXPECT_LE(layer->current->drawX, -200);
  layer->border.on = 0;
  layer->filters[kFilterInvert].on = 1;
  render = layer->current->render.bitmap;
  ASSERT_EQ(RenderShownPart(L, nullptr, bgpic, layer), 0);
  EXPECT_EQ(layer->current->render.bitmap, render);
  layer->filters[kFilterInvert].on = 0;
  layer->filters[kFilterSwirl].on = 1;
  layer->filters[kFilterSwirl].ints[0] = 90;
  ASSERT_EQ(RenderShownPart(L, nullptr, bgpic, layer), 0);
  EXPECT_TRUE(layer->current->cut);
  EXPECT_LT(layer->current->drawWidth, 1000);
  layer->filters[kFilterSwirl].on = 0;
  layer->filters[kFilterCharcoal].on = 1;
  ASSERT_EQ(RenderShownPart(L, nullptr, bgpic, layer), 0);
  EXPECT_FALSE(layer->current->cut);
  EXPECT_EQ(layer->current->drawWidth, LayerWholeRect(layer->current).width);
}

// Filters that read near a pixel (or its mirror, or an oil paint window, or a swirl's or ripple's
// source) run on the part of a huge shape that shows and the reach round it, and its shadow is
// made where it shows: for each chain of filters, with the middle and with the left end of the
// shape in view, the BGPic shows what the whole picture, filtered whole and shadowed whole, puts
// there, while no plane comes near the whole picture's 24 MB.
TEST_F(LayerDrawTest, AHugeFilteredShadowedShapeLayerCostsWhatShows) {
  constexpr uint32_t ink = 0xF0C020, shade = 0x102030;
  constexpr int32_t radiusA = 50000, radiusB = 30;
  qvTransformBlock t;
  qvLayer* layer = AddWideEllipse(ink, radiusA, radiusB, &t);
  ASSERT_NE(layer, nullptr);
  layer->shadow = {1, shade, 3, kShadowSouthEast, 4, 4.0 / 3};

  struct Slot {
    int32_t filter, priority, arg;
    float radius;
    int32_t amplitude = 0;  // of a ripple, whose centre is at (radius, centreY)
    float centreY = 0;
  };
  const Slot ripple{kFilterWaterRipple, 1, 12, 0.5F, 3, 0.5F};
  const std::vector<std::vector<Slot>> chains = {
      {{kFilterBlur, 1, 0, 3}},
      {{kFilterPixelate, 2, 7, 0}, {kFilterBlur, 1, 0, 2}},
      {{kFilterSharpen, 3, 0, 1}, {kFilterInvert, 2, 0, 0}, {kFilterYFlip, 1, 0, 0}},
      {{kFilterEmboss, 2, 0, 0}, {kFilterEdge, 1, 0, 1}},
      {{kFilterYFlip, 3, 0, 0}, {kFilterPixelate, 2, 5, 0}, {kFilterBlur, 1, 0, 1}},
      {{kFilterOilPaint, 1, 0, 2}},
      {{kFilterBlur, 2, 0, 1}, {kFilterOilPaint, 1, 0, 3}, {kFilterYFlip, 0, 0, 0}},
      // A swirl turns little where its ring is long: the middle of so flat a shape moves by
      // hundreds of pixels along it, and its ends by a few.
      {{kFilterSwirl, 1, 3, 0}},
      {ripple},
      {{kFilterSwirl, 2, -2, 0}, {kFilterBlur, 1, 0, 2}},
      {{kFilterPixelate, 3, 3, 0}, ripple, {kFilterYFlip, 0, 0, 0}},
      // Flipped along the shape's length: the left end shows the right end's pixels, which the
      // render takes from the mirrored window alone.
      {{kFilterXFlip, 1, 0, 0}},
      {{kFilterXFlip, 2, 0, 0}, {kFilterBlur, 1, 0, 2}},
      {{kFilterPixelate, 3, 7, 0}, {kFilterXFlip, 2, 0, 0}, {kFilterSharpen, 1, 0, 1}},
      {{kFilterXFlip, 3, 0, 0}, {kFilterYFlip, 2, 0, 0}, {kFilterEmboss, 1, 0, 1}},
      {{kFilterXFlip, 2, 0, 0}, {kFilterSwirl, 1, 3, 0}},
      {{kFilterXFlip, 3, 0, 0}, {kFilterOilPaint, 2, 0, 2}, {kFilterXFlip, 1, 0, 0}},
  };
  struct Place {
    int32_t x, y;
    bool inks;  // the tip is too thin for an edge to show
  };
  for (const Place place : {Place{32 - radiusA, 20, true}, Place{20, 0, false}}) {
    MoveLayerCore(L, bgpic, layer, nullptr, place.x, place.y, true, 0, nullptr);
    for (size_t c = 0; c < chains.size(); ++c) {
      const auto& chain = chains[c];
      SCOPED_TRACE(testing::Message() << "chain " << c << " at " << place.x);
      for (qvFilterSlot& slot : layer->filters) slot = {};
      for (const Slot& s : chain) {
        qvFilterSlot& slot = layer->filters[s.filter];
        slot.on = 1;
        slot.priority = uint8_t(s.priority);
        slot.ints[0] = s.arg;
        slot.floats[0] = s.radius;
        slot.ints[1] = s.amplitude;
        slot.floats[1] = s.centreY;
      }
      SetImageAllocFault(0);
      if (c % 2 == 0) {
        ASSERT_EQ(RebuildLayerState(L, nullptr, bgpic, layer, kRebuildTransform), 0);
      } else {
        // As a style change of the filters leaves it: the render kept, what was built from it
        // dropped; the composition makes the rest (again where the render cannot give it).
        qvLayerState* st = layer->current;
        FreeBitMap(st->filtered.bitmap);
        FreeMaskOrAlpha(st->filtered.mask);
        FreeMaskOrAlpha(st->filtered.alpha);
        st->filtered = {};
        FreeMaskOrAlpha(st->shadowMask);
        st->shadowMask = nullptr;
      }
      Compose();
      EXPECT_LT(ImageAllocLargest(), 1 << 20);
      ASSERT_TRUE(layer->current->cut);
      // Composed again, the render holds what shows.
      const qvBitMap* render = layer->current->render.bitmap;
      Compose();
      EXPECT_EQ(layer->current->render.bitmap, render);

      int32_t inked = 0;
      ExpectComposedAsWhole(layer, &inked);
      EXPECT_TRUE(inked > 0 || !place.inks);
    }
  }
  // A swirl that turns the middle far takes its pixels from all along the ring: the whole is made.
  MoveLayerCore(L, bgpic, layer, nullptr, 32 - radiusA, 20, true, 0, nullptr);
  for (qvFilterSlot& slot : layer->filters) slot = {};
  layer->filters[kFilterSwirl] = {{}, 1, 0, {359}, {}};
  ASSERT_EQ(RebuildLayerState(L, nullptr, bgpic, layer, kRebuildTransform), 0);
  EXPECT_FALSE(layer->current->cut);
  layer->filters[kFilterSwirl].on = 0;
  // A border too wide for any plane to hold is never drawn, and the render does not reach for
  // it: round a single pixel a border of 11584 is already refused (its pixels, four bytes each,
  // pass 2^31 bytes).
  const qvLayerOptions o = Options();
  qvLayer* dot = Add(0, 0, 1, 1, {0xFFFFFF}, Cover::kOpaque, o);
  ASSERT_NE(dot, nullptr);
  qvBorderRender refused{};
  EXPECT_EQ(DrawLayer(L, dot, dot->current, 0x00FF00, 11584, 1.0, 1.0, &refused), ERR_MEM);
  layer->border = {1, 0x00FF00, 1000000};
  ASSERT_EQ(RebuildLayerState(L, nullptr, bgpic, layer, kRebuildTransform), 0);
  EXPECT_LE(layer->current->cutReach, 11585 + 64 + 8);
  EXPECT_LT(layer->current->drawWidth, 2 * 11700 + kWidth);
}

// A huge shape's shadow widens its render only by the pixels the shadow on the BGPic is cast
// from: a shadow cast from beyond the picture (a size of 2^31 - 1, either way) takes nothing, a
// real one the part it shows of, one blurred too wide for the blur to be had (a radius of
// 2^31 - 1) only what lies under it, and the BGPic shows what the whole picture and its whole
// shadow put there. A move that brings the shadow's source into view renders again.
TEST_F(LayerDrawTest, AHugeShapesShadowReachesOnlyWhatItCastsOnTheBGPic) {
  constexpr int32_t radiusA = 50000, radiusB = 30;
  qvTransformBlock t;
  qvLayer* layer = AddWideEllipse(0xF0C020, radiusA, radiusB, &t);
  ASSERT_NE(layer, nullptr);
  layer->filters[kFilterBlur] = {{}, 1, 0, {}, {2}};
  struct Case {
    int32_t size, direction, x;
    bool far;  // cast from far along the shape: the render reaches there
    double radius = 3;
  };
  const Case cases[] = {
      {INT32_MAX, kShadowSouthEast, 32 - radiusA, false},
      {INT32_MAX, kShadowNorthWest, 20, false},
      {INT32_MAX, kShadowWest, 20, false},
      // Cast from 300 pixels along the shape: its body shades the BGPic beside the thin tip.
      {300, kShadowWest, 20, false},
      {2 * radiusA - 100, kShadowWest, 20, true},
      {2, kShadowSouth, 32 - radiusA, false, INT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "shadow " << c.size << " towards " << c.direction
                                    << " blurred by " << c.radius);
    layer->shadow = {1, 0x102030, c.size, c.direction, c.radius, 1.0};
    MoveLayerCore(L, bgpic, layer, nullptr, c.x, 0, true, 0, nullptr);
    SetImageAllocFault(0);
    ASSERT_EQ(RebuildLayerState(L, nullptr, bgpic, layer, kRebuildTransform), 0);
    Compose();
    if (!c.far) {
      EXPECT_LT(ImageAllocLargest(), 1 << 20);
      EXPECT_TRUE(layer->current->cut);
    }
    // No plane holds the whole shadow of the widest blur to compare with.
    if (c.radius > kWidth) continue;
    int32_t inked = 0;
    ExpectComposedAsWhole(layer, &inked);
    EXPECT_GT(inked, 0);
  }
  // From beyond the picture to 300 pixels along it: the render is made again where the shadow
  // comes from.
  layer->shadow = {1, 0x102030, INT32_MAX, kShadowWest, 3, 1.0};
  ASSERT_EQ(RebuildLayerState(L, nullptr, bgpic, layer, kRebuildTransform), 0);
  Compose();
  const int32_t narrow = layer->current->drawWidth;
  layer->shadow.size = 300;
  Compose();
  EXPECT_GT(layer->current->drawWidth, narrow + 200);
  int32_t inked = 0;
  ExpectComposedAsWhole(layer, &inked);
}

// A cut render reaches for its border as far as the border DrawLayer builds round it: the size,
// or under a transform the inset at the state's size (two more where it is drawn as a box), and
// not at all where that border is refused round any picture, or round the render that reaches for
// it (the BGPic grown by the reach and the slack, cut to the whole picture, grown by the border
// again), where DrawLayer refuses it too. A box stretched 2.7 x 10^7 times and turned, whose
// border the layer alone would reckon past every plane, keeps its border of 2; a border of 1 on a
// huge arc stretched 10^4 times reaches 10^4 pixels and is refused round the 2 x 10^8 pixels it
// would make the render reach for.
TEST_F(LayerDrawTest, ACutRenderReachesAsFarAsItsBorderIsDrawn) {
  const qvLayerOptions o = Options();
  qvLayer* layer = Add(0, 0, 6, 4, {0xFFFFFF}, Cover::kOpaque, o);
  ASSERT_NE(layer, nullptr);
  qvLayerState state = *layer->current;
  struct Case {
    double matrix[4];
    int32_t size, width, height;
    int64_t whole;  // the whole picture's side
    int32_t reach;
  };
  constexpr int64_t kHuge = int64_t{1} << 30;
  const double turned[4] = {0.8386706, 0.5446390, -1.462e7, 2.251e7};
  const double stretched[4] = {-0.956305, -0.292372, 3139.3, -10268.2};
  const Case cases[] = {
      {{1, 0, 0, 1}, 7, 6, 4, kHuge, 7},
      {{1, 0, 0, 1}, 11584, 6, 4, kHuge, 0},
      // A border of 5600 fits round the BGPic grown by it; one of 6000 only round a small whole.
      {{1, 0, 0, 1}, 5600, 6, 4, kHuge, 5600},
      {{1, 0, 0, 1}, 6000, 6, 4, kHuge, 0},
      {{1, 0, 0, 1}, 6000, 6, 4, 6, 6000},
      {{turned[0], turned[1], turned[2], turned[3]}, 2, 6, INT32_MAX, kHuge, 2 + 2},
      {{0.5, 0, 0, 0.5}, 20000, 6, 4, 3, -1},  // shrunk: the inset at the state's size
      {{stretched[0], stretched[1], stretched[2], stretched[3]}, 1, 200001, 200001, kHuge, 0},
      {{1, 0, 0, 1e6}, 2, 6, 4, INT32_MAX, 0},  // the border's plane past 2^64 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "border " << c.size << " height " << c.height);
    layer->border = {1, 0x00FF00, c.size};
    std::copy(c.matrix, c.matrix + 4, layer->transform.matrix);
    state.width = c.width;
    state.height = c.height;
    const int32_t inset = std::max(GetRotatedInset(c.matrix, c.width, c.height, c.size), 1);
    const int32_t want = c.reach >= 0 ? c.reach : inset + 2;
    qvWholeRect sources[2];
    ASSERT_EQ(
        LayerShownSources(layer, &state, 1.0, 1.0, kWidth, kHeight, c.whole, c.whole, 5, sources),
        1);
    EXPECT_EQ(sources[0].x, -want - 5);
    EXPECT_EQ(sources[0].width, kWidth + 2 * (want + 5));
    if (want > 0) continue;
    // Not reached for, the border is refused round a render cut from that whole before any plane
    // is made: drawn round it, it would miss what lies beyond (and take seconds to blur).
    qvLayerState cut = state;
    cut.cut = 1;
    cut.composeWidth = kWidth;
    cut.composeHeight = kHeight;
    cut.wholeWidth = cut.wholeHeight = static_cast<int32_t>(c.whole);
    SetImageAllocFault(0);
    qvBorderRender refused{};
    EXPECT_EQ(DrawLayer(L, layer, &cut, 0x00FF00, c.size, 1.0, 1.0, &refused), ERR_MEM);
    EXPECT_LT(ImageAllocLargest(), 1 << 20);
  }
  layer->border = {};
  const double identity[4] = {1, 0, 0, 1};
  std::copy(identity, identity + 4, layer->transform.matrix);
}

// A line 10^5 pixels long (or turned, scaled, thick, anti-aliased, filtered, flipped, shadowed,
// bordered) across the 64 x 48 BGPic renders, filters, shadows and borders only what shows and
// what its filters and shadow read: no plane comes near its whole picture, and at every place a
// move takes it to (a little along, an end in view, off the BGPic, back) the BGPic shows what the
// same layer rendered whole and composed whole shows.
TEST_F(LayerDrawTest, ALongLineLayerRendersOnlyWhatShowsAsItsWholePictureShowsIt) {
  struct Slot {
    int32_t filter, priority, arg;
    float radius;
  };
  struct Case {
    const char* what;
    int32_t ends[4];  // x1, y1, x2, y2
    int32_t thickness;
    bool antialias;
    std::vector<Slot> filters = {};
    bool shadow = false;
    int32_t border = 0;
    double turn[3] = {1, 1, 0};  // the scales and the angle
  };
  constexpr int32_t kLong = 50000;
  const Case cases[] = {
      {"level", {-kLong, 24, kLong, 24}, 1, false},
      {"flat, anti-aliased", {-kLong, 20, kLong, 27}, 1, true},
      {"steep, thick", {30, -kLong, 37, kLong}, 7, false},
      {"flat, thick, anti-aliased, blurred",
       {kLong, 18, -kLong, 30},
       9,
       true,
       {{kFilterBlur, 1, 0, 3}}},
      {"flat, flipped", {-kLong, 20, kLong, 31}, 3, true, {{kFilterXFlip, 1, 0, 0}}},
      {"steep, flipped on both axes and blurred",
       {34, -kLong, 25, kLong},
       5,
       true,
       {{kFilterYFlip, 3, 0, 0}, {kFilterXFlip, 2, 0, 0}, {kFilterBlur, 1, 0, 2}}},
      {"flat, pixelated, inverted, shadowed",
       {-kLong, 22, kLong, 25},
       4,
       false,
       {{kFilterPixelate, 2, 5, 0}, {kFilterInvert, 1, 0, 0}},
       true},
      {"flat, oil paint, bordered",
       {-kLong, 15, kLong, 35},
       2,
       true,
       {{kFilterOilPaint, 1, 0, 2}},
       false,
       3},
      {"level, flipped, shadowed, bordered",
       {-kLong, 24, kLong, 24},
       6,
       true,
       {{kFilterXFlip, 1, 0, 0}},
       true,
       2},
      {"turned a quarter",
       {-kLong + 32, 24, kLong + 32, 30},
       3,
       true,
       {{kFilterBlur, 1, 0, 1}},
       false,
       0,
       {1, 1, 90}},
      {"scaled", {-kLong, 12, kLong, 14}, 2, true, {{kFilterEmboss, 1, 0, 0}}, true, 0, {2, 3, 0}},
      {"diagonal, turned, blurred and flipped",
       {-620, -650, 680, 690},
       3,
       true,
       {{kFilterYFlip, 2, 0, 0}, {kFilterBlur, 1, 0, 2}},
       true,
       1,
       {1, 1, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t x1 = c.ends[0], y1 = c.ends[1], x2 = c.ends[2], y2 = c.ends[3];
    qvTransformBlock t;
    InitTransformBlock(&t);
    const int32_t left = std::min(x1, x2), top = std::min(y1, y2);
    const int32_t w = std::abs(x2 - x1) + 1, h = std::abs(y2 - y1) + 1;
    if (c.turn[0] != 1 || c.turn[1] != 1 || c.turn[2] != 0) {
      BuildTransformMatrix(&t, 0, 0, w, h, c.turn[0], c.turn[1], c.turn[2]);
    }
    t.anchorX = t.anchorY = 0.5;
    qvLayerOptions o = Options();
    for (const Slot& s : c.filters) {
      qvFilterSlot& slot = o.filters[s.filter];
      slot.on = 1;
      slot.priority = uint8_t(s.priority);
      slot.ints[0] = s.arg;
      slot.floats[0] = s.radius;
    }
    if (c.shadow) o.shadow = {1, 0x102030, 5, kShadowSouthEast, 3, 1.0};
    if (c.border > 0) o.border = {1, 0x00FF00, c.border};
    qvLayerState* state = AllocLayerState(kObjectLine);
    auto* line = static_cast<qvShapeLayerState*>(state);
    InitDrawStyle(&line->style);
    if (c.antialias) line->style.formStyle = kFormAntialias;
    line->colour = 0xF0C020;
    line->x1 = x1;
    line->y1 = y1;
    line->x2 = x2;
    line->y2 = y2;
    line->thickness = c.thickness;
    state->x = left;
    state->y = top;
    state->width = w;
    state->height = h;
    qvLayerRequest r;
    r.bgpic = bgpic;
    r.type = kObjectLine;
    r.x = left;
    r.y = top;
    r.width = w;
    r.height = h;
    r.options = &o;
    r.transform = &t;
    r.state = state;
    qvLayer* layer = nullptr;
    // What its making takes counts with its first place, what each move and recomposition takes
    // with the next.
    SetImageAllocFault(0);
    ASSERT_EQ(CreateLayerRecord(L, r, &layer), 0);
    // Where the first end lies in view, and where the whole box, scaled about its middle, lies
    // left of the BGPic.
    const auto far = static_cast<int32_t>(w * (1 + c.turn[0]) / 2);
    // A turned line's first end lies elsewhere: it may show or not.
    const int32_t endShows = c.turn[2] == 0 ? 1 : -1;
    const struct {
      const char* what;
      int32_t x, y;
      int32_t shows;  // whether the layer shows: 1, 0, or -1 where either may be
    } places[] = {{"as made", left, top, 1},
                  {"a little along", left + 17, top - 3, 1},
                  {"its first end in view", left + 20 - x1, top + 15 - y1, endShows},
                  {"off the BGPic", -300 - far, top, 0},
                  {"back", left, top, 1}};
    for (const auto& p : places) {
      SCOPED_TRACE(p.what);
      MoveLayerCore(L, bgpic, layer, nullptr, p.x, p.y, true, 0, nullptr);
      Compose();
      EXPECT_LT(ImageAllocLargest(), 1 << 20);
      const std::vector<uint32_t> cut = Composed();
      // The same layer with a state rendered whole, which the compositor filters, borders and
      // shadows whole.
      qvLayerState* kept[3] = {layer->base, layer->previous, layer->current};
      qvLayerState* whole = CloneLayerState(kObjectLine, layer->current);
      ASSERT_NE(whole, nullptr);
      whole->composeWidth = whole->composeHeight = 0;
      ASSERT_EQ(DrawLayerObject(L, nullptr, layer, whole, layer->transform, kRenderLayer), 0);
      ASSERT_FALSE(whole->cut);
      EXPECT_TRUE(layer->current->cut);
      layer->base = layer->previous = layer->current = whole;
      Compose();
      layer->base = kept[0];
      layer->previous = kept[1];
      layer->current = kept[2];
      const std::vector<uint32_t> want = Composed();
      const qvWholeRect shown = LayerWholeRect(layer->current);
      EXPECT_EQ(shown.x, whole->drawX);
      EXPECT_EQ(shown.width, whole->drawWidth);
      EXPECT_EQ(shown.y, whole->drawY);
      EXPECT_EQ(shown.height, whole->drawHeight);
      FreeLayerState(L, kObjectLine, whole);
      for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
          const size_t at = static_cast<size_t>(y) * kWidth + x;
          ASSERT_EQ(cut[at], want[at]) << x << "," << y;
        }
      }
      const bool shows = std::find_if(want.begin(), want.end(),
                                      [](uint32_t v) { return v != kBackground; }) != want.end();
      if (p.shows >= 0) {
        EXPECT_EQ(shows, p.shows == 1);
      }
      SetImageAllocFault(0);
    }
    FreeLayerList(L, bgpic, true, true);
    if (HasFailure()) return;
  }
}

// The part of `whole` (and its alpha, if any) filtered as the part it is gives the pixels of
// `filtered`, the whole filtered whole, across the window `n`, at the place the flips leave it.
void ExpectPartFiltersAsWhole(const qvFilterSlot slots[kLayerFilterCount], qvBitMap* whole,
                              qvPlane* wholeAlpha, const qvPlaneSet& filtered,
                              const qvWholeRect& part, const qvWholeRect& n, int32_t w, int32_t h) {
  EXPECT_TRUE(FilteredPartGives(slots, part, n, w, h));
  const qvWholeRect place = FilteredPlace(slots, part, w, h);
  qvPlaneSet p{};
  ASSERT_EQ(CopyBitMapRegion(whole, nullptr, wholeAlpha, int32_t(part.x), int32_t(part.y),
                             int32_t(part.width), int32_t(part.height), false, &p.bitmap, &p.mask,
                             &p.alpha),
            0);
  ASSERT_EQ(ApplyLayerFilters(slots, p.bitmap, nullptr, p.alpha, int32_t(part.width),
                              int32_t(part.height), w, h, int32_t(part.x), int32_t(part.y)),
            0);
  for (int64_t y = n.y; y < n.y + n.height; ++y) {
    for (int64_t x = n.x; x < n.x + n.width; ++x) {
      const int64_t i = x - place.x, j = y - place.y;
      ASSERT_EQ(Pixel(p.bitmap, int32_t(i), int32_t(j)),
                Pixel(filtered.bitmap, int32_t(x), int32_t(y)))
          << x << "," << y;
      if (wholeAlpha == nullptr) continue;
      ASSERT_EQ(p.alpha->data[j * p.alpha->bytesPerRow + i],
                filtered.alpha->data[y * filtered.alpha->bytesPerRow + x])
          << x << "," << y;
    }
  }
  FreeBitMap(p.bitmap);
  FreeMaskOrAlpha(p.alpha);
}

// The part FilterSourcePart picks, filtered as a part of the whole, gives the whole's pixels
// where they are needed, at the place the flips leave the planes: a noise picture shows a window
// read too narrowly, which a shape's smooth edge hides. A flipped window takes its mirror alone,
// not the span from the window to its mirror.
TEST(FilterSourcePart, GivesTheWholesPixelsOnNoise) {
  constexpr int32_t w = 90, h = 70;
  qvBitMap* whole = AllocBitMap(w, h);
  ASSERT_NE(whole, nullptr);
  uint32_t seed = 12345;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      seed = seed * 1103515245 + 12345;
      // Few intensities, so that oil paint's counts tie and pick by position.
      SetPixel(whole, x, y, ((seed >> 16) & 3) * 0x404040);
    }
  }
  struct Slot {
    int32_t filter, priority, arg;
    float radius;
  };
  const std::vector<std::vector<Slot>> chains = {
      {{kFilterOilPaint, 1, 0, 1}},
      {{kFilterOilPaint, 1, 0, 3}},
      {{kFilterBlur, 1, 0, 2}},
      {{kFilterXFlip, 1, 0, 0}},
      {{kFilterXFlip, 2, 0, 0}, {kFilterBlur, 1, 0, 2}},
      {{kFilterEmboss, 2, 0, 1}, {kFilterYFlip, 1, 0, 0}},
      // Blocks counted from the mirrored corner, before and after the flip.
      {{kFilterPixelate, 2, 7, 0}, {kFilterXFlip, 1, 0, 0}},
      {{kFilterXFlip, 3, 0, 0}, {kFilterPixelate, 2, 4, 0}, {kFilterYFlip, 1, 0, 0}},
      // Flipped there and back: the part stays round the window.
      {{kFilterXFlip, 3, 0, 0}, {kFilterOilPaint, 2, 0, 2}, {kFilterXFlip, 1, 0, 0}},
  };
  const qvWholeRect needed[] = {{30, 25, 20, 12}, {0, 0, 9, 70}, {80, 60, 10, 10}};
  for (size_t c = 0; c < chains.size(); ++c) {
    qvFilterSlot slots[kLayerFilterCount] = {};
    for (const Slot& s : chains[c]) {
      qvFilterSlot& slot = slots[s.filter];
      slot.on = 1;
      slot.priority = uint8_t(s.priority);
      slot.ints[0] = s.arg;
      slot.floats[0] = s.radius;
    }
    qvPlaneSet f{};
    ASSERT_EQ(
        CopyBitMapRegion(whole, nullptr, nullptr, 0, 0, w, h, false, &f.bitmap, &f.mask, &f.alpha),
        0);
    ASSERT_EQ(ApplyLayerFilters(slots, f.bitmap, nullptr, nullptr, w, h), 0);
    for (const qvWholeRect& n : needed) {
      SCOPED_TRACE(testing::Message() << "chain " << c << " needed at " << n.x << "," << n.y);
      qvWholeRect part{};
      ASSERT_TRUE(FilterSourcePart(slots, n, w, h, &part));
      // The window and the reach round it, flipped or not (the span from a window to its
      // mirror would take the whole width for a window at the edge).
      EXPECT_LE(part.width, n.width + 32);
      EXPECT_LE(part.height, n.height + 32);
      ExpectPartFiltersAsWhole(slots, whole, nullptr, f, part, n, w, h);
    }
    FreeBitMap(f.bitmap);
  }
  FreeBitMap(whole);
}

// A swirl or a ripple takes its circle from the whole picture: on a part FilterSourcePart picks
// round a window it moves every pixel of the window as on the whole, alone and among other
// filters, in windows at the circle's middle, across its edge and outside it. Noise in the
// pixels and the alpha shows a source taken from a part one pixel too small.
TEST(FilterSourcePart, SwirlAndRippleTakeTheWholesCircle) {
  constexpr int32_t w = 300, h = 200;
  qvBitMap* whole = AllocBitMap(w, h);
  qvPlane* wholeAlpha = AllocAlphaChannel(w, h, true);
  ASSERT_NE(whole, nullptr);
  ASSERT_NE(wholeAlpha, nullptr);
  uint32_t seed = 777;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      seed = seed * 1103515245 + 12345;
      SetPixel(whole, x, y, seed >> 8 & 0xFFFFFF);
      wholeAlpha->data[y * wholeAlpha->bytesPerRow + x] = uint8_t(seed >> 3);
    }
  }
  struct Slot {
    int32_t filter, priority;
    int32_t ints[3];
    float floats[2];
  };
  const Slot swirl90{kFilterSwirl, 1, {90}, {}};
  const Slot ripple{kFilterWaterRipple, 1, {10, 4, 30}, {0.5F, 0.5F}};
  const std::vector<std::vector<Slot>> chains = {
      {swirl90},
      {{kFilterSwirl, 1, {-200}, {}}},
      {{kFilterSwirl, 1, {359}, {}}},
      {ripple},
      {{kFilterWaterRipple, 1, {7, 9, 0}, {0.2F, 0.9F}}},
      {{kFilterBlur, 2, {}, {2}}, swirl90},
      {swirl90, {kFilterSharpen, 0, {}, {1}}},
      {{kFilterPixelate, 2, {5}, {}}, ripple, {kFilterXFlip, 0, {}, {}}},
      {{kFilterYFlip, 2, {}, {}}, {kFilterSwirl, 1, {45}, {}}, ripple},
  };
  // The middle, across the ellipse's left and top edges, and two corners outside it.
  const qvWholeRect windows[] = {
      {140, 90, 20, 20}, {0, 90, 20, 20}, {140, 0, 20, 12}, {0, 0, 12, 10}, {285, 188, 15, 12}};
  for (size_t c = 0; c < chains.size(); ++c) {
    qvFilterSlot slots[kLayerFilterCount] = {};
    for (const Slot& s : chains[c]) {
      qvFilterSlot& slot = slots[s.filter];
      slot.on = 1;
      slot.priority = uint8_t(s.priority);
      std::copy(s.ints, s.ints + 3, slot.ints);
      std::copy(s.floats, s.floats + 2, slot.floats);
    }
    qvPlaneSet f{};
    ASSERT_EQ(CopyBitMapRegion(whole, nullptr, wholeAlpha, 0, 0, w, h, false, &f.bitmap, &f.mask,
                               &f.alpha),
              0);
    ASSERT_EQ(ApplyLayerFilters(slots, f.bitmap, nullptr, f.alpha, w, h), 0);
    for (const qvWholeRect& n : windows) {
      SCOPED_TRACE(testing::Message() << "chain " << c << " needed at " << n.x << "," << n.y);
      qvWholeRect part{};
      ASSERT_TRUE(FilterSourcePart(slots, n, w, h, &part));
      EXPECT_LT(part.width * part.height * 2, w * h);
      ExpectPartFiltersAsWhole(slots, whole, wholeAlpha, f, part, n, w, h);
    }
    FreeBitMap(f.bitmap);
    FreeMaskOrAlpha(f.alpha);
  }
  // Where most of the picture is needed the whole is filtered, without finding the sources.
  qvFilterSlot slots[kLayerFilterCount] = {};
  slots[kFilterSwirl] = {{}, 1, 0, {90}, {}};
  qvWholeRect part{};
  ASSERT_TRUE(FilterSourcePart(slots, {0, 0, w, h - 20}, w, h, &part));
  EXPECT_EQ(part.width * part.height, w * h);
  FreeBitMap(whole);
  FreeMaskOrAlpha(wholeAlpha);
}

TEST(RotatedInset, GrowsWithTheTransform) {
  const double identity[4] = {1, 0, 0, 1}, twice[4] = {2, 0, 0, 2}, quarter[4] = {0, 1, -1, 0};
  EXPECT_EQ(GetRotatedInset(identity, 10, 6, 3), 3);
  EXPECT_EQ(GetRotatedInset(twice, 10, 6, 3), 6);
  EXPECT_EQ(GetRotatedInset(quarter, 10, 6, 3), 3);
}

}  // namespace
}  // namespace qv
