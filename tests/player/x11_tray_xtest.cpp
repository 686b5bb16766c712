// The tray icon in a real system tray: the suite starts its own X server (Xvfb), each test starts
// and stops the tray host (trayer) itself, all by their process ids. The icon docks into the tray
// (its window becomes one of the tray's, mapped, showing the brush), a left click on it reaches
// the script's "TrayIcon" handler, SetTrayIcon(-1) takes it out of the tray; an icon set before
// any tray runs docks when one starts, waits again when the tray goes and docks into the next.
// First: it has gtest come before Xlib, whose macros (None, Bool, Status) would break gtest.
#include "tests/player/x11_server_support.h"
#include "tests/player/x11_test_support.h"
// clang-format off
#include <X11/Xutil.h>
// clang-format on

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/run_command.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr char kTooltip[] = "qv tray icon";
constexpr char kDisplayTitle[] = "qv tray display";

// Brush 1, 16 x 16 of pure red, is the tray icon with the tooltip. A click on the icon writes the
// event's action and display, removes the icon and says so; closing the display ends the applet.
constexpr char kApplet[] = R"(
.display size 96 64
.function main
  GETGLOBAL R0, "settitle"
  LOADCONST R1, "qv tray display"
  CALL R0, nargs=1, nres=0
  GETGLOBAL R0, "createbrush"
  LOADCONST R1, 1
  LOADCONST R2, 16
  LOADCONST R3, 16
  LOADCONST R4, 0xFF0000
  CALL R0, nargs=4, nres=0
  GETGLOBAL R0, "installeventhandler"
  NEWTABLE R1, 0, 0
  CLOSURE R2, clicked
  SETTABLE R1, "trayicon", R2
  CLOSURE R2, closed
  SETTABLE R1, "closewindow", R2
  CALL R0, nargs=1, nres=0
  GETGLOBAL R0, "settrayicon"
  LOADCONST R1, 1
  LOADCONST R2, "qv tray icon"
  CALL R0, nargs=2, nres=0
  GETGLOBAL R0, "debugprint"
  LOADCONST R1, "set"
  CALL R0, nargs=1, nres=0
wait:
  GETGLOBAL R0, "waitevent"
  CALL R0, nargs=0, nres=0
  GETGLOBAL R0, "done"
  EQ 1, R0, nil
  JUMP @wait
  RETURN R0, 1
  .function clicked
    .param "msg"
    GETGLOBAL R1, "debugprint"
    LOADCONST R2, "clicked"
    GETTABLE R3, R0, "action"
    GETTABLE R4, R0, "id"
    CALL R1, nargs=3, nres=0
    GETGLOBAL R1, "settrayicon"
    LOADCONST R2, -1
    CALL R1, nargs=1, nres=0
    GETGLOBAL R1, "debugprint"
    LOADCONST R2, "removed"
    CALL R1, nargs=1, nres=0
    RETURN R0, n=0
  .end
  .function closed
    .param "msg"
    LOADCONST R1, 1
    SETGLOBAL R1, "done"
    RETURN R0, n=0
  .end
.end
)";

// The tray's and the icon's windows come and go while the test walks the window tree: a window
// that went between two requests is no failure. Other errors go where they went before.
XErrorHandler gPreviousErrorHandler = nullptr;
int IgnoreVanishedWindows(Display* display, XErrorEvent* event) {
  if (event->error_code == BadWindow || event->error_code == BadDrawable ||
      event->error_code == BadMatch) {
    return 0;
  }
  return gPreviousErrorHandler != nullptr ? gPreviousErrorHandler(display, event) : 0;
}

// Whether `condition` holds within `limit`, asked every 20 ms.
bool WaitUntil(std::chrono::milliseconds limit, const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(20ms);
  }
}

// The window under `w` (itself included) whose name is `name`; 0 when there is none.
::Window FindNamed(Display* x, ::Window w, const std::string& name) {
  char* own = nullptr;
  bool match = XFetchName(x, w, &own) != 0 && own != nullptr && name == own;
  if (own != nullptr) XFree(own);
  if (match) return w;
  ::Window root, parent, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(x, w, &root, &parent, &children, &count) == 0) return 0;
  ::Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) found = FindNamed(x, children[i], name);
  if (children != nullptr) XFree(children);
  return found;
}

// What the server has of the icon's window now.
struct IconState {
  ::Window window = 0;
  bool viewable = false;
  bool inTray = false;  // its parent is not the root window
  int width = 0, height = 0;
  int rootX = 0, rootY = 0;
};
IconState ReadIcon(Display* x) {
  XSync(x, False);
  IconState s;
  s.window = FindNamed(x, DefaultRootWindow(x), kTooltip);
  if (s.window == 0) return s;
  XWindowAttributes a{};
  if (XGetWindowAttributes(x, s.window, &a) == 0) return IconState{};
  s.viewable = a.map_state == IsViewable;
  s.width = a.width;
  s.height = a.height;
  ::Window root, parent, *children = nullptr, child;
  unsigned int count = 0;
  if (XQueryTree(x, s.window, &root, &parent, &children, &count) != 0) s.inTray = parent != root;
  if (children != nullptr) XFree(children);
  XTranslateCoordinates(x, s.window, DefaultRootWindow(x), 0, 0, &s.rootX, &s.rootY, &child);
  return s;
}

bool Docked(const IconState& s) { return s.window != 0 && s.viewable && s.inTray && s.width > 0; }

// The pixel at the middle of the icon as 0xRRGGBB (a 24-bit TrueColor screen).
uint32_t MiddlePixel(Display* x, const IconState& s) {
  XImage* image = XGetImage(x, s.window, s.width / 2, s.height / 2, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return 0xFFFFFFFFu;
  auto pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
  XDestroyImage(image);
  return pixel;
}

class X11TrayTest : public testing::X11PlayerTest {
 protected:
  static void SetUpTestSuite() {
    gServer = testing::StartXvfb(QV_XVFB, "640x480x24", &gDisplayName);
    if (gServer > 0) gPreviousErrorHandler = XSetErrorHandler(IgnoreVanishedWindows);
  }
  static void TearDownTestSuite() {
    testing::StopProgram(gServer);
    gServer = -1;
  }

  void SetUp() override {
    ASSERT_FALSE(gDisplayName.empty()) << "Xvfb did not start";
    MakeRunDirectory("x11", "qv_x11_tray_");
  }
  void TearDown() override {
    testing::StopProgram(tray_);
    tray_ = -1;
    testing::X11PlayerTest::TearDown();
  }

  // Starts trayer and waits until it owns the tray's selection of screen 0.
  bool StartTray(Display* x) {
    tray_ = testing::StartProgram({QV_TRAYER, "--edge", "top", "--align", "left", "--widthtype",
                                   "pixel", "--width", "120", "--height", "32"});
    Atom selection = XInternAtom(x, "_NET_SYSTEM_TRAY_S0", False);
    return WaitUntil(20s, [&] { return XGetSelectionOwner(x, selection) != 0; });
  }
  void StopTray() {
    testing::StopProgram(tray_);
    tray_ = -1;
  }

  // Clicks the docked icon with the left button (xdotool, through the XTEST extension).
  static void Click(const IconState& s) {
    std::ostringstream args;
    args << "mousemove --sync " << s.rootX + s.width / 2 << " " << s.rootY + s.height / 2
         << " click 1";
    EXPECT_TRUE(Xdotool(args.str()));
  }

  // Closes display 1's window as a window manager's close button does: the applet ends.
  static void CloseDisplay(Display* x) {
    ::Window w = WindowNamed(kDisplayTitle);
    ASSERT_NE(w, 0u);
    testing::SendDeleteWindow(x, w);
    XFlush(x);
  }

  // The icon docked: its click reaches the handler of display 1, which removes the icon, and the
  // icon's window leaves the tray.
  void ClickAndRemove(Display* x) {
    IconState icon;
    ASSERT_TRUE(WaitUntil(20s, [&] { return Docked(icon = ReadIcon(x)); }))
        << "window " << icon.window << " viewable " << icon.viewable << " in tray " << icon.inTray
        << "\n"
        << qvtest::RunCommand("xwininfo -root -tree");
    // It shows the brush, scaled to the size the tray gave it.
    EXPECT_TRUE(WaitUntil(30s, [&] { return MiddlePixel(x, icon) == 0xFF0000u; }))
        << std::hex << MiddlePixel(x, icon);
    Click(icon);
    EXPECT_EQ(WaitForLines("clicked"), std::vector<std::string>{"clicked TrayIcon 1"}) << Output();
    EXPECT_FALSE(WaitForLines("removed").empty()) << Output();
    EXPECT_TRUE(WaitUntil(30s, [&] { return ReadIcon(x).window == 0; }))
        << "the icon stays after SetTrayIcon(-1)";
  }

  static pid_t gServer;
  static std::string gDisplayName;
  pid_t tray_ = -1;
};

pid_t X11TrayTest::gServer = -1;
std::string X11TrayTest::gDisplayName;

TEST_F(X11TrayTest, TheIconDocksTakesAClickAndLeavesTheTray) {
  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  ASSERT_TRUE(StartTray(x)) << "trayer did not start";
  int status = PlayWithX(kApplet, "tray.qva", "set", [&](Display* y) {
    ClickAndRemove(y);
    CloseDisplay(y);
  });
  EXPECT_EQ(status, 0) << Output();
  XCloseDisplay(x);
}

TEST_F(X11TrayTest, AnIconSetWithoutATrayDocksWhenOneStartsAndAgainAfterItWent) {
  int status = PlayWithX(kApplet, "tray.qva", "set", [&](Display* x) {
    // No tray: the icon's window waits unmapped.
    IconState waiting;
    EXPECT_TRUE(WaitUntil(30s, [&] { return (waiting = ReadIcon(x)).window != 0; }));
    EXPECT_FALSE(waiting.viewable);
    ASSERT_TRUE(StartTray(x)) << "trayer did not start";
    ASSERT_TRUE(WaitUntil(20s, [&] { return Docked(ReadIcon(x)); }))
        << qvtest::RunCommand("xwininfo -root -tree");
    // The tray goes: the icon is not left on the screen by itself.
    StopTray();
    IconState gone;
    EXPECT_TRUE(WaitUntil(30s,
                          [&] {
                            gone = ReadIcon(x);
                            return gone.window != 0 && !gone.viewable;
                          }))
        << "window " << gone.window << " viewable " << gone.viewable;
    // The next tray takes it, and it works there.
    ASSERT_TRUE(StartTray(x)) << "trayer did not start again";
    ClickAndRemove(x);
    CloseDisplay(x);
  });
  EXPECT_EQ(status, 0) << Output();
}

}  // namespace
}  // namespace qv
