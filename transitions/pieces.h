// Drawing a piece of any picture of the effect area (the new picture, the old one, a family's
// work bitmap) for the families that move or compose whole pictures (see transitions.h).
#pragma once

#include <cstdint>
#include <cstdlib>

#include "image/image.h"
#include "transitions/transitions.h"

namespace qv {

struct qvPlaneSet;

// Draws the rectangle (sx, sy, w, h) of `from` with its mask or alpha (either may be null) to
// (dx, dy) inside the effect area. Outside real-time layer mode the piece is cut to `from` and to
// the area (a picture drawn at a negative offset shows only what lies inside) and goes to the
// output target; in real-time layer mode it goes into the layer's render by the piece rule
// (cleared when reversed; not refreshed while recording or for a transformed layer). 0 or
// SafeBlt's code.
// `keep`: in real-time layer mode a reversed effect's pieces clear the layer's render; a piece
// that still shows the layer (a reversed stretch's shrinking picture) is drawn all the same.
int32_t FXDrawFrom(qvFXContext* c, const qvBitMap* from, const qvPlane* mask, const qvPlane* alpha,
                   int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h,
                   bool keep = false);

// FXDrawFrom without the piece's own refresh in real-time layer mode: for a family that paints
// the whole area a frame and brings it to the window at once (FXRefreshArea), and for a seek,
// whose frame the async-draw object brings there. Outside real-time layer mode as FXDrawFrom.
int32_t FXDrawQuiet(qvFXContext* c, const qvBitMap* from, int32_t sx, int32_t sy, int32_t dx,
                    int32_t dy, int32_t w, int32_t h);

// Real-time layer mode: the rectangle (x, y, w, h) of the effect area brought from the layer's
// render to the window in one recomposition. Nothing while recording or for a transformed layer
// (the frame's end recomposes it whole), nor outside real-time layer mode (SafeBlt brought the
// pieces).
void FXRefreshArea(qvFXContext* c, int32_t x, int32_t y, int32_t w, int32_t h);

// Phase 0 of a family that paints the whole area, in real-time layer mode: the layer's render,
// which has no mask to show what lies beneath, starts as the old picture instead of black, so
// that a shown layer shows it until the first frame. Unrefreshed (the runner refreshes a visible
// layer after phase 0); nothing outside real-time layer mode, where the output shows it already.
void FXStartFromOldPicture(qvFXContext* c);

// Draws a piece of `from` through its mask or alpha over the same piece of the old picture and
// brings the composed piece to the output target, so that transparent pixels show the old
// picture and never an earlier frame (without mask, alpha or old picture it is FXDrawFrom).
// `*scratch` is the family's work bitmap, made the size of the area on first use; the family
// frees it. In real-time layer mode the piece goes into the layer's render through FXBltLayered
// with `flags`, plus kFXBltNoRefresh while recording. 0, ERR_MEM or SafeBlt's code.
int32_t FXBltPiece(qvFXContext* c, const qvBitMap* from, const qvPlane* mask, const qvPlane* alpha,
                   int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h,
                   qvBitMap** scratch, int32_t flags);

// The layer's render planes in real-time layer mode when they have an alpha plane (what the
// alpha effects scale), or null.
qvPlaneSet* FXAlphaRender(qvFXContext* c);
// The layer's whole render brought to the window (a transformed layer is recomposed whole by the
// frame's end instead, and a recording frame not at all).
void FXRefreshRender(qvFXContext* c, const qvPlaneSet* r);

// A band of rows (`columns` false) or columns of `from`: `length` lines from line `source` drawn
// from line `target` of the area, across its whole width (or height).
int32_t FXDrawBand(qvFXContext* c, const qvBitMap* from, const qvPlane* mask, const qvPlane* alpha,
                   bool columns, int32_t source, int32_t target, int32_t length);

// The private state block of a family, allocated zeroed (the runner frees it).
template <typename T>
T* FXAllocState(qvFXContext* c) {
  void* block = std::calloc(1, sizeof(T));
  c->privateState = block;
  return static_cast<T*>(block);
}

template <typename T>
T* FXState(qvFXContext* c) {
  return static_cast<T*>(c->privateState);
}

}  // namespace qv
