// Move lists and DoMove: the queued operations performed in their passes, the areas they changed
// merged and refreshed once.
#include "layers/move_lists.h"

#include <algorithm>
#include <new>

#include "base/errors.h"
#include "base/support.h"
#include "display/anim_frames.h"
#include "display/async_draw.h"
#include "display/brushes.h"
#include "display/displays.h"
#include "layers/anim_layers.h"
#include "layers/layer_refresh.h"
#include "layers/layers.h"

namespace qv {

namespace {

// Head of the singly linked chain of move lists, which OpenMoveLists registers with the core. Each
// node's header is read back as its qvMoveList by reinterpret_cast, both here and when it is
// freed.
qvObjectHeader* gMoveLists = nullptr;

// Two ids match only when both the number and the handle are equal.
bool SameId(qvObjectId a, qvObjectId b) { return a.number == b.number && a.handle == b.handle; }

// True when the area is non-empty and touches the BGPic. Its last column is x + width - 1, so x +
// width >= 1 means it reaches column 0. Example: x = -10, width = 10 covers -10..-1 and does not
// touch. The sums are done in 64 bits so that they cannot overflow.
bool MeetsBGPic(const qvLayerArea& r, const qvBGPic* bgpic) {
  return r.width > 0 && r.height > 0 && int64_t{r.x} + r.width >= 1 && r.x < bgpic->width &&
         int64_t{r.y} + r.height >= 1 && r.y < bgpic->height;
}

// Stores the area as inclusive corners, overwriting any rectangle recorded before. Example: x = 5,
// width = 3 gives x1 = 5, x2 = 7. Far corners past the 32-bit range saturate.
void Record(qvMoveEntry* e, const qvLayerArea& r) {
  e->rect = {r.x, r.y, SaturateToInt32(int64_t{r.x} + r.width - 1),
             SaturateToInt32(int64_t{r.y} + r.height - 1)};
  e->recorded = 1;
}

// The corners are inclusive, so 0..4 and 5..9 do not overlap and are not merged.
bool Overlap(const qvRect& a, const qvRect& b) {
  return a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2;
}

// The level-th layer from the top that shows the object (level below 1 means 1), or null.
qvLayer* UndoTarget(const qvBGPic* bgpic, int32_t type, qvObjectId id, int32_t level) {
  // The walk runs from tailPred down and stops at the head sentinel, whose prev is null. Levels
  // are therefore counted from the top-most match.
  level = std::max(level, 1);
  int32_t seen = 0;
  for (qvNode* n = bgpic->layers.tailPred; n != nullptr && n->prev != nullptr; n = n->prev) {
    qvLayer* l = LayerOfNode(n);
    if (l->kind == type && SameId(l->sourceId, id) && ++seen == level) return l;
  }
  return nullptr;
}

// The brush as a new layer at the 1-based position (0 or beyond the count: on top), at x, y
// resolved against its size, without refresh; *out gets the layer.
int AddBrushLayer(qvScriptState* L, qvBGPic* bgpic, qvObjectId id, int32_t x, int32_t y,
                  int32_t position, qvLayer** out) {
  *out = nullptr;
  // Position 0 or any value past count + 1 becomes count + 1, the top. Example: with 3 layers, 0
  // or 5 becomes 4. The layer is then read back at that position.
  if (position < 0) return ERR_INVINSERT;
  qvBrush* brush = nullptr;
  int code = FindBrush(L, id, &brush, 0);
  if (code != 0) return code;
  const int32_t count = CountBGPicLayers(bgpic);
  if (position == 0 || position > count + 1) position = count + 1;
  qvObjectLayerArgs a;
  a.kind = kObjectBrush;
  a.id = id;
  a.x = ResolveCoordX(x, brush->width, bgpic->width, 0.0);
  a.y = ResolveCoordY(y, brush->height, bgpic->height, 0.0);
  a.width = brush->width;
  a.height = brush->height;
  a.insertPos = position;
  // No refresh: the caller records the layer's area into the entry, and DoMoveCore refreshes all
  // areas once.
  a.flags = kLayerDisplayScale | kLayerNoRefresh;
  code = AddObjectLayerCore(L, a);
  if (code != 0) return code;
  *out = GetLayerByIndex(bgpic, position);
  return *out != nullptr ? 0 : ERR_LAYERRANGE;
}

// The anim as a new top layer at the entry's place (resolved against its size), without refresh:
// frame `extra` counted from 1, where 0 is the second (the first of a single frame) and -1 the
// last.
int AddAnimLayer(qvScriptState* L, qvBGPic* bgpic, const qvMoveEntry* e, qvLayer** out) {
  *out = nullptr;
  qvAnimView anim;
  int code = FindAnimFrames(L, e->object, 0, &anim);
  if (code != 0) return code;
  // The frame is resolved as a step from frame 0.
  int32_t frame = 0;
  code = ResolveAnimLayerFrame(0, anim.frames, e->extra, &frame);
  if (code != 0) return code;
  // No insert position is set, and the new layer is read back as the top one.
  qvObjectLayerArgs a;
  a.kind = kObjectAnim;
  a.id = e->object;
  a.frame = frame;
  a.x = ResolveCoordX(e->x, anim.width, bgpic->width, 0.0);
  a.y = ResolveCoordY(e->y, anim.height, bgpic->height, 0.0);
  a.width = anim.width;
  a.height = anim.height;
  a.flags = kLayerDisplayScale | kLayerNoRefresh;
  code = AddObjectLayerCore(L, a);
  if (code != 0) return code;
  *out = GetLayerByIndex(bgpic, CountBGPicLayers(bgpic));
  return *out != nullptr ? 0 : ERR_LAYERRANGE;
}

// The anim layer shows the entry's frame (counted from 1, 0 the next, -1 the last); then it is
// moved to the entry's place, or (keepPlace) made visible where it stands, the area recorded
// into the entry.
int StepFrame(qvScriptState* L, qvBGPic* bgpic, qvLayer* layer, qvMoveEntry* e, bool keepPlace) {
  // The frame is resolved against the frame the base state shows and its frame count.
  const auto* shown = static_cast<const qvAnimLayerState*>(layer->base);
  int32_t frame = 0;
  int code = ResolveAnimLayerFrame(shown->frame, shown->frameCount, e->extra, &frame);
  if (code != 0) return code;
  // The frame's area is the layer's before and after, which the move records: nothing is
  // refreshed here.
  qvRect scratch[4];
  qvRectList none{scratch, 0, 4};
  // Taken before the frame changes, so that the old frame's area can be added to the record.
  qvLayerArea before = GetLayerBounds(CurrentDisplay(), bgpic, layer, layer->current);
  code = SetAnimLayerFrame(L, const_cast<qvDisplay*>(CurrentDisplay()), bgpic, layer, frame, &none);
  if (code != 0) return code;
  if (!keepPlace) {
    ApplyMoveStep(L, bgpic, layer, e, false);
  } else {
    layer->hidden = 0;
    RecordLayerMoveRect(bgpic, layer, e);
  }
  // A new frame may be larger or lie elsewhere: the old area goes in too.
  if (e->recorded && MeetsBGPic(before, bgpic)) {
    const qvRect& r = e->rect;
    qvLayerArea now{r.x1, r.y1, SaturateToInt32(int64_t{r.x2} - r.x1 + 1),
                    SaturateToInt32(int64_t{r.y2} - r.y1 + 1)};
    Record(e, UniteLayerAreas(before, now));
  } else if (MeetsBGPic(before, bgpic)) {
    Record(e, before);
  }
  return 0;
}

int RemoveRecorded(qvScriptState* L, qvBGPic* bgpic, qvLayer* layer, qvMoveEntry* e) {
  // Refused before anything changes. The area is recorded first because the layer's bounds are
  // gone once it is deleted, and its refresh is left to DoMoveCore.
  if (IsUsedByAsyncDraw(layer)) return ERR_REMADLAYER;
  RecordLayerMoveRect(bgpic, layer, e);
  DeleteLayerRecord(L, bgpic, layer, true);
  return 0;
}

// Handles the entries that name a layer by position, an undo, or an insert. They run in list
// order, so a position in a later entry sees the list after earlier removals and inserts. Kinds
// not handled here stay open for the later passes.
int PassOne(qvScriptState* L, qvBGPic* bgpic, qvMoveEntry* e) {
  qvLayer* layer = nullptr;
  switch (e->kind) {
    case kObjectUndo:
      // For an undo entry, x carries the object kind and y the level.
      layer = UndoTarget(bgpic, e->x, e->object, e->y);
      // Nothing to undo is no error, as for the Undo command.
      if (layer == nullptr) {
        e->done = 1;
        return 0;
      }
      return RemoveRecorded(L, bgpic, layer, e);
    case kObjectRemoveLayer:
      layer = GetLayerByIndex(bgpic, e->object.number);
      return layer != nullptr ? RemoveRecorded(L, bgpic, layer, e) : ERR_LAYERRANGE;
    case kObjectLayer:
      layer = GetLayerByIndex(bgpic, e->object.number);
      if (layer == nullptr) return ERR_LAYERRANGE;
      // useSwitch: the entry's extra value may show or hide the layer.
      ApplyMoveStep(L, bgpic, layer, e, true);
      return 0;
    case kObjectInsertBrush: {
      int code = AddBrushLayer(L, bgpic, e->object, e->x, e->y, e->extra, &layer);
      if (code != 0) return code;
      RecordLayerMoveRect(bgpic, layer, e);
      return 0;
    }
    case kObjectHideLayer:
      layer = GetLayerByIndex(bgpic, e->object.number);
      if (layer == nullptr) return ERR_LAYERRANGE;
      // The area is recorded before the layer is hidden, so that its pixels get cleared.
      RecordLayerMoveRect(bgpic, layer, e);
      layer->hidden = 1;
      return 0;
    case kObjectNextFrame2:
      layer = GetLayerByIndex(bgpic, e->object.number);
      if (layer == nullptr) return ERR_LAYERRANGE;
      if (layer->kind != kObjectAnim) return ERR_WRONGUSAGE;
      return StepFrame(L, bgpic, layer, e, true);
    default:
      return 0;
  }
}

int PassTwo(qvScriptState* L, qvBGPic* bgpic, qvMoveList* list) {
  // Layers are walked from the bottom up. ApplyMoveStep, RecordLayerMoveRect and StepFrame mark
  // the entry done, so each entry is taken by the lowest layer with its source id and the right
  // kind. A layer of another kind leaves the entry open.
  for (qvLayer* layer = FirstLayer(bgpic); layer != nullptr; layer = NextLayer(layer)) {
    for (int32_t i = 0; i < list->count; ++i) {
      qvMoveEntry* e = &list->entries[i];
      if (e->done || !SameId(layer->sourceId, e->object)) continue;
      switch (e->kind) {
        case kObjectBrush:
        case kObjectTextObject:
          if (layer->kind == e->kind) ApplyMoveStep(L, bgpic, layer, e, false);
          break;
        case kObjectHideBrush:
          if (layer->kind == kObjectBrush) {
            RecordLayerMoveRect(bgpic, layer, e);
            layer->hidden = 1;
          }
          break;
        case kObjectNextFrame:
          if (layer->kind == kObjectAnim) {
            int code = StepFrame(L, bgpic, layer, e, false);
            if (code != 0) return code;
          }
          break;
        default:
          break;
      }
    }
  }
  return 0;
}

// Entries that no layer took make new layers: a brush goes on top, and an anim is added through
// AddAnimLayer. Any other kind still open here gives ERR_WRONGUSAGE.
int PassThree(qvScriptState* L, qvBGPic* bgpic, qvMoveEntry* e) {
  switch (e->kind) {
    case kObjectBrush: {
      qvLayer* layer = nullptr;
      int code = AddBrushLayer(L, bgpic, e->object, e->x, e->y, 0, &layer);
      if (code != 0) return code;
      RecordLayerMoveRect(bgpic, layer, e);
      return 0;
    }
    // Text objects come with their own subsystem: until then none can be found.
    case kObjectTextObject:
      return ObjectNotFound(e->object, ERR_FINDTEXTOBJECT);
    case kObjectNextFrame: {
      qvLayer* layer = nullptr;
      int code = AddAnimLayer(L, bgpic, e, &layer);
      if (code != 0) return code;
      RecordLayerMoveRect(bgpic, layer, e);
      return 0;
    }
    default:
      return ERR_WRONGUSAGE;
  }
}

// Stops at the first error. The changes made by earlier entries stay in place, and DoMoveCore
// still refreshes their areas.
int RunPasses(qvScriptState* L, qvBGPic* bgpic, qvMoveList* list) {
  for (int32_t i = 0; i < list->count; ++i) {
    int code = PassOne(L, bgpic, &list->entries[i]);
    if (code != 0) return code;
  }
  int code = PassTwo(L, bgpic, list);
  if (code != 0) return code;
  for (int32_t i = 0; i < list->count; ++i) {
    if (list->entries[i].done) continue;
    code = PassThree(L, bgpic, &list->entries[i]);
    if (code != 0) return code;
  }
  return 0;
}

}  // namespace

int32_t OpenMoveLists() { return RegisterObjectList(&gMoveLists); }

void FreeAllMoveLists() {
  // The next link is read before the node is deleted.
  while (gMoveLists != nullptr) {
    qvObjectHeader* next = gMoveLists->next;
    delete reinterpret_cast<qvMoveList*>(gMoveLists);
    gMoveLists = next;
  }
}

int NewMoveList(qvObjectId id, bool automatic, qvMoveList** out) {
  *out = new (std::nothrow) qvMoveList{};
  if (*out == nullptr) return ERR_MEM;
  // An automatic list is added with number 0 instead of the id's number.
  AddObject(&gMoveLists, &(*out)->header, kObjectMoveList, automatic ? 0 : id.number, automatic);
  return 0;
}

int FindMoveList(qvObjectId id, qvMoveList** out) {
  *out = nullptr;
  for (qvObjectHeader* h = gMoveLists; h != nullptr; h = h->next) {
    if (h->id == id.number && h->handle == id.handle) {
      *out = reinterpret_cast<qvMoveList*>(h);
      return 0;
    }
  }
  return ObjectNotFound(id, ERR_FINDMOVE);
}

int DeleteMoveList(qvObjectId id) {
  qvMoveList* list = nullptr;
  int code = FindMoveList(id, &list);
  if (code != 0) return code;
  // The list is unlinked by walking the links themselves, so removing the head needs no special
  // case.
  for (qvObjectHeader** link = &gMoveLists; *link != nullptr; link = &(*link)->next) {
    if (*link == &list->header) {
      *link = list->header.next;
      break;
    }
  }
  delete list;
  return 0;
}

int AddMoveEntry(qvMoveList* list, int32_t kind, qvObjectId object, int32_t x, int32_t y,
                 int32_t extra) {
  // ERR_INTERNAL when the fixed array of kMoveListCapacity entries is full. Clearing the entry
  // also clears its done, recorded and absorbed flags.
  if (list->count >= kMoveListCapacity) return ERR_INTERNAL;
  qvMoveEntry& e = list->entries[list->count++];
  e = {};
  e.kind = kind;
  e.object = object;
  e.x = x;
  e.y = y;
  e.extra = extra;
  return 0;
}

void ApplyMoveStep(qvScriptState* L, qvBGPic* bgpic, qvLayer* layer, qvMoveEntry* e,
                   bool useSwitch) {
  // A placeholder without states has no place to move.
  if (layer->base == nullptr || layer->current == nullptr) {
    e->done = 1;
    return;
  }
  const qvDisplay* d = CurrentDisplay();
  qvLayerArea before = GetLayerBounds(d, bgpic, layer, layer->current);
  const qvLayerState* base = layer->base;
  // The new place is resolved against the base state's unscaled size and the layer's anchor.
  int32_t x = ResolveCoordX(e->x, base->width, bgpic->width, layer->anchorX);
  int32_t y = ResolveCoordY(e->y, base->height, bgpic->height, layer->anchorY);
  MoveLayerCore(L, bgpic, layer, nullptr, x, y, true, 0, nullptr);
  qvLayerArea after = GetLayerBounds(d, bgpic, layer, layer->current);
  // Without useSwitch the layer is always shown. With it, extra 0 shows the layer, 1 hides it, and
  // any other value leaves it as it was.
  if (!useSwitch || e->extra == 0) {
    layer->hidden = 0;
  } else if (e->extra == 1) {
    layer->hidden = 1;
  }
  // A visible layer that still touches the BGPic needs both its old and new areas redrawn.
  // Otherwise only the old area is recorded, if it touched the BGPic.
  if (MeetsBGPic(after, bgpic) && !layer->hidden) {
    Record(e, UniteLayerAreas(before, after));
  } else if (MeetsBGPic(before, bgpic)) {
    Record(e, before);
  }
  e->done = 1;
}

void RecordLayerMoveRect(const qvBGPic* bgpic, const qvLayer* layer, qvMoveEntry* e) {
  // The entry is marked done even when the layer has no current state to record.
  if (layer->current != nullptr) {
    qvLayerArea r = GetLayerBounds(CurrentDisplay(), bgpic, layer, layer->current);
    if (MeetsBGPic(r, bgpic)) Record(e, r);
  }
  e->done = 1;
}

// Each surviving rectangle swallows every rectangle it overlaps, and the swallowed ones are marked
// absorbed. Example: a = 0..10, b = 20..30, c = 8..22. The first scan takes c (a becomes 0..22),
// which now overlaps b, so a second scan takes b.
void MergeMoveRects(qvMoveList* list) {
  for (int32_t i = 0; i < list->count; ++i) {
    qvMoveEntry& a = list->entries[i];
    if (!a.recorded || a.absorbed) continue;
    // A grown area may reach one it missed before: scan again until it takes no more.
    for (bool grew = true; grew;) {
      grew = false;
      for (int32_t j = 0; j < list->count; ++j) {
        qvMoveEntry& b = list->entries[j];
        if (j == i || !b.recorded || b.absorbed || !Overlap(a.rect, b.rect)) continue;
        a.rect = {std::min(a.rect.x1, b.rect.x1), std::min(a.rect.y1, b.rect.y1),
                  std::max(a.rect.x2, b.rect.x2), std::max(a.rect.y2, b.rect.y2)};
        b.absorbed = 1;
        grew = true;
      }
    }
  }
}

int DoMoveCore(qvScriptState* L, qvDisplay* display, qvMoveList* list) {
  qvBGPic* bgpic = CurrentLayerBGPic(display);
  if (bgpic == nullptr) return ERR_WRONGUSAGE;
  bgpic->layersChanged = 1;
  for (int32_t i = 0; i < list->count; ++i) {
    qvMoveEntry& e = list->entries[i];
    // The flags are reset so that the same list can be run again.
    e.done = e.recorded = e.absorbed = 0;
  }
  const int code = RunPasses(L, bgpic, list);
  // Refreshed even when an entry failed: what the entries before it changed must not stay on
  // screen as it was.
  MergeMoveRects(list);
  for (int32_t i = 0; i < list->count; ++i) {
    const qvMoveEntry& e = list->entries[i];
    if (!e.recorded || e.absorbed) continue;
    // Inclusive corners are turned back into a width and a height, which saturate at the 32-bit
    // range.
    RefreshOrMarkRect(L, e.rect.x1, e.rect.y1, SaturateToInt32(int64_t{e.rect.x2} - e.rect.x1 + 1),
                      SaturateToInt32(int64_t{e.rect.y2} - e.rect.y1 + 1));
  }
  return code;
}

}  // namespace qv
