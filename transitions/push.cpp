// Push: the new picture pushes the old one out of the area, both drawn whole at offsets that
// grow by the step, cut to the area. Needs the old picture; seekable (a frame is drawn whole from
// `frame` alone). In real-time layer mode the layer's render starts as the old picture.
#include <algorithm>

#include "base/errors.h"
#include "transitions/families.h"
#include "transitions/pieces.h"
#include "transitions/transitions.h"

namespace qv {

namespace {

struct PushState {
  int32_t position;  // p
};

}  // namespace

int32_t FXStepPush(qvFXContext* c, int32_t* done) {
  const int32_t w = c->width, h = c->height;
  const int32_t which = std::clamp(c->effect - 78, 0, 3);  // left, right, top, bottom
  const int32_t size = which < 2 ? w : h;
  if (c->phase == 0) {
    if (FXAllocState<PushState>(c) == nullptr) return ERR_MEM;
    int32_t s = FXStepSize(c->speed, size, 40, 10, 100);
    c->speed = s;
    c->stepCount = FXStepCount(size - s, s, 0);
    FXStartFromOldPicture(c);
    return 0;
  }
  if (c->phase != 1 && c->phase != 2) return 0;
  auto* st = FXState<PushState>(c);
  const int32_t s = c->speed;
  if (c->phase == 2) {
    // Held to the size: a speed's step times the frame passes 32 bits.
    st->position = static_cast<int32_t>(std::min<int64_t>(int64_t{c->frame} * s, size));
  } else if (c->frame == 0) {
    st->position = s;
    FXShowLayerNow(c);
  }
  if (c->bgpicEmulation) FXRedrawLayerBuffers(c, 3);
  if (st->position >= size) {
    st->position = size;
    if (done != nullptr) *done = 1;
  }
  const int32_t p = std::max(st->position, 0);
  struct Offsets {
    int32_t newX, newY, oldX, oldY;
  };
  const Offsets at[4] = {{p - w, 0, p, 0}, {w - p, 0, -p, 0}, {0, p - h, 0, p}, {0, h - p, 0, -p}};
  const Offsets& o = at[which];
  // Into a layer's render both pictures go unrefreshed, and the frame reaches the window in one
  // recomposition (a seek's frame when the async-draw object asks for it).
  int32_t code = FXDrawQuiet(c, c->oldPicture, 0, 0, o.oldX, o.oldY, w, h);
  if (code == 0) code = FXDrawQuiet(c, c->newPicture, 0, 0, o.newX, o.newY, w, h);
  if (code != 0) return code;
  st->position = static_cast<int32_t>(std::min<int64_t>(int64_t{p} + s, size));
  if (c->phase == 1) {
    FXRefreshArea(c, 0, 0, w, h);
    FXEndFrame(c);
    ++c->frame;
  }
  return 0;
}

}  // namespace qv
