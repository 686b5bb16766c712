// Crush and flip coin: two families that scale whole pictures every frame, both seekable (a frame
// depends on its progress p alone).
//
// CRUSHLEFT, CRUSHRIGHT, CRUSHTOP, CRUSHBOTTOM: the new picture grows from one edge, scaled into
// the p lines from it, while the old picture is squeezed into the rest.
//
// VFLIPCOIN, VLOWFLIPCOIN, HFLIPCOIN, HLOWFLIPCOIN: over p from the step to 2S the old picture is
// squeezed flat, d = S - p lines high (wide), like a coin turning over, centred or on the low edge,
// and the new picture widens back from flat, d = p - S; what the pictures give up is filled with
// the colour (the parameter). The strips are filled before the picture is drawn, and on the first
// frame of the second half what the old picture covered on the last frame of the first goes too,
// so that no old pixel stays beside a new picture that starts smaller.
#include <algorithm>
#include <cstdlib>

#include "base/errors.h"
#include "transitions/families.h"
#include "transitions/pieces.h"
#include "transitions/scaled.h"

namespace qv {

namespace {

enum : int32_t {
  kCrushLeft = 120,
  kCrushRight = 121,
  kCrushTop = 122,
  kCrushBottom = 123,
  kVFlipCoin = 124,
  kVLowFlipCoin = 125,
  kHFlipCoin = 126,
  kHLowFlipCoin = 127,
};

struct ScaledState {
  int32_t position;  // p
  FXRect previous;   // flip coin: the rectangle the last frame drew
  qvBitMap* work;
};

int32_t SetUp(qvFXContext* c, int32_t size, int32_t span) {
  auto* s = FXAllocState<ScaledState>(c);
  if (s == nullptr) return ERR_MEM;
  s->work = AllocBitMap(c->width, c->height);
  if (s->work == nullptr) return ERR_MEM;
  c->speed = FXStepSize(c->speed, size, 60, 30, 120);
  s->position = c->speed;
  s->previous = {0, 0, c->width, c->height};
  c->stepCount = FXStepCount(span - c->speed, c->speed, 0);
  return 0;
}

// The progress of the frame to draw: from the frame number when seeking.
int32_t Progress(qvFXContext* c, ScaledState* s, int32_t end) {
  if (c->phase == 2) {
    s->position = static_cast<int32_t>(std::clamp<int64_t>(int64_t{c->speed} * c->frame, 0, end));
  } else if (c->frame == 0) {
    s->previous = {0, 0, c->width, c->height};
    FXShowLayerNow(c);
  }
  return std::min(s->position, end);
}

int32_t EndFrame(qvFXContext* c, ScaledState* s, int32_t p, int32_t end, bool last, int32_t* done) {
  s->position = static_cast<int32_t>(std::min<int64_t>(int64_t{p} + c->speed, end));
  if (c->phase == 2) return 0;
  if (last && done != nullptr) *done = 1;
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

}  // namespace

int32_t FXStepCrush(qvFXContext* c, int32_t* done) {
  const int32_t w = c->width, h = c->height;
  const bool columns = c->effect == kCrushLeft || c->effect == kCrushRight;
  const int32_t size = columns ? w : h;
  if (c->phase == 0) return SetUp(c, size, size);
  if (c->phase != 1 && c->phase != 2) return 0;
  auto* s = FXState<ScaledState>(c);
  const int32_t p = Progress(c, s, size);
  const bool last = p >= size;
  if (c->bgpicEmulation) FXRedrawLayerBuffers(c, 3);
  FXRect grown{}, rest{};
  switch (c->effect) {
    case kCrushLeft:
      grown = {0, 0, p, h};
      rest = {p, 0, w - p, h};
      break;
    case kCrushRight:
      grown = {w - p, 0, p, h};
      rest = {0, 0, w - p, h};
      break;
    case kCrushTop:
      grown = {0, 0, w, p};
      rest = {0, p, w, h - p};
      break;
    default:
      grown = {0, h - p, w, p};
      rest = {0, 0, w, h - p};
      break;
  }
  const FXRect whole{0, 0, w, h};
  int32_t code = FXDrawScaled(c, c->newPicture, whole, grown, s->work);
  if (code == 0) code = FXDrawScaled(c, c->oldPicture, whole, rest, s->work);
  if (code != 0) return code;
  return EndFrame(c, s, p, size, last, done);
}

int32_t FXStepFlipCoin(qvFXContext* c, int32_t* done) {
  const int32_t w = c->width, h = c->height;
  const bool rows = c->effect == kVFlipCoin || c->effect == kVLowFlipCoin;
  const int32_t size = rows ? h : w;
  const int32_t end = static_cast<int32_t>(std::min<int64_t>(int64_t{2} * size, INT32_MAX));
  if (c->phase == 0) {
    if (c->parameter == kFXRandomParameter) c->parameter = 0;
    return SetUp(c, size, end);
  }
  if (c->phase != 1 && c->phase != 2) return 0;
  auto* s = FXState<ScaledState>(c);
  const bool seek = c->phase == 2;
  const uint32_t colour = FXFillColour(c);
  if (seek) FXFillScaledArea(c, {0, 0, w, h}, colour);
  const int32_t p = Progress(c, s, end);
  const bool last = p >= end;
  // The last frame shows the new picture at its own size.
  const int32_t d = last ? size : std::clamp(std::abs(p - size), 1, size);
  FXRect r{};
  switch (c->effect) {
    case kVFlipCoin:
      r = {0, (h - d) / 2, w, d};
      break;
    case kVLowFlipCoin:
      r = {0, h - d, w, d};
      break;
    case kHFlipCoin:
      r = {(w - d) / 2, 0, d, h};
      break;
    default:
      r = {w - d, 0, d, h};
      break;
  }
  if (c->bgpicEmulation) FXRedrawLayerBuffers(c, p <= size ? 3 : 2);
  if (!seek) {
    const FXRect& was = s->previous;
    if (p <= size) {
      // What the old picture gave up since the last frame: above and below, left and right.
      FXFillScaledArea(c, {was.x, was.y, was.w, r.y - was.y}, colour);
      FXFillScaledArea(c, {was.x, r.y + r.h, was.w, was.y + was.h - r.y - r.h}, colour);
      FXFillScaledArea(c, {was.x, was.y, r.x - was.x, was.h}, colour);
      FXFillScaledArea(c, {r.x + r.w, was.y, was.x + was.w - r.x - r.w, was.h}, colour);
    } else if (p - c->speed <= size) {
      FXFillScaledArea(c, was, colour);
    }
  }
  s->previous = r;
  const qvBitMap* from = p <= size ? c->oldPicture : c->newPicture;
  int32_t code = FXDrawScaled(c, from, {0, 0, w, h}, r, s->work);
  if (code != 0) return code;
  return EndFrame(c, s, p, end, last, done);
}

void FXFreeCrush(qvFXContext* c, int32_t completed) {
  (void)completed;
  auto* s = FXState<ScaledState>(c);
  if (s == nullptr) return;
  FreeBitMap(s->work);
  s->work = nullptr;
}

}  // namespace qv
