// Strings above 2 GiB: the concatenation buffer may not double past what the allocator accepts,
// and the length limit keeps its own error. Needs about 5 GB of memory.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/errors.h"
#include "tests/vm/state_fixture.h"

namespace qv::testing {
namespace {

// MemAvailable from the kernel, in bytes; 0 when unknown.
uint64_t AvailableMemory() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t kb = 0;
  std::string unit;
  while (in >> key >> kb >> unit) {
    if (key == "MemAvailable:") return kb << 10;
  }
  return 0;
}

class StringLimitTest : public StateTest {};

TEST_F(StringLimitTest, StringsAboveTwoGigabytesAreBuiltAndTheLimitIsItsOwnError) {
  if (AvailableMemory() < (uint64_t(6) << 30)) GTEST_SKIP() << "needs 6 GB of free memory";
  constexpr size_t kPiece = size_t(4) << 20;
  const std::string piece(kPiece, 'q');
  VmSetGCThreshold(L, 0xFFFFFFFFu);  // nothing is collected between the steps

  // 512 pieces and a byte make a string of 2 GiB + 1, written piece by piece into one text block.
  // Then that string, a piece and that string again (4294967298 bytes, above the limit of
  // 4294967293, too long for a text block) join through the concatenation buffer: the first
  // string sizes it at 2 GiB + 1, and the piece grows it, where doubling it used to go past the
  // allocator's largest block and fail with ERR_MEM; the second string is above the limit.
  size_t length = 0;
  char first = 0, last = 0;
  const int32_t status = Protected([&](qvScriptState* L) {
    ASSERT_TRUE(VmCheckStack(L, 520));
    // The same string each time: made afresh, each piece was hashed and compared whole.
    VmPushLString(L, piece.data(), piece.size());
    for (int i = 1; i < 512; ++i) VmPushValue(L, -1);
    VmPushString(L, "x");
    VmConcat(L, 513);
    length = VmStrLen(L, -1);
    const char* s = VmToString(L, -1);
    first = s[0];
    last = s[length - 1];
    VmPushLString(L, piece.data(), piece.size());
    VmPushValue(L, -2);
    VmConcat(L, 3);
  });
  EXPECT_EQ(length, (size_t(2) << 30) + 1);
  EXPECT_EQ(first, 'q');
  EXPECT_EQ(last, 'x');
  EXPECT_EQ(status, ERR_INTERNAL);
  VmSetGCThreshold(L, 0);
}

}  // namespace
}  // namespace qv::testing
