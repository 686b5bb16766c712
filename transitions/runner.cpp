// The transition runner (see transitions.h): the set-up of the new and old pictures, the frame
// loop, the asynchronous road and the drawing calls of the step functions.
//
// A transition of a plain layer (opaque, uncovered, without shadow, border or filters) runs
// composed: the picture of the layer's area with the layer and the one without it are
// recomposed through the layer stack once, and the effect reveals the one over the other in the
// window; the layer's own state changes (shown, hidden, removed) at the start or at the end.
//
// Every other layer transition runs in real-time layer mode: the effect draws into render planes
// of the layer's own (its pixels and their mask or alpha) in place of the layer's render, and each
// piece is recomposed through the layer stack, so that what stands over the layer, its
// transparency, shadow, border and filters follow the effect frame by frame; at the end the
// layer's own render comes back.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/errors.h"
#include "base/support.h"
#include "core/events.h"
#include "core/layer_system.h"
#include "display/async_draw.h"
#include "display/bgpics.h"
#include "display/brushes.h"
#include "display/displays.h"
#include "display/output.h"
#include "display/show.h"
#include "display/text_objects.h"
#include "layers/layer_draw.h"
#include "layers/layer_refresh.h"
#include "layers/layers.h"
#include "transitions/families.h"
#include "transitions/transitions.h"

namespace qv {

namespace {

FXFrameObserver gObserver = nullptr;
void* gObserverData = nullptr;

qvBitMap* NewCopy(const qvBitMap* from, int32_t width, int32_t height) {
  qvBitMap* b = AllocBitMap(width, height);
  if (b != nullptr) BltBitMap(from, 0, 0, b, 0, 0, width, height);
  return b;
}

// Runner-private state beside the context: what the composed road and the BGPic road keep.
struct RunState {
  qvFXContext c;
  qvDisplay* display;
  // The picture the effect starts from (the window shows it before frame 1).
  qvBitMap* startPicture;
  // A BGPic transition: the display's picture as the new BGPic made it, put back at the end.
  qvBitMap* displayPicture;
  bool composed;  // a layer transition (see the head of the file)
  bool finished;
  // The display double buffered until the runner ended it: its window shows the last flip, not
  // the picture drawn since, which the effect starts from.
  bool endedDoubleBuffer;
  // Real-time layer mode: the state whose render the effect took over, and what it had.
  qvLayerState* preparedState;
  qvPlaneSet savedRender, savedFiltered, savedBordered;
  qvPlane* savedShadowMask;
  // A flipped cut shape: the effect draws the mirrored window the filters read (`source`, in the
  // whole picture's frame), and the state's own window is put back at the end.
  bool mirroredSource;
  qvWholeRect source;
  int32_t savedFromX, savedFromY;
  // That window's silhouette (its mask or alpha) as the effect began, which the border reads.
  qvPlane* windowMask;
  qvPlane* windowAlpha;
  // A layer transition: whether the layer was hidden before the effect (a restart puts it back).
  int32_t layerStartHidden;
  // "bgpicemu" on a display that scales its layers: the emulated BGPic, rendered at the display's
  // scale for the effect, to be put back at its own size at the end (found again by its id, in
  // case the script freed it meanwhile).
  bool emulatedScaled;
  qvObjectId emulatedId;
};

// The picture the display shows over the rectangle (its layers and sprites recomposed), with the
// transition's layer hidden when asked; a rectangle reaching out of the target leaves black
// there. Null on a failed allocation.
qvBitMap* TakeArea(qvFXContext* c, qvDisplay* d, bool hideLayer) {
  qvBitMap* out = AllocClearedBitMap(c->width, c->height);
  if (out == nullptr) return nullptr;
  qvBGPic* target = OutputTarget();
  int32_t hidden = 0;
  if (c->layer != nullptr) {
    hidden = c->layer->hidden;
    c->layer->hidden = hideLayer ? 1 : 0;
  }
  const qvBitMap* composite = target != nullptr ? GetBGPicComposite(c->scriptState, d, target)
                                                : nullptr;
  if (c->layer != nullptr) c->layer->hidden = hidden;
  if (composite == nullptr) {
    FreeBitMap(out);
    return nullptr;
  }
  int32_t sx = c->x, sy = c->y, dx = 0, dy = 0, w = c->width, h = c->height;
  if (ClipBltRect(nullptr, &dx, &dy, &sx, &sy, &w, &h, c->width, c->height, target->width,
                  target->height, false)) {
    // ClipBltRect clips the destination; here the display is the source, so the roles swap.
    BltBitMap(composite, sx, sy, out, dx, dy, w, h);
  }
  return out;
}

// Puts a whole picture of the area into the window (layers on) or the display's picture.
void ShowWhole(qvFXContext* c, const qvBitMap* picture) {
  SafeBlt(c->scriptState, picture, 0, 0, nullptr, c->x, c->y, c->width, c->height, c->width,
          c->height, c->targetWidth, c->targetHeight, c->blitFlags, nullptr, nullptr,
          OutputTarget() != nullptr ? OutputTarget()->clipRegion : nullptr);
}

void LowerUseCount(qvFXContext* c) {
  if (c->useCount != nullptr && *c->useCount > 0) --*c->useCount;
  c->useCount = nullptr;
}

// ---- real-time layer mode ----

void FreePlaneSet(qvPlaneSet* set) {
  FreeBitMap(set->bitmap);
  FreeMaskOrAlpha(set->mask);
  FreeMaskOrAlpha(set->alpha);
  *set = {};
}

bool HasPartOffset(const qvLayer* layer) {
  return layer->kind == kObjectBrushPart || layer->kind == kObjectBGPicPart;
}

bool AnyFilterOn(const qvLayer* layer) {
  for (const qvFilterSlot& slot : layer->filters) {
    if (slot.on) return true;
  }
  return false;
}

// What the compositor builds from a layer's render (its filtered picture, its border, its
// shadow): dropped so that the next recomposition builds it from the render as the effect left it.
void DropBuiltPlanes(qvLayerState* state) {
  FreePlaneSet(&state->filtered);
  FreePlaneSet(&state->bordered);
  FreeMaskOrAlpha(state->shadowMask);
  state->shadowMask = nullptr;
}

// The layer needs its own render for the effect: whatever the stack does with its pixels beyond
// copying them (transparency, shadow, border, filters, a clip region, a layer over it, a scaled
// window), or whatever asks for it (the option, an asynchronous or emulating transition, the
// reversed effects that always do).
bool NeedsRealtime(const qvFXContext* c, const qvDisplay* d, const qvBGPic* target) {
  const qvLayer* layer = c->layer;
  return c->forceRealtimeLayers != 0 || c->async != 0 || c->bgpicEmulation != 0 ||
         layer->transparency != 0 || layer->shadow.on || layer->border.on ||
         layer->hasGeometryFilter != 0 || AnyFilterOn(layer) ||
         layer->current->clipRegion != nullptr || (d->autoScale != 0 && IsScaledBy(d)) ||
         (c->reverse && FXReverseForcesRealtime(c->effect)) || !IsLayerUncovered(target, layer);
}

// A flipped shape cut to what shows: its render is not what its filters read there, and the
// effect takes the mirrored window they do read as its new picture (the mask kept over the
// alpha, as for any other picture). False where the render serves.
bool TakeMirroredSource(RunState* s, int32_t* code) {
  qvFXContext* c = &s->c;
  const qvLayerState* state = c->layer->current;
  qvPlaneSet source{};
  qvWholeRect from{};
  s->mirroredSource = false;
  *code = LayerEffectSource(c->scriptState, s->display, c->layer, state, &source, &from);
  if (*code != 0 || source.bitmap == nullptr) return *code != 0;
  s->mirroredSource = true;
  s->source = from;
  c->newPicture = source.bitmap;
  c->ownsNewPicture = 1;
  if (source.mask != nullptr) {
    FreeMaskOrAlpha(source.alpha);
    c->newMask = source.mask;
    c->ownsNewMask = 1;
  } else if (source.alpha != nullptr) {
    c->newAlpha = source.alpha;
    c->ownsNewAlpha = 1;
  }
  c->x = state->drawX;
  c->y = state->drawY;
  c->width = static_cast<int32_t>(from.width);
  c->height = static_cast<int32_t>(from.height);
  return true;
}

// The layer's pixels as the display draws them (its render at its transform and scale, else its
// object's part), copied into an owned new picture with their mask or alpha.
int32_t TakeLayerPicture(RunState* s) {
  qvFXContext* c = &s->c;
  const qvLayerState* state = c->layer->current;
  int32_t code = 0;
  if (TakeMirroredSource(s, &code)) return code;
  qvLayerPixels px{};
  code = GetLayerObjectBitmaps(c->scriptState, c->layer, state, false, true, -1, &px);
  if (code != 0) return code;
  if (px.bitmap == nullptr || px.width < 1 || px.height < 1) return ERR_WRONGUSAGE;
  const int32_t w = px.width, h = px.height;
  c->newPicture = AllocBitMap(w, h);
  if (c->newPicture == nullptr) return ERR_MEM;
  c->ownsNewPicture = 1;
  BltBitMap(px.bitmap, px.srcX, px.srcY, c->newPicture, 0, 0, w, h);
  if (px.mask != nullptr) {
    c->newMask = AllocMask(w, h, true);
    if (c->newMask == nullptr) return ERR_MEM;
    c->ownsNewMask = 1;
    BltPlane(px.mask, px.srcX, px.srcY, c->newMask, 0, 0, w, h, 2);
  } else if (px.alpha != nullptr) {
    c->newAlpha = AllocAlphaChannel(w, h, true);
    if (c->newAlpha == nullptr) return ERR_MEM;
    c->ownsNewAlpha = 1;
    CopyAlphaRect(px.alpha, px.srcX, px.srcY, c->newAlpha, 0, 0, w, h, 1, -1);
  }
  c->x = state->drawX;
  c->y = state->drawY;
  c->width = w;
  c->height = h;
  return 0;
}

// Gives the layer's current state render planes of the effect's own: transparent for an effect
// that reveals, the whole picture for one that removes it. The state's own planes are kept aside.
int32_t PrepareLayer(RunState* s) {
  qvFXContext* c = &s->c;
  qvLayerState* state = c->layer->current;
  if (HasPartOffset(c->layer)) {
    auto* part = static_cast<qvBrushLayerState*>(state);
    c->savedPartOffset[0] = part->partX;
    c->savedPartOffset[1] = part->partY;
    part->partX = part->partY = 0;
  }
  s->savedRender = state->render;
  s->savedFiltered = state->filtered;
  s->savedBordered = state->bordered;
  s->savedShadowMask = state->shadowMask;
  state->render = state->filtered = state->bordered = {};
  state->shadowMask = nullptr;
  s->savedFromX = state->filteredFromX;
  s->savedFromY = state->filteredFromY;
  if (s->mirroredSource) {
    state->renderIsSource = 1;
    state->cutMask = s->savedRender.mask;
    state->cutAlpha = s->savedRender.alpha;
    state->filteredFromX = static_cast<int32_t>(s->source.x);
    state->filteredFromY = static_cast<int32_t>(s->source.y);
  }
  s->preparedState = state;
  c->layerPrepared = 1;
  const int32_t w = c->width, h = c->height;
  if (s->mirroredSource) {
    // The window's own silhouette, kept as it is now (the effect may change its new picture's).
    if (c->newMask != nullptr) {
      s->windowMask = AllocMask(w, h, true);
      if (s->windowMask == nullptr) return ERR_MEM;
      BltPlane(c->newMask, 0, 0, s->windowMask, 0, 0, w, h, 2);
    } else if (c->newAlpha != nullptr) {
      s->windowAlpha = AllocAlphaChannel(w, h, true);
      if (s->windowAlpha == nullptr) return ERR_MEM;
      CopyAlphaRect(c->newAlpha, 0, 0, s->windowAlpha, 0, 0, w, h, 1, -1);
    }
    state->windowMask = s->windowMask;
    state->windowAlpha = s->windowAlpha;
  }
  qvPlaneSet& render = state->render;
  render.bitmap = AllocClearedBitMap(w, h);
  if (render.bitmap == nullptr) return ERR_MEM;
  const bool alphaEffect = FXIsAlphaEffect(c->effect);
  const bool removing = c->objectType == kFXHideLayer || c->objectType == kFXRemoveLayer;
  if (c->newAlpha == nullptr && !alphaEffect) {
    // An effect that paints the whole area (it moves the old picture) needs no mask.
    if (FXEffectRow(c->effect).objects) {
      render.mask = AllocMask(w, h, true);
      if (render.mask == nullptr) return ERR_MEM;
      if (c->newMask != nullptr && c->async) {
        c->workMask = AllocMask(w, h, true);
        if (c->workMask == nullptr) return ERR_MEM;
      }
    }
  } else {
    render.alpha = AllocAlphaChannel(w, h, true);
    if (render.alpha == nullptr) return ERR_MEM;
    if (c->async) {
      c->workAlpha = AllocAlphaChannel(w, h, true);
      if (c->workAlpha == nullptr) return ERR_MEM;
    }
    if (alphaEffect && removing) {
      BltBitMap(c->newPicture, 0, 0, render.bitmap, 0, 0, w, h);
      FXMakeAlpha(render.alpha, c->newMask, c->newAlpha, w, h);
      return 0;
    }
  }
  if (removing) {
    FXBltLayered(c->newPicture, 0, 0, render.bitmap, render.mask, render.alpha, 0, 0, w, h,
                 c->newMask, c->newAlpha, c, kFXBltNoRefresh);
  } else if (render.mask != nullptr || (render.alpha != nullptr && !alphaEffect)) {
    // Under the cleared mask or alpha the render holds the picture, not black: a filter that
    // reads hidden pixels (a blur at the edge of what shows) then sees the same whether the
    // frame was reached frame by frame, each piece copied over its own rectangle, or by a seek
    // that copies the whole area at once.
    BltBitMap(c->newPicture, 0, 0, render.bitmap, 0, 0, w, h);
  }
  return 0;
}

// Real-time layer mode ends: the effect's planes go and the layer's own come back. A state the
// layer system replaced meanwhile keeps its new planes, and the kept ones go.
void RestoreLayer(RunState* s) {
  qvFXContext* c = &s->c;
  if (!c->layerPrepared) return;
  c->layerPrepared = 0;
  qvLayerState* state = s->preparedState;
  s->preparedState = nullptr;
  if (c->layer != nullptr && state != nullptr && c->layer->current == state) {
    FreePlaneSet(&state->render);
    DropBuiltPlanes(state);
    state->render = s->savedRender;
    state->filtered = s->savedFiltered;
    state->bordered = s->savedBordered;
    state->shadowMask = s->savedShadowMask;
    state->renderIsSource = 0;
    state->cutMask = state->cutAlpha = state->windowMask = state->windowAlpha = nullptr;
    state->filteredFromX = s->savedFromX;
    state->filteredFromY = s->savedFromY;
    if (HasPartOffset(c->layer)) {
      auto* part = static_cast<qvBrushLayerState*>(state);
      part->partX = c->savedPartOffset[0];
      part->partY = c->savedPartOffset[1];
    }
  } else {
    FreePlaneSet(&s->savedRender);
    FreePlaneSet(&s->savedFiltered);
    FreePlaneSet(&s->savedBordered);
    FreeMaskOrAlpha(s->savedShadowMask);
  }
  s->savedRender = s->savedFiltered = s->savedBordered = {};
  s->savedShadowMask = nullptr;
  FreeMaskOrAlpha(s->windowMask);
  FreeMaskOrAlpha(s->windowAlpha);
  s->windowMask = s->windowAlpha = nullptr;
  if (c->layer != nullptr) {
    c->layer->shadowFade = 0;
    c->layer->layerFade = 0;
  }
}

// The rectangle of the target recomposed through its layers into the window and shown there.
void RecomposeRect(qvFXContext* c, qvDisplay* d, qvBGPic* target, int32_t x, int32_t y,
                   int32_t width, int32_t height) {
  RedrawLayers(c->scriptState, d, target, d->windowBitmap, x, y, width, height, 0, kRecomposeAll);
  RefreshDisplayRect(d->windowBitmap, x, y, d, x, y, width, height, kRefreshStretch);
}

// What a recomposition costs beyond its pixels (the walk down the stack, the window's refresh),
// counted as pixels recomposed: a rough figure, which only weighs rectangles against their bounds.
constexpr int64_t kRecomposeCallPixels = 4096;

int64_t AreaOf(const int32_t* r) { return int64_t{r[2]} * r[3]; }

// A rectangle of the target (cut to it) the frame changed, kept for FlushGatheredRefresh: joined
// to one kept already when the pixels between them cost less than a recomposition of their own
// (the pieces of a band of stripes, one above the other), else kept beside them.
void GatherRect(qvFXDirtyArea* a, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (a->count == 0) {
    a->left = x;
    a->top = y;
    a->right = x + width;
    a->bottom = y + height;
  } else {
    a->left = std::min(a->left, x);
    a->top = std::min(a->top, y);
    a->right = std::max(a->right, x + width);
    a->bottom = std::max(a->bottom, y + height);
  }
  if (a->count > qvFXDirtyArea::kMaxRects) return;  // the bounds alone count
  const int64_t area = int64_t{width} * height;
  for (int32_t i = 0; i < a->count; ++i) {
    int32_t* r = a->rects[i];
    const int32_t x1 = std::min(r[0], x), y1 = std::min(r[1], y);
    const int32_t x2 = std::max(r[0] + r[2], x + width), y2 = std::max(r[1] + r[3], y + height);
    const int64_t joined = int64_t{x2 - x1} * (y2 - y1);
    if (joined - AreaOf(r) - area > kRecomposeCallPixels) continue;
    a->pixels += joined - AreaOf(r);
    r[0] = x1;
    r[1] = y1;
    r[2] = x2 - x1;
    r[3] = y2 - y1;
    return;
  }
  if (a->count == qvFXDirtyArea::kMaxRects) {
    a->count = qvFXDirtyArea::kMaxRects + 1;
    return;
  }
  int32_t* r = a->rects[a->count++];
  r[0] = x;
  r[1] = y;
  r[2] = width;
  r[3] = height;
  a->pixels += area;
}

// What the frame changed so far brought to the window: its few rectangles one by one, or their
// bounds at once when there were many or the pixels between them cost less than the calls.
void FlushGatheredRefresh(qvFXContext* c) {
  qvFXDirtyArea& a = c->dirty;
  if (a.count == 0) return;
  qvDisplay* d = CurrentDisplay();
  qvBGPic* target = OutputTarget();
  const int32_t count = a.count;
  const int64_t pixels = a.pixels;
  int32_t rects[qvFXDirtyArea::kMaxRects][4];
  std::memcpy(rects, a.rects, sizeof(rects));
  const int32_t left = a.left, top = a.top, right = a.right, bottom = a.bottom;
  a.count = 0;
  a.pixels = 0;
  if (d == nullptr || target == nullptr || d->windowBitmap == nullptr) return;
  const int64_t bounds = int64_t{right - left} * (bottom - top);
  if (count > qvFXDirtyArea::kMaxRects || (count - 1) * kRecomposeCallPixels >= bounds - pixels) {
    RecomposeRect(c, d, target, left, top, right - left, bottom - top);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    RecomposeRect(c, d, target, rects[i][0], rects[i][1], rects[i][2], rects[i][3]);
  }
}

// The render planes the effect draws into, or null outside real-time layer mode.
qvLayerState* EffectState(const qvFXContext* c) {
  if (!c->realtimeLayer || !c->layerPrepared || c->layer == nullptr) return nullptr;
  qvLayerState* state = c->layer->current;
  return state != nullptr && state->render.bitmap != nullptr ? state : nullptr;
}

// The layer's whole area recomposed (its shadow and border too).
void RefreshWholeLayer(qvFXContext* c) {
  qvLayerState* state = EffectState(c);
  if (state == nullptr) return;
  FXRefreshRect(c, state->render.bitmap, 0, 0, state->drawX, state->drawY,
                state->render.bitmap->width, state->render.bitmap->height, kFXBltWholeLayer);
}

// The layer's final action: shown, hidden or removed.
void FinishLayer(RunState* s) {
  qvFXContext* c = &s->c;
  if (c->layer == nullptr || c->layerActionDone) return;
  qvBGPic* target = OutputTarget();
  c->layerActionDone = 1;
  if (c->objectType == kFXHideLayer) {
    c->layer->hidden = 1;
    if (target != nullptr) RefreshLayerArea(c->scriptState, target, c->layer);
  } else if (c->objectType == kFXRemoveLayer) {
    if (target != nullptr) DeleteLayerRecord(c->scriptState, target, c->layer, false);
    c->layer = nullptr;
  } else {
    c->layer->hidden = 0;
    c->layer->skipDraw = 0;
    if (target != nullptr) RefreshLayerArea(c->scriptState, target, c->layer);
  }
}

// A layer standing for another BGPic on a display that scales its layers shows that BGPic's part
// at the display's scale: the BGPic is rendered so too, with its layers, so that what the effect
// composes of it has the layer's size and scale. Its layers-changed mark stays as it was: the
// layers look as they did, only larger.
int32_t ScaleEmulatedBGPic(RunState* s, qvDisplay* d) {
  qvFXContext* c = &s->c;
  qvBGPic* e = c->emulatedBGPic;
  if (e == nullptr || e == d->bgpic || e->width != e->originalWidth ||
      e->height != e->originalHeight) {
    return 0;
  }
  const int32_t width = e->width, height = e->height, changed = e->layersChanged;
  int32_t code = RebuildDisplayBGPic(c->scriptState, d, e);
  e->layersChanged = changed;
  if (e->width != width || e->height != height) {
    s->emulatedScaled = true;
    s->emulatedId = {e->header.id, e->header.handle};
  }
  return code;
}

// The emulated BGPic at its own size again, its layers as before the effect.
void UnscaleEmulatedBGPic(RunState* s) {
  if (!s->emulatedScaled) return;
  s->emulatedScaled = false;
  qvBGPic* e = nullptr;
  if (FindBGPic(s->c.scriptState, s->emulatedId, &e, 0) != 0 || e != s->c.emulatedBGPic) return;
  const int32_t changed = e->layersChanged;
  UnscaleBGPic(e);
  RevertLayerStates(s->c.scriptState, e);
  e->layersChanged = changed;
}

// The end of a transition that ran (or was completed) to its end.
void Finish(RunState* s) {
  qvFXContext* c = &s->c;
  if (s->finished) return;
  s->finished = true;
  qvDisplay* d = s->display;
  if (c->objectType == kFXBGPic && !c->sizeChanged && d == CurrentDisplay()) {
    // The display's own picture comes back (the effect drew into it), and the window shows the
    // new background whole.
    if (s->displayPicture != nullptr && d->displayBitmap != nullptr) {
      BltBitMap(s->displayPicture, 0, 0, d->displayBitmap, 0, 0, s->displayPicture->width,
                s->displayPicture->height);
      if (IsScaledDisplay(d) && d->windowBitmap != nullptr) {
        BltBitMap(s->displayPicture, 0, 0, d->windowBitmap, 0, 0, s->displayPicture->width,
                  s->displayPicture->height);
      }
    }
    RefreshDisplayRect(c->newPicture, 0, 0, d, 0, 0, c->width, c->height,
                       kRefreshStretch | kRefreshWholePicture);
  }
  LowerUseCount(c);
  RestoreLayer(s);
  FinishLayer(s);
}

void FreeContext(RunState* s, int32_t completed) {
  qvFXContext* c = &s->c;
  // A BGPic transition that failed after its background was changed (an effect that refuses,
  // a break): the display shows the new background whole rather than half an effect.
  if (!completed && !s->finished && c->objectType == kFXBGPic && s->displayPicture != nullptr &&
      s->display == CurrentDisplay() && s->display->displayBitmap != nullptr) {
    BltBitMap(s->displayPicture, 0, 0, s->display->displayBitmap, 0, 0, s->displayPicture->width,
              s->displayPicture->height);
    if (c->newPicture != nullptr) {
      RefreshDisplayRect(c->newPicture, 0, 0, s->display, 0, 0, c->width, c->height,
                         kRefreshStretch | kRefreshWholePicture);
    }
  }
  LowerUseCount(c);
  RestoreLayer(s);
  UnscaleEmulatedBGPic(s);
  if (c->privateState != nullptr) {
    if (c->cleanup != nullptr) c->cleanup(c, completed);
    std::free(c->privateState);
    c->privateState = nullptr;
  }
  if (c->ownsNewPicture) FreeBitMap(c->newPicture);
  if (c->ownsNewMask) FreeMaskOrAlpha(c->newMask);
  if (c->ownsNewAlpha) FreeMaskOrAlpha(c->newAlpha);
  FreeBitMap(c->oldPicture);
  FreeBitMap(c->beforePicture);
  FreeMaskOrAlpha(c->workMask);
  FreeMaskOrAlpha(c->workAlpha);
  FreeBitMap(c->workFill);
  FreeBitMap(s->startPicture);
  FreeBitMap(s->displayPicture);
  // A shown layer whose effect failed stays hidden rather than half drawn.
  if (!completed && c->layer != nullptr && !c->layerActionDone && c->objectType == kFXLayer &&
      c->layer->hidden == 0 && !s->finished) {
    c->layer->hidden = 1;
    if (OutputTarget() != nullptr) RefreshLayerArea(c->scriptState, OutputTarget(), c->layer);
  }
  delete s;
}

// A step draws with its refreshes gathered, and the window shows its frame when it returns; one
// run while another draws adds to the outer one's, which shows them.
int32_t GatheredStep(qvFXContext* c, int32_t* done) {
  if (c->dirty.gathering) return c->step(c, done);
  c->dirty = {};
  c->dirty.gathering = 1;
  int32_t code = c->step(c, done);
  FlushGatheredRefresh(c);
  c->dirty.gathering = 0;
  return code;
}

int32_t CallStep(RunState* s, int32_t* done) {
  qvFXContext* c = &s->c;
  int32_t code = GatheredStep(c, done);
  if (code == 0 && c->phase == 1 && gObserver != nullptr) gObserver(c, gObserverData);
  return code;
}

// Replays the effect from its start to frame n (the seek of an effect that cannot seek): the
// start picture goes back and the frames are drawn again.
int32_t ReplayTo(RunState* s, int32_t n) {
  qvFXContext* c = &s->c;
  qvLayerState* state = EffectState(c);
  int32_t recording = c->recording;
  if (state != nullptr) {
    // In the layer's render, unseen: cleared (whole again for an effect that removes), the
    // frames drawn again, and the layer's area refreshed by the object when it draws the frame.
    qvPlaneSet& r = state->render;
    FXBltLayered(c->newPicture, 0, 0, r.bitmap, r.mask, r.alpha, 0, 0, r.bitmap->width,
                 r.bitmap->height, nullptr, nullptr, c,
                 kFXBltClear | kFXBltNoRefresh | (c->reverse ? kFXBltOpaque : 0));
    c->recording = 1;
  } else if (s->startPicture != nullptr) {
    ShowWhole(c, s->startPicture);
  }
  c->frame = 0;
  int32_t done = 0, code = 0;
  for (int32_t i = 0; i < n && !done && code == 0; ++i) code = c->step(c, &done);
  c->recording = recording;
  if (code != 0) return code;
  c->frame = n;
  return 0;
}

int32_t SeekTo(RunState* s, int32_t n) {
  qvFXContext* c = &s->c;
  n = std::clamp(n, 0, c->stepCount);
  if (FXEffectRow(c->effect).seekable) {
    // The families show a layer that the effect shows on their first frame, which a seek past
    // the start skips: the layer appears here instead, so that the frame sought and the ones
    // after it show it as the frames in a row do.
    if (n > 0) FXShowLayerNow(c);
    c->phase = 2;
    c->frame = n;
    int32_t code = GatheredStep(c, nullptr);
    c->phase = 1;
    return code;
  }
  return ReplayTo(s, n);
}

// ---- the asynchronous drawing object's routines ----

int32_t AsyncStep(qvScriptState*, void* data, int32_t* finished) {
  auto* s = static_cast<RunState*>(data);
  qvFXContext* c = &s->c;
  if (c->bgpicEmulation && EffectState(c) != nullptr) {
    // The emulated BGPic's layers changed since the last frame: the picture follows, and the
    // frames drawn so far are drawn again from it. Rendered at the display's scale, its layers
    // are too (one added meanwhile was rendered at its own size).
    if (s->emulatedScaled && c->emulatedBGPic->layersChanged) {
      int32_t code = RebuildDisplayBGPic(c->scriptState, s->display, c->emulatedBGPic);
      if (code != 0) return code;
    }
    if (FXRedrawLayerBuffers(c, 2) & 2) {
      int32_t code = SeekTo(s, c->frame);
      if (code != 0) return code;
      RefreshWholeLayer(c);
    }
    c->x = c->layer->current->drawX;
    c->y = c->layer->current->drawY;
  }
  int32_t done = 0;
  int32_t code = CallStep(s, &done);
  if (code == 0 && done) *finished = 1;
  return code;
}

void AsyncFinish(qvScriptState*, void* data, int32_t* finished) {
  auto* s = static_cast<RunState*>(data);
  qvFXContext* c = &s->c;
  // Completed at once: the area shows the new picture whole; a scroll's picture or layer is put
  // at its end (a picture drawn whole there would leave the one on its way behind).
  if (!*finished) {
    if (FXIsScroll(c->effect)) {
      FXScrollToEnd(c);
    } else {
      ShowWhole(c, c->newPicture);
    }
  }
  Finish(s);
  *finished = 1;
}

void AsyncRelease(qvScriptState*, void* data, int32_t finished) {
  FreeContext(static_cast<RunState*>(data), finished);
}

// The layer of a real-time effect was rendered again (a new size, a new object): the effect takes
// its pixels again, and at a new size starts its geometry again at the same share of its frames.
int32_t Reprepare(RunState* s) {
  qvFXContext* c = &s->c;
  if (!c->realtimeLayer || c->layer == nullptr || c->layer->current == nullptr) return 0;
  const int32_t oldWidth = c->width, oldHeight = c->height;
  const int32_t oldFrame = c->frame, oldCount = std::max(c->stepCount, 1);
  if (s->emulatedScaled) {
    // The display's scale changed: the emulated BGPic follows the layer to it.
    int32_t code = RebuildDisplayBGPic(c->scriptState, s->display, c->emulatedBGPic);
    if (code != 0) return code;
  }
  RestoreLayer(s);
  if (c->ownsNewPicture) FreeBitMap(c->newPicture);
  if (c->ownsNewMask) FreeMaskOrAlpha(c->newMask);
  if (c->ownsNewAlpha) FreeMaskOrAlpha(c->newAlpha);
  c->newPicture = nullptr;
  c->newMask = c->newAlpha = nullptr;
  c->ownsNewPicture = c->ownsNewMask = c->ownsNewAlpha = 0;
  FreeMaskOrAlpha(c->workMask);
  FreeMaskOrAlpha(c->workAlpha);
  c->workMask = c->workAlpha = nullptr;
  int32_t code = TakeLayerPicture(s);
  if (code == 0) code = PrepareLayer(s);
  if (code != 0) return code;
  int32_t frame = oldFrame;
  if (c->width != oldWidth || c->height != oldHeight) {
    if (c->privateState != nullptr) {
      if (c->cleanup != nullptr) c->cleanup(c, 0);
      std::free(c->privateState);
      c->privateState = nullptr;
    }
    c->speed = c->givenSpeed;
    c->phase = 0;
    c->frame = 0;
    c->reseeking = 1;
    code = c->step(c, nullptr);
    c->reseeking = 0;
    c->phase = 1;
    if (code != 0) return code;
    c->stepCount = std::max(c->stepCount, 1);
    frame = static_cast<int32_t>(
        std::lround(static_cast<double>(c->stepCount) * oldFrame / oldCount));
    frame = std::clamp(frame, 1, c->stepCount);
  }
  code = SeekTo(s, frame);
  if (code == 0 && !c->recording) RefreshWholeLayer(c);
  return code;
}

intptr_t AsyncMessage(int32_t message, intptr_t* argument, void* data) {
  auto* s = static_cast<RunState*>(data);
  qvFXContext* c = &s->c;
  switch (message) {
    case kAsyncDrawLayerRemoved:
      if (argument != nullptr && reinterpret_cast<qvLayer*>(*argument) == c->layer) {
        // The layer went from under the effect: nothing is left to show or remove.
        c->layer = nullptr;
        c->layerActionDone = 1;
      }
      return 0;
    case kAsyncDrawLayerRendered:
      if (argument != nullptr && reinterpret_cast<qvLayer*>(*argument) == c->layer) {
        return Reprepare(s);
      }
      return 0;
    case kAsyncDrawFrameCount:
      return c->stepCount;
    case kAsyncDrawCurrentFrame:
      return c->frame;
    case kAsyncDrawGoToFrame:
      return argument != nullptr ? SeekTo(s, static_cast<int32_t>(*argument)) : 0;
    case kAsyncDrawDrawCurrent:
      RefreshWholeLayer(c);
      return 0;
    case kAsyncDrawObjectInUse:
      if (argument != nullptr) *argument = reinterpret_cast<intptr_t>(c->layer);
      return 0;
    case kAsyncDrawRecording:
      c->recording = argument != nullptr ? static_cast<int32_t>(*argument) : 0;
      return 0;
    case kAsyncDrawBusy:
      // Standing for another BGPic, the effect composes that BGPic's layers as it goes: busy
      // while it does, which keeps layers from being switched on or off under it.
      return c->bgpicEmulation ? reinterpret_cast<intptr_t>(c->emulatedBGPic) : 0;
    default:
      return 0;
  }
}

// ---- set-up ----

// Drawing must go to the display, or to the very object shown (whose selection then ends), or,
// for an asynchronous effect with layers on, to the display's own BGPic. *skip: a selection of
// another kind, where the transition does nothing and succeeds.
int32_t CheckOutput(qvFXContext* c, qvDisplay* d, bool* skip) {
  *skip = false;
  if (d->outputType == kOutputDisplay) return 0;
  const qvBGPic* target = OutputTarget();
  bool same = target != nullptr && target->header.id == c->objectId.number &&
              (c->objectId.handle == nullptr || target->object == c->objectId.handle ||
               target->header.handle == c->objectId.handle);
  switch (d->outputType) {
    case kOutputBGPic:
      if (c->objectType == kFXBGPic && same && target->objectKind == kObjectBGPic) {
        return EndSelectOutput(c->scriptState, d, false);
      }
      // With layers on, an asynchronous effect may run while the display's own BGPic is selected
      // for its layers: the script goes on drawing there between the frames, and the selection
      // stays.
      if (c->async && d->layersOn && target != nullptr && target == d->bgpic) return 0;
      return ERR_SELECTBG;
    case kOutputPicture:
      if (c->objectType == kFXBrush && same && target->objectKind == kObjectBrush) {
        return EndSelectOutput(c->scriptState, d, false);
      }
      if (d->doubleBuffer == 1) return ERR_ENDDOUBLEBUFFER;
      if (target != nullptr && target->objectKind == kObjectAnim) return ERR_SELECTANIM;
      return ERR_SELECTBRUSH;
    case kOutputMask:
      return ERR_SELECTMASK;
    case kOutputAlpha:
      return ERR_SELECTALPHACHANNEL;
    default:
      *skip = true;
      return 0;
  }
}

int32_t SetUpBGPic(RunState* s, qvDisplay* d) {
  qvFXContext* c = &s->c;
  qvBGPic* bgpic = nullptr;
  int32_t code = FindBGPic(c->scriptState, c->objectId, &bgpic, 0);
  if (code != 0) return code;
  const qvBGPic* target = OutputTarget();
  auto opaque = [](const qvBGPic* b) {
    return b != nullptr && b->transparentColour == -1 && b->current.mask == nullptr &&
           b->current.alpha == nullptr;
  };
  if (!opaque(bgpic) || !opaque(target)) return ERR_WRONGUSAGE;
  qvBGPicTransition t{};
  code = DisplayBGPicCore(c->scriptState, c->objectId, c->bgpicX, c->bgpicY, &t);
  if (code != 0) return code;
  c->newPicture = t.after;
  c->ownsNewPicture = 1;
  c->beforePicture = t.before;
  c->bgpicTarget = OutputTarget();
  c->width = d->bgpic->width;
  c->height = d->bgpic->height;
  c->x = c->y = 0;
  // The effect paints into the display's picture, which shows the old picture until it does;
  // the new one is kept to be put back at the end.
  s->displayPicture = NewCopy(d->displayBitmap, d->displayBitmap->width, d->displayBitmap->height);
  if (s->displayPicture == nullptr) return ERR_MEM;
  BltBitMap(t.before, 0, 0, d->displayBitmap, 0, 0, t.before->width, t.before->height);
  if (IsScaledDisplay(d) && d->windowBitmap != nullptr) {
    BltBitMap(t.before, 0, 0, d->windowBitmap, 0, 0, t.before->width, t.before->height);
  }
  if (s->endedDoubleBuffer) {
    RefreshDisplayRect(t.before, 0, 0, d, 0, 0, t.before->width, t.before->height,
                       kRefreshStretch | kRefreshWholePicture);
  }
  return 0;
}

// A brush or a BGPic part with layers on becomes a new top layer, shown through the effect.
int32_t MakeObjectLayer(RunState* s, int32_t kind) {
  qvFXContext* c = &s->c;
  qvObjectLayerArgs a;
  a.kind = kind;
  a.id = c->objectId;
  a.srcX = c->partX;
  a.srcY = c->partY;
  a.x = c->x;
  a.y = c->y;
  a.width = c->width;
  a.height = c->height;
  a.flags = kLayerCreateDisplayScale | 1;  // hidden until the effect shows it
  int32_t code = AddObjectLayer(c->scriptState, a);
  if (code != 0) return code;
  qvBGPic* target = OutputTarget();
  c->objectType = kFXLayer;
  c->objectId = {CountLayers(target), nullptr};
  c->madeLayer = 1;
  return 0;
}

// A brush or text object shown at (x, y): a new layer with layers on, else its planes are the
// new picture, kept in use while the effect runs.
int32_t UseObjectPicture(RunState* s, qvDisplay* d, int32_t kind, int32_t x, int32_t y,
                         int32_t width, int32_t height, int32_t* locked, qvPlaneSet planes) {
  qvFXContext* c = &s->c;
  c->x = x;
  c->y = y;
  c->width = width;
  c->height = height;
  if (d->layersOn) return MakeObjectLayer(s, kind);
  ++*locked;
  c->useCount = locked;
  c->newPicture = planes.bitmap;
  c->newMask = planes.mask;
  c->newAlpha = planes.alpha;
  return 0;
}

int32_t SetUpBrush(RunState* s, qvDisplay* d) {
  qvFXContext* c = &s->c;
  qvBrush* brush = nullptr;
  int32_t code = FindBrush(c->scriptState, c->objectId, &brush, kFindHardware);
  if (code != 0) return code;
  return UseObjectPicture(s, d, kObjectBrush, ResolveCoordX(c->x, brush->width, 0, 0.0),
                          ResolveCoordY(c->y, brush->height, 0, 0.0), brush->width, brush->height,
                          &brush->locked, {brush->bitmap, brush->mask, brush->alpha});
}

// A text object as a brush: its block's corner lies off the text's origin by its offsets.
int32_t SetUpTextObject(RunState* s, qvDisplay* d) {
  qvFXContext* c = &s->c;
  qvTextObject* object = nullptr;
  int32_t code = FindTextObject(c->scriptState, c->objectId, 0, &object);
  if (code != 0) return code;
  return UseObjectPicture(
      s, d, kObjectTextObject,
      SaturateToInt32(int64_t{ResolveCoordX(c->x, object->width, 0, 0.0)} + object->xOffset),
      SaturateToInt32(int64_t{ResolveCoordY(c->y, object->height, 0, 0.0)} + object->yOffset),
      object->width, object->height, &object->locked,
      {object->bitmap, object->mask, object->alpha});
}

int32_t SetUpBGPicPart(RunState* s, qvDisplay* d) {
  qvFXContext* c = &s->c;
  qvBGPic* bgpic = nullptr;
  int32_t code = FindBGPic(c->scriptState, c->objectId, &bgpic, 0);
  if (code != 0) return code;
  if (d->layersOn) {
    // The layer holds no more than the picture has from the part's corner on, as the part shown
    // without layers: a part asked larger would make a layer of that size, which a scroll carries
    // in over as many frames as its pixels.
    const int32_t pw = bgpic->width, ph = bgpic->height;
    c->partX = ResolveCoordX(c->partX, c->width, pw, 0.0);
    c->partY = ResolveCoordY(c->partY, c->height, ph, 0.0);
    if (c->partX < 0 || c->partY < 0) return ERR_NEGCOORDS;
    if (c->partX >= pw || c->partY >= ph) return ERR_COORDSRANGE;
    c->width = std::min(c->width, pw - c->partX);
    c->height = std::min(c->height, ph - c->partY);
    return MakeObjectLayer(s, kObjectBGPicPart);
  }
  qvDisplayObjectRequest r;
  r.kind = kObjectBGPicPart;
  r.id = c->objectId;
  r.srcX = c->partX;
  r.srcY = c->partY;
  r.x = c->x;
  r.y = c->y;
  r.width = c->width;
  r.height = c->height;
  r.flags = kShowNoDraw;
  qvBitMap* part = nullptr;
  bool allocated = false;
  code = DisplayObjectCore(c->scriptState, r, &part, &allocated);
  if (code != 0) return code;
  if (part == nullptr) return ERR_MEM;
  c->width = std::min(c->width, part->width);
  c->height = std::min(c->height, part->height);
  c->newPicture = allocated ? part : NewCopy(part, part->width, part->height);
  if (c->newPicture == nullptr) return ERR_MEM;
  c->ownsNewPicture = 1;
  ++bgpic->locked;
  c->useCount = &bgpic->locked;
  c->x = ResolveCoordX(c->x, c->width, 0, 0.0);
  c->y = ResolveCoordY(c->y, c->height, 0, 0.0);
  return 0;
}

// The effect draws into the layer's own render (see the head of the file).
int32_t SetUpRealtimeLayer(RunState* s) {
  qvFXContext* c = &s->c;
  c->realtimeLayer = 1;
  // A shape cut to what showed (moved while hidden, say) is made again where it shows now: the
  // effect takes what shows, and no recomposition makes it again under the effect.
  int32_t code = RenderShownPart(c->scriptState, s->display, OutputTarget(), c->layer);
  if (code == 0) code = TakeLayerPicture(s);
  if (code != 0) return code;
  const qvLayer* layer = c->layer;
  c->layerTransformed = layer->shadow.on || layer->border.on || layer->hasGeometryFilter != 0 ||
                                AnyFilterOn(layer)
                            ? 1
                            : 0;
  // The layer's area is refreshed once the effect has set its render up (see SetUp).
  return PrepareLayer(s);
}

// A scroll moves the layer itself, from where it stands (which the end of the effect gives back
// to it, also when the move is cut short) over the size of all it covers.
int32_t SetUpScrollLayer(RunState* s, qvDisplay* d, qvBGPic* target) {
  qvFXContext* c = &s->c;
  const qvLayerState* state = c->layer->previous != nullptr ? c->layer->previous
                                                            : c->layer->current;
  if (c->bgpicEmulation) {
    // The emulated BGPic's picture, as the layer shows it, with its own layers.
    int32_t code = TakeLayerPicture(s);
    if (code != 0) return code;
    FXRedrawLayerBuffers(c, 2);
  }
  qvLayerArea area = GetLayerBounds(d, target, c->layer, state);
  c->x = c->scrollX = state->x;
  c->y = c->scrollY = state->y;
  c->width = std::max(area.width, 1);
  c->height = std::max(area.height, 1);
  return 0;
}

int32_t SetUpLayer(RunState* s, qvDisplay* d) {
  qvFXContext* c = &s->c;
  if (!d->layersOn) return ERR_NOLAYERS;
  qvBGPic* target = OutputTarget();
  c->layer = LayerAt(target, c->objectId.number);
  if (c->layer == nullptr) return ERR_LAYERRANGE;
  if (IsUsedByAsyncDraw(c->layer)) return ERR_ALREADYASYNC;
  qvLayerState* state = c->layer->current;
  if (state == nullptr) return ERR_LAYERRANGE;
  s->layerStartHidden = c->layer->hidden;
  if (c->bgpicEmulation) {
    target->layersChanged = 0;
    int32_t code = ScaleEmulatedBGPic(s, d);
    if (code != 0) return code;
  }
  if (FXIsScroll(c->effect)) return SetUpScrollLayer(s, d, target);
  if (NeedsRealtime(c, d, target)) return SetUpRealtimeLayer(s);
  qvLayerArea area = GetLayerBounds(d, target, c->layer, state);
  c->x = area.x;
  c->y = area.y;
  c->width = std::max(area.width, 1);
  c->height = std::max(area.height, 1);
  s->composed = true;
  // Both pictures of the area: with the layer and without it. A shown layer starts from the
  // picture without it; a hidden or removed one from the picture with it.
  qvBitMap* with = TakeArea(c, d, false);
  qvBitMap* without = TakeArea(c, d, true);
  if (with == nullptr || without == nullptr) {
    FreeBitMap(with);
    FreeBitMap(without);
    return ERR_MEM;
  }
  if (c->reverse) {
    c->newPicture = without;
    s->startPicture = with;
  } else {
    c->newPicture = with;
    s->startPicture = without;
  }
  c->ownsNewPicture = 1;
  return 0;
}

// Outside a layer, an object with a mask or an alpha channel is first composed over the picture
// of its area, for the effects that would otherwise lose its transparency.
int32_t Flatten(RunState* s, qvDisplay* d) {
  qvFXContext* c = &s->c;
  if (c->newMask == nullptr && c->newAlpha == nullptr) return 0;
  if (FXEffectRow(c->effect).keepsTransparency) return 0;
  // The compositor filters a real-time layer's render: composed over the area, the picture
  // beneath would be filtered with it (a flip showed the old picture mirrored in the layer).
  if (c->realtimeLayer && c->layerPrepared && AnyFilterOn(c->layer)) return 0;
  qvBitMap* flat = TakeArea(c, d, false);
  if (flat == nullptr) return ERR_MEM;
  int32_t code = SafeBlt(c->scriptState, c->newPicture, 0, 0, flat, 0, 0, c->width, c->height,
                         c->width, c->height, c->width, c->height,
                         kBltNoClip | kBltIgnoreSprites | kBltKeepPlanes | kBltNoRefresh,
                         c->newMask, c->newAlpha, nullptr);
  if (code != 0) {
    FreeBitMap(flat);
    return code;
  }
  if (c->ownsNewPicture) FreeBitMap(c->newPicture);
  if (c->ownsNewMask) FreeMaskOrAlpha(c->newMask);
  if (c->ownsNewAlpha) FreeMaskOrAlpha(c->newAlpha);
  c->newPicture = flat;
  c->ownsNewPicture = 1;
  c->newMask = c->newAlpha = nullptr;
  c->ownsNewMask = c->ownsNewAlpha = 0;
  return 0;
}

bool AreaVisible(const qvFXContext* c, const qvBGPic* target) {
  return int64_t{c->x} + c->width >= 1 && int64_t{c->y} + c->height >= 1 && c->x < target->width &&
         c->y < target->height;
}

int32_t SetUp(RunState* s, qvDisplay* d, bool* skip) {
  qvFXContext* c = &s->c;
  int32_t code = CheckOutput(c, d, skip);
  if (code != 0 || *skip) return code;
  if (c->effect == kFXRandomEffect) {
    c->effect = PickRandomEffect(c->objectType != kFXBGPic && !c->bgpicEmulation);
  }
  if (c->objectType != kFXBGPic && !FXEffectRow(c->effect).objects &&
      !(c->objectType == kFXLayer && c->bgpicEmulation)) {
    c->effect = 0;
  }
  if (c->reverse) c->effect = FXReverseTwin(c->effect);
  switch (c->objectType) {
    case kFXBGPic:
      code = SetUpBGPic(s, d);
      break;
    case kFXBrush:
      code = SetUpBrush(s, d);
      break;
    case kFXTextObject:
      code = SetUpTextObject(s, d);
      break;
    case kFXBGPicPart:
      code = SetUpBGPicPart(s, d);
      break;
    case kFXLayer:
    case kFXHideLayer:
    case kFXRemoveLayer:
      break;
    default:
      code = ERR_WRONGUSAGE;
  }
  if (code != 0) return code;
  if (c->objectType == kFXLayer || c->objectType == kFXHideLayer ||
      c->objectType == kFXRemoveLayer) {
    code = SetUpLayer(s, d);
    if (code != 0) return code;
  }
  const qvBGPic* target = OutputTarget();
  if (target == nullptr) return ERR_WRONGUSAGE;
  c->targetWidth = target->width;
  c->targetHeight = target->height;
  if (c->objectType != kFXBGPic && !s->composed && AreaVisible(c, target)) {
    code = Flatten(s, d);
    if (code != 0) return code;
  }
  const qvFXEffect& row = FXEffectRow(c->effect);
  // Some effects need the old picture only on one road: drawing into the screen (the close
  // gates paint over what it shows) or into a layer's render (the flows leave its mask clear).
  const bool wantsOld = row.oldPicture == FXOldPicture::kAlways ||
                        (row.oldPicture == FXOldPicture::kLayersOff && !c->realtimeLayer) ||
                        (row.oldPicture == FXOldPicture::kRealtimeOnly && c->realtimeLayer);
  if (wantsOld) {
    if (c->objectType == kFXBGPic) {
      c->oldPicture = c->beforePicture;
      c->beforePicture = nullptr;
    } else {
      c->oldPicture = s->startPicture != nullptr ? NewCopy(s->startPicture, c->width, c->height)
                                                 : TakeArea(c, d, true);
      if (c->oldPicture == nullptr) return ERR_MEM;
    }
  }
  c->scaled = d->autoScale != 0 && IsScaledBy(d) ? 1 : 0;
  c->blitFlags = kBltBeneathSprites | (c->scaled ? kBltNoRefresh : 0) |
                 (c->objectType == kFXBGPic && d->layersOn ? kBltToDisplayBitmap : 0);
  c->step = row.step;
  c->cleanup = row.cleanup;
  if (c->step == nullptr) return ERR_WRONGUSAGE;
  // The window shows the picture the effect starts from.
  if (s->startPicture != nullptr) ShowWhole(c, s->startPicture);
  c->phase = 0;
  code = c->step(c, nullptr);
  if (code != 0) return code;
  if (c->stepCount < 1) c->stepCount = 1;
  c->phase = 1;
  // A visible layer shows its prepared render from here: after phase 0, which may have drawn the
  // old picture into it (an effect that paints the whole area keeps no mask to show it through).
  if (c->realtimeLayer && c->layer != nullptr && d->outputType == kOutputDisplay &&
      !c->layer->hidden) {
    RefreshLayerArea(c->scriptState, OutputTarget(), c->layer);
  }
  return 0;
}

// A restart after the output changed size: the layer the runner made goes, so that the retry
// makes one again instead of leaving a second. Any other layer stands again as it did before the
// effect (a layer being shown hidden, one being hidden still shown; a scroll's clean-up puts a
// moved layer back at its place), refreshed where it stands at the output's new size: until the
// retry draws its first frame, the window shows neither the whole layer the effect was revealing
// nor a render drawn at the old size.
void SettleForRestart(RunState* s, qvFXContext* block) {
  qvFXContext* c = &s->c;
  block->restart = 1;
  RestoreLayer(s);
  qvBGPic* target = OutputTarget();
  if (c->layer == nullptr || target == nullptr) return;
  c->layerActionDone = 1;
  if (c->madeLayer) {
    DeleteLayerRecord(c->scriptState, target, c->layer, false);
    c->layer = nullptr;
    return;
  }
  c->layer->hidden = s->layerStartHidden;
  MoveLayerCore(c->scriptState, target, c->layer, nullptr, kLayerKeepPosition, kLayerKeepPosition,
                false, 0, nullptr);
}

}  // namespace

qvFXContext MakeFXRequest(qvScriptState* L, int32_t objectType) {
  qvFXContext c{};
  c.scriptState = L;
  c.objectType = objectType;
  c.effect = kFXRandomEffect;
  c.speed = -1;
  c.parameter = kFXRandomParameter;
  c.undoLevel = 1;
  c.bgpicX = c.bgpicY = kPositionNotGiven;
  return c;
}

void SetFXFrameObserver(FXFrameObserver observer, void* data) {
  gObserver = observer;
  gObserverData = data;
}

int32_t RunTransition(qvFXContext* block, void** asyncHandle) {
  if (asyncHandle != nullptr) *asyncHandle = nullptr;
  // An id outside the table is refused before anything is looked up or changed.
  int32_t effect = block->effect == kFXUnnamedEffect ? kFXRandomEffect : block->effect;
  if (effect < 0 || effect > kFXRandomEffect) return ERR_WRONGUSAGE;
  qvDisplay* d = CurrentDisplay();
  if (d == nullptr || d->bgpic == nullptr) return ERR_WRONGUSAGE;
  auto* s = new (std::nothrow) RunState{};
  if (s == nullptr) return ERR_MEM;
  s->c = *block;
  s->c.effect = effect;
  s->c.givenSpeed = block->speed;
  s->c.restart = 0;
  s->display = d;
  qvFXContext* c = &s->c;
  if (d->doubleBuffer) {
    FreeDoubleBuffer(d);
    s->endedDoubleBuffer = true;
  }
  bool skip = false;
  int32_t code = SetUp(s, d, &skip);
  if (code != 0 || skip) {
    FreeContext(s, 0);
    return code;
  }

  if (c->async) {
    qvAsyncDraw* object = nullptr;
    code = AddAsyncDrawObject(kAsyncDrawFx, AsyncStep, 0, AsyncFinish, AsyncRelease, AsyncMessage,
                              s, &object);
    if (code != 0) {
      FreeContext(s, 0);
      return code;
    }
    if (asyncHandle != nullptr) *asyncHandle = object;
    return 1;
  }

  const int32_t width = c->targetWidth, height = c->targetHeight;
  int32_t done = 0;
  while (!done) {
    int32_t error = 0;
    if (CheckBreak(c->scriptState, 0, &error) != 0) {
      if (error != 0) {
        SettleDisplayBitmap(d);
        FreeContext(s, 0);
        return error;
      }
      break;
    }
    const qvBGPic* target = OutputTarget();
    if (target == nullptr || ((target->width != width || target->height != height) && !c->scaled)) {
      c->sizeChanged = 1;
      if (c->objectType != kFXBGPic) SettleForRestart(s, block);
      break;
    }
    code = CallStep(s, &done);
    if (code != 0) {
      SettleDisplayBitmap(d);
      FreeContext(s, 0);
      return code;
    }
    UpdateCurrentDisplay(c->scriptState);
  }
  // An effect may have left its last frame in the window alone; the script reads the display.
  SettleDisplayBitmap(d);
  if (done) Finish(s);
  FreeContext(s, 1);
  return 0;
}

// ---- what step functions call ----

int32_t FXDrawPiece(qvFXContext* c, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w,
                    int32_t h) {
  // The piece is cut to the effect area first: a band that runs past the edge draws only what
  // lies inside. Worked in 64 bits: an effect area at the end of the coordinate range places
  // pieces beyond it, where nothing shows.
  int64_t x = int64_t{c->x} + dx, y = int64_t{c->y} + dy, width = w, height = h;
  if (sx < 0) {
    x -= sx;
    width += sx;
    sx = 0;
  }
  if (sy < 0) {
    y -= sy;
    height += sy;
    sy = 0;
  }
  width = std::min<int64_t>(width, int64_t{c->width} - sx);
  height = std::min<int64_t>(height, int64_t{c->height} - sy);
  if (width < 1 || height < 1) return 0;
  if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return 0;
  if (qvLayerState* state = EffectState(c); state != nullptr) {
    // Into the layer's render, placed off the effect area; the frame's end refreshes a layer
    // that is recomposed whole.
    int64_t rx = x - c->x, ry = y - c->y;
    if (rx < INT32_MIN || rx > INT32_MAX || ry < INT32_MIN || ry > INT32_MAX) return 0;
    qvPlaneSet& r = state->render;
    FXBltLayered(c->newPicture, sx, sy, r.bitmap, r.mask, r.alpha, static_cast<int32_t>(rx),
                 static_cast<int32_t>(ry), static_cast<int32_t>(width),
                 static_cast<int32_t>(height), c->newMask, c->newAlpha, c,
                 (c->reverse ? kFXBltClear : 0) |
                     (c->recording || c->layerTransformed ? kFXBltNoRefresh : 0));
    return 0;
  }
  const qvBGPic* target = OutputTarget();
  return SafeBlt(c->scriptState, c->newPicture, sx, sy, nullptr, static_cast<int32_t>(x),
                 static_cast<int32_t>(y), static_cast<int32_t>(width), static_cast<int32_t>(height),
                 c->newPicture->width, c->newPicture->height, c->targetWidth, c->targetHeight,
                 c->blitFlags, c->newMask, c->newAlpha,
                 target != nullptr ? target->clipRegion : nullptr);
}

void FXEndFrame(qvFXContext* c) {
  if (c->recording) return;
  if (c->layerTransformed) {
    RefreshWholeLayer(c);
    return;
  }
  if (c->scaled) {
    // The window's picture scaled whole below holds the frame's recomposed rectangles.
    FlushGatheredRefresh(c);
    qvDisplay* d = CurrentDisplay();
    if (d != nullptr && d->displayBitmap != nullptr) {
      const qvBitMap* from = IsScaledDisplay(d) && d->windowBitmap != nullptr ? d->windowBitmap
                                                                              : d->displayBitmap;
      RefreshDisplayRect(from, 0, 0, d, 0, 0, c->targetWidth, c->targetHeight, kRefreshStretch);
    }
  }
}

void FXShowLayerNow(qvFXContext* c) {
  if (c->layer == nullptr || c->objectType != kFXLayer) return;
  c->layer->hidden = 0;
  c->layer->skipDraw = 0;
}

void FXBltLayered(const qvBitMap* src, int32_t sx, int32_t sy, qvBitMap* dst, qvPlane* dstMask,
                  qvPlane* dstAlpha, int32_t dx, int32_t dy, int32_t width, int32_t height,
                  const qvPlane* srcMask, const qvPlane* srcAlpha, qvFXContext* c, int32_t flags) {
  if (sx < 0 || sy < 0 || src == nullptr || dst == nullptr) return;
  if (!ClipBltRect(nullptr, &sx, &sy, &dx, &dy, &width, &height, src->width, src->height,
                   dst->width, dst->height, false)) {
    return;
  }
  qvPlane* workMask = c != nullptr && !(flags & kFXBltKeepWork) ? c->workMask : nullptr;
  qvPlane* workAlpha = c != nullptr && !(flags & kFXBltKeepWork) ? c->workAlpha : nullptr;
  if (flags & kFXBltClear) {
    bool opaque = (flags & kFXBltOpaque) != 0;
    if (dstAlpha != nullptr) {
      FillBytesRectKernel(dstAlpha->data, dx, dy, width, height, dstAlpha->bytesPerRow,
                          opaque ? 255 : 0);
      if (workAlpha != nullptr) {
        FillBytesRectKernel(workAlpha->data, dx, dy, width, height, workAlpha->bytesPerRow,
                            opaque ? 255 : 0);
      }
    } else if (dstMask != nullptr) {
      FillPlaneRect(dstMask, dx, dy, width, height, opaque ? 0 : 1);
      if (workMask != nullptr) FillPlaneRect(workMask, dx, dy, width, height, opaque ? 0 : 1);
    }
    // An area of the layer's render given back holds the layer's picture again, as the render
    // held it from the start: a piece moved there on an earlier frame would otherwise stay under
    // the cleared mask, where a filter reading hidden pixels (a blur at the edge of what shows)
    // finds it when the frame is reached frame by frame, and not when it is sought.
    const qvLayerState* state = EffectState(c);
    if (state != nullptr && dst == state->render.bitmap && c->newPicture != nullptr &&
        c->newPicture != dst) {
      const int32_t w = std::min(width, c->newPicture->width - dx);
      const int32_t h = std::min(height, c->newPicture->height - dy);
      if (w > 0 && h > 0) BltBitMap(c->newPicture, dx, dy, dst, dx, dy, w, h);
    }
  } else {
    if (srcMask != nullptr && dstMask != nullptr) {
      BltPlane(srcMask, sx, sy, dstMask, dx, dy, width, height, 2);
      if (workMask != nullptr) FillPlaneRect(workMask, dx, dy, width, height, 0);
    } else if (srcAlpha != nullptr && dstAlpha != nullptr) {
      CopyAlphaRect(srcAlpha, sx, sy, dstAlpha, dx, dy, width, height, 1, -1);
      if (workAlpha != nullptr) {
        FillBytesRectKernel(workAlpha->data, dx, dy, width, height, workAlpha->bytesPerRow, 255);
      }
    } else if (dstMask != nullptr) {
      FillPlaneRect(dstMask, dx, dy, width, height, 0);
    } else if (dstAlpha != nullptr) {
      FillBytesRectKernel(dstAlpha->data, dx, dy, width, height, dstAlpha->bytesPerRow, 255);
    }
    if ((flags & kFXBltCombine) && srcMask != nullptr) {
      BltMaskBitMap(src, sx, sy, dst, dx, dy, width, height, srcMask);
    } else if ((flags & kFXBltCombine) && srcAlpha != nullptr) {
      BltAlphaBitMap(src, sx, sy, dst, dx, dy, width, height, srcAlpha);
    } else {
      BltBitMap(src, sx, sy, dst, dx, dy, width, height);
    }
  }
  if (!(flags & kFXBltNoRefresh) && c != nullptr) {
    // Held to the plane: an effect placed at the end of the coordinate range refreshes nothing
    // of the target instead of wrapping round to its other end.
    FXRefreshRect(c, dst, dx, dy, SaturateToInt32(int64_t{c->x} + dx),
                  SaturateToInt32(int64_t{c->y} + dy), width, height, flags & kFXBltWholeLayer);
  }
}

void FXRefreshRect(qvFXContext* c, const qvBitMap* bitmap, int32_t sx, int32_t sy, int32_t dx,
                   int32_t dy, int32_t width, int32_t height, int32_t flags) {
  (void)flags;
  qvDisplay* d = CurrentDisplay();
  qvBGPic* target = OutputTarget();
  if (d == nullptr || target == nullptr || bitmap == nullptr) return;
  if (qvLayerState* state = EffectState(c); state != nullptr && c->layerTransformed) {
    // The shadow, border and filters follow the pixels: built again, over the layer's bounds.
    DropBuiltPlanes(state);
    qvLayerArea area = GetLayerBounds(d, target, c->layer, state);
    dx = area.x;
    dy = area.y;
    width = area.width;
    height = area.height;
    sx = dx;
    sy = dy;
    if (d->windowBitmap != nullptr) bitmap = d->windowBitmap;
  }
  if (c->layer != nullptr && !c->noBorderFade) {
    if (FXIsAlphaEffect(c->effect)) {
      c->layer->shadowFade = c->alphaLevel + 1;
      c->layer->layerFade = c->alphaLevel + 1;
    } else if (c->stepCount > 0) {
      auto level = static_cast<int32_t>(static_cast<double>(c->frame) / c->stepCount * 255.0);
      c->layer->layerFade = (c->reverse ? 255 - level : level) + 1;
    }
  }
  if (!ClipBltRect(nullptr, &sx, &sy, &dx, &dy, &width, &height, bitmap->width, bitmap->height,
                   target->width, target->height, false)) {
    return;
  }
  if (d->layersOn && CountLayers(target) > 0 && d->windowBitmap != nullptr) {
    if (c->dirty.gathering) {
      GatherRect(&c->dirty, dx, dy, width, height);
    } else {
      RecomposeRect(c, d, target, dx, dy, width, height);
    }
    return;
  }
  RefreshDisplayRect(bitmap, sx, sy, d, dx, dy, width, height, 0);
}

void FXFillRect(qvFXContext* c, int32_t x, int32_t y, int32_t width, int32_t height,
                uint32_t colour, int32_t flags) {
  qvDisplay* d = CurrentDisplay();
  if (d == nullptr || width < 1 || height < 1) return;
  if (qvLayerState* state = EffectState(c); state != nullptr) {
    // Into the layer's render, refreshed through the stack.
    FillBitMapRect(state->render.bitmap, x, y, width, height, colour);
    if (!(flags & kFXBltNoRefresh) && !c->recording) {
      FXRefreshRect(c, state->render.bitmap, x, y, SaturateToInt32(int64_t{c->x} + x),
                    SaturateToInt32(int64_t{c->y} + y), width, height, 0);
    }
    return;
  }
  // The effects that fill call this for a few strips a frame: one block, grown to the largest
  // strip, serves them all rather than one allocation each.
  qvBitMap*& fill = c->workFill;
  if (fill == nullptr || fill->width < width || fill->height < height) {
    const int32_t w = std::max(width, fill != nullptr ? fill->width : 0);
    const int32_t h = std::max(height, fill != nullptr ? fill->height : 0);
    FreeBitMap(fill);
    fill = AllocBitMap(w, h);
    if (fill == nullptr) return;
  }
  FillBitMapRect(fill, 0, 0, width, height, colour);
  SafeBlt(c->scriptState, fill, 0, 0, nullptr, SaturateToInt32(int64_t{c->x} + x),
          SaturateToInt32(int64_t{c->y} + y), width, height, width, height, c->targetWidth,
          c->targetHeight, c->blitFlags, nullptr, nullptr, nullptr);
}

int32_t FXRedrawLayerBuffers(qvFXContext* c, int32_t flags) {
  int32_t redrawn = 0;
  qvDisplay* d = CurrentDisplay();
  qvBGPic* target = OutputTarget();
  if (d == nullptr || target == nullptr) return 0;
  if ((flags & 1) && target->layersChanged && c->oldPicture != nullptr) {
    qvBitMap* picture = TakeArea(c, d, true);
    if (picture != nullptr) {
      BltBitMap(picture, 0, 0, c->oldPicture, 0, 0, c->width, c->height);
      FreeBitMap(picture);
      target->layersChanged = 0;
      redrawn |= 1;
    }
  }
  if ((flags & 2) && c->emulatedBGPic != nullptr && c->emulatedBGPic->layersChanged &&
      c->newPicture != nullptr) {
    // Composed apart from the window's picture, at the place of the layer's part in the BGPic.
    qvBGPic* e = c->emulatedBGPic;
    int32_t px = 0, py = 0;
    if (c->layer != nullptr && c->layer->current != nullptr && HasPartOffset(c->layer)) {
      const auto* part = static_cast<const qvBrushLayerState*>(c->layer->current);
      px = c->layerPrepared ? c->savedPartOffset[0] : part->partX;
      py = c->layerPrepared ? c->savedPartOffset[1] : part->partY;
    }
    qvBitMap* composed = e->width > 0 && e->height > 0 ? AllocBitMap(e->width, e->height) : nullptr;
    if (composed != nullptr) {
      RedrawLayers(c->scriptState, d, e, composed, 0, 0, e->width, e->height, 0, kRecomposeAll);
      // Cut to the new picture itself: a scroll's area is the layer's bounds, which may be larger.
      const int32_t nw = c->newPicture->width, nh = c->newPicture->height;
      int32_t sx = px, sy = py, dx = 0, dy = 0, w = nw, h = nh;
      if (ClipBltRect(nullptr, &dx, &dy, &sx, &sy, &w, &h, nw, nh, e->width, e->height, false)) {
        BltBitMap(composed, sx, sy, c->newPicture, dx, dy, w, h);
      }
      FreeBitMap(composed);
      e->layersChanged = 0;
      redrawn |= 2;
    }
  }
  return redrawn;
}

void FXMakeAlpha(qvPlane* alpha, const qvPlane* mask, const qvPlane* sourceAlpha, int32_t width,
                 int32_t height) {
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = alpha->data + static_cast<ptrdiff_t>(y) * alpha->bytesPerRow;
    if (mask != nullptr) {
      const uint8_t* bits = mask->data + static_cast<ptrdiff_t>(y) * mask->bytesPerRow;
      for (int32_t x = 0; x < width; ++x) row[x] = (bits[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    } else if (sourceAlpha != nullptr) {
      std::memcpy(row, sourceAlpha->data + static_cast<ptrdiff_t>(y) * sourceAlpha->bytesPerRow,
                  static_cast<size_t>(width));
    } else {
      std::memset(row, 255, static_cast<size_t>(width));
    }
  }
}

}  // namespace qv
