// The effect table and the rules every family shares: step sizes and counts, the reverse twins,
// the random draw of an effect, the names, and the player's own rand.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/errors.h"
#include "base/random.h"
#include "base/support.h"
#include "transitions/transitions.h"

namespace qv {
namespace {

TEST(FXStepSize, SpeedsAndDivisors) {
  struct Case {
    int32_t speed, size, want;
  } cases[] = {
      {-1, 640, 9},                 // 640 / 70
      {-2, 640, 21},                // 640 / 30
      {-3, 640, 3},                 // 640 / 200
      {-3, 100, 1},                 // 0 raised to 1
      {5, 100, 5},                  // a speed is the step itself
      {0, 100, 1},   {-4, 640, 1},  // DEFAULTSPEED is not a speed here: a step of 1
      {-7, 640, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FXStepSize(c.speed, c.size, 70, 30, 200), c.want) << c.speed << " " << c.size;
  }
}

TEST(FXStepCount, RoundsUpAndAddsTheLastFrame) {
  struct Case {
    int32_t size, step, exact, want;
  } cases[] = {
      {0, 4, 0, 1},  {-5, 4, 0, 1},
      {10, 4, 0, 4}, {10, 4, 1, 3},
      {8, 4, 1, 2},  {8, 4, 0, 3},
      {1, 1, 0, 2},  {2147483647, 1, 0, 2147483647},  // held to the int range
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FXStepCount(c.size, c.step, c.exact), c.want) << c.size << " " << c.step;
  }
}

TEST(FXReverseTwin, SwapsTheDirectedPairsOnly) {
  const std::pair<int32_t, int32_t> twins[] = {{24, 25}, {26, 27}, {30, 31}, {32, 33},
                                               {38, 88}, {42, 92}, {46, 96}};
  for (auto [a, b] : twins) {
    EXPECT_EQ(FXReverseTwin(a), b);
    EXPECT_EQ(FXReverseTwin(b), a);
  }
  for (int32_t id : {0, 13, 23, 28, 29, 34, 37, 47, 87, 97, 139}) EXPECT_EQ(FXReverseTwin(id), id);
}

TEST(PickRandomEffect, NeverTheUnnamedOrRandomIdNorABGPicOnlyEffectForObjects) {
  SeedRandom48(12345);
  std::set<int32_t> seen;
  for (int i = 0; i < 10000; ++i) {
    int32_t id = PickRandomEffect(true);
    ASSERT_GE(id, 0);
    ASSERT_LT(id, kFXEffectCount);
    ASSERT_NE(id, kFXUnnamedEffect);
    ASSERT_TRUE(FXEffectRow(id).objects) << id;
    seen.insert(id);
  }
  // Gates, pushes, slides, cards, zooms, crushes, flip coins, turn-downs and PIXELZOOM2 never come.
  for (int32_t id : {74, 78, 101, 111, 118, 120, 124, 128, 133}) EXPECT_EQ(seen.count(id), 0u);
  for (int i = 0; i < 10000; ++i) {
    int32_t id = PickRandomEffect(false);
    ASSERT_NE(id, kFXUnnamedEffect);
    ASSERT_LT(id, kFXEffectCount);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 139u);  // every named effect comes up
}

TEST(PickRandomEffect, FollowsTheSeeded48BitGenerator) {
  SeedRandom48(7);
  std::vector<int32_t> want;
  while (want.size() < 20) {
    auto r = static_cast<int32_t>(Random48() * 141.0);
    if (r != 113 && r != 140) want.push_back(r);
  }
  SeedRandom48(7);
  for (int32_t w : want) EXPECT_EQ(PickRandomEffect(false), w);
}

TEST(EffectNames, EveryIdButTheUnnamedOneWithFourScrollAliases) {
  std::set<std::string> names;
  std::set<int32_t> ids;
  for (const qvFXName& n : FXEffectNames()) {
    EXPECT_TRUE(names.insert(n.name).second) << n.name;
    ids.insert(n.id);
  }
  EXPECT_EQ(names.size(), 143u);
  EXPECT_EQ(ids.size(), 139u);
  EXPECT_EQ(ids.count(kFXUnnamedEffect), 0u);
  for (auto [name, id] : {std::pair{"HSTRIPES", 0},
                          {"VBLINDS128", 23},
                          {"BARS", 28},
                          {"QUARTERS", 29},
                          {"SCROLLWEST", 47},
                          {"SCROLLSOUTH", 50},
                          {"PUSHLEFT", 78},
                          {"SUN", 114},
                          {"DISSOLVE", 139}}) {
    EXPECT_EQ(names.count(name), 1u) << name;
    bool found = false;
    for (const qvFXName& n : FXEffectNames()) found |= std::string(n.name) == name && n.id == id;
    EXPECT_TRUE(found) << name;
  }
}

TEST(EffectTable, RowsNotBuiltYetRefuseFromPhaseZero) {
  qvFXContext c{};
  c.phase = 0;
  EXPECT_EQ(FXStepUnbuilt(&c, nullptr), ERR_UNIMPLCMD);
  c.phase = 2;
  EXPECT_EQ(FXStepUnbuilt(&c, nullptr), 0);
  EXPECT_EQ(FXEffectRow(kFXUnnamedEffect).step, nullptr);
  // The built families: none needs the old picture, none seeks.
  for (int32_t id = 0; id <= 29; ++id) {
    EXPECT_NE(FXEffectRow(id).step, &FXStepUnbuilt) << id;
    EXPECT_FALSE(FXEffectRow(id).seekable);
    EXPECT_EQ(FXEffectRow(id).oldPicture, FXOldPicture::kNever);
  }
}

// The C standard's sample generator, which the stripes' random sizes draw from: its first
// values from seed 1 are the well-known sequence.
TEST(Random, IsTheStandardSample) {
  SeedRandom(1);
  const int32_t want[] = {16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419};
  for (int32_t w : want) EXPECT_EQ(Random(), w);
  SeedRandom(42);
  int32_t first = Random();
  SeedRandom(42);
  EXPECT_EQ(Random(), first);
}

}  // namespace
}  // namespace qv
