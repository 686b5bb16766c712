// Anim layers: their frames, their pixels and the change of the frame they show.
#include "layers/anim_layers.h"

#include <algorithm>

#include "base/errors.h"
#include "display/anim_frames.h"
#include "layers/layer_style.h"

namespace qv {

namespace {

// The frame shown again as a new base state, also when it is the one shown (its pixels or the
// count changed).
int ShowFrame(qvScriptState* L, qvDisplay* display, qvBGPic* bgpic, qvLayer* layer, int32_t n,
              qvRectList* list) {
  qvLayerStyle style;
  InitLayerStyle(layer, &style);
  style.frame = n + 1;
  style.frameGiven = true;
  style.changed |= kRestyleObject;
  return ApplyLayerStyleCore(L, display, bgpic, layer, &style, list);
}

}  // namespace

int ResolveAnimLayerFrame(int32_t current, int32_t count, int32_t requested, int32_t* out) {
  if (count < 1) return ERR_ANIMFRAME;
  if (requested == 0) {
    *out = current >= 0 && current + 1 < count ? current + 1 : 0;
    return 0;
  }
  if (requested == -1) {
    *out = count - 1;
    return 0;
  }
  if (requested < 1 || requested > count) return ERR_ANIMFRAME;
  *out = requested - 1;
  return 0;
}

int FillAnimLayerState(qvScriptState* L, qvObjectId id, int32_t findFlags, int32_t n,
                       qvAnimLayerState* state) {
  qvAnimView anim;
  int code = FindAnimFrames(L, id, findFlags, &anim);
  if (code != 0) return code;
  if (n < 0 || n >= anim.frames) return ERR_ANIMFRAME;
  if (anim.fromDisk) {
    // Decoded once here: the compositor draws the state's own planes from now on.
    qvAnimFramePlanes frame;
    code = FetchAnimFramePlanes(anim, n, true, &frame);
    if (code != 0) return code;
    FreeBitMap(state->object.bitmap);
    FreeMaskOrAlpha(state->object.mask);
    FreeMaskOrAlpha(state->object.alpha);
    state->object = {frame.bitmap, frame.mask, frame.alpha};
  }
  state->width = anim.width;
  state->height = anim.height;
  state->frame = n;
  state->frameCount = anim.frames;
  return 0;
}

int AnimLayerPixels(qvScriptState* L, const qvLayer* layer, const qvLayerState* state,
                    qvLayerPixels* out) {
  *out = {};
  qvAnimView anim;
  // A layer keeps showing an anim the script freed or changed meanwhile: its copy is pending.
  int code = FindAnimFrames(L, layer->id, kAnimFindPending, &anim);
  if (code != 0) return code;
  const int32_t n = static_cast<const qvAnimLayerState*>(state)->frame;
  qvAnimFramePlanes frame;
  code = FetchAnimFramePlanes(anim, n, false, &frame);
  if (code != 0) return code;
  if (frame.owned) {
    // A disk anim's frame lives in the state; one decoded here would have no owner.
    ReleaseAnimFramePlanes(&frame);
    return ERR_WRONGUSAGE;
  }
  const int32_t w = state->width > 0 ? std::min(state->width, anim.width) : anim.width;
  const int32_t h = state->height > 0 ? std::min(state->height, anim.height) : anim.height;
  *out = {frame.bitmap, frame.mask, frame.alpha, w, h, 0, 0, false, false};
  return 0;
}

int SetAnimLayerFrame(qvScriptState* L, qvDisplay* display, qvBGPic* bgpic, qvLayer* layer,
                      int32_t n, qvRectList* list) {
  if (layer->kind != kObjectAnim) return ERR_NOANMLAYER;
  if (static_cast<const qvAnimLayerState*>(layer->base)->frame == n) return 0;
  return ShowFrame(L, display, bgpic, layer, n, list);
}

int AnimLayerFramesChanged(qvScriptState* L, qvDisplay* display, qvBGPic* bgpic, qvLayer* layer,
                           int32_t count) {
  if (layer->kind != kObjectAnim) return ERR_NOANMLAYER;
  const int32_t shown = static_cast<const qvAnimLayerState*>(layer->base)->frame;
  return ShowFrame(L, display, bgpic, layer, shown < count ? shown : 0, nullptr);
}

}  // namespace qv
