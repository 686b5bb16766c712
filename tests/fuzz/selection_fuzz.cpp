// Fuzz target of what other programs send the clipboard: the TARGETS list an owner answers with,
// and the property of a MULTIPLE request (pairs of a target and a property) that a requestor
// leaves for the player. The first input byte picks the format and whether bytes were left
// unread; the rest is the property, given as the whole items it holds. Checks: the list holds
// every whole word of the answer; the MULTIPLE answer keeps every target, serves a pair only when
// it names a property, a target other than MULTIPLE and one the player has, and clears the rest.
// With QV_FUZZ_REPLAY the same entry function replays the committed corpus as a unit test.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/x11/selection_data.h"

namespace {

constexpr qv::qvAtomWord kMultiple = 300;

// The forms the player has in this run: atoms below 8 and a few picked ones.
bool Has(qv::qvAtomWord target) { return target < 8 || target == 0x1234 || target == kMultiple; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int formats[4] = {32, 16, 8, 0};
  const int format = formats[data[0] & 3];
  const unsigned long after = (data[0] >> 2) & 1 ? data[0] >> 3 : 0;
  const size_t bytes = size - 1;
  // Exact-size copies, as Xlib hands them over.
  std::unique_ptr<uint8_t[]> property(new uint8_t[bytes == 0 ? 1 : bytes]);
  std::memcpy(property.get(), data + 1, bytes);

  std::vector<qv::qvAtomWord> targets = qv::ReadAtomList(property.get(), bytes);
  if (targets.size() != bytes / sizeof(qv::qvAtomWord)) __builtin_trap();
  if (!targets.empty() &&
      std::memcmp(targets.data(), property.get(), targets.size() * sizeof(qv::qvAtomWord)) != 0) {
    __builtin_trap();
  }

  // Xlib counts format-32 items in longs, the others in their own size.
  unsigned long items = format == 32 ? bytes / sizeof(long) : format == 16 ? bytes / 2 : bytes;
  std::vector<qv::qvAtomWord> pairs;
  std::vector<std::pair<qv::qvAtomWord, qv::qvAtomWord>> served;
  bool ok = qv::AnswerMultiple(
      property.get(), format, items, after, kMultiple,
      [&](qv::qvAtomWord target, qv::qvAtomWord prop) {
        served.emplace_back(target, prop);
        return Has(target);
      },
      &pairs);
  if (ok != (format == 32 && items % 2 == 0 && after == 0)) __builtin_trap();
  if (!ok) return 0;
  if (pairs.size() != items) __builtin_trap();
  size_t calls = 0;
  for (size_t i = 0; i < items; i += 2) {
    qv::qvAtomWord target = targets[i], asked = targets[i + 1];
    if (pairs[i] != target) __builtin_trap();
    bool serve = asked != 0 && target != kMultiple;
    if (serve) {
      if (calls >= served.size() || served[calls] != std::make_pair(target, asked))
        __builtin_trap();
      ++calls;
    }
    if (pairs[i + 1] != (serve && Has(target) ? asked : 0)) __builtin_trap();
  }
  if (calls != served.size()) __builtin_trap();
  return 0;
}

#ifdef QV_FUZZ_REPLAY
#include "tests/fuzz/replay.h"

TEST(SelectionFuzz, ReplayCorpus) {
  int files = qv::fuzz::ReplayCorpus(QV_FUZZ_CORPUS, [](const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  });
  EXPECT_GT(files, 0);
}
#endif
