// HSTRANGEPUSH, VSTRANGEPUSH: the new picture comes in from two opposite edges at once like two
// interleaved combs, the odd rows of the picture from the left (top) edge and the even rows from
// the right (bottom) edge, until both meet as the whole picture. Each half is drawn through a comb
// plane, a copy of the picture's mask or alpha (all set without either) with every second row
// cleared; the planes select rows of the picture, so vertically a row's parity goes with it.
//
// Outside real-time layer mode the combs go into a work bitmap that starts as the old picture,
// and the work bitmap is drawn whole: a comb never clears what it does not cover. With a mask or
// alpha the work bitmap is the old picture again every frame, so that transparent pixels show the
// old picture and never an earlier frame. In real-time layer mode the combs go into the layer's
// render, whose mask or alpha is cleared every frame: the layer shows only the comb rows, and
// reversed they withdraw to the edges until nothing of the layer is left.
//
// A frame depends on its number alone, so the effect seeks.
#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "layers/layers.h"
#include "transitions/families.h"
#include "transitions/pieces.h"
#include "transitions/transitions.h"

namespace qv {

namespace {

struct StrangePushState {
  int32_t position;  // the columns (rows) shown from each edge
  qvBitMap* work;    // outside real-time layer mode
  qvPlane* planes[2];
  bool alpha;  // the planes are alpha planes
};

void FreePlanes(StrangePushState* s) {
  for (qvPlane*& plane : s->planes) {
    FreeMaskOrAlpha(plane);
    plane = nullptr;
  }
}

// Plane 0 keeps the odd rows of the picture's mask or alpha, plane 1 the even rows. The alpha
// goes first: a picture with both is drawn by its alpha. 0 or ERR_MEM.
int32_t MakeCombPlanes(const qvFXContext* c, StrangePushState* s) {
  FreePlanes(s);
  const int32_t w = c->width, h = c->height;
  s->alpha = c->newAlpha != nullptr;
  for (int32_t k = 0; k < 2; ++k) {
    qvPlane* plane = s->alpha ? AllocAlphaChannel(w, h, false) : AllocMask(w, h, false);
    if (plane == nullptr) return ERR_MEM;
    s->planes[k] = plane;
    if (s->alpha) {
      CopyAlphaRect(c->newAlpha, 0, 0, plane, 0, 0, w, h, 0, -1);
      for (int32_t y = k; y < h; y += 2)
        FillBytesRectKernel(plane->data, 0, y, w, 1, plane->bytesPerRow, 0);
    } else {
      if (c->newMask != nullptr) {
        BltPlane(c->newMask, 0, 0, plane, 0, 0, w, h, 2);
      } else {
        FillPlaneRect(plane, 0, 0, w, h, 0);
      }
      for (int32_t y = k; y < h; y += 2) FillPlaneRect(plane, 0, y, w, 1, 1);
    }
  }
  return 0;
}

struct Piece {
  int32_t sx, sy, dx, dy, w, h;
};

// The two halves at position p: plane 0's from the start edge, plane 1's from the far one.
void Pieces(const qvFXContext* c, int32_t p, Piece out[2]) {
  const int32_t w = c->width, h = c->height;
  if (c->effect == 99) {
    out[0] = {w - p, 0, 0, 0, p, h};
    out[1] = {0, 0, w - p, 0, p, h};
  } else {
    out[0] = {0, h - p, 0, 0, w, p};
    out[1] = {0, 0, 0, h - p, w, p};
  }
}

// Outside real-time layer mode: the combs over the work bitmap, which then goes out whole.
int32_t DrawIntoWork(qvFXContext* c, StrangePushState* s, int32_t p, bool restore) {
  if (restore && c->oldPicture != nullptr) {
    BltBitMap(c->oldPicture, 0, 0, s->work, 0, 0, c->width, c->height);
  }
  Piece pieces[2];
  Pieces(c, p, pieces);
  for (int32_t k = 0; k < 2 && p > 0; ++k) {
    const Piece& q = pieces[k];
    if (s->alpha) {
      BltAlphaBitMap(c->newPicture, q.sx, q.sy, s->work, q.dx, q.dy, q.w, q.h, s->planes[k]);
    } else {
      BltMaskBitMap(c->newPicture, q.sx, q.sy, s->work, q.dx, q.dy, q.w, q.h, s->planes[k]);
    }
  }
  return FXDrawFrom(c, s->work, nullptr, nullptr, 0, 0, 0, 0, c->width, c->height);
}

// In real-time layer mode: the layer's render shows the combs alone. The halves overlap once they
// pass the middle, so each adds its rows to the render's mask or alpha rather than copying its
// plane over the other's; a half-transparent pixel is copied, not blended over what the render
// held, since the layer stack blends it by the alpha.
void DrawIntoLayer(qvFXContext* c, StrangePushState* s, int32_t p) {
  qvLayerState* state = c->layer != nullptr ? c->layer->current : nullptr;
  if (state == nullptr || state->render.bitmap == nullptr) return;
  qvPlaneSet& r = state->render;
  const int32_t w = c->width, h = c->height;
  if (r.mask != nullptr) FillPlaneRect(r.mask, 0, 0, w, h, 1);
  if (r.alpha != nullptr) FillBytesRectKernel(r.alpha->data, 0, 0, w, h, r.alpha->bytesPerRow, 0);
  // Under the cleared mask or alpha the render holds the picture again, as from the start, not
  // the combs of an earlier frame: a filter reading hidden pixels then finds the same whether
  // the frame was reached frame by frame or sought.
  BltBitMap(c->newPicture, 0, 0, r.bitmap, 0, 0, w, h);
  Piece pieces[2];
  Pieces(c, p, pieces);
  for (int32_t k = 0; k < 2 && p > 0; ++k) {
    const Piece& q = pieces[k];
    const qvPlane* plane = s->planes[k];
    if (s->alpha) {
      BltAlphaBitMap(c->newPicture, q.sx, q.sy, r.bitmap, q.dx, q.dy, q.w, q.h, plane, true);
      if (r.alpha != nullptr)
        CopyAlphaRect(plane, q.sx, q.sy, r.alpha, q.dx, q.dy, q.w, q.h, 1, -1);
    } else {
      BltMaskBitMap(c->newPicture, q.sx, q.sy, r.bitmap, q.dx, q.dy, q.w, q.h, plane);
      if (r.mask != nullptr) BltPlane(plane, q.sx, q.sy, r.mask, q.dx, q.dy, q.w, q.h, 0);
    }
  }
}

}  // namespace

int32_t FXStepStrangePush(qvFXContext* c, int32_t* done) {
  const int32_t size = c->effect == 99 ? c->width : c->height;
  if (c->phase == 0) {
    auto* s = FXAllocState<StrangePushState>(c);
    if (s == nullptr) return ERR_MEM;
    int32_t step = FXStepSize(c->speed, size, 60, 30, 120);
    // An even step keeps each comb's rows in step with the other's.
    if (step & 1) step = step == INT32_MAX ? INT32_MAX - 1 : step + 1;
    c->speed = step;
    if (!c->realtimeLayer) {
      s->work = AllocBitMap(c->width, c->height);
      if (s->work == nullptr) return ERR_MEM;
      if (c->oldPicture != nullptr) {
        BltBitMap(c->oldPicture, 0, 0, s->work, 0, 0, c->width, c->height);
      } else {
        FillBitMapRect(s->work, 0, 0, c->width, c->height, 0);
      }
    }
    int32_t code = MakeCombPlanes(c, s);
    if (code != 0) return code;
    s->position = c->reverse ? size - step : step;
    c->stepCount = FXStepCount(size - step, step, 0);
    return 0;
  }
  if (c->phase != 1 && c->phase != 2) return 0;
  auto* s = FXState<StrangePushState>(c);
  const int32_t step = c->speed;
  const bool seek = c->phase == 2;
  if (seek) {
    // The layer's picture may have been taken again (a new mask): the combs follow it.
    int32_t code = MakeCombPlanes(c, s);
    if (code != 0) return code;
    const int64_t moved = int64_t{step} * c->frame;
    s->position = static_cast<int32_t>(
        std::clamp<int64_t>(c->reverse ? size - moved : moved, -1, int64_t{size}));
  } else if (c->frame == 0) {
    FXShowLayerNow(c);
  }
  bool last = false;
  if (!c->reverse && s->position >= size) {
    s->position = size;
    last = true;
  } else if (c->reverse && s->position < 1) {
    s->position = 0;
    last = true;
  }
  const int32_t p = s->position;
  if (c->realtimeLayer) {
    DrawIntoLayer(c, s, p);
  } else {
    // A seek may go back past what the work bitmap shows, and reversed the combs withdraw from
    // it: these start from the old picture too.
    const bool restore = seek || c->reverse || c->newMask != nullptr || c->newAlpha != nullptr;
    int32_t code = DrawIntoWork(c, s, p, restore);
    if (code != 0) return code;
  }
  const int64_t next = c->reverse ? int64_t{p} - step : int64_t{p} + step;
  s->position = static_cast<int32_t>(std::clamp<int64_t>(next, -1, int64_t{size}));
  if (seek) return 0;
  if (last && done != nullptr) *done = 1;
  const qvLayerState* state = c->realtimeLayer && c->layer != nullptr ? c->layer->current : nullptr;
  if (state != nullptr) {
    if (!c->recording) {
      FXRefreshRect(c, state->render.bitmap, 0, 0, c->x, c->y, c->width, c->height,
                    kFXBltWholeLayer);
    }
  } else {
    FXEndFrame(c);
  }
  ++c->frame;
  return 0;
}

void FXFreeStrangePush(qvFXContext* c, int32_t completed) {
  (void)completed;
  auto* s = FXState<StrangePushState>(c);
  if (s == nullptr) return;
  FreePlanes(s);
  FreeBitMap(s->work);
  s->work = nullptr;
}

}  // namespace qv
