// TestPixelCollision on shapes built from small planes of its own: the edges of the rectangles,
// the bit order of a mask, the offsets into the planes, alpha bytes, a shape carrying both a mask
// and an alpha channel, and clip-region masks indexed from the region's corner. Then the point
// test of a layer made with CreateLayerRecord, and shape layers whose renders hold only what
// shows, tested where their renders end.
#include "layers/layer_collision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/errors.h"
#include "core/errors.h"
#include "core/registry.h"
#include "display/bgpics.h"
#include "display/buttons.h"
#include "display/displays.h"
#include "display/output.h"
#include "display/records.h"
#include "display/show.h"
#include "image/image.h"
#include "layers/layer_draw.h"
#include "layers/layer_refresh.h"
#include "layers/layers.h"
#include "vm/vm.h"

namespace qv {
namespace {

// A plane over bytes the test owns: rows of `bytesPerRow` bytes.
struct TestPlane {
  TestPlane(int32_t width, std::vector<uint8_t> rows, int32_t bytesPerRow)
      : bytes(std::move(rows)) {
    plane.data = bytes.data();
    plane.width = width;
    plane.bytesPerRow = bytesPerRow;
    plane.height = static_cast<int32_t>(bytes.size()) / bytesPerRow;
  }
  std::vector<uint8_t> bytes;
  qvPlane plane{};
};

qvCollisionShape Box(int32_t x, int32_t y, int32_t w, int32_t h) {
  qvCollisionShape s;
  s.x = x;
  s.y = y;
  s.width = w;
  s.height = h;
  return s;
}

qvCollisionShape Masked(int32_t x, int32_t y, int32_t w, int32_t h, const TestPlane& mask,
                        int32_t offsetX = 0, int32_t offsetY = 0) {
  qvCollisionShape s = Box(x, y, w, h);
  s.mask = &mask.plane;
  s.offsetX = offsetX;
  s.offsetY = offsetY;
  return s;
}

qvCollisionShape WithAlpha(qvCollisionShape s, const TestPlane& alpha) {
  s.alpha = &alpha.plane;
  return s;
}

TEST(TestPixelCollision, EdgesBitsOffsetsAndPlanes) {
  // One row of 16 mask pixels: column 0 (bit 7 of byte 0) and column 9 (bit 6 of byte 1).
  const TestPlane ends(16, {0x80, 0x40}, 2);
  // One row of 8 mask pixels: column 7 only (bit 0).
  const TestPlane last(8, {0x01}, 1);
  // One row of 4 alpha bytes: 0, 1, 0, 255.
  const TestPlane alpha(4, {0, 1, 0, 255}, 4);
  // A mask and an alpha channel that both cover column 0 of one row.
  const TestPlane mask0(8, {0x80}, 1);
  const TestPlane alpha0(8, {255, 0, 0, 0, 0, 0, 0, 0}, 8);
  struct Case {
    const char* what;
    qvCollisionShape a, b;
    bool collide;
  };
  const Case cases[] = {
      {"boxes sharing an edge column", Box(0, 0, 10, 10), Box(9, 0, 10, 10), true},
      {"boxes sharing a corner pixel", Box(0, 0, 10, 10), Box(9, 9, 4, 4), true},
      {"neighbouring boxes", Box(0, 0, 10, 10), Box(10, 0, 10, 10), false},
      {"boxes a pixel apart", Box(0, 0, 10, 10), Box(0, 11, 10, 10), false},
      {"an empty box inside another", Box(2, 2, 0, 3), Box(0, 0, 10, 10), false},
      {"boxes at the far end of the range", Box(INT32_MAX - 1, 0, 5, 1),
       Box(INT32_MAX - 2, 0, 2, 1), true},
      {"bit 7 is the leftmost pixel", Masked(0, 0, 16, 1, ends), Box(0, 0, 1, 1), true},
      {"a clear bit of the first byte", Masked(0, 0, 16, 1, ends), Box(1, 0, 7, 1), false},
      {"the second byte", Masked(0, 0, 16, 1, ends), Box(9, 0, 1, 1), true},
      {"bit 0 is the eighth pixel", Masked(0, 0, 8, 1, last), Box(7, 0, 1, 1), true},
      {"an offset into the mask", Masked(20, 0, 8, 1, ends, 8), Box(21, 0, 1, 1), true},
      {"the offset moves the clear bits too", Masked(20, 0, 8, 1, ends, 8), Box(20, 0, 1, 1),
       false},
      {"a pixel beyond the plane is clear", Masked(0, 0, 20, 1, last), Box(8, 0, 12, 1), false},
      {"two masks clear where they overlap", Masked(0, 0, 16, 1, ends), Masked(1, 0, 8, 1, last),
       false},
      {"two masks sharing one pixel", Masked(0, 0, 16, 1, ends), Masked(2, 0, 8, 1, last), true},
      {"alpha 0", WithAlpha(Box(0, 0, 4, 1), alpha), Box(2, 0, 1, 1), false},
      {"alpha 1", WithAlpha(Box(0, 0, 4, 1), alpha), Box(1, 0, 1, 1), true},
      {"alpha 0 against alpha 1", WithAlpha(Box(0, 0, 4, 1), alpha),
       WithAlpha(Box(-1, 0, 4, 1), alpha), false},
      {"alpha 1 against alpha 255", WithAlpha(Box(0, 0, 4, 1), alpha),
       WithAlpha(Box(-2, 0, 4, 1), alpha), true},
      // A shape with both planes scores one hit where both cover the pixel: it collides alone.
      {"a mask and an alpha channel together", WithAlpha(Masked(0, 0, 8, 1, mask0), alpha0),
       Box(0, 0, 1, 1), true},
      {"the mask decides over the alpha", WithAlpha(Masked(0, 0, 8, 1, last), alpha0),
       Box(0, 0, 1, 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TestPixelCollision(c.a, c.b), c.collide);
    EXPECT_EQ(TestPixelCollision(c.b, c.a), c.collide);
  }
}

TEST(TestPixelCollision, ClipMasksCountFromTheRegionsCorner) {
  // The region at (4, 2), 8x2: its mask admits its own column 0 of row 0 and column 7 of row 1.
  const TestPlane regionMask(8, {0x80, 0x01}, 1);
  qvClipRegion region{};
  region.x = 4;
  region.y = 2;
  region.width = 8;
  region.height = 2;
  region.mask = const_cast<qvPlane*>(&regionMask.plane);
  qvClipRegion plain = region;
  plain.mask = nullptr;
  qvCollisionShape clipped = Box(0, 0, 20, 10);
  clipped.clip = &region;
  qvCollisionShape rectOnly = Box(0, 0, 20, 10);
  rectOnly.clip = &plain;
  const TestPlane ends(16, {0x80, 0x40}, 2);
  struct Case {
    const char* what;
    qvCollisionShape a, b;
    bool collide;
  };
  const Case cases[] = {
      {"the region's first bit at its corner", clipped, Box(4, 2, 1, 1), true},
      {"the picture's pixel of the same bit", clipped, Box(0, 0, 1, 1), false},
      {"the second row's last bit", clipped, Box(11, 3, 1, 1), true},
      {"a clear bit", clipped, Box(5, 2, 6, 2), false},
      {"outside the region", clipped, Box(12, 2, 8, 8), false},
      // A region without a mask adds no hit to find: the rectangles decide.
      {"a region without a mask", rectOnly, Box(0, 0, 1, 1), true},
      // The region's hit and the partner's mask must meet on one pixel.
      {"a mask and the region meet", clipped, Masked(4, 2, 16, 1, ends), true},
      {"a mask and the region miss", clipped, Masked(3, 2, 16, 1, ends), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TestPixelCollision(c.a, c.b), c.collide);
    EXPECT_EQ(TestPixelCollision(c.b, c.a), c.collide);
  }
}

TEST(RectsOverlapXYWH, InclusiveEdgesAndEmptyRectangles) {
  EXPECT_TRUE(RectsOverlapXYWH(0, 0, 1, 1, 0, 0, 1, 1));
  EXPECT_TRUE(RectsOverlapXYWH(0, 0, 5, 5, 4, 4, 5, 5));
  EXPECT_FALSE(RectsOverlapXYWH(0, 0, 5, 5, 5, 0, 5, 5));
  EXPECT_FALSE(RectsOverlapXYWH(0, 0, 5, 5, 0, 5, 5, 5));
  EXPECT_FALSE(RectsOverlapXYWH(0, 0, -5, 5, -3, 0, 5, 5));
}

// A script machine with the display and layer systems open, and a dark blue BGPic.
class LayersOnABGPic : public ::testing::Test {
 protected:
  void OpenWithBGPic(int32_t width, int32_t height) {
    L = VmOpenState(CoreVmHost());
    SetProcessVm(L);
    ASSERT_EQ(OpenDisplaySubsystem(), 0);
    ASSERT_EQ(OpenLayerSystem(), 0);
    SetLayerHooks(nullptr);
    qvObjectId id{1, nullptr};
    ASSERT_EQ(CreateColorBGPic(&id, false, width, height, 0x000080, &bgpic), 0);
  }
  void TearDown() override {
    FreeLayerList(L, bgpic, true, true);
    CloseLayerSystem();
    FreeDisplaySubsystem(L);
    FreeRegistries();
    SetProcessVm(nullptr);
    VmCloseState(L);
  }

  qvScriptState* L = nullptr;
  qvBGPic* bgpic = nullptr;
};

// A 6x4 layer at (10, 10) owning a picture whose mask leaves out its four corners.
class LayerPixelHitTest : public LayersOnABGPic {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenWithBGPic(40, 30));
    qvBitMap* bitmap = AllocBitMap(6, 4);
    qvPlane* mask = AllocMask(6, 4, true);
    ASSERT_TRUE(bitmap != nullptr && mask != nullptr);
    for (int32_t j = 0; j < 4; ++j) {
      for (int32_t i = 0; i < 6; ++i) {
        bool corner = (i == 0 || i == 5) && (j == 0 || j == 3);
        if (!corner) WriteBitMapPixel(mask, i, j, 0);
      }
    }
    qvLayerState* state = AllocLayerState(kObjectBrush);
    state->x = 10;
    state->y = 10;
    state->width = 6;
    state->height = 4;
    qvLayerRequest r;
    r.bgpic = bgpic;
    r.type = kObjectBrush;
    r.objectId = {0, bitmap};
    r.x = 10;
    r.y = 10;
    r.width = 6;
    r.height = 4;
    r.state = state;
    r.bitmap = bitmap;
    r.mask = mask;
    ASSERT_EQ(CreateLayerRecord(L, r, &layer), 0);
  }

  qvLayer* layer = nullptr;
};

TEST_F(LayerPixelHitTest, OnlyTheOpaquePixelsOfTheLayerAreHit) {
  struct Case {
    int32_t x, y;
    bool hit;
  };
  const Case cases[] = {
      {10, 10, false},                                                     // a cut corner
      {11, 10, true},  {10, 11, true},  {15, 12, true},  {15, 13, false},  // the far corner
      {9, 11, false},  {16, 11, false}, {12, 14, false},                   // outside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(LayerPixelHit(L, layer, c.x, c.y), c.hit);
  }
  // A hidden layer keeps its pixels for the test (a layer button may stay active while hidden).
  layer->hidden = 1;
  EXPECT_TRUE(LayerPixelHit(L, layer, 11, 10));
}

TEST_F(LayerPixelHitTest, APlaceholderLayerHasNoPixels) {
  const int32_t kind = layer->kind;
  layer->kind = kObjectNoObject;
  qvCollisionShape shape{};
  EXPECT_EQ(LayerCollisionShape(L, layer, &shape), ERR_WRONGUSAGE);
  EXPECT_FALSE(LayerPixelHit(L, layer, 11, 10));
  layer->kind = kind;
}

// A layer button is hit on its layer's rectangle (window points less the borders), with the
// exact hit on its opaque pixels only, and on a hidden layer only while it stays active then.
TEST_F(LayerPixelHitTest, ALayerButtonIsHitOnItsLayer) {
  qvDisplay display{};
  display.scaleX = display.scaleY = 1.0;
  display.borderLeft = 3;
  display.borderTop = 2;
  qvButtonSpec spec;
  qvBGPicButton* plain = nullptr;
  qvBGPicButton* exact = nullptr;
  ASSERT_EQ(AddLayerButton(L, bgpic, {1, nullptr}, false, layer, false, false, spec, &plain), 0);
  // One button a layer; the id that names the layer's own button replaces it.
  EXPECT_EQ(AddLayerButton(L, bgpic, {2, nullptr}, false, layer, true, true, spec, &exact),
            ERR_WRONGUSAGE);
  EXPECT_EQ(AddLayerButton(L, bgpic, {0, nullptr}, true, layer, true, true, spec, &exact),
            ERR_WRONGUSAGE);
  ASSERT_EQ(AddLayerButton(L, bgpic, {1, nullptr}, false, layer, true, true, spec, &exact), 0);
  ASSERT_EQ(FindButton(bgpic, {1, nullptr}), exact);
  qvBGPicButton loose = *exact;
  loose.exactHit = 0;
  loose.activeWhileHidden = 0;
  struct Case {
    int32_t x, y;  // in the BGPic
    bool hit, exactHit;
  };
  const Case cases[] = {
      {10, 10, true, false},  // a cut corner
      {11, 10, true, true},  {15, 12, true, true},   {15, 13, true, false},
      {9, 11, false, false}, {16, 11, false, false}, {12, 14, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    const int32_t wx = c.x + display.borderLeft, wy = c.y + display.borderTop;
    EXPECT_EQ(ButtonHitTest(&display, wx, wy, &loose), c.hit);
    EXPECT_EQ(ButtonHitTest(&display, wx, wy, exact), c.exactHit);
  }
  layer->hidden = 1;
  EXPECT_FALSE(ButtonHitTest(&display, 14, 13, &loose));
  EXPECT_TRUE(ButtonHitTest(&display, 14, 13, exact));
}

// Shape layers far wider than the 64 x 48 BGPic keep renders of what can show of them (and, with
// filters, only part of those are filtered as the whole would be). A collision test reads their
// whole pictures all the same: boxes across and beyond the render, and a second layer off the
// BGPic, collide exactly where the whole picture, filtered whole, is opaque.
class CutShapeCollisionTest : public LayersOnABGPic {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenWithBGPic(64, 48)); }

  // An anti-aliased shape layer with its box's corner at (x, y): a polygon of the points, or an
  // ellipse of the radii.
  qvLayer* AddShape(int32_t type, int32_t x, int32_t y, int32_t w, int32_t h,
                    const std::vector<double>& points) {
    qvTransformBlock t;
    InitTransformBlock(&t);
    t.anchorX = t.anchorY = 0.0;
    qvLayerState* state = AllocLayerState(type);
    auto* shape = static_cast<qvShapeLayerState*>(state);
    InitDrawStyle(&shape->style);
    shape->style.fillStyle = kFillColour;
    shape->style.formStyle = kFormAntialias;
    shape->colour = 0xF0C020;
    if (type == kObjectEllipse) {
      shape->radiusA = std::floor(w / 2.0);
      shape->radiusB = std::floor(h / 2.0);
    } else {
      shape->vertices = static_cast<double*>(std::malloc(sizeof(double) * points.size()));
      std::copy(points.begin(), points.end(), shape->vertices);
      shape->vertexCount = static_cast<int32_t>(points.size() / 2);
    }
    state->x = x;
    state->y = y;
    state->width = w;
    state->height = h;
    qvLayerOptions o;
    InitLayerOptions(&o);
    qvLayerRequest r;
    r.bgpic = bgpic;
    r.type = type;
    r.x = x;
    r.y = y;
    r.width = w;
    r.height = h;
    r.options = &o;
    r.transform = &t;
    r.state = state;
    qvLayer* layer = nullptr;
    EXPECT_EQ(CreateLayerRecord(L, r, &layer), 0);
    return layer;
  }

  // The layer's whole picture, made without a size to cut to and filtered whole, where it lies.
  struct Whole {
    qvLayerState* state = nullptr;
    qvLayerPixels px{};
    bool Opaque(int64_t x, int64_t y) const {
      const int64_t i = x - state->drawX, j = y - state->drawY;
      if (i < 0 || j < 0 || i >= px.width || j >= px.height) return false;
      if (px.mask != nullptr)
        return ((px.mask->data[j * px.mask->bytesPerRow + (i >> 3)] >> (7 - (i & 7))) & 1) != 0;
      return px.alpha->data[j * px.alpha->bytesPerRow + i] != 0;
    }
  };
  void MakeWhole(qvLayer* layer, Whole* whole) {
    whole->state = CloneLayerState(layer->kind, layer->current);
    ASSERT_NE(whole->state, nullptr);
    whole->state->composeWidth = whole->state->composeHeight = 0;
    ASSERT_EQ(DrawLayerObject(L, nullptr, layer, whole->state, layer->transform, kRenderLayer), 0);
    ASSERT_FALSE(whole->state->cut);
    ASSERT_EQ(EnsureFilteredBitmap(L, layer, whole->state), 0);
    ASSERT_EQ(GetLayerObjectBitmaps(L, layer, whole->state, true, true, -1, &whole->px), 0);
    ASSERT_TRUE(whole->px.mask != nullptr || whole->px.alpha != nullptr);
    const qvWholeRect shown = LayerWholeRect(layer->current);
    ASSERT_EQ(shown.x, whole->state->drawX);
    ASSERT_EQ(shown.y, whole->state->drawY);
    ASSERT_EQ(shown.width, whole->px.width);
    ASSERT_EQ(shown.height, whole->px.height);
  }

  // The Collision command's answer for the layer against the box, and against the other layer.
  bool Collide(qvLayer* layer, const qvCollisionShape& box) {
    qvCollisionShape shape{};
    EXPECT_EQ(LayerCollisionShape(L, layer, &shape), 0);
    bool hit = false;
    EXPECT_EQ(TestLayerCollision(L, shape, layer, box, nullptr, &hit), 0);
    return hit;
  }
  bool Collide(qvLayer* a, qvLayer* b) {
    qvCollisionShape sa{}, sb{};
    EXPECT_EQ(LayerCollisionShape(L, a, &sa), 0);
    EXPECT_EQ(LayerCollisionShape(L, b, &sb), 0);
    bool hit = false;
    EXPECT_EQ(TestLayerCollision(L, sa, a, sb, b, &hit), 0);
    return hit;
  }
};

TEST_F(CutShapeCollisionTest, ALayerCollidesWhereItsWholePictureIsOpaque) {
  // A wedge 801 pixels long, its point to the right, across the BGPic from x = -400 to 400.
  qvLayer* wedge = AddShape(kObjectPolygon, -400, -6, 801, 61, {0, 0, 800, 30, 0, 60});
  ASSERT_NE(wedge, nullptr);
  struct Slot {
    int32_t filter, priority, arg;
    float radius;
  };
  const std::vector<std::vector<Slot>> chains = {
      {},
      {{kFilterBlur, 1, 0, 3}},
      {{kFilterPixelate, 2, 7, 0}, {kFilterBlur, 1, 0, 2}},
      {{kFilterXFlip, 1, 0, 0}},
      {{kFilterSharpen, 2, 0, 1}, {kFilterYFlip, 1, 0, 0}},
      {{kFilterSwirl, 1, 90, 0}},
  };
  for (const auto& chain : chains) {
    SCOPED_TRACE(testing::Message() << "chain of " << chain.size() << " from filter "
                                    << (chain.empty() ? -1 : chain[0].filter));
    for (qvFilterSlot& slot : wedge->filters) slot = {};
    for (const Slot& s : chain) {
      qvFilterSlot& slot = wedge->filters[s.filter];
      slot.on = 1;
      slot.priority = uint8_t(s.priority);
      slot.ints[0] = s.arg;
      slot.floats[0] = s.radius;
    }
    ASSERT_EQ(RebuildLayerState(L, nullptr, bgpic, wedge, kRebuildTransform), 0);
    ASSERT_TRUE(wedge->current->cut);
    ASSERT_LT(wedge->current->drawWidth, 801);
    Whole whole;
    ASSERT_NO_FATAL_FAILURE(MakeWhole(wedge, &whole));
    // Boxes of 4 x 3 over the whole picture and round it, on and off the render.
    int32_t hits = 0, misses = 0;
    for (int32_t y = -14; y < 60; y += 5) {
      for (int32_t x = -420; x < 420; x += 7) {
        bool want = false;
        for (int32_t j = y; j < y + 3 && !want; ++j) {
          for (int32_t i = x; i < x + 4 && !want; ++i) want = whole.Opaque(i, j);
        }
        ASSERT_EQ(Collide(wedge, Box(x, y, 4, 3)), want) << x << "," << y;
        (want ? hits : misses) += 1;
      }
    }
    EXPECT_GT(hits, 100);
    EXPECT_GT(misses, 100);
    FreeLayerState(L, wedge->kind, whole.state);
  }

  // A second layer, an ellipse off the BGPic: touching the wedge far to its left, then over its
  // slanted edge where their rectangles overlap but their pictures do not.
  qvLayer* ellipse = AddShape(kObjectEllipse, -380, -100, 81, 121, {});
  ASSERT_NE(ellipse, nullptr);
  for (qvFilterSlot& slot : wedge->filters) slot = {};
  wedge->filters[kFilterBlur] = {{0, 0}, 1, 1, {0, 0, 0, 0}, {2, 0, 0, 0}};
  ASSERT_EQ(RebuildLayerState(L, nullptr, bgpic, wedge, kRebuildTransform), 0);
  struct Place {
    int32_t x, y;
    bool collide;
  };
  const Place places[] = {{-380, -100, true}, {200, -108, false}, {-900, 0, false}};
  for (const Place& p : places) {
    SCOPED_TRACE(testing::Message() << "ellipse at " << p.x << "," << p.y);
    MoveLayerCore(L, bgpic, ellipse, nullptr, p.x, p.y, true, 0, nullptr);
    Whole a, b;
    ASSERT_NO_FATAL_FAILURE(MakeWhole(wedge, &a));
    ASSERT_NO_FATAL_FAILURE(MakeWhole(ellipse, &b));
    bool want = false;
    for (int64_t y = -120; y < 80 && !want; ++y) {
      for (int64_t x = -1000; x < 420 && !want; ++x) want = a.Opaque(x, y) && b.Opaque(x, y);
    }
    EXPECT_EQ(want, p.collide);
    EXPECT_EQ(Collide(wedge, ellipse), want);
    EXPECT_EQ(Collide(ellipse, wedge), want);
    FreeLayerState(L, wedge->kind, a.state);
    FreeLayerState(L, ellipse->kind, b.state);
  }
}

// Blurred, a render cut to what shows holds the whole's pixels only a blur's reach inside its
// edge: a block that ends just beyond the render's left edge blurs into the gap after it in the
// whole picture, where the render, which repeats its edge, stays clear.
TEST_F(CutShapeCollisionTest, AFilteredRenderIsReadOnlyWhereItHoldsTheWholesPixels) {
  qvFilterSlot blur{};
  blur.on = 1;
  blur.floats[0] = 3;
  // Where the render of a blurred shape wider than the BGPic begins.
  qvLayer* probe = AddShape(kObjectPolygon, -400, 0, 801, 51, {0, 0, 800, 0, 800, 50, 0, 50});
  ASSERT_NE(probe, nullptr);
  probe->filters[kFilterBlur] = blur;
  ASSERT_EQ(RebuildLayerState(L, nullptr, bgpic, probe, kRebuildTransform), 0);
  ASSERT_TRUE(probe->current->cut);
  const double edge = probe->current->drawX + 400;  // in the polygon's frame
  // A bar along the top, a block ending two pixels before the render's edge, a gap, and the rest.
  qvLayer* comb = AddShape(
      kObjectPolygon, -400, 0, 801, 51,
      {0, 0, 800, 0, 800, 50, edge + 12, 50, edge + 12, 4, edge - 2, 4, edge - 2, 50, 0, 50});
  ASSERT_NE(comb, nullptr);
  comb->filters[kFilterBlur] = blur;
  ASSERT_EQ(RebuildLayerState(L, nullptr, bgpic, comb, kRebuildTransform), 0);
  ASSERT_TRUE(comb->current->cut);
  ASSERT_EQ(comb->current->drawX, probe->current->drawX);
  Whole whole;
  ASSERT_NO_FATAL_FAILURE(MakeWhole(comb, &whole));
  int32_t hits = 0, misses = 0;
  for (int32_t y = -2; y < 56; y += 3) {
    for (int32_t x = comb->current->drawX - 8; x < comb->current->drawX + 20; ++x) {
      const bool want = whole.Opaque(x, y);
      ASSERT_EQ(Collide(comb, Box(x, y, 1, 1)), want) << x << "," << y;
      (want ? hits : misses) += 1;
    }
  }
  EXPECT_GT(hits, 0);
  EXPECT_GT(misses, 0);
  FreeLayerState(L, comb->kind, whole.state);
}

}  // namespace
}  // namespace qv
