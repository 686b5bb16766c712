// Curtains and lines through the runner: every effect over awkward sizes and speeds ends exactly
// on its picture touching nothing else, and single frames follow each effect's bands and lines.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fx_fixture.h"

namespace qv::fxtest {
namespace {

constexpr int32_t kVOpenCurtain = 24, kVCloseCurtain = 25, kHOpenCurtain = 26, kHCloseCurtain = 27,
                  kVLines2 = 34, kHLines2 = 35, kHLines = 36, kVLines = 37;

TEST_F(FXFamilyTest, CurtainsAndLinesEndOnTheBrushAndTouchNothingElse) {
  Open(50, 110);
  const std::pair<int32_t, int32_t> sizes[] = {{37, 23}, {1, 7}, {9, 1}, {2, 3}, {37, 101}};
  for (auto [w, h] : sizes) {
    ASSERT_NE(PatternBrush(1, w, h), nullptr);
    for (int32_t effect : {24, 25, 26, 27, 34, 35, 36, 37}) {
      for (int32_t speed : {-1, -2, 1, 7, 500}) {
        SweepBrush(this, display, effect, speed, w, h, 5, 3);
        if (HasFailure()) return;
      }
    }
  }
}

TEST_F(FXFamilyTest, CurtainsOpenFromTheMiddleAndCloseFromTheEdgesInBandsOfStepPlusOne) {
  Open(40, 40);
  ASSERT_NE(PatternBrush(1, 10, 6), nullptr);
  // 10 columns at speed 1: bands of 2; the middle 4-5, then 2-3 and 6-7, then 0-1 and 8-9.
  ExpectFrames(this, display, kVOpenCurtain, 1, 10, 6, 3,
               [](int32_t f, int32_t x, int32_t) { return x >= 6 - 2 * f && x < 4 + 2 * f; });
  // Speed 5 is cut to a quarter of 10 (2): bands of 3, the lower edge's 4-6 and the upper's
  // 3-5, then 7-9 and 0-2.
  ExpectFrames(this, display, kVOpenCurtain, 5, 10, 6, 2,
               [](int32_t f, int32_t x, int32_t) { return f == 2 || (x >= 3 && x < 7); });
  // Closing on 6 rows at speed 1: rows 0-1 and 4-5, then the middle 2-3; a third frame (a at
  // half the height) draws again what is there.
  auto closing = [](int32_t f, int32_t, int32_t y) { return f >= 2 || y < 2 || y >= 4; };
  ExpectFrames(this, display, kHCloseCurtain, 1, 10, 6, 3, closing);
  // A step above half the height (4 of 6) runs as a step of 1, not as one band of 5.
  ExpectFrames(this, display, kHCloseCurtain, 4, 10, 6, 3, closing);
}

TEST_F(FXFamilyTest, LinesDrawEveryOtherLineThenTheRestBack) {
  Open(40, 40);
  // VLINES on 4 columns draws the columns 0, 2, 3, 3, 1 (five frames, W + 1).
  ASSERT_NE(PatternBrush(1, 4, 3), nullptr);
  const int32_t order[] = {0, 2, 3, 3, 1};
  auto shownBy = [&order](int32_t f, int32_t k) {
    for (int32_t i = 0; i < f; ++i)
      if (order[i] == k) return true;
    return false;
  };
  ExpectFrames(this, display, kVLines, -1, 4, 3, 5,
               [&](int32_t f, int32_t x, int32_t) { return shownBy(f, x); });
  ExpectFrames(this, display, kVLines, 99, 4, 3, 5,  // no speed: the speed is left alone
               [&](int32_t f, int32_t x, int32_t) { return shownBy(f, x); });
  // HLINES on 5 rows: 0, 2, 4, then 4 (c = 6: k = 4, even, 5 held to 4), 3 (c = 8) and 1.
  ASSERT_NE(PatternBrush(1, 3, 5), nullptr);
  const int32_t rows[] = {0, 2, 4, 4, 3, 1};
  ExpectFrames(this, display, kHLines, -1, 3, 5, 6, [&rows](int32_t f, int32_t, int32_t y) {
    for (int32_t i = 0; i < f; ++i)
      if (rows[i] == y) return true;
    return false;
  });
  // VLINES2 on 5 columns: 0 and 3, 2 and 1, then 4 and 0 (b held at 0), then 4 again: the
  // even columns from the left, the odd from the last odd one leftwards.
  ASSERT_NE(PatternBrush(1, 5, 2), nullptr);
  ExpectFrames(this, display, kVLines2, -1, 5, 2, 4, [](int32_t f, int32_t x, int32_t) {
    const int32_t at[] = {0, 3, 2, 1, 4, 0, 4, 0};
    for (int32_t i = 0; i < 2 * f; ++i)
      if (at[i] == x) return true;
    return false;
  });
  // HLINES2 on 4 rows: 0 and 3, 2 and 1, then the last frame draws 3 and 0 again.
  ASSERT_NE(PatternBrush(1, 2, 4), nullptr);
  ExpectFrames(this, display, kHLines2, -1, 2, 4, 3,
               [](int32_t f, int32_t, int32_t y) { return f >= 2 || y == 0 || y == 3; });
}

TEST_F(FXFamilyTest, CurtainsAndLinesOnABGPicEndOnItInPictureAndWindow) {
  Open(20, 20);
  for (int32_t effect : {kVOpenCurtain, kVCloseCurtain, kHOpenCurtain, kHCloseCurtain, kVLines2,
                         kHLines2, kHLines, kVLines}) {
    SCOPED_TRACE(effect);
    qvObjectId id{2, nullptr};
    qvBGPic* bgpic = nullptr;
    ASSERT_EQ(CreateColorBGPic(&id, false, 20, 20, 0, &bgpic), 0);
    Paint(bgpic->current.bitmap, PatternPixel);
    qvFXContext r = MakeFXRequest(nullptr, kFXBGPic);
    r.objectId = id;
    r.effect = effect;
    Observed o;
    EXPECT_GE(Run(r, &o), 1);
    std::vector<uint32_t> window = Window();
    ASSERT_EQ(window.size(), 400u);
    for (int32_t j = 0; j < 20; ++j) {
      for (int32_t i = 0; i < 20; ++i) {
        ASSERT_EQ(Pixel(display->displayBitmap, i, j), PatternPixel(i, j));
        ASSERT_EQ(window[static_cast<size_t>(j) * 20 + i] & 0xFFFFFF, PatternPixel(i, j));
      }
    }
    qvObjectId white{3, nullptr};
    qvBGPic* plain = nullptr;
    ASSERT_EQ(CreateColorBGPic(&white, false, 20, 20, kWhite, &plain), 0);
    ASSERT_EQ(DisplayBGPicCore(nullptr, white, kPositionNotGiven, kPositionNotGiven, nullptr), 0);
    ASSERT_EQ(DeleteBGPicNode(nullptr, id, true), 0);
  }
}

}  // namespace
}  // namespace qv::fxtest
