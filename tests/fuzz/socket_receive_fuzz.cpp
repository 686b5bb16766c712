// Fuzz target of the readers of socket data that scripts receive (ReceiveData's three modes, and
// the line reader of the transfer client): the input is what a peer sends, fed from memory in
// pieces. Its first byte: the piece size (low bits, 0 as much as asked) and whether the peer
// stalls at the end instead of closing (high bit); then eight receive steps of a byte each (low
// two bits the mode: all with and without waiting, a count of bytes, a line; the rest its count
// or line limit); the rest is the data. What the receives deliver must be the data in its order,
// less the carriage returns and line feeds a line read takes; a counted receive that is done has
// exactly its count, and a line no line feed. With QV_FUZZ_REPLAY the same entry function replays
// the committed corpus as a unit test.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/errors.h"
#include "core/netstream.h"
#include "platform/sockets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  constexpr size_t kSteps = 8;
  if (size < 1 + kSteps) return 0;
  const size_t piece = data[0] & 0x1F;
  const bool stall = (data[0] & 0x80) != 0;
  const uint8_t* steps = data + 1;
  const std::string input(reinterpret_cast<const char*>(data + 1 + kSteps), size - 1 - kSteps);
  qvSocketStream* stream = NewMemoryStream(input.data(), input.size(), piece, stall, nullptr);
  qvNetContext ctx;
  InitNetContext(&ctx, nullptr, 1);
  size_t at = 0;  // how far into the input the delivered bytes reach
  for (size_t i = 0; i < kSteps; ++i) {
    const int kind = steps[i] & 3;
    const uint64_t n = steps[i] >> 2;
    qvStringSink sink;
    bool done = false;
    uint64_t moved = 0;
    int32_t status = 0;
    if (kind == 0) {
      status = StreamReceive(&ctx, stream, kReceiveAll, 0, (n & 1) != 0, &sink, &done, &moved);
    } else if (kind == 1) {
      status = StreamReceive(&ctx, stream, kReceiveBytes, n * n + 1, true, &sink, &done, &moved);
      if (done && sink.text.size() != n * n + 1) __builtin_trap();
    } else if (kind == 2) {
      const uint64_t limit = n == 0 ? UINT64_MAX : n;
      status = StreamReceive(&ctx, stream, kReceiveLine, 0, true, &sink, &done, &moved, limit);
      if (sink.text.find('\n') != std::string::npos) __builtin_trap();
    } else {
      std::string line;
      status = ReadStreamLine(&ctx, stream, &line, &moved, n == 0 ? UINT64_MAX : n * 4);
      if (line.size() > 1023 || line.find('\n') != std::string::npos) __builtin_trap();
      // A cut line's tail is skipped: only what the stream gave up can be checked.
      if (moved > input.size() - at) __builtin_trap();
      at += moved;
      if (status != 0 && status != kSockTimeout && status != kSockClosed &&
          status != kRecvTooLong) {
        __builtin_trap();
      }
      continue;
    }
    if (status != 0 && status != kSockTimeout && status != kSockClosed && status != kRecvTooLong) {
      __builtin_trap();
    }
    // The bytes delivered are the next ones of the input; a line read drops the carriage
    // returns and takes the line feed that ends it without passing it on.
    if (moved > input.size() - at) __builtin_trap();
    std::string expected = input.substr(at, moved);
    if (kind == 2) {
      expected.erase(std::remove(expected.begin(), expected.end(), '\r'), expected.end());
      if (done && !expected.empty() && expected.back() == '\n') expected.pop_back();
    }
    if (sink.text != expected) __builtin_trap();
    at += moved;
  }
  FreeSocketStream(stream);
  return 0;
}

#ifdef QV_FUZZ_REPLAY
#include "tests/fuzz/replay.h"

TEST(SocketReceiveFuzz, ReplayCorpus) {
  int files = qv::fuzz::ReplayCorpus(QV_FUZZ_CORPUS, [](const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  });
  EXPECT_GT(files, 0);
}
#endif
