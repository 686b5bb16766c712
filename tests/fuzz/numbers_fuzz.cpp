// Fuzz target of the number texts of Val and ToNumber: the input after its first byte, cut at its
// first zero byte as a script string reaches Val, is read by Val's reader (ParseNumber), by the
// machine's own reading (ToNumber in base 10) and as an unsigned number in a base from 2 to 36
// that the first byte picks. Checks: Val takes no more than the text and reads its own prefix
// back the same; what the machine reads, written with 17 digits, reads back the same; a number
// read in a base, written in that base, reads back the same.
// With QV_FUZZ_REPLAY the same entry function replays the committed corpus as a unit test.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/options.h"
#include "libs/string/string_args.h"
#include "vm/ops.h"

namespace {

// An exact-size copy with a terminator, so that a read past either is caught.
std::unique_ptr<char[]> Copy(const char* text, size_t length) {
  std::unique_ptr<char[]> copy(new char[length + 1]);
  std::memcpy(copy.get(), text, length);
  copy[length] = '\0';
  return copy;
}

bool Same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int base = 2 + data[0] % 35;
  const auto* bytes = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;

  // Val.
  auto text = Copy(bytes, length);
  size_t used = 0;
  int error = 0;
  double value = qv::ParseNumber(text.get(), &used, &error);
  if (used > std::strlen(text.get())) __builtin_trap();
  if (error == 0) {
    auto prefix = Copy(text.get(), used);
    size_t usedAgain = 0;
    int errorAgain = 0;
    double again = qv::ParseNumber(prefix.get(), &usedAgain, &errorAgain);
    if (errorAgain != 0 || usedAgain != used || !Same(again, value)) __builtin_trap();
  }

  // ToNumber in base 10: the whole string, zero bytes and all.
  auto exact = std::unique_ptr<char[]>(new char[length == 0 ? 1 : length]);
  std::memcpy(exact.get(), bytes, length);
  double number = 0;
  if (qv::VmStringToNumber(exact.get(), length, &number) && std::isfinite(number)) {
    char written[64];
    int n = std::snprintf(written, sizeof written, "%.17g", number);
    double back = 0;
    if (!qv::VmStringToNumber(written, size_t(n), &back) || !Same(back, number)) __builtin_trap();
  }

  // ToNumber in another base.
  uint32_t word = qv::strlib::ReadUnsignedInBase(exact.get(), length, base);
  char digits[40];
  int at = sizeof digits;
  uint32_t rest = word;
  do {
    int d = int(rest % uint32_t(base));
    digits[--at] = char(d < 10 ? '0' + d : 'a' + d - 10);
    rest /= uint32_t(base);
  } while (rest != 0);
  if (qv::strlib::ReadUnsignedInBase(digits + at, sizeof digits - size_t(at), base) != word)
    __builtin_trap();
  return 0;
}

#ifdef QV_FUZZ_REPLAY
#include "tests/fuzz/replay.h"

TEST(NumbersFuzz, ReplayCorpus) {
  int files = qv::fuzz::ReplayCorpus(QV_FUZZ_CORPUS, [](const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  });
  EXPECT_GT(files, 0);
}
#endif
