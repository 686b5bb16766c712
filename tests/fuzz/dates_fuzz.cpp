// Fuzz target of the date texts that CompareDates reads: the input after its first byte, cut at a
// 0xFF byte, is two texts compared both ways (the first byte's low bit asks for the date parts
// only). A text compares equal to itself, and the two orders agree. Then two dates made from the
// input's bytes go through FormatLongDate and compare as their fields do.
// (GetDateNum takes only a kind number and reads no text.)
// With QV_FUZZ_REPLAY the same entry function replays the committed corpus as a unit test.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>

#include "core/dates.h"
#include "platform/time.h"

namespace {

int Compare(const std::string& a, const std::string& b, bool dateOnly, bool* valid) {
  // Exact-size copies, so that a read past either text is caught.
  std::unique_ptr<char[]> ca(new char[a.size()]);
  std::unique_ptr<char[]> cb(new char[b.size()]);
  std::memcpy(ca.get(), a.data(), a.size());
  std::memcpy(cb.get(), b.data(), b.size());
  int result = -1;
  *valid = qv::CompareDates(ca.get(), a.size(), cb.get(), b.size(), dateOnly, &result);
  if (*valid && (result < 0 || result > 2)) __builtin_trap();
  return result;
}

qv::qvLocalTime DateFrom(const uint8_t* p) {
  qv::qvLocalTime t{};
  t.year = 1000 + (p[0] | p[1] << 8) % 9000;
  t.month = 1 + p[2] % 12;
  t.day = 1 + p[3] % 31;
  t.hour = p[4] % 24;
  t.minute = p[5] % 60;
  t.second = p[6] % 60;
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  bool dateOnly = data[0] & 1;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t cut = text.find('\xFF');
  std::string a = text.substr(0, cut);
  std::string b = cut != std::string::npos ? text.substr(cut + 1) : a;

  bool validA = false, validB = false, validAB = false, validBA = false;
  if (Compare(a, a, dateOnly, &validA) != 0 && validA) __builtin_trap();
  if (Compare(b, b, dateOnly, &validB) != 0 && validB) __builtin_trap();
  int ab = Compare(a, b, dateOnly, &validAB);
  int ba = Compare(b, a, dateOnly, &validBA);
  if (validAB != (validA && validB) || validBA != validAB) __builtin_trap();
  if (validAB && (ab == 0) != (ba == 0)) __builtin_trap();
  if (validAB && ab != 0 && ab + ba != 3) __builtin_trap();

  // Dates from the bytes, written and compared.
  if (size >= 14) {
    qv::qvLocalTime x = DateFrom(data), y = DateFrom(data + 7);
    char fx[qv::kLongDateSize], fy[qv::kLongDateSize];
    qv::FormatLongDate(x, fx);
    qv::FormatLongDate(y, fy);
    if (std::strlen(fx) != 20 || std::strlen(fy) != 20) __builtin_trap();
    auto key = [&](const qv::qvLocalTime& t) {
      return dateOnly ? std::make_tuple(t.year, t.month, t.day, 0, 0, 0)
                      : std::make_tuple(t.year, t.month, t.day, t.hour, t.minute, t.second);
    };
    int expected = key(x) == key(y) ? 0 : key(x) > key(y) ? 1 : 2;
    size_t length = dateOnly ? 11 : 20;
    int result = -1;
    if (!qv::CompareDates(fx, length, fy, length, dateOnly, &result) || result != expected)
      __builtin_trap();
  }
  // Fields out of range still give a terminated text within the buffer.
  if (size >= 25) {
    qv::qvLocalTime wild{};
    std::memcpy(&wild, data + 1, std::min(sizeof wild, size - 1));
    char out[qv::kLongDateSize];
    qv::FormatLongDate(wild, out);
    if (std::memchr(out, 0, sizeof out) == nullptr) __builtin_trap();
  }
  return 0;
}

#ifdef QV_FUZZ_REPLAY
#include "tests/fuzz/replay.h"

TEST(DatesFuzz, ReplayCorpus) {
  int files = qv::fuzz::ReplayCorpus(QV_FUZZ_CORPUS, [](const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  });
  EXPECT_GT(files, 0);
}
#endif
