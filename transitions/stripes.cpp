// Stripes, blinds, bars and quarters: effects that reveal the new picture in bands, each frame
// drawing only the strips newly revealed. None needs the old picture, none seeks, and each
// starts its counters again whenever `frame` is 0, so that a replay from a cleared render (the
// seek of an asynchronous transition) draws the same bands as the first run.
#include <algorithm>
#include <cstdlib>

#include "base/errors.h"
#include "base/random.h"
#include "transitions/families.h"
#include "transitions/transitions.h"

namespace qv {

namespace {

struct StripeState {
  int32_t size;  // S
  int32_t position;
};

struct BlindState {
  int32_t size;  // B
  int32_t count;
  int32_t position;
};

struct BarState {
  int32_t counter;
};

struct QuarterState {
  int32_t halfWidth, halfHeight;
  int32_t position;
  int32_t oddWidth;
};

template <typename T>
T* AllocState(qvFXContext* c) {
  void* block = std::calloc(1, sizeof(T));
  c->privateState = block;
  return static_cast<T*>(block);
}

template <typename T>
T* State(qvFXContext* c) {
  return static_cast<T*>(c->privateState);
}

// The stripe size of an effect: the fixed sizes, the parameter, or a random size from two draws
// of the player's rand in this order (the divisor, then the size). An object narrower than the
// divisor gives 1 rather than a division by zero.
int32_t StripeSize(int32_t variant, int32_t parameter, int32_t side) {
  if (variant > 0) return 1 << variant;
  if (parameter != kFXRandomParameter) return std::max(parameter, 1);
  int32_t d = (Random() & 7) + 2;
  int32_t r = Random();
  int32_t range = side / d;
  return range > 0 ? std::max(r % range, 1) : 1;
}

int32_t StripesSetUp(qvFXContext* c, int32_t variant, int32_t along, int32_t across) {
  auto* s = AllocState<StripeState>(c);
  if (s == nullptr) return ERR_MEM;
  s->size = StripeSize(variant, c->parameter, across);
  int32_t step = FXStepSize(c->speed, along, 70, 30, 200);
  step = std::max(std::min(step, along - 1), 1);
  c->speed = step;
  c->stepCount = FXStepCount(along - step, step, 0);
  return 0;
}

}  // namespace

int32_t FXStepHStripes(qvFXContext* c, int32_t* done) {
  const int32_t w = c->width, h = c->height;
  if (c->phase == 0) return StripesSetUp(c, c->effect, w, w);
  if (c->phase != 1) return 0;
  auto* s = State<StripeState>(c);
  const int32_t step = c->speed;
  if (c->frame == 0) {
    s->position = 0;
    FXShowLayerNow(c);
  }
  if (s->position >= w - step) {
    s->position = w - step;
    *done = 1;
  }
  const int32_t p = s->position, band = s->size;
  for (int64_t y = 0; y < h; y += 2 * int64_t{band}) {
    auto top = static_cast<int32_t>(y);
    // Even bands grow from the left edge, odd ones from the right.
    int32_t code = FXDrawPiece(c, p, top, p, top, step, band);
    if (code == 0 && y + band < h) {
      code = FXDrawPiece(c, w - p - step, top + band, w - p - step, top + band, step, band);
    }
    if (code != 0) return code;
  }
  s->position = p + step;
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

int32_t FXStepVStripes(qvFXContext* c, int32_t* done) {
  const int32_t w = c->width, h = c->height;
  if (c->phase == 0) return StripesSetUp(c, c->effect - 7, h, h);
  if (c->phase != 1) return 0;
  auto* s = State<StripeState>(c);
  const int32_t step = c->speed;
  if (c->frame == 0) {
    s->position = 0;
    FXShowLayerNow(c);
  }
  if (s->position >= h - step) {
    s->position = h - step;
    *done = 1;
  }
  const int32_t p = s->position, band = s->size;
  for (int64_t x = 0; x < w; x += 2 * int64_t{band}) {
    auto left = static_cast<int32_t>(x);
    // Even columns of bands grow from the top, odd ones from the bottom.
    int32_t code = FXDrawPiece(c, left, p, left, p, band, step);
    if (code == 0 && x + band < w) {
      code = FXDrawPiece(c, left + band, h - p - step, left + band, h - p - step, band, step);
    }
    if (code != 0) return code;
  }
  s->position = p + step;
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

namespace {

int32_t BlindsSetUp(qvFXContext* c, int32_t variant, int32_t across) {
  auto* s = AllocState<BlindState>(c);
  if (s == nullptr) return ERR_MEM;
  s->size = 8 << variant;
  s->count = across / s->size;
  int32_t step = FXStepSize(c->speed, s->size, 8, 3, 20);
  step = std::min(std::max(step, 1), s->size / 2);
  c->speed = step;
  c->stepCount = FXStepCount(s->size - step, step, 0);
  return 0;
}

// One frame of blinds: the n + 1 blinds (the last covers the remainder) each grow by a strip.
int32_t BlindsFrame(qvFXContext* c, int32_t* done, bool vertical) {
  auto* s = State<BlindState>(c);
  const int32_t step = c->speed;
  if (c->frame == 0) {
    s->position = step;
    FXShowLayerNow(c);
  }
  if (s->position >= s->size) {
    s->position = s->size;
    *done = 1;
  }
  for (int32_t i = 0; i <= s->count; ++i) {
    int32_t at = s->size * i - step + s->position;
    int32_t code = vertical ? FXDrawPiece(c, at, 0, at, 0, step, c->height)
                            : FXDrawPiece(c, 0, at, 0, at, c->width, step);
    if (code != 0) return code;
  }
  s->position += step;
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

}  // namespace

int32_t FXStepHBlinds(qvFXContext* c, int32_t* done) {
  if (c->phase == 0) return BlindsSetUp(c, c->effect - 14, c->height);
  if (c->phase != 1) return 0;
  return BlindsFrame(c, done, false);
}

int32_t FXStepVBlinds(qvFXContext* c, int32_t* done) {
  if (c->phase == 0) return BlindsSetUp(c, c->effect - 19, c->width);
  if (c->phase != 1) return 0;
  return BlindsFrame(c, done, true);
}

int32_t FXStepBars(qvFXContext* c, int32_t* done) {
  const int32_t w = c->width, h = c->height;
  if (c->phase == 0) {
    if (AllocState<BarState>(c) == nullptr) return ERR_MEM;
    int32_t step = std::min(FXStepSize(c->speed, 16, 16, 8, 40), 8);
    c->speed = step;
    c->stepCount = FXStepCount(23, step + 1, 0);
    return 0;
  }
  if (c->phase != 1) return 0;
  auto* s = State<BarState>(c);
  if (c->frame == 0) {
    s->counter = 0;
    FXShowLayerNow(c);
  }
  if (s->counter >= 23) {
    s->counter = 23;
    *done = 1;
  }
  const int32_t n = s->counter;
  int32_t code = 0;
  if (n <= 8) {
    // Vertical bars grow in each whole 16-pixel column block; the rest block comes whole.
    int32_t blocks = w / 16;
    for (int32_t i = 0; i < blocks && code == 0; ++i)
      code = FXDrawPiece(c, i * 16, 0, i * 16, 0, n + 1, h);
    if (code == 0 && w % 16 != 0) code = FXDrawPiece(c, blocks * 16, 0, blocks * 16, 0, w % 16, h);
  } else {
    int32_t blocks = h / 16;
    for (int32_t i = 0; i < blocks && code == 0; ++i)
      code = FXDrawPiece(c, 0, i * 16, 0, i * 16, w, n - 7);
    if (code == 0 && h % 16 != 0) code = FXDrawPiece(c, 0, blocks * 16, 0, blocks * 16, w, h % 16);
  }
  if (code != 0) return code;
  s->counter = n + c->speed + 1;
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

int32_t FXStepQuarters(qvFXContext* c, int32_t* done) {
  const int32_t w = c->width, h = c->height;
  if (c->phase == 0) {
    auto* s = AllocState<QuarterState>(c);
    if (s == nullptr) return ERR_MEM;
    s->halfWidth = w / 2;
    s->halfHeight = h / 2;
    s->oddWidth = w % 2;
    int32_t step = std::min(FXStepSize(c->speed, w, 70, 30, 200), h / 4);
    c->speed = step;
    c->stepCount = FXStepCount(h - s->halfHeight - step - 1, step + 1, 0);
    return 0;
  }
  if (c->phase != 1) return 0;
  auto* s = State<QuarterState>(c);
  if (c->frame == 0) {
    s->position = 0;
    FXShowLayerNow(c);
  }
  const int32_t step = c->speed, band = step + 1;
  const int32_t cx = s->halfWidth, cy = s->halfHeight;
  const int32_t last = h - cy - step - 1;
  if (s->position >= last) {
    s->position = last;
    *done = 1;
  }
  const int32_t p = s->position;
  const int32_t rightA = h - p - cy - step - 1, rightB = h - p - step - 1;
  // The left side fills downwards in both halves, the right side upwards; an odd width's last
  // column goes with the right side.
  int32_t code = FXDrawPiece(c, 0, p, 0, p, cx, band);
  if (code == 0) code = FXDrawPiece(c, 0, cy + p, 0, cy + p, cx, band);
  if (code == 0) code = FXDrawPiece(c, cx, rightA, cx, rightA, cx, band);
  if (code == 0) code = FXDrawPiece(c, cx, rightB, cx, rightB, cx, band);
  if (code == 0 && s->oddWidth != 0) {
    code = FXDrawPiece(c, 2 * cx, rightA, 2 * cx, rightA, 1, band);
    if (code == 0) code = FXDrawPiece(c, 2 * cx, rightB, 2 * cx, rightB, 1, band);
  }
  if (code != 0) return code;
  s->position = p + band;
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

}  // namespace qv
