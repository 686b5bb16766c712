// Reveals and rectangles: wipes from one edge, and a rectangle that grows from an anchor (or
// shrinks towards it, uncovering the new picture from the outside). Each frame draws exactly the
// area between the previous frame's rectangle and this one's. None needs the old picture, none
// seeks, and each starts its counters again whenever `frame` is 0.
#include <algorithm>

#include "base/errors.h"
#include "base/support.h"
#include "transitions/families.h"
#include "transitions/pieces.h"
#include "transitions/transitions.h"

namespace qv {

namespace {

struct RevealState {
  int32_t position;  // p
};

int32_t NewPiece(qvFXContext* c, int32_t x, int32_t y, int32_t w, int32_t h) {
  return FXDrawFrom(c, c->newPicture, c->newMask, c->newAlpha, x, y, x, y, w, h);
}

int32_t EndFrame(qvFXContext* c) {
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

// A wipe along the axis, from its start (`fromEnd` false) or from its end. The left and right
// wipes replace a step above half the width by 1; the top and bottom ones cut it to half the
// height.
int32_t Reveal(qvFXContext* c, int32_t* done, bool columns, bool fromEnd) {
  const int32_t size = columns ? c->width : c->height;
  if (c->phase == 0) {
    if (FXAllocState<RevealState>(c) == nullptr) return ERR_MEM;
    int32_t s = FXStepSize(c->speed, size, 70, 30, 200);
    if (s > size / 2) s = columns ? 1 : std::max(size / 2, 1);
    c->speed = s;
    c->stepCount = FXStepCount(size - s - 1, s + 1, 0);
    return 0;
  }
  if (c->phase != 1) return 0;
  auto* r = FXState<RevealState>(c);
  const int32_t s = c->speed;
  if (c->frame == 0) {
    r->position = fromEnd ? size - 1 : 0;
    FXShowLayerNow(c);
  }
  int32_t from = 0;
  if (!fromEnd) {
    // The last band ends at the far edge; on an object thinner than a band it starts at 0 rather
    // than before the picture (a piece from a negative position draws nothing in a layer).
    if (r->position >= size - s - 1) {
      r->position = std::max(size - s - 1, 0);
      *done = 1;
    }
    from = r->position;
    r->position += s + 1;
  } else {
    if (r->position <= s) {
      r->position = s;
      *done = 1;
    }
    from = r->position - s;
    r->position -= s + 1;
  }
  int32_t code = columns ? NewPiece(c, from, 0, s + 1, c->height)
                         : NewPiece(c, 0, from, c->width, s + 1);
  if (code != 0) return code;
  return EndFrame(c);
}

// ---- rectangles ----

struct Rect {
  int32_t x0, y0, x1, y1;  // [x0, x1) x [y0, y1); empty when x0 >= x1 or y0 >= y1
};

bool Empty(const Rect& r) { return r.x0 >= r.x1 || r.y0 >= r.y1; }

struct RectState {
  int32_t d;  // the size along the longer side
  Rect previous;
};

// The anchor of effect id 38-46 (or 88-96) as two axis rules: 0 start, 1 centred, 2 end.
struct Anchor {
  int8_t x, y;
};
constexpr Anchor kAnchors[9] = {{1, 1}, {1, 0}, {2, 0}, {2, 1}, {2, 2},
                                {1, 2}, {0, 2}, {0, 1}, {0, 0}};

// One axis of the rectangle of `length` inside `size`. Centred with an odd difference, it takes
// one more line, so that both sides of the centre stay covered.
void Place(int8_t rule, int32_t size, int32_t length, int32_t* from, int32_t* to) {
  switch (rule) {
    case 0:
      *from = 0;
      *to = length;
      break;
    case 1:
      // Lines (size - length) / 2 .. size - (size - length) / 2: the odd one goes to the length.
      *from = (size - length) / 2;
      *to = size - *from;
      break;
    default:
      *from = size - length;
      *to = size;
      break;
  }
}

// The rectangle for d along the longer side at the effect's anchor; the whole area from d >= M.
Rect RectFor(const qvFXContext* c, int32_t d, Anchor anchor) {
  const int32_t w = c->width, h = c->height;
  const int32_t longer = std::max(w, h), shorter = std::min(w, h);
  if (d <= 0) return {0, 0, 0, 0};
  if (d >= longer) return {0, 0, w, h};
  const double ratio = static_cast<double>(shorter) / longer;
  auto across = std::max(static_cast<int32_t>(d * ratio + 1.0), 1);
  int32_t rw = d, rh = across;
  if (w < h) std::swap(rw, rh);
  Rect r{};
  Place(anchor.x, w, std::min(rw, w), &r.x0, &r.x1);
  Place(anchor.y, h, std::min(rh, h), &r.y0, &r.y1);
  return r;
}

// Draws outer minus inner, where inner lies within outer: the strips above and below across the
// outer width, and the strips left and right between them.
int32_t DrawBetween(qvFXContext* c, const Rect& outer, const Rect& inner) {
  if (Empty(outer)) return 0;
  if (Empty(inner))
    return NewPiece(c, outer.x0, outer.y0, outer.x1 - outer.x0, outer.y1 - outer.y0);
  const int32_t ow = outer.x1 - outer.x0;
  int32_t code = NewPiece(c, outer.x0, outer.y0, ow, inner.y0 - outer.y0);
  if (code == 0) code = NewPiece(c, outer.x0, inner.y1, ow, outer.y1 - inner.y1);
  const int32_t ih = inner.y1 - inner.y0;
  if (code == 0) code = NewPiece(c, outer.x0, inner.y0, inner.x0 - outer.x0, ih);
  if (code == 0) code = NewPiece(c, inner.x1, inner.y0, outer.x1 - inner.x1, ih);
  return code;
}

int32_t RectSetUp(qvFXContext* c) {
  if (FXAllocState<RectState>(c) == nullptr) return ERR_MEM;
  const int32_t longer = std::max(c->width, c->height);
  int32_t s = FXStepSize(c->speed, longer, 70, 30, 200);
  if (s < 1 || s > longer / 4) s = 1;
  c->speed = s;
  c->stepCount = FXStepCount(longer - s, s, 0);
  return 0;
}

}  // namespace

int32_t FXStepRevealLeft(qvFXContext* c, int32_t* done) { return Reveal(c, done, true, false); }
int32_t FXStepRevealRight(qvFXContext* c, int32_t* done) { return Reveal(c, done, true, true); }
int32_t FXStepRevealTop(qvFXContext* c, int32_t* done) { return Reveal(c, done, false, false); }
int32_t FXStepRevealBottom(qvFXContext* c, int32_t* done) { return Reveal(c, done, false, true); }

int32_t FXStepRect(qvFXContext* c, int32_t* done) {
  if (c->phase == 0) return RectSetUp(c);
  if (c->phase != 1) return 0;
  auto* r = FXState<RectState>(c);
  const int32_t s = c->speed, longer = std::max(c->width, c->height);
  const Anchor anchor = kAnchors[std::clamp(c->effect - 38, 0, 8)];
  if (c->frame == 0) {
    r->d = s;
    r->previous = {0, 0, 0, 0};
    FXShowLayerNow(c);
  }
  if (r->d >= longer) *done = 1;
  Rect now = RectFor(c, r->d, anchor);
  int32_t code = DrawBetween(c, now, r->previous);
  if (code != 0) return code;
  r->previous = now;
  r->d = SaturateToInt32(int64_t{r->d} + s);  // a speed's step passes 32 bits
  return EndFrame(c);
}

int32_t FXStepRectBack(qvFXContext* c, int32_t* done) {
  if (c->phase == 0) return RectSetUp(c);
  if (c->phase != 1) return 0;
  auto* r = FXState<RectState>(c);
  const int32_t s = c->speed, longer = std::max(c->width, c->height);
  const Anchor anchor = kAnchors[std::clamp(c->effect - 88, 0, 8)];
  if (c->frame == 0) {
    r->d = longer - s;
    r->previous = {0, 0, c->width, c->height};
    FXShowLayerNow(c);
  }
  if (r->d <= 0) *done = 1;
  Rect now = RectFor(c, r->d, anchor);
  int32_t code = DrawBetween(c, r->previous, now);
  if (code != 0) return code;
  r->previous = now;
  r->d = SaturateToInt32(int64_t{r->d} - s);
  return EndFrame(c);
}

}  // namespace qv
