// The anims' registered operations, and what callers get while no anim subsystem is there.
#include "display/anim_frames.h"

#include "base/errors.h"

namespace qv {

namespace {
// The registered operations record; it is null until the anim subsystem registers and again after
// RegisterAnimAccess(nullptr), so every entry point checks it first.
const qvAnimAccess* gAccess = nullptr;
}  // namespace

void RegisterAnimAccess(const qvAnimAccess* access) { gAccess = access; }

int32_t FindAnimFrames(qvScriptState* L, qvObjectId id, int32_t flags, qvAnimView* out) {
  *out = qvAnimView{};
  // The view is cleared first, so a failed lookup leaves frames at 0; with no subsystem every id
  // answers as not found.
  if (gAccess == nullptr) return ObjectNotFound(id, ERR_FINDANIM);
  return gAccess->find(L, id, flags, out);
}

int32_t FetchAnimFramePlanes(const qvAnimView& anim, int32_t n, bool copy, qvAnimFramePlanes* out) {
  *out = qvAnimFramePlanes{};
  if (gAccess == nullptr || anim.anim == nullptr) return ERR_WRONGUSAGE;
  // The bound is checked here before the subsystem is asked: with 5 frames, n from 0 to 4 passes
  // and 5 gives ERR_ANIMFRAME.
  if (n < 0 || n >= anim.frames) return ERR_ANIMFRAME;
  return gAccess->fetch(anim.anim, n, copy, out);
}

void ReleaseAnimFramePlanes(qvAnimFramePlanes* planes) {
  // Borrowed planes belong to the anim and are left alone; the reset below makes a second release
  // a no-op.
  if (planes->owned) {
    FreeBitMap(planes->bitmap);
    FreeMaskOrAlpha(planes->mask);
    FreeMaskOrAlpha(planes->alpha);
  }
  *planes = qvAnimFramePlanes{};
}

int32_t AnimFrameDelayMs(const qvAnimView& anim, int32_t n) {
  // With no subsystem, a frame reads as having no delay.
  if (gAccess == nullptr || anim.anim == nullptr) return 0;
  return gAccess->delay(anim.anim, n);
}

int32_t AnimFrameSlots(const qvAnimView& anim, int32_t n, qvBitMap*** bitmap, qvPlane*** mask,
                       qvPlane*** alpha) {
  if (gAccess == nullptr || anim.anim == nullptr) return ERR_WRONGUSAGE;
  if (n < 0 || n >= anim.frames) return ERR_ANIMFRAME;
  return gAccess->slots(anim.anim, n, bitmap, mask, alpha);
}

void UseAnim(const qvAnimView& anim, int32_t delta) {
  if (gAccess != nullptr && anim.anim != nullptr) gAccess->use(anim.anim, delta);
}

void PurgePendingAnims(qvScriptState* L) {
  if (gAccess != nullptr) gAccess->purge(L);
}

int32_t ConvertPreloadedAnims() { return gAccess != nullptr ? gAccess->convertPreloaded() : 0; }

}  // namespace qv
