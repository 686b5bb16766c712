// WATER1-WATER4 and STRUDEL: the old picture rippled (circular waves from the centre) or swirled
// into the new one. The image engine's kernels do the pixels: each frame maps every pixel to one
// source position and blends the old and new pixels found there by the frame's level, which
// rises with the frame's number; so every frame is a function of its number and the effects
// seek. The kernels work out their sines, angles and factors once per distance and frame.
//
// In real-time layer mode the kernels move the new picture's pixels into the layer's render and
// scale its opacity by the level (falling instead when the effect removes the layer); the old
// picture is what lies beneath the layer.
#include <algorithm>
#include <cstdlib>

#include "base/errors.h"
#include "display/bgpics.h"
#include "layers/layers.h"
#include "transitions/families.h"
#include "transitions/pieces.h"

namespace qv {

namespace {

int32_t PixelsPerRow(const qvBitMap* b) { return b->bytesPerRow / 4; }

bool FourBytes(const qvBitMap* b) { return b == nullptr || b->bytesPerPixel == 4; }

// What the water and the strudel share: the picture the kernel draws into outside real-time layer
// mode, and the new picture's own opacity inside it.
struct Planes {
  qvBitMap* work;
  qvPlane* alpha;
};

// The work bitmap starts as the old picture, which the frames show where no kernel runs.
int32_t AllocPlanes(qvFXContext* c, Planes* p) {
  if (c->realtimeLayer) {
    if (FXAlphaRender(c) == nullptr) return ERR_WRONGUSAGE;
    p->alpha = AllocAlphaChannel(c->width, c->height, false);
    if (p->alpha == nullptr) return ERR_MEM;
    FXMakeAlpha(p->alpha, c->newMask, c->newAlpha, c->width, c->height);
    return 0;
  }
  p->work = AllocBitMap(c->width, c->height);
  if (p->work == nullptr) return ERR_MEM;
  if (c->oldPicture != nullptr) {
    BltBitMap(c->oldPicture, 0, 0, p->work, 0, 0, c->width, c->height);
  }
  return 0;
}

void FreePlanes(Planes* p) {
  FreeBitMap(p->work);
  FreeMaskOrAlpha(p->alpha);
  *p = Planes{};
}

// The last frame: the new picture as it is (in a layer's render at its own opacity, or, removed,
// with none).
int32_t ShowNewPicture(qvFXContext* c, Planes* p) {
  if (!c->realtimeLayer) {
    return FXDrawFrom(c, c->newPicture, c->newMask, c->newAlpha, 0, 0, 0, 0, c->width, c->height);
  }
  qvPlaneSet* r = FXAlphaRender(c);
  if (r == nullptr) return 0;
  if (c->reverse) {
    FillBytesRectKernel(r->alpha->data, 0, 0, c->width, c->height, r->alpha->bytesPerRow, 0);
  } else {
    BltBitMap(c->newPicture, 0, 0, r->bitmap, 0, 0, c->width, c->height);
    if (p->alpha != nullptr)
      CopyAlphaRect(p->alpha, 0, 0, r->alpha, 0, 0, c->width, c->height, 1, -1);
  }
  FXRefreshRender(c, r);
  return 0;
}

// A kernel's frame brought out: the work bitmap drawn, or the layer's render refreshed.
int32_t ShowKernelFrame(qvFXContext* c, Planes* p) {
  if (!c->realtimeLayer)
    return FXDrawFrom(c, p->work, nullptr, nullptr, 0, 0, 0, 0, c->width, c->height);
  if (qvPlaneSet* r = FXAlphaRender(c); r != nullptr) FXRefreshRender(c, r);
  return 0;
}

// Where the kernel reads and writes: the new picture moved, blended with the old one outside
// real-time layer mode, or into the layer's render with its opacity scaled. False when the pixels
// are not 4 bytes wide, for which there is no kernel.
template <typename Record>
bool Aim(qvFXContext* c, Planes* p, Record* k) {
  qvPlaneSet* r = FXAlphaRender(c);
  qvBitMap* dst = c->realtimeLayer ? (r != nullptr ? r->bitmap : nullptr) : p->work;
  const qvBitMap* second = c->realtimeLayer ? nullptr : c->oldPicture;
  if (dst == nullptr || !FourBytes(c->newPicture) || !FourBytes(dst) || !FourBytes(second)) {
    return false;
  }
  k->src = reinterpret_cast<const uint32_t*>(c->newPicture->pixels);
  k->srcPixelsPerRow = PixelsPerRow(c->newPicture);
  k->dst = reinterpret_cast<uint32_t*>(dst->pixels);
  k->dstPixelsPerRow = PixelsPerRow(dst);
  k->second = second != nullptr ? reinterpret_cast<const uint32_t*>(second->pixels) : nullptr;
  k->secondPixelsPerRow = second != nullptr ? PixelsPerRow(second) : 0;
  k->format = dst->format;
  k->invertLevel = c->reverse != 0;
  k->srcMask = nullptr;
  k->dstMask = nullptr;
  if (c->realtimeLayer && p->alpha != nullptr) {
    k->transitionAlpha = p->alpha->data;
    k->transitionAlphaBytesPerRow = p->alpha->bytesPerRow;
    k->dstAlpha = r->alpha->data;
    k->dstAlphaBytesPerRow = r->alpha->bytesPerRow;
    // Never read where a transition alpha is given: named so that the kernel copies nothing.
    k->srcAlpha = p->alpha->data;
    k->srcAlphaBytesPerRow = p->alpha->bytesPerRow;
  } else {
    k->transitionAlpha = nullptr;
    k->dstAlpha = nullptr;
    k->srcAlpha = nullptr;
  }
  return true;
}

template <typename T>
T* AllocArray(int64_t count) {
  if (count < 1 || count > (int64_t{1} << 31) / static_cast<int64_t>(sizeof(T))) return nullptr;
  return static_cast<T*>(std::malloc(static_cast<size_t>(count) * sizeof(T)));
}

struct WaterState {
  Planes planes;
  int32_t count;  // the frame the ripple reached, 0 .. 2 x frames per half
  RippleRecord ripple;
};

}  // namespace

int32_t FXStepWater(qvFXContext* c, int32_t* done) {
  if (c->phase == 0) {
    auto* s = FXAllocState<WaterState>(c);
    if (s == nullptr) return ERR_MEM;
    // Frames per half.
    int32_t half = c->speed == -3 ? 50 : c->speed == -2 ? 10 : c->speed == -1 ? 25 : c->speed;
    c->speed = std::clamp(half, 5, 100);
    if (int32_t code = AllocPlanes(c, &s->planes); code != 0) return code;
    RippleRecord& r = s->ripple;
    r.distance = AllocArray<int32_t>(int64_t{c->width} * c->height);
    if (r.distance == nullptr) return ERR_MEM;
    // The effect's number is the wavelength of its ripple; its height grows by 0.05 a frame to
    // the middle and falls back.
    static constexpr double kWavelength[] = {32.0, 64.0, 16.0, 8.0};
    r.wavelength = kWavelength[std::clamp(c->effect - 134, 0, 3)];
    r.amplitudePerStep = 0.05;
    r.steps = c->speed;
    r.width = c->width;
    r.height = c->height;
    InitRippleTables(r, 0.5, 0.5);  // the distances: no sine table is given yet
    UseSharedEffectTables(r);
    // A picture of one pixel has its centre in the corner: a radius of 1 keeps the factor's
    // division defined.
    r.radius = std::max(r.radius, 1);
    c->stepCount = FXStepCount(2 * c->speed, 1, 1);
    return 0;
  }
  if (c->phase != 1 && c->phase != 2) return 0;
  auto* s = FXState<WaterState>(c);
  const bool seek = c->phase == 2;
  if (!seek && c->frame == 0) FXShowLayerNow(c);
  const int32_t last = 2 * c->speed;
  if (seek) {
    s->count = c->frame;
    if (c->realtimeLayer && s->planes.alpha != nullptr) {
      FXMakeAlpha(s->planes.alpha, c->newMask, c->newAlpha, c->width, c->height);
    }
  } else {
    ++s->count;
  }
  s->count = std::clamp(s->count, 0, last);
  const int32_t level = s->count * 255 / last;
  c->alphaLevel = c->reverse ? 255 - level : level;
  int32_t code = 0;
  if (s->count == last) {
    code = ShowNewPicture(c, &s->planes);
  } else {
    if (Aim(c, &s->planes, &s->ripple)) code = RippleKernel(s->ripple, s->count);
    if (code == 0) code = ShowKernelFrame(c, &s->planes);
  }
  if (code != 0 || seek) return code;
  if (s->count == last) *done = 1;
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

void FXFreeWater(qvFXContext* c, int32_t completed) {
  (void)completed;
  auto* s = FXState<WaterState>(c);
  if (s == nullptr) return;
  FreePlanes(&s->planes);
  std::free(s->ripple.distance);
  *s = WaterState{};
}

namespace {

struct StrudelState {
  Planes planes;
  int32_t angle;  // degrees, 0 .. 720: swirled in to 360, out again to 720
  SwirlRecord swirl;
};

constexpr int32_t kStrudelEnd = 720;

}  // namespace

int32_t FXStepStrudel(qvFXContext* c, int32_t* done) {
  if (c->phase == 0) {
    auto* s = FXAllocState<StrudelState>(c);
    if (s == nullptr) return ERR_MEM;
    // Degrees per frame.
    int32_t step = c->speed == -3 ? 4 : c->speed == -2 ? 16 : c->speed == -1 ? 8 : c->speed;
    c->speed = std::clamp(step, 2, 16);
    if (int32_t code = AllocPlanes(c, &s->planes); code != 0) return code;
    SwirlRecord& r = s->swirl;
    UseSharedEffectTables(r);
    r.width = c->width;
    r.height = c->height;
    c->stepCount = FXStepCount(kStrudelEnd, c->speed, 1);
    return 0;
  }
  if (c->phase != 1 && c->phase != 2) return 0;
  auto* s = FXState<StrudelState>(c);
  const bool seek = c->phase == 2;
  if (!seek && c->frame == 0) FXShowLayerNow(c);
  if (seek) {
    s->angle = std::clamp(c->frame, 0, c->stepCount) * c->speed;
    if (c->realtimeLayer && s->planes.alpha != nullptr) {
      FXMakeAlpha(s->planes.alpha, c->newMask, c->newAlpha, c->width, c->height);
    }
  } else {
    s->angle += c->speed;
  }
  s->angle = std::clamp(s->angle, 0, kStrudelEnd);
  const int32_t level = s->angle * 255 / kStrudelEnd;
  c->alphaLevel = c->reverse ? 255 - level : level;
  int32_t code = 0;
  if (s->angle == kStrudelEnd) {
    code = ShowNewPicture(c, &s->planes);
  } else {
    if (Aim(c, &s->planes, &s->swirl)) code = SwirlKernel(s->swirl, s->angle);
    if (code == 0) code = ShowKernelFrame(c, &s->planes);
  }
  if (code != 0 || seek) return code;
  if (s->angle == kStrudelEnd) *done = 1;
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

void FXFreeStrudel(qvFXContext* c, int32_t completed) {
  (void)completed;
  auto* s = FXState<StrudelState>(c);
  if (s == nullptr) return;
  FreePlanes(&s->planes);
  *s = StrudelState{};
}

}  // namespace qv
