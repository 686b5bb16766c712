// Gates: the old picture's two halves slide apart to uncover the new picture (open), or the new
// picture's two halves slide in from the edges and meet in the middle (close). Both need the old
// picture and are seekable (a frame is drawn whole from `frame` alone). In real-time layer mode
// the layer's render starts as the old picture.
#include <algorithm>

#include "base/errors.h"
#include "transitions/families.h"
#include "transitions/pieces.h"
#include "transitions/transitions.h"

namespace qv {

namespace {

struct GateState {
  int32_t a, b;  // the moving edges of the upper (left) and the lower (right) half
};

bool Columns(const qvFXContext* c) { return c->effect == 76 || c->effect == 77; }

int32_t SetUp(qvFXContext* c, int32_t size, bool open) {
  auto* st = FXAllocState<GateState>(c);
  if (st == nullptr) return ERR_MEM;
  int32_t s = FXStepSize(c->speed, size, 80, 30, 200);
  c->speed = s;
  c->stepCount = open ? FXStepCount(size / 2 + size % 2, s, 0) : FXStepCount(size / 2 - s, s, 0);
  return 0;
}

int32_t EndFrame(qvFXContext* c) {
  if (c->phase == 1) {
    FXEndFrame(c);
    ++c->frame;
  }
  return 0;
}

// `length` lines of `from` from line `source` drawn from line `target` of the area. Into a
// layer's render unrefreshed: a frame reaches the window through Refresh, a seek's frame when the
// async-draw object asks for it.
int32_t Band(qvFXContext* c, const qvBitMap* from, int32_t source, int32_t target, int32_t length) {
  if (Columns(c)) return FXDrawQuiet(c, from, source, 0, target, 0, length, c->height);
  return FXDrawQuiet(c, from, 0, source, 0, target, c->width, length);
}

// The lines [first, first + count) of the area brought from a layer's render to the window.
void Refresh(qvFXContext* c, int32_t first, int32_t count) {
  if (c->phase != 1) return;
  if (Columns(c)) {
    FXRefreshArea(c, first, 0, count, c->height);
  } else {
    FXRefreshArea(c, 0, first, c->width, count);
  }
}

}  // namespace

// Frame n (from 1) has moved the halves (n - 1) steps apart, and a seek to frame n lands there
// too; the lower half is the old picture's lines from u = ceil(A / 2), drawn from line u + the
// offset, so that on an odd size it neither jumps a line nor leaves the last one behind.
int32_t FXStepOpenGate(qvFXContext* c, int32_t* done) {
  const bool columns = Columns(c);
  const int32_t size = columns ? c->width : c->height;
  const int32_t u = size / 2 + size % 2;
  if (c->phase == 0) {
    int32_t code = SetUp(c, size, true);
    if (code == 0) FXStartFromOldPicture(c);
    return code;
  }
  if (c->phase != 1 && c->phase != 2) return 0;
  if (c->phase == 1 && c->frame == 0) FXShowLayerNow(c);
  if (c->bgpicEmulation) FXRedrawLayerBuffers(c, 3);
  if (c->phase == 2 && c->frame <= 0) {
    // No frame drawn yet: the picture the area showed.
    Band(c, c->oldPicture, 0, 0, size);
    return 0;
  }
  const int64_t offset = int64_t{c->frame - (c->phase == 2 ? 1 : 0)} * c->speed;
  int32_t a = static_cast<int32_t>(std::max<int64_t>(u - offset, 0));
  int32_t b = static_cast<int32_t>(std::min<int64_t>(u + offset, size));
  if (a <= 0 && b >= size && done != nullptr) *done = 1;
  int32_t code = Band(c, c->newPicture, a, a, b - a);
  if (code == 0) code = Band(c, c->oldPicture, 0, a - u, u);
  if (code == 0) code = Band(c, c->oldPicture, u, b, size - u);
  if (code != 0) return code;
  // The halves and the band between them cover the area: one recomposition of it.
  Refresh(c, 0, size);
  return EndFrame(c);
}

int32_t FXStepCloseGate(qvFXContext* c, int32_t* done) {
  const bool columns = Columns(c);
  const int32_t size = columns ? c->width : c->height;
  const int32_t half = size / 2;
  if (c->phase == 0) {
    int32_t code = SetUp(c, size, false);
    // A layer's render starts as the picture the halves close over.
    if (code == 0) FXStartFromOldPicture(c);
    return code;
  }
  if (c->phase != 1 && c->phase != 2) return 0;
  auto* st = FXState<GateState>(c);
  const int32_t s = c->speed;
  int32_t code = 0;
  if (c->phase == 2) {
    code = Band(c, c->oldPicture, 0, 0, size);
    const int64_t offset = std::min<int64_t>(int64_t{c->frame} * s, size);
    st->a = static_cast<int32_t>(offset);
    st->b = static_cast<int32_t>(size - offset);
  } else if (c->frame == 0) {
    st->a = s;
    st->b = size - s;
    FXShowLayerNow(c);
  }
  if (code != 0) return code;
  if (st->b <= size - half || st->a >= half) {
    st->b = size - half;
    st->a = half;
  }
  // Layers of an emulated BGPic that changed under the effect: the old picture between the
  // halves is drawn again.
  bool whole = false;
  if (c->bgpicEmulation && (FXRedrawLayerBuffers(c, 3) & 1) != 0) {
    code = Band(c, c->oldPicture, st->a, st->a, st->b - st->a);
    whole = true;
  }
  if (code != 0) return code;
  if (st->a == half && st->b == size - half) {
    if (done != nullptr) *done = 1;
    code = Band(c, c->newPicture, 0, 0, size);
    whole = true;
  } else {
    code = Band(c, c->newPicture, 0, st->a - half, half);
    if (code == 0) code = Band(c, c->newPicture, half, st->b, size - half);
  }
  if (code != 0) return code;
  // What changed: the halves drawn so far, or the whole area.
  if (whole) {
    Refresh(c, 0, size);
  } else {
    Refresh(c, 0, st->a);
    Refresh(c, st->b, size - st->b);
  }
  // Held to the middle: a step of the speed's size passes 32 bits.
  st->a = static_cast<int32_t>(std::min<int64_t>(int64_t{st->a} + s, half));
  st->b = static_cast<int32_t>(std::max<int64_t>(int64_t{st->b} - s, size - half));
  return EndFrame(c);
}

}  // namespace qv
