// SWISS: rectangles grow from the four corners until only a cross is left, which the last frame
// fills; each frame draws the two strips per corner that its rectangle grew by.
#include <algorithm>

#include "base/errors.h"
#include "transitions/families.h"
#include "transitions/pieces.h"

namespace qv {

namespace {

struct SwissState {
  int32_t size;  // d
  int32_t previousWidth, previousHeight;
};

}  // namespace

int32_t FXStepSwiss(qvFXContext* c, int32_t* done) {
  const int32_t w = c->width, h = c->height;
  const int32_t longer = std::max(w, h), shorter = std::min(w, h);
  if (c->phase == 0) {
    if (FXAllocState<SwissState>(c) == nullptr) return ERR_MEM;
    int32_t step = std::clamp(FXStepSize(c->speed, longer, 120, 60, 240), 1, 30);
    c->speed = step;
    c->stepCount = FXStepCount(longer / 2, step, 1);
    return 0;
  }
  if (c->phase != 1) return 0;
  auto* s = FXState<SwissState>(c);
  if (c->frame == 0) {
    *s = SwissState{};
    FXShowLayerNow(c);
  }
  s->size += c->speed;
  const int32_t d = s->size;
  const auto across = std::max(
      1, static_cast<int32_t>(static_cast<double>(shorter) / longer * d + 1.0));
  const int32_t rw = w >= h ? d : across, rh = w >= h ? across : d;
  const int32_t pw = s->previousWidth, ph = s->previousHeight;
  int32_t code = 0;
  if (d >= longer / 2) {
    *done = 1;
    code = FXDrawPiece(c, 0, 0, 0, 0, w, h);
  } else {
    // Per corner: the columns it grew by over its old height, the rows over its new width.
    const struct {
      int32_t x, y, w, h;
    } strips[] = {
        {pw, 0, rw - pw, rh},          {0, ph, rw, rh - ph},           // top-left
        {0, h - rh, rw, rh - ph},      {pw, h - ph, rw - pw, ph},      // bottom-left
        {w - rw, h - rh, rw, rh - ph}, {w - rw, h - ph, rw - pw, ph},  // bottom-right
        {w - rw, 0, rw - pw, rh},      {w - rw, ph, rw, rh - ph},      // top-right
    };
    for (const auto& r : strips) {
      if (code == 0) code = FXDrawPiece(c, r.x, r.y, r.x, r.y, r.w, r.h);
    }
  }
  if (code != 0) return code;
  s->previousWidth = rw;
  s->previousHeight = rh;
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

}  // namespace qv
