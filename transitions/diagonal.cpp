// DIAGONAL: a staircase front sweeps from the top-left corner; each row band of one step's
// height follows the band above it one step behind. Both counters (the front and the number of
// active bands) start again at frame 0, so that a replay after a seek draws the first run's
// bands.
#include <algorithm>

#include "base/errors.h"
#include "transitions/families.h"
#include "transitions/pieces.h"

namespace qv {

namespace {

struct DiagonalState {
  int32_t front;  // p
  int32_t bands;  // k
};

}  // namespace

int32_t FXStepDiagonal(qvFXContext* c, int32_t* done) {
  const int32_t w = c->width, h = c->height;
  if (c->phase == 0) {
    auto* s = FXAllocState<DiagonalState>(c);
    if (s == nullptr) return ERR_MEM;
    int32_t step = FXStepSize(c->speed, w, 60, 20, 130);
    if (step > w / 4) step = 1;
    c->speed = step;
    s->front = step;
    c->stepCount = FXStepCount(h - step + w, step, 0);
    return 0;
  }
  if (c->phase != 1) return 0;
  auto* s = FXState<DiagonalState>(c);
  const int32_t step = c->speed;
  if (c->frame == 0) {
    s->front = step;
    s->bands = 0;
    FXShowLayerNow(c);
  }
  if (int64_t{s->front} >= int64_t{w} + h) {
    s->front = w + h;
    *done = 1;
  }
  s->bands = std::min(s->bands + 1, h / step + 1);
  for (int32_t j = 0; j < s->bands; ++j) {
    int32_t x = s->front - (j + 1) * step, y = j * step;
    int32_t code = FXDrawPiece(c, x, y, x, y, step, step);
    if (code != 0) return code;
  }
  s->front += step;
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

}  // namespace qv
