// The network library in process: IsOnline against a loopback listener, the teardown of every
// kind of object, and the script's End flag ending a transfer's wait at once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/errors.h"
#include "core/errors.h"
#include "core/registry.h"
#include "core/transfer.h"
#include "libs/libraries.h"
#include "libs/network/network.h"
#include "platform/sockets.h"
#include "tests/network/peer.h"
#include "vm/vm.h"

namespace qv {
namespace {

class NetworkLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = VmOpenState(CoreVmHost());
    ASSERT_NE(L, nullptr);
    SetProcessVm(L);
    ASSERT_EQ(OpenLibrary(L, kNetworkLibrary), 0);
  }
  void TearDown() override {
    FreeNetworkLibrary();
    FreeRegistries();
    VmCloseState(L);
    SetProcessVm(nullptr);
  }

  struct Call {
    const char* name;
    std::vector<double> numbers;  // arguments after the texts
    std::vector<std::string> texts;
    double result = 0;
  };
  // Calls a command with its first number (when it has texts or other numbers too), its texts,
  // then its other numbers; returns the call's status and its first result in call->result.
  int32_t Run(Call* call) {
    return VmRunProtected(
        L,
        [](qvScriptState* L, void* arg) {
          auto* c = static_cast<Call*>(arg);
          VmPushString(L, c->name);
          VmGetTable(L, kGlobalsIndex);
          int n = 0;
          size_t first = 0;
          if (!c->numbers.empty() && c->texts.size() + c->numbers.size() > 1) {
            VmPushNumber(L, c->numbers[0]);
            ++n;
            first = 1;
          }
          for (const auto& t : c->texts) VmPushString(L, t.c_str()), ++n;
          for (size_t i = first; i < c->numbers.size(); ++i) VmPushNumber(L, c->numbers[i]), ++n;
          VmCall(L, n, 1);
          c->result = VmToNumber(L, -1);
        },
        call);
  }

  qvScriptState* L = nullptr;
};

TEST_F(NetworkLibraryTest, IsOnlineTriesItsProbeHost) {
  int32_t s = -1;
  ASSERT_EQ(CreateSocket(&s, false), 0);
  ASSERT_EQ(BindSocket(s, {0x7F000001, 0}), 0);
  ASSERT_EQ(ListenSocket(s, 4), 0);
  qvSockAddr local;
  ASSERT_EQ(GetSocketLocal(s, &local), 0);
  SetOnlineProbe("127.0.0.1", local.port);
  Call online{"isonline"};
  ASSERT_EQ(Run(&online), 0);
  EXPECT_EQ(online.result, 1);
  CloseSocketHandle(&s);
  ASSERT_EQ(Run(&online), 0);
  EXPECT_EQ(online.result, 0);
}

TEST_F(NetworkLibraryTest, TeardownClosesEveryObject) {
  Call server{"createserver", {1, 0}, {}};
  ASSERT_EQ(Run(&server), 0);
  Call port{"getlocalport", {1, 's'}, {}};
  ASSERT_EQ(Run(&port), 0);
  ASSERT_GT(port.result, 0);
  Call client{"openconnection", {2, port.result}, {"127.0.0.1"}};
  ASSERT_EQ(Run(&client), 0);
  Call udp{"createudpobject", {3, 0}, {}};
  ASSERT_EQ(Run(&udp), 0);
  EXPECT_EQ(CountObjects(kObjectServer), 1);
  EXPECT_EQ(CountObjects(kObjectClient), 1);
  EXPECT_EQ(CountObjects(kObjectUdpObject), 1);
  // A second object of the same number replaces the first.
  ASSERT_EQ(Run(&udp), 0);
  EXPECT_EQ(CountObjects(kObjectUdpObject), 1);
  FreeNetworkLibrary();
  EXPECT_EQ(CountObjects(kObjectServer), 0);
  EXPECT_EQ(CountObjects(kObjectClient), 0);
  EXPECT_EQ(CountObjects(kObjectUdpObject), 0);
}

TEST_F(NetworkLibraryTest, TheEndFlagEndsATransferWait) {
  testing::Peer peer;
  ASSERT_TRUE(peer.Start({testing::PeerScript("http_peer.py")}));
  qvNetContext ctx;
  InitNetContext(&ctx, L, 10000);
  VmSetEndFlag(L, 1);
  qvTransferOptions options;
  options.url = peer.Url("http", "/silent");
  qvTransferResult result;
  int64_t start = SocketClockMs();
  EXPECT_EQ(RunTransfer(&ctx, options, &result), ERR_USERABORT);
  EXPECT_LT(SocketClockMs() - start, 1000);
  VmSetEndFlag(L, 0);
}

// A look-up that the resolver takes long over (a name server that does not answer) ends at once
// when the script is to end, in every command that looks names up: the command returns without
// an error and without waiting for the resolver. Without the End flag the same slow look-up
// gives its answer.
TEST_F(NetworkLibraryTest, TheEndFlagEndsASlowLookUp) {
  SetLookupDelayMs(200);
  Call slow{"toip", {}, {"localhost"}};
  ASSERT_EQ(Run(&slow), 0);
  SetLookupDelayMs(3000);
  VmSetEndFlag(L, 1);
  for (Call call :
       {Call{"toip", {}, {"localhost"}}, Call{"tohostname", {}, {"localhost"}},
        Call{"tohostname", {}, {"127.0.0.1"}}, Call{"openconnection", {1, 80}, {"localhost"}}}) {
    int64_t start = SocketClockMs();
    EXPECT_EQ(Run(&call), 0) << call.name;
    EXPECT_LT(SocketClockMs() - start, 1000) << call.name;
  }
  VmSetEndFlag(L, 0);
  SetLookupDelayMs(0);
  EXPECT_EQ(CountObjects(kObjectClient), 0);
}

// A download into memory is the one string of its bytes (sizes about the receive's 64 KiB
// blocks and one of several mebibytes), keys a table as that string, and leaves the machine's
// byte count where it was once dropped; a cut transfer leaves no string and no byte behind.
TEST_F(NetworkLibraryTest, ADownloadIntoMemoryIsTheStringOfItsBytesAndACutOneLeavesNothing) {
  testing::Peer peer;
  ASSERT_TRUE(peer.Start({testing::PeerScript("http_peer.py")}));
  struct Download {
    std::string url;
    std::string expected;
    bool silent = false;
  };
  // The machine's count after a full collection, in KiB: the smallest receive block is 16 KiB
  // (tests/vm counts the received text's bytes exactly).
  auto collect = [&] {
    VmSetGCThreshold(L, 0);
    return VmGetGCCount(L);
  };
  auto run = [&](Download* d) {
    return VmRunProtected(
        L,
        [](qvScriptState* L, void* arg) {
          auto* d = static_cast<Download*>(arg);
          VmPushString(L, "downloadfile");
          VmGetTable(L, kGlobalsIndex);
          VmPushString(L, d->url.c_str());
          VmNewTable(L);
          if (d->silent) {
            VmPushString(L, "silentfail");
            VmPushNumber(L, 1);
            VmSetTable(L, -3);
          }
          VmCall(L, 2, 2);  // 1: data, 2: count
          if (d->silent) {
            EXPECT_EQ(VmToNumber(L, 2), -1);
            EXPECT_STREQ(VmToString(L, 1), "Remote server has closed the connection!");
            return;
          }
          const size_t size = d->expected.size();
          ASSERT_EQ(VmStrLen(L, 1), size);
          EXPECT_EQ(VmToNumber(L, 2), static_cast<double>(size));
          EXPECT_EQ(std::memcmp(VmToString(L, 1), d->expected.data(), size), 0);
          VmPushLString(L, d->expected.data(), size);  // 3: the same text made at once
          EXPECT_TRUE(VmRawEqual(L, 1, 3));
          VmNewTable(L);  // 4
          VmPushValue(L, 1);
          VmPushNumber(L, 7);
          VmSetTable(L, 4);
          VmPushValue(L, 3);
          VmGetTable(L, 4);
          EXPECT_EQ(VmToNumber(L, -1), 7);
        },
        d);
  };
  Download warm{peer.Url("http", "/big/10"), std::string("\0\1\2\3\4\5\6\7\10\11", 10)};
  ASSERT_EQ(run(&warm), 0);  // the library's and the state's first-use allocations
  VmSetTop(L, 0);
  for (size_t size :
       {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(65537), (size_t(3) << 20) + 5}) {
    SCOPED_TRACE(size);
    Download d{peer.Url("http", "/big/" + std::to_string(size)), std::string(size, '\0')};
    for (size_t i = 0; i < size; ++i) d.expected[i] = static_cast<char>(i % 256);
    const uint32_t before = collect();
    ASSERT_EQ(run(&d), 0);
    VmSetTop(L, 0);
    EXPECT_EQ(collect(), before);
  }
  for (const char* path : {"/cut/100/3000000", "/cut/2500000/10000000"}) {
    SCOPED_TRACE(path);
    Download d{peer.Url("http", path), "", true};
    const uint32_t before = collect();
    EXPECT_EQ(run(&d), 0);
    VmSetTop(L, 0);
    EXPECT_EQ(collect(), before);
  }
}

}  // namespace
}  // namespace qv
