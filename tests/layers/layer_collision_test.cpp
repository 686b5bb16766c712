// TestPixelCollision on shapes built from small planes of its own: the edges of the rectangles,
// the bit order of a mask, the offsets into the planes, alpha bytes, a shape carrying both a mask
// and an alpha channel, and clip-region masks indexed from the region's corner. Then the point
// test of a layer made with CreateLayerRecord.
#include "layers/layer_collision.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/errors.h"
#include "core/errors.h"
#include "core/registry.h"
#include "display/buttons.h"
#include "display/display.h"
#include "display/output.h"
#include "image/image.h"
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

// A 6x4 layer at (10, 10) owning a picture whose mask leaves out its four corners.
class LayerPixelHitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = VmOpenState(CoreVmHost());
    SetProcessVm(L);
    ASSERT_EQ(OpenDisplaySubsystem(), 0);
    ASSERT_EQ(OpenLayerSystem(), 0);
    SetLayerHooks(nullptr);
    qvObjectId id{1, nullptr};
    ASSERT_EQ(CreateColorBGPic(&id, false, 40, 30, 0x000080, &bgpic), 0);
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

}  // namespace
}  // namespace qv
