// Anim frames as the display code, the layers, the mover, the sprites and the brush converter see
// them. Anims live above the display (media/); their subsystem registers one record of operations
// here when it opens, and until then every anim is missing. Script thread only.
//
// The frame interface for callers below media/: FindAnimFrames finds an anim and tells its size
// and frame count, FetchAnimFramePlanes hands out frame n (from 0) as planes that the caller
// releases with ReleaseAnimFramePlanes (which frees only what was made for the call: a disk anim's
// decoded frame or an asked-for copy), and AnimFrameDelayMs tells how long the frame stands.
#pragma once

#include <cstdint>

#include "core/registry.h"
#include "image/image.h"

namespace qv {

struct qvScriptState;

// FindAnimFrames flags.
enum : int32_t {
  kAnimFindModify = 1,   // to be changed: a played anim answers ERR_LOCKEDOBJ
  kAnimFindPending = 2,  // also anims freed by the script that a layer still shows
  kAnimFindNoCopy = 4,   // no copy-on-write for the layers that show it
};

// What a caller learns of an anim it found.
struct qvAnimView {
  void* anim = nullptr;  // the subsystem's record
  int32_t width = 0;     // the frames' size (after scaling)
  int32_t height = 0;
  int32_t frames = 0;
  bool fromDisk = false;           // frames are decoded from the file on each fetch
  int32_t transparentColour = -1;  // 0x00RRGGBB keyed out of the frames, -1 none
};

// One frame's planes. `owned` planes were made for this fetch and are freed by
// ReleaseAnimFramePlanes; others are the anim's own and must not be freed or kept.
struct qvAnimFramePlanes {
  qvBitMap* bitmap = nullptr;
  qvPlane* mask = nullptr;
  qvPlane* alpha = nullptr;
  bool owned = false;
};

struct qvAnimAccess {
  // 0 with the view; ObjectNotFound's ERR_FINDANIM / ERR_FINDARRAY, ERR_LOCKEDOBJ.
  int32_t (*find)(qvScriptState* L, qvObjectId id, int32_t flags, qvAnimView* out);
  // Frame n: 0; ERR_ANIMFRAME out of range, ERR_LOADFRAME for a frame that does not decode,
  // ERR_MEM. With `copy` the planes are always the caller's own.
  int32_t (*fetch)(void* anim, int32_t n, bool copy, qvAnimFramePlanes* out);
  int32_t (*delay)(void* anim, int32_t n);  // milliseconds, 0 none
  // The stored plane slots of frame n of a memory anim, for drawing into it (an output
  // selection): 0; ERR_ANIMDISK for a disk anim, ERR_ANIMFRAME.
  int32_t (*slots)(void* anim, int32_t n, qvBitMap*** bitmap, qvPlane*** mask, qvPlane*** alpha);
  // Plays raise the use count that blocks changes (+1 at the start, -1 at the end).
  void (*use)(void* anim, int32_t delta);
  // After layers went: frees the anims freed by the script that no layer shows any more.
  void (*purge)(qvScriptState* L);
  // The first display opened: frames decoded before it become its bitmaps. 0 or an error code.
  int32_t (*convertPreloaded)();
};

// Null forgets the record.
void RegisterAnimAccess(const qvAnimAccess* access);

int32_t FindAnimFrames(qvScriptState* L, qvObjectId id, int32_t flags, qvAnimView* out);
int32_t FetchAnimFramePlanes(const qvAnimView& anim, int32_t n, bool copy, qvAnimFramePlanes* out);
void ReleaseAnimFramePlanes(qvAnimFramePlanes* planes);
int32_t AnimFrameDelayMs(const qvAnimView& anim, int32_t n);
int32_t AnimFrameSlots(const qvAnimView& anim, int32_t n, qvBitMap*** bitmap, qvPlane*** mask,
                       qvPlane*** alpha);
void UseAnim(const qvAnimView& anim, int32_t delta);
void PurgePendingAnims(qvScriptState* L);
int32_t ConvertPreloadedAnims();

}  // namespace qv
