// UPNDOWN: eight columns swept in pairs, one downwards from the top and one upwards from the
// bottom, a pair a pass; when a pass ends its two columns are drawn whole, so nothing the bands
// stepped over stays old.
#include <algorithm>

#include "base/errors.h"
#include "transitions/families.h"
#include "transitions/pieces.h"

namespace qv {

namespace {

struct UpNDownState {
  int32_t position;  // p
  int32_t pass;
};

// The columns of each pass: swept downwards, swept upwards.
constexpr int32_t kPassColumns[4][2] = {{0, 1}, {3, 2}, {4, 5}, {7, 6}};

}  // namespace

int32_t FXStepUpNDown(qvFXContext* c, int32_t* done) {
  const int32_t w = c->width, h = c->height;
  if (c->phase == 0) {
    if (FXAllocState<UpNDownState>(c) == nullptr) return ERR_MEM;
    int32_t step = std::clamp(FXStepSize(c->speed, std::max(w, h), 60, 30, 120), 1, 30);
    c->speed = step;
    c->stepCount = FXStepCount(4 * h, step, 0);
    return 0;
  }
  if (c->phase != 1) return 0;
  auto* s = FXState<UpNDownState>(c);
  const int32_t step = c->speed, column = w / 8 + 1, band = step + 2;
  if (c->frame == 0) {
    s->position = 0;
    s->pass = 0;
    FXShowLayerNow(c);
  }
  const int32_t pass = std::min(s->position / h, 4);
  const int32_t at = s->position % h;
  int32_t code = 0;
  // The passes that ended since the last frame (a picture lower than a step ends several).
  for (; s->pass < pass && code == 0; ++s->pass) {
    for (int32_t i : kPassColumns[s->pass]) {
      if (code == 0) code = FXDrawPiece(c, i * column, 0, i * column, 0, column, h);
    }
  }
  if (code == 0 && pass >= 4) {
    *done = 1;
    code = FXDrawPiece(c, 0, 0, 0, 0, w, h);
  } else if (code == 0) {
    const int32_t down = kPassColumns[pass][0] * column, up = kPassColumns[pass][1] * column;
    code = FXDrawPiece(c, down, at, down, at, column, band);
    if (code == 0) code = FXDrawPiece(c, up, h - at - band, up, h - at - band, column, band);
  }
  if (code != 0) return code;
  s->position += step;
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

}  // namespace qv
