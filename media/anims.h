// The script's anims (kind 4) and anim streams (kind 52): the two lists, finding, frame access,
// loading, building, copying, editing, freeing (deferred while a layer shows an anim), playing,
// saving as animated GIF or Motion-JPEG AVI, and streams that write such files frame by frame.
// Script thread only.
#pragma once

#include <cstdint>

#include "core/args.h"  // qvOptionalId
#include "core/registry.h"
#include "display/anim_frames.h"
#include "media/anim_build.h"

namespace qv {

struct qvBesideFile;

struct qvAnimSource;
struct qvGifWriter;
struct qvAviWriter;
struct qvPluginInfo;

struct qvAnim {
  qvObjectHeader header;  // kObjectAnim
  // The frames: `width` x `height` (after scaling) and their count. A disk anim has no planes
  // (its plane arrays are null): each fetch decodes from `source`, at sourceWidth x sourceHeight.
  qvAnimFrames frames;
  bool fromDisk;
  int32_t sourceWidth, sourceHeight;
  bool smooth;       // scale mode of ScaleAnim
  int32_t useCount;  // running plays; a used anim is not changed
  bool pendingFree;  // freed by the script while a layer still shows it
  bool loadAlpha;    // a disk anim's frames keep their alpha
  qvAnimSource* source;
  char* file;       // disk anims: their file
  int32_t* delays;  // per frame: milliseconds, -1 not set (a disk anim asks its source)
};

enum : int32_t { kAnimStreamGif = 0, kAnimStreamMjpeg = 1 };

struct qvAnimStream {
  qvObjectHeader header;  // kObjectAnimStream
  int32_t width, height;
  int32_t kind;  // kAnimStreamGif, kAnimStreamMjpeg, or an anim-saver plugin's format
  bool useAlpha;
  qvGifWriter* gif;
  qvAviWriter* avi;
  const qvPluginInfo* saver;  // the plugin of its format, with its stream
  void* pluginStream;
  // The stream is written beside its file and takes its place when finished whole: until then
  // (a full disk, a kill) the old file stays. `failed` keeps the first write's error.
  qvBesideFile* beside;
  int32_t failed;
};

// Registers both lists, GetAttribute's row of ANIM and the frame access of the display code.
// 0 or an error code.
int32_t OpenAnimObjects();

// 0 with the anim; ObjectNotFound's ERR_FINDANIM / ERR_FINDARRAY; with kAnimFindModify
// ERR_LOCKEDOBJ while it is played.
int32_t FindAnimObject(qvScriptState* L, qvObjectId id, int32_t flags, qvAnim** out);
// Frame n (from 0): a disk anim's decoded frame (owned, scaled to the anim's size unless
// `unscaled`); a memory anim's stored planes, or copies with `copy`. 0, ERR_ANIMFRAME,
// ERR_LOADFRAME, ERR_MEM.
int32_t FetchAnimFrame(qvAnim* anim, int32_t n, bool copy, bool unscaled, qvAnimFramePlanes* out);
int32_t LookupAnimFrameDelay(const qvAnim* anim, int32_t n);

// Takes the frames (emptied on success, left to the caller on failure) into a new anim under
// the id, an existing one of that number freed first. 0 or ERR_MEM.
int32_t AddAnimObject(qvScriptState* L, qvOptionalId id, qvAnimFrames* frames, qvAnim** out);
// LoadAnim: the file as an anim file (kept open for a disk anim) or a picture. The loader's codes.
int32_t LoadAnimFile(qvScriptState* L, qvOptionalId id, const char* file,
                     const qvAnimLoadOptions& options, qvAnim** out);
// CopyAnim: ERR_WRONGUSAGE for the same number, the finder's codes, ERR_LOADFRAME, ERR_MEM.
int32_t CopyAnimObject(qvScriptState* L, qvObjectId source, qvOptionalId target, qvAnim** out);
// The frames of an anim as a build source (copies; a disk anim's decoded).
int32_t CopyAnimFrames(qvAnim* anim, qvAnimFrames* out);

// FreeAnim: a missing anim is an error only when `mustExist`; one a layer shows waits for it.
int32_t FreeAnimById(qvScriptState* L, qvObjectId id, bool mustExist);
void FreePendingAnims(qvScriptState* L);

// ScaleAnim to a resolved size (at least 1 x 1). 0, ERR_MEM.
int32_t ScaleAnimObject(qvAnim* anim, int32_t width, int32_t height, bool smooth);
// ModifyAnimFrames: ERR_ANIMDISK, ERR_WRONGUSAGE (count 0, a range outside), ERR_MEM.
// `position` counts from 1: where new frames go (1 .. frames + 1), the first removed one.
int32_t ModifyAnimObjectFrames(qvAnim* anim, int32_t count, int32_t position);
// ERR_ANIMFRAME (n from 0), ERR_WRONGUSAGE for a negative delay.
int32_t SetAnimObjectFrameDelay(qvAnim* anim, int32_t n, int32_t delayMs);

// SaveAnim's options.
struct qvAnimSaveOptions {
  int32_t dither = 0;
  int32_t colours = 256;
  int64_t transparentColour = -1;
  bool optimise = true;
  int32_t quality = 90;
  int32_t fps = 25;
  bool useAlpha = false;
};
// Writes the anim beside the file, which it replaces only when complete. ERR_WRONGUSAGE
// (colours outside 2-256), ERR_MASKNALPHA, ERR_UNKNOWNANMOUT (a format no writer takes), the
// writers' codes.
int32_t SaveAnimObject(qvAnim* anim, const char* file, int32_t format,
                       const qvAnimSaveOptions& options);

// Anim streams.
struct qvAnimStreamFrameOptions {
  int32_t dither = 0;
  int32_t colours = 256;
  int64_t transparentColour = -1;
  bool optimise = true;
  int32_t delayMs = 0;
  int32_t x = 0, y = 0;
};
// BeginAnimStream: an explicit id finishes its namesake first. ERR_WRONGUSAGE (an empty name, a
// size below 1), ERR_UNKNOWNANMOUT, ERR_SAVERALPHA (alpha asked of a plugin saver without it),
// ERR_SAVEANIM (a plugin saver refused), the writers' codes.
int32_t BeginAnimStreamObject(qvScriptState* L, qvOptionalId id, const char* file, int32_t width,
                              int32_t height, int32_t format, int32_t quality, int32_t fps,
                              bool useAlpha, qvAnimStream** out);
int32_t FindAnimStream(qvObjectId id, qvAnimStream** out);  // ERR_FINDANIMSTREAM
// A frame from planes of width x height, padded to the stream's size at x, y.
int32_t WriteAnimStreamFrame(qvAnimStream* stream, const qvBitMap* bitmap, const qvPlane* mask,
                             const qvPlane* alpha, int32_t width, int32_t height,
                             const qvAnimStreamFrameOptions& options);
int32_t FinishAnimStreamById(qvScriptState* L, qvObjectId id);

// Shutdown: frees every anim and finishes every open stream.
void FreeAllAnims(qvScriptState* L);

}  // namespace qv
