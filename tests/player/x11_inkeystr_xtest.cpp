// InKeyStr on a real X window (the suite runs in an X server of its own): keys typed
// through xdotool are filtered by the type asked for, cut at the length, taken back by
// Backspace, and hidden input is echoed as stars; the line typed is what the command returns.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/player/x11_test_support.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr char kTitle[] = "qv inkeystr test";

// Before each read the applet writes "ready <n>"; each line read is printed; at the end the
// layers are off again and the cursor stands after the three lines printed once more.
constexpr char kScript[] = R"(
.display size 96 32
do SetTitle("qv inkeystr test")
do DebugPrint("ready 1")
s = InKeyStr(GetConstant("#ALL"))
s
do DebugPrint("ready 2")
s = InKeyStr(GetConstant("#NUMERICAL"), 3)
s
do DebugPrint("ready 3")
s = InKeyStr(GetConstant("#HEXNUMERICAL"), 0, 1)
s
GetAttribute(GetConstant("#DISPLAY"), 1, GetConstant("#ATTRLAYERSON"))
GetAttribute(GetConstant("#DISPLAY"), 1, GetConstant("#ATTRCURSORX"))
)";

class X11InKeyStrTest : public testing::X11PlayerTest {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr)
        << "no X display: run it through tests/fixtures/own_xvfb.sh";
    MakeRunDirectory("x11", "qv_x11_inkeystr_");
  }
  // Focuses the display's window and types the keys through XTest.
  void Type(const std::string& keys) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      std::this_thread::sleep_for(300ms);
      if (!Xdotool("windowfocus --sync " + std::to_string(WindowNamed(kTitle)))) continue;
      EXPECT_TRUE(Xdotool("key --delay 40 " + keys)) << "xdotool key " << keys;
      return;
    }
    ADD_FAILURE() << "the display's window could not be focused to type " << keys;
  }
};

TEST_F(X11InKeyStrTest, FiltersCutsTakesBackAndHides) {
  const struct {
    const char* ready;
    const char* keys;
  } kSteps[] = {
      // Every character and the blank; Backspace takes the "x" and its echo back.
      {"ready 1", "H i space x BackSpace exclam Return"},
      // Digits only, three at most: the letter and the fourth digit are passed over.
      {"ready 2", "1 a 2 3 4 Return"},
      // Hexadecimal digits, hidden: the "g" is no hexadecimal digit.
      {"ready 3", "f g 0 KP_Enter"},
  };
  std::string script = qvasm::TranslateOrFail(kScript);
  int status = PlayWithX(script, "inkeystr.qva", "", [&](Display*) {
    for (const auto& step : kSteps) {
      ASSERT_FALSE(WaitForLines(step.ready).empty()) << step.ready << "\n" << Output();
      Type(step.keys);
    }
  });
  EXPECT_EQ(status, 0) << Output();
  EXPECT_EQ(Output(),
            "ready 1\n"
            "s Hi !\n"
            "ready 2\n"
            "s 123\n"
            "ready 3\n"
            "s f0\n"
            "GetAttribute(GetConstant(\"#DISPLAY\"), 1, GetConstant(\"#ATTRLAYERSON\")) 0\n"
            // The three lines printed after each other: "Hi !", "123" and "**".
            "GetAttribute(GetConstant(\"#DISPLAY\"), 1, GetConstant(\"#ATTRCURSORX\")) 72\n");
}

}  // namespace
}  // namespace qv
