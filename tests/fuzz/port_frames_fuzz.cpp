// Fuzz target of the message ports' wire records as the listener reads them from a peer: the input
// is a stream of records (a 32-bit length in the machine's order, then the block), read while the
// length is one the listener accepts and the bytes are there. A block taken as well formed holds
// a port name and a text that both end inside it; a block made as a sender makes it, from the
// input's words, is always well formed.
// With QV_FUZZ_REPLAY the same entry function replays the committed corpus as a unit test.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/os/port_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  while (size - at >= sizeof(uint32_t)) {
    uint32_t length;
    std::memcpy(&length, data + at, sizeof length);
    at += sizeof length;
    if (!qv::PortBlockSizeValid(length)) break;
    if (length > size - at) break;  // the peer stopped sending
    // An exact-size block, as the listener allocates it.
    std::unique_ptr<char[]> block(new char[length]);
    std::memcpy(block.get(), data + at, length);
    at += length;
    if (!qv::PortBlockWellFormed(block.get(), length)) continue;
    size_t name = std::strlen(block.get());
    const char* text = block.get() + name + 1;
    if (name + 1 >= length || std::memchr(text, 0, length - name - 1) == nullptr) __builtin_trap();
  }

  // A sender's block: port name, zero, text, zero.
  std::string whole(reinterpret_cast<const char*>(data), size);
  std::string port = whole.c_str();
  std::string text = port.size() < size ? std::string(whole.c_str() + port.size() + 1) : "";
  std::string block = port + '\0' + text + '\0';
  if (block.size() <= qv::kMaxPortBlock &&
      (!qv::PortBlockSizeValid(uint32_t(block.size())) ||
       !qv::PortBlockWellFormed(block.data(), uint32_t(block.size())))) {
    __builtin_trap();
  }
  return 0;
}

#ifdef QV_FUZZ_REPLAY
#include "tests/fuzz/replay.h"

TEST(PortFramesFuzz, ReplayCorpus) {
  int files = qv::fuzz::ReplayCorpus(QV_FUZZ_CORPUS, [](const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  });
  EXPECT_GT(files, 0);
}
#endif
