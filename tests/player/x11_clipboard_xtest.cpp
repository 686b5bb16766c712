// The clipboard's pictures through a script, with another program on the same X server (xclip,
// in an X server of its own): a brush the script puts on the clipboard is read as "image/png" with
// the brush's pixels, and a PNG file that xclip offers becomes a brush that saves with its pixels.
// Pillow reads every PNG file compared.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/fixtures/run_command.h"
#include "tests/player/window_test_support.h"

namespace qv {
namespace {

using qvtest::RunCommand;

// Puts the brush of out.png on the clipboard, says "set", waits for the file "go", then takes
// the clipboard's picture as a brush, saves it as got.png and says "got" with the kind it read.
constexpr char kApplet[] = R"(
.function main
  .line 1
  GETGLOBAL R0, "loadbrush"
  LOADCONST R1, 1
  LOADCONST R2, "@DIR@/out.png"
  CALL R0, nargs=2, nres=0
  GETGLOBAL R0, "setclipboard"
  LOADCONST R1, 2
  LOADCONST R2, 1
  CALL R0, nargs=2, nres=0
  GETGLOBAL R0, "debugprint"
  LOADCONST R1, "set"
  CALL R0, nargs=1, nres=0
wait:
  .line 2
  GETGLOBAL R0, "wait"
  LOADCONST R1, 1
  CALL R0, nargs=1, nres=0
  GETGLOBAL R0, "exists"
  LOADCONST R1, "@DIR@/go"
  CALL R0, nargs=1, nres=1
  EQ 1, R0, 0
  JUMP @wait
  .line 3
  GETGLOBAL R0, "getclipboard"
  CALL R0, nargs=0, nres=2
  GETGLOBAL R2, "savebrush"
  MOVE R3, R1
  LOADCONST R4, "@DIR@/got.png"
  LOADCONST R5, -1
  LOADCONST R6, 1
  CALL R2, nargs=4, nres=0
  GETGLOBAL R2, "debugprint"
  LOADCONST R3, "got"
  MOVE R4, R0
  CALL R2, nargs=2, nres=0
  RETURN R0, 1
.end
)";

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Pillow's reading of a PNG file: its size and its pixels as red, green, blue in hex.
std::string PillowPixels(const std::string& pngCommand) {
  return RunCommand(pngCommand +
                    " | /usr/bin/python3 -c 'import sys; from PIL import Image; "
                    "im = Image.open(sys.stdin.buffer).convert(\"RGB\"); "
                    "print(im.width, im.height, im.tobytes().hex())'");
}

// A width x height RGB picture of Pillow's whose pixels follow `formula` (of x and y).
bool MakePng(const std::string& path, int width, int height, const std::string& formula) {
  std::string command =
      "/usr/bin/python3 -c 'from PIL import Image\n"
      "im = Image.new(\"RGB\", (" +
      std::to_string(width) + ", " + std::to_string(height) +
      "))\n"
      "im.putdata([" +
      formula + " for y in range(im.height) for x in range(im.width)])\n" + "im.save(\"" + path +
      "\")'";
  return std::system(command.c_str()) == 0;
}

class X11ClipboardScriptTest : public testing::InProcessPlayerTest {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr)
      GTEST_SKIP() << "no X display: run it through tests/fixtures/own_xvfb.sh";
    MakeRunDirectory("dummy", "qv_x11_clip_");
  }
};

TEST_F(X11ClipboardScriptTest, PicturesGoBothWaysAsPngFiles) {
  ASSERT_TRUE(MakePng(dir_ + "/out.png", 7, 5, "(x * 30, y * 50, (x ^ y) * 20)"));
  ASSERT_TRUE(MakePng(dir_ + "/in.png", 6, 4, "(250 - x * 40, x * y * 9, 17 + y * 60)"));
  std::string outgoing;
  int status = Play(ReplaceAll(kApplet, "@DIR@", dir_), "clip.qva", [&] {
    if (!WaitForOutput("set")) return;
    outgoing = PillowPixels("xclip -selection clipboard -t image/png -o");
    // xclip stays behind as the owner; once it offers the file the script may read it.
    ASSERT_EQ(
        std::system(("xclip -selection clipboard -t image/png -i " + dir_ + "/in.png").c_str()), 0);
    for (int i = 0; i < 300; ++i) {
      if (RunCommand("xclip -selection clipboard -t TARGETS -o 2>/dev/null").find("image/png") !=
          std::string::npos) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(std::system(("touch " + dir_ + "/go").c_str()), 0);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Output(), "set\ngot 2\n");
  EXPECT_EQ(outgoing, PillowPixels("cat " + dir_ + "/out.png"));
  EXPECT_EQ(PillowPixels("cat " + dir_ + "/got.png"), PillowPixels("cat " + dir_ + "/in.png"));
}

}  // namespace
}  // namespace qv
