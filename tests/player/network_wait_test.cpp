// A script that waits on the network in the whole player (SDL's dummy video driver, in this
// process): its double-buffered display stays on the window and is presented at the frame rate
// while ReceiveData waits for a peer that answers late, and a close request ends a wait without a
// limit at once.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "display/displays.h"
#include "platform/loop.h"
#include "platform/sdl/sdl_internal.h"
#include "platform/sockets.h"
#include "platform/window_services.h"
#include "tests/fixtures/sdl_events.h"
#include "tests/player/window_test_support.h"

namespace qv {
namespace {

// Draws a red box into the back buffer and flips it, connects to the test's listener and waits
// for a line without a time-out; @PORT@ is the listener's port.
constexpr char kApplet[] = R"(
.display size 160 120
.function main
  .line 1
  GETGLOBAL R0, "begindoublebuffer"
  CALL R0, nargs=0, nres=0
  GETGLOBAL R0, "box"
  LOADCONST R1, 10
  LOADCONST R2, 10
  LOADCONST R3, 40
  LOADCONST R4, 30
  LOADCONST R5, 0xFF0000
  CALL R0, nargs=5, nres=0
  GETGLOBAL R0, "flip"
  CALL R0, nargs=0, nres=0
  .line 2
  GETGLOBAL R0, "setnetworktimeout"
  LOADCONST R1, 0
  CALL R0, nargs=1, nres=0
  GETGLOBAL R0, "openconnection"
  LOADCONST R1, 1
  LOADCONST R2, "127.0.0.1"
  LOADCONST R3, @PORT@
  CALL R0, nargs=3, nres=0
  GETGLOBAL R0, "debugprint"
  LOADCONST R1, "waiting"
  CALL R0, nargs=1, nres=0
  .line 3
  GETGLOBAL R0, "receivedata"
  LOADCONST R1, 1
  LOADCONST R2, 2
  CALL R0, nargs=2, nres=1
  GETGLOBAL R1, "debugprint"
  LOADCONST R2, "got"
  MOVE R3, R0
  CALL R1, nargs=2, nres=0
  RETURN R0, 1
.end
)";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

// A loopback listener on a free port.
struct Listener {
  int32_t socket = -1;
  uint16_t port = 0;
  Listener() {
    qvSockAddr local;
    if (CreateSocket(&socket, false) != 0 || BindSocket(socket, {0x7F000001, 0}) != 0 ||
        ListenSocket(socket, 4) != 0 || GetSocketLocal(socket, &local) != 0) {
      return;
    }
    port = local.port;
  }
  ~Listener() { CloseSocketHandle(&socket); }
  // The connection the applet makes (-1 when none comes within ten seconds).
  int32_t Accept() const {
    int32_t client = -1;
    return AcceptSocket(socket, &client, nullptr, 10000, nullptr) == 0 ? client : -1;
  }
};

class NetworkWaitTest : public testing::InProcessPlayerTest {
 protected:
  void SetUp() override { MakeRunDirectory("dummy", "qv_net_wait_"); }
};

uint32_t SdlWindowId(qvDisplay* display) {
  qvSdlWindow* rec = display != nullptr ? SdlRecord(display->window) : nullptr;
  return rec != nullptr ? SDL_GetWindowID(rec->sdl) : 0;
}

int CountPresents(const std::vector<qvWindowCallRecord>& calls, const qvWindow* window) {
  int n = 0;
  for (const auto& c : calls) n += c.call == WindowCall::kPresent && c.window == window ? 1 : 0;
  return n;
}

TEST_F(NetworkWaitTest, TheDisplayIsPresentedWhileAReceiveWaitsForALateAnswer) {
  Listener listener;
  ASSERT_NE(listener.port, 0);
  std::string applet = Replace(kApplet, "@PORT@", std::to_string(listener.port));
  int presents = 0;
  double seconds = 0;
  uint32_t shown = 0;
  bool answeredEarly = false;
  int status = Play(applet, "wait.qva", [&] {
    int32_t client = listener.Accept();
    ASSERT_GE(client, 0);
    ASSERT_TRUE(WaitForOutput("waiting"));
    qvWindow* window = CurrentDisplay()->window;
    RecordWindowCalls(true);
    TakeWindowCalls();
    auto start = std::chrono::steady_clock::now();
    // Twelve presents while the script is still waiting (ten seconds at most).
    for (int i = 0; i < 1000 && presents < 12; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      presents += CountPresents(TakeWindowCalls(), window);
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordWindowCalls(false);
    answeredEarly = Output().find("got") != std::string::npos;
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    if (ReadShownPixels(window, &pixels, &width, &height) && width == 160) {
      shown = pixels[10 * 160 + 10] & 0x00FFFFFFu;
    }
    size_t sent = 0;
    const char line[] = "late line\n";
    EXPECT_EQ(SendSocket(client, line, sizeof line - 1, &sent, 1000, nullptr), 0);
    WaitForOutput("got");
    CloseSocketHandle(&client);
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(answeredEarly);
  EXPECT_GE(presents, 12);
  // Paced to the frame limit, not to the wait's slices.
  if (int limit = GetFrameLimit(); limit > 0) {
    EXPECT_LE(presents, seconds * limit + 2);
  }
  EXPECT_EQ(shown, 0xFF0000u) << "the flipped picture on the window during the wait";
  EXPECT_EQ(Output(), "waiting\ngot late line\n");
}

TEST_F(NetworkWaitTest, ACloseRequestEndsAWaitWithoutALimitAtOnce) {
  Listener listener;
  ASSERT_NE(listener.port, 0);
  std::string applet = Replace(kApplet, "@PORT@", std::to_string(listener.port));
  std::chrono::steady_clock::time_point closed;
  int status = Play(applet, "quit.qva", [&] {
    int32_t client = listener.Accept();
    ASSERT_GE(client, 0);
    ASSERT_TRUE(WaitForOutput("waiting"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    closed = std::chrono::steady_clock::now();
    SDL_Event e = qvtest::SdlWindowEvent(SdlWindowId(CurrentDisplay()), SDL_WINDOWEVENT_CLOSE);
    EXPECT_EQ(SDL_PushEvent(&e), 1);
    // The peer stays silent until the player is done.
    while (!played_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    CloseSocketHandle(&client);
  });
  auto took = std::chrono::steady_clock::now() - closed;
  EXPECT_EQ(status, 0);
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  EXPECT_EQ(Output(), "waiting\n");
}

}  // namespace
}  // namespace qv
