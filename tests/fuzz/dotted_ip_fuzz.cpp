// Fuzz target of the dotted IP addresses (ParseDottedIP), which the network commands take from
// scripts and from what peers send: the input up to its first zero byte, in an exact-size copy.
// An address that reads, written back as four decimal numbers, reads to the same address, and
// that writing equals the text when the text has no leading zeros.
// With QV_FUZZ_REPLAY the same entry function replays the committed corpus as a unit test.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/netstream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  std::unique_ptr<char[]> exact(new char[text.size() + 1]);
  std::memcpy(exact.get(), text.c_str(), text.size() + 1);
  uint32_t ip = 0;
  if (!qv::ParseDottedIP(exact.get(), &ip)) return 0;
  char written[16];
  std::snprintf(written, sizeof written, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 255, (ip >> 8) & 255,
                ip & 255);
  uint32_t back = 0;
  if (!qv::ParseDottedIP(written, &back) || back != ip) __builtin_trap();
  // The text read holds only digits and dots: a part with a leading zero is written shorter.
  bool leadingZero = false;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    leadingZero |= (i == 0 || text[i - 1] == '.') && text[i] == '0' && text[i + 1] != '.';
  }
  if (!leadingZero && text != written) __builtin_trap();
  return 0;
}

#ifdef QV_FUZZ_REPLAY
#include "tests/fuzz/replay.h"

TEST(DottedIpFuzz, ReplayCorpus) {
  int files = qv::fuzz::ReplayCorpus(QV_FUZZ_CORPUS, [](const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  });
  EXPECT_GT(files, 0);
}
#endif
