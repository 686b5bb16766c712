// Fuzz target of the style tables of layers: on a small headless display with layers on, the input
// bytes choose a layer kind (a brush, a brush part or one of the six shapes, made from a brush
// layer by a change of "type"), then style tables of the keys SetLayerStyle reads (numbers near
// their limits, texts, lists, filter lists, other kinds) applied to it, then the table
// GetLayerStyle gives back set again. Every answer must be success or an error code; the screen is
// recomposed after each. The display stays from run to run (`Stage`); the layers and the brush
// are made and freed by each.
// With QV_FUZZ_REPLAY the same entry function replays the committed corpus as a unit test.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "core/errors.h"
#include "core/registry.h"
#include "display/brushes.h"
#include "display/displays.h"
#include "display/draw.h"
#include "layers/layers.h"
#include "libs/libraries.h"
#include "platform/window_services.h"
#include "tests/fuzz/byte_reader.h"
#include "vm/gc.h"
#include "vm/vm.h"

namespace qv {
namespace {

const double kNumbers[] = {0,
                           1,
                           -1,
                           2,
                           3,
                           8,
                           0.5,
                           1.5,
                           255,
                           256,
                           360,
                           -370,
                           100000,
                           -100000,
                           -90000,
                           2147483647.0,
                           -2147483648.0,
                           4294967295.0,
                           2164195328.0,  // 0x80FF0000
                           1e300,
                           std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(),
                           14,   // BOX
                           15,   // CIRCLE
                           27,   // POLYGON
                           12};  // BRUSHPART
constexpr int kNumberCount = sizeof kNumbers / sizeof kNumbers[0];

const char* const kKeys[] = {"type",
                             "x",
                             "y",
                             "translatex",
                             "translatey",
                             "transform",
                             "scalex",
                             "scaley",
                             "width",
                             "height",
                             "rotate",
                             "anchorx",
                             "anchory",
                             "smoothscale",
                             "transparency",
                             "tint",
                             "tintcolor",
                             "clearfilters",
                             "filters",
                             "hidden",
                             "clipregion",
                             "z",
                             "shadow",
                             "shadowradius",
                             "shadowsize",
                             "border",
                             "bordersize",
                             "edgesize",
                             "id",
                             "partx",
                             "party",
                             "partwidth",
                             "partheight",
                             "frame",
                             "color",
                             "formstyle",
                             "formstyleclear",
                             "fillstyle",
                             "gradientstyle",
                             "gradientstartcolor",
                             "texturebrush",
                             "sizex",
                             "sizey",
                             "roundlevel",
                             "cornerb",
                             "radius",
                             "radiusa",
                             "radiusb",
                             "startangle",
                             "endangle",
                             "clockwise",
                             "thickness",
                             "x1",
                             "y1",
                             "x2",
                             "y2",
                             "vertices",
                             "cursorx",
                             "text"};
constexpr int kKeyCount = sizeof kKeys / sizeof kKeys[0];
const char* const kFilterNames[] = {"blur", "tint", "pixelate", "xflip", "swirl", "nonesuch"};
// Filters named by the high bytes: a ripple, and the two that read the whole picture (levels
// stretched over it, a palette made from it), which run on the whole shape however little of it
// shows.
const char* const kRareFilterNames[] = {"waterripple", "charcoal", "monochrome"};
constexpr double kWholeFilterSize = 8;

// The kinds a run starts from, with the keys that make them from a brush layer (a key without a
// value ends a kind; "vertices" takes the polygon's list).
struct Field {
  const char* key;
  double value;
};
const Field kShapes[][8] = {
    {{nullptr, 0}},
    {{"type", 12}, {"partx", 1}, {"party", 2}, {"partwidth", 4}, {"partheight", 3}, {nullptr, 0}},
    {{"type", 14}, {"sizex", 6}, {"sizey", 4}, {"color", 0xFFFF00}, {nullptr, 0}},
    {{"type", 15}, {"radius", 3}, {"color", 0x00FFFF}, {nullptr, 0}},
    {{"type", 16}, {"radiusa", 5}, {"radiusb", 2}, {"color", 0xFF00FF}, {nullptr, 0}},
    {{"type", 17}, {"x1", 1}, {"y1", 1}, {"x2", 9}, {"y2", 6}, {"thickness", 2}, {nullptr, 0}},
    {{"type", 27}, {"vertices", 0}, {"color", 0xFF8000}, {nullptr, 0}},
    {{"type", 31},
     {"radiusa", 5},
     {"radiusb", 4},
     {"startangle", 10},
     {"endangle", 200},
     {nullptr, 0}},
};

double Number(fuzz::ByteReader& in) {
  uint8_t b = in.Byte();
  if (b < 2 * kNumberCount) return kNumbers[b % kNumberCount];
  return static_cast<double>(b) - 2 * kNumberCount - 40;
}

// A factor or a size of a picture that is made whole (a scaled brush, the reach of a border or a
// shadow, a line's thickness and ends): the special numbers and those so large that the
// picture is refused as memory stay; between them a picture of up to gigabytes would be made in
// seconds (a script may ask for that), so the middle ones are kept to kMadeSizeCap. The reach of a
// border or a shadow is kept to 4: it is blurred at that radius times the layer's scale, and 16 at
// a scale of 16 blurred a picture of 519 x 609 through 513 taps for seconds. Even a reach of 4
// grew to 128 under a matrix of 16s with shear (a border of 267 x 417 blurred through 257 taps),
// and such borders were the slowest inputs of the corpus; a factor of 8 takes every scaling path
// as well. Shapes' own sizes stay whole: they cost what shows. A cap of 0 keeps the number.
constexpr double kMadeSizeCap = 8;
double Capped(double v, double cap, bool hard = false) {
  const double size = std::fabs(v);
  return cap > 0 && size > cap && (size < 1e7 || (hard && std::isfinite(v))) ? std::copysign(cap, v)
                                                                             : v;
}
// A filter that reads the whole picture makes the whole shape however little of it shows, so a
// shape of a million rows (an arc of radius 100000 scaled by 16) took minutes. Once a run names
// one of them, the shape's sizes and scales are kept to kWholeFilterSize, and a run whose shape
// was made larger names none (`Run`). A flip takes the mirror of what shows alone, and is named
// on shapes of any size.
// A swirl takes what shows from round the ring through it, so it filters the box of that ring:
// on a shape kept whole at 10^5 pixels, as far from the swirl's middle as what shows lies (an arc
// 11 x 200001 swirled and blurred filtered 11 x 73199 pixels at each of four renders, 2.6-4.3 s
// under the sanitizers). Once a run names a swirl, the shape's sizes are kept to kSwirlSize and
// its scales to kMadeSizeCap, however large (no applet swirls a shape of 10^5 pixels and waits
// for it), so that the ring's box stays within a megapixel; a run whose shape was made larger
// than that flips instead.
constexpr double kSwirlSize = 64;
// A line stands where its ends are, in the BGPic's plane: moved by 10^5 and then given one new
// end, it stretches from the end that moved to the new one. Its render is cut to what shows, so
// such a line costs what shows, and its place stays whole; but a filter that reads the whole
// picture or a swirl makes it whole again, so once a run names one of them the place is kept as
// the ends are, and a place as large as a shape's size counts as one (`kPlace`).
constexpr int kLineType = 17;
struct Run {
  bool line = false;
  bool small = false;
  bool large = false;
  bool swirl = false;
  bool huge = false;
};
// What a key's value is to the caps, worked out once for the key list: each run names keys
// dozens of times, and matching the names there took a fiftieth of a run.
enum class KeyKind : uint8_t { kOther, kReach, kMadeSize, kShapeSize, kPlace, kType };
bool OneOf(const char* key, std::initializer_list<const char*> keys) {
  for (const char* k : keys) {
    if (std::strcmp(k, key) == 0) return true;
  }
  return false;
}
KeyKind KindOfKey(const char* key) {
  if (OneOf(key, {"shadowradius", "shadowsize", "bordersize", "edgesize"})) return KeyKind::kReach;
  if (OneOf(key, {"transform", "scalex", "scaley", "width", "height", "thickness", "x1", "y1", "x2",
                  "y2"})) {
    return KeyKind::kMadeSize;
  }
  if (OneOf(key, {"radius", "radiusa", "radiusb", "sizex", "sizey", "vertices"})) {
    return KeyKind::kShapeSize;
  }
  if (OneOf(key, {"x", "y", "translatex", "translatey"})) return KeyKind::kPlace;
  if (OneOf(key, {"type"})) return KeyKind::kType;
  return KeyKind::kOther;
}
struct KeyKinds {
  KeyKind kinds[kKeyCount];
  KeyKinds() {
    for (int i = 0; i < kKeyCount; ++i) kinds[i] = KindOfKey(kKeys[i]);
  }
};
const KeyKinds kKeyKinds;
double CapOfKey(KeyKind kind, const Run& run) {
  if (kind == KeyKind::kReach) return 4;
  if (kind == KeyKind::kMadeSize ||
      (kind == KeyKind::kPlace && run.line && (run.small || run.swirl))) {
    return run.small ? kWholeFilterSize : kMadeSizeCap;
  }
  if (kind != KeyKind::kShapeSize) return 0;
  return run.small ? kWholeFilterSize : run.swirl ? kSwirlSize : 0;
}

// The largest size a value pushed may give (0 for none).
double PushValue(qvScriptState* L, fuzz::ByteReader& in, double cap, Run* run);

// A list of numbers, or a filter list. The largest number pushed, in size.
double PushList(qvScriptState* L, fuzz::ByteReader& in, bool filters, double cap, Run* run) {
  VmNewTable(L);
  double largest = 0;
  int count = in.Byte() % 9;
  for (int i = 0; i < count && !in.AtEnd(); ++i) {
    if (filters) {
      VmNewTable(L);
      VmPushString(L, "name");
      uint8_t b = in.Byte();
      if (b < 240) {
        constexpr int kSwirl = 4, kXFlip = 3;
        const bool swirl = b % 6 == kSwirl && !run->huge;
        VmPushString(L, kFilterNames[b % 6 == kSwirl && !swirl ? kXFlip : b % 6]);
        if (swirl) run->swirl = true;
      } else if (b < 242 || (b < 246 && !run->large)) {
        VmPushString(L, kRareFilterNames[(b - 240) / 2]);
        if (b >= 242) run->small = true;
      } else {
        VmPushNumber(L, b);
      }
      VmSetTable(L, -3);
      VmPushString(L, (b & 1) ? "args" : "priority");
      if (b & 1) {
        PushList(L, in, false, 16, run);
      } else {
        PushValue(L, in, 16, run);
      }
      VmSetTable(L, -3);
    } else {
      const double v = Capped(Number(in), cap, run->swirl);
      if (!(std::fabs(v) <= largest)) largest = std::fabs(v);
      VmPushNumber(L, v);
    }
    VmRawSetI(L, -2, i);
  }
  return largest;
}

double PushValue(qvScriptState* L, fuzz::ByteReader& in, double cap, Run* run) {
  uint8_t kind = in.Byte();
  if (kind < 200) {
    const double v = Capped(Number(in), cap, run->swirl);
    VmPushNumber(L, v);
    return std::fabs(v);
  }
  if (kind < 220) return PushList(L, in, false, cap, run);
  if (kind < 240) {
    VmPushString(L, (kind & 1) ? "50%" : "x");
  } else {
    VmNewTable(L);
  }
  return 0;
}

qvScriptState* Machine() {
  static qvScriptState* L = [] {
    ConfigureHeadlessScreen(qvScreenSetup{});
    qvScriptState* state = VmOpenState(CoreVmHost());
    SetProcessVm(state);
    for (const qvLibrary* library : {&kGraphicsLibrary, &kDrawLibrary, &kBrushLibrary,
                                     &kBGPicLibrary, &kDisplayLibrary, &kLayersLibrary}) {
      if (OpenLibrary(state, *library) != 0) std::abort();
    }
    return state;
  }();
  return L;
}

// The display every run works on, made and opened once: making it afresh took three quarters of a
// run that sets nothing (the sanitizer's fresh blocks for its records and pictures). A run leaves
// it as it found it: its layers are freed without being kept in the picture, layers are switched
// off and its brush is freed.
qvDisplay* Stage(qvScriptState* L) {
  static qvDisplay* display = [L] {
    qvObjectId id{1, nullptr};
    qvDisplayTags tags;
    tags.width = 32;
    tags.height = 24;
    qvDisplay* d = nullptr;
    if (CreateDisplayCore(L, &id, false, &tags, &d) != 0) std::abort();
    if (OpenDisplayCore(L, d, true) != 0) std::abort();
    return d;
  }();
  return display;
}

// A global command called with what the stack holds above it; the error word.
int32_t Call(qvScriptState* L, const char* name, int args) {
  VmPushString(L, name);
  VmGetTable(L, kGlobalsIndex);
  VmInsert(L, -1 - args);
  int32_t word = VmPCall(L, args, 1, 0);
  return word;
}

// Makes the brush layer at position 1 a layer of the kind.
int32_t StartKind(qvScriptState* L, const Field* fields) {
  if (fields[0].key == nullptr) return 0;
  VmPushNumber(L, 1);
  VmNewTable(L);
  for (const Field* f = fields; f->key != nullptr; ++f) {
    VmPushString(L, f->key);
    if (f->key[0] == 'v') {
      VmNewTable(L);
      const double points[] = {0, 0, 6, 1, 2, 7};
      for (int i = 0; i < 6; ++i) {
        VmPushNumber(L, points[i]);
        VmRawSetI(L, -2, i);
      }
    } else {
      VmPushNumber(L, f->value);
    }
    VmSetTable(L, -3);
  }
  return Call(L, "setlayerstyle", 2);
}

}  // namespace
}  // namespace qv

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  qvScriptState* L = Machine();
  if (OpenDrawStyle() != 0) std::abort();
  qvObjectId id{1, nullptr};
  qvDisplay* display = Stage(L);
  SetCurrentDisplay(display);
  SetOutputTarget(display->bgpic);
  if (AllocBrush(&id, false, 9, 7, 0x336699, true, false, false, false, nullptr) != 0) {
    std::abort();
  }
  if (EnableLayersCore(L, display) != 0) std::abort();
  fuzz::ByteReader in(data, size);
  VmPushNumber(L, 1);
  VmPushNumber(L, 4);
  VmPushNumber(L, 5);
  if (Call(L, "displaybrush", 3) != 0) std::abort();
  VmSetTop(L, 0);
  const Field* start = kShapes[in.Byte() % 8];
  if (StartKind(L, start) != 0) std::abort();
  VmSetTop(L, 0);
  int steps = 0;
  Run run;
  run.line = start[0].key != nullptr && start[0].value == kLineType;
  while (!in.AtEnd() && steps++ < 16) {
    VmPushNumber(L, 1);
    VmNewTable(L);
    for (int n = in.Byte() % 8; n > 0 && !in.AtEnd(); --n) {
      uint8_t k = in.Byte();
      const char* key = kKeys[k % kKeyCount];
      const KeyKind kind = kKeyKinds.kinds[k % kKeyCount];
      VmPushString(L, key);
      if (key[0] == 'f' && key[1] == 'i') {
        PushList(L, in, true, 16, &run);
      } else {
        const double size = PushValue(L, in, CapOfKey(kind, run), &run);
        if (kind == KeyKind::kMadeSize || kind == KeyKind::kShapeSize ||
            (kind == KeyKind::kPlace && run.line)) {
          if (!(size <= kWholeFilterSize)) run.large = true;
          if (!(size <= kSwirlSize)) run.huge = true;
        }
        // A type named in a table that also names a line's ends (which it needs) makes a line.
        if (kind == KeyKind::kType && size == kLineType) run.line = true;
      }
      VmSetTable(L, -3);
    }
    int32_t word = Call(L, "setlayerstyle", 2);
    VmSetTop(L, 0);
    if (word != 0 && word < 1000) std::abort();
  }
  // What GetLayerStyle reports sets again without an error. Checked once, at the end: the state
  // after any step is the end of the input cut there, and a round trip after every step took half
  // of each run's time in building and reading the table.
  VmPushNumber(L, 1);
  if (Call(L, "getlayerstyle", 1) != 0) std::abort();
  VmPushNumber(L, 1);
  VmInsert(L, -2);
  if (Call(L, "setlayerstyle", 2) != 0) std::abort();
  VmSetTop(L, 0);
  if (FreeLayersCore(L, display, false) != 0 || CountBGPicLayers(display->bgpic) != 0 ||
      DisableLayersCore(L, display) != 0) {
    std::abort();
  }
  FreeAllBrushes(L);
  VmCheckGC(L);
  return 0;
}

#ifdef QV_FUZZ_REPLAY
#include "tests/fuzz/replay.h"

TEST(LayerStyleFuzz, ReplayCorpus) {
  int files = qv::fuzz::ReplayCorpus(QV_FUZZ_CORPUS, [](const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  });
  EXPECT_GT(files, 0);
}
#endif
