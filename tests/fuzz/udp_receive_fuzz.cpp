// Fuzz target of UDP datagrams as scripts receive them: a UDP object of the network library bound
// to the loopback interface, and a peer socket that sends it datagrams the input makes. The input
// is a sequence of steps, a byte each with what follows: send a datagram (empty, short, or longer
// than the receive buffer, its bytes from the input), ReceiveUDPData with its default maximum or
// with one from a table (0, 1, the buffer's size and one past it, a negative one, ...), and the
// dispatcher's poll of "onreceiveudpdata". Every receive must hand over the oldest datagram
// waiting, cut to the maximum and to the buffer, with the peer's address and port, or the empty
// answer when none waits; the poll reports a waiting datagram once until it is read. With
// QV_FUZZ_REPLAY the same entry function replays the committed corpus as a unit test.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

#include "core/errors.h"
#include "core/registry.h"
#include "libs/libraries.h"
#include "libs/network/network.h"
#include "platform/sockets.h"
#include "tests/fuzz/byte_reader.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kId = 1;  // the UDP object's number
// The most datagrams and bytes in flight at once, well inside the socket's receive buffer so that
// the kernel never drops one the model expects.
constexpr size_t kMaxQueued = 16;
constexpr size_t kMaxQueuedBytes = 48 * 1024;
// How long a receive may wait for a datagram already sent to arrive (loopback delivers at once
// but for a softirq deferred on a busy machine).
constexpr int64_t kArrivalMs = 5000;

struct Peer {
  qv::qvScriptState* L;
  int32_t receiver;  // the UDP object's socket
  int32_t sender;
  uint16_t senderPort;
  uint16_t receiverPort;
};

const Peer& Setup() {
  static const Peer peer = [] {
    using namespace qv;
    Peer p{};
    p.L = VmOpenState(CoreVmHost());
    SetProcessVm(p.L);
    if (OpenLibrary(p.L, kNetworkLibrary) != 0) std::abort();
    VmPushString(p.L, "createudpobject");
    VmGetTable(p.L, kGlobalsIndex);
    VmPushNumber(p.L, kId);
    VmPushNumber(p.L, 0);
    VmPushString(p.L, "127.0.0.1");
    if (VmPCall(p.L, 3, 0, 0) != 0) std::abort();
    int32_t code = 0;
    auto* udp = reinterpret_cast<qvNetUDPObject*>(
        FindNetObject(kObjectUdpObject, {kId, nullptr}, &code));
    if (udp == nullptr) std::abort();
    p.receiver = udp->socket;
    qvSockAddr local;
    if (GetSocketLocal(p.receiver, &local) != 0) std::abort();
    p.receiverPort = local.port;
    if (CreateSocket(&p.sender, true) != 0 || BindSocket(p.sender, {0x7F000001, 0}) != 0 ||
        GetSocketLocal(p.sender, &local) != 0) {
      std::abort();
    }
    p.senderPort = local.port;
    return p;
  }();
  return peer;
}

qv::qvNetUDPObject* Object() {
  int32_t code = 0;
  return reinterpret_cast<qv::qvNetUDPObject*>(
      qv::FindNetObject(qv::kObjectUdpObject, {kId, nullptr}, &code));
}

// ReceiveUDPData(kId[, maximum]) checked against the oldest datagram the model holds.
void Receive(const Peer& p, std::deque<std::string>* queued, bool withMaximum, int64_t maximum) {
  using namespace qv;
  if (!queued->empty() && PeekSocket(p.receiver, true, kArrivalMs, nullptr) != 0) {
    __builtin_trap();  // a datagram sent over loopback never came
  }
  VmPushString(p.L, "receiveudpdata");
  VmGetTable(p.L, kGlobalsIndex);
  VmPushNumber(p.L, kId);
  if (withMaximum) VmPushNumber(p.L, static_cast<double>(maximum));
  const int32_t status = VmPCall(p.L, withMaximum ? 2 : 1, 3, 0);
  if (withMaximum && maximum < 0) {
    if (status == 0) __builtin_trap();  // a negative maximum is refused before any receive
    VmSetTop(p.L, 0);
    return;
  }
  if (status != 0) __builtin_trap();
  const std::string data(VmToString(p.L, -3), VmStrLen(p.L, -3));
  const std::string address = VmToString(p.L, -2);
  const double port = VmToNumber(p.L, -1);
  VmSetTop(p.L, 0);
  if (queued->empty()) {
    if (!data.empty() || !address.empty() || port != 0) __builtin_trap();
    return;
  }
  const int64_t limit = withMaximum ? std::min<int64_t>(maximum, kStreamBufferSize)
                                    : static_cast<int64_t>(kStreamBufferSize);
  const std::string expected = queued->front().substr(0, static_cast<size_t>(limit));
  queued->pop_front();
  if (data != expected || address != "127.0.0.1" || port != p.senderPort) __builtin_trap();
  if (Object()->dataEvent != 0) __builtin_trap();  // a read clears the event
}

// The dispatcher's question for the UDP stage: a datagram waiting and not yet reported is
// reported once, with the object's id.
void Poll(const Peer& p, const std::deque<std::string>& queued) {
  using namespace qv;
  if (!queued.empty() && PeekSocket(p.receiver, true, kArrivalMs, nullptr) != 0) __builtin_trap();
  const bool reported = Object()->dataEvent != 0;
  void* cursor = nullptr;
  qvDispatchResult result;
  const bool hit = PollNetworkSources(9, &cursor, &result);
  if (hit != (!queued.empty() && !reported)) __builtin_trap();
  if (hit && (result.objectId.number != kId || result.udpObject != Object())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  const Peer& p = Setup();
  qv::fuzz::ByteReader in(data, size);
  std::deque<std::string> queued;
  size_t queuedBytes = 0;
  static const int64_t kMaximums[] = {0,    1,    2,  7,     100,   8191,      8192,
                                      8193, 9000, -1, 65536, 65535, INT32_MIN, INT32_MAX};
  constexpr size_t kMaximumCount = sizeof kMaximums / sizeof kMaximums[0];
  for (int steps = 0; steps < 64 && !in.AtEnd(); ++steps) {
    const uint8_t step = in.Byte();
    switch (step % 4) {
      case 0: {
        // Lengths: up to 63 from the step, else past the buffer's size.
        size_t length = step >> 2;
        if (length == 63) length = kStreamBufferSize - 2 + in.Byte() % 8 * 300;
        std::string datagram;
        for (size_t i = 0; i < length; ++i) datagram += static_cast<char>(in.Byte() ^ i);
        while (queued.size() >= kMaxQueued || queuedBytes + length > kMaxQueuedBytes) {
          queuedBytes -= queued.front().size();
          Receive(p, &queued, false, 0);
        }
        size_t sent = 0;
        if (SendToSocket(p.sender, datagram.data(), datagram.size(), {0x7F000001, p.receiverPort},
                         &sent, 1000, nullptr) != 0 ||
            sent != datagram.size()) {
          __builtin_trap();
        }
        queuedBytes += datagram.size();
        queued.push_back(std::move(datagram));
        break;
      }
      case 1:
      case 2: {
        const size_t waiting = queued.size();
        const size_t front = queued.empty() ? 0 : queued.front().size();
        const uint8_t pick = step >> 2;
        if (step % 4 == 1) {
          Receive(p, &queued, false, 0);
        } else {
          Receive(p, &queued, true,
                  pick < 2 * kMaximumCount ? kMaximums[pick % kMaximumCount] : pick * 131);
        }
        if (queued.size() < waiting) queuedBytes -= front;
        break;
      }
      default:
        Poll(p, queued);
        break;
    }
  }
  // The next input starts with nothing waiting.
  while (!queued.empty()) Receive(p, &queued, false, 0);
  Object()->dataEvent = 0;
  return 0;
}

#ifdef QV_FUZZ_REPLAY
#include "tests/fuzz/replay.h"

TEST(UdpReceiveFuzz, ReplayCorpus) {
  int files = qv::fuzz::ReplayCorpus(QV_FUZZ_CORPUS, [](const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  });
  EXPECT_GT(files, 0);
}
#endif
