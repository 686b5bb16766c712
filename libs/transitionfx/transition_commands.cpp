// The transitionfx library's commands: each fills a transition request from its arguments,
// positional or an option table at its named place, and runs it again while the display changed
// size under it.
#include "base/errors.h"
#include "core/args.h"
#include "display/bgpics.h"
#include "display/displays.h"
#include "layers/layers.h"
#include "libs/transitionfx/commands.h"
#include "transitions/transitions.h"
#include "vm/auxlib.h"
#include "vm/vm.h"

namespace qv {

namespace {

// The option table: the defaults, then the keys given.
void ParseFXOptions(qvFXContext* c, qvScriptState* L, int index) {
  c->effect = kFXRandomEffect;
  c->speed = -1;
  c->parameter = kFXRandomParameter;
  c->undoLevel = 1;
  GetFieldInt(L, index, "type", &c->effect, nullptr);
  GetFieldInt(L, index, "speed", &c->speed, nullptr);
  GetFieldInt(L, index, "parameter", &c->parameter, nullptr);
  GetFieldInt(L, index, "undolevel", &c->undoLevel, nullptr);
  GetFieldInt(L, index, "dx", &c->x, nullptr);
  GetFieldInt(L, index, "dy", &c->y, nullptr);
  GetFieldInt(L, index, "layers", &c->asLayer, nullptr);
  GetFieldInt(L, index, "forcerealtimelayers", &c->forceRealtimeLayers, nullptr);
  GetFieldInt(L, index, "async", &c->async, nullptr);
  GetFieldInt(L, index, "noborderfade", &c->noBorderFade, nullptr);
}

// True when the option table stands at `index` as the last argument.
bool TableAt(qvScriptState* L, int index) {
  return VmGetTop(L) == index && VmType(L, index) == kTypeTable;
}

// The effect settings from `index` on: the table there, or effect, speed and parameter.
void ReadEffect(qvFXContext* c, qvScriptState* L, int index) {
  if (TableAt(L, index)) {
    ParseFXOptions(c, L, index);
    return;
  }
  c->effect = VmOptInt(L, index, kFXRandomEffect);
  c->speed = VmOptInt(L, index + 1, -1);
  c->parameter = VmOptInt(L, index + 2, kFXRandomParameter);
}

// Runs the request, again while the display changed size under it; pushes the async handle.
int32_t Run(qvScriptState* L, qvFXContext* c) {
  for (;;) {
    void* handle = nullptr;
    int32_t code = RunTransition(c, &handle);
    if (code == 1) {
      VmPushLightUserdata(L, handle);
      return 1;
    }
    if (code != 0 || !c->restart) return code;
    c->restart = 0;
  }
}

// A BGPic through an effect: DisplayTransitionFX, ClearScreen. "async" is refused, and the table
// also places the BGPic's window ("x", "y").
int32_t ReadBGPicTable(qvFXContext* c, qvScriptState* L, int index) {
  if (!TableAt(L, index)) return 0;
  if (c->async) return ERR_WRONGUSAGE;
  GetFieldInt(L, index, "x", &c->bgpicX, nullptr);
  GetFieldInt(L, index, "y", &c->bgpicY, nullptr);
  return 0;
}

int32_t ObjectFX(qvScriptState* L, int32_t type) {
  CheckArgCount(L, 3, 6);
  qvFXContext c = MakeFXRequest(L, type);
  c.objectId = CheckObjectId(L, 1);
  c.x = VmCheckInt(L, 2);
  c.y = VmCheckInt(L, 3);
  ReadEffect(&c, L, 4);
  return Run(L, &c);
}

// ShowLayerFX, HideLayerFX, RemoveLayerFX and ClearScreen: the object type, and for ClearScreen
// the prepared BGPic id, with the effect from `effectIndex` on.
int32_t ShowObjectFX(qvScriptState* L, int32_t type, const qvObjectId* bgpic, int effectIndex) {
  qvFXContext c = MakeFXRequest(L, type);
  c.reverse = type == kFXHideLayer || type == kFXRemoveLayer ? 1 : 0;
  if (bgpic != nullptr) {
    c.objectId = *bgpic;
  } else {
    qvDisplay* d = CurrentDisplay();
    if (d == nullptr || !d->layersOn) return ERR_NOLAYERS;
    qvLayerArg arg{qvLayerArg::kOther, 0.0, nullptr, 1};
    if (VmType(L, 1) == kTypeNumber) {
      arg.kind = qvLayerArg::kNumber;
      arg.number = VmToNumber(L, 1);
    } else if (VmType(L, 1) == kTypeString) {
      arg.kind = qvLayerArg::kName;
      arg.name = VmToString(L, 1);
    }
    int32_t position = 0;
    int32_t code = FindLayer(OutputTarget(), arg, &position);
    if (code != 0) return code;
    c.objectId = {position, nullptr};
  }
  if (bgpic != nullptr) {
    // ClearScreen: the effect is its first argument whatever the table says.
    int32_t effect = VmCheckInt(L, 1);
    if (TableAt(L, effectIndex)) {
      ParseFXOptions(&c, L, effectIndex);
      int32_t code = ReadBGPicTable(&c, L, effectIndex);
      if (code != 0) return code;
    } else {
      c.speed = VmOptInt(L, 3, -1);
      c.parameter = VmOptInt(L, 4, kFXRandomParameter);
    }
    c.effect = effect;
  } else {
    ReadEffect(&c, L, effectIndex);
    if (TableAt(L, effectIndex)) {
      GetFieldInt(L, effectIndex, "bgpicemu", &c.bgpicEmulation, nullptr);
      if (c.bgpicEmulation) {
        qvObjectId id{0, nullptr};
        int found = 0;
        GetFieldObjectId(L, effectIndex, "bgpic", &id, &found);
        if (!found) return ERR_MISSINGPARAMTR;
        int32_t code = FindBGPic(L, id, &c.emulatedBGPic, 0);
        if (code != 0) return code;
        c.emulatedBGPic->layersChanged = 0;
      }
    }
  }
  return Run(L, &c);
}

}  // namespace

namespace cmd {

int32_t DisplayTransitionFX(qvScriptState* L) {
  CheckArgCount(L, 1, 4);
  qvFXContext c = MakeFXRequest(L, kFXBGPic);
  c.objectId = CheckObjectId(L, 1);
  ReadEffect(&c, L, 2);
  int32_t code = ReadBGPicTable(&c, L, 2);
  if (code != 0) return code;
  return Run(L, &c);
}

int32_t DisplayBrushFX(qvScriptState* L) { return ObjectFX(L, kFXBrush); }

int32_t DisplayTextObjectFX(qvScriptState* L) { return ObjectFX(L, kFXTextObject); }

int32_t DisplayBGPicPartFX(qvScriptState* L) {
  CheckArgCount(L, 5, 11);
  qvFXContext c = MakeFXRequest(L, kFXBGPicPart);
  c.objectId = CheckObjectId(L, 1);
  c.partX = VmCheckInt(L, 2);
  c.partY = VmCheckInt(L, 3);
  c.width = VmCheckInt(L, 4);
  c.height = VmCheckInt(L, 5);
  c.x = c.partX;
  c.y = c.partY;
  if (TableAt(L, 6)) {
    // The table's "dx" and "dy" place the part; absent, it stays at its own place.
    ParseFXOptions(&c, L, 6);
  } else {
    ReadEffect(&c, L, 6);
    c.x = VmOptInt(L, 9, c.partX);
    c.y = VmOptInt(L, 10, c.partY);
    c.asLayer = VmOptInt(L, 11, 0);
  }
  if (c.asLayer) {
    qvDisplay* d = CurrentDisplay();
    if (d == nullptr || !d->layersOn) return ERR_WRONGUSAGE;
  }
  return Run(L, &c);
}

int32_t ShowLayerFX(qvScriptState* L) {
  CheckArgCount(L, 1, 4);
  return ShowObjectFX(L, kFXLayer, nullptr, 2);
}

int32_t HideLayerFX(qvScriptState* L) {
  CheckArgCount(L, 1, 4);
  return ShowObjectFX(L, kFXHideLayer, nullptr, 2);
}

int32_t RemoveLayerFX(qvScriptState* L) {
  CheckArgCount(L, 1, 4);
  return ShowObjectFX(L, kFXRemoveLayer, nullptr, 2);
}

int32_t ClearScreen(qvScriptState* L) {
  CheckArgCount(L, 1, 4);
  auto colour = static_cast<uint32_t>(VmOptInt(L, 2, 0));
  const qvBGPic* target = OutputTarget();
  if (target == nullptr) return ERR_WRONGUSAGE;
  qvObjectId id{0, reinterpret_cast<void*>(1)};
  qvBGPic* bgpic = nullptr;
  int32_t code = CreateColorBGPic(&id, true, target->width, target->height, colour, &bgpic);
  if (code != 0) return code;
  id = {bgpic->header.id, bgpic->header.handle};
  code = ShowObjectFX(L, kFXBGPic, &id, 3);
  // The temporary picture goes whatever came of the effect.
  DeleteBGPicNode(L, id, false);
  return code;
}

int32_t UndoFX(qvScriptState* L) {
  CheckArgCount(L, 2, 6);
  qvFXContext c = MakeFXRequest(L, kFXRemoveLayer);
  c.reverse = 1;
  c.undoObjectType = VmCheckInt(L, 1);
  qvObjectId id = CheckObjectId(L, 2);
  if (TableAt(L, 3)) {
    ParseFXOptions(&c, L, 3);
  } else {
    ReadEffect(&c, L, 3);
    c.undoLevel = VmOptInt(L, 6, 1);
  }
  qvDisplay* d = CurrentDisplay();
  if (d == nullptr || !d->layersOn) return ERR_NOLAYERS;
  const qvBGPic* target = OutputTarget();
  // The undoLevel-th layer from the top that shows the object.
  int32_t position = CountLayers(target), matches = 0;
  for (; position >= 1; --position) {
    const qvLayer* layer = LayerAt(target, position);
    if (layer == nullptr || layer->kind != c.undoObjectType) continue;
    bool same = id.handle != nullptr ? layer->sourceId.handle == id.handle
                                     : layer->sourceId.number == id.number;
    if (!same) continue;
    if (++matches == c.undoLevel) break;
  }
  if (position < 1) return ERR_FINDARRAY;
  c.objectId = {position, nullptr};
  return Run(L, &c);
}

int32_t GetRandomFX(qvScriptState* L) {
  CheckArgCount(L, 1, 1);
  VmPushNumber(L, PickRandomEffect(VmToNumber(L, 1) != 0));
  return 1;
}

}  // namespace cmd

}  // namespace qv
