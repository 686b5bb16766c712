// Move lists: up to 512 queued layer operations (move a layer or the layer of an object, hide,
// remove, insert a brush, undo) that DoMoveCore performs together, recomposing each changed area
// once, so that a script moves many objects in one frame without flicker. Script thread only.
#pragma once

#include <cstdint>

#include "core/registry.h"
#include "display/records.h"

namespace qv {

struct qvBGPic;
struct qvDisplay;
struct qvLayer;

constexpr int32_t kMoveListCapacity = 512;

// One queued operation. `kind` is the object type code of the operation (kObjectUndo,
// kObjectBrush, kObjectTextObject, kObjectLayer, kObjectHideBrush, kObjectInsertBrush,
// kObjectHideLayer, kObjectRemoveLayer, kObjectNextFrame, kObjectNextFrame2).
struct qvMoveEntry {
  int32_t kind;
  qvObjectId object;  // an object id, or a layer position in the number
  int32_t x, y;       // the target position; UNDO: the object type and the level (0 means 1)
  int32_t extra;      // LAYER: 0 show, 1 hide, else unchanged; INSERTBRUSH: the layer position
  // What a run of the list leaves; reset at the start of every run.
  int32_t done;
  int32_t recorded;  // rect holds an area to refresh
  int32_t absorbed;  // rect was merged into another entry's
  qvRect rect;       // inclusive edges
};

struct qvMoveList {
  qvObjectHeader header;  // type kObjectMoveList
  int32_t count;
  qvMoveEntry entries[kMoveListCapacity];
};

// Registers the list of move lists with the object registry (once per library open); 0 or
// ERR_MEM.
int32_t OpenMoveLists();
// Frees every move list (the library's teardown).
void FreeAllMoveLists();

// A new empty list appended to the list of move lists (with `automatic` its id is its own
// handle). 0 or ERR_MEM.
int NewMoveList(qvObjectId id, bool automatic, qvMoveList** out);
// 0 with the list; ERR_FINDARRAY for a handle that names none, else ERR_FINDMOVE with the number.
int FindMoveList(qvObjectId id, qvMoveList** out);
// Unlinks and frees the list; FindMoveList's codes.
int DeleteMoveList(qvObjectId id);
// Appends the entry, not done and with no area. ERR_INTERNAL when the list is full.
int AddMoveEntry(qvMoveList* list, int32_t kind, qvObjectId object, int32_t x, int32_t y,
                 int32_t extra);

// Performs the list on the current layer BGPic of the display (layers on and the layer guard
// passed: the caller's checks). The list's marks are reset first, so a list can be performed
// again. Pass 1 in list order: UNDO, REMOVELAYER and HIDELAYER record the layer's area and
// remove or hide it, LAYER moves the layer at its position, INSERTBRUSH inserts the brush at its
// layer position. Pass 2, over the layers from the bottom: BRUSH entries move and show the layer
// that shows the brush, HIDEBRUSH hides it. Pass 3: each entry still not done shows its object as
// a new top layer. Then the recorded areas are merged (MergeMoveRects) and each is refreshed once
// (recomposed now with the display as the output, marked with a BGPic as the output). 0 or the
// first error, at which the list stops: what the entries before it changed is refreshed all the
// same.
int DoMoveCore(qvScriptState* L, qvDisplay* display, qvMoveList* list);

// Moves the layer to the entry's position (special positions against the base state's size and
// the anchors) without refresh, and shows it, or with `useSwitch` shows or hides it by the
// entry's extra word (0 shown, 1 hidden, else unchanged). The entry records the union of the old
// and new bounds when the new ones touch the BGPic and the layer is shown, else the old bounds
// when they touch it, else nothing; it is done.
void ApplyMoveStep(qvScriptState* L, qvBGPic* bgpic, qvLayer* layer, qvMoveEntry* entry,
                   bool useSwitch);
// Records the layer's current bounds when they touch the BGPic; the entry is done either way.
void RecordLayerMoveRect(const qvBGPic* bgpic, const qvLayer* layer, qvMoveEntry* entry);
// Merges the recorded areas: an entry whose area shares a pixel with another's takes the union
// and the other is absorbed, until no two areas left share a pixel. Areas that only touch stay
// apart.
void MergeMoveRects(qvMoveList* list);

}  // namespace qv
