// Layer commands: switching layers on and off, adding objects as layers, showing, hiding,
// reordering, moving, removing and freeing layers, their names, shadows and borders, and the
// listing of the layer list. The work is the layer system's; these read the arguments.
#include <string>

#include "base/errors.h"
#include "base/support.h"
#include "core/args.h"
#include "display/displays.h"
#include "layers/layer_refresh.h"
#include "layers/layers.h"
#include "libs/layers/commands.h"
#include "libs/layers/layer_args.h"
#include "platform/textout.h"
#include "vm/auxlib.h"
#include "vm/vm.h"

namespace qv::cmd {

namespace {

// RemoveLayer collects every member of a group before it removes any.
constexpr int32_t kMaxCollected = 256;

// Shared by ShowLayer and HideLayer. Hiding takes the layer argument alone; showing may add x and
// y, which default to kLayerKeepPosition so an omitted place leaves the layer where it is. The
// argument is widened to every member of a group, held in a fixed array of kMaxCollected pointers,
// before ShowHideLayersCore gets the batch.
int32_t ShowOrHide(qvScriptState* L, bool hidden) {
  int32_t x = kLayerKeepPosition, y = kLayerKeepPosition;
  if (hidden) {
    CheckArgCount(L, 1, 1);
  } else {
    CheckArgCount(L, 1, 3);
    x = VmOptInt(L, 2, kLayerKeepPosition);
    y = VmOptInt(L, 3, kLayerKeepPosition);
  }
  qvLayerArg arg = ReadLayerArg(L, 1);
  qvDisplay* d = nullptr;
  qvBGPic* bgpic = nullptr;
  int code = Guard(&d, &bgpic);
  if (code != 0) return code;
  qvLayer* layers[kMaxCollected];
  int32_t count = 0;
  code = CollectLayerOrGroup(bgpic, arg, layers, kMaxCollected, &count);
  if (code != 0) return code;
  // The layers count as a group either because several were collected, or because a name was given
  // that FindLayerByName does not find (it gives 0), so a group with one member still counts as a
  // group.
  bool isGroup = count > 1 ||
                 (arg.kind == qvLayerArg::kName && FindLayerByName(bgpic, arg.name) == 0);
  ShowHideLayersCore(L, d, layers, count, isGroup, x, y, hidden);
  return 0;
}

}  // namespace

// Takes no arguments and runs no Guard; the current display goes to EnableLayersCore as it is.
int32_t EnableLayers(qvScriptState* L) {
  CheckArgCount(L, 0, 0);
  return EnableLayersCore(L, CurrentDisplay());
}

int32_t DisableLayers(qvScriptState* L) {
  CheckArgCount(L, 0, 0);
  return DisableLayersCore(L, CurrentDisplay());
}

// Position, kind and object id, then x, y and an optional hidden flag (any non-zero value hides).
// All arguments are checked before the guard, so a bad argument is reported even when the guard
// would fail.
int32_t InsertLayer(qvScriptState* L) {
  CheckArgCount(L, 5, 6);
  int32_t position = VmCheckInt(L, 1);
  int32_t type = VmCheckInt(L, 2);
  qvObjectId id = CheckObjectId(L, 3);
  int32_t x = VmCheckInt(L, 4);
  int32_t y = VmCheckInt(L, 5);
  bool hidden = VmOptInt(L, 6, 0) != 0;
  qvDisplay* d = nullptr;
  qvBGPic* bgpic = nullptr;
  int code = Guard(&d, &bgpic);
  if (code != 0) return code;
  return InsertObjectLayer(L, d, position, type, id, x, y, hidden);
}

int32_t ShowLayer(qvScriptState* L) { return ShowOrHide(L, false); }

int32_t HideLayer(qvScriptState* L) { return ShowOrHide(L, true); }

// The lookup of the whole group runs to completion before RemoveLayersCore removes anything, and
// the group must fit in kMaxCollected pointers.
int32_t RemoveLayer(qvScriptState* L) {
  CheckArgCount(L, 1, 1);
  qvLayerArg arg = ReadLayerArg(L, 1);
  qvDisplay* d = nullptr;
  qvBGPic* bgpic = nullptr;
  int code = Guard(&d, &bgpic);
  if (code != 0) return code;
  qvLayer* layers[kMaxCollected];
  int32_t count = 0;
  code = CollectLayerOrGroup(bgpic, arg, layers, kMaxCollected, &count);
  if (code != 0) return code;
  return RemoveLayersCore(L, d, layers, count);
}

// Both arguments become positions before anything moves; two arguments that reach the same layer,
// such as its name and its number, give ERR_WRONGUSAGE.
int32_t SwapLayers(qvScriptState* L) {
  CheckArgCount(L, 2, 2);
  qvLayerArg a = ReadLayerArg(L, 1);
  qvLayerArg b = ReadLayerArg(L, 2);
  qvDisplay* d = nullptr;
  qvBGPic* bgpic = nullptr;
  int code = Guard(&d, &bgpic);
  if (code != 0) return code;
  int32_t positionA = 0, positionB = 0;
  code = FindLayer(bgpic, a, &positionA);
  if (code == 0) code = FindLayer(bgpic, b, &positionB);
  if (code != 0) return code;
  if (positionA == positionB) return ERR_WRONGUSAGE;
  return SwapLayersCore(L, bgpic, positionA, positionB);
}

// Positions count from 1 at the back, so the front is the layer count: with 5 layers, layer 2 is
// paired with position 5 for SwapLayersCore, while a layer already at 5 returns 0 without any
// call.
int32_t LayerToFront(qvScriptState* L) {
  CheckArgCount(L, 1, 1);
  qvLayerArg arg = ReadLayerArg(L, 1);
  qvBGPic* bgpic = nullptr;
  qvLayer* layer = nullptr;
  int code = GuardedLayer(arg, &bgpic, &layer);
  if (code != 0) return code;
  int32_t position = GetLayerPosition(bgpic, layer);
  int32_t top = CountBGPicLayers(bgpic);
  return position == top ? 0 : SwapLayersCore(L, bgpic, position, top);
}

// Position 1 is the back; a layer already there is left alone, any other is paired with position 1
// for SwapLayersCore, as LayerToFront does with the top.
int32_t LayerToBack(qvScriptState* L) {
  CheckArgCount(L, 1, 1);
  qvLayerArg arg = ReadLayerArg(L, 1);
  qvBGPic* bgpic = nullptr;
  qvLayer* layer = nullptr;
  int code = GuardedLayer(arg, &bgpic, &layer);
  if (code != 0) return code;
  int32_t position = GetLayerPosition(bgpic, layer);
  return position == 1 ? 0 : SwapLayersCore(L, bgpic, position, 1);
}

// The second argument is resolved with FindLayer to the target position. A negative target, or the
// layer's own position, is refused; the area is redrawn only when SetLayerZPosCore returns true
// and the layer is not hidden.
int32_t SetLayerZPos(qvScriptState* L) {
  CheckArgCount(L, 2, 2);
  qvLayerArg arg = ReadLayerArg(L, 1);
  qvLayerArg to = ReadLayerArg(L, 2);
  qvBGPic* bgpic = nullptr;
  qvLayer* layer = nullptr;
  int code = GuardedLayer(arg, &bgpic, &layer);
  if (code != 0) return code;
  int32_t position = 0;
  code = FindLayer(bgpic, to, &position);
  if (code != 0) return code;
  if (position < 0 || position == GetLayerPosition(bgpic, layer)) return ERR_WRONGUSAGE;
  if (SetLayerZPosCore(bgpic, layer, position) && !layer->hidden) {
    RefreshLayerArea(L, bgpic, layer);
  }
  return 0;
}

// dx and dy are offsets, hence both relative flags; layersChanged is set after the move even when
// the layer is hidden.
int32_t TranslateLayer(qvScriptState* L) {
  CheckArgCount(L, 3, 3);
  qvLayerArg arg = ReadLayerArg(L, 1);
  int32_t dx = VmCheckInt(L, 2);
  int32_t dy = VmCheckInt(L, 3);
  qvBGPic* bgpic = nullptr;
  qvLayer* layer = nullptr;
  int code = GuardedLayer(arg, &bgpic, &layer);
  if (code != 0) return code;
  // A hidden layer shows nothing where it stood or where it goes: nothing to recompose.
  MoveLayerCore(L, bgpic, layer, nullptr, dx, dy, layer->hidden != 0,
                kMoveRelativeX | kMoveRelativeY, nullptr);
  bgpic->layersChanged = 1;
  return 0;
}

// The optional flag defaults to 1; an explicit 0 passes false as keep to FreeLayersCore.
int32_t FreeLayers(qvScriptState* L) {
  CheckArgCount(L, 0, 1);
  bool keep = VmOptInt(L, 1, 1) != 0;
  qvDisplay* d = nullptr;
  qvBGPic* bgpic = nullptr;
  int code = Guard(&d, &bgpic);
  if (code != 0) return code;
  return FreeLayersCore(L, d, keep);
}

// A position below 1 stands for the last layer: 0 with 4 layers names layer 4. A position at which
// GetLayerByIndex finds nothing gives ERR_LAYERRANGE.
int32_t SetLayerName(qvScriptState* L) {
  CheckArgCount(L, 2, 2);
  int32_t position = VmCheckInt(L, 1);
  const char* name = VmCheckString(L, 2);
  qvDisplay* d = nullptr;
  qvBGPic* bgpic = nullptr;
  int code = Guard(&d, &bgpic);
  if (code != 0) return code;
  if (position < 1) position = CountBGPicLayers(bgpic);
  qvLayer* layer = GetLayerByIndex(bgpic, position);
  if (layer == nullptr) return ERR_LAYERRANGE;
  return SetLayerNameCore(bgpic, layer, name);
}

// Pushes 1 when FindLayerByName finds the name and 0 otherwise, as the single result.
int32_t LayerExists(qvScriptState* L) {
  CheckArgCount(L, 1, 1);
  const char* name = VmCheckString(L, 1);
  qvDisplay* d = nullptr;
  qvBGPic* bgpic = nullptr;
  int code = Guard(&d, &bgpic);
  if (code != 0) return code;
  VmPushNumber(L, FindLayerByName(bgpic, name) != 0 ? 1 : 0);
  return 1;
}

// Two results: the number GetLayerAtPosCore gives and the name it reports; the name starts empty,
// so an empty string is pushed when the core sets none.
int32_t GetLayerAtPos(qvScriptState* L) {
  CheckArgCount(L, 2, 2);
  int32_t x = VmCheckInt(L, 1);
  int32_t y = VmCheckInt(L, 2);
  qvDisplay* d = nullptr;
  qvBGPic* bgpic = nullptr;
  int code = Guard(&d, &bgpic);
  if (code != 0) return code;
  const char* name = "";
  VmPushNumber(L, GetLayerAtPosCore(bgpic, x, y, &name));
  VmPushString(L, name);
  return 2;
}

// The optional selector defaults to 0; the listing is built as text and written out by OutputText.
int32_t DumpLayers(qvScriptState* L) {
  CheckArgCount(L, 0, 1);
  int32_t which = VmOptInt(L, 1, 0);
  qvDisplay* d = nullptr;
  qvBGPic* bgpic = nullptr;
  int code = Guard(&d, &bgpic);
  if (code != 0) return code;
  OutputText(DumpLayersText(bgpic, which).c_str());
  return 0;
}

// Arguments are read and checked before the guard. Radius defaults to 5, size to 4 and the
// direction to kShadowSouthEast; sigma defaults to a third of the radius, so radius 6 gives 2. A
// radius under 1, a negative size or a sigma not above 0 is refused.
int32_t SetLayerShadow(qvScriptState* L) {
  CheckArgCount(L, 2, 7);
  qvLayerArg arg = ReadLayerArg(L, 1);
  qvShadowBlock shadow{};
  shadow.on = VmCheckInt(L, 2) != 0 ? 1 : 0;
  shadow.colour = static_cast<uint32_t>(DoubleToInt32(VmOptNumber(L, 3, 2147483648.0)));
  shadow.radius = VmOptNumber(L, 4, 5.0);
  shadow.size = VmOptInt(L, 5, 4);
  shadow.direction = VmOptInt(L, 6, kShadowSouthEast);
  shadow.sigma = VmOptNumber(L, 7, shadow.radius / 3.0);
  // Written as !(sigma > 0) so that a NaN sigma fails as well.
  if (shadow.radius < 1.0 || shadow.size < 0 || !(shadow.sigma > 0.0)) return ERR_WRONGUSAGE;
  qvBGPic* bgpic = nullptr;
  qvLayer* layer = nullptr;
  int code = GuardedLayer(arg, &bgpic, &layer);
  if (code != 0) return code;
  SetLayerShadowCore(L, bgpic, layer, shadow);
  return 0;
}

// Colour defaults to 0 and size to 2; a size under 1 is refused before the guard runs.
int32_t SetLayerBorder(qvScriptState* L) {
  CheckArgCount(L, 2, 4);
  qvLayerArg arg = ReadLayerArg(L, 1);
  qvBorderBlock border{};
  border.on = VmCheckInt(L, 2) != 0 ? 1 : 0;
  border.colour = static_cast<uint32_t>(DoubleToInt32(VmOptNumber(L, 3, 0)));
  border.size = VmOptInt(L, 4, 2);
  if (border.size < 1) return ERR_WRONGUSAGE;
  qvBGPic* bgpic = nullptr;
  qvLayer* layer = nullptr;
  int code = GuardedLayer(arg, &bgpic, &layer);
  if (code != 0) return code;
  SetLayerBorderCore(L, bgpic, layer, border);
  return 0;
}

// Type, then an optional object id (none or nil leaves {0, nullptr}), a level defaulting to 1 and
// a no-refresh flag defaulting to 0.
int32_t Undo(qvScriptState* L) {
  CheckArgCount(L, 1, 4);
  int32_t type = VmCheckInt(L, 1);
  qvObjectId id{0, nullptr};
  if (VmType(L, 2) != kTypeNone && VmType(L, 2) != kTypeNil) id = CheckObjectId(L, 2);
  int32_t level = VmOptInt(L, 3, 1);
  bool noRefresh = VmOptInt(L, 4, 0) != 0;
  qvDisplay* d = nullptr;
  qvBGPic* bgpic = nullptr;
  int code = Guard(&d, &bgpic);
  if (code != 0) return code;
  return UndoCore(L, d, type, id, level, noRefresh);
}

}  // namespace qv::cmd
