// SLIDELEFT, SLIDERIGHT, SLIDETOP, SLIDEBOTTOM: the old picture slides out of the area and the
// new one slides in after it; what either leaves uncovered shows the fill colour (the
// parameter, black for RANDOMPARAMETER). Every frame is a function of the position alone, so the
// effect seeks: a frame drawn by a seek equals the same frame reached frame by frame.
//
// The positions run along one axis of size A. For SLIDELEFT and SLIDETOP the old picture sits at
// +p and the new one at 2A - p; SLIDERIGHT and SLIDEBOTTOM mirror that. The colour covers all
// the axis not covered by a picture, also while the new picture comes in: when the last step
// of the old picture stopped short of the far edge, its remnant would otherwise stay beside the
// new picture.
//
// In real-time layer mode the layer's render starts as the old picture (not black until the
// first frame); the pictures and the colour go into it unrefreshed, and each frame brings what it
// changed to the window in one recomposition. A seek's frame stays unseen until the async-draw
// object asks for it.
#include <algorithm>

#include "base/errors.h"
#include "transitions/families.h"
#include "transitions/pieces.h"

namespace qv {

namespace {

struct SlideState {
  int32_t position;  // p
  int32_t filled;    // the colour covers the axis 0..filled (mirrored for right and bottom)
};

bool SlideHorizontal(int32_t effect) { return effect == 101 || effect == 102; }
bool SlideMirrored(int32_t effect) { return effect == 102 || effect == 104; }

struct SlideFrame {
  qvFXContext* c;
  int32_t axis;
  bool horizontal, mirrored;
  // [a, b) along the axis to the real coordinates of the area.
  void Span(int32_t a, int32_t b, int32_t* at, int32_t* length) const {
    *at = mirrored ? axis - b : a;
    *length = b - a;
  }
  int32_t Picture(const qvBitMap* picture, int32_t fromA, int32_t fromB, int32_t toA) const {
    if (fromB <= fromA) return 0;
    int32_t s = 0, d = 0, n = 0;
    Span(fromA, fromB, &s, &n);
    Span(toA, toA + n, &d, &n);
    return horizontal ? FXDrawQuiet(c, picture, s, 0, d, 0, n, c->height)
                      : FXDrawQuiet(c, picture, 0, s, 0, d, c->width, n);
  }
  // The spans lie inside the area, so the fill needs no cut.
  void Fill(int32_t a, int32_t b, uint32_t colour) const {
    if (b <= a) return;
    int32_t at = 0, n = 0;
    Span(a, b, &at, &n);
    if (horizontal) {
      FXFillRect(c, at, 0, n, c->height, colour, kFXBltNoRefresh);
    } else {
      FXFillRect(c, 0, at, c->width, n, colour, kFXBltNoRefresh);
    }
  }
  // [a, b) along the axis brought from a layer's render to the window.
  void Refresh(int32_t a, int32_t b) const {
    if (b <= a) return;
    int32_t at = 0, n = 0;
    Span(a, b, &at, &n);
    if (horizontal) {
      FXRefreshArea(c, at, 0, n, c->height);
    } else {
      FXRefreshArea(c, 0, at, c->width, n);
    }
  }
};

}  // namespace

int32_t FXStepSlide(qvFXContext* c, int32_t* done) {
  const bool horizontal = SlideHorizontal(c->effect);
  const int32_t axis = horizontal ? c->width : c->height;
  if (c->phase == 0) {
    auto* s = FXAllocState<SlideState>(c);
    if (s == nullptr) return ERR_MEM;
    if (c->parameter == kFXRandomParameter) c->parameter = 0;
    int32_t step = std::clamp(FXStepSize(c->speed, axis, 60, 30, 120), 1, 30);
    c->speed = step;
    s->position = step;
    c->stepCount = FXStepCount(2 * axis - step, step, 0);
    FXStartFromOldPicture(c);
    return 0;
  }
  if (c->phase != 1 && c->phase != 2) return 0;
  auto* s = FXState<SlideState>(c);
  const int32_t step = c->speed;
  const auto colour = static_cast<uint32_t>(c->parameter) & 0xFFFFFF;
  const bool seek = c->phase == 2;
  if (seek) {
    s->position = c->frame * step;
    s->filled = 0;
  } else if (c->frame == 0) {
    s->position = step;
    s->filled = 0;
    FXShowLayerNow(c);
  }
  SlideFrame f{c, axis, horizontal, SlideMirrored(c->effect)};
  const int32_t p = std::min(s->position, 2 * axis);
  int32_t code = 0;
  // What this frame changed along the axis starts here: at 0 while the old picture moves (it and
  // the colour behind it), at the new picture's edge while that comes in, or where the colour
  // grew (the old picture's remnant, on the first frame of the new one).
  int32_t changed = 0;
  if (p >= 2 * axis) {
    if (done != nullptr) *done = 1;
    code = FXDrawQuiet(c, c->newPicture, 0, 0, 0, 0, c->width, c->height);
  } else {
    bool oldHalf = p <= axis;
    if (c->bgpicEmulation) FXRedrawLayerBuffers(c, oldHalf ? 3 : 2);
    // Where the colour ends and the picture begins along the axis.
    int32_t edge = oldHalf ? p : 2 * axis - p;
    const int32_t filled = s->filled;
    if (edge > filled) {
      f.Fill(filled, edge, colour);
      s->filled = edge;
    }
    code = oldHalf ? f.Picture(c->oldPicture, 0, axis - p, p)
                   : f.Picture(c->newPicture, 0, p - axis, edge);
    changed = oldHalf ? 0 : std::min(edge, filled);
  }
  if (code != 0) return code;
  s->position = p + step;
  if (seek) return 0;
  f.Refresh(changed, axis);
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

}  // namespace qv
