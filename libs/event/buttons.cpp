// Buttons of the current BGPic with their callbacks, and the label-based buttons and key handlers
// of older scripts; the dispatcher's questions about both are answered through the sources
// installed at the library's open.
#include "display/buttons.h"

#include <string>

#include "base/errors.h"
#include "core/args.h"
#include "core/events.h"
#include "core/legacy_events.h"
#include "display/displays.h"
#include "layers/layers.h"
#include "libs/event/commands.h"
#include "platform/loop.h"
#include "platform/textout.h"
#include "vm/auxlib.h"
#include "vm/vm.h"

namespace qv::cmd {

namespace {

// Argument positions of MakeButton's two forms: in SIMPLEBUTTON the events table follows x, y,
// width and height, and in LAYERBUTTON it follows the layer and the two flags, so each form's
// slots sit one apart.
constexpr int kSimpleEventsArg = 7;
constexpr int kSimpleUserdataArg = 8;
constexpr int kLayerEventsArg = 6;
constexpr int kLayerUserdataArg = 7;

// The event table's callbacks: every field is checked before any reference is taken, so that a
// bad one leaves nothing behind. ERR_WRONGUSAGE when the table names none.
int32_t ReadButtonCallbacks(qvScriptState* L, int table, int32_t callbacks[]) {
  VmCheckTable(L, table);
  int found = 0;
  for (int i = 0; i < kButtonCallbackCount; ++i) {
    // Raw lookup, so the table's metamethods are not consulted; the value is popped again at once,
    // leaving the stack as it was.
    VmPushString(L, kButtonCallbackFields[i]);
    VmRawGet(L, table);
    int32_t type = VmType(L, -1);
    VmSetTop(L, -2);
    // A field left out is allowed; only fields that are neither nil nor a function stop the call.
    if (type == kTypeNil) continue;
    if (type != kTypeFunction) {
      SetErrorNumber(table);  // the message names the argument that holds the table
      VmRaiseError(L, ERR_FUNCEXPECTED);
    }
    ++found;
  }
  if (found == 0) return ERR_WRONGUSAGE;
  // Second pass, run only after every field has passed the check. Each slot ends up holding either
  // a reference or kNoReference, and that is what lets ReleaseSpec walk all of them.
  for (int i = 0; i < kButtonCallbackCount; ++i) {
    VmPushString(L, kButtonCallbackFields[i]);
    VmRawGet(L, table);
    callbacks[i] = VmType(L, -1) == kTypeFunction ? VmRef(L, kRegistryIndex) : kNoReference;
    // The value is popped here only when no reference was taken; in the other branch the reference
    // call is left to take it off the stack.
    if (callbacks[i] == kNoReference) VmSetTop(L, -2);
  }
  return 0;
}

// Used when adding a button fails, so that the callback and userdata references taken for it do
// not stay in the registry.
void ReleaseSpec(qvScriptState* L, const qvButtonSpec& spec) {
  for (int32_t ref : spec.callbacks) ReleaseReference(L, ref);
  ReleaseReference(L, spec.userdata);
}

int32_t CurrentBGPicOrError(qvBGPic** bgpic) { return CurrentButtonBGPic(bgpic); }

int32_t SetEnabled(qvScriptState* L, bool on) {
  CheckArgCount(L, 1, 1);
  qvObjectId id = CheckObjectId(L, 1);
  qvBGPic* bgpic = nullptr;
  int32_t code = CurrentBGPicOrError(&bgpic);
  return code != 0 ? code : SetButtonEnabled(bgpic, id, on);
}

// EnableEvent and DisableEvent take (code, id), both checked as integers, and always return 0.
int32_t SetEventEnabled(qvScriptState* L, bool on) {
  CheckArgCount(L, 2, 2);
  int32_t code = VmCheckInt(L, 1);
  int32_t id = VmCheckInt(L, 2);
  SetLegacyEventEnabled(code, id, on);
  return 0;
}

// The fields of a button's message.
void PushButtonFields(qvScriptState* L, qvDispatchResult* result) {
  const auto* b = static_cast<const qvBGPicButton*>(result->button);
  // A dispatch result that carries no button adds no fields at all, not even the id.
  if (b == nullptr) return;
  SetMessageId(L, result, b->id);
  SetFieldInt(L, "x", b->x1);
  SetFieldInt(L, "y", b->y1);
  // The corners are inclusive, so x1 10 and x2 19 give a width of 10; the subtraction is done in
  // 64 bits so that extreme coordinates do not overflow.
  SetFieldInt(L, "width", static_cast<int32_t>(int64_t{b->x2} - b->x1 + 1));
  SetFieldInt(L, "height", static_cast<int32_t>(int64_t{b->y2} - b->y1 + 1));
  SetFieldInt(L, "mousedown", b->pressed[kLeftButtonIndex]);
  SetFieldInt(L, "rightmousedown", b->pressed[kRightButtonIndex]);
  SetFieldInt(L, "midmousedown", b->pressed[kMidButtonIndex]);
  if (const qvDisplayInput* d = result->display) {
    SetFieldObjectId(L, "display", {d->id, d->handle});
  }
  // Layer fields are added only for a layer button whose result carries a BGPic; an unnamed layer
  // gives an empty layername.
  if (b->type == kLayerButton && result->bgpic != nullptr) {
    const auto* layer = static_cast<const qvLayer*>(b->layer);
    SetFieldInt(L, "layer", GetLayerPosition(static_cast<const qvBGPic*>(result->bgpic), layer));
    SetFieldString(L, "layername", layer->name != nullptr ? layer->name : "");
  }
}

// A button for a layer of the BGPic, by position or name.
int32_t MakeLayerButton(qvScriptState* L, const qvOptionalId& optional, qvBGPic* bgpic) {
  // The kind stays kOther unless argument 3 is a number or a string; the last field is the same 3
  // that the reads below use.
  qvLayerArg arg{qvLayerArg::kOther, 0.0, nullptr, 3};
  if (VmType(L, 3) == kTypeNumber) {
    arg.kind = qvLayerArg::kNumber;
    arg.number = VmToNumber(L, 3);
  } else if (VmType(L, 3) == kTypeString) {
    arg.kind = qvLayerArg::kName;
    arg.name = VmToString(L, 3);
  }
  qvLayer* layer = nullptr;
  int32_t code = ResolveLayer(bgpic, arg, &layer);
  if (code != 0) return code;
  // Any nonzero integer counts as true; a value that is not a number raises an error through the
  // check.
  bool exactHit = VmCheckInt(L, 4) != 0;
  bool activeWhileHidden = VmCheckInt(L, 5) != 0;
  qvButtonSpec spec;
  // Callbacks are read only after the layer has resolved, so an unknown layer returns before any
  // reference is taken.
  code = ReadButtonCallbacks(L, kLayerEventsArg, spec.callbacks);
  if (code != 0) return code;
  // Any seventh argument is taken as userdata, nil included, because only the stack height is
  // tested.
  if (VmGetTop(L) >= kLayerUserdataArg) {
    VmPushValue(L, kLayerUserdataArg);
    spec.userdata = VmRef(L, kRegistryIndex);
  }
  qvBGPicButton* button = nullptr;
  code = AddLayerButton(L, bgpic, {optional.number, nullptr}, optional.automatic != 0, layer,
                        exactHit, activeWhileHidden, spec, &button);
  if (code != 0) {
    ReleaseSpec(L, spec);
    return code;
  }
  // With an explicit id nothing is returned; with an automatic id the new button's handle is
  // pushed.
  if (!optional.automatic) return 0;
  VmPushLightUserdata(L, button->id.handle);
  return 1;
}

}  // namespace

// MakeButton(id, SIMPLEBUTTON, x, y, width, height, events [, userdata])
// MakeButton(id, LAYERBUTTON, layer, exacthit, activewhilehidden, events [, userdata])
int32_t MakeButton(qvScriptState* L) {
  CheckArgCount(L, 6, 8);
  qvOptionalId optional = OptObjectId(L, 1);
  int32_t type = VmCheckInt(L, 2);
  qvBGPic* bgpic = nullptr;
  // The BGPic is checked before the type, so a missing BGPic is reported even when the type is
  // wrong.
  int32_t code = CurrentBGPicOrError(&bgpic);
  if (code != 0) return code;
  if (type == kLayerButton) return MakeLayerButton(L, optional, bgpic);
  // Only the two button types are accepted; any other number is ERR_WRONGUSAGE.
  if (type != kSimpleButton) return ERR_WRONGUSAGE;
  qvButtonSpec spec;
  spec.x = VmCheckInt(L, 3);
  spec.y = VmCheckInt(L, 4);
  spec.width = VmCheckInt(L, 5);
  spec.height = VmCheckInt(L, 6);
  if (spec.width < 1 || spec.height < 1) return ERR_WRONGUSAGE;
  // Six arguments are enough for the layer form but leave the simple form without its events
  // table.
  if (VmGetTop(L) < kSimpleEventsArg) return ERR_MISSINGPARAMTR;
  code = ReadButtonCallbacks(L, kSimpleEventsArg, spec.callbacks);
  if (code != 0) return code;
  if (VmGetTop(L) >= kSimpleUserdataArg) {
    VmPushValue(L, kSimpleUserdataArg);
    spec.userdata = VmRef(L, kRegistryIndex);
  }
  qvBGPicButton* button = nullptr;
  code = AddSimpleButton(L, bgpic, {optional.number, nullptr}, optional.automatic != 0, spec,
                         &button);
  if (code != 0) {
    ReleaseSpec(L, spec);
    return code;
  }
  if (!optional.automatic) return 0;
  VmPushLightUserdata(L, button->id.handle);
  return 1;
}

int32_t DeleteButton(qvScriptState* L) {
  CheckArgCount(L, 1, 1);
  qvObjectId id = CheckObjectId(L, 1);
  qvBGPic* bgpic = nullptr;
  int32_t code = CurrentBGPicOrError(&bgpic);
  return code != 0 ? code : FreeButton(L, bgpic, id);
}

int32_t EnableButton(qvScriptState* L) { return SetEnabled(L, true); }
int32_t DisableButton(qvScriptState* L) { return SetEnabled(L, false); }

// Fails with the BGPic lookup's code when there is no current BGPic; otherwise it prints the
// button listing and returns nothing.
int32_t DumpButtons(qvScriptState* L) {
  CheckArgCount(L, 0, 0);
  qvBGPic* bgpic = nullptr;
  int32_t code = CurrentBGPicOrError(&bgpic);
  if (code != 0) return code;
  OutputText(DumpButtonsText(bgpic).c_str());
  return 0;
}

// CreateButton(id, x1, y1, x2, y2): the over, click and right-click records.
int32_t CreateButton(qvScriptState* L) {
  CheckArgCount(L, 5, 5);
  int32_t id = VmCheckInt(L, 1);
  return CreateLegacyButton(id, VmCheckInt(L, 2), VmCheckInt(L, 3), VmCheckInt(L, 4),
                            VmCheckInt(L, 5));
}

int32_t CreateKeyDown(qvScriptState* L) {
  CheckArgCount(L, 2, 2);
  int32_t id = VmCheckInt(L, 1);
  return CreateLegacyKey(id, VmCheckString(L, 2));
}

// The result of the legacy modify is not passed on; the command always returns 0, as RemoveButton
// and RemoveKeyDown do.
int32_t ModifyButton(qvScriptState* L) {
  CheckArgCount(L, 5, 5);
  int32_t id = VmCheckInt(L, 1);
  ModifyLegacyButton(id, VmCheckInt(L, 2), VmCheckInt(L, 3), VmCheckInt(L, 4), VmCheckInt(L, 5));
  return 0;
}

int32_t ModifyKeyDown(qvScriptState* L) {
  CheckArgCount(L, 2, 2);
  int32_t id = VmCheckInt(L, 1);
  return ModifyLegacyKey(id, VmCheckString(L, 2));
}

int32_t RemoveButton(qvScriptState* L) {
  CheckArgCount(L, 1, 1);
  RemoveLegacyButton(VmCheckInt(L, 1));
  return 0;
}

int32_t RemoveKeyDown(qvScriptState* L) {
  CheckArgCount(L, 1, 1);
  RemoveLegacyKey(VmCheckInt(L, 1));
  return 0;
}

int32_t ClearEvents(qvScriptState* L) {
  CheckArgCount(L, 0, 0);
  ClearLegacyEvents();
  return 0;
}

int32_t EnableEvent(qvScriptState* L) { return SetEventEnabled(L, true); }
int32_t DisableEvent(qvScriptState* L) { return SetEventEnabled(L, false); }

int32_t GetEventCode(qvScriptState* L) {
  CheckArgCount(L, 0, 0);
  VmPushNumber(L, GetLegacyEventCode());
  return 1;
}

// Once the record is forgotten, WhileMouseOn's next pass finds no record and returns 0, which ends
// its loop.
int32_t BreakWhileMouseOn(qvScriptState* L) {
  CheckArgCount(L, 0, 0);
  ForgetLegacyRecordUnderPointer();
  return 0;
}

// WhileMouseOn(): runs the callbacks that come while the pointer stays on the label-based button
// it last entered. After a label call it answers -2: the machine runs the label and then this
// command again.
int32_t WhileMouseOn(qvScriptState* L) {
  CheckArgCount(L, 0, 0);
  // The stack height is saved so that whatever each dispatch leaves behind is dropped before the
  // next pass.
  int top = VmGetTop(L);
  for (;;) {
    const qvLegacyEvent* r = LegacyRecordUnderPointer();
    if (r == nullptr) return 0;
    int32_t x = GetPointerX(), y = GetPointerY();
    // The bounds are inclusive, so a pointer exactly on x2 or y2 still counts as on the button.
    if (x < r->x1 || x > r->x2 || y < r->y1 || y > r->y2) return 0;
    qvDispatchResult result;
    int32_t code = DispatchEvent(L, 1, &result);
    VmSetTop(L, top);
    // A positive code is an error and is returned as it stands; a negative one means a label call,
    // which becomes -2.
    if (code > 0) return code;
    if (code < 0) return -2;
    // When the dispatch reports kind 0, the loop waits for a platform signal before looking again
    // instead of spinning.
    if (result.kind == 0) {
      int32_t passed = 0;
      WaitPlatformSignal(L, -1, &passed);
      if (passed != 0) return 0;  // no main loop: the pointer cannot move
    }
    // A nonzero answer from SyncWindowStates also ends the loop, with 0.
    if (SyncWindowStates() != 0) return 0;
  }
}

// Run from the event library's open, before the event core opens, so the dispatcher's questions
// about buttons have answers from the start.
void InstallButtonSources() {
  qvButtonSources sources;
  sources.buttonEvent = DispatchButtonEvent;
  sources.hover = DispatchButtonHover;
  sources.haveLegacyRecords = HaveLegacyRecords;
  sources.legacyEventName = LegacyEventName;
  sources.legacyButtonOver = LegacyButtonOver;
  sources.pushButtonFields = PushButtonFields;
  SetButtonSources(&sources);
}

}  // namespace qv::cmd
