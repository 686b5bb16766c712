// Fuzz target of the transitionfx commands: the input bytes choose the shown objects' sizes and
// a sequence of DisplayBrushFX, DisplayTransitionFX, DisplayBGPicPartFX, ClearScreen, and with
// layers switched on and off, ShowLayerFX, HideLayerFX, RemoveLayerFX and UndoFX calls (the
// layer transitions composed or in real-time layer mode, "bgpicemu" among the options)
// with effect ids, speeds, parameters and positions near their limits, positional or as option
// tables, run through the script machine on a small headless display; an async transition is
// driven frame by frame to its end. Every command must answer with success or an error code, and
// an async transition must end within its frame count. With QV_FUZZ_REPLAY the same entry
// function replays the committed corpus as a unit test.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>

#include "base/random.h"
#include "base/support.h"
#include "core/errors.h"
#include "core/registry.h"
#include "display/async_draw.h"
#include "display/bgpics.h"
#include "display/brushes.h"
#include "display/displays.h"
#include "libs/libraries.h"
#include "platform/loop.h"
#include "platform/window_services.h"
#include "tests/fuzz/byte_reader.h"
#include "vm/vm.h"

namespace qv {
namespace {

const char* const kCommands[] = {"displaybrushfx", "displaytransitionfx", "displaybgpicpartfx",
                                 "clearscreen",    "getrandomfx",         "enablelayers",
                                 "showlayerfx",    "hidelayerfx",         "removelayerfx",
                                 "undofx",         "displaybrush",        "disablelayers"};
constexpr int kCommandCount = sizeof kCommands / sizeof kCommands[0];

// Effect ids and speeds worth trying beside small numbers made from a byte.
const double kNumbers[] = {0,
                           1,
                           -1,
                           -2,
                           -3,
                           -4,
                           7,
                           13,
                           23,
                           28,
                           29,
                           113,
                           139,
                           140,
                           141,
                           500,
                           1000,
                           255,
                           256,
                           64,
                           65,
                           99999,
                           2147483647.0,
                           -2147483648.0,
                           1e300,
                           std::numeric_limits<double>::quiet_NaN(),
                           0.5,
                           -0.5};
constexpr int kNumberCount = sizeof kNumbers / sizeof kNumbers[0];

const char* const kOptionKeys[] = {"type",
                                   "speed",
                                   "parameter",
                                   "dx",
                                   "dy",
                                   "async",
                                   "layers",
                                   "undolevel",
                                   "x",
                                   "y",
                                   "forcerealtimelayers",
                                   "noborderfade",
                                   "bgpicemu",
                                   "bgpic"};
constexpr int kOptionKeyCount = sizeof kOptionKeys / sizeof kOptionKeys[0];

double Number(fuzz::ByteReader& in) {
  uint8_t b = in.Byte();
  if (b < 2 * kNumberCount) return kNumbers[b % kNumberCount];
  return static_cast<double>(b) - 2 * kNumberCount - 40;  // about -40 .. 160
}

void PushOptions(qvScriptState* L, fuzz::ByteReader& in) {
  VmNewTable(L);
  int count = in.Byte() % 6;
  for (int i = 0; i < count; ++i) {
    VmPushString(L, kOptionKeys[in.Byte() % kOptionKeyCount]);
    VmPushNumber(L, Number(in));
    VmSetTable(L, -3);
  }
}

qvScriptState* Machine() {
  static qvScriptState* L = [] {
    ConfigureHeadlessScreen(qvScreenSetup{});
    qvScriptState* state = VmOpenState(CoreVmHost());
    SetProcessVm(state);
    for (const qvLibrary* library : {&kGraphicsLibrary, &kBrushLibrary, &kBGPicLibrary,
                                     &kDisplayLibrary, &kLayersLibrary, &kTransitionFxLibrary}) {
      if (OpenLibrary(state, *library) != 0) std::abort();
    }
    return state;
  }();
  return L;
}

// Display 1 of 24 x 16; brush 1 and BGPic 2 of sizes from the input (1 to 64 a side), the
// brush with a mask or an alpha channel now and then.
void Setup(qvScriptState* L, fuzz::ByteReader& in) {
  qvObjectId id{1, nullptr};
  qvDisplayTags tags;
  tags.width = 24;
  tags.height = 16;
  qvDisplay* display = nullptr;
  if (CreateDisplayCore(L, &id, false, &tags, &display) != 0) std::abort();
  if (OpenDisplayCore(L, display, true) != 0) std::abort();
  // Frames are shown as fast as they are drawn (the opened window paced them to 60 a second):
  // a few transitions slept for seconds, 2 inputs a second, and the pacing is not what is tried.
  SetPlatformAttr(PlatformAttr::kFrameLimit, -1);
  SetCurrentDisplay(display);
  SetOutputTarget(display->bgpic);
  uint8_t planes = in.Byte();
  int32_t bw = in.Byte() % 64 + 1, bh = in.Byte() % 64 + 1;
  if (AllocBrush(&id, false, bw, bh, 0x336699, planes & 1, (planes & 3) == 2, false, false,
                 nullptr) != 0) {
    std::abort();
  }
  qvObjectId bgpic{2, nullptr};
  int32_t pw = in.Byte() % 64 + 1, ph = in.Byte() % 64 + 1;
  if (CreateColorBGPic(&bgpic, false, pw, ph, 0xFF0000, nullptr) != 0) std::abort();
}

}  // namespace
}  // namespace qv

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  qvScriptState* L = Machine();
  // Random effects, stripe sizes and dissolve orders draw from the player's generators: started
  // alike for every input, an input does the same alone as in the middle of a run.
  SeedRandom(1);
  SeedRandom48(1);
  fuzz::ByteReader in(data, size);
  Setup(L, in);
  int steps = 0;
  while (!in.AtEnd() && steps++ < 16) {
    uint8_t op = in.Byte();
    const char* name = kCommands[op % kCommandCount];
    VmPushString(L, name);
    VmGetTable(L, kGlobalsIndex);
    int args = in.Byte() % 12;
    bool table = (op & 0x80) != 0;
    for (int i = 0; i < args; ++i) {
      if (table && i == args - 1) {
        PushOptions(L, in);
      } else {
        VmPushNumber(L, i == 0 && name[0] != 'c' && name[0] != 'g' && name[0] != 'u'
                            ? (in.Byte() & 1) + 1
                            : Number(in));
      }
    }
    int32_t word = VmPCall(L, args, 1, 0);
    if (word != 0 && word < 1000) std::abort();
    if (word == 0 && VmType(L, -1) == kTypeLightUserdata) {
      // An async transition: driven to its end, which comes within its frames.
      qvObjectId handle{0, VmToUserdata(L, -1)};
      bool finished = false;
      int frames = 0;
      while (!finished) {
        if (AsyncDrawFrame(L, handle, std::nullopt, &finished) != 0) break;
        if (++frames > 100000) std::abort();
      }
    }
    VmSetTop(L, 0);
  }
  FreeDisplaySubsystem(L);
  return 0;
}

#ifdef QV_FUZZ_REPLAY
#include "tests/fuzz/replay.h"

TEST(TransitionFxFuzz, ReplayCorpus) {
  int files = qv::fuzz::ReplayCorpus(QV_FUZZ_CORPUS, [](const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  });
  EXPECT_GT(files, 0);
}
#endif
