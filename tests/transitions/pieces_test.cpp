// Pieces drawn over the old picture: transparent pixels show the old picture, never what an
// earlier frame left there.
#include "transitions/pieces.h"

#include <gtest/gtest.h>

#include "fx_fixture.h"

namespace qv {
namespace {

using fxtest::OldPixel;
using fxtest::PatternPixel;
using fxtest::Pixel;

class BltPieceTest : public fxtest::FXFamilyTest {};

TEST_F(BltPieceTest, TransparentPixelsShowTheOldPictureAndPiecesAreCutToTheArea) {
  Open(40, 30);
  constexpr int32_t kW = 10, kH = 8, kX = 5, kY = 4;
  // The source, the old picture, the mask and the alpha are all the area's size, so source and
  // area coordinates match wherever a piece is not offset.
  qvBitMap* from = AllocBitMap(kW, kH);
  qvBitMap* old = AllocBitMap(kW, kH);
  qvPlane* mask = AllocMask(kW, kH, true);
  qvPlane* alpha = AllocAlphaChannel(kW, kH, true);
  ASSERT_TRUE(from && old && mask && alpha);
  fxtest::Paint(from, PatternPixel);
  fxtest::Paint(old, OldPixel);
  FillPlaneRect(mask, 0, 0, kW / 2, kH, 0);  // the left half opaque
  // Only column 7 gets full alpha, which is what the third case's opaque rule follows.
  for (int32_t y = 0; y < kH; ++y) alpha->data[y * alpha->bytesPerRow + 7] = 255;  // column 7
  const qvBGPic* target = OutputTarget();
  // The request is filled in by hand with the area's place, the target's size and the old picture.
  qvFXContext c = MakeFXRequest(nullptr, kFXBrush);
  c.width = kW;
  c.height = kH;
  c.x = kX;
  c.y = kY;
  c.targetWidth = target->width;
  c.targetHeight = target->height;
  c.oldPicture = old;
  c.blitFlags = kBltBeneathSprites;
  // Starts null and is handed to every case's call, then freed once after the loop.
  qvBitMap* scratch = nullptr;

  struct Case {
    const char* name;
    const qvPlane* mask;
    const qvPlane* alpha;
    int32_t sx, sy, dx, dy, w, h;
    bool (*opaque)(int32_t x, int32_t y);  // at the source's coordinates
  };
  const Case cases[] = {
      {"mask, whole area", mask, nullptr, 0, 0, 0, 0, kW, kH,
       [](int32_t x, int32_t) { return x < kW / 2; }},
      {"mask, piece hanging off the left and top", mask, nullptr, 0, 0, -3, -2, 6, 5,
       [](int32_t x, int32_t) { return x < kW / 2; }},
      {"alpha, piece hanging off the right", nullptr, alpha, 2, 1, 6, 1, 8, 4,
       [](int32_t x, int32_t) { return x == 7; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // What an earlier frame left: neither picture.
    FillBitMapRect(display->displayBitmap, 0, 0, 40, 30, 0xFF0000);
    // Every pixel outside the cut piece must stay red, and the transparent ones inside must show
    // the old picture rather than the red.
    ASSERT_EQ(FXBltPiece(&c, from, k.mask, k.alpha, k.sx, k.sy, k.dx, k.dy, k.w, k.h, &scratch, 0),
              0);
    for (int32_t y = 0; y < 30; ++y) {
      for (int32_t x = 0; x < 40; ++x) {
        // For example, the second case (dx -3, dy -2, 6x5) keeps area columns 0-2 and rows 0-2 and
        // reads source columns 3-5 and rows 2-4. Area column 2 reads source column 5, which is
        // transparent.
        const int32_t ax = x - kX, ay = y - kY;                      // in the area
        const int32_t px = ax - k.dx + k.sx, py = ay - k.dy + k.sy;  // in the source
        const bool inPiece = ax >= 0 && ay >= 0 && ax < kW && ay < kH && ax >= k.dx && ay >= k.dy &&
                             ax < k.dx + k.w && ay < k.dy + k.h && px >= 0 && py >= 0 && px < kW &&
                             py < kH;
        uint32_t want = 0xFF0000;
        // Transparent pixels take the old picture at the area's coordinates, not the source's.
        if (inPiece) want = k.opaque(px, py) ? PatternPixel(px, py) : OldPixel(ax, ay);
        ASSERT_EQ(Pixel(display->displayBitmap, x, y), want) << "(" << x << ", " << y << ")";
      }
    }
  }
  FreeBitMap(scratch);
  FreeMaskOrAlpha(alpha);
  FreeMaskOrAlpha(mask);
  FreeBitMap(old);
  FreeBitMap(from);
}

}  // namespace
}  // namespace qv
