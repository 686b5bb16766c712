// ZOOMIN, ZOOMOUT: two halves over a progress p from the step to 2M (M the longer side). ZOOMIN
// shrinks the old picture to the centre, filling what it gives up with the colour (the
// parameter), then grows the new picture from the centre; ZOOMOUT magnifies the old picture's
// centre until it vanishes, then shows the new picture's magnified centre widening back to the
// whole. The rectangle of p is centred, d = |p - M| (at least 1) on the longer side and the other
// side in proportion. A frame depends on p alone, so the effect seeks.
//
// ZOOMIN fills the strips it gives up before it draws the picture: the strips reach one pixel
// into the new rectangle, and filled after it they would paint over the picture's edge row and
// column. On the first frame of the second half the new picture may be smaller than the old one
// was on the last frame of the first: what the old one covered is filled first, so that no old
// pixel stays beside the new picture.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/errors.h"
#include "transitions/families.h"
#include "transitions/pieces.h"
#include "transitions/scaled.h"

namespace qv {

namespace {

constexpr int32_t kZoomIn = 118;

struct ZoomState {
  int32_t position;  // p
  FXRect previous;   // ZOOMIN: the rectangle the last frame drew
  qvBitMap* work;
};

// The centred rectangle at p (p < 2M).
FXRect ZoomRect(const qvFXContext* c, int32_t p, int32_t m) {
  const int32_t w = c->width, h = c->height;
  const int32_t d = std::max(std::abs(p - m), 1);
  int32_t rw = 0, rh = 0;
  if (w < h) {
    rh = std::min(d, h);
    rw = static_cast<int32_t>(static_cast<double>(w) / h * rh + 1.0);
  } else {
    rw = std::min(d, w);
    rh = static_cast<int32_t>(static_cast<double>(h) / w * rw + 1.0);
  }
  // A seek to frame 0 (d = M) would make the shorter side one more than the area.
  rw = std::clamp(rw, 1, w);
  rh = std::clamp(rh, 1, h);
  return {(w - rw) / 2, (h - rh) / 2, rw, rh};
}

// The strips between the previous rectangle and the new one inside it, each reaching one pixel
// into the new one.
void FillStrips(qvFXContext* c, const FXRect& was, const FXRect& now, uint32_t colour) {
  FXFillScaledArea(c, {was.x, was.y, now.x - was.x + 1, was.h}, colour);
  FXFillScaledArea(c, {was.x, was.y, was.w, now.y - was.y + 1}, colour);
  FXFillScaledArea(c, {now.x + now.w - 1, was.y, was.x + was.w - now.x - now.w + 1, was.h}, colour);
  FXFillScaledArea(c, {was.x, now.y + now.h - 1, was.w, was.y + was.h - now.y - now.h + 1}, colour);
}

}  // namespace

int32_t FXStepZoom(qvFXContext* c, int32_t* done) {
  const int32_t w = c->width, h = c->height, m = std::max(w, h);
  const int32_t end = static_cast<int32_t>(std::min<int64_t>(int64_t{2} * m, INT32_MAX));
  const bool in = c->effect == kZoomIn;
  if (c->phase == 0) {
    auto* s = FXAllocState<ZoomState>(c);
    if (s == nullptr) return ERR_MEM;
    s->work = AllocBitMap(w, h);
    if (s->work == nullptr) return ERR_MEM;
    c->speed = FXStepSize(c->speed, m, 60, 30, 120);
    s->position = c->speed;
    s->previous = {0, 0, w, h};
    c->stepCount = FXStepCount(end - c->speed, c->speed, 0);
    if (in && c->parameter == kFXRandomParameter) c->parameter = 0;
    return 0;
  }
  if (c->phase != 1 && c->phase != 2) return 0;
  auto* s = FXState<ZoomState>(c);
  const int32_t step = c->speed;
  const bool seek = c->phase == 2;
  const uint32_t colour = FXFillColour(c);
  if (seek) {
    s->position = static_cast<int32_t>(std::clamp<int64_t>(int64_t{step} * c->frame, 0, end));
    if (in) FXFillScaledArea(c, {0, 0, w, h}, colour);
  } else if (c->frame == 0) {
    s->previous = {0, 0, w, h};
    FXShowLayerNow(c);
  }
  const int32_t p = std::min(s->position, end);
  const bool last = p >= end;
  const FXRect whole{0, 0, w, h};
  const FXRect r = last ? whole : ZoomRect(c, p, m);
  if (c->bgpicEmulation) FXRedrawLayerBuffers(c, p <= m ? 3 : 2);
  const qvBitMap* from = p <= m ? c->oldPicture : c->newPicture;
  int32_t code = 0;
  if (in) {
    if (!seek && p <= m) {
      FillStrips(c, s->previous, r, colour);
    } else if (!seek && p - step <= m) {
      // The first frame of the second half: the old picture's last rectangle goes.
      FXFillScaledArea(c, s->previous, colour);
    }
    code = FXDrawScaled(c, from, whole, r, s->work);
    s->previous = r;
  } else {
    code = FXDrawScaled(c, from, r, whole, s->work);
  }
  if (code != 0) return code;
  s->position = static_cast<int32_t>(std::min<int64_t>(int64_t{p} + step, end));
  if (seek) return 0;
  if (last && done != nullptr) *done = 1;
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

void FXFreeZoom(qvFXContext* c, int32_t completed) {
  (void)completed;
  auto* s = FXState<ZoomState>(c);
  if (s == nullptr) return;
  FreeBitMap(s->work);
  s->work = nullptr;
}

}  // namespace qv
