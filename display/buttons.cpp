/*
 * Keeps each BGPic's buttons in a singly linked list headed by the BGPic's buttons field, with new
 * buttons pushed at the front, and answers the event dispatcher's mouse and hover questions over
 * that list. A press sets a pressed slot on the first enabled button it hits, and a release goes
 * only to a button whose slot for that mouse button is set. Hover work is a resumable walk kept in
 * the file-wide gHover. Each call returns at most one callback, so the dispatcher calls again with
 * resume set until false comes back. Freeing a button or a BGPic's buttons adjusts gHover so the
 * walk never reaches a freed record.
 */
#include "display/buttons.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "base/errors.h"
#include "base/support.h"
#include "core/layer_system.h"
#include "display/bgpics.h"
#include "display/displays.h"

namespace qv {

// Indexed by ButtonCallback, so the order must match that enum.
const char* const kButtonCallbackFields[kButtonCallbackCount] = {
    "onmouseover",      "onmouseout",     "onmousedown",    "onmouseup",
    "onrightmousedown", "onrightmouseup", "onmidmousedown", "onmidmouseup",
};
// Copied into result->action by UseButton; same index order as the fields.
const char* const kButtonCallbackActions[kButtonCallbackCount] = {
    "OnMouseOver",      "OnMouseOut",     "OnMouseDown",    "OnMouseUp",
    "OnRightMouseDown", "OnRightMouseUp", "OnMidMouseDown", "OnMidMouseUp",
};

namespace {

// DumpButtons reports the record size of the 32-bit layout, which scripts may have printed.
constexpr int32_t kDumpedRecordSize = 100;

// The hover walk of the dispatcher: the BGPic it walks, the hit and pressed buttons of its first
// pass and where the second pass goes on after a callback.
struct HoverWalk {
  // The BGPic the walk belongs to; a resumed call on any other BGPic starts a new walk.
  const qvBGPic* bgpic = nullptr;
  // First button in list order that the pointer hits, found by the first pass.
  qvBGPicButton* hit = nullptr;
  // A button with any pressed slot set; while it is non-null, the second pass looks at it alone.
  qvBGPicButton* pressed = nullptr;
  // Next button the second pass examines; ReleaseButton moves it past a button being freed.
  qvBGPicButton* cursor = nullptr;
};
// One walk for all displays; emptied when a walk ends or when its BGPic's buttons are freed.
HoverWalk gHover;

// Returns a reference so splicing code can assign the head, which the BGPic stores untyped.
qvBGPicButton*& Head(qvBGPic* bgpic) { return reinterpret_cast<qvBGPicButton*&>(bgpic->buttons); }
qvBGPicButton* First(const qvBGPic* bgpic) { return static_cast<qvBGPicButton*>(bgpic->buttons); }

// An automatic id matches by handle (the record's address, number 0); an explicit id matches by
// number with a null handle.
bool SameId(const qvBGPicButton* b, qvObjectId id) {
  return b->id.number == id.number && b->id.handle == id.handle;
}

// Only enabled simple and layer buttons are dispatched to; any other type is skipped.
bool TakesPart(const qvBGPicButton* b) {
  return b->enabled && (b->type == kSimpleButton || b->type == kLayerButton);
}

bool AnyPressed(const qvBGPicButton* b) {
  for (int32_t p : b->pressed) {
    if (p) return true;
  }
  return false;
}

void ClearPressed(qvBGPicButton* b) {
  for (int32_t& p : b->pressed) p = 0;
}

// Must run before the button is unlinked, because it reads b->next to move the hover cursor on. It
// also clears hit and pressed so a resumed walk never touches the freed record.
void ReleaseButton(qvScriptState* L, qvBGPicButton* b) {
  for (int32_t& ref : b->callbacks) {
    ReleaseReference(L, ref);
    ref = kNoReference;
  }
  ReleaseReference(L, b->userdata);
  b->userdata = kNoReference;
  if (gHover.cursor == b) gHover.cursor = b->next;
  if (gHover.hit == b) gHover.hit = nullptr;
  if (gHover.pressed == b) gHover.pressed = nullptr;
}

// ObjectNotFound chooses the error from the form of the id.
int NotFound(qvObjectId id) { return ObjectNotFound(id, ERR_FINDBUTTON); }

// The callback index selects both the registry reference and the action text; snprintf truncates
// the text to the result's buffer.
void UseButton(qvDispatchResult* result, qvBGPic* bgpic, qvBGPicButton* b, int callback) {
  result->bgpic = bgpic;
  result->button = b;
  result->callback = b->callbacks[callback];
  result->userdata = b->userdata;
  std::snprintf(result->action, sizeof result->action, "%s", kButtonCallbackActions[callback]);
}

}  // namespace

// When output goes to the display itself, its own BGPic is used; when drawing into a BGPic, the
// output target is used. Any other case gives ERR_BGPICBUTTON.
int CurrentButtonBGPic(qvBGPic** out) {
  qvDisplay* d = CurrentDisplay();
  if (d == nullptr) return ERR_BGPICBUTTON;
  if (d->outputType == kOutputDisplay && d->bgpic != nullptr) {
    *out = d->bgpic;
    return 0;
  }
  if (d->outputType == kOutputBGPic && OutputTarget() != nullptr) {
    *out = OutputTarget();
    return 0;
  }
  return ERR_BGPICBUTTON;
}

int AddSimpleButton(qvScriptState* L, qvBGPic* bgpic, qvObjectId id, bool automatic,
                    const qvButtonSpec& spec, qvBGPicButton** out) {
  if (spec.width < 1 || spec.height < 1) return ERR_WRONGUSAGE;
  // The old button is freed before allocating, so on ERR_MEM the button with that id is already
  // gone.
  if (!automatic && FindButton(bgpic, id) != nullptr) {
    int code = FreeButton(L, bgpic, id);
    if (code != 0) return code;
  }
  // calloc zeroes the pressed slots, hovered and the layer fields.
  auto* b = static_cast<qvBGPicButton*>(std::calloc(1, sizeof(qvBGPicButton)));
  if (b == nullptr) return ERR_MEM;
  b->id = automatic ? qvObjectId{0, b} : qvObjectId{id.number, nullptr};
  b->type = kSimpleButton;
  // Special positions are resolved against the BGPic's size. The corners are inclusive and summed
  // in 64 bits before narrowing: x=10 and width=5 give x2=14.
  int32_t x = ResolveCoordX(spec.x, spec.width, bgpic->width, 0.0);
  int32_t y = ResolveCoordY(spec.y, spec.height, bgpic->height, 0.0);
  b->x1 = x;
  b->y1 = y;
  b->x2 = static_cast<int32_t>(int64_t{x} + spec.width - 1);
  b->y2 = static_cast<int32_t>(int64_t{y} + spec.height - 1);
  b->enabled = 1;
  for (int i = 0; i < kButtonCallbackCount; ++i) b->callbacks[i] = spec.callbacks[i];
  b->userdata = spec.userdata;
  // Pushed at the front, so where buttons overlap the newest one is hit first.
  b->next = First(bgpic);
  Head(bgpic) = b;
  if (out != nullptr) *out = b;
  return 0;
}

int AddLayerButton(qvScriptState* L, qvBGPic* bgpic, qvObjectId id, bool automatic, qvLayer* layer,
                   bool exactHit, bool activeWhileHidden, const qvButtonSpec& spec,
                   qvBGPicButton** out) {
  if (layer == nullptr) return ERR_WRONGUSAGE;
  // Only the button that the explicit id is about to free may already stand for this layer; any
  // other is a duplicate.
  for (const qvBGPicButton* b = First(bgpic); b != nullptr; b = b->next) {
    // The button that the explicit id replaces may stand for this layer.
    if (b->type == kLayerButton && b->layer == layer && (automatic || !SameId(b, id))) {
      return ERR_WRONGUSAGE;
    }
  }
  if (!automatic && FindButton(bgpic, id) != nullptr) {
    int code = FreeButton(L, bgpic, id);
    if (code != 0) return code;
  }
  auto* b = static_cast<qvBGPicButton*>(std::calloc(1, sizeof(qvBGPicButton)));
  if (b == nullptr) return ERR_MEM;
  b->id = automatic ? qvObjectId{0, b} : qvObjectId{id.number, nullptr};
  b->type = kLayerButton;
  b->layer = layer;
  b->exactHit = exactHit ? 1 : 0;
  b->activeWhileHidden = activeWhileHidden ? 1 : 0;
  b->enabled = 1;
  for (int i = 0; i < kButtonCallbackCount; ++i) b->callbacks[i] = spec.callbacks[i];
  b->userdata = spec.userdata;
  b->next = First(bgpic);
  Head(bgpic) = b;
  if (out != nullptr) *out = b;
  return 0;
}

// Linear search that returns the first match.
qvBGPicButton* FindButton(const qvBGPic* bgpic, qvObjectId id) {
  for (qvBGPicButton* b = First(bgpic); b != nullptr; b = b->next) {
    if (SameId(b, id)) return b;
  }
  return nullptr;
}

int FreeButton(qvScriptState* L, qvBGPic* bgpic, qvObjectId id) {
  // Walks pointers to links, so the head and an inner next field are spliced the same way.
  for (qvBGPicButton** link = &Head(bgpic); *link != nullptr; link = &(*link)->next) {
    qvBGPicButton* b = *link;
    if (!SameId(b, id)) continue;
    ReleaseButton(L, b);
    *link = b->next;
    std::free(b);
    return 0;
  }
  return NotFound(id);
}

// Clearing pressed means a release that comes after toggling fires no up callback.
int SetButtonEnabled(qvBGPic* bgpic, qvObjectId id, bool on) {
  qvBGPicButton* b = FindButton(bgpic, id);
  if (b == nullptr) return NotFound(id);
  b->enabled = on ? 1 : 0;
  ClearPressed(b);
  return 0;
}

void ResetButtonStates(qvBGPic* bgpic) {
  if (bgpic == nullptr) return;
  for (qvBGPicButton* b = First(bgpic); b != nullptr; b = b->next) ClearPressed(b);
}

void FreeBGPicButtons(qvScriptState* L, qvBGPic* bgpic) {
  // Pops the head until the list is empty, then drops a hover walk over this BGPic entirely.
  while (qvBGPicButton* b = First(bgpic)) {
    ReleaseButton(L, b);
    Head(bgpic) = b->next;
    std::free(b);
  }
  if (gHover.bgpic == bgpic) gHover = HoverWalk{};
}

// Counts the buttons first for the header line; each line is truncated to 160 bytes.
std::string DumpButtonsText(const qvBGPic* bgpic) {
  int32_t count = 0;
  for (const qvBGPicButton* b = First(bgpic); b != nullptr; b = b->next) ++count;
  char line[160];
  std::snprintf(line, sizeof line,
                "BUTTON SYSTEM INFO - BGPIC: %d (%p)\nsizeof(qvBGPicButton): %d\nButtons: %d\n",
                bgpic->header.id, static_cast<const void*>(bgpic), kDumpedRecordSize, count);
  std::string text = line;
  int32_t n = 0;
  for (const qvBGPicButton* b = First(bgpic); b != nullptr; b = b->next) {
    std::snprintf(line, sizeof line, "(%d) Type: %d - X1: %d - Y1: %d - X2: %d - Y2: %d\n", ++n,
                  b->type, b->x1, b->y1, b->x2, b->y2);
    text += line;
  }
  return text;
}

bool ButtonHitTest(const qvDisplay* display, int32_t x, int32_t y, const qvBGPicButton* button) {
  // Guards the divisions below against zero.
  if (display->scaleX == 0 || display->scaleY == 0) return false;
  if (button->type == kLayerButton) {
    // For example, x=110 with borderLeft=10 and scaleX=2 gives 50 when autoScale is set. A layer
    // button divides only under autoScale, while a simple button always divides.
    double lx = x - display->borderLeft, ly = y - display->borderTop;
    if (display->autoScale) {
      lx /= display->scaleX;
      ly /= display->scaleY;
    }
    return LayerButtonHit(button->layer, TruncateToInt(lx), TruncateToInt(ly),
                          button->exactHit != 0, button->activeWhileHidden != 0);
  }
  if (button->type != kSimpleButton) return false;
  int32_t dx = TruncateToInt((x - display->borderLeft) / display->scaleX);
  int32_t dy = TruncateToInt((y - display->borderTop) / display->scaleY);
  return dx >= button->x1 && dx <= button->x2 && dy >= button->y1 && dy <= button->y2;
}

// Matches the input's window against each display in the display list.
qvDisplay* DisplayOfInput(const qvDisplayInput* input) {
  if (input == nullptr) return nullptr;
  for (qvObjectHeader* h = *DisplayListHead(); h != nullptr; h = h->next) {
    auto* d = reinterpret_cast<qvDisplay*>(h);
    if (d->window == input->window) return d;
  }
  return nullptr;
}

bool DispatchButtonEvent(const qvEvent& event, qvDispatchResult* result) {
  // Maps each mouse button event to its pressed slot and its down/up callback pair; other events
  // are not button events.
  int index, down, up;
  switch (event.type) {
    case kEventLeftButton:
      index = kLeftButtonIndex, down = kButtonMouseDown, up = kButtonMouseUp;
      break;
    case kEventRightButton:
      index = kRightButtonIndex, down = kButtonRightMouseDown, up = kButtonRightMouseUp;
      break;
    case kEventMidButton:
      index = kMidButtonIndex, down = kButtonMidMouseDown, up = kButtonMidMouseUp;
      break;
    default:
      return false;
  }
  qvDisplay* d = DisplayOfInput(static_cast<const qvDisplayInput*>(event.display));
  if (d == nullptr || d->bgpic == nullptr) return false;
  bool press = event.pressed != 0;
  // The first hit in list order takes the event. If that button has no reference for the callback,
  // the event stops there and false is returned, although the pressed slot has already changed.
  for (qvBGPicButton* b = First(d->bgpic); b != nullptr; b = b->next) {
    if (!TakesPart(b) || !ButtonHitTest(d, event.x, event.y, b)) continue;
    int callback;
    if (press) {
      b->pressed[index] = 1;
      callback = down;
    } else {
      // A release counts only where the press happened.
      if (!b->pressed[index]) continue;
      b->pressed[index] = 0;
      callback = up;
    }
    if (b->callbacks[callback] == kNoReference) return false;
    UseButton(result, d->bgpic, b, callback);
    return true;
  }
  // Every button that took a release has returned: none took this one.
  if (!press) {
    // A release that no marked button took clears that slot on every enabled button, so a press
    // released elsewhere fires nothing later.
    for (qvBGPicButton* b = First(d->bgpic); b != nullptr; b = b->next) {
      if (b->enabled) b->pressed[index] = 0;
    }
  }
  return false;
}

bool DispatchButtonHover(qvDisplayInput* input, int32_t x, int32_t y, bool resume,
                         qvDispatchResult* result) {
  qvDisplay* d = DisplayOfInput(input);
  if (d == nullptr || d->bgpic == nullptr) return false;
  qvBGPic* bgpic = d->bgpic;
  // Starts afresh unless resuming on the same BGPic. The first pass stops once both a hit and a
  // pressed button are known.
  if (!resume || gHover.bgpic != bgpic) {
    gHover = HoverWalk{bgpic, nullptr, nullptr, First(bgpic)};
    for (qvBGPicButton* b = First(bgpic); b != nullptr; b = b->next) {
      if (!TakesPart(b)) continue;
      if (gHover.hit == nullptr && ButtonHitTest(d, x, y, b)) gHover.hit = b;
      if (AnyPressed(b)) gHover.pressed = b;
      if (gHover.hit != nullptr && gHover.pressed != nullptr) break;
    }
  }
  // While a button is held, only it changes its hover state.
  for (qvBGPicButton* b = gHover.cursor; b != nullptr; b = b->next) {
    if (!TakesPart(b) || (gHover.pressed != nullptr && b != gHover.pressed)) continue;
    // The pointer entered b.
    if (b == gHover.hit && !b->hovered) {
      if (gHover.pressed == nullptr) {
        // The buttons the pointer left say so first, one a call.
        for (qvBGPicButton* o = First(bgpic); o != nullptr; o = o->next) {
          if (o == b || !o->hovered) continue;
          o->hovered = 0;
          if (!TakesPart(o) || o->callbacks[kButtonMouseOut] == kNoReference) continue;
          // The cursor stays on b, because b->hovered is still 0 and the resumed call comes back
          // to b for the next out callback or its own over callback.
          gHover.cursor = b;
          UseButton(result, bgpic, o, kButtonMouseOut);
          return true;
        }
      }
      // Set before returning so the resumed walk, starting after b, does not announce it again.
      b->hovered = 1;
      if (b->callbacks[kButtonMouseOver] != kNoReference) {
        gHover.cursor = b->next;
        UseButton(result, bgpic, b, kButtonMouseOver);
        return true;
      }
    } else if (b != gHover.hit && b->hovered) {
      b->hovered = 0;
      if (b->callbacks[kButtonMouseOut] != kNoReference) {
        gHover.cursor = b->next;
        UseButton(result, bgpic, b, kButtonMouseOut);
        return true;
      }
    }
  }
  // The walk is over. Emptying it makes the next call start a new walk even with resume set.
  gHover = HoverWalk{};
  return false;
}

}  // namespace qv
