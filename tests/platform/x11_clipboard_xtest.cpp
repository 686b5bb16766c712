// The clipboard on an X display, run in an X server of its own: pictures (as PNG, read by Pillow,
// and BMP files) and text go to and come from another program (xclip), whatever else is there reads
// as "other", clearing leaves no owner, watching tells of every new owner, and at exit a clipboard
// manager (one of the test's own) takes over what the player owned.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "fixtures/run_command.h"
#include "fixtures/temp_path.h"
#include "platform/clipboard.h"
#include "platform/platform.h"
#include "platform/x11/x11_clipboard.h"

// Xlib last: its macros (None, Bool, Status) reach nothing else.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace qv {
namespace {

using qvtest::RunCommand;

std::string TempFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = qvtest::TempPath(name);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

// Another program takes the clipboard with the file's bytes as `target`. xclip takes it after its
// first process has returned and stays behind to answer until the clipboard has a new owner, so
// the clipboard is emptied first and then watched until it has an owner again.
void OfferFromXclip(const std::string& target, const std::string& file) {
  ASSERT_EQ(ClearClipboardData(), 0);
  ASSERT_EQ(std::system(("xclip -selection clipboard -t '" + target + "' -i " + file).c_str()), 0);
  for (int i = 0; i < 300; ++i) {
    if (std::system("xclip -selection clipboard -t TARGETS -o >/dev/null 2>&1") == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FAIL() << "xclip did not take the clipboard";
}

// A 24-bit bitmap of width x height, written by hand: pixel (x, y) is x, y, x + y (blue, green,
// red), rows from the bottom up, each padded to 4 bytes.
std::vector<uint8_t> HandMadeDib(int width, int height) {
  std::vector<uint8_t> dib(40, 0);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) dib[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  size_t row = (size_t(width) * 3 + 3) / 4 * 4;
  put(0, 40);
  put(4, uint32_t(width));
  put(8, uint32_t(height));
  dib[12] = 1;
  dib[14] = 24;
  put(20, uint32_t(row * height));
  for (int y = height - 1; y >= 0; --y) {
    size_t start = dib.size();
    for (int x = 0; x < width; ++x) {
      dib.push_back(uint8_t(x));
      dib.push_back(uint8_t(y));
      dib.push_back(uint8_t(x + y));
    }
    dib.resize(start + row, 0);
  }
  return dib;
}

std::vector<uint8_t> BmpFile(const std::vector<uint8_t>& dib) {
  std::vector<uint8_t> file = {'B', 'M'};
  uint32_t size = uint32_t(14 + dib.size());
  for (uint32_t v : {size, 0u, 54u}) {
    for (int i = 0; i < 4; ++i) file.push_back(uint8_t(v >> (8 * i)));
  }
  file.insert(file.end(), dib.begin(), dib.end());
  return file;
}

// Pillow's reading of a PNG file: "width height" and the pixels as hex, red, green, blue and
// alpha each.
std::string PillowPixels(const std::string& pngCommand) {
  return RunCommand(pngCommand +
                    " | /usr/bin/python3 -c 'import sys; from PIL import Image; "
                    "im = Image.open(sys.stdin.buffer).convert(\"RGBA\"); "
                    "print(im.width, im.height, im.tobytes().hex())'");
}

// What Pillow should read of HandMadeDib(width, height).
std::string HandMadePixels(int width, int height) {
  std::string hex;
  char byte[3];
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int v : {x + y, y, x, 255}) {
        std::snprintf(byte, sizeof byte, "%02x", v & 0xFF);
        hex += byte;
      }
    }
  }
  return std::to_string(width) + " " + std::to_string(height) + " " + hex + "\n";
}

class X11ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(X11ClipboardAvailable())
        << "no X display: run it through tests/fixtures/own_xvfb.sh";
    ASSERT_EQ(ClearClipboardData(), 0);
  }
};

TEST_F(X11ClipboardTest, APictureGoesOutAsABmpFile) {
  std::vector<uint8_t> dib = HandMadeDib(3, 2);
  ASSERT_EQ(WriteClipboardPicture(dib), 0);
  EXPECT_EQ(PeekClipboardType(), kClipboardPicture);
  std::string targets = RunCommand("xclip -selection clipboard -t TARGETS -o");
  EXPECT_NE(targets.find("image/bmp"), std::string::npos) << targets;
  EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
  EXPECT_EQ(targets.find("UTF8_STRING"), std::string::npos) << targets;
  std::string bmp = RunCommand("xclip -selection clipboard -t image/bmp -o");
  std::vector<uint8_t> want = BmpFile(dib);
  EXPECT_TRUE(bmp == std::string(want.begin(), want.end())) << bmp.size() << " bytes";
  // Text is not what it holds.
  int status = 0;
  RunCommand("xclip -selection clipboard -t UTF8_STRING -o 2>/dev/null", &status);
  EXPECT_NE(status, 0);
}

TEST_F(X11ClipboardTest, APictureGoesOutAsAPngFileThatPillowReads) {
  // Rows padded (5 x 3 = 15 bytes a row) and a picture that takes several rows of pixels.
  for (auto [w, h] : {std::pair{5, 3}, {300, 200}}) {
    ASSERT_EQ(WriteClipboardPicture(HandMadeDib(w, h)), 0);
    EXPECT_EQ(PillowPixels("xclip -selection clipboard -t image/png -o"), HandMadePixels(w, h))
        << w << " x " << h;
  }
}

// Another program's PNG files: with alpha, a palette, grey; each read into a 32-bit top-down
// bitmap whose pixels are Pillow's; a file that is no PNG, or one cut short, reads as nothing.
TEST_F(X11ClipboardTest, APngFromAnotherProgramIsRead) {
  std::string path = qvtest::TempPath("qv_x11_in.png");
  const char* make =
      "/usr/bin/python3 -c 'import sys; from PIL import Image\n"
      "im = Image.new(\"RGBA\", (5, 3))\n"
      "im.putdata([(x * 50, y * 100, x * y * 10, 255 - x * 40) for y in range(3) "
      "for x in range(5)])\n"
      "mode = sys.argv[2]\n"
      "(im if mode == \"RGBA\" else im.convert(mode)).save(sys.argv[1])' ";
  for (const char* mode : {"RGBA", "P", "L"}) {
    ASSERT_EQ(std::system((make + path + " " + mode).c_str()), 0) << mode;
    std::string want = PillowPixels("cat " + path);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), {});
    OfferFromXclip("image/png", path);
    EXPECT_EQ(PeekClipboardType(), kClipboardPicture) << mode;
    std::vector<uint8_t> dib;
    ASSERT_EQ(ReadClipboardPicture(&dib), 0) << mode;
    ASSERT_EQ(dib.size(), 40u + 5 * 3 * 4) << mode;
    EXPECT_EQ(dib[4], 5);
    EXPECT_EQ(int32_t(dib[8] | dib[9] << 8 | dib[10] << 16 | dib[11] << 24), -3) << "top-down";
    EXPECT_EQ(dib[14], 32);
    std::string got = "5 3 ";
    char byte[3];
    for (size_t at = 40; at < dib.size(); at += 4) {
      for (size_t i : {2, 1, 0, 3}) {
        std::snprintf(byte, sizeof byte, "%02x", dib[at + i]);
        got += byte;
      }
    }
    EXPECT_EQ(got + "\n", want) << mode;
    if (std::string(mode) == "RGBA") {
      png.resize(png.size() / 2);
      OfferFromXclip("image/png", TempFile("qv_x11_cut.png", png));
      EXPECT_EQ(ReadClipboardPicture(&dib), ERR_CLIPREAD) << "a file cut short";
    }
  }
  OfferFromXclip("image/png", TempFile("qv_x11_not.png", {'n', 'o', 't'}));
  std::vector<uint8_t> dib;
  EXPECT_EQ(ReadClipboardPicture(&dib), ERR_CLIPREAD);
}

TEST_F(X11ClipboardTest, PicturesComeInWholeAtAnySize) {
  // 8 x 4 fits one property; 900 x 600 (1.6 MB) comes in pieces.
  for (auto [w, h] : {std::pair{8, 4}, {900, 600}}) {
    std::vector<uint8_t> dib = HandMadeDib(w, h);
    OfferFromXclip("image/bmp", TempFile("qv_x11_in.bmp", BmpFile(dib)));
    EXPECT_EQ(PeekClipboardType(), kClipboardPicture) << w;
    std::vector<uint8_t> got;
    ASSERT_EQ(ReadClipboardPicture(&got), 0) << w;
    EXPECT_TRUE(got == dib) << w << ": " << got.size() << " bytes, want " << dib.size();
    std::string text;
    EXPECT_EQ(ReadClipboardText(&text), ERR_CLIPREAD) << w;
  }
}

TEST_F(X11ClipboardTest, TextBothWaysAndOtherKinds) {
  ASSERT_EQ(WriteClipboardText("out\tgoing\n"), 0);
  EXPECT_EQ(PeekClipboardType(), kClipboardText);
  EXPECT_EQ(RunCommand("xclip -selection clipboard -o"), "out\tgoing\n");
  EXPECT_EQ(RunCommand("xclip -selection clipboard -t STRING -o"), "out\tgoing\n");

  std::string file = TempFile("qv_x11_in.txt", {'c', 'o', 'm', 'i', 'n', 'g'});
  OfferFromXclip("UTF8_STRING", file);
  EXPECT_EQ(PeekClipboardType(), kClipboardText);
  std::string text;
  ASSERT_EQ(ReadClipboardText(&text), 0);
  EXPECT_EQ(text, "coming");
  std::vector<uint8_t> picture;
  EXPECT_EQ(ReadClipboardPicture(&picture), ERR_CLIPREAD);

  OfferFromXclip("application/x-quillvane-test", file);
  EXPECT_EQ(PeekClipboardType(), kClipboardOther);
  EXPECT_EQ(ReadClipboardText(&text), ERR_CLIPREAD);

  // Clearing leaves the clipboard without an owner, whoever had it.
  ASSERT_EQ(ClearClipboardData(), 0);
  EXPECT_EQ(PeekClipboardType(), kClipboardEmpty);
  int status = 0;
  RunCommand("xclip -selection clipboard -o 2>/dev/null", &status);
  EXPECT_NE(status, 0);
}

// The notice that the player's own clear took the clipboard from it comes after the write that
// follows at once: the write is offered all the same.
TEST_F(X11ClipboardTest, AWriteRightAfterAClearIsOffered) {
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(ClearClipboardData(), 0);
    std::string text = "written " + std::to_string(i);
    ASSERT_EQ(WriteClipboardText(text), 0);
    EXPECT_EQ(RunCommand("xclip -selection clipboard -o 2>&1"), text);
  }
}

std::atomic<int> gChanges{0};
void CountChange() { gChanges.fetch_add(1); }

bool WaitForChanges(int atLeast) {
  for (int i = 0; i < 200 && gChanges.load() < atLeast; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return gChanges.load() >= atLeast;
}

TEST_F(X11ClipboardTest, WatchingTellsOfEveryNewOwnerUntilItStops) {
  std::string file = TempFile("qv_x11_watch.txt", {'w'});
  gChanges = 0;
  ASSERT_EQ(X11WatchClipboard(true, CountChange), 0);
  OfferFromXclip("UTF8_STRING", file);
  EXPECT_TRUE(WaitForChanges(1));
  int seen = gChanges.load();
  ASSERT_EQ(WriteClipboardText("mine"), 0);  // the player's own change counts as well
  EXPECT_TRUE(WaitForChanges(seen + 1));
  ASSERT_EQ(X11WatchClipboard(false, nullptr), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  seen = gChanges.load();
  OfferFromXclip("UTF8_STRING", file);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(gChanges.load(), seen);
}

std::atomic<int> gHandled{0};
std::atomic<bool> gHandledOffMain{false};
void OnChange() {
  gHandled.fetch_add(1);
  if (!IsMainThread()) gHandledOffMain = true;
}

// A display's window that joined the chain hears of changes through the clipboard-change handler,
// on the main thread in a pass of the main loop, and stops hearing when it leaves.
TEST(X11ClipboardLoopTest, ChangesReachTheHandlerOnTheMainThread) {
  ASSERT_EQ(InitPlatform(), 0);
  SetClipboardChangeHandler(OnChange);
  int window = 0;
  ASSERT_EQ(JoinClipboardChain(&window, true), 0);
  std::string file = TempFile("qv_x11_loop.txt", {'l'});
  int heard = 0, heardAfterLeaving = 0;
  int rc = MessageLoop([&] {
    OfferFromXclip("UTF8_STRING", file);
    for (int i = 0; i < 200 && gHandled.load() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    heard = gHandled.load();
    JoinClipboardChain(&window, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int before = gHandled.load();
    OfferFromXclip("UTF8_STRING", file);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    heardAfterLeaving = gHandled.load() - before;
    return 0;
  });
  SetClipboardChangeHandler(nullptr);
  ShutdownPlatform();
  EXPECT_EQ(rc, 0);
  EXPECT_GE(heard, 1);
  EXPECT_EQ(heardAfterLeaving, 0);
  EXPECT_FALSE(gHandledOffMain.load());
}

// A clipboard manager as desktops run one: it owns CLIPBOARD_MANAGER and, asked for SAVE_TARGETS,
// reads the owner's TARGETS, then every form through one MULTIPLE request, takes the clipboard
// itself and answers the request; from then on it gives what it keeps to whoever asks.
class TestClipboardManager {
 public:
  ~TestClipboardManager() { Stop(); }
  bool Start() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return false;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    for (const char* name : {"CLIPBOARD", "CLIPBOARD_MANAGER", "SAVE_TARGETS", "TARGETS",
                             "MULTIPLE", "ATOM_PAIR", "TIMESTAMP", "MGR_TARGETS", "MGR_MULTI"}) {
      atoms_[name] = XInternAtom(display_, name, False);
    }
    XSetSelectionOwner(display_, atoms_["CLIPBOARD_MANAGER"], window_, CurrentTime);
    XSync(display_, False);
    if (XGetSelectionOwner(display_, atoms_["CLIPBOARD_MANAGER"]) != window_) return false;
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (display_ != nullptr) XCloseDisplay(display_);
    display_ = nullptr;
  }
  bool Saved() const { return saved_.load(); }
  // The forms the owner gave: target name to bytes.
  std::map<std::string, std::string> Kept() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::map<std::string, std::string> named;
    for (auto& [atom, bytes] : kept_) named[Name(atom)] = bytes.second;
    return named;
  }

 private:
  std::string Name(Atom atom) {
    char* name = XGetAtomName(display_, atom);
    std::string text = name != nullptr ? name : "";
    if (name != nullptr) XFree(name);
    return text;
  }
  // Reads and deletes a property of our window (format 32 as longs).
  bool Take(Atom property, Atom* type, int* format, std::string* out) {
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window_, property, 0, 1 << 24, True, AnyPropertyType, type,
                           format, &items, &after, &data) != Success ||
        *type == None) {
      return false;
    }
    size_t unit = *format == 32 ? sizeof(long) : *format == 16 ? sizeof(short) : 1;
    out->assign(reinterpret_cast<char*>(data), items * unit);
    XFree(data);
    return true;
  }
  void Reply(const XSelectionRequestEvent& e, Atom property) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = e.requestor;
    reply.selection = e.selection;
    reply.target = e.target;
    reply.time = e.time;
    reply.property = property;
    XSendEvent(display_, e.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  }
  void OnRequest(const XSelectionRequestEvent& e) {
    if (e.selection == atoms_["CLIPBOARD_MANAGER"] && e.target == atoms_["SAVE_TARGETS"]) {
      request_ = e;
      XConvertSelection(display_, atoms_["CLIPBOARD"], atoms_["TARGETS"], atoms_["MGR_TARGETS"],
                        window_, CurrentTime);
      return;
    }
    Atom property = e.property != None ? e.property : e.target;
    std::lock_guard<std::mutex> lock(mutex_);
    if (e.selection == atoms_["CLIPBOARD"] && e.target == atoms_["TARGETS"]) {
      std::vector<Atom> list = {atoms_["TARGETS"]};
      for (auto& [atom, bytes] : kept_) list.push_back(atom);
      XChangeProperty(display_, e.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(list.data()), int(list.size()));
      return Reply(e, property);
    }
    auto kept = kept_.find(e.target);
    if (e.selection != atoms_["CLIPBOARD"] || kept == kept_.end()) return Reply(e, None);
    XChangeProperty(display_, e.requestor, property, kept->second.first, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(kept->second.second.data()),
                    int(kept->second.second.size()));
    Reply(e, property);
  }
  void OnNotify(const XSelectionEvent& e) {
    Atom type = None;
    int format = 0;
    std::string data;
    if (e.target == atoms_["TARGETS"] && e.property != None &&
        Take(e.property, &type, &format, &data)) {
      std::vector<Atom> pairs;
      const auto* targets = reinterpret_cast<const Atom*>(data.data());
      for (size_t i = 0; i < data.size() / sizeof(Atom); ++i) {
        Atom t = targets[i];
        if (t == atoms_["TARGETS"] || t == atoms_["MULTIPLE"] || t == atoms_["TIMESTAMP"] ||
            t == atoms_["SAVE_TARGETS"]) {
          continue;
        }
        pairs.push_back(t);
        pairs.push_back(XInternAtom(display_, ("MGR_" + std::to_string(i)).c_str(), False));
      }
      XChangeProperty(display_, window_, atoms_["MGR_MULTI"], atoms_["ATOM_PAIR"], 32,
                      PropModeReplace, reinterpret_cast<unsigned char*>(pairs.data()),
                      int(pairs.size()));
      XConvertSelection(display_, atoms_["CLIPBOARD"], atoms_["MULTIPLE"], atoms_["MGR_MULTI"],
                        window_, CurrentTime);
    } else if (e.target == atoms_["MULTIPLE"] && e.property != None &&
               Take(e.property, &type, &format, &data)) {
      std::vector<Atom> pairs(data.size() / sizeof(Atom));
      std::memcpy(pairs.data(), data.data(), pairs.size() * sizeof(Atom));
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
          std::string bytes;
          if (pairs[i + 1] != None && Take(pairs[i + 1], &type, &format, &bytes)) {
            kept_[pairs[i]] = {type, bytes};
          }
        }
      }
      XSetSelectionOwner(display_, atoms_["CLIPBOARD"], window_, CurrentTime);
      Reply(request_, request_.property != None ? request_.property : request_.target);
      saved_ = true;
    }
  }
  void Run() {
    while (!stop_) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == SelectionRequest) OnRequest(event.xselectionrequest);
        if (event.type == SelectionNotify) OnNotify(event.xselection);
      }
      XFlush(display_);
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, 20);
    }
  }

  Display* display_ = nullptr;
  Window window_ = 0;
  std::map<std::string, Atom> atoms_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> saved_{false};
  XSelectionRequestEvent request_{};
  std::mutex mutex_;
  std::map<Atom, std::pair<Atom, std::string>> kept_;
};

// The player's exit with a manager running: the manager has taken every form of the picture or
// the text, and other programs read them from it once the player's connection is gone.
TEST_F(X11ClipboardTest, AClipboardManagerKeepsWhatThePlayerOwnedAfterItsExit) {
  std::vector<uint8_t> dib = HandMadeDib(7, 5);
  std::vector<uint8_t> bmp = BmpFile(dib);
  for (bool picture : {true, false}) {
    TestClipboardManager manager;
    ASSERT_TRUE(manager.Start());
    ASSERT_TRUE(X11ClipboardAvailable());
    ASSERT_EQ(picture ? WriteClipboardPicture(dib) : WriteClipboardText("kept text"), 0);
    auto start = std::chrono::steady_clock::now();
    CloseX11Clipboard();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << picture;
    ASSERT_TRUE(manager.Saved()) << picture;
    auto kept = manager.Kept();
    if (picture) {
      EXPECT_EQ(kept.count("image/png"), 1u);
      EXPECT_TRUE(kept["image/bmp"] == std::string(bmp.begin(), bmp.end()));
      EXPECT_EQ(PillowPixels("xclip -selection clipboard -t image/png -o"), HandMadePixels(7, 5));
    } else {
      EXPECT_EQ(kept["UTF8_STRING"], "kept text");
      EXPECT_EQ(kept["STRING"], "kept text");
      EXPECT_EQ(RunCommand("xclip -selection clipboard -o"), "kept text");
    }
    manager.Stop();
  }
}

// Without a manager the exit does not wait, and the clipboard goes with the player.
TEST_F(X11ClipboardTest, WithoutAManagerTheExitDoesNotWait) {
  ASSERT_EQ(WriteClipboardPicture(HandMadeDib(3, 2)), 0);
  auto start = std::chrono::steady_clock::now();
  CloseX11Clipboard();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  int status = 0;
  RunCommand("xclip -selection clipboard -t TARGETS -o 2>/dev/null", &status);
  EXPECT_NE(status, 0);
}

}  // namespace
}  // namespace qv
