// CARDTOP, CARDBOTTOM: the picture turns over like a card about its horizontal middle. Each
// frame is two pieces covering the area, one of each picture, so a frame depends on the position
// alone and the effect seeks. In real-time layer mode the layer's render starts as the old
// picture (not black until the first frame), both pieces go into it unrefreshed and each frame
// reaches the window in one recomposition; a seek's frame stays unseen until the async-draw
// object asks for it.
#include <algorithm>
#include <cstdint>

#include "base/errors.h"
#include "transitions/families.h"
#include "transitions/pieces.h"

namespace qv {

namespace {

struct CardState {
  int32_t position;  // p
};

}  // namespace

int32_t FXStepCard(qvFXContext* c, int32_t* done) {
  const int32_t w = c->width, h = c->height;
  if (c->phase == 0) {
    auto* s = FXAllocState<CardState>(c);
    if (s == nullptr) return ERR_MEM;
    int32_t step = std::clamp(FXStepSize(c->speed, std::max(w, h), 60, 30, 120), 1, 30);
    c->speed = step;
    s->position = step;
    c->stepCount = FXStepCount(h - step, step, 0);
    FXStartFromOldPicture(c);
    return 0;
  }
  if (c->phase != 1 && c->phase != 2) return 0;
  auto* s = FXState<CardState>(c);
  const int32_t step = c->speed;
  const bool seek = c->phase == 2;
  if (seek) {
    s->position = c->frame * step;
  } else if (c->frame == 0) {
    s->position = step;
    FXShowLayerNow(c);
  }
  if (s->position >= h) {
    s->position = h;
    if (done != nullptr) *done = 1;
  }
  const int32_t p = s->position;
  // The middle position of an odd height still belongs to the first half: taken as the second,
  // its pieces would start one row above the picture and leave a row of the frame before.
  const bool firstHalf = 2 * int64_t{p} < h;
  const int32_t q = firstHalf ? p : h - p;
  const bool top = c->effect == 111;
  const qvBitMap* first = top ? c->newPicture : c->oldPicture;
  const qvBitMap* second = top ? c->oldPicture : c->newPicture;
  // Case A: the first half of CARDTOP, the second half of CARDBOTTOM.
  int32_t code = 0;
  if (firstHalf == top) {
    code = FXDrawQuiet(c, first, 0, q, 0, 0, w, q);
    if (code == 0) code = FXDrawQuiet(c, second, 0, 0, 0, q, w, h - q);
  } else {
    code = FXDrawQuiet(c, first, 0, q, 0, 0, w, h - q);
    if (code == 0) code = FXDrawQuiet(c, second, 0, h - 2 * q, 0, h - q, w, q);
  }
  if (code != 0) return code;
  s->position = p + step;
  if (seek) return 0;
  // The two pieces cover the area.
  FXRefreshArea(c, 0, 0, w, h);
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

}  // namespace qv
