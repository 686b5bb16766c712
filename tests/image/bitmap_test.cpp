// Bitmaps, planes, single pixels, ARGB arrays and the checked blit entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "image/image.h"
#include "image_fixture.h"

using namespace qv;
using qv::testimage::BitMapPtr;
using qv::testimage::MaskBit;
using qv::testimage::PlanePtr;
using qv::testimage::Px;

// The expected row is the width rounded down to a multiple of four, plus four pixels: width 7
// gives 4 + 4 = 8, width 8 gives 12, and width 0 still gets a row of 4.
TEST(BitMap, RowsKeepFourSparePixelsAndOneSpareRow) {
  struct Case {
    int w, h, pixelsPerRow;
  } cases[] = {{1, 1, 4}, {3, 2, 4}, {4, 1, 8}, {7, 1, 8}, {8, 3, 12}, {0, 0, 4}};
  for (auto c : cases) {
    BitMapPtr b(AllocBitMap(c.w, c.h));
    ASSERT_TRUE(b) << c.w;
    EXPECT_EQ(BitMapPixelsPerRow(b.get()), c.pixelsPerRow) << c.w;
    EXPECT_EQ(b->bytesPerRow, c.pixelsPerRow * 4) << c.w;
    EXPECT_EQ(BitMapDepth(b.get()), 32);
    EXPECT_EQ(b->format, kPixARGB32);
    // The spare row and columns are real memory: touching them is clean under asan.
    std::memset(b->pixels, 0xAB, size_t(b->bytesPerRow) * (c.h + 1));
  }
}

TEST(BitMap, PlaneStrides) {
  PlanePtr m8(AllocMask(8, 2, true)), m7(AllocMask(7, 1, true)), m16(AllocMask(16, 1, true));
  PlanePtr a5(AllocAlphaChannel(5, 1, true)), a8(AllocAlphaChannel(8, 1, true));
  // A mask row holds width / 8 + 1 bytes, rounded down: 7 columns take 1 byte, 8 take 2 and 16
  // take 3, so a width that fills whole bytes still gets one more byte; alpha rows of 5 and of 8
  // bytes both come out at 8.
  EXPECT_EQ(m8->bytesPerRow, 2);
  EXPECT_EQ(m7->bytesPerRow, 1);
  EXPECT_EQ(m16->bytesPerRow, 3);
  EXPECT_EQ(a5->bytesPerRow, 8);
  EXPECT_EQ(a8->bytesPerRow, 8);
  // Allocated with the clear flag, the two rows of two bytes, all four data bytes, start at zero.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m8->data[i], 0);
}

TEST(BitMap, BadSizesGiveNull) {
  EXPECT_EQ(AllocBitMap(-1, 4), nullptr);
  EXPECT_EQ(AllocBitMap(4, -1), nullptr);
  EXPECT_EQ(AllocBitMap(1 << 29, 1), nullptr);  // a row alone is over 2^31 bytes
  // 65536 x 32768 pixels of four bytes come to 2^33 bytes, so the total is refused even though one
  // row is small.
  EXPECT_EQ(AllocBitMap(65536, 32768), nullptr);
  EXPECT_EQ(AllocMask(-8, 1, false), nullptr);
  EXPECT_EQ(AllocAlphaChannel(65536, 65537, false), nullptr);
  EXPECT_EQ(AllocAlphaChannel(INT32_MAX, 1, false), nullptr);
  FreeBitMap(nullptr);
  FreeMaskOrAlpha(nullptr);
}

TEST(BitMap, WrappedPlanesAreForeign) {
  uint8_t buffer[64] = {};
  qvPlane* p = WrapPlaneBuffer(buffer, 10, 4, 2);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->foreign, 1);
  EXPECT_EQ(p->width, 10);
  FreeMaskOrAlpha(p);  // must not free the stack buffer
  // Wrapping bare rows gives a plane that knows only its stride of 8 bytes; width and height stay
  // zero.
  p = WrapPlaneRows(buffer, 8);
  EXPECT_EQ(p->width, 0);
  EXPECT_EQ(p->height, 0);
  EXPECT_EQ(p->bytesPerRow, 8);
  FreeMaskOrAlpha(p);
  qvPlane* own = AllocMask(16, 2, true);
  SetPlaneBuffer(own, buffer, 3);  // frees its own data, takes the caller's
  EXPECT_EQ(own->data, buffer);
  EXPECT_EQ(own->foreign, 1);
  FreeMaskOrAlpha(own);
  // Temporary planes come back by value over the caller's buffer and are never freed; a 13-column
  // mask gets 13 / 8 + 1 = 2 bytes per row, as an allocated mask would.
  qvPlane t = MakeTempMask(buffer, 13, 2);
  EXPECT_EQ(t.bytesPerRow, 2);
  EXPECT_EQ(t.foreign, 1);
  qvPlane q = MakeTempPlane(buffer, 12);
  EXPECT_EQ(q.bytesPerRow, 12);
  EXPECT_EQ(q.width, 0);
}

TEST(BitMap, LockView) {
  BitMapPtr b(AllocBitMap(5, 3));
  qvBitMapLock lock;
  ASSERT_TRUE(LockBitMap(b.get(), &lock));
  EXPECT_EQ(lock.valid, 1);
  EXPECT_EQ(lock.pixels, b->pixels);
  // Eight pixels per row for width 5: the width rounded down to four, plus four spare.
  EXPECT_EQ(lock.pixelsPerRow, 8);
  EXPECT_EQ(lock.width, 5);
  EXPECT_EQ(lock.height, 3);
  EXPECT_EQ(lock.bytesPerPixel, 4);
  UnLockBitMap(&lock);
  // A failed lock also writes valid = 0 over the 1 left by the earlier successful lock.
  EXPECT_FALSE(LockBitMap(nullptr, &lock));
  EXPECT_EQ(lock.valid, 0);
}

TEST(BitMap, AttributesByCode) {
  BitMapPtr b(AllocBitMap(13, 6));
  struct Case {
    int32_t code, want;
  } cases[] = {{kBmaWidth, 13},
               {kBmaWidth3, 13},
               {kBmaWidth4, 13},
               {kBmaBytesPerRow, 64},
               {kBmaBytesPerRow2, 64},
               {kBmaMaskBytesPerRow, 2},
               {kBmaPixelsPerRow, 16},
               {kBmaHeight, 6},
               {kBmaDepth, 32},
               {kBmaRecord, 0},
               {99, 0}};
  // For width 13 the row is 12 + 4 = 16 pixels, 64 bytes, and the mask row 13 / 8 + 1 = 2 bytes;
  // the record code and an unknown code such as 99 read 0, as does a null bitmap.
  for (auto c : cases) EXPECT_EQ(GetBitMapAttr(b.get(), c.code), c.want) << c.code;
  EXPECT_EQ(GetBitMapAttr(nullptr, kBmaWidth), 0);
}

// A hand-made bitmap of another format over caller memory.
struct ForeignBitMap {
  std::vector<uint8_t> bytes;
  qvBitMap bm{};
  // Rows get w + 4 pixels plus one spare row, like an allocated bitmap's spare memory but without
  // rounding the width down; a 2 x 2 RGB565 bitmap takes 6 * 2 * 3 = 36 bytes.
  ForeignBitMap(int32_t format, int32_t bpp, int w, int h) : bytes(size_t(w + 4) * bpp * (h + 1)) {
    bm.width = w, bm.height = h, bm.pixels = bytes.data(), bm.bytesPerRow = (w + 4) * bpp;
    bm.bytesPerPixel = bpp, bm.format = format;
  }
};

TEST(BitMap, PixelReadByFormat) {
  struct Case {
    int32_t format;
    int bpp;
    uint32_t stored;
    uint32_t want;
  } cases[] = {
      {kPixRGB565, 2, 0xFFFF, 0x00F8FCF8},     {kPixRGB565, 2, 0xF800, 0x00F80000},
      {kPixARGB32, 4, 0x80123456, 0x00123456},  // alpha dropped
      {kPixBGRx32, 4, 0x563412FF, 0x00123456}, {kPixRGBx32, 4, 0x123456FF, 0x00123456},
      {kPixxBGR32, 4, 0xFF563412, 0x00123456}, {kPixRGB24, 3, 0x123456, 0},  // no reader
  };
  for (auto c : cases) {
    ForeignBitMap f(c.format, c.bpp, 2, 2);
    // The stored bytes go to pixel (1, 1), one stride plus one pixel into the buffer, in the
    // host's byte order.
    std::memcpy(f.bytes.data() + f.bm.bytesPerRow + c.bpp, &c.stored, size_t(c.bpp));
    // RGB565 is widened by shifting alone, so 0xFFFF reads 0xF8FCF8 rather than white; the 32-bit
    // formats drop their fourth byte, and RGB24 has no reader and gives 0.
    EXPECT_EQ(ReadBitMapPixel(&f.bm, 1, 1), c.want) << c.format;
  }
}

TEST(BitMap, PixelWriteByFormat) {
  struct Case {
    int32_t format;
    int bpp;
    uint32_t want;
  } cases[] = {{kPixRGB565, 2, 0x11AA},     {kPixARGB32, 4, 0x00123456},
               {kPixBGRx32, 4, 0x56341200}, {kPixRGBx32, 4, 0x12345600},
               {kPixxBGR32, 4, 0x00563412}, {kPixRGB24, 3, 0xEEEEEE}};
  for (auto c : cases) {
    ForeignBitMap f(c.format, c.bpp, 2, 2);
    // Filling with 0xEE shows which bytes a write leaves: RGB24 has no writer and reads back
    // 0xEEEEEE, while each 32-bit format stores 0 in its fourth byte.
    std::memset(f.bytes.data(), 0xEE, f.bytes.size());
    WriteBitMapPixel(&f.bm, 1, 0, 0x123456);
    uint32_t got = 0;
    std::memcpy(&got, f.bytes.data() + c.bpp, size_t(c.bpp));
    // For RGB565, 0x123456 keeps its top 5, 6 and 5 bits: 0x12 >> 3 = 2, 0x34 >> 2 = 0x0D, 0x56 >>
    // 3 = 0x0A, packed as 2 << 11 | 0x0D << 5 | 0x0A = 0x11AA.
    EXPECT_EQ(got, c.want) << c.format;
  }
}

TEST(BitMap, ARGBReadKeepsAlphaAndPointsOutsideAreIgnored) {
  BitMapPtr b(AllocBitMap(3, 2));
  Px(b.get(), 2, 1) = 0x80ABCDEF;
  EXPECT_EQ(ReadBitMapPixel(b.get(), 2, 1), 0x00ABCDEFu);
  std::unique_ptr<uint32_t, decltype(&std::free)> argb(ReadBitMapARGB(b.get(), 3, 2), &std::free);
  ASSERT_TRUE(argb);
  // The ARGB array is packed at the width asked, without spare pixels: (2, 1) of a 3-wide read is
  // index 1 * 3 + 2 = 5, and it keeps the alpha that ReadBitMapPixel drops.
  EXPECT_EQ(argb.get()[5], 0x80ABCDEFu);
  // Asking for width 4 of a 3-wide bitmap gives null, as does a negative width.
  EXPECT_EQ(ReadBitMapARGB(b.get(), 4, 2), nullptr);
  EXPECT_EQ(ReadBitMapARGB(b.get(), -1, 2), nullptr);
  EXPECT_EQ(ReadBitMapARGB(nullptr, 1, 1), nullptr);

  uint32_t before = Px(b.get(), 0, 0);
  // Points outside, out to INT32_MIN and INT32_MAX, are neither written nor read; the read gives
  // 0.
  for (auto [x, y] : {std::pair{-1, 0}, {3, 0}, {0, 2}, {0, -1}, {INT32_MIN, INT32_MAX}}) {
    WriteBitMapPixel(b.get(), x, y, 0xFFFFFF);
    EXPECT_EQ(ReadBitMapPixel(b.get(), x, y), 0u);
  }
  // Pixel (0, 0) is unchanged, so no outside point wrapped around onto it.
  EXPECT_EQ(Px(b.get(), 0, 0), before);
}

TEST(BitMap, MaskPixelModes) {
  struct Case {
    int32_t mode;
    bool from0, from1;
  } cases[] = {{0, 1, 1}, {1, 0, 0}, {2, 1, 1}, {3, 1, 0}, {4, 0, 1}, {5, 1, 1}, {9, 0, 1}};
  for (auto c : cases) {
    PlanePtr m(AllocMask(10, 2, true));
    // Each mode acts like the plane mode of the same number under a source bit of one: 0, 2 and 5
    // set, 1 clears, 3 toggles, and 4 keeps the bit, as does the unknown 9; column 9 of row 1
    // starts clear, column 3 of row 0 is set first.
    WriteBitMapPixel(m.get(), 9, 1, c.mode);
    EXPECT_EQ(ReadBitMapPixel(m.get(), 9, 1), uint32_t(c.from0)) << c.mode;
    WriteBitMapPixel(m.get(), 3, 0, 0);
    WriteBitMapPixel(m.get(), 3, 0, c.mode);
    EXPECT_EQ(ReadBitMapPixel(m.get(), 3, 0), uint32_t(c.from1)) << c.mode;
  }
  PlanePtr m(AllocMask(10, 2, true));
  WriteBitMapPixel(m.get(), 10, 0, 0);  // outside: the spare bits stay clear
  // Byte 1 of row 0 covers columns 8 to 15 and nothing inside the width set it, so any bit there
  // would come from the outside write.
  EXPECT_EQ(m->data[1], 0);
}

TEST(BitMap, FromARGBWithStrideAndColourKey) {
  // 3 x 2 out of rows of 4 words; key 0x00FF00 ignores the alpha byte.
  const uint32_t argb[] = {0xFF00FF00, 0x11223344, 0x0000FF00, 0xDEADBEEF,
                           0x12345678, 0xAA00FF00, 0x00000000, 0xDEADBEEF};
  qvBitMap* bm = nullptr;
  qvPlane* mask = nullptr;
  ASSERT_EQ(AllocBitMapFromARGB(argb, 0x00FF00, 3, 2, 4, &bm, &mask), 0);
  BitMapPtr b(bm);
  PlanePtr m(mask);
  EXPECT_EQ(Px(b.get(), 1, 0), 0x11223344u);
  EXPECT_EQ(Px(b.get(), 0, 1), 0x12345678u);
  // A pixel matching the key gets a clear bit: 0xFF00FF00 and 0xAA00FF00 match through their low
  // 24 bits, so mask row 0 is 0 1 0 and row 1 is 1 0 1; the fourth word of each row is skipped by
  // the stride of 4.
  const bool want[2][3] = {{0, 1, 0}, {1, 0, 1}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(MaskBit(m.get(), x, y), want[y][x]) << x << "," << y;

  qvBitMap* plain = nullptr;
  qvPlane* noMask = nullptr;
  ASSERT_EQ(AllocBitMapFromARGB(argb, -1, 2, 2, 4, &plain, &noMask), 0);
  EXPECT_EQ(noMask, nullptr);
  FreeBitMap(plain);
  qvBitMap* bad = nullptr;
  // A negative height reports ERR_MEM and leaves the result null.
  EXPECT_EQ(AllocBitMapFromARGB(argb, -1, -2, 2, 4, &bad, nullptr), ERR_MEM);
  EXPECT_EQ(bad, nullptr);
}

TEST(Blit, NullDestinationPrintsTheEntryPoint) {
  BitMapPtr src(AllocBitMap(4, 4));
  PlanePtr mask(AllocMask(4, 4, true));
  struct Case {
    std::string want;
    void (*call)(const qvBitMap*, const qvPlane*);
  } cases[] = {
      {"ERROR! BLTBITMAP() CALLED WITH DST=NULL!\n",
       [](const qvBitMap* s, const qvPlane*) { BltBitMap(s, 0, 0, nullptr, 0, 0, 1, 1); }},
      {"ERROR! BLTMASK() CALLED WITH DST=NULL!\n",
       [](const qvBitMap* s, const qvPlane* m) { BltMaskBitMap(s, 0, 0, nullptr, 0, 0, 1, 1, m); }},
      {"ERROR! BLTTEMPLATE() CALLED WITH DST=NULL!\n",
       [](const qvBitMap*, const qvPlane* m) { BltTemplate(m, 0, 0, nullptr, 0, 0, 1, 1, 0); }},
  };
  // Each entry point prints its own name on stdout when the destination is null.
  for (auto& c : cases) {
    testing::internal::CaptureStdout();
    c.call(src.get(), mask.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.want);
  }
}

TEST(Blit, RectanglesAreClippedToBothSides) {
  struct Case {
    int sx, sy, dx, dy, w, h;
  } cases[] = {{0, 0, 0, 0, 8, 8},
               {-3, -2, 0, 0, 8, 8},
               {0, 0, -3, -2, 8, 8},
               {5, 5, 0, 0, 8, 8},
               {0, 0, 5, 5, 8, 8},
               {-100, 0, 0, 0, 200, 3},
               {0, 0, 0, 0, INT32_MAX, INT32_MAX},
               {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX, 2},
               {2, 2, 2, 2, -5, 3},
               {9, 0, 0, 0, 2, 2},
               {0, 0, 7, 6, 4, 4}};
  for (auto c : cases) {
    BitMapPtr src(testimage::Pattern(6, 5, 1));
    BitMapPtr dst(testimage::Pattern(7, 6, 2));
    BitMapPtr want(testimage::Pattern(7, 6, 2));
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 7; ++x) {
        // The model maps each destination pixel back to the source in 64-bit arithmetic, so cases
        // near INT32_MIN and INT32_MAX cannot overflow it; a pixel is copied only if it lies
        // inside both the destination rectangle and the 6 x 5 source.
        int64_t sx = int64_t(x) - c.dx + c.sx, sy = int64_t(y) - c.dy + c.sy;
        bool in = x >= c.dx && y >= c.dy && int64_t(x) < int64_t(c.dx) + c.w &&
                  int64_t(y) < int64_t(c.dy) + c.h && sx >= 0 && sy >= 0 && sx < 6 && sy < 5;
        if (in) Px(want.get(), x, y) = Px(src.get(), int(sx), int(sy));
      }
    BltBitMap(src.get(), c.sx, c.sy, dst.get(), c.dx, c.dy, c.w, c.h);
    EXPECT_TRUE(testimage::SamePixels(dst.get(), want.get())) << c.sx << " " << c.dx << " " << c.w;

    PlanePtr mask(AllocMask(6, 5, false));
    std::memset(mask->data, 0xA5, size_t(mask->bytesPerRow) * 5);
    BitMapPtr dst2(testimage::Pattern(7, 6, 2));
    // The masked blit, template and fill have no expected result here; they only run the same
    // rectangles, extreme ones included, and must stay within both bitmaps.
    BltMaskBitMap(src.get(), c.sx, c.sy, dst2.get(), c.dx, c.dy, c.w, c.h, mask.get());
    BltTemplate(mask.get(), c.sx, c.sy, dst2.get(), c.dx, c.dy, c.w, c.h, 0x123456);
    FillBitMapRect(dst2.get(), c.dx, c.dy, c.w, c.h, 0x654321);
  }
}

TEST(Blit, MaskBlitFromMidByteColumn) {
  // Source column 13 is bit 2 of byte 1: only columns whose bit is set arrive.
  BitMapPtr src(testimage::Pattern(24, 2, 7));
  BitMapPtr dst(testimage::Pattern(10, 2, 8));
  BitMapPtr before(testimage::Pattern(10, 2, 8));
  PlanePtr mask(AllocMask(24, 2, true));
  mask->data[1] = 0x24;  // columns 10 and 13
  mask->data[2] = 0x80;  // column 16
  BltMaskBitMap(src.get(), 13, 0, dst.get(), 0, 0, 8, 2, mask.get());
  for (int x = 0; x < 8; ++x) {
    // Source columns 13 to 20 are read; only 13 and 16 have their bits set, landing at destination
    // columns 0 and 3, and column 10 lies before the window.
    bool on = x == 0 || x == 3;
    EXPECT_EQ(Px(dst.get(), x, 0), on ? Px(src.get(), 13 + x, 0) : Px(before.get(), x, 0)) << x;
    // Row 1 of the mask is all clear, so the second row keeps every pixel.
    EXPECT_EQ(Px(dst.get(), x, 1), Px(before.get(), x, 1)) << x;
  }
}

TEST(Blit, TemplateAndFillConvertTheColour) {
  BitMapPtr dst(AllocBitMap(9, 2));
  FillBitMapRect(dst.get(), 0, 0, 9, 2, 0x00ABCDEF);
  EXPECT_EQ(Px(dst.get(), 8, 1), 0x00ABCDEFu);
  // Row 0 sets columns 0 and 7 through 0x81 and column 8 through the top bit of its second byte;
  // row 1 is empty, and rows are 2 bytes apart, as MakeTempMask gives for 9 columns.
  uint8_t bits[2 * 2] = {0x81, 0x80, 0x00, 0x00};
  qvPlane t = MakeTempMask(bits, 9, 2);
  BltTemplate(&t, 0, 0, dst.get(), 0, 0, 9, 2, 0x112233);
  EXPECT_EQ(Px(dst.get(), 0, 0), 0x112233u);
  EXPECT_EQ(Px(dst.get(), 7, 0), 0x112233u);
  EXPECT_EQ(Px(dst.get(), 8, 0), 0x112233u);
  EXPECT_EQ(Px(dst.get(), 1, 0), 0x00ABCDEFu);
  EXPECT_EQ(Px(dst.get(), 0, 1), 0x00ABCDEFu);
}

TEST(Blit, OtherDepthsAreLeftAlone) {
  ForeignBitMap f(kPixRGB565, 2, 4, 4);
  BitMapPtr src(testimage::Pattern(4, 4, 3));
  std::vector<uint8_t> before = f.bytes;
  BltBitMap(src.get(), 0, 0, &f.bm, 0, 0, 4, 4);
  BltBitMap(&f.bm, 0, 0, src.get(), 0, 0, 4, 4);
  FillBitMapRect(&f.bm, 0, 0, 4, 4, 0xFFFFFF);
  // Blits to and from the RGB565 bitmap and a fill of it leave its bytes as they were.
  EXPECT_EQ(f.bytes, before);
}

TEST(Plane, BltPlaneModes) {
  // Source row bits 1100, destination 1010 over 4 columns starting at column 6 (mid byte).
  struct Case {
    int mode;
    const char* want;
  } cases[] = {{0, "1110"}, {1, "0010"}, {2, "1100"}, {3, "0110"},
               {4, "1000"}, {5, "1110"}, {6, "1010"}};
  for (auto c : cases) {
    PlanePtr src(AllocMask(12, 1, true)), dst(AllocMask(12, 1, true));
    for (int i = 0; i < 4; ++i) {
      if ("1100"[i] == '1') WriteBitMapPixel(src.get(), 6 + i, 0, 0);
      if ("1010"[i] == '1') WriteBitMapPixel(dst.get(), 6 + i, 0, 0);
    }
    // Columns 6 to 9 cross the byte boundary at column 8; modes 0 and 5 give the OR 1110, 1 clears
    // under the source to 0010, 2 copies 1100, 3 gives the XOR 0110, 4 the AND 1000, and 6 leaves
    // the destination.
    BltPlane(src.get(), 6, 0, dst.get(), 6, 0, 4, 1, c.mode);
    std::string got;
    for (int i = 0; i < 4; ++i) got += MaskBit(dst.get(), 6 + i, 0) ? '1' : '0';
    EXPECT_EQ(got, c.want) << c.mode;
  }
}

TEST(Plane, InvertUnderOnesAndClearUnderZeros) {
  // Allocated without the clear flag, ones gets every byte set by hand; zeros is allocated clear.
  PlanePtr ones(AllocMask(20, 3, false)), zeros(AllocMask(20, 3, true));
  std::memset(ones->data, 0xFF, size_t(ones->bytesPerRow) * 3);
  PlanePtr dst(AllocMask(20, 3, false));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 20; ++x) WriteBitMapPixel(dst.get(), x, y, (x + y) % 3 ? 0 : 1);
  PlanePtr orig(AllocMask(20, 3, false));
  std::memcpy(orig->data, dst->data, size_t(dst->bytesPerRow) * 3);
  // Mode 3 under all ones toggles the 13 x 2 rectangle at (3, 1): columns 3 to 15 of rows 1 and 2.
  BltPlane(ones.get(), 0, 0, dst.get(), 3, 1, 13, 2, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 20; ++x) {
      bool in = x >= 3 && x < 16 && y >= 1;
      EXPECT_EQ(MaskBit(dst.get(), x, y), in != MaskBit(orig.get(), x, y)) << x << "," << y;
    }
  // Mode 4 under all zeros clears columns 2 to 18 of every row, whatever the toggle left.
  BltPlane(zeros.get(), 0, 0, dst.get(), 2, 0, 17, 3, 4);
  for (int y = 0; y < 3; ++y)
    for (int x = 2; x < 19; ++x) EXPECT_FALSE(MaskBit(dst.get(), x, y)) << x;
}

TEST(Plane, FillPlaneRectModesAndClipping) {
  struct Case {
    int mode;
    bool want0, want1;
  } cases[] = {{0, 1, 1}, {1, 0, 0}, {2, 1, 1}, {3, 1, 0}, {4, 0, 1}, {5, 1, 1}, {7, 0, 1}};
  for (auto c : cases) {
    PlanePtr p(AllocMask(11, 2, true));
    // Column 10 of row 1 starts set and column 5 of row 0 clear; mode 7 keeps both, like the
    // unknown pixel mode.
    WriteBitMapPixel(p.get(), 10, 1, 0);
    FillPlaneRect(p.get(), 5, 0, 100, 100, c.mode);  // clipped to 11 x 2
    EXPECT_EQ(MaskBit(p.get(), 5, 0), c.want0) << c.mode;
    EXPECT_EQ(MaskBit(p.get(), 10, 1), c.want1) << c.mode;
    EXPECT_FALSE(MaskBit(p.get(), 4, 0)) << c.mode;
    // Byte 1 of row 0 holds columns 8 to 15; its low five bits, 0x1F, are columns 11 to 15, past
    // the width of 11.
    EXPECT_EQ(p->data[1] & 0x1F, 0) << c.mode;  // bits past the width untouched
  }
  FillPlaneRect(nullptr, 0, 0, 1, 1, 0);
  int32_t a = 5, b = 6;
  // With a null first argument the call still writes 0 to both outputs.
  ClearTwoResults(nullptr, 0, 0, &a, &b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
}

// Whole planes and their parts at every bit offset of source and destination, against the modes
// worked out bit by bit: what lies outside the rectangle (the partial bytes at its two ends, the
// bits past the plane's width) keeps its bits.
TEST(Plane, BltPlaneAndFillAtEveryBitOffsetMatchTheModesBitByBit) {
  constexpr int kW = 45, kH = 3;
  auto noise = [](qvPlane* p, uint32_t seed) {
    for (int i = 0; i < p->bytesPerRow * kH; ++i) {
      seed = seed * 1103515245u + 12345u;
      p->data[i] = static_cast<uint8_t>(seed >> 16);
    }
  };
  auto bit = [](const qvPlane* p, int x, int y) {
    return (p->data[y * p->bytesPerRow + (x >> 3)] >> (7 - (x & 7))) & 1;
  };
  for (int mode = 0; mode <= 5; ++mode) {
    for (int sx = 0; sx < 9; ++sx) {
      for (int dx = 0; dx < 9; ++dx) {
        for (int w : {1, 7, 8, 9, 17, 30, 36}) {
          PlanePtr src(AllocMask(kW, kH, false)), dst(AllocMask(kW, kH, false));
          noise(src.get(), static_cast<uint32_t>(mode * 1000 + sx * 100 + dx * 10 + w));
          noise(dst.get(), static_cast<uint32_t>(w * 77 + dx));
          std::vector<uint8_t> before(dst->data, dst->data + dst->bytesPerRow * kH);
          // Source rows 1 and 2 go to destination rows 0 and 1, so row 2 of the destination must
          // stay as it was.
          BltPlane(src.get(), sx, 1, dst.get(), dx, 0, w, 2, mode);
          for (int y = 0; y < kH; ++y) {
            // Every bit of the row is checked: 45 / 8 + 1 = 6 bytes, 48 bits, so spare bits 45 to
            // 47 are covered; with dx and sx below 9 and w at most 36, the rectangle ends by
            // column 44.
            for (int x = 0; x < dst->bytesPerRow * 8; ++x) {
              const int was = (before[y * dst->bytesPerRow + (x >> 3)] >> (7 - (x & 7))) & 1;
              int want = was;
              if (y < 2 && x >= dx && x < dx + w) {
                const int b = bit(src.get(), sx + x - dx, y + 1);
                // Mode 5 is modelled as the OR, like mode 0, and the last branch as the AND, which
                // only mode 4 reaches here.
                want = mode == 0 || mode == 5 ? (was | b)
                       : mode == 1            ? (was & !b)
                       : mode == 2            ? b
                       : mode == 3            ? (was ^ b)
                                              : (was & b);
              }
              ASSERT_EQ(bit(dst.get(), x, y), want) << "mode " << mode << " sx " << sx << " dx "
                                                    << dx << " w " << w << " at " << x << "," << y;
            }
          }
        }
      }
    }
  }
  for (int mode : {0, 1, 3}) {
    for (int x0 = 0; x0 < 9; ++x0) {
      for (int w : {1, 6, 8, 13, 16, 29, 60}) {
        PlanePtr p(AllocMask(kW, kH, false));
        noise(p.get(), static_cast<uint32_t>(x0 * 31 + w));
        std::vector<uint8_t> before(p->data, p->data + p->bytesPerRow * kH);
        FillPlaneRect(p.get(), x0, 1, w, 5, mode);  // cut to the plane's width and height
        for (int y = 0; y < kH; ++y) {
          for (int x = 0; x < p->bytesPerRow * 8; ++x) {
            const int was = (before[y * p->bytesPerRow + (x >> 3)] >> (7 - (x & 7))) & 1;
            const bool in = y >= 1 && x >= x0 && x < std::min(x0 + w, kW);
            // Mode 1 clears, mode 3 toggles and mode 0 sets; a width of 60 from x0 = 8 is cut at
            // column 45, and the height of 5 from row 1 is cut at row 3.
            const int want = !in ? was : mode == 1 ? 0 : mode == 3 ? !was : 1;
            ASSERT_EQ(bit(p.get(), x, y), want)
                << "mode " << mode << " x " << x0 << " w " << w << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(Blit, ScrollInsideOneBitmap) {
  // Down-right and up-left inside one bitmap: every pixel arrives as it was before the blit.
  for (int d : {1, -1}) {
    // Each direction runs on the scalar path and on the best SIMD level the machine has.
    for (SimdLevel level : {SimdLevel::kScalar, BestSimdLevel()}) {
      SetSimdLevel(level);
      BitMapPtr b(testimage::Pattern(23, 9, 4)), orig(testimage::Pattern(23, 9, 4));
      // For d = 1 the source (0, 0) lies before the destination (2, 2), so copying from the first
      // row forward would read rows already overwritten; for d = -1 the order reverses, and the 21
      // x 7 rectangles overlap either way.
      int s0 = d > 0 ? 0 : 2, d0 = d > 0 ? 2 : 0;
      BltBitMap(b.get(), s0, s0, b.get(), d0, d0, 21, 7);
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 21; ++x)
          ASSERT_EQ(Px(b.get(), d0 + x, d0 + y), Px(orig.get(), s0 + x, s0 + y)) << x << "," << y;
    }
  }
  // The best level is set back so that later tests do not run scalar.
  SetSimdLevel(BestSimdLevel());
}

TEST(Blit, AbsentPlanesAndWrappedRowsDoNothingHarmful) {
  BitMapPtr src(testimage::Pattern(9, 9, 1)), dst(testimage::Pattern(9, 9, 2));
  BitMapPtr want(testimage::Pattern(9, 9, 2));
  qvBitMap empty{};  // no pixels at all
  qvPlane noData{};
  BltMaskBitMap(src.get(), 0, 0, dst.get(), 0, 0, 9, 9, nullptr);
  BltMaskBitMap(src.get(), 0, 0, dst.get(), 0, 0, 9, 9, &noData);
  BltMaskBitMap(nullptr, 0, 0, dst.get(), 0, 0, 9, 9, &noData);
  BltTemplate(nullptr, 0, 0, dst.get(), 0, 0, 9, 9, 0);
  BltTemplate(&noData, 0, 0, dst.get(), 0, 0, 9, 9, 0);
  BltBitMap(&empty, 0, 0, dst.get(), 0, 0, 9, 9);
  BltBitMap(src.get(), 0, 0, &empty, 0, 0, 9, 9);
  FillBitMapRect(&empty, 0, 0, 9, 9, 0);
  FillBitMapRect(nullptr, 0, 0, 9, 9, 0);
  BltPlane(nullptr, 0, 0, &noData, 0, 0, 9, 9, 2);
  // None of the calls above changed the destination: null or dataless masks, templates and bitmaps
  // draw nothing.
  EXPECT_TRUE(testimage::SamePixels(dst.get(), want.get()));
  EXPECT_EQ(ReadBitMapPixel(&empty, 0, 0), 0u);
  // The cast selects the plane overload, whose read of a null plane gives 0.
  EXPECT_EQ(ReadBitMapPixel(static_cast<const qvPlane*>(nullptr), 0, 0), 0u);
  WriteBitMapPixel(&noData, 0, 0, 0);

  // Wrapped rows know no size: the rectangle is the caller's to keep inside, and is used as
  // given (clipped to the bitmap only).
  std::vector<uint8_t> rows(2 * 9, 0xFF);
  qvPlane* wrapped = WrapPlaneRows(rows.data(), 2);
  // Two bytes of 0xFF per row cover 16 columns, so every bit the 9 x 9 blit reads is set and the
  // whole rectangle is copied, down to (8, 8).
  BltMaskBitMap(src.get(), 0, 0, dst.get(), 0, 0, 9, 9, wrapped);
  EXPECT_EQ(Px(dst.get(), 8, 8), Px(src.get(), 8, 8));
  FreeMaskOrAlpha(wrapped);
}
