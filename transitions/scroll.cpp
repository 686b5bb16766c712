// SCROLLLEFT .. SCROLLNORTHWEST: the new picture comes in from outside the output target onto its
// place (or, reversed, leaves its place for the outside). The family draws nothing itself: the
// mover (display/mover.h) carries the picture frame by frame as a brush over the saved
// background, or moves the layer as a layer, through its continuation road. Not seekable: a
// replay from frame 0 starts the move again from its first position.
#include <algorithm>

#include "base/errors.h"
#include "base/support.h"
#include "display/bgpics.h"
#include "display/displays.h"
#include "display/mover.h"
#include "layers/layer_refresh.h"
#include "layers/layers.h"
#include "transitions/families.h"
#include "transitions/pieces.h"

namespace qv {

namespace {

// The outside positions of the graphics constants, resolved by the mover against the object.
constexpr int32_t kLeftOut = -50000;
constexpr int32_t kRightOut = -40000;
constexpr int32_t kTopOut = -30000;
constexpr int32_t kBottomOut = -20000;
constexpr int32_t kFirstScroll = 47;
constexpr int32_t kLastScroll = 54;

// Where each effect starts: an outside position, or kKeep for the picture's own coordinate.
constexpr int32_t kKeep = 1;
struct Start {
  int32_t x, y;
};
constexpr Start kStarts[] = {
    {kLeftOut, kKeep},    {kRightOut, kKeep},      {kKeep, kTopOut},       {kKeep, kBottomOut},
    {kRightOut, kTopOut}, {kRightOut, kBottomOut}, {kLeftOut, kBottomOut}, {kLeftOut, kTopOut},
};

// A count beyond this many steps is taken from the approach alone (the bounces and waves after it
// add a few hundred at most).
constexpr int64_t kCountedSteps = int64_t{1} << 20;

struct ScrollState {
  qvMover* mover;     // null when there is nothing to move (the picture stands at its end)
  qvMoveSteps start;  // the steps as the move began, for a replay from frame 0
  bool movesLayer;
  int32_t framesDrawn;
};

// The steps the move takes to its end, at least 1.
int32_t CountSteps(const qvMoveSteps& start) {
  qvMoveSteps s = start;
  for (int64_t n = 1; n <= kCountedSteps; ++n) {
    if (NextMoveStep(&s)) return static_cast<int32_t>(n);
  }
  auto along = [](int64_t from, int64_t to, int64_t step) {
    int64_t distance = from < to ? to - from : from - to;
    return (distance + std::max<int64_t>(step, 1) - 1) / std::max<int64_t>(step, 1);
  };
  return SaturateToInt32(std::max<int64_t>(
      {along(start.x, start.endX, start.stepX), along(start.y, start.endY, start.stepY), 1}));
}

int32_t BeginScroll(qvFXContext* c) {
  auto* st = FXAllocState<ScrollState>(c);
  if (st == nullptr) return ERR_MEM;
  c->stepCount = 1;
  // The speed goes to the mover as given: its own rule turns the speed constants into pixels and
  // refuses what is left below 1.
  if (MoveSpeedPixels(c->speed) < 1) return ERR_WRONGUSAGE;
  const qvBGPic* target = OutputTarget();
  if (target == nullptr) return ERR_WRONGUSAGE;
  // A picture whose place lies wholly outside the target is never seen there, and a path to a
  // place far outside would take as many frames as its pixels: it stands at its end at once.
  // (The margin of its own size keeps a layer whose anchor lies inside its picture.)
  const int64_t x = c->x, y = c->y, w = c->width, h = c->height;
  if (x + 2 * w < 1 || y + 2 * h < 1 || x - w >= target->width || y - h >= target->height) {
    st->movesLayer = c->layer != nullptr;
    return 0;
  }
  const Start& from = kStarts[std::clamp(c->effect, kFirstScroll, kLastScroll) - kFirstScroll];
  qvMoveRequest r;
  if (c->layer != nullptr) {
    r.kind = kObjectLayer;
    r.id = {c->objectId.number, nullptr};
    st->movesLayer = true;
  } else {
    r.kind = kMovePicture;
    r.bitmap = c->newPicture;
    r.mask = c->newMask;
    r.alpha = c->newAlpha;
  }
  r.width = c->width;
  r.height = c->height;
  int32_t startX = from.x == kKeep ? c->x : from.x;
  int32_t startY = from.y == kKeep ? c->y : from.y;
  r.x1 = c->reverse ? c->x : startX;
  r.y1 = c->reverse ? c->y : startY;
  r.x2 = c->reverse ? startX : c->x;
  r.y2 = c->reverse ? startY : c->y;
  r.speed = c->speed;
  r.effect = c->parameter == kFXRandomParameter ? kMoveStraight : c->parameter;
  const qvDisplay* d = CurrentDisplay();
  if (c->objectType == kFXBGPic && d != nullptr && d->doubleBuffer != 0) {
    r.flags = kMoveBGPicDoubleBuffered;
  }
  int32_t code = BeginMoveContinuation(c->scriptState, r, &st->mover);
  if (code != 0) return code;
  if (st->mover != nullptr) {
    st->start = st->mover->steps;
    c->stepCount = CountSteps(st->start);
  }
  return 0;
}

}  // namespace

bool FXIsScroll(int32_t effect) { return effect >= kFirstScroll && effect <= kLastScroll; }

int32_t FXStepScroll(qvFXContext* c, int32_t* done) {
  if (c->phase == 0) return BeginScroll(c);
  if (c->phase != 1) return 0;
  auto* st = FXState<ScrollState>(c);
  qvMover* m = st->mover;
  int32_t finished = 1;
  if (st->movesLayer && c->layer == nullptr) {
    // The layer went from under the move: nothing is left to carry.
    if (done != nullptr) *done = 1;
    ++c->frame;
    return 0;
  }
  if (c->frame == 0) {
    // A replay from the start (a seek) carries the object from its first position again.
    if (m != nullptr && st->framesDrawn > 0) m->steps = st->start;
    FXShowLayerNow(c);
  }
  if (c->bgpicEmulation) FXRedrawLayerBuffers(c, 2);
  if (m != nullptr) {
    int32_t code = m->step(c->scriptState, m, &finished);
    if (code != 0) return code;
  } else if (c->layer != nullptr && c->frame == 0) {
    // Nothing moves: the layer is shown where it stands.
    if (const qvBGPic* target = OutputTarget(); target != nullptr) {
      RefreshLayerArea(c->scriptState, const_cast<qvBGPic*>(target), c->layer);
    }
  }
  ++st->framesDrawn;
  if (finished && done != nullptr) *done = 1;
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

void FXEndScroll(qvFXContext* c, int32_t completed) {
  (void)completed;
  auto* st = FXState<ScrollState>(c);
  if (st == nullptr) return;
  if (st->movesLayer && c->layer != nullptr) {
    // A layer ends at its place (a removed one's too, for the hidden layer keeps it), also when
    // the move was cut short; it is refreshed only where it did not stand there already.
    const qvLayerState* state = c->layer->previous != nullptr ? c->layer->previous : c->layer->base;
    qvBGPic* target = OutputTarget();
    if (state != nullptr && target != nullptr &&
        (state->x != c->scrollX || state->y != c->scrollY)) {
      MoveLayerCore(c->scriptState, target, c->layer, nullptr, c->scrollX, c->scrollY, false, 0,
                    nullptr);
    }
  }
  if (st->mover != nullptr) {
    st->mover->free(c->scriptState, st->mover);
    st->mover = nullptr;
  }
}

void FXScrollToEnd(qvFXContext* c) {
  auto* st = FXState<ScrollState>(c);
  if (st == nullptr) return;
  FXShowLayerNow(c);
  if (st->mover != nullptr && !(st->movesLayer && c->layer == nullptr)) {
    st->mover->finish(c->scriptState, st->mover);
  }
}

}  // namespace qv
