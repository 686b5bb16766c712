// Anims through the player program, in a copy of the player in the test's folder with the test
// anim plugin (tests/plugins/anim_plugin.c) beside it. Anims read through the plugin: LoadAnim in
// memory and from disk with the plugin's alpha and delays, LoadAnimFrame, PlayAnimDisk, a colour
// key, the refusals, and every frame and handle given back to the plugin. Anim files the player
// writes, judged by outside readers: a saved GIF by Pillow, a Motion-JPEG stream left open at the
// end of the applet by ffprobe.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/run_command.h"
#include "tests/player/player_fixture.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::PlayerRun;
using testing::PlayerTest;

void PutWord(std::string* out, uint32_t w) {
  for (int i = 0; i < 4; ++i) out->push_back(char((w >> (8 * i)) & 0xFF));
}

// The plugin's QVAM file of three 3x2 frames: frame k's pixel i (row by row) is
// 0x00kk00ii with alpha 0x40 k + 0x10; the delays 40, 0 and 125 ms.
std::string ThreeFrameQvam(bool alpha) {
  std::string out = "QVAM";
  for (uint32_t w : {3u, 2u, 3u, alpha ? 1u : 0u}) PutWord(&out, w);
  const uint32_t delays[] = {40, 0, 125};
  for (uint32_t k = 0; k < 3; ++k) {
    PutWord(&out, delays[k]);
    for (uint32_t i = 0; i < 6; ++i) PutWord(&out, (0x40u * k + 0x10u) << 24 | k << 16 | i);
  }
  return out;
}

class AnimsE2eTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    PlayerBesidePlugins(QV_TEST_PLUGIN_DIR, {"animsrc.qvp"});
    env_.push_back("QV_PLUGIN_LOG=" + Path("calls.log"));
  }
  // Runs the script quietly in the test's folder; the debug output comes back.
  std::string RunScript(const std::string& script, const std::string& directives = "") {
    WriteFile("main.qva", Applet(directives + qvasm::TranslateOrFail(script)));
    PlayerRun r = Run({"main.qva", "-QUIET", "-DEBUGDEVICE", "::file" + Path("debug.txt")},
                      Path("quillvane"));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return ReadFile("debug.txt");
  }
};

TEST_F(AnimsE2eTest, LoadAnimThroughThePlugin) {
  WriteFile("a.qvam", ThreeFrameQvam(true));
  WriteFile("flat.qvam", ThreeFrameQvam(false));
  WriteFile("hostile-nullframe.qvam", ThreeFrameQvam(false));
  WriteFile("hostile-huge.qvam", ThreeFrameQvam(false));
  EXPECT_EQ(RunScript(R"(
.display size 8 4
anim = GetConstant("#ANIM")
delay = GetConstant("#ATTRFRAMEDELAY")
IsAnim("a.qvam")
do PlayAnimDisk("a.qvam", 0, 0, Nil, GetConstant("#NORMALSPEED"))
ReadPixel(1, 1)
GetAttribute(anim, 0, GetConstant("#ATTRCOUNT"))
do LoadAnim(1, "a.qvam", {loadalpha = 1})
do LoadAnim(2, "a.qvam", {fromdisk = 1, loadalpha = 1})
GetAttribute(anim, 1, GetConstant("#ATTRNUMFRAMES"))
GetAttribute(anim, 2, GetConstant("#ATTRWIDTH"))
GetAttribute(anim, 1, GetConstant("#ATTRHASALPHA"))
GetAttribute(anim, 1, delay, 3)
GetAttribute(anim, 2, delay, 1)
GetAttribute(anim, 2, delay, 2)
do GetAnimFrame(10, 3, 1)
ReadBrushPixel(10, 1, 1)
do GetAnimFrame(11, 3, 2)
ReadBrushPixel(11, 1, 1)
do GetAnimFrame(12, 2, 2)
ReadBrushPixel(12, 2, 1)
do GetAnimFrame(13, 1, 1)
ReadBrushPixel(13, 0, 0)
do LoadAnimFrame(14, -1, "a.qvam", {loadalpha = 1})
ReadBrushPixel(14, 1, 1)
do LoadAnim(3, "a.qvam", {transparency = 0x020004})
do GetAnimFrame(15, 3, 3)
ReadBrushPixel(15, 1, 1)
ReadBrushPixel(15, 0, 1)
do LoadAnim(4, "flat.qvam", {loadalpha = 1})
do LoadAnim(4, "hostile-nullframe.qvam")
do LoadAnim(4, "hostile-nullframe.qvam", {fromdisk = 1})
do GetAnimFrame(16, 1, 4)
do GetAnimFrame(16, 2, 4)
do LoadAnimFrame(17, 1, "hostile-huge.qvam")
IsAnim("hostile-huge.qvam")
)"),
            "IsAnim(\"a.qvam\") 1\n"
            "ReadPixel(1, 1) 131076\n"
            "GetAttribute(anim, 0, GetConstant(\"#ATTRCOUNT\")) 0\n"
            "GetAttribute(anim, 1, GetConstant(\"#ATTRNUMFRAMES\")) 3\n"
            "GetAttribute(anim, 2, GetConstant(\"#ATTRWIDTH\")) 3\n"
            "GetAttribute(anim, 1, GetConstant(\"#ATTRHASALPHA\")) 1\n"
            "GetAttribute(anim, 1, delay, 3) 125\n"
            "GetAttribute(anim, 2, delay, 1) 40\n"
            "GetAttribute(anim, 2, delay, 2) 0\n"
            "ReadBrushPixel(10, 1, 1) 131076 144\n"
            "ReadBrushPixel(11, 1, 1) 131076 144\n"
            "ReadBrushPixel(12, 2, 1) 65541 80\n"
            "ReadBrushPixel(13, 0, 0) 0 16\n"
            "ReadBrushPixel(14, 1, 1) 131076 144\n"
            "ReadBrushPixel(15, 1, 1) 131076 0\n"
            "ReadBrushPixel(15, 0, 1) 131075 1\n"
            "error ERR_NOALPHA LoadAnim\n"
            "error ERR_LOADFRAME LoadAnim\n"
            "error ERR_LOADFRAME GetAnimFrame\n"
            "error ERR_OPENANIM2 LoadAnimFrame\n"
            "IsAnim(\"hostile-huge.qvam\") 0\n");
  // Every handle the plugin opened was closed, each time with all its frames back.
  std::istringstream log(ReadFile("calls.log"));
  int opened = 0, closed = 0;
  for (std::string line; std::getline(log, line);) {
    if (line == "animsrc OpenAnim") ++opened;
    if (line.rfind("animsrc CloseAnim", 0) == 0) {
      ++closed;
      EXPECT_EQ(line, "animsrc CloseAnim 0 out");
    }
  }
  EXPECT_GT(opened, 0);
  EXPECT_EQ(opened, closed);
}

// LoadAnim opens a plugin's file once, in memory and from disk alike: the handle that tells it is
// an anim is the one read.
TEST_F(AnimsE2eTest, LoadAnimOpensThePluginsFileOnce) {
  WriteFile("a.qvam", ThreeFrameQvam(true));
  EXPECT_EQ(RunScript(R"(
.display size 8 4
do LoadAnim(1, "a.qvam")
do LoadAnim(2, "a.qvam", {fromdisk = 1})
GetAttribute(GetConstant("#ANIM"), 2, GetConstant("#ATTRNUMFRAMES"))
)"),
            "GetAttribute(GetConstant(\"#ANIM\"), 2, GetConstant(\"#ATTRNUMFRAMES\")) 3\n");
  std::istringstream log(ReadFile("calls.log"));
  int opened = 0;
  for (std::string line; std::getline(log, line);) opened += line == "animsrc OpenAnim" ? 1 : 0;
  EXPECT_EQ(opened, 2);
}

// A GIF saved with its delays loops for ever and holds its frames as Pillow reads them; a
// Motion-JPEG stream that the applet leaves open is completed at its end, a file that ffprobe
// reads whole.
TEST_F(AnimsE2eTest, SavedFilesReadByOutsideReaders) {
  EXPECT_EQ(RunScript(R"(
do CreateBrush(1, 12, 4, 0xFF0000)
do SelectBrush(1)
do SetFillStyle(1)
do Box(4, 0, 4, 4, 0x00FF00)
do Box(8, 0, 4, 4, 0x0000FF)
do EndSelect()
do CreateAnim(1, 1, 4, 4, 3, 3)
do SetAnimFrameDelay(1, 1, 100)
do SetAnimFrameDelay(1, 2, 250)
do SetAnimFrameDelay(1, 3, 40)
do SaveAnim(1, "out.gif", GetConstant("#ANMFMT_GIF"))
s = BeginAnimStream(Nil, "open.avi", 16, 16, GetConstant("#ANMFMT_MJPEG"), {fps = 5})
do WriteAnimFrame(s, 1)
do WriteAnimFrame(s, 1, {x = 4, y = 12})
do WriteAnimFrame(s, 1)
)"),
            "");
  // Each frame: its duration and the colour of a pixel, each channel rounded to 0 or 1.
  const std::string pillow = qvtest::RunCommand(
      "cd '" + Path("") +
      "' && /usr/bin/python3 -c \"from PIL import Image\n"
      "im = Image.open('out.gif')\n"
      "print(im.n_frames, im.info.get('loop'))\n"
      "for n in range(im.n_frames):\n"
      "  im.seek(n)\n"
      "  print(im.info.get('duration'), [round(c / 255) for c in im.convert('RGB').getpixel((1, "
      "1))])\" 2>&1");
  EXPECT_EQ(pillow, "3 0\n100 [1, 0, 0]\n250 [0, 1, 0]\n40 [0, 0, 1]\n");
  const std::string probe = qvtest::RunCommand(
      "ffprobe -v error -count_frames -select_streams v -show_entries "
      "stream=codec_name,width,height,nb_frames,nb_read_frames -of default=nw=1 '" +
      Path("open.avi") + "' 2>&1");
  EXPECT_EQ(probe, "codec_name=mjpeg\nwidth=16\nheight=16\nnb_frames=3\nnb_read_frames=3\n");
}

}  // namespace
}  // namespace qv
