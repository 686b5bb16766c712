// HSPLIT, VSPLIT: each half of the picture opens from its own centre line, two fronts moving
// apart. The halves are Z / 2 wide and the second starts one further on an odd Z, so on a size
// of 4n + 3 at a step of 1 the middle column (row) is in neither half: the last frame draws the
// whole picture, which leaves nothing old behind whatever the size.
#include <algorithm>

#include "base/errors.h"
#include "transitions/families.h"
#include "transitions/pieces.h"

namespace qv {

namespace {

struct SplitState {
  int32_t a, b;  // the fronts, relative to each half's start
};

// The step of splits, quad rectangles and swiss.
int32_t SplitStep(qvFXContext* c) {
  return std::clamp(FXStepSize(c->speed, std::max(c->width, c->height), 120, 60, 240), 1, 30);
}

}  // namespace

int32_t FXStepSplit(qvFXContext* c, int32_t* done) {
  const bool horizontal = c->effect == 108;
  const int32_t size = horizontal ? c->width : c->height;
  if (c->phase == 0) {
    auto* s = FXAllocState<SplitState>(c);
    if (s == nullptr) return ERR_MEM;
    int32_t step = SplitStep(c);
    c->speed = step;
    s->a = size / 4 + step;
    s->b = size / 4 - step;
    c->stepCount = FXStepCount(s->a, step, 1);
    return 0;
  }
  if (c->phase != 1) return 0;
  auto* s = FXState<SplitState>(c);
  const int32_t step = c->speed;
  if (c->frame == 0) {
    s->a = size / 4 + step;
    s->b = size / 4 - step;
    FXShowLayerNow(c);
  }
  s->a -= step;
  s->b = std::min(s->b + step, size / 2);
  int32_t code = 0;
  if (s->a < 1) {
    s->a = 0;
    *done = 1;
    code = FXDrawPiece(c, 0, 0, 0, 0, c->width, c->height);
  } else {
    for (int32_t half : {0, size / 2 + size % 2}) {
      for (int32_t front : {half + s->a, half + s->b}) {
        if (code != 0) break;
        code = horizontal ? FXDrawPiece(c, front, 0, front, 0, step, c->height)
                          : FXDrawPiece(c, 0, front, 0, front, c->width, step);
      }
    }
  }
  if (code != 0) return code;
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

}  // namespace qv
