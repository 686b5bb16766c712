// STRETCHLEFT .. VSTRETCHCENTER and the nine zooms: the new picture is scaled each frame into a
// rectangle that grows to the whole area (or, reversed, the shown picture shrinks and gives the
// strips it leaves back to what lies beneath). The size of frame n is a function of n alone, so
// the effect seeks; it is clamped to the area, so that a step that does not divide the size
// ends on the picture at its own size rather than magnified and cropped.
//
// Every frame scales into the same work bitmap and work planes, made once in phase 0 at the
// area's size; a picture with a mask or an alpha channel is composed over the old picture's
// pixels of the rectangle in a second work bitmap, so that what is drawn is opaque.
#include <algorithm>

#include "base/errors.h"
#include "display/bgpics.h"
#include "display/output.h"
#include "layers/layers.h"
#include "transitions/families.h"
#include "transitions/pieces.h"

namespace qv {

namespace {

struct Rect {
  int32_t x, y, w, h;
};

struct StretchState {
  Rect previous;
  qvBitMap* work;     // the scaled picture
  qvPlane* workMask;  // its scaled mask or alpha
  qvPlane* workAlpha;
  qvBitMap* composed;  // the scaled picture over the old one (a picture with transparency)
};

enum : int32_t {
  kStretchLeft = 55,
  kStretchRight = 56,
  kStretchTop = 57,
  kStretchBottom = 58,
  kHStretchCenter = 59,
  kVStretchCenter = 60,
  kZoomCenter = 61,
};

// The size the effect's z runs over.
int32_t StretchLimit(const qvFXContext* c) {
  switch (c->effect) {
    case kStretchTop:
    case kStretchBottom:
    case kHStretchCenter:
      return c->height;
    case kStretchLeft:
    case kStretchRight:
    case kVStretchCenter:
      return c->width;
    default:
      return std::max(c->width, c->height);
  }
}

// z of frame n, clamped to 0..the limit.
int32_t StretchSizeAt(const qvFXContext* c, int32_t n) {
  const int64_t d = int64_t{c->speed} * n, limit = StretchLimit(c);
  const bool down = c->effect == kStretchRight || c->effect == kStretchBottom;
  int64_t z = down != (c->reverse != 0) ? limit - d : d;
  return static_cast<int32_t>(std::clamp<int64_t>(z, 0, limit));
}

int32_t StretchEnd(const qvFXContext* c) {
  const bool down = c->effect == kStretchRight || c->effect == kStretchBottom;
  return down != (c->reverse != 0) ? 0 : StretchLimit(c);
}

// The target rectangle of size z, and whether it is the last.
Rect StretchRect(const qvFXContext* c, int32_t z, bool* last) {
  const int32_t w = c->width, h = c->height;
  const bool grows = c->reverse == 0;
  switch (c->effect) {
    case kStretchLeft:
    case kVStretchCenter:
      *last = grows ? z >= w : z < 1;
      return {c->effect == kStretchLeft ? 0 : (w - z) / 2, 0, z, h};
    case kStretchRight:
      *last = grows ? z < 1 : z >= w;
      return {z, 0, w - z, h};
    case kStretchTop:
    case kHStretchCenter:
      *last = grows ? z >= h : z < 1;
      return {0, c->effect == kStretchTop ? 0 : (h - z) / 2, w, z};
    case kStretchBottom:
      *last = grows ? z < 1 : z >= h;
      return {0, z, w, h - z};
    default:
      break;
  }
  const int32_t longer = std::max(w, h), shorter = std::min(w, h);
  *last = grows ? z >= longer : z < 1;
  if (z >= longer) return {0, 0, w, h};
  if (z < 1) return {0, 0, 0, 0};
  const auto across = std::clamp(
      static_cast<int32_t>(static_cast<double>(z) * shorter / longer + 1.0), 1, shorter);
  const int32_t rw = w >= h ? z : across, rh = w >= h ? across : z;
  const int32_t cx = (w - rw) / 2, cy = (h - rh) / 2, ex = w - rw, ey = h - rh;
  switch (c->effect) {
    case kZoomCenter:
      return {cx, cy, rw, rh};
    case kZoomCenter + 1:  // north
      return {cx, 0, rw, rh};
    case kZoomCenter + 2:  // north-east
      return {ex, 0, rw, rh};
    case kZoomCenter + 3:  // east
      return {ex, cy, rw, rh};
    case kZoomCenter + 4:  // south-east
      return {ex, ey, rw, rh};
    case kZoomCenter + 5:  // south
      return {cx, ey, rw, rh};
    case kZoomCenter + 6:  // south-west
      return {0, ey, rw, rh};
    case kZoomCenter + 7:  // west
      return {0, cy, rw, rh};
    default:  // north-west
      return {0, 0, rw, rh};
  }
}

// Reversed on a layer, the runner's new picture is the area without the layer and the old one
// the area with it: the shown picture that shrinks is the old one, and what it leaves is given
// back from the new one.
bool ShrinksOldPicture(const qvFXContext* c) {
  return c->reverse != 0 && c->oldPicture != nullptr && !c->realtimeLayer;
}

// Draws the picture scaled into the rectangle.
int32_t DrawScaled(qvFXContext* c, StretchState* s, const Rect& r) {
  if (r.w < 1 || r.h < 1) return 0;
  const bool old = ShrinksOldPicture(c);
  const qvBitMap* from = old ? c->oldPicture : c->newPicture;
  const qvPlane* mask = old ? nullptr : c->newMask;
  const qvPlane* alpha = old || mask != nullptr ? nullptr : c->newAlpha;
  int32_t code = ScaleBitMapInto(from, mask, alpha, 0, 0, from->width, from->height, r.w, r.h,
                                 false, s->work, mask != nullptr ? s->workMask : nullptr,
                                 alpha != nullptr ? s->workAlpha : nullptr);
  if (code != 0) return code;
  if ((mask == nullptr && alpha == nullptr) || c->oldPicture == nullptr) {
    return FXDrawFrom(c, s->work, mask != nullptr ? s->workMask : nullptr,
                      alpha != nullptr ? s->workAlpha : nullptr, 0, 0, r.x, r.y, r.w, r.h, true);
  }
  // Over the old picture's pixels of the rectangle, so that the frame is opaque.
  BltBitMap(c->oldPicture, r.x, r.y, s->composed, 0, 0, r.w, r.h);
  code = SafeBlt(c->scriptState, s->work, 0, 0, s->composed, 0, 0, r.w, r.h, s->work->width,
                 s->work->height, s->composed->width, s->composed->height,
                 kBltNoClip | kBltIgnoreSprites | kBltKeepPlanes | kBltNoRefresh,
                 mask != nullptr ? s->workMask : nullptr, alpha != nullptr ? s->workAlpha : nullptr,
                 nullptr);
  if (code != 0) return code;
  return FXDrawFrom(c, s->composed, nullptr, nullptr, 0, 0, r.x, r.y, r.w, r.h, true);
}

// Gives back the parts of the previous rectangle outside the new one.
int32_t GiveBack(qvFXContext* c, const Rect& was, const Rect& now) {
  auto back = [c](int32_t x, int32_t y, int32_t w, int32_t h) {
    return w > 0 && h > 0 ? FXDrawPiece(c, x, y, x, y, w, h) : 0;
  };
  if (now.w < 1 || now.h < 1) return back(was.x, was.y, was.w, was.h);
  const int32_t top = std::max(was.y, now.y), bottom = std::min(was.y + was.h, now.y + now.h);
  int32_t code = back(was.x, was.y, was.w, now.y - was.y);
  if (code == 0) code = back(was.x, now.y + now.h, was.w, was.y + was.h - (now.y + now.h));
  if (code == 0) code = back(was.x, top, now.x - was.x, bottom - top);
  if (code == 0) {
    code = back(now.x + now.w, top, was.x + was.w - (now.x + now.w), bottom - top);
  }
  return code;
}

}  // namespace

int32_t FXStepStretch(qvFXContext* c, int32_t* done) {
  const int32_t w = c->width, h = c->height;
  if (c->phase == 0) {
    auto* s = FXAllocState<StretchState>(c);
    if (s == nullptr) return ERR_MEM;
    s->work = AllocBitMap(w, h);
    if (s->work == nullptr) return ERR_MEM;
    if (c->newMask != nullptr && (s->workMask = AllocMask(w, h, false)) == nullptr) return ERR_MEM;
    if (c->newMask == nullptr && c->newAlpha != nullptr &&
        (s->workAlpha = AllocAlphaChannel(w, h, false)) == nullptr) {
      return ERR_MEM;
    }
    if ((s->workMask != nullptr || s->workAlpha != nullptr) && c->oldPicture != nullptr &&
        (s->composed = AllocBitMap(w, h)) == nullptr) {
      return ERR_MEM;
    }
    c->speed = FXStepSize(c->speed, StretchLimit(c), 30, 10, 80);
    const int32_t z = StretchSizeAt(c, 1), end = StretchEnd(c);
    c->stepCount = FXStepCount(end == 0 ? z : end - z, c->speed, 0);
    return 0;
  }
  if (c->phase != 1 && c->phase != 2) return 0;
  auto* s = FXState<StretchState>(c);
  const bool seek = c->phase == 2;
  const int32_t z = StretchSizeAt(c, seek ? c->frame : c->frame + 1);
  bool last = false;
  const Rect r = StretchRect(c, z, &last);
  const Rect whole{0, 0, w, h};
  int32_t code = 0;
  if (seek && c->realtimeLayer && c->layer != nullptr && c->layer->current != nullptr) {
    // A seek back finds the later frames in the layer's render: outside the rectangle of the
    // frame sought nothing of the layer shows.
    qvPlaneSet& render = c->layer->current->render;
    FXBltLayered(c->newPicture, 0, 0, render.bitmap, render.mask, render.alpha, 0, 0, w, h, nullptr,
                 nullptr, c, kFXBltClear | kFXBltNoRefresh);
  } else if (seek) {
    // What lies beneath first: the old picture, or (reversed) what the layer leaves.
    code = ShrinksOldPicture(c) ? FXDrawPiece(c, 0, 0, 0, 0, w, h)
                                : FXDrawFrom(c, c->oldPicture, nullptr, nullptr, 0, 0, 0, 0, w, h);
  } else if (c->frame == 0) {
    s->previous = whole;
    FXShowLayerNow(c);
  }
  if (code == 0) code = DrawScaled(c, s, r);
  if (code == 0 && c->reverse && !seek) code = GiveBack(c, s->previous, r);
  if (code != 0) return code;
  s->previous = r;
  if (seek) return 0;
  if (last) *done = 1;
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

void FXFreeStretch(qvFXContext* c, int32_t completed) {
  (void)completed;
  auto* s = FXState<StretchState>(c);
  if (s == nullptr) return;
  FreeBitMap(s->work);
  FreeBitMap(s->composed);
  FreeMaskOrAlpha(s->workMask);
  FreeMaskOrAlpha(s->workAlpha);
  *s = StretchState{};
}

}  // namespace qv
