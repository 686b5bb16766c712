// PUZZLE: the new picture comes in square pieces, one a frame, in an order drawn once from the
// 48-bit generator. A drawn piece number that is taken moves to the next free one below it, or,
// when none is left below, to the next free one above the first draw; a bit set answers "taken"
// at once, since a full-HD picture at speed 5 has 83,545 pieces.
#include <algorithm>
#include <cstdlib>

#include "base/errors.h"
#include "base/support.h"
#include "transitions/families.h"
#include "transitions/pieces.h"

namespace qv {

namespace {

struct PuzzleState {
  int32_t next;  // k
  int32_t count;
  int32_t columns, rows;
  int32_t size;
  int32_t* order;
};

}  // namespace

int32_t FXPuzzleOrder(int32_t count, int32_t* order) {
  if (count < 1) return 0;
  auto* taken = static_cast<uint64_t*>(
      std::calloc((static_cast<size_t>(count) + 63) / 64, sizeof(uint64_t)));
  if (taken == nullptr) return ERR_MEM;
  auto isTaken = [&](int32_t r) { return (taken[static_cast<size_t>(r) >> 6] >> (r & 63)) & 1; };
  for (int32_t k = 0; k < count; ++k) {
    auto first = static_cast<int32_t>(Random48() * count);
    first = std::clamp(first, 0, count - 1);
    int32_t r = first;
    int32_t direction = -1;
    while (isTaken(r)) {
      if (direction < 0 && r < 1) {
        direction = 1;
        r = first;
      }
      r += direction;
    }
    taken[static_cast<size_t>(r) >> 6] |= uint64_t{1} << (r & 63);
    order[k] = r;
  }
  std::free(taken);
  return 0;
}

int32_t FXStepPuzzle(qvFXContext* c, int32_t* done) {
  if (c->phase == 0) {
    auto* s = FXAllocState<PuzzleState>(c);
    if (s == nullptr) return ERR_MEM;
    int32_t size = std::max(FXStepSize(c->speed, c->width, 20, 10, 30), 5);
    c->speed = size;
    s->size = size;
    s->columns = c->width / size + 1;
    s->rows = c->height / size + 1;
    int64_t count = int64_t{s->columns} * s->rows;
    if (count > INT32_MAX / 4) return ERR_MEM;
    s->count = static_cast<int32_t>(count);
    s->order = static_cast<int32_t*>(std::malloc(static_cast<size_t>(count) * sizeof(int32_t)));
    if (s->order == nullptr) return ERR_MEM;
    int32_t code = FXPuzzleOrder(s->count, s->order);
    if (code != 0) return code;
    c->stepCount = FXStepCount(s->count - 1, 1, 0);
    return 0;
  }
  if (c->phase != 1) return 0;
  auto* s = FXState<PuzzleState>(c);
  if (c->frame == 0) {
    s->next = 0;
    FXShowLayerNow(c);
  }
  if (s->next >= s->count - 1) {
    s->next = s->count - 1;
    *done = 1;
  }
  const int32_t n = s->order[s->next];
  const int32_t x = s->size * (n % s->columns), y = s->size * (n / s->columns);
  int32_t code = FXDrawPiece(c, x, y, x, y, s->size, s->size);
  if (code != 0) return code;
  ++s->next;
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

void FXFreePuzzle(qvFXContext* c, int32_t completed) {
  (void)completed;
  auto* s = FXState<PuzzleState>(c);
  if (s == nullptr) return;
  std::free(s->order);
  s->order = nullptr;
}

}  // namespace qv
