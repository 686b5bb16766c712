// GetAttribute over an open headless display with a brush: one table of questions with their
// answers or error codes; and the frame and colour-depth commands of the graphics library.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "base/errors.h"
#include "core/args.h"
#include "core/errors.h"
#include "core/events.h"
#include "core/player_state.h"
#include "core/registry.h"
#include "display/displays.h"
#include "display/picture_files.h"
#include "display/records.h"
#include "libs/libraries.h"
#include "platform/loop.h"
#include "platform/window_services.h"
#include "tests/fixtures/script_call.h"
#include "vm/auxlib.h"
#include "vm/vm.h"

namespace qv {
namespace {

using Value = qvtest::ScriptValue;
// The expected lone result where an attribute has nothing to give back, such as a display without
// a pointer image or an event without a handler.
const Value kNil = qvtest::kNilValue;

// Each test gets a headless screen with a framed window, a VM with eight libraries open, a 64 x 32
// sizeable display that is current and draws into its own BGPic, and brush 7, which the table
// reads back as 10 wide.
class GraphicsAttribute : public ::testing::Test {
 protected:
  void SetUp() override {
    qvScreenSetup screen;
    // These frame sizes give the table's largest display size: 1920 - (3 + 5) = 1912 wide and 1080
    // - (20 + 4) = 1056 high, and the right and bottom edges of 5 and 4.
    screen.borderLeft = 3;
    screen.borderTop = 20;
    screen.borderRight = 5;
    screen.borderBottom = 4;
    // The screen is configured before the display is created and opened, so its window takes this
    // frame.
    ConfigureHeadlessScreen(screen);
    L = VmOpenState(CoreVmHost());
    SetProcessVm(L);
    // The ASSERT inside the loop ends SetUp at the first library that fails to open.
    for (const qvLibrary* lib :
         {&kGraphicsLibrary, &kEventLibrary, &kLayersLibrary, &kDisplayLibrary, &kSoundLibrary,
          &kBrushLibrary, &kBGPicLibrary, &kTextLibrary}) {
      ASSERT_EQ(OpenLibrary(L, *lib), 0);
    }
    qvDisplayTags tags;
    tags.width = 64;
    tags.height = 32;
    tags.title = "Attributes";
    // The switch is both given and set, so the table reads the display as sizeable (1) and not
    // borderless (0).
    tags.switchesGiven = tags.switchesOn = kDisplaySizeable;
    // Id 1 is the display the table queries; ids 2 and 99 are used for a missing display and for
    // counting.
    qvObjectId id{1, nullptr};
    ASSERT_EQ(CreateDisplayCore(L, &id, false, &tags, &display), 0);
    // The display is opened as well as created, so it has a window; the frame-limit test and the
    // window-call recording depend on that window.
    ASSERT_EQ(OpenDisplayCore(L, display, true), 0);
    SetCurrentDisplay(display);
    // getpen reads the palette of this target, so the palette test hands its palette to this
    // BGPic.
    SetOutputTarget(display->bgpic);
    // An empty result means success, because Call reports a failure as a single negated error
    // code.
    ASSERT_EQ(Call("createbrush", {7.0, 10.0, 6.0}).size(), 0u);
  }
  // The frame limit is reset first because setfpslimit changes it and a later test expects the
  // default of 60. The libraries and registries are freed while the VM is still open, and it is
  // closed last.
  void TearDown() override {
    SetPlatformAttr(PlatformAttr::kFrameLimit, 0);
    FreeSoundLibrary(L);
    FreeEventLibrary(L);
    FreeDisplaySubsystem(L);
    FreeLayersLibrary();
    FreeTextLibrary(L);
    FreeRegistries();
    SetProcessVm(nullptr);
    VmCloseState(L);
  }
  // The results, or the error code alone (negated).
  std::vector<Value> Call(const char* name, const std::vector<Value>& args) {
    return qvtest::CallScriptCommand(L, name, args);
  }
  qvScriptState* L = nullptr;
  qvDisplay* display = nullptr;
};

// Object kinds passed as getattribute's first argument; kDisplay and kBrush also appear as the
// first number of the output-device triples.
constexpr double kDisplay = 21, kBGPic = 1, kBrush = 3, kEventHandler = 40, kInterval = 41,
                 kTimeout = 42, kFont = 43, kSprite = 32, kSample = 2, kLayer = 22, kTextOut = 9;
// A failed command's expected result: for example, Err(ERR_FINDBRUSH) is the one value
// -ERR_FINDBRUSH.
double Err(int code) { return -double(code); }

// Each case is getattribute's arguments (a kind, an id or event name, an attribute number) and its
// whole result list.
TEST_F(GraphicsAttribute, Table) {
  struct Case {
    const char* what;
    std::vector<Value> args;
    std::vector<Value> want;
  };
  const Case cases[] = {
      {"display width", {kDisplay, 1.0, 0.0}, {64.0}},
      {"display height", {kDisplay, 1.0, 1.0}, {32.0}},
      {"largest width: the screen less the frame", {kDisplay, 1.0, 2.0}, {1920.0 - 8}},
      {"largest height", {kDisplay, 1.0, 3.0}, {1080.0 - 24}},
      {"right frame edge", {kDisplay, 1.0, 26.0}, {5.0}},
      {"bottom frame edge", {kDisplay, 1.0, 27.0}, {4.0}},
      {"screen depth", {kDisplay, 1.0, 56.0}, {32.0}},
      {"title", {kDisplay, 1.0, 51.0}, {std::string("Attributes")}},
      {"state", {kDisplay, 1.0, 40.0}, {1.0}},
      {"windowed", {kDisplay, 1.0, 42.0}, {1.0}},
      {"sizeable", {kDisplay, 1.0, 48.0}, {1.0}},
      {"not borderless", {kDisplay, 1.0, 46.0}, {0.0}},
      {"not scaled: the display's size", {kDisplay, 1.0, 44.0}, {64.0}},
      {"right margin", {kDisplay, 1.0, 53.0}, {63.0}},
      {"output device: the display", {kDisplay, 1.0, 54.0}, {21.0, 1.0, 0.0}},
      {"no double buffer", {kDisplay, 1.0, 55.0}, {0.0}},
      {"mask mode", {kDisplay, 1.0, 63.0}, {0.0}},
      {"alpha intensity", {kDisplay, 1.0, 64.0}, {-1.0}},
      {"layers off", {kDisplay, 1.0, 69.0}, {0.0}},
      {"no pointer image", {kDisplay, 1.0, 38.0}, {kNil}},
      {"displays counted without an id", {kDisplay, 99.0, 60.0}, {1.0}},
      // A display's font attributes are the current font's: the built-in 8-pixel one.
      {"font ascender: the baseline", {kDisplay, 1.0, 30.0}, {6.0}},
      {"font descender: the rows below it", {kDisplay, 1.0, 31.0}, {2.0}},
      {"font name", {kDisplay, 1.0, 32.0}, {std::string("topaz")}},
      {"font size", {kDisplay, 1.0, 33.0}, {8.0}},
      {"font not scalable", {kDisplay, 1.0, 34.0}, {0.0}},
      {"font not anti-aliased", {kDisplay, 1.0, 35.0}, {0.0}},
      {"fonts counted without one", {kFont, 0.0, 60.0}, {0.0}},
      {"a missing font", {kFont, 4.0, 32.0}, {Err(ERR_FINDFONT2)}},
      {"an unknown attribute", {kDisplay, 1.0, 99.0}, {Err(ERR_UNKNOWNATTR)}},
      {"a missing display", {kDisplay, 2.0, 0.0}, {Err(ERR_FINDDISPLAY)}},
      {"brush width", {kBrush, 7.0, 0.0}, {10.0}},
      {"brush without transparency", {kBrush, 7.0, 5.0}, {4294967295.0}},
      {"brush raster", {kBrush, 7.0, 9.0}, {0.0}},
      {"brush without mask", {kBrush, 7.0, 16.0}, {0.0}},
      {"brush without alpha", {kBrush, 7.0, 17.0}, {0.0}},
      {"brush count", {kBrush, 0.0, 60.0}, {1.0}},
      {"a title is no brush's", {kBrush, 7.0, 51.0}, {Err(ERR_UNKNOWNATTR)}},
      {"a missing brush", {kBrush, 8.0, 0.0}, {Err(ERR_FINDBRUSH)}},
      {"BGPics counted", {kBGPic, 0.0, 60.0}, {1.0}},
      {"a missing BGPic", {kBGPic, 5.0, 0.0}, {Err(ERR_FINDBGPIC)}},
      {"no handler installed", {kEventHandler, std::string("OnKeyDown"), 58.0}, {kNil}},
      {"an unknown event", {kEventHandler, std::string("OnNothing"), 58.0}, {Err(ERR_WRONGUSAGE)}},
      {"a handler has no width",
       {kEventHandler, std::string("onkeyup"), 0.0},
       {Err(ERR_UNKNOWNATTR)}},
      {"intervals counted", {kInterval, 0.0, 60.0}, {0.0}},
      {"a missing interval", {kInterval, 3.0, 58.0}, {Err(ERR_FINDINTERVAL)}},
      {"a missing time-out", {kTimeout, 3.0, 59.0}, {Err(ERR_FINDTIMEOUT)}},
      {"sprites counted before sprites", {kSprite, 0.0, 60.0}, {0.0}},
      {"a missing sprite", {kSprite, 1.0, 0.0}, {Err(ERR_FINDSPRITE)}},
      {"a missing sample", {kSample, 1.0, 14.0}, {Err(ERR_FINDSAMPLE)}},
      {"a missing layer by name", {kLayer, std::string("top"), 0.0}, {Err(ERR_FINDLAYER)}},
      {"a missing layer by number", {kLayer, 1.0, 0.0}, {Err(ERR_LAYERRANGE)}},
      {"a kind without attributes", {kTextOut, 1.0, 0.0}, {Err(ERR_WRONGUSAGE)}},
      {"two arguments", {kDisplay, 1.0}, {Err(ERR_MISSINGPARAMTR)}},
  };
  // EXPECT rather than ASSERT, so every case runs and a failure prints the case's description.
  for (const Case& c : cases) EXPECT_EQ(Call("getattribute", c.args), c.want) << c.what;
}

TEST_F(GraphicsAttribute, TheOutputDeviceFollowsSelectionsAndDoubleBuffering) {
  // Attribute 54 answers with a triple: a kind, an id and a third number that depends on the kind
  // of selection.
  auto device = [&] { return Call("getattribute", {kDisplay, 1.0, 54.0}); };
  // Selecting brush 7's alpha channel makes it the device, with 30 as the third number, where
  // selectbrush gives 3 and selectmask 28.
  ASSERT_TRUE(Call("selectalphachannel", {7.0}).empty());
  EXPECT_EQ(device(), std::vector<Value>({kBrush, 7.0, 30.0}));
  // Each selection is ended before the next, so the device returns to the display between them.
  ASSERT_TRUE(Call("endselect", {}).empty());
  ASSERT_TRUE(Call("selectbrush", {7.0}).empty());
  EXPECT_EQ(device(), std::vector<Value>({kBrush, 7.0, 3.0}));
  ASSERT_TRUE(Call("endselect", {}).empty());
  // Double buffering changes the device to {38, 0, 0} and sets attribute 55 to 1.
  ASSERT_TRUE(Call("begindoublebuffer", {}).empty());
  EXPECT_EQ(device(), std::vector<Value>({38.0, 0.0, 0.0}));
  EXPECT_EQ(Call("getattribute", {kDisplay, 1.0, 55.0}), std::vector<Value>{1.0});
  // A selection suspends double buffering, which still counts.
  ASSERT_TRUE(Call("selectmask", {7.0}).empty());
  EXPECT_EQ(device(), std::vector<Value>({kBrush, 7.0, 28.0}));
  EXPECT_EQ(Call("getattribute", {kDisplay, 1.0, 55.0}), std::vector<Value>{1.0});
}

// The handler is installed by writing registry references straight into the OnMouseMove slot.
// Attributes 58 and 59 then give back the referenced callback and user data. The two spellings
// show that event names match without regard to case.
TEST_F(GraphicsAttribute, AnInstalledHandlerAndItsUserData) {
  // The input display is opened before its handler slots are reached, and it is closed at the end
  // of the test.
  OpenInputDisplay();
  qvHandlerSlot& slot = CurrentDisplayInput()->handlers[kOnMouseMove];
  VmPushString(L, "handler");
  // The slot holds a reference, and getattribute answers with the referenced value, here the
  // string "handler".
  slot.callback = VmRef(L, kRegistryIndex);
  VmPushNumber(L, 17);
  slot.userdata = VmRef(L, kRegistryIndex);
  EXPECT_EQ(Call("getattribute", {kEventHandler, std::string("OnMouseMove"), 58.0}),
            std::vector<Value>{std::string("handler")});
  EXPECT_EQ(Call("getattribute", {kEventHandler, std::string("onmousemove"), 59.0}),
            std::vector<Value>{17.0});
  CloseInputDisplay(L);
}

TEST_F(GraphicsAttribute, FrameLimitAndRealColours) {
  using V = std::vector<Value>;
  // The display's window opened: the limit is the refresh rate, 60 headless.
  EXPECT_EQ(Call("getfpslimit", {}), V{60.0});
  // Any non-negative limit is stored as given.
  EXPECT_TRUE(Call("setfpslimit", {50.0}).empty());
  EXPECT_EQ(Call("getfpslimit", {}), V{50.0});
  // A negative limit reads back as 0.
  EXPECT_TRUE(Call("setfpslimit", {-3.0}).empty());
  EXPECT_EQ(Call("getfpslimit", {}), V{0.0});
  // Recording covers only the vwait call. It shows that vwait makes exactly one window call, a
  // present of the display's own window.
  RecordWindowCalls(true);
  EXPECT_TRUE(Call("vwait", {}).empty());
  auto calls = TakeWindowCalls();
  RecordWindowCalls(false);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].call, WindowCall::kPresent);
  EXPECT_EQ(calls[0].window, display->window);

  // At the default depth the colour comes back unchanged.
  EXPECT_EQ(Call("getrealcolor", {double(0x123457)}), V{double(0x123457)});
  // Only the top bits of each channel are kept. At depth 16 (5-6-5), red 0x12 becomes 0x10, green
  // 0x34 stays 0x34 and blue 0x57 becomes 0x50. At depth 15 (5-5-5), green also drops to 0x30.
  for (auto [depth, want] : {std::pair{16, 0x103450}, {15, 0x103050}}) {
    qvScreenSetup screen;
    screen.depth = depth;
    // Only the depth is set; the other fields keep their defaults while the display stays open.
    ConfigureHeadlessScreen(screen);
    EXPECT_EQ(Call("getrealcolor", {double(0x123457)}), V{double(want)}) << depth;
  }
}

TEST_F(GraphicsAttribute, GetPenReadsThePaletteThePictureLoaderKept) {
  // A target without a palette answers "no colour" for every pen.
  EXPECT_EQ(Call("getpen", {3.0}), std::vector<Value>{4294967295.0});
  // The loader keeps an ILBM's palette when asked: the file's CMAP entries, black behind them.
  const std::string ilbm = std::string(QV_PICTURE_FIXTURES) + "/ilbm_byterun.ilbm";
  // The whole fixture file is read into bytes, and the expected palette is taken from it
  // independently of the loader.
  std::ifstream in(ilbm, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  const std::string cmap = "CMAP";
  // In an IFF file a chunk tag is followed by its 4-byte big-endian length, so at indexes that
  // length. If there is no CMAP, the search returns the end, at lies past the data, and the ASSERT
  // below stops the test.
  auto at = size_t(std::search(bytes.begin(), bytes.end(), cmap.begin(), cmap.end()) -
                   bytes.begin()) +
            4;
  ASSERT_LT(at + 4, bytes.size());
  // Each entry is an RGB triple, so a chunk length of 96 would mean 32 entries.
  const size_t entries = (size_t(bytes[at]) << 24 | size_t(bytes[at + 1]) << 16 |
                          size_t(bytes[at + 2]) << 8 | bytes[at + 3]) /
                         3;
  // At least two entries, so pen 1 also reads a colour taken from the file.
  ASSERT_GE(entries, 2u);
  qvLoadedPicture picture{};
  uint32_t* palette = nullptr;
  ASSERT_EQ(LoadPictureWithPlugins(ilbm.c_str(), nullptr, false, &picture, &palette), 0);
  // Only the palette is kept; the pixel buffer is released at once.
  ReleasePixelBuffer(picture.buffer);
  ASSERT_NE(palette, nullptr);
  // All 256 slots are checked: the first entries slots as 0xRRGGBB from the file, and 0 after
  // them. rgb is read only when i < entries.
  for (size_t i = 0; i < 256; ++i) {
    const uint8_t* rgb = bytes.data() + at + 4 + 3 * i;
    uint32_t want = i < entries ? uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2] : 0;
    ASSERT_EQ(palette[i], want) << i;
  }
  // Pens outside 0..255 are held at the ends. The BGPic frees its palette.
  display->bgpic->ownedBlock = palette;
  palette[255] = 0xABCDEF;
  for (double pen : {0.0, 1.0, -7.0, 255.0, 300.0}) {
    // The same clamp getpen applies: -7 reads pen 0 and 300 reads pen 255.
    int index = pen < 0 ? 0 : pen > 255 ? 255 : int(pen);
    EXPECT_EQ(Call("getpen", {pen}), std::vector<Value>{double(palette[index])}) << pen;
  }
  // Pictures of other formats bring none.
  const std::string png = std::string(QV_PNG_FIXTURES) + "/grey1.png";
  // none starts non-null, so the expectation shows the loader writes nullptr rather than leaving
  // the pointer as it was.
  uint32_t* none = palette;
  ASSERT_EQ(LoadPictureWithPlugins(png.c_str(), nullptr, false, &picture, &none), 0);
  ReleasePixelBuffer(picture.buffer);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
}  // namespace qv
