// Buttons of a BGPic through the player without windows: what MakeButton accepts and refuses, what
// DumpButtons prints, finding and freeing them by id, and the output devices they need.
#include <regex>
#include <string>

#include "tests/player/player_fixture.h"

namespace qv::testing {
namespace {

// Each test gets a player run of its own, so the buttons a test expects in DumpButtons are only
// the ones its own script makes.
class ButtonsTest : public PlayerTest {
 protected:
  // Wraps the translated script in an applet, runs the player and returns what the player wrote to
  // its debug file. A failing command does not stop the run: its "error ERR_... Command" line
  // comes before the echo of the command.
  std::string RunScript(const std::string& script) {
    WriteFile("main.qva", Applet(qvasm::TranslateOrFail(script)));
    // -QUIET keeps the banner and status lines out, so the file holds only the script's output and
    // error lines.
    PlayerRun r = Run({"main.qva", "-QUIET", "-DEBUGDEVICE", "::file" + Path("out.txt")});
    // Refused commands still end with status 0, so a non-zero status means the player itself
    // failed; its standard error is shown to help find out why.
    EXPECT_EQ(r.status, 0) << r.err;
    // The BGPic's address differs from run to run.
    return std::regex_replace(ReadFile("out.txt"), std::regex("\\(0x[0-9a-f]+\\)"), "(ADDRESS)");
  }
};

// The dump gives X2 as X1 + width - 1 and Y2 as Y1 + height - 1. The button with a Nil id at 0,0
// and 640x480 ends at 639,479, and button 2 at 5,6 and 7x8 ends at 11,13.
TEST_F(ButtonsTest, MakeButtonChecksItsArgumentsAndDumpButtonsListsTheNewestFirst) {
  // A button deleted by number gives ERR_FINDBUTTON on the second delete. The handle returned for
  // a Nil id gives ERR_FINDARRAY instead, and an id that was never made gives ERR_FINDBUTTON.
  EXPECT_EQ(RunScript(R"(
function f(m)
  return 1
end
MakeButton(1, 0, 10, 10, 0, 20, {onmousedown = @f})
MakeButton(1, 0, 10, 10, 1, 20, {})
MakeButton(1, 0, 10, 10, 1, 20, {onmousedown = @f})
MakeButton(2, 0, 5, 6, 7, 8, {onmouseup = @f}, "ud")
MakeButton(1, 0, 1, 2, 3, 4, {onmouseover = @f})
h = MakeButton(Nil, 0, 0, 0, 640, 480, {onmouseout = @f, onmidmouseup = @f})
MakeButton(3, 7, 0, 0, 640, 480, {onmouseout = @f})
MakeButton(3, 1, "layer", 0, 0, {onmouseout = @f})
MakeButton(3, 1, {}, 0, 0, {onmouseout = @f})
DumpButtons()
DeleteButton(2)
DeleteButton(2)
DisableButton(9)
EnableButton(9)
DisableButton(h)
EnableButton(h)
DeleteButton(h)
DeleteButton(h)
DumpButtons()
)"),
            // Width 0 and an empty event table are refused; button 1 made twice stays once.
            "error ERR_WRONGUSAGE MakeButton\nMakeButton(1, 0, 10, 10, 0, 20, {onmousedown = @f})\n"
            "error ERR_WRONGUSAGE MakeButton\nMakeButton(1, 0, 10, 10, 1, 20, {})\n"
            "MakeButton(1, 0, 10, 10, 1, 20, {onmousedown = @f})\n"
            "MakeButton(2, 0, 5, 6, 7, 8, {onmouseup = @f}, \"ud\")\n"
            "MakeButton(1, 0, 1, 2, 3, 4, {onmouseover = @f})\n"
            "error ERR_WRONGUSAGE MakeButton\n"
            "MakeButton(3, 7, 0, 0, 640, 480, {onmouseout = @f})\n"
            "error ERR_FINDLAYER MakeButton\n"
            "MakeButton(3, 1, \"layer\", 0, 0, {onmouseout = @f})\n"
            "error ERR_STRORNUM MakeButton\nMakeButton(3, 1, {}, 0, 0, {onmouseout = @f})\n"
            "BUTTON SYSTEM INFO - BGPIC: 0 (ADDRESS)\nsizeof(qvBGPicButton): 100\nButtons: 3\n"
            "(1) Type: 0 - X1: 0 - Y1: 0 - X2: 639 - Y2: 479\n"
            "(2) Type: 0 - X1: 1 - Y1: 2 - X2: 3 - Y2: 5\n"
            "(3) Type: 0 - X1: 5 - Y1: 6 - X2: 11 - Y2: 13\n"
            "DumpButtons()\n"
            "DeleteButton(2)\nerror ERR_FINDBUTTON DeleteButton\nDeleteButton(2)\n"
            "error ERR_FINDBUTTON DisableButton\nDisableButton(9)\n"
            "error ERR_FINDBUTTON EnableButton\nEnableButton(9)\n"
            "DisableButton(h)\nEnableButton(h)\nDeleteButton(h)\n"
            "error ERR_FINDARRAY DeleteButton\nDeleteButton(h)\n"
            "BUTTON SYSTEM INFO - BGPIC: 0 (ADDRESS)\nsizeof(qvBGPicButton): 100\nButtons: 1\n"
            "(1) Type: 0 - X1: 1 - Y1: 2 - X2: 3 - Y2: 5\n"
            "DumpButtons()\n");
}

// The centred button comes out at (640 - 40) / 2 = 300 and (480 - 10) / 2 = 235, so it ends at
// 339,244. While the brush is selected, every button call fails with ERR_BGPICBUTTON. After
// EndSelect, deleting button 1 works and the count drops to 0.
TEST_F(ButtonsTest, ButtonsNeedTheDisplayOrABGPicAsOutput) {
  // CENTER is resolved against the picture; a brush as output device has no buttons, the
  // display again has.
  EXPECT_EQ(RunScript(R"(
function f(m)
  return 1
end
MakeButton(1, 0, -100000, -100000, 40, 10, {onmousedown = @f})
DumpButtons()
do CreateBrush(5, 10, 10)
do SelectBrush(5)
MakeButton(4, 0, 0, 0, 10, 10, {onmousedown = @f})
DumpButtons()
DeleteButton(1)
EnableButton(1)
do EndSelect()
DeleteButton(1)
DumpButtons()
)"),
            "MakeButton(1, 0, -100000, -100000, 40, 10, {onmousedown = @f})\n"
            "BUTTON SYSTEM INFO - BGPIC: 0 (ADDRESS)\nsizeof(qvBGPicButton): 100\nButtons: 1\n"
            "(1) Type: 0 - X1: 300 - Y1: 235 - X2: 339 - Y2: 244\n"
            "DumpButtons()\n"
            "error ERR_BGPICBUTTON MakeButton\nMakeButton(4, 0, 0, 0, 10, 10, {onmousedown = @f})\n"
            "error ERR_BGPICBUTTON DumpButtons\nDumpButtons()\n"
            "error ERR_BGPICBUTTON DeleteButton\nDeleteButton(1)\n"
            "error ERR_BGPICBUTTON EnableButton\nEnableButton(1)\n"
            "DeleteButton(1)\n"
            "BUTTON SYSTEM INFO - BGPIC: 0 (ADDRESS)\nsizeof(qvBGPicButton): 100\nButtons: 0\n"
            "DumpButtons()\n");
}

}  // namespace
}  // namespace qv::testing
