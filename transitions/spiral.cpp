// SPIRAL: a band is drawn in a spiral from the outside in, three rings of four sides over a grid
// of 7 columns and 6 rows (cells of W / 7 + 1 by H / 6 + 1 pixels, the last cut at the edge).
// Ring k goes down column 6 - k, left along row 5 - k, up column k and right along row k; each
// side starts where the one before ended and stops at the cells the outer rings took, so the 12
// sides cover the 42 cells once (the middle column is covered by the horizontal sides of the
// inner ring). The number of frames comes from a dry run of the step function with drawing
// suppressed; every counter starts again at frame 0.
#include <algorithm>

#include "base/errors.h"
#include "transitions/families.h"
#include "transitions/pieces.h"

namespace qv {

namespace {

struct SpiralState {
  int32_t position;  // along the current side, from its start
  int32_t side;      // 0-11
  int32_t cellWidth, cellHeight;
  int32_t dryRun;
};

// One side: its cells (first and last column, first and last row) and its direction.
struct SpiralSide {
  int32_t column0, column1, row0, row1;
  enum Direction : uint8_t { kDown, kLeft, kUp, kRight } direction;
};

SpiralSide SideOf(int32_t side) {
  const int32_t k = side / 4;
  switch (side % 4) {
    case 0:  // down the right column, below the outer rings' top rows
      return {6 - k, 6 - k, k, 5 - k, SpiralSide::kDown};
    case 1:  // left along the bottom row, short of the right column
      return {k, 5 - k, 5 - k, 5 - k, SpiralSide::kLeft};
    case 2:  // up the left column, above the bottom row
      return {k, k, k, 4 - k, SpiralSide::kUp};
    default:  // right along the top row, between the left and right columns
      return {k + 1, 5 - k, k, k, SpiralSide::kRight};
  }
}

}  // namespace

int32_t FXStepSpiral(qvFXContext* c, int32_t* done) {
  if (c->phase == 0) {
    auto* s = FXAllocState<SpiralState>(c);
    if (s == nullptr) return ERR_MEM;
    int32_t step = c->speed == -3 ? 5 : c->speed == -2 ? 15 : c->speed == -1 ? 10 : c->speed;
    c->speed = std::clamp(step, 1, 30);
    s->cellWidth = c->width / 7 + 1;
    s->cellHeight = c->height / 6 + 1;
    // The dry run: phase 1 with drawing suppressed until the last side ends.
    s->dryRun = 1;
    c->phase = 1;
    c->frame = 0;
    int32_t finished = 0;
    while (!finished) {
      int32_t code = FXStepSpiral(c, &finished);
      if (code != 0) return code;
    }
    c->stepCount = c->frame;
    c->frame = 0;
    c->phase = 0;
    s->dryRun = 0;
    s->side = 0;
    s->position = 0;
    return 0;
  }
  if (c->phase != 1) return 0;
  auto* s = FXState<SpiralState>(c);
  const int32_t step = c->speed, cw = s->cellWidth, ch = s->cellHeight;
  if (c->frame == 0) {
    s->side = 0;
    s->position = 0;
    if (!s->dryRun) FXShowLayerNow(c);
  }
  const SpiralSide side = SideOf(s->side);
  const int32_t left = side.column0 * cw, right = (side.column1 + 1) * cw;
  const int32_t top = side.row0 * ch, bottom = (side.row1 + 1) * ch;
  const bool vertical = side.direction == SpiralSide::kDown || side.direction == SpiralSide::kUp;
  const int32_t length = vertical ? bottom - top : right - left;
  const int32_t from = s->position, to = std::min(from + step, length);
  int32_t x = left, y = top, bw = right - left, bh = bottom - top;
  switch (side.direction) {
    case SpiralSide::kDown:
      y = top + from;
      bh = to - from;
      break;
    case SpiralSide::kUp:
      y = bottom - to;
      bh = to - from;
      break;
    case SpiralSide::kLeft:
      x = right - to;
      bw = to - from;
      break;
    case SpiralSide::kRight:
      x = left + from;
      bw = to - from;
      break;
  }
  if (!s->dryRun) {
    int32_t code = FXDrawPiece(c, x, y, x, y, bw, bh);
    if (code != 0) return code;
  }
  s->position = to;
  if (to >= length) {
    s->position = 0;
    if (++s->side >= 12) {
      s->side = 12 - 1;
      *done = 1;
    }
  }
  if (!s->dryRun) FXEndFrame(c);
  ++c->frame;
  return 0;
}

}  // namespace qv
