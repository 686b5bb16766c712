// QUADRECT: rectangles grow in the centres of the quarters, first in the top-left and
// bottom-right ones, then in the other two; each frame draws the ring a rectangle grew by. The
// quarters are W / 2 x H / 2, so an odd size leaves a middle line outside them: the last frame
// draws the whole picture.
#include <algorithm>

#include "base/errors.h"
#include "transitions/families.h"
#include "transitions/pieces.h"

namespace qv {

namespace {

struct QuadRectState {
  int32_t previousWidth, previousHeight;
  int32_t size;    // d
  int32_t offset;  // d0
  int32_t secondPass;
};

}  // namespace

int32_t FXStepQuadRect(qvFXContext* c, int32_t* done) {
  const int32_t w = c->width, h = c->height;
  const int32_t longer = std::max(w, h), shorter = std::min(w, h);
  if (c->phase == 0) {
    if (FXAllocState<QuadRectState>(c) == nullptr) return ERR_MEM;
    int32_t step = std::clamp(FXStepSize(c->speed, longer, 120, 60, 240), 1, 30);
    c->speed = step;
    c->stepCount = FXStepCount(longer, step, 1);
    return 0;
  }
  if (c->phase != 1) return 0;
  auto* s = FXState<QuadRectState>(c);
  if (c->frame == 0) {
    *s = QuadRectState{};
    FXShowLayerNow(c);
  }
  s->size += c->speed;
  const int32_t e = s->size - s->offset;
  const auto across = std::max(
      1, static_cast<int32_t>(static_cast<double>(shorter) / longer * e + 1.0));
  const int32_t qw = w / 2, qh = h / 2;
  int32_t rw = w >= h ? e : across, rh = w >= h ? across : e;
  if (rw >= qw || rh >= qh) {
    rw = qw;
    rh = qh;
  }
  const int32_t pw = s->previousWidth, ph = s->previousHeight;
  const int32_t cw = (rw - pw) / 2 + 1, ch = (rh - ph) / 2 + 1;
  int32_t x0 = (qw - rw) / 2 + (s->secondPass ? qw : 0), y0 = (qh - rh) / 2;
  int32_t code = 0;
  for (int32_t quarter = 0; quarter < 2 && code == 0; ++quarter) {
    code = FXDrawPiece(c, x0, y0, x0, y0, cw, rh);
    if (code == 0) code = FXDrawPiece(c, x0 + cw, y0, x0 + cw, y0, pw, ch);
    if (code == 0) code = FXDrawPiece(c, x0 + rw - cw, y0, x0 + rw - cw, y0, cw, rh);
    if (code == 0) code = FXDrawPiece(c, x0 + cw, y0 + rh - ch, x0 + cw, y0 + rh - ch, pw, ch);
    const int32_t across2 = qw + w % 2;
    x0 += s->secondPass ? -across2 : across2;
    y0 += qh + h % 2;
  }
  if (code != 0) return code;
  if (s->size >= longer) {
    // The last frame, in the second pass or when one step covers the first already.
    *done = 1;
    code = FXDrawPiece(c, 0, 0, 0, 0, w, h);
    if (code != 0) return code;
  } else if (!s->secondPass && s->size >= longer / 2) {
    s->secondPass = 1;
    s->offset = s->size;
    s->previousWidth = s->previousHeight = 0;
  } else {
    s->previousWidth = rw;
    s->previousHeight = rh;
  }
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

}  // namespace qv
