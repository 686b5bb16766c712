// DISSOLVE: the new picture appears pixel by pixel in a fixed random order. Every pixel of the
// area draws one noise byte (rand modulo 255) in phase 0, row by row; a frame raises the level by
// the step and shows the pixels whose noise lies below it, so a pixel once shown stays shown and
// frame n depends on n alone (the effect seeks). Outside real-time layer mode the level is
// thresholded into a dissolve plane of the area, through which the new picture is drawn over the
// old one whole; in real-time layer mode it is thresholded straight into the layer's render mask
// or alpha (reversed, the layer's pixels go in the same order).
#include <algorithm>
#include <cstdlib>

#include "base/errors.h"
#include "base/random.h"
#include "layers/layers.h"
#include "transitions/families.h"
#include "transitions/pieces.h"
#include "transitions/transitions.h"

namespace qv {

namespace {

struct DissolveState {
  qvBitMap* scratch;  // FXBltPiece's composition over the old picture
  qvPlane* plane;     // the dissolve mask (an alpha plane for a picture with alpha)
  uint8_t* noise;     // one byte a pixel of the area, row by row
  int32_t level;
};

constexpr int32_t kFullLevel = 256;  // above every noise byte: the whole picture

bool Layered(const qvFXContext* c) {
  return c->realtimeLayer && c->layer != nullptr && c->layer->current != nullptr &&
         c->layer->current->render.bitmap != nullptr;
}

// The level step of a speed: the three named speeds, else the speed itself, within 1..8.
int32_t LevelStep(int32_t speed) {
  switch (speed) {
    case -3:
      return 2;
    case -2:
      return 8;
    case -1:
      return 4;
    default:
      return std::clamp(speed, 1, 8);
  }
}

DissolveRecord Record(const qvFXContext* c, const DissolveState* s, const qvPlane* src,
                      qvPlane* dst, bool bytePlane) {
  DissolveRecord r{};
  r.src = src != nullptr ? src->data : nullptr;
  r.srcBytesPerRow = src != nullptr ? src->bytesPerRow : 0;
  r.dst = dst->data;
  r.dstBytesPerRow = dst->bytesPerRow;
  r.width = c->width;
  r.height = c->height;
  r.noise = s->noise;
  r.bytePlane = bytePlane;
  r.invert = c->reverse != 0;
  return r;
}

// The layer's render at the level: its pixels the new picture's, its mask or alpha shown where
// the noise lies below the level (reversed, where it does not).
void DrawLayered(qvFXContext* c, DissolveState* s, int32_t level, bool restore, bool refresh) {
  qvPlaneSet& render = c->layer->current->render;
  if (restore) BltBitMap(c->newPicture, 0, 0, render.bitmap, 0, 0, c->width, c->height);
  if (render.alpha != nullptr) {
    DissolveMaskKernel(Record(c, s, c->newAlpha, render.alpha, true), level);
  } else if (render.mask != nullptr) {
    DissolveMaskKernel(Record(c, s, c->newMask, render.mask, false), level);
  }
  if (refresh && !c->recording && !c->layerTransformed) {
    FXRefreshRect(c, render.bitmap, 0, 0, c->x, c->y, c->width, c->height, 0);
  }
}

// The area: the old picture, the new one over it through the dissolve plane.
int32_t DrawArea(qvFXContext* c, DissolveState* s, int32_t level) {
  const bool alpha = c->newMask == nullptr && c->newAlpha != nullptr;
  DissolveMaskKernel(Record(c, s, alpha ? c->newAlpha : c->newMask, s->plane, alpha), level);
  return FXBltPiece(c, c->newPicture, alpha ? nullptr : s->plane, alpha ? s->plane : nullptr, 0, 0,
                    0, 0, c->width, c->height, &s->scratch, 0);
}

}  // namespace

int32_t FXStepDissolve(qvFXContext* c, int32_t* done) {
  const int32_t w = c->width, h = c->height;
  if (c->phase == 0) {
    auto* s = FXAllocState<DissolveState>(c);
    if (s == nullptr) return ERR_MEM;
    c->speed = LevelStep(c->speed);
    const size_t pixels = static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0));
    s->noise = static_cast<uint8_t*>(std::malloc(std::max<size_t>(pixels, 1)));
    if (s->noise == nullptr) return ERR_MEM;
    for (size_t i = 0; i < pixels; ++i) s->noise[i] = static_cast<uint8_t>(Random() % 255);
    if (Layered(c)) {
      BltBitMap(c->newPicture, 0, 0, c->layer->current->render.bitmap, 0, 0, w, h);
    } else if (!c->realtimeLayer) {
      const bool alpha = c->newMask == nullptr && c->newAlpha != nullptr;
      s->plane = alpha ? AllocAlphaChannel(w, h, true) : AllocMask(w, h, true);
      if (s->plane == nullptr) return ERR_MEM;
      if (c->oldPicture != nullptr && (s->scratch = AllocBitMap(w, h)) == nullptr) return ERR_MEM;
    }
    c->stepCount = FXStepCount(kFullLevel, c->speed, 1);
    return 0;
  }
  if (c->phase != 1 && c->phase != 2) return 0;
  auto* s = FXState<DissolveState>(c);
  const bool seek = c->phase == 2;
  if (seek) {
    s->level = static_cast<int32_t>(std::min<int64_t>(int64_t{c->frame} * c->speed, kFullLevel));
  } else {
    if (c->frame == 0) {
      s->level = 0;
      FXShowLayerNow(c);
    }
    s->level = std::min(s->level + c->speed, kFullLevel);
  }
  const int32_t level = s->level;
  int32_t code = 0;
  if (Layered(c)) {
    DrawLayered(c, s, level, seek, !seek);
  } else if (s->plane != nullptr) {
    code = DrawArea(c, s, level);
  }
  if (code != 0 || seek) return code;
  if (level >= kFullLevel) *done = 1;
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

void FXFreeDissolve(qvFXContext* c, int32_t completed) {
  (void)completed;
  auto* s = FXState<DissolveState>(c);
  if (s == nullptr) return;
  FreeBitMap(s->scratch);
  FreeMaskOrAlpha(s->plane);
  std::free(s->noise);
  *s = DissolveState{};
}

}  // namespace qv
