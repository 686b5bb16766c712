// Collision tests and move lists: Collision, AddMove, ClearMove and DoMove. The work is the layer
// system's (layers/layer_collision.h, layers/move_lists.h); these read the arguments.
#include "base/errors.h"
#include "core/args.h"
#include "display/displays.h"
#include "layers/layer_collision.h"
#include "layers/layers.h"
#include "layers/move_lists.h"
#include "libs/layers/commands.h"
#include "libs/layers/layer_args.h"
#include "vm/auxlib.h"
#include "vm/vm.h"

namespace qv::cmd {

namespace {

// The Collision kinds.
enum : int32_t {
  // The single kinds reuse object-kind numbers and compare two objects of that kind. 46 to 48
  // compare one object with a box given as four numbers.
  kCollideBrush = kObjectBrush,    // 3
  kCollideBox = kObjectBox,        // 14
  kCollideLayer = kObjectLayer,    // 22
  kCollideSprite = kObjectSprite,  // 32
  kCollideBrushVsBox = 46,
  kCollideLayerVsBox = 47,
  kCollideSpriteVsBox = 48,
};

// Reads four consecutive integers as x, y, width and height: index 5 takes arguments 5, 6, 7 and
// 8.
qvCollisionShape BoxAt(qvScriptState* L, int index) {
  qvCollisionShape box{};
  box.x = VmCheckInt(L, index);
  box.y = VmCheckInt(L, index + 1);
  box.width = VmCheckInt(L, index + 2);
  box.height = VmCheckInt(L, index + 3);
  return box;
}

// The layer the argument names, with layers on, and its shape.
int CollisionLayer(qvScriptState* L, const qvLayerArg& arg, qvCollisionShape* out,
                   qvLayer** layer) {
  const qvDisplay* d = CurrentDisplay();
  // Layer collisions need a current display with layers on and a layer BGPic; without either the
  // answer is ERR_NOLAYERS.
  if (d == nullptr || !d->layersOn) return ERR_NOLAYERS;
  const qvBGPic* bgpic = CurrentLayerBGPic(d);
  if (bgpic == nullptr) return ERR_NOLAYERS;
  int code = ResolveLayer(bgpic, arg, layer);
  // The shape is computed only when the layer has resolved, and *layer is left set for the
  // collision test.
  return code != 0 ? code : LayerCollisionShape(L, *layer, out);
}

// A layer argument of AddMove as a position in the current layer BGPic (FindLayer's codes).
int MoveLayerPosition(qvScriptState* L, int index, int32_t* position) {
  qvLayerArg arg = ReadLayerArg(L, index);
  const qvBGPic* bgpic = CurrentLayerBGPic(CurrentDisplay());
  // A name can never match without a BGPic, so the error string is set to that name before
  // ERR_FINDLAYER is returned.
  if (bgpic == nullptr && arg.kind == qvLayerArg::kName) {
    // No BGPic, no layer of that name.
    SetErrorString(arg.name);
    return ERR_FINDLAYER;
  }
  return FindLayer(bgpic, arg, position);
}

}  // namespace

int32_t Collision(qvScriptState* L) {
  // This first check only bounds the count; each kind below then demands its exact number of
  // arguments.
  CheckArgCount(L, 1, 9);
  const int32_t kind = VmCheckInt(L, 1);
  qvCollisionShape a{}, b{};
  // The layers the shapes come from, whose pictures are made where their renders lack them.
  qvLayer* layerA = nullptr;
  qvLayer* layerB = nullptr;
  int code = 0;
  switch (kind) {
    case kCollideBrush: {
      CheckArgCount(L, 7, 7);
      qvObjectId first = CheckObjectId(L, 2);
      int32_t x1 = VmCheckInt(L, 3), y1 = VmCheckInt(L, 4);
      qvObjectId second = CheckObjectId(L, 5);
      int32_t x2 = VmCheckInt(L, 6), y2 = VmCheckInt(L, 7);
      code = BrushCollisionShape(L, first, x1, y1, &a);
      // The second shape is computed only if the first one succeeded, so the first failing object
      // decides the error.
      if (code == 0) code = BrushCollisionShape(L, second, x2, y2, &b);
      break;
    }
    case kCollideBrushVsBox: {
      CheckArgCount(L, 8, 8);
      qvObjectId brush = CheckObjectId(L, 2);
      int32_t x = VmCheckInt(L, 3), y = VmCheckInt(L, 4);
      b = BoxAt(L, 5);
      code = BrushCollisionShape(L, brush, x, y, &a);
      break;
    }
    case kCollideBox:
      // Box against box: the first box is arguments 2 to 5 and the second is 6 to 9.
      CheckArgCount(L, 9, 9);
      a = BoxAt(L, 2);
      b = BoxAt(L, 6);
      break;
    case kCollideLayer: {
      CheckArgCount(L, 3, 3);
      qvLayerArg first = ReadLayerArg(L, 2), second = ReadLayerArg(L, 3);
      code = CollisionLayer(L, first, &a, &layerA);
      if (code == 0) code = CollisionLayer(L, second, &b, &layerB);
      break;
    }
    case kCollideLayerVsBox: {
      CheckArgCount(L, 6, 6);
      qvLayerArg layer = ReadLayerArg(L, 2);
      b = BoxAt(L, 3);
      code = CollisionLayer(L, layer, &a, &layerA);
      break;
    }
    case kCollideSprite: {
      CheckArgCount(L, 3, 3);
      qvObjectId first = CheckObjectId(L, 2), second = CheckObjectId(L, 3);
      code = SpriteCollisionShape(L, first, &a);
      if (code == 0) code = SpriteCollisionShape(L, second, &b);
      break;
    }
    case kCollideSpriteVsBox: {
      CheckArgCount(L, 6, 6);
      qvObjectId sprite = CheckObjectId(L, 2);
      b = BoxAt(L, 3);
      code = SpriteCollisionShape(L, sprite, &a);
      break;
    }
    default:
      return ERR_WRONGUSAGE;
  }
  if (code != 0) return code;
  bool hit = false;
  // The layer pointers stay null except for the layer kinds, whose layers the test may need.
  code = TestLayerCollision(L, a, layerA, b, layerB, &hit);
  if (code != 0) return code;
  VmPushNumber(L, hit ? 1 : 0);
  return 1;
}

// AddMove(list or Nil, kind, object, x, y, extra); UNDO: AddMove(list, UNDO, type, object,
// level, extra).
int32_t AddMove(qvScriptState* L) {
  CheckArgCount(L, 3, 6);
  // A nil list makes a new list, whose handle is returned; otherwise the first argument must be a
  // list id.
  const bool automatic = VmType(L, 1) == kTypeNil;
  const qvObjectId listId = automatic ? qvObjectId{0, nullptr} : CheckObjectId(L, 1);
  const int32_t kind = VmCheckInt(L, 2);
  qvObjectId object{0, nullptr};
  int32_t x = 0, y = 0, extra = VmOptInt(L, 6, 0);
  int code = 0;
  switch (kind) {
    // UNDO's arguments are placed into the entry's slots: the type goes into x, the optional
    // object into object, and the level into y.
    case kObjectUndo:
      x = VmCheckInt(L, 3);
      if (VmType(L, 4) != kTypeNone && VmType(L, 4) != kTypeNil) object = CheckObjectId(L, 4);
      y = VmOptInt(L, 5, 0);
      break;
    case kObjectLayer:
    case kObjectHideLayer:
    case kObjectRemoveLayer:
    case kObjectNextFrame2:
      // For the layer kinds, argument 3 is turned into a layer position and stored as the object
      // number.
      code = MoveLayerPosition(L, 3, &object.number);
      x = VmOptInt(L, 4, 0);
      y = VmOptInt(L, 5, 0);
      break;
    case kObjectInsertBrush:
      object = CheckObjectId(L, 3);
      x = VmOptInt(L, 4, 0);
      y = VmOptInt(L, 5, 0);
      // For an inserted brush, argument 6 is a layer and not a plain number: it becomes that
      // layer's position, or stays 0 when left out.
      extra = 0;
      if (VmType(L, 6) != kTypeNone) code = MoveLayerPosition(L, 6, &extra);
      break;
    default:
      object = CheckObjectId(L, 3);
      x = VmOptInt(L, 4, 0);
      y = VmOptInt(L, 5, 0);
      break;
  }
  if (code != 0) return code;
  qvMoveList* list = nullptr;
  if (!automatic) {
    code = FindMoveList(listId, &list);
    // A number that names no list makes one; a handle must name one.
    if (code != 0 && listId.handle != nullptr) return code;
  }
  // Reached for an automatic list, or when a number named no list, so that a new list is made
  // under that number.
  if (list == nullptr) {
    code = NewMoveList(listId, automatic, &list);
    if (code != 0) return code;
  }
  code = AddMoveEntry(list, kind, object, x, y, extra);
  if (code != 0) return code;
  if (!automatic) return 0;
  VmPushLightUserdata(L, list->header.handle);
  return 1;
}

int32_t ClearMove(qvScriptState* L) {
  CheckArgCount(L, 1, 1);
  return DeleteMoveList(CheckObjectId(L, 1));
}

int32_t DoMove(qvScriptState* L) {
  CheckArgCount(L, 1, 1);
  const qvObjectId id = CheckObjectId(L, 1);
  qvDisplay* d = CurrentDisplay();
  // DoMove needs layers on and the layer guard to pass before the list is looked up; a list that
  // is not found returns the lookup's code.
  if (d == nullptr || !d->layersOn) return ERR_NOLAYERS;
  int code = CheckLayerGuard(d);
  if (code != 0) return code;
  qvMoveList* list = nullptr;
  code = FindMoveList(id, &list);
  return code != 0 ? code : DoMoveCore(L, d, list);
}

}  // namespace qv::cmd
