// Playing an anim without layers: the area it covers is saved once, and each frame is drawn over
// that saved background in a work picture whose rectangle then goes to the display in one blit.
// With layers on the anim is a layer of the display's BGPic that is stepped through its frames
// and stays with the last one.
#include "media/anim_play.h"

#include <algorithm>
#include <new>

#include "base/errors.h"
#include "core/events.h"
#include "core/layer_system.h"
#include "display/async_draw.h"
#include "display/bgpics.h"
#include "display/displays.h"
#include "display/output.h"
#include "display/show.h"
#include "media/anims.h"
#include "platform/time.h"

namespace qv {

namespace {

struct Play {
  qvObjectId id;
  int32_t x, y;            // where the anim stands
  int32_t ux, uy, uw, uh;  // its rectangle cut to the target
  qvBitMap* under;         // what the rectangle showed before the play
  qvBitMap* work;
  int32_t frameMs;  // -1: the frames' delays
  int32_t times;
  int32_t frame;  // the next frame (from 0)
  int32_t loop;   // from 1
  int32_t drawn;  // the frame drawn last (from 1), 0 before the first
  int32_t frames;
  bool finished;
  // Layers on: the anim's layer (null before the first frame) and the BGPic that holds it.
  bool layers;
  qvLayer* layer;
  qvBGPic* layerTarget;
};

// The layer is still in its BGPic's list.
bool LayerListed(const Play* p) {
  const int32_t count = CountLayers(p->layerTarget);
  for (int32_t i = count; i >= 1; --i) {
    if (LayerAt(p->layerTarget, i) == p->layer) return true;
  }
  return false;
}

// Layers on: the first frame shows the anim as a new top layer, the others change its frame.
int32_t DrawLayerFrame(qvScriptState* L, Play* p, int32_t n) {
  if (p->layer == nullptr) {
    qvDisplayObjectRequest r;
    r.kind = kObjectAnim;
    r.id = p->id;
    r.frame = n;
    r.x = p->x;
    r.y = p->y;
    int32_t code = DisplayObjectCore(L, r, nullptr, nullptr);
    if (code != 0) return code;
    p->layer = LayerAt(p->layerTarget, CountLayers(p->layerTarget));
    if (p->layer == nullptr) return ERR_WRONGUSAGE;
  } else {
    if (!LayerListed(p)) return ERR_LAYERRANGE;
    int32_t code = SetLayerFrame(L, p->layerTarget, p->layer, n);
    if (code != 0) return code;
  }
  p->drawn = n + 1;
  return 0;
}

void FreePlay(qvScriptState* L, Play* p) {
  qvAnim* anim = nullptr;
  // The anim is found again: a teardown may have freed it meanwhile.
  if (FindAnimObject(L, p->id, kAnimFindPending, &anim) == 0) --anim->useCount;
  FreeBitMap(p->under);
  FreeBitMap(p->work);
  delete p;
}

int32_t DrawFrame(qvScriptState* L, Play* p, qvAnim* anim, int32_t n) {
  if (p->layers) return DrawLayerFrame(L, p, n);
  qvAnimFramePlanes planes;
  int32_t code = FetchAnimFrame(anim, n, false, false, &planes);
  if (code != 0) return code;
  qvDisplay* d = CurrentDisplay();
  const qvBGPic* target = OutputTarget();
  if (d == nullptr || target == nullptr) {
    ReleaseAnimFramePlanes(&planes);
    return ERR_WRONGUSAGE;
  }
  BltBitMap(p->under, 0, 0, p->work, 0, 0, p->uw, p->uh);
  const int32_t w = anim->frames.width, h = anim->frames.height;
  code = SafeBlt(L, planes.bitmap, 0, 0, p->work, p->x - p->ux, p->y - p->uy, w, h, w, h, p->uw,
                 p->uh, kBltKeepPlanes | kBltIgnoreSprites | kBltNoRefresh, planes.mask,
                 planes.alpha, nullptr);
  ReleaseAnimFramePlanes(&planes);
  if (code != 0) return code;
  code = SafeBlt(L, p->work, 0, 0, d->outBitmap, p->ux, p->uy, p->uw, p->uh, p->uw, p->uh,
                 target->width, target->height, kBltBeneathSprites | kBltRecompose, nullptr,
                 nullptr, target->clipRegion);
  if (code == 0) p->drawn = n + 1;
  return code;
}

// Draws the next frame and advances; *wait gets how long it stands.
int32_t Step(qvScriptState* L, Play* p, int32_t* waitMs) {
  qvAnim* anim = nullptr;
  int32_t code = FindAnimObject(L, p->id, kAnimFindPending, &anim);
  if (code != 0) return code;
  const int32_t n = p->frame;
  code = DrawFrame(L, p, anim, n);
  if (code != 0) return code;
  *waitMs = p->frameMs >= 0 ? p->frameMs : LookupAnimFrameDelay(anim, n);
  if (++p->frame >= anim->frames.count) {
    if (p->times != 0 && p->loop >= p->times) {
      p->finished = true;
    } else {
      ++p->loop;
      p->frame = 0;
    }
  }
  return 0;
}

int32_t AsyncStep(qvScriptState* L, void* data, int32_t* finished) {
  auto* p = static_cast<Play*>(data);
  int32_t wait = 0;
  int32_t code = p->finished ? 0 : Step(L, p, &wait);
  // After the last frame the drawing stands at its end: the next call completes it.
  *finished = p->finished ? 1 : 0;
  return code;
}

void AsyncFinish(qvScriptState* L, void* data, int32_t* finished) {
  auto* p = static_cast<Play*>(data);
  qvAnim* anim = nullptr;
  // Completed at once: the last frame stands.
  if (!p->finished && FindAnimObject(L, p->id, kAnimFindPending, &anim) == 0) {
    DrawFrame(L, p, anim, anim->frames.count - 1);
  }
  p->finished = true;
  *finished = 1;
}

void AsyncRelease(qvScriptState* L, void* data, int32_t) { FreePlay(L, static_cast<Play*>(data)); }

intptr_t AsyncMessage(int32_t message, intptr_t* argument, void* data) {
  auto* p = static_cast<Play*>(data);
  switch (message) {
    case kAsyncDrawCurrentFrame:
      return p->drawn;
    case kAsyncDrawFrameCount:
      return p->frames;
    case kAsyncDrawLayerRemoved:
      // Its layer went (replaced): the play ends where it stands.
      if (argument != nullptr && p->layer != nullptr &&
          *argument == reinterpret_cast<intptr_t>(p->layer)) {
        p->layer = nullptr;
        p->finished = true;
      }
      return 0;
    case kAsyncDrawObjectInUse:
      // Its layer may not go while it plays.
      if (argument != nullptr) *argument = reinterpret_cast<intptr_t>(p->layer);
      return 0;
    default:
      return 0;
  }
}

}  // namespace

int32_t AnimPlayFrameMs(int32_t speed) {
  switch (speed) {
    case -1:
      return 3 * 20;
    case -2:
      return 0;
    case -3:
      return 8 * 20;
    case -4:
      return -1;
    default:
      return speed < 0 ? 0 : speed * 20;
  }
}

int32_t PlayAnimCore(qvScriptState* L, const qvAnimPlayRequest& r, qvObjectId* handle) {
  qvDisplay* d = CurrentDisplay();
  if (d == nullptr) return ERR_WRONGUSAGE;
  int32_t code = CheckOutputIsDisplay(d);
  if (code != 0) return code;
  qvAnim* anim = nullptr;
  code = FindAnimObject(L, r.id, 0, &anim);
  if (code != 0) return code;
  if (anim->frames.count < 1) return ERR_ANIMFRAME;
  qvBGPic* target = OutputTarget();
  if (target == nullptr || d->outBitmap == nullptr) return ERR_WRONGUSAGE;
  const int32_t w = anim->frames.width, h = anim->frames.height;
  auto* p = new (std::nothrow) Play{};
  if (p == nullptr) return ERR_MEM;
  p->id = r.id;
  p->x = ResolveCoordX(r.x, w, 0, 0.0);
  p->y = ResolveCoordY(r.y, h, 0, 0.0);
  p->frameMs = AnimPlayFrameMs(r.speed);
  p->times = std::max(r.times, 0);
  p->loop = 1;
  p->frames = anim->frames.count;
  // The rectangle cut to the target; an anim wholly outside is still stepped through its frames.
  const int64_t x1 = std::max<int64_t>(p->x, 0), y1 = std::max<int64_t>(p->y, 0);
  const int64_t x2 = std::min<int64_t>(int64_t{p->x} + w, target->width);
  const int64_t y2 = std::min<int64_t>(int64_t{p->y} + h, target->height);
  p->ux = static_cast<int32_t>(x1);
  p->uy = static_cast<int32_t>(y1);
  p->uw = static_cast<int32_t>(std::max<int64_t>(x2 - x1, 1));
  p->uh = static_cast<int32_t>(std::max<int64_t>(y2 - y1, 1));
  ++anim->useCount;
  p->layers = d->layersOn != 0;
  p->layerTarget = target;
  if (p->layers) {
    // Nothing beneath it is kept: the layer system recomposes what the anim covers.
  } else if (x2 > x1 && y2 > y1) {
    qvPlane* noMask = nullptr;
    qvPlane* noAlpha = nullptr;
    code = CopyBitMapRegion(d->outBitmap, nullptr, nullptr, p->ux, p->uy, p->uw, p->uh, false,
                            &p->under, &noMask, &noAlpha);
  } else {
    p->under = AllocClearedBitMap(1, 1);
    if (p->under == nullptr) code = ERR_MEM;
  }
  if (code == 0 && !p->layers) {
    p->work = AllocBitMap(p->uw, p->uh);
    if (p->work == nullptr) code = ERR_MEM;
  }
  if (code != 0) {
    FreePlay(L, p);
    return code;
  }

  if (r.async) {
    qvAsyncDraw* object = nullptr;
    code = AddAsyncDrawObject(kAsyncDrawAnim, AsyncStep, 0, AsyncFinish, AsyncRelease, AsyncMessage,
                              p, &object);
    if (code != 0) {
      FreePlay(L, p);
      return code;
    }
    if (handle != nullptr) *handle = {0, object};
    return 0;
  }

  // Each frame stands for its time, measured from when it was drawn: drawing costs no frame time.
  int64_t due = PlatformClock()->NowMicros();
  while (code == 0 && !p->finished) {
    code = CheckBreak(L, 0, nullptr);
    int32_t wait = 0;
    if (code == 0) code = Step(L, p, &wait);
    if (code != 0) break;
    UpdateCurrentDisplay(L);
    due += int64_t{wait} * 1000;
    const int64_t left = due - PlatformClock()->NowMicros();
    if (left > 0) DelayMs(static_cast<int>((left + 999) / 1000));
  }
  FreePlay(L, p);
  return code;
}

}  // namespace qv
