// Curtains and lines: effects that reveal the new picture in bands or single lines moving from
// the middle outwards, from the edges inwards, or across. None needs the old picture, none
// seeks, and each starts its counters again whenever `frame` is 0, so that a replay from a
// cleared render (the seek of an asynchronous transition) draws the same bands again.
#include <algorithm>

#include "base/errors.h"
#include "transitions/families.h"
#include "transitions/pieces.h"
#include "transitions/transitions.h"

namespace qv {

namespace {

// Curtains: the two moving edges. Lines: the two line positions (or the counter in a).
struct EdgeState {
  int32_t a, b;
};

int32_t NewBand(qvFXContext* c, bool columns, int32_t at, int32_t length) {
  return FXDrawBand(c, c->newPicture, c->newMask, c->newAlpha, columns, at, at, length);
}

int32_t EndFrame(qvFXContext* c) {
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

// An opening curtain along the axis of size `size` (rows for the H effect, columns for the V):
// bands of s + 1 lines from the middle outwards.
int32_t OpenCurtain(qvFXContext* c, int32_t* done, bool columns) {
  const int32_t size = columns ? c->width : c->height;
  if (c->phase == 0) {
    auto* e = FXAllocState<EdgeState>(c);
    if (e == nullptr) return ERR_MEM;
    // The step is at most a quarter of the size; a size below 4 opens one line a frame.
    int32_t s = std::min(FXStepSize(c->speed, size, 140, 60, 320), size / 4);
    c->speed = s;
    c->stepCount = FXStepCount(size - (size / 2 - 1) - s - 1, s + 1, 0);
    return 0;
  }
  if (c->phase != 1) return 0;
  auto* e = FXState<EdgeState>(c);
  const int32_t s = c->speed;
  if (c->frame == 0) {
    e->a = size / 2;
    e->b = size / 2 - 1;
    FXShowLayerNow(c);
  }
  if (e->b >= size - s - 1) {
    e->b = size - s - 1;
    *done = 1;
  }
  if (e->a - s < 0) e->a = s;
  int32_t code = NewBand(c, columns, e->b, s + 1);
  if (code == 0) code = NewBand(c, columns, e->a - s, s + 1);
  if (code != 0) return code;
  e->a -= s + 1;
  e->b += s + 1;
  return EndFrame(c);
}

// A closing curtain: bands of s + 1 lines from both edges towards the middle.
int32_t CloseCurtain(qvFXContext* c, int32_t* done, bool columns) {
  const int32_t size = columns ? c->width : c->height;
  if (c->phase == 0) {
    if (FXAllocState<EdgeState>(c) == nullptr) return ERR_MEM;
    int32_t s = FXStepSize(c->speed, size, 140, 60, 320);
    // A step beyond half the size closes one line a frame rather than in one go.
    if (s > size / 2) s = 1;
    c->speed = s;
    c->stepCount = FXStepCount(size / 2, s + 1, 0);
    return 0;
  }
  if (c->phase != 1) return 0;
  auto* e = FXState<EdgeState>(c);
  const int32_t s = c->speed;
  if (c->frame == 0) {
    e->a = 0;
    e->b = size - 1;
    FXShowLayerNow(c);
  }
  if (e->a >= size / 2) {
    e->a = size / 2;
    *done = 1;
  }
  int32_t code = NewBand(c, columns, e->a, s + 1);
  if (code == 0) code = NewBand(c, columns, e->b - s, s + 1);
  if (code != 0) return code;
  e->a += s + 1;
  e->b -= s + 1;
  return EndFrame(c);
}

// Every second line from the start, then the others back from the end: W + 1 frames.
int32_t Lines(qvFXContext* c, int32_t* done, bool columns) {
  const int32_t size = columns ? c->width : c->height;
  if (c->phase == 0) {
    if (FXAllocState<EdgeState>(c) == nullptr) return ERR_MEM;
    c->stepCount = FXStepCount(2 * size, 2, 0);
    return 0;
  }
  if (c->phase != 1) return 0;
  auto* e = FXState<EdgeState>(c);
  if (c->frame == 0) {
    e->a = 0;
    FXShowLayerNow(c);
  }
  const int32_t counter = e->a;
  if (counter >= 2 * size) *done = 1;
  int32_t k = counter;
  if (counter >= size) {
    // On the way back the odd lines: an even line number moves on to the odd one after it.
    k = 2 * size - counter;
    if (k % 2 == 0) ++k;
  }
  k = std::clamp(k, 0, std::max(size - 1, 0));
  int32_t code = NewBand(c, columns, k, 1);
  if (code != 0) return code;
  e->a = counter + 2;
  return EndFrame(c);
}

// Two lines a frame: the even ones from the start, the odd ones back from the end.
int32_t Lines2(qvFXContext* c, int32_t* done, bool columns) {
  const int32_t size = columns ? c->width : c->height;
  if (c->phase == 0) {
    if (FXAllocState<EdgeState>(c) == nullptr) return ERR_MEM;
    c->stepCount = FXStepCount(size, 2, 0);
    return 0;
  }
  if (c->phase != 1) return 0;
  auto* e = FXState<EdgeState>(c);
  if (c->frame == 0) {
    e->a = 0;
    e->b = size % 2 == 0 ? size - 1 : size - 2;  // the last odd line
    FXShowLayerNow(c);
  }
  if (e->a >= size) *done = 1;
  e->b = std::max(e->b, 0);
  e->a = std::min(e->a, size - 1);
  int32_t code = NewBand(c, columns, e->a, 1);
  if (code == 0) code = NewBand(c, columns, e->b, 1);
  if (code != 0) return code;
  e->a += 2;
  e->b -= 2;
  return EndFrame(c);
}

}  // namespace

int32_t FXStepHOpenCurtain(qvFXContext* c, int32_t* done) { return OpenCurtain(c, done, false); }
int32_t FXStepVOpenCurtain(qvFXContext* c, int32_t* done) { return OpenCurtain(c, done, true); }
int32_t FXStepHCloseCurtain(qvFXContext* c, int32_t* done) { return CloseCurtain(c, done, false); }
int32_t FXStepVCloseCurtain(qvFXContext* c, int32_t* done) { return CloseCurtain(c, done, true); }
int32_t FXStepHLines(qvFXContext* c, int32_t* done) { return Lines(c, done, false); }
int32_t FXStepVLines(qvFXContext* c, int32_t* done) { return Lines(c, done, true); }
int32_t FXStepHLines2(qvFXContext* c, int32_t* done) { return Lines2(c, done, false); }
int32_t FXStepVLines2(qvFXContext* c, int32_t* done) { return Lines2(c, done, true); }

}  // namespace qv
