// A screen-sized sizeable display under a real window manager, in an X server of the suite's own
// (Xvfb 1920x1080 and openbox, stopped by their process ids): the user maximises its window, or
// makes it smaller and then screen-sized again, and every SizeWindow message tells the size the
// display took; the applet's next screen-sized picture is shown without an error and fills the
// whole window, pixel for pixel as the picture file holds it.
// First: it has gtest come before Xlib, whose macros (None, Bool, Status) would break gtest.
#include "tests/player/x11_test_support.h"
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/run_command.h"
#include "tests/player/x11_server_support.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr char kTitle[] = "qv screen sized";
constexpr int kScreenWidth = 1920, kScreenHeight = 1080;

// Display 1 is sizeable and as large as the screen. BGPics 2, 3 and 4 are the same picture file;
// "1", "2" and "3" show them ("shown <BGPic> <width> <height>" of the display once it is shown;
// showing the picture shown already changes nothing, as when SDL repeats a key held while a
// window was made anew), "q" ends. A SizeWindow message writes what it tells and the display's size
// as GetAttribute reads it. An error ends the applet with its message.
std::string Applet(const std::string& picture) {
  std::string text = R"(
.display size 1920 1080
.display sizeable 1
.function main
  GETGLOBAL R0, "settitle"
  LOADCONST R1, "qv screen sized"
  CALL R0, nargs=1, nres=0
  GETGLOBAL R0, "loadbgpic"
  LOADCONST R1, 2
  LOADCONST R2, "@PICTURE@"
  CALL R0, nargs=2, nres=0
  GETGLOBAL R0, "loadbgpic"
  LOADCONST R1, 3
  LOADCONST R2, "@PICTURE@"
  CALL R0, nargs=2, nres=0
  GETGLOBAL R0, "loadbgpic"
  LOADCONST R1, 4
  LOADCONST R2, "@PICTURE@"
  CALL R0, nargs=2, nres=0
  NEWTABLE R0, 0, 0
  SETTABLE R0, "1", 2
  SETTABLE R0, "2", 3
  SETTABLE R0, "3", 4
  SETGLOBAL R0, "pictures"
  GETGLOBAL R0, "installeventhandler"
  NEWTABLE R1, 0, 0
  CLOSURE R2, keydown
  SETTABLE R1, "onkeydown", R2
  CLOSURE R2, sized
  SETTABLE R1, "sizewindow", R2
  CALL R0, nargs=1, nres=0
  GETGLOBAL R0, "debugprint"
  LOADCONST R1, "ready"
  CALL R0, nargs=1, nres=0
wait:
  GETGLOBAL R0, "waitevent"
  CALL R0, nargs=0, nres=0
  GETGLOBAL R0, "done"
  EQ 1, R0, nil
  JUMP @wait
  RETURN R0, 1
  .function keydown
    .param "msg"
    GETTABLE R1, R0, "key"
    EQ 0, R1, "q"
    JUMP @notq
    SETGLOBAL R1, "done"
    RETURN R0, n=0
  notq:
    GETGLOBAL R2, "pictures"
    GETTABLE R2, R2, R1
    EQ 1, R2, nil
    JUMP @notb
    GETGLOBAL R1, "displaybgpic"
    MOVE R3, R2
    CALL R1, nargs=1, nres=0
    GETGLOBAL R1, "debugprint"
    LOADCONST R2, "shown"
    GETGLOBAL R3, "pictures"
    GETTABLE R4, R0, "key"
    GETTABLE R3, R3, R4
    GETGLOBAL R4, "getattribute"
    LOADCONST R5, 21
    LOADCONST R6, 1
    LOADCONST R7, 0
    CALL R4, nargs=3, nres=1
    GETGLOBAL R5, "getattribute"
    LOADCONST R6, 21
    LOADCONST R7, 1
    LOADCONST R8, 1
    CALL R5, nargs=3, nres=1
    CALL R1, nargs=4, nres=0
  notb:
    RETURN R0, n=0
  .end
  .function sized
    .param "msg"
    GETGLOBAL R1, "debugprint"
    GETTABLE R2, R0, "action"
    GETTABLE R3, R0, "width"
    GETTABLE R4, R0, "height"
    GETGLOBAL R5, "getattribute"
    LOADCONST R6, 21
    LOADCONST R7, 1
    LOADCONST R8, 0
    CALL R5, nargs=3, nres=1
    GETGLOBAL R6, "getattribute"
    LOADCONST R7, 21
    LOADCONST R8, 1
    LOADCONST R9, 1
    CALL R6, nargs=3, nres=1
    CALL R1, nargs=5, nres=0
    RETURN R0, n=0
  .end
.end
)";
  for (size_t at; (at = text.find("@PICTURE@")) != std::string::npos;) {
    text.replace(at, 9, picture);
  }
  return text;
}

class X11ScreenSizedTest : public testing::X11PlayerTest {
 protected:
  static void SetUpTestSuite() {
    gServer = testing::StartXvfb(QV_XVFB, "1920x1080x24", &gDisplayName);
    if (gServer > 0) gWm = testing::StartOpenbox(QV_OPENBOX);
  }
  static void TearDownTestSuite() {
    testing::StopProgram(gWm);
    testing::StopProgram(gServer);
    gWm = gServer = -1;
  }

  void SetUp() override {
    ASSERT_GT(gServer, 0) << "Xvfb did not start";
    ASSERT_GT(gWm, 0) << "openbox did not start or map a window";
    MakeRunDirectory("x11", "qv_x11_screen_sized_");
    // The picture and its pixels (RGB rows) made by Pillow: every pixel differs from its
    // neighbours, so that a picture shown shifted, scaled or in part shows.
    int status = 0;
    std::string out = qvtest::RunCommand(
        "/usr/bin/python3 -c \"from PIL import Image\n"
        "w, h = 1920, 1080\n"
        "im = Image.new('RGB', (w, h))\n"
        "im.putdata([((x * 7 + y) & 255, (y * 5 + x // 3) & 255, ((x >> 4) * 37 + (y >> 4) * 11) "
        "& 255) for y in range(h) for x in range(w)])\n"
        "im.save('" +
            dir_ + "/picture.png')\n" + "open('" + dir_ +
            "/picture.rgb', 'wb').write(im.tobytes())\" 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;
    std::ifstream in(dir_ + "/picture.rgb", std::ios::binary);
    picture_.assign(std::istreambuf_iterator<char>(in), {});
    ASSERT_EQ(picture_.size(), size_t{kScreenWidth} * kScreenHeight * 3);
  }

  static void Type(::Window w, const char* key) {
    Xdotool("windowactivate --sync " + std::to_string(w));
    Xdotool(std::string("key --window ") + std::to_string(w) + " --clearmodifiers " + key);
  }

  // Asks the window manager to maximise the window, as its title bar's button does.
  static void Maximise(Display* x, ::Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(x, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;  // add
    e.xclient.data.l[1] = static_cast<long>(XInternAtom(x, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    e.xclient.data.l[2] = static_cast<long>(XInternAtom(x, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    e.xclient.data.l[3] = 1;  // a normal application
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &e);
    XFlush(x);
  }

  // Sizes the window as a user does: whether the applet tells of the new size. A failure says
  // what size the window then has: the size the user gave it, not told, is the display's fault.
  bool SizeTo(Display* x, ::Window w, int width, int height) const {
    Xdotool("windowsize " + std::to_string(w) + " " + std::to_string(width) + " " +
            std::to_string(height));
    if (!WaitForLines("SizeWindow " + std::to_string(width) + " " + std::to_string(height))
             .empty()) {
      return true;
    }
    testing::Rect client;
    ADD_FAILURE() << "window " << (ReadClientArea(x, w, &client) ? client : testing::Rect{});
    return false;
  }

  // Every SizeWindow line so far tells the size the display then had ("SizeWindow w h w h").
  void ExpectSizesTaken() const {
    for (const std::string& line : Lines("SizeWindow")) {
      std::istringstream words(line);
      std::string action;
      int told[2] = {0, 0}, display[2] = {0, 0};
      words >> action >> told[0] >> told[1] >> display[0] >> display[1];
      EXPECT_EQ(told[0], display[0]) << line << "\n" << Output();
      EXPECT_EQ(told[1], display[1]) << line << "\n" << Output();
    }
  }

  // Waits until the newest window with the title has the picture's size and shows the picture:
  // the part of it on the screen, read from the screen, equals the picture's pixels there.
  // Pixels that differ, at most ten described.
  std::string WaitForPicture(Display* x) const {
    std::string differences = "no window";
    for (int attempt = 0; attempt < 100; ++attempt) {
      differences = ComparePicture(x);
      if (differences.empty()) break;
      std::this_thread::sleep_for(50ms);
    }
    return differences;
  }

  std::string ComparePicture(Display* x) const {
    ::Window w = WindowNamed(kTitle);
    testing::Rect client;
    if (!ReadClientArea(x, w, &client)) return "no window";
    std::ostringstream out;
    if (client.width != kScreenWidth || client.height != kScreenHeight) {
      out << "window " << client;
      return out.str();
    }
    const int left = std::max(client.x, 0), top = std::max(client.y, 0);
    const int right = std::min(client.x + client.width, kScreenWidth);
    const int bottom = std::min(client.y + client.height, kScreenHeight);
    if (right - left < kScreenWidth / 2 || bottom - top < kScreenHeight / 2) {
      out << "window mostly off the screen: " << client;
      return out.str();
    }
    XImage* image = XGetImage(x, DefaultRootWindow(x), left, top, right - left, bottom - top,
                              AllPlanes, ZPixmap);
    if (image == nullptr) return "no image";
    int wrong = 0;
    for (int y = top; y < bottom; ++y) {
      for (int px = left; px < right; ++px) {
        unsigned long shown = XGetPixel(image, px - left, y - top) & 0xFFFFFFu;
        size_t at = (size_t{static_cast<size_t>(y - client.y)} * kScreenWidth + (px - client.x)) *
                    3;
        unsigned long want =
            static_cast<unsigned long>(static_cast<unsigned char>(picture_[at])) << 16 |
            static_cast<unsigned long>(static_cast<unsigned char>(picture_[at + 1])) << 8 |
            static_cast<unsigned char>(picture_[at + 2]);
        if (shown != want && wrong++ < 10) {
          out << "(" << px - client.x << ", " << y - client.y << ") shows " << std::hex << shown
              << " for " << want << std::dec << "; ";
        }
      }
    }
    XDestroyImage(image);
    if (wrong > 0) out << wrong << " pixels differ in " << client;
    return out.str();
  }

  static pid_t gServer, gWm;
  static std::string gDisplayName;
  std::string picture_;
};

pid_t X11ScreenSizedTest::gServer = -1;
pid_t X11ScreenSizedTest::gWm = -1;
std::string X11ScreenSizedTest::gDisplayName;

TEST_F(X11ScreenSizedTest, AUserSizedScreenSizedWindowTakesTheNextScreenSizedPictureWhole) {
  int status = PlayWithX(Applet(dir_ + "/picture.png"), "sized.qva", "ready", [&](Display* x) {
    ::Window w = WindowNamed(kTitle);
    ASSERT_NE(w, 0u) << qvtest::RunCommand("xwininfo -root -tree");

    // Smaller, then as large as the screen again: the display follows the window both times.
    ASSERT_TRUE(SizeTo(x, w, 1600, 900)) << Output();
    ASSERT_TRUE(SizeTo(x, w, 1920, 1080)) << Output();
    ExpectSizesTaken();
    Type(w, "1");
    std::vector<std::string> shown = WaitForLines("shown 2");
    ASSERT_FALSE(shown.empty()) << Output();
    EXPECT_EQ(shown[0], "shown 2 1920 1080") << Output();
    EXPECT_EQ(WaitForPicture(x), "");

    // Maximised by the window manager: the display takes the size of the screen's area less the
    // title bar, and the next screen-sized picture is shown whole.
    size_t sizes = Lines("SizeWindow").size();
    w = WindowNamed(kTitle);
    Maximise(x, w);
    ASSERT_GT(WaitForLines("SizeWindow", sizes).size(), sizes) << Output();
    ExpectSizesTaken();
    Type(w, "2");
    shown = WaitForLines("shown 3");
    ASSERT_FALSE(shown.empty()) << Output();
    EXPECT_EQ(shown[0], "shown 3 1920 1080") << Output();
    EXPECT_EQ(WaitForPicture(x), "");
    ExpectSizesTaken();
    Type(WindowNamed(kTitle), "q");
  });
  EXPECT_EQ(status, 0) << Output();
}

// A window manager that keeps every window within 300 x 180 pixels: it maps what asks to be
// mapped and grants every other wish, answering at once from a thread and a connection of its own.
class SmallWindowManager {
 public:
  static constexpr int kWidth = 300, kHeight = 180;

  bool Start() {
    x_ = XOpenDisplay(nullptr);
    if (x_ == nullptr) return false;
    XSelectInput(x_, DefaultRootWindow(x_), SubstructureRedirectMask);
    XSync(x_, False);
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  ~SmallWindowManager() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (x_ != nullptr) XCloseDisplay(x_);
  }

 private:
  void Run() {
    while (!stop_) {
      while (XPending(x_) > 0) {
        XEvent e;
        XNextEvent(x_, &e);
        if (e.type == MapRequest) {
          XMapWindow(x_, e.xmaprequest.window);
        } else if (e.type == ConfigureRequest) {
          const XConfigureRequestEvent& r = e.xconfigurerequest;
          XWindowChanges c{};
          c.x = r.x;
          c.y = r.y;
          c.width = std::min(r.width, kWidth);
          c.height = std::min(r.height, kHeight);
          c.border_width = r.border_width;
          c.sibling = r.above;
          c.stack_mode = r.detail;
          XConfigureWindow(x_, r.window, static_cast<unsigned>(r.value_mask), &c);
        }
      }
      XFlush(x_);
      pollfd p{ConnectionNumber(x_), POLLIN, 0};
      poll(&p, 1, 20);
    }
  }

  Display* x_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

// A sizeable 160 x 120 display asks for 320 x 200 and ends on the first SizeWindow message,
// which it writes ("SizeWindow <width> <height>").
constexpr char kRefusedApplet[] = R"(
.display size 160 120
.display sizeable 1
.function main
  GETGLOBAL R0, "settitle"
  LOADCONST R1, "qv size refused"
  CALL R0, nargs=1, nres=0
  GETGLOBAL R0, "installeventhandler"
  NEWTABLE R1, 0, 0
  CLOSURE R2, sized
  SETTABLE R1, "sizewindow", R2
  CALL R0, nargs=1, nres=0
  GETGLOBAL R0, "changedisplaysize"
  LOADCONST R1, 320
  LOADCONST R2, 200
  CALL R0, nargs=2, nres=0
  GETGLOBAL R0, "debugprint"
  LOADCONST R1, "ready"
  CALL R0, nargs=1, nres=0
wait:
  GETGLOBAL R0, "waitevent"
  CALL R0, nargs=0, nres=0
  GETGLOBAL R0, "done"
  EQ 1, R0, nil
  JUMP @wait
  RETURN R0, 1
  .function sized
    .param "msg"
    GETGLOBAL R1, "debugprint"
    GETTABLE R2, R0, "action"
    GETTABLE R3, R0, "width"
    GETTABLE R4, R0, "height"
    CALL R1, nargs=3, nres=0
    LOADCONST R1, 1
    SETGLOBAL R1, "done"
    RETURN R0, n=0
  .end
.end
)";

class X11SizeRefusedTest : public testing::X11PlayerTest {
 protected:
  static void SetUpTestSuite() { gServer = testing::StartXvfb(QV_XVFB, "1280x1024x24", &gName); }
  static void TearDownTestSuite() {
    testing::StopProgram(gServer);
    gServer = -1;
  }
  void SetUp() override {
    ASSERT_GT(gServer, 0) << "Xvfb did not start";
    MakeRunDirectory("x11", "qv_x11_size_refused_");
  }
  static pid_t gServer;
  static std::string gName;
};

pid_t X11SizeRefusedTest::gServer = -1;
std::string X11SizeRefusedTest::gName;

// The window manager answers the display's resize with a smaller size of its own, at once, while
// the window system still waits to see the window change: the display is told the size it got.
TEST_F(X11SizeRefusedTest, ASizeTheWindowManagerGivesInPlaceOfTheAskedOneIsTold) {
  SmallWindowManager wm;
  ASSERT_TRUE(wm.Start());
  int status = PlayWithX(kRefusedApplet, "refused.qva", "ready", [&](Display*) {
    std::vector<std::string> sized = WaitForLines("SizeWindow");
    ASSERT_FALSE(sized.empty()) << Output();
    EXPECT_EQ(sized[0], "SizeWindow 300 180") << Output();
  });
  EXPECT_EQ(status, 0) << Output();
}

}  // namespace
}  // namespace qv
