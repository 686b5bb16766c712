// PIXELZOOM1 and PIXELZOOM2: the picture is shown in coarse square blocks, each the colour of its
// top-left pixel, that grow finer frame by frame. PIXELZOOM1 shows the new picture in blocks of
// 24 down to 1 and then as it is (25 frames); PIXELZOOM2 first coarsens the old picture in blocks
// of 2 up to 24, then refines the new one from 25 down (49 frames). Reversed (a layer hidden or
// removed) the layer's picture coarsens in blocks of 2 up to 25 and then goes. The block of frame
// n depends on n alone, so the effect seeks. A block of 1 or less is the picture as it is: the
// walk of blocks of 0 would never end.
//
// Each frame pixelates into one work bitmap made in phase 0 (with a pixelated mask or alpha for a
// picture that has one), which goes to the area over the old picture through FXBltPiece.
#include <algorithm>

#include "base/errors.h"
#include "layers/layers.h"
#include "transitions/families.h"
#include "transitions/pieces.h"
#include "transitions/transitions.h"

namespace qv {

namespace {

struct PixelZoomState {
  qvBitMap* work;    // the pixelated picture
  qvBitMap* second;  // the pixelated picture over the old one (FXBltPiece's scratch)
  qvPlane* mask;     // the pixelated mask, for a new picture with a mask
  qvPlane* alpha;    // the pixelated alpha, for a new picture with alpha and no mask
};

constexpr int32_t kPixelZoom2 = 133;
constexpr int32_t kHalf = 24;  // frames of one half before the picture changes

// PIXELZOOM2 coarsens the old picture first; in a layer's own render that is not a whole BGPic
// there is no old picture to coarsen, and it runs as PIXELZOOM1.
bool TwoHalves(const qvFXContext* c) {
  return c->effect == kPixelZoom2 && !(c->realtimeLayer && !c->bgpicEmulation);
}

bool Layered(const qvFXContext* c) {
  return c->realtimeLayer && c->layer != nullptr && c->layer->current != nullptr &&
         c->layer->current->render.bitmap != nullptr;
}

// What frame n shows: a picture at a block size, or (at the start or the end) nothing of the
// layer or the old picture whole.
struct Shown {
  const qvBitMap* picture;  // null: the empty layer
  int32_t block;
  bool last;
};

Shown FrameOf(const qvFXContext* c, int32_t n) {
  if (c->reverse) {
    if (n > kHalf) return {Layered(c) ? nullptr : c->oldPicture, 1, true};
    return {c->newPicture, n + 1, false};
  }
  if (TwoHalves(c)) {
    if (n < kHalf) return {c->oldPicture, n + 1, false};
    return {c->newPicture, 2 * kHalf + 1 - n, n > 2 * kHalf};
  }
  // Before the first frame: the empty layer, or the old picture.
  if (n < 1) return {Layered(c) ? nullptr : c->oldPicture, 1, false};
  return {c->newPicture, kHalf + 1 - n, n > kHalf};
}

// Pixelates the picture with its planes into the work planes; *from, *mask and *alpha become
// what is to be drawn.
void Pixelate(const qvFXContext* c, PixelZoomState* s, int32_t block, const qvBitMap** from,
              const qvPlane** mask, const qvPlane** alpha) {
  const qvBitMap* p = *from;
  if (block <= 1 || p->bytesPerPixel != 4 || s->work->bytesPerPixel != 4) return;
  PixelateRecord r{};
  r.src = reinterpret_cast<const uint32_t*>(p->pixels);
  r.srcPixelsPerRow = p->bytesPerRow / 4;
  r.dst = reinterpret_cast<uint32_t*>(s->work->pixels);
  r.dstPixelsPerRow = s->work->bytesPerRow / 4;
  if (*mask != nullptr && s->mask != nullptr) {
    r.srcMask = (*mask)->data;
    r.srcMaskBytesPerRow = (*mask)->bytesPerRow;
    r.dstMask = s->mask->data;
    r.dstMaskBytesPerRow = s->mask->bytesPerRow;
  } else if (*alpha != nullptr && s->alpha != nullptr) {
    r.srcAlpha = (*alpha)->data;
    r.srcAlphaBytesPerRow = (*alpha)->bytesPerRow;
    r.dstAlpha = s->alpha->data;
    r.dstAlphaBytesPerRow = s->alpha->bytesPerRow;
  }
  r.width = std::min(c->width, p->width);
  r.height = std::min(c->height, p->height);
  r.blockSize = block;
  PixelateKernel(r);
  *from = s->work;
  if (*mask != nullptr) *mask = s->mask;
  if (*alpha != nullptr) *alpha = s->alpha;
}

}  // namespace

int32_t FXStepPixelZoom(qvFXContext* c, int32_t* done) {
  const int32_t w = c->width, h = c->height;
  if (c->phase == 0) {
    auto* s = FXAllocState<PixelZoomState>(c);
    if (s == nullptr) return ERR_MEM;
    if ((s->work = AllocBitMap(w, h)) == nullptr) return ERR_MEM;
    if (c->newMask != nullptr) {
      if ((s->mask = AllocMask(w, h, true)) == nullptr) return ERR_MEM;
    } else if (c->newAlpha != nullptr) {
      if ((s->alpha = AllocAlphaChannel(w, h, true)) == nullptr) return ERR_MEM;
    }
    if ((s->mask != nullptr || s->alpha != nullptr) && c->oldPicture != nullptr &&
        !c->realtimeLayer && (s->second = AllocBitMap(w, h)) == nullptr) {
      return ERR_MEM;
    }
    // Reversed, either effect coarsens the layer away in one half.
    c->stepCount = TwoHalves(c) && !c->reverse ? 2 * kHalf + 1 : kHalf + 1;
    return 0;
  }
  if (c->phase != 1 && c->phase != 2) return 0;
  auto* s = FXState<PixelZoomState>(c);
  const bool seek = c->phase == 2;
  const int32_t n = seek ? c->frame : c->frame + 1;
  if (!seek && c->frame == 0) FXShowLayerNow(c);
  if (c->bgpicEmulation && c->effect == kPixelZoom2) {
    // The emulated BGPic and the picture beneath follow their layers: both while the old
    // picture shows, the new one after.
    FXRedrawLayerBuffers(c, n < kHalf && !c->reverse ? 3 : 2);
  }
  const Shown shown = FrameOf(c, n);
  const int32_t quiet = seek || c->recording || c->layerTransformed
                            ? static_cast<int32_t>(kFXBltNoRefresh)
                            : 0;
  int32_t code = 0;
  if (shown.picture == nullptr) {
    if (Layered(c)) {
      qvPlaneSet& r = c->layer->current->render;
      FXBltLayered(c->newPicture, 0, 0, r.bitmap, r.mask, r.alpha, 0, 0, w, h, nullptr, nullptr, c,
                   kFXBltClear | quiet);
    }
  } else {
    const bool isNew = shown.picture == c->newPicture;
    const qvBitMap* from = shown.picture;
    const qvPlane* mask = isNew ? c->newMask : nullptr;
    const qvPlane* alpha = isNew && mask == nullptr ? c->newAlpha : nullptr;
    Pixelate(c, s, shown.block, &from, &mask, &alpha);
    code = FXBltPiece(c, from, mask, alpha, 0, 0, 0, 0, w, h, &s->second, quiet);
  }
  if (code != 0 || seek) return code;
  if (shown.last) *done = 1;
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

void FXFreePixelZoom(qvFXContext* c, int32_t completed) {
  (void)completed;
  auto* s = FXState<PixelZoomState>(c);
  if (s == nullptr) return;
  FreeBitMap(s->work);
  FreeBitMap(s->second);
  FreeMaskOrAlpha(s->mask);
  FreeMaskOrAlpha(s->alpha);
  *s = PixelZoomState{};
}

}  // namespace qv
