// CROSSFADE, FADE and BLEND: whole pictures mixed by a level. A crossfade mixes the old picture
// into the new one by a level that rises to 255; FADE tints the old picture towards a colour and
// then the new picture back out of it; BLEND tints the new picture towards the colour and back.
// The level of frame n is n x the step, so every frame is a function of its number and the
// effects seek.
//
// In real-time layer mode nothing is mixed by hand: the layer's render takes the new picture once
// and its alpha (the picture's own opacity scaled by the level) does the crossfade; FADE and BLEND
// show the colour appearing through the alpha in one half and the tinted picture in the other.
// Every frame hands its opacity to the layer's fades through alphaLevel.
#include <algorithm>

#include "base/errors.h"
#include "base/random.h"
#include "display/bgpics.h"
#include "image/mask_ops.h"
#include "layers/layers.h"
#include "transitions/families.h"
#include "transitions/pieces.h"

namespace qv {

namespace {

constexpr int32_t kCrossFade = 115;
constexpr int32_t kFade = 116;

// The level step per frame: the named speeds, 10 for anything else below 1, at most `limit`.
int32_t LevelStep(int32_t speed, int32_t limit) {
  switch (speed) {
    case -2:
      return 20;
    case -3:
      return 5;
    default:
      break;
  }
  if (speed < 1) return 10;
  return std::min(speed, limit);
}

// Draws a work bitmap of the area's size to the output target.
int32_t DrawWhole(qvFXContext* c, const qvBitMap* from) {
  return FXDrawFrom(c, from, nullptr, nullptr, 0, 0, 0, 0, c->width, c->height);
}

struct CrossFadeState {
  int32_t level;
  qvBitMap* work;
  qvPlane* alpha;  // real-time layer mode: the new picture's own opacity
};

// The layer's render shows the new picture, whose opacity the level scales each frame.
int32_t FXPrepareCrossFadeLayer(qvFXContext* c, CrossFadeState* s) {
  qvPlaneSet* r = FXAlphaRender(c);
  if (r == nullptr) return ERR_WRONGUSAGE;
  s->alpha = AllocAlphaChannel(c->width, c->height, false);
  if (s->alpha == nullptr) return ERR_MEM;
  FXMakeAlpha(s->alpha, c->newMask, c->newAlpha, c->width, c->height);
  BltBitMap(c->newPicture, 0, 0, r->bitmap, 0, 0, c->width, c->height);
  return 0;
}

}  // namespace

int32_t FXStepCrossFade(qvFXContext* c, int32_t* done) {
  if (c->phase == 0) {
    auto* s = FXAllocState<CrossFadeState>(c);
    if (s == nullptr) return ERR_MEM;
    c->speed = LevelStep(c->speed, 120);
    if (c->realtimeLayer) {
      if (int32_t code = FXPrepareCrossFadeLayer(c, s); code != 0) return code;
    } else {
      s->work = AllocBitMap(c->width, c->height);
      if (s->work == nullptr) return ERR_MEM;
    }
    c->stepCount = FXStepCount(255, c->speed, 1);
    return 0;
  }
  if (c->phase != 1 && c->phase != 2) return 0;
  auto* s = FXState<CrossFadeState>(c);
  const bool seek = c->phase == 2;
  if (!seek && c->frame == 0) FXShowLayerNow(c);
  if (seek) {
    s->level = std::clamp(c->frame, 0, c->stepCount) * c->speed;
  } else {
    s->level += c->speed;
  }
  bool last = false;
  if (s->level > 254) {
    s->level = 255;
    last = true;
  }
  c->alphaLevel = c->reverse ? 255 - s->level : s->level;
  if (c->realtimeLayer) {
    qvPlaneSet* r = FXAlphaRender(c);
    if (r != nullptr && s->alpha != nullptr) {
      CombineAlphaChannels(s->alpha, r->alpha, c->alphaLevel, c->width, c->height);
      FXRefreshRender(c, r);
    }
  } else {
    // old + ((new - old) x level) >> 8: the old picture mixed into the new one by 255 - level.
    BltBitMap(c->newPicture, 0, 0, s->work, 0, 0, c->width, c->height);
    if (s->level != 255 && c->oldPicture != nullptr) {
      int32_t code = MixBitMaps(s->work, c->oldPicture, nullptr, 0, 0, 0, 0, c->width, c->height,
                                255 - s->level, nullptr, 0, 0);
      if (code != 0) return code;
    }
    if (int32_t code = DrawWhole(c, s->work); code != 0) return code;
  }
  if (seek) return 0;
  if (last) *done = 1;
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

void FXFreeCrossFade(qvFXContext* c, int32_t completed) {
  (void)completed;
  auto* s = FXState<CrossFadeState>(c);
  if (s == nullptr) return;
  FreeBitMap(s->work);
  FreeMaskOrAlpha(s->alpha);
  *s = CrossFadeState{};
}

namespace {

struct FadeState {
  int32_t level;  // L: 0-511, the tint rising to 255 and falling back
  uint32_t colour;
  qvBitMap* composite;
  qvBitMap* tinted;
  qvPlane* alpha;       // real-time layer mode: the new picture's own opacity
  bool colourInRender;  // real-time layer mode: the render holds the plain colour
};

// The tint of level L: L up to 255, then back down to 0 at 511.
int32_t TintOf(int32_t level) { return level < 256 ? level : 255 - (level % 256); }

// Whether the layer shows the colour through its alpha at the level (the colour appearing over
// the old picture, or, reversed, vanishing from it); otherwise it shows the tinted picture.
bool ShowsColourThroughAlpha(const qvFXContext* c, int32_t level) {
  if (c->reverse) return level >= 256;
  return c->effect == kFade && level < 256;
}

// The new picture's opacity; with `colour` the render holds the plain colour (and stays
// transparent until a frame scales the opacity), without it the render's alpha is the opacity.
int32_t FXPrepareFadeLayer(qvFXContext* c, FadeState* s, bool colour) {
  qvPlaneSet* r = FXAlphaRender(c);
  if (r == nullptr) return ERR_WRONGUSAGE;
  if (s->alpha == nullptr) {
    s->alpha = AllocAlphaChannel(c->width, c->height, false);
    if (s->alpha == nullptr) return ERR_MEM;
  }
  FXMakeAlpha(s->alpha, c->newMask, c->newAlpha, c->width, c->height);
  s->colourInRender = colour;
  if (colour) {
    FillBitMapRect(r->bitmap, 0, 0, c->width, c->height, s->colour);
  } else {
    BltBitMap(c->newPicture, 0, 0, r->bitmap, 0, 0, c->width, c->height);
    CombineAlphaChannels(s->alpha, r->alpha, 255, c->width, c->height);
  }
  return 0;
}

// One frame at the level, into the layer's render.
void DrawFadeLayer(qvFXContext* c, FadeState* s) {
  qvPlaneSet* r = FXAlphaRender(c);
  if (r == nullptr || s->alpha == nullptr) return;
  const int32_t t = TintOf(s->level);
  if (ShowsColourThroughAlpha(c, s->level)) {
    if (!s->colourInRender) {
      FillBitMapRect(r->bitmap, 0, 0, c->width, c->height, s->colour);
      s->colourInRender = true;
    }
    CombineAlphaChannels(s->alpha, r->alpha, t, c->width, c->height);
    c->alphaLevel = t;
  } else {
    BltBitMap(c->newPicture, 0, 0, r->bitmap, 0, 0, c->width, c->height);
    s->colourInRender = false;
    if (t > 0) TintBitMap(r->bitmap, 0, 0, c->width, c->height, s->colour, t);
    // The picture shows at its own opacity, also after a half that scaled it.
    CombineAlphaChannels(s->alpha, r->alpha, 255, c->width, c->height);
    c->alphaLevel = 255;
  }
  FXRefreshRender(c, r);
}

// One frame at the level, composed over the old picture.
int32_t DrawFadeFrame(qvFXContext* c, FadeState* s) {
  const int32_t t = TintOf(s->level);
  // FADE tints the old picture in its first half; the new one from the level past 255 on.
  const qvBitMap* source = c->effect == kFade && s->level <= 255 && c->oldPicture != nullptr
                               ? c->oldPicture
                               : c->newPicture;
  BltBitMap(source, 0, 0, s->tinted, 0, 0, c->width, c->height);
  if (t > 0) {
    int32_t code = TintBitMap(s->tinted, 0, 0, c->width, c->height, s->colour, t);
    if (code != 0) return code;
  }
  c->alphaLevel = ShowsColourThroughAlpha(c, s->level) ? t : 255;
  if ((c->newMask == nullptr && c->newAlpha == nullptr) || c->oldPicture == nullptr) {
    return DrawWhole(c, s->tinted);
  }
  // Transparent pixels of the new picture keep showing the old one.
  BltBitMap(c->oldPicture, 0, 0, s->composite, 0, 0, c->width, c->height);
  if (c->newMask != nullptr) {
    BltMaskBitMap(s->tinted, 0, 0, s->composite, 0, 0, c->width, c->height, c->newMask);
  } else {
    BltAlphaBitMap(s->tinted, 0, 0, s->composite, 0, 0, c->width, c->height, c->newAlpha);
  }
  return DrawWhole(c, s->composite);
}

// What shows before BLEND's first frame: the old picture, or a layer without its picture.
void ShowBeforeBlend(qvFXContext* c) {
  if (!c->realtimeLayer) {
    if (c->oldPicture != nullptr) DrawWhole(c, c->oldPicture);
    return;
  }
  qvPlaneSet* r = FXAlphaRender(c);
  if (r == nullptr) return;
  FillBytesRectKernel(r->alpha->data, 0, 0, c->width, c->height, r->alpha->bytesPerRow, 0);
  c->alphaLevel = 0;
  FXRefreshRender(c, r);
}

}  // namespace

int32_t FXStepFade(qvFXContext* c, int32_t* done) {
  if (c->phase == 0) {
    auto* s = FXAllocState<FadeState>(c);
    if (s == nullptr) return ERR_MEM;
    c->speed = LevelStep(c->speed, 255);
    if (c->parameter == kFXRandomParameter) c->parameter = Random() % 0x1000000;
    s->colour = static_cast<uint32_t>(c->parameter) & 0xFFFFFF;
    s->level = c->speed;
    if (c->realtimeLayer) {
      int32_t code = FXPrepareFadeLayer(c, s, c->effect == kFade && !c->reverse);
      if (code != 0) return code;
    } else {
      s->composite = AllocBitMap(c->width, c->height);
      s->tinted = AllocBitMap(c->width, c->height);
      if (s->composite == nullptr || s->tinted == nullptr) return ERR_MEM;
    }
    c->stepCount = FXStepCount(511 - c->speed, c->speed, 0);
    return 0;
  }
  if (c->phase != 1 && c->phase != 2) return 0;
  auto* s = FXState<FadeState>(c);
  const bool seek = c->phase == 2;
  if (!seek && c->frame == 0) FXShowLayerNow(c);
  if (seek) {
    s->level = std::clamp(c->frame, 0, c->stepCount) * c->speed;
    if (c->realtimeLayer) {
      const bool colour = c->reverse ? s->level > 256 : c->effect == kFade && s->level < 256;
      if (int32_t code = FXPrepareFadeLayer(c, s, colour); code != 0) return code;
    }
  }
  bool last = false;
  if (s->level >= 511) {
    s->level = 511;
    last = true;
  }
  if (seek && s->level == 0 && c->effect != kFade && !c->reverse) {
    // BLEND's frame 0 is the picture before its first frame, without the new one: at level 0
    // its rule would show the new picture untinted.
    ShowBeforeBlend(c);
  } else if (c->realtimeLayer) {
    DrawFadeLayer(c, s);
  } else if (int32_t code = DrawFadeFrame(c, s); code != 0) {
    return code;
  }
  // The next frame's level: frame n shows level n x the step, also after a seek.
  s->level += c->speed;
  if (seek) return 0;
  if (last) *done = 1;
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

void FXFreeFade(qvFXContext* c, int32_t completed) {
  (void)completed;
  auto* s = FXState<FadeState>(c);
  if (s == nullptr) return;
  FreeBitMap(s->composite);
  FreeBitMap(s->tinted);
  FreeMaskOrAlpha(s->alpha);
  *s = FadeState{};
}

}  // namespace qv
