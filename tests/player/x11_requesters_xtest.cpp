// Requesters answered as a user answers them: zenity's dialogs on an X server of the suite's own
// (Xvfb, stopped by its process id), found by their titles and typed into with xdotool. The
// string requester gives the text typed; the font requester the face chosen from its list, with
// its style, and the size typed.
// First: it has gtest come before Xlib, whose macros (None, Bool, Status) would break gtest.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/run_command.h"
#include "tests/player/x11_server_support.h"
#include "tests/player/x11_test_support.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// A string requester, then a font requester; each result on a line of its own, the font's fields
// separated by "|".
constexpr char kApplet[] = R"(
.display size 64 48
.function main
  GETGLOBAL R0, "debugprint"
  GETGLOBAL R1, "stringrequest"
  LOADCONST R2, "qv name"
  LOADCONST R3, "Who?"
  LOADCONST R4, "Bob"
  CALL R1, nargs=3, nres=all
  CALL R0, nargs=top, nres=0
  GETGLOBAL R0, "fontrequest"
  LOADCONST R1, "qv font"
  LOADCONST R2, ""
  LOADCONST R3, 11
  CALL R0, nargs=3, nres=1
  GETGLOBAL R1, "debugprint"
  LOADCONST R2, "font"
  GETTABLE R3, R0, "name"
  CONCAT R2, R2, R3
  LOADCONST R3, "|"
  GETTABLE R4, R0, "family"
  LOADCONST R5, "|"
  GETTABLE R6, R0, "size"
  LOADCONST R7, "|"
  GETTABLE R8, R0, "weight"
  LOADCONST R9, "|"
  GETTABLE R10, R0, "slant"
  LOADCONST R11, "|"
  GETTABLE R12, R0, "bold"
  LOADCONST R13, "|"
  GETTABLE R14, R0, "italic"
  CONCAT R2, R2, R14
  CALL R1, nargs=1, nres=0
  RETURN R0, 1
.end
)";

class X11RequesterTest : public testing::X11PlayerTest {
 protected:
  static void SetUpTestSuite() {
    gServer = testing::StartXvfb(QV_XVFB, "1024x768x24", &gDisplayName);
    // zenity's toolkit would look for an accessibility bus that the suite has not got.
    setenv("NO_AT_BRIDGE", "1", 1);
  }
  static void TearDownTestSuite() {
    testing::StopProgram(gServer);
    gServer = -1;
  }
  void SetUp() override {
    ASSERT_GT(gServer, 0) << "Xvfb did not start";
    MakeRunDirectory("x11", "qv_x11_requesters_");
    unsetenv("QUILLVANE_REQUESTER_SCRIPT");
  }

  // The process that shows the window (each dialog is a zenity of its own; the X server may give
  // a new dialog's window the id of the one before). 0 when it is gone.
  static long WindowPid(::Window w) {
    return std::atol(qvtest::RunCommand(std::string(QV_XDOTOOL) + " getwindowpid " +
                                        std::to_string(w) + " 2>/dev/null")
                         .c_str());
  }
  // The newest window with the title shown by a process other than `otherPid`, within 30
  // seconds; 0 when none came.
  static ::Window WaitForWindow(const std::string& title, long otherPid = 0) {
    for (int i = 0; i < 600; ++i) {
      ::Window w = WindowNamed(title);
      if (w != 0 && WindowPid(w) != otherPid) return w;
      std::this_thread::sleep_for(50ms);
    }
    return 0;
  }
  // Whether the dialog of process `pid` with the title is gone within `limit`.
  static bool WaitForDialogGone(const std::string& title, long pid,
                                std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      ::Window w = WindowNamed(title);
      if (w == 0 || WindowPid(w) != pid) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // Types into the dialog as a user does until it answers: it gets the focus, what its field
  // holds is selected and replaced by `text` (or, in a list, typing finds the row), and Return
  // answers it. Keys typed while a new dialog is still setting itself up can be lost: then the
  // dialog stays, and the answer is typed again. The answering process's id, or 0.
  static long Answer(::Window w, const std::string& title, const std::string& text, bool replace) {
    const long pid = WindowPid(w);
    for (int attempt = 0; pid != 0 && attempt < 5; ++attempt) {
      Xdotool("windowfocus --sync " + std::to_string(w));
      if (replace) Xdotool("key --clearmodifiers ctrl+a");
      Xdotool("type --delay 20 '" + text + "'");
      Xdotool("key Return");
      if (WaitForDialogGone(title, pid, 3s)) return pid;
    }
    return 0;
  }

  static pid_t gServer;
  static std::string gDisplayName;
};

pid_t X11RequesterTest::gServer = -1;
std::string X11RequesterTest::gDisplayName;

TEST_F(X11RequesterTest, StringAndFontRequestersGiveWhatIsTypedIntoZenity) {
  // The face the font requester is to give: one that fontconfig knows here.
  std::string face = qvtest::RunCommand("fc-list 'DejaVu Sans:style=Bold Oblique' family");
  ASSERT_NE(face.find("DejaVu Sans"), std::string::npos) << "DejaVu Sans Bold Oblique is missing";

  int status = PlayWithX(kApplet, "requesters.qva", "", [&](Display*) {
    ::Window name = WaitForWindow("qv name");
    ASSERT_NE(name, 0u) << qvtest::RunCommand("xwininfo -root -tree") << Output();
    ASSERT_NE(Answer(name, "qv name", "Alice", true), 0);
    std::vector<std::string> answered = WaitForLines("Alice");
    EXPECT_EQ(answered, std::vector<std::string>{"Alice 1"}) << Output();

    // The list of faces: typing a face's name finds it. Then the size, in a second dialog.
    ::Window list = WaitForWindow("qv font");
    ASSERT_NE(list, 0u) << Output();
    long listPid = Answer(list, "qv font", "DejaVu Sans Bold Oblique", false);
    ASSERT_NE(listPid, 0);
    ::Window size = WaitForWindow("qv font", listPid);
    ASSERT_NE(size, 0u) << qvtest::RunCommand("xwininfo -root -tree | grep -i qv") << Output();
    ASSERT_NE(Answer(size, "qv font", "18", true), 0);
    std::vector<std::string> font = WaitForLines("font");
    EXPECT_EQ(font,
              std::vector<std::string>{"fontDejaVu Sans Bold Italic|DejaVu Sans|18|200|100|1|1"})
        << Output();
  });
  EXPECT_EQ(status, 0) << Output();
}

}  // namespace
}  // namespace qv
