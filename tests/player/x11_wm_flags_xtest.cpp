// Display windows and what a window manager does with them: the player program on an X server of
// each test's own (Xvfb), under openbox or under a stand-in of the test's that never maps a
// window. A fixed display is neither dragged nor moved away, and the window manager is told what
// each display allows; window snapshots are the whole framed window as drawn; a window that is
// never mapped ends on a quit, and one not mapped in time is an error the script sees.
// First: it has gtest come before Xlib, whose macros (None, Bool, Status) would break gtest.
#include "tests/fixtures/wait_until.h"
#include "tests/player/player_fixture.h"
#include "tests/player/x11_caught_errors.h"
#include "tests/player/x11_server_support.h"
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on
#include <poll.h>
#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The Motif hints' functions, as the window manager reads them.
constexpr long kResize = 2, kMove = 4, kMinimise = 8, kMaximise = 16, kClose = 32;

// Whether the process ended within `limit` (reaped then).
bool Ended(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  int status;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(10ms);
  }
}

// Waits up to `limit` for events on the connection until `done` accepts one; whether it did.
template <typename Done>
bool WaitForEvent(Display* x, std::chrono::milliseconds limit, Done done) {
  const auto end = Clock::now() + limit;
  for (;;) {
    while (XPending(x) > 0) {
      XEvent e;
      XNextEvent(x, &e);
      if (done(e)) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{ConnectionNumber(x), POLLIN, 0};
    poll(&ready, 1, static_cast<int>(left.count()) + 1);
  }
}

// The 32-bit values of the window's property (as longs), empty when it has none of the type.
std::vector<long> Longs(Display* x, ::Window w, const char* name, Atom type) {
  Atom actual;
  int format;
  unsigned long got = 0, after;
  unsigned char* data = nullptr;
  std::vector<long> values;
  if (XGetWindowProperty(x, w, XInternAtom(x, name, False), 0, 64, False, type, &actual, &format,
                         &got, &after, &data) == Success &&
      data != nullptr && format == 32) {
    auto* longs = reinterpret_cast<long*>(data);
    values.assign(longs, longs + got);
  }
  if (data != nullptr) XFree(data);
  return values;
}

// The property once it holds at least `count` values, within `limit`.
std::vector<long> WaitForLongs(Display* x, ::Window w, const char* name, Atom type, size_t count,
                               std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  std::vector<long> values = Longs(x, w, name, type);
  while (values.size() < count && Clock::now() < end) {
    std::this_thread::sleep_for(10ms);
    values = Longs(x, w, name, type);
  }
  return values;
}

// A window's client area on the screen.
struct Rect {
  int x = -1, y = -1, width = -1, height = -1;
  bool operator==(const Rect& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
};
std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

// A 24-bit BMP file's pixels as 0xRRGGBB, top row first; empty when it is not one.
std::vector<uint32_t> ReadBmp(const std::string& bytes, int* width, int* height) {
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
  };
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M' || bytes[28] != 24) return {};
  *width = static_cast<int>(u32(18));
  *height = static_cast<int>(u32(22));
  size_t row = static_cast<size_t>(*width) * 3;
  row = (row + 3) / 4 * 4;
  size_t offset = u32(10);
  if (*width < 1 || *height < 1 || bytes.size() < offset + row * static_cast<size_t>(*height)) {
    return {};
  }
  std::vector<uint32_t> pixels;
  for (int y = 0; y < *height; ++y) {
    const char* p = bytes.data() + offset + row * static_cast<size_t>(*height - 1 - y);
    for (int x = 0; x < *width; ++x, p += 3) {
      pixels.push_back(static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 16 |
                       static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 8 |
                       static_cast<uint8_t>(p[0]));
    }
  }
  return pixels;
}

class X11WindowFlagsTest : public testing::PlayerTest {
 protected:
  void TearDown() override {
    if (player_ > 0) {
      kill(player_, SIGKILL);
      waitpid(player_, nullptr, 0);
    }
    if (x_ != nullptr) XCloseDisplay(x_);
    testing::StopProgram(wm_);
    testing::StopProgram(server_);
    PlayerTest::TearDown();
  }

  // The test's own X server, with openbox on it when `withWm`; the player runs on it.
  void StartX(bool withWm) {
    server_ = testing::StartXvfb(QV_XVFB, "1280x1024x24", &display_);
    ASSERT_GT(server_, 0) << "Xvfb did not start";
    x_ = XOpenDisplay(display_.c_str());
    ASSERT_NE(x_, nullptr);
    env_.push_back("DISPLAY=" + display_);
    env_.push_back("SDL_VIDEODRIVER=x11");
    if (!withWm) return;
    wm_ = testing::StartOpenbox(QV_OPENBOX);
    ASSERT_GT(wm_, 0) << "openbox did not start or map a window";
  }

  // Plays the script (the notation of the assembler's front end).
  void Play(const std::string& script) {
    WriteFile("main.qva", Applet(qvasm::TranslateOrFail(script)));
    player_ = Start({"main.qva", "-QUIET", "-DEBUGDEVICE", "::file" + Path("out.txt")});
  }

  std::string Output() const { return ReadFile("out.txt") + ReadFile("stderr.txt"); }
  std::vector<std::string> Lines(const std::string& prefix) const {
    std::vector<std::string> found;
    std::istringstream lines(ReadFile("out.txt"));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
  }
  // The lines that start with `prefix` once there are more than `seen` of them (or at `limit`).
  std::vector<std::string> WaitForLines(const std::string& prefix, size_t seen = 0,
                                        std::chrono::milliseconds limit = 20s) const {
    const auto end = Clock::now() + limit;
    std::vector<std::string> found = Lines(prefix);
    while (found.size() <= seen && Clock::now() < end) {
      std::this_thread::sleep_for(10ms);
      found = Lines(prefix);
    }
    return found;
  }

  // The viewable window named `title` (0 when there is none within twenty seconds). A window
  // destroyed while the tree is walked fails the request that names it (BadWindow): the walk
  // is made again.
  ::Window WindowNamed(const std::string& title) {
    ::Window found = 0;
    qvtest::WaitUntil(
        [&] {
          testing::CaughtXErrors caught(x_);
          found = Find(DefaultRootWindow(x_), title);
          if (caught.First() != Success) found = 0;
          return found != 0;
        },
        20s);
    return found;
  }
  ::Window Find(::Window w, const std::string& title) {
    char* name = nullptr;
    XWindowAttributes a{};
    if (XFetchName(x_, w, &name) != 0 && name != nullptr) {
      bool same = title == name;
      XFree(name);
      if (same && XGetWindowAttributes(x_, w, &a) != 0 && a.map_state == IsViewable) return w;
    }
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (XQueryTree(x_, w, &root, &parent, &children, &count) != 0) {
      for (unsigned i = 0; i < count && found == 0; ++i) found = Find(children[i], title);
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  // The window's client area; all -1 when the window is gone.
  Rect ClientArea(::Window w) {
    testing::CaughtXErrors caught(x_);
    Rect r;
    XWindowAttributes a{};
    ::Window child;
    if (XGetWindowAttributes(x_, w, &a) == 0) return r;
    XTranslateCoordinates(x_, w, DefaultRootWindow(x_), 0, 0, &r.x, &r.y, &child);
    if (caught.First() != Success) return Rect{};
    r.width = a.width;
    r.height = a.height;
    return r;
  }

  // The frame openbox publishes for the window: left, right, top, bottom.
  std::vector<long> FrameExtents(::Window w) {
    return WaitForLongs(x_, w, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4, 10s);
  }

  bool Xdotool(const std::string& args) {
    return std::system(("DISPLAY=" + display_ + " timeout 30 " + QV_XDOTOOL + " " + args +
                        " >/dev/null 2>&1")
                           .c_str()) == 0;
  }

  // Asks the window to close as a window manager's close button does. A window that is gone by
  // then is no error here: what the player did tells.
  void RequestClose(::Window w) {
    testing::CaughtXErrors caught(x_);
    testing::SendDeleteWindow(x_, w);
  }

  // The screen's pixels of the rectangle, as 0xRRGGBB.
  std::vector<uint32_t> Screen(int x, int y, int width, int height) {
    std::vector<uint32_t> pixels;
    XSync(x_, False);
    XImage* image = XGetImage(x_, DefaultRootWindow(x_), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    for (int row = 0; row < height; ++row) {
      for (int col = 0; col < width; ++col)
        pixels.push_back(static_cast<uint32_t>(XGetPixel(image, col, row)) & 0xFFFFFFu);
    }
    XDestroyImage(image);
    return pixels;
  }

  // Takes the map requests of every new window, as a window manager does, and never maps them.
  void HoldMaps() {
    XSelectInput(x_, DefaultRootWindow(x_), SubstructureRedirectMask);
    XSync(x_, False);
  }
  bool MapRequested(std::chrono::milliseconds limit) {
    return WaitForEvent(x_, limit, [](const XEvent& e) { return e.type == MapRequest; });
  }

  std::string display_;
  Display* x_ = nullptr;
  pid_t server_ = -1, wm_ = -1, player_ = -1;
};

// A handler per display that writes its moves, and a loop that waits for events until stopped.
constexpr char kMoves[] = R"(
function moved(msg)
  do DebugPrint("MoveWindow", msg.id, msg.x, msg.y)
  return 0
end
)";
constexpr char kWaitForEvents[] = R"(
do DebugPrint("ready")
for i = 1, 100000000
  do WaitEvent()
end
)";

TEST_F(X11WindowFlagsTest, TheWindowManagerIsToldWhatEachDisplayAllows) {
  StartX(true);
  Play(std::string(".display size 80 64\n.display pos 100 100\n.display fixed 1\n"
                   ".display nohide 1\n") +
       "do SetTitle(\"qv fixed\")\n"
       "do CreateDisplay(2, {width = 80, height = 64, x = 400, y = 100, title = \"qv plain\"})\n"
       "do OpenDisplay(2)\n"
       "do CreateDisplay(3, {width = 80, height = 64, x = 700, y = 100, title = \"qv noclose\", "
       "noclose = 1, sizeable = 1})\n"
       "do OpenDisplay(3)\n" +
       kWaitForEvents);
  ASSERT_FALSE(WaitForLines("ready").empty()) << Output();
  const Atom hints = XInternAtom(x_, "_MOTIF_WM_HINTS", False);
  const struct {
    const char* title;
    long functions;  // what the window manager is told the user may do
    bool move;
  } kDisplays[] = {
      {"qv fixed", kClose, false},
      {"qv plain", kMove | kMinimise | kClose, true},
      {"qv noclose", kMove | kMinimise | kResize | kMaximise, true},
  };
  for (const auto& d : kDisplays) {
    ::Window w = WindowNamed(d.title);
    ASSERT_NE(w, 0u) << d.title;
    std::vector<long> mwm = Longs(x_, w, "_MOTIF_WM_HINTS", hints);
    ASSERT_GE(mwm.size(), 3u) << d.title;
    EXPECT_EQ(mwm[0] & 1, 1) << d.title << ": the functions are given";
    EXPECT_EQ(mwm[1], d.functions) << d.title;
    // What openbox then offers the user. It reads the move and the resize from the hints, but
    // keeps offering minimise and close whatever they say.
    std::vector<long> actions = WaitForLongs(x_, w, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM, 1, 10s);
    const long move = static_cast<long>(XInternAtom(x_, "_NET_WM_ACTION_MOVE", False));
    EXPECT_EQ(std::count(actions.begin(), actions.end(), move) > 0, d.move) << d.title;
  }
}

TEST_F(X11WindowFlagsTest, AFixedDisplayIsNeitherDraggedNorMovedAway) {
  StartX(true);
  Play(std::string(".display size 80 64\n.display pos 100 100\n.display fixed 1\n") + kMoves +
       "do SetTitle(\"qv fixed\")\n"
       "do InstallEventHandler({movewindow = @moved})\n"
       "do CreateDisplay(2, {width = 80, height = 64, x = 500, y = 100, title = \"qv plain\"})\n"
       "do OpenDisplay(2)\n"
       "do SelectDisplay(2)\n"
       "do InstallEventHandler({movewindow = @moved})\n" +
       kWaitForEvents);
  ASSERT_FALSE(WaitForLines("ready").empty()) << Output();
  ::Window fixed = WindowNamed("qv fixed"), plain = WindowNamed("qv plain");
  ASSERT_NE(fixed, 0u);
  ASSERT_NE(plain, 0u);
  std::vector<long> extents = FrameExtents(fixed);
  ASSERT_EQ(extents.size(), 4u);
  ASSERT_EQ(FrameExtents(plain).size(), 4u);
  const Rect before = ClientArea(fixed);

  // Drags the window by its title bar as a user does.
  auto drag = [&](::Window w) {
    Rect r = ClientArea(w);
    int x = r.x + 30, y = r.y - static_cast<int>(extents[2]) / 2;
    auto at = [](int px, int py) { return std::to_string(px) + " " + std::to_string(py); };
    // One step a call: openbox takes a press and the motions that follow it at once as no drag.
    EXPECT_TRUE(Xdotool("mousemove --sync " + at(x, y)));
    EXPECT_TRUE(Xdotool("mousedown 1"));
    for (int step = 1; step <= 6; ++step) {
      EXPECT_TRUE(Xdotool("mousemove --sync " + at(x + 20 * step, y + 15 * step)));
    }
    EXPECT_TRUE(Xdotool("mouseup 1"));
  };
  // A display that may move goes where it is dragged, and says so.
  drag(plain);
  ASSERT_EQ(WaitForLines("MoveWindow 2").size(), 1u) << Output();
  // The fixed one stays; a drag of the other one after it shows that the player has seen
  // whatever the drag did.
  drag(fixed);
  drag(plain);
  ASSERT_EQ(WaitForLines("MoveWindow 2", 1).size(), 2u) << Output();
  EXPECT_EQ(ClientArea(fixed), before);

  // A move that the window manager makes all the same is taken back.
  EXPECT_TRUE(Xdotool("windowmove " + std::to_string(fixed) + " 300 400"));
  EXPECT_TRUE(Xdotool("windowmove " + std::to_string(plain) + " 600 500"));
  ASSERT_EQ(WaitForLines("MoveWindow 2", 2).size(), 3u) << Output();
  Rect now = ClientArea(fixed);
  for (const auto end = Clock::now() + 10s; !(now == before) && Clock::now() < end;) {
    std::this_thread::sleep_for(10ms);
    now = ClientArea(fixed);
  }
  EXPECT_EQ(now, before);
  EXPECT_TRUE(Lines("MoveWindow 1").empty()) << Output();
}

// An 80 x 64 display that draws a picture; a close request takes the window snapshots: one of the
// picture, then twenty each right after a new colour fills the display.
std::string SnapshotScript(const uint32_t (&colours)[20]) {
  std::string list, names;
  for (int i = 0; i < 20; ++i) {
    list += (i ? ", " : "") + std::to_string(colours[i]);
    names += std::string(i ? ", " : "") + "\"s" + std::to_string(i) + ".bmp\"";
  }
  return ".display size 80 64\n.display pos 200 150\n"
         "do SetTitle(\"qv snap\")\n"
         "colours = {" +
         list + "}\nnames = {" + names +
         "}\n"
         "function snap(msg)\n"
         "  do SaveSnapshot(\"w.bmp\", GetConstant(\"#SNAPWINDOW\"))\n"
         "  for i = 0, 19\n"
         "    do Box(0, 0, 80, 64, colours[i])\n"
         "    do SaveSnapshot(names[i], GetConstant(\"#SNAPWINDOW\"))\n"
         "  end\n"
         "  do DebugPrint(\"snapped\")\n"
         "  return 0\n"
         "end\n"
         "do SetFillStyle(GetConstant(\"#FILLCOLOR\"))\n"
         "do Box(0, 0, 80, 64, 0x3060C0)\n"
         "do Box(10, 8, 30, 20, 0xE02010)\n"
         "do Box(50, 40, 25, 20, 0x20E040)\n"
         "do InstallEventHandler({closewindow = @snap})\n" +
         kWaitForEvents;
}

TEST_F(X11WindowFlagsTest, WindowSnapshotsAreTheWholeFramedWindowAsDrawn) {
  StartX(true);
  uint32_t colours[20];
  for (uint32_t i = 0; i < 20; ++i) colours[i] = (i * 0x0B1D29u + 0x102030u) & 0xFFFFFFu;
  Play(SnapshotScript(colours));
  ASSERT_FALSE(WaitForLines("ready").empty()) << Output();
  ::Window w = WindowNamed("qv snap");
  ASSERT_NE(w, 0u);
  std::vector<long> extents = FrameExtents(w);  // left, right, top, bottom
  ASSERT_EQ(extents.size(), 4u);
  const Rect client = ClientArea(w);
  RequestClose(w);
  ASSERT_FALSE(WaitForLines("snapped").empty()) << Output();

  // The whole framed window: openbox's frame is 1, 20, 1, 1.
  const int left = static_cast<int>(extents[0]), top = static_cast<int>(extents[2]);
  const int wantWidth = 80 + left + static_cast<int>(extents[1]);
  const int wantHeight = 64 + top + static_cast<int>(extents[3]);
  EXPECT_EQ(wantWidth, 82);
  EXPECT_EQ(wantHeight, 85);
  // The screen there once every snapshot is taken: the frame as it was all along.
  std::vector<uint32_t> screen = Screen(client.x - left, client.y - top, wantWidth, wantHeight);
  ASSERT_EQ(screen.size(), static_cast<size_t>(wantWidth) * wantHeight);
  // The picture drawn before the first snapshot.
  auto drawn = [&](int x, int y) -> uint32_t {
    x -= left;
    y -= top;
    if (x >= 10 && x < 40 && y >= 8 && y < 28) return 0xE02010u;
    if (x >= 50 && x < 75 && y >= 40 && y < 60) return 0x20E040u;
    return 0x3060C0u;
  };
  struct Snap {
    std::string file;
    std::function<uint32_t(int, int)> client;  // what the client area shows
  };
  std::vector<Snap> snaps = {{"w.bmp", drawn}};
  // Each one taken right after a fill shows that fill.
  for (int i = 0; i < 20; ++i) {
    uint32_t fill = colours[i];
    snaps.push_back({"s" + std::to_string(i) + ".bmp", [fill](int, int) { return fill; }});
  }
  for (const Snap& snap : snaps) {
    int width = 0, height = 0;
    std::vector<uint32_t> shot = ReadBmp(ReadFile(snap.file), &width, &height);
    ASSERT_EQ(width, wantWidth) << snap.file;
    ASSERT_EQ(height, wantHeight) << snap.file;
    size_t frameDiffers = 0, clientDiffers = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        size_t at = static_cast<size_t>(y) * width + x;
        if (x >= left && x < left + 80 && y >= top && y < top + 64) {
          clientDiffers += shot[at] != snap.client(x, y) ? 1 : 0;
        } else {
          frameDiffers += shot[at] != screen[at] ? 1 : 0;
        }
      }
    }
    EXPECT_EQ(frameDiffers, 0u) << snap.file << ": frame pixels unlike the screen's";
    EXPECT_EQ(clientDiffers, 0u) << snap.file << ": client pixels unlike what was drawn";
  }
  // The last one is what the screen still shows.
  int width = 0, height = 0;
  EXPECT_EQ(ReadBmp(ReadFile("s19.bmp"), &width, &height), screen);
}

TEST_F(X11WindowFlagsTest, AWindowNeverMappedEndsOnAQuit) {
  StartX(false);
  HoldMaps();
  Play(".display size 80 64\ndo DebugPrint(\"opened\")\n");
  ASSERT_TRUE(MapRequested(20s)) << Output();
  kill(player_, SIGTERM);
  // Well within the few seconds after which the window would be given up anyway.
  EXPECT_TRUE(Ended(player_, 2500ms)) << "the player did not end on a quit\n" << Output();
  player_ = -1;
  EXPECT_EQ(Output().find("opened"), std::string::npos) << Output();
}

TEST_F(X11WindowFlagsTest, AWindowNotMappedInTimeIsAnErrorTheScriptSees) {
  StartX(false);
  Play(
      ".display size 80 64\n"
      "do SetTitle(\"qv first\")\n"
      "do CreateDisplay(2, {width = 80, height = 64, x = 300, y = 200, title = \"qv late\"})\n"
      "function late(msg)\n"
      "  do OpenDisplay(2)\n"
      "  return 0\n"
      "end\n"
      "do InstallEventHandler({closewindow = @late})\n" +
      std::string(kWaitForEvents));
  ASSERT_FALSE(WaitForLines("ready").empty()) << Output();
  ::Window first = WindowNamed("qv first");
  ASSERT_NE(first, 0u);
  // From now on no window is mapped: display 2's waits in vain.
  HoldMaps();
  RequestClose(first);
  ASSERT_TRUE(MapRequested(20s)) << Output();
  const auto asked = Clock::now();
  std::vector<std::string> failed = WaitForLines("error");
  EXPECT_EQ(failed, std::vector<std::string>{"error ERR_WINDOW OpenDisplay"}) << Output();
  EXPECT_GE(Clock::now() - asked, 3s) << "a few seconds are waited for the map";
}

}  // namespace
}  // namespace qv
