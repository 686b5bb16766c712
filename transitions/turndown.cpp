// TURNDOWNTOP, TURNDOWNBOTTOM, TURNDOWNLEFT, TURNDOWNRIGHT: the old picture folds over like a
// page about the middle of the axis and the new one unfolds. In the first half the new picture's
// first half is scaled into the p lines from the edge and the old first half into the lines from
// there to the fold; in the second half the new second half is scaled into the lines from the
// fold to p, over the old second half. The bottom and right variants mirror the band positions
// (the pictures are not mirrored). A frame depends on the position alone, so the effect seeks;
// the scaling goes into one work bitmap made in phase 0. In real-time layer mode the layer's
// render starts as the old picture, the pieces go into it unrefreshed and each frame brings the
// lines it changed to the window at once.
#include <algorithm>
#include <cstdint>

#include "base/errors.h"
#include "transitions/families.h"
#include "transitions/pieces.h"

namespace qv {

namespace {

struct TurnDownState {
  int32_t position;  // p
  int32_t drawn;     // the position the area shows; -1 after a seek or before the first frame
  qvBitMap* work;
};

struct Fold {
  qvFXContext* c;
  TurnDownState* s;
  int32_t axis;
  bool vertical;  // along rows (top and bottom)
  bool mirrored;  // bottom and right
  // [a, b) measured from the starting edge to real lines.
  int32_t Line(int32_t a, int32_t b) const { return mirrored ? axis - b : a; }
  // The real lines [from, from + n) of the picture scaled into the lines [to, to + m).
  int32_t Scaled(const qvBitMap* picture, int32_t from, int32_t n, int32_t to, int32_t m) const {
    if (picture == nullptr || n < 1 || m < 1) return 0;
    const int32_t across = vertical ? c->width : c->height;
    int32_t code = vertical ? ScaleBitMapInto(picture, nullptr, nullptr, 0, from, across, n, across,
                                              m, false, s->work, nullptr, nullptr)
                            : ScaleBitMapInto(picture, nullptr, nullptr, from, 0, n, across, m,
                                              across, false, s->work, nullptr, nullptr);
    if (code != 0) return code;
    return vertical ? FXDrawQuiet(c, s->work, 0, 0, 0, to, across, m)
                    : FXDrawQuiet(c, s->work, 0, 0, to, 0, m, across);
  }
  int32_t Copy(const qvBitMap* picture, int32_t at, int32_t n) const {
    if (n < 1) return 0;
    return vertical ? FXDrawQuiet(c, picture, 0, at, 0, at, c->width, n)
                    : FXDrawQuiet(c, picture, at, 0, at, 0, n, c->height);
  }
  // The lines [a, b) from the starting edge brought from a layer's render to the window.
  void Refresh(int32_t a, int32_t b) const {
    const int32_t at = Line(a, b);
    if (vertical) {
      FXRefreshArea(c, 0, at, c->width, b - a);
    } else {
      FXRefreshArea(c, at, 0, b - a, c->height);
    }
  }
};

}  // namespace

int32_t FXStepTurnDown(qvFXContext* c, int32_t* done) {
  const bool vertical = c->effect == 128 || c->effect == 129;
  const int32_t axis = vertical ? c->height : c->width;
  if (c->phase == 0) {
    auto* s = FXAllocState<TurnDownState>(c);
    if (s == nullptr) return ERR_MEM;
    s->work = AllocBitMap(c->width, c->height);
    if (s->work == nullptr) return ERR_MEM;
    int32_t step = FXStepSize(c->speed, axis, 60, 30, 120);
    c->speed = step;
    s->position = step;
    c->stepCount = FXStepCount(axis - step, step, 0);
    FXStartFromOldPicture(c);
    return 0;
  }
  if (c->phase != 1 && c->phase != 2) return 0;
  auto* s = FXState<TurnDownState>(c);
  const int32_t step = c->speed;
  const bool seek = c->phase == 2;
  if (seek) {
    // Held to the axis: a step of the speed's size times the frame passes 32 bits.
    s->position = static_cast<int32_t>(std::min<int64_t>(int64_t{c->frame} * step, axis));
    s->drawn = -1;
  } else if (c->frame == 0) {
    s->position = step;
    s->drawn = -1;
    FXShowLayerNow(c);
  }
  if (s->position >= axis) {
    s->position = axis;
    if (done != nullptr) *done = 1;
  }
  const int32_t p = s->position;
  const bool mirrored = c->effect == 129 || c->effect == 131;
  // The first half, from the starting edge to the fold, and the second.
  const int32_t first = mirrored ? axis - axis / 2 : axis / 2, second = axis - first;
  Fold f{c, s, axis, vertical, mirrored};
  const int32_t firstAt = f.Line(0, first), secondAt = f.Line(first, axis);
  int32_t code = 0;
  if (p <= first) {
    // The new first half into [0, p) from the edge, the old one into [p, first).
    if (s->drawn < 0) code = f.Copy(c->oldPicture, secondAt, second);
    if (code == 0) code = f.Scaled(c->newPicture, firstAt, first, f.Line(0, p), p);
    if (code == 0) code = f.Scaled(c->oldPicture, firstAt, first, f.Line(p, first), first - p);
  } else {
    // The first half is new whole; the new second half into [first, p), over the old one.
    const int32_t band = p - first;
    if (s->drawn < 0) code = f.Copy(c->oldPicture, secondAt, second);
    if (code == 0 && s->drawn < first) code = f.Copy(c->newPicture, firstAt, first);
    if (code == 0) code = f.Scaled(c->newPicture, secondAt, second, f.Line(first, p), band);
  }
  if (code != 0) return code;
  const int32_t drawn = s->drawn;
  s->drawn = p;
  s->position = static_cast<int32_t>(std::min<int64_t>(int64_t{p} + step, axis));
  if (seek) return 0;
  // The pieces went into a layer's render unrefreshed: the lines this frame changed, at once.
  if (drawn < 0) {
    f.Refresh(0, axis);
  } else if (p <= first) {
    f.Refresh(0, first);
  } else {
    f.Refresh(drawn < first ? 0 : first, p);
  }
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

void FXFreeTurnDown(qvFXContext* c, int32_t completed) {
  (void)completed;
  auto* s = FXState<TurnDownState>(c);
  if (s == nullptr) return;
  FreeBitMap(s->work);
  s->work = nullptr;
}

}  // namespace qv
