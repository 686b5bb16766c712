// The script's video objects: a video file opened for the internal engine, its list (appended at
// the tail and guarded by the video list lock), the driver setting that picks the engine, and
// the operations of the video library that need no display: seeks in milliseconds, pause and
// resume, and dumping a stopped video's frames and sound into files.
//
// The script thread opens, closes and drives videos; the engine's tasks reach a video only
// through SetVideoStateByStream, which looks it up under the list lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/args.h"      // qvOptionalId
#include "core/registry.h"  // qvObjectHeader, qvObjectId
#include "media/video_player.h"

namespace qv {

struct qvScriptState;
struct qvDisplay;

// Video states.
enum : int32_t {
  kVideoStopped = 0,
  kVideoPlaying = 1,
  kVideoPaused = 2,
  kVideoSuspended = 3,  // its display is closed
  kVideoEnded = 4,
};
// The driver setting: the start value tries the internal engine first, then the platform's.
enum : int32_t { kVideoDriverAny = -1, kVideoDriverOs = 0, kVideoDriverInternal = 1 };
// Backend kinds.
enum : int32_t { kVideoBackendPlatform = 0, kVideoBackendInternal = 1 };

// Where a playing video's frames land in its display's window, in window pixels (the script's
// values times the display's scale), with the part of the window that the display's picture
// covers.
struct qvVideoScreen {
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t clipWidth = 0, clipHeight = 0;
  bool smooth = false;
};

struct qvVideo {
  qvObjectHeader header{};  // kObjectVideo
  std::unique_ptr<qvVideoPlayer> player;
  int32_t backend = kVideoBackendInternal;
  int32_t width = 0, height = 0;  // natural size
  int32_t frameCount = 0;
  int32_t durationMs = 0;
  bool seekable = false;
  int32_t volume = 64;
  qvDisplay* display = nullptr;  // the display it plays on, none while stopped
  int32_t x = 0, y = 0;          // its place there, in script coordinates
  int32_t scriptWidth = 0, scriptHeight = 0;
  bool smooth = false;
  int32_t savedState = kVideoStopped;  // the state before its display closed
  // The screen rectangle is read by the engine's refresh task.
  std::mutex screenLock;
  qvVideoScreen screen;
  std::unique_ptr<qvVideoFrameSink> sink;
  // Written by the engine's refresh task when the video ends, read by the script thread.
  std::atomic<int32_t> state{kVideoStopped};
};

// Registers the list and makes its lock: 0, ERR_MEM or ERR_SEMAPHORE.
int32_t OpenVideoObjects();
// Closes every video (shutdown).
void FreeAllVideos(qvScriptState* L);

void SetVideoDriver(int32_t driver);

// Opens the file under the driver setting (the internal engine's own sources first, then the
// platform's decoder, unless the setting names one). 0; ERR_READFILE; ERR_LOADVIDEO (no engine
// takes it as a video); ERR_DIRECTSHOW (the platform's decoder failed, its stage the error's
// number); ERR_MEM. A numeric id closes that video first.
int32_t OpenVideoObject(qvScriptState* L, qvOptionalId id, const char* file, qvVideo** out);
int32_t CloseVideoObject(qvScriptState* L, qvObjectId id);
// 0 with the video, or ERR_FINDVIDEO (a number) / ERR_FINDARRAY (a handle).
int32_t FindVideoOrError(qvObjectId id, qvVideo** out);
// True when the file opens as a video.
bool ProbeVideoFile(const char* file);

// ERR_SEEKFORMAT for a video that cannot seek, ERR_SEEKRANGE for a position outside 0..duration
// (milliseconds, as the position reads).
int32_t SeekVideoObject(qvVideo* video, int64_t ms);
// The display refuses to show a video while drawing goes into an anim frame (ERR_SELECTANIM),
// a brush (ERR_SELECTBRUSH), a mask (ERR_SELECTMASK) or an alpha channel
// (ERR_SELECTALPHACHANNEL), while it is closed (ERR_WRONGUSAGE) and while its BGPic has a mask
// or an alpha channel (ERR_VIDEOTRANS); 0 when it may.
int32_t CheckVideoDisplay(const qvDisplay* display);
// Starts a stopped (or ended: stopped first, then from its start unless sought since its end)
// video. The display's refusals above come first; then ERR_VIDPLAYING, ERR_VIDPAUSED, ERR_THREAD,
// ERR_SEEKRANGE. The frame of a seek while paused or ended is drawn into the display's window
// at once; the frames of the playback are kept by the engine (their road to the window through
// the display's pending frames is not built yet). The end posts OnVideoEnd once when the script
// asked for it.
int32_t PlayVideoObject(qvVideo* video, qvDisplay* display, int32_t x, int32_t y);
int32_t PauseVideoObject(qvVideo* video);   // ERR_VIDNOTPLAYING unless playing
int32_t ResumeVideoObject(qvVideo* video);  // ERR_VIDNOTPAUSED unless paused
// With the machine the display is drawn again without the video's last frame.
void StopVideoObject(qvVideo* video, qvScriptState* L = nullptr);
// The size in script coordinates (ERR_BADDIMENSIONS below 1); an active video takes it at once,
// its display drawn again with its frame at the new size.
int32_t SetVideoObjectSize(qvScriptState* L, qvVideo* video, int32_t width, int32_t height,
                           bool smooth);
// The place in script coordinates; an active video moves at once.
void SetVideoObjectPosition(qvScriptState* L, qvVideo* video, int32_t x, int32_t y);
// A stopped video's frame (ERR_FGRABVIDSTATE otherwise) as width x height words 0x00RRGGBB:
// mode 0 the frame-th picture (from 1; ERR_VIDEOFRAME below 1 or past the last), mode 1 the
// picture at `frame` milliseconds (ERR_SEEKFORMAT, ERR_SEEKRANGE as SeekVideoObject); other
// modes ERR_WRONGUSAGE.
int32_t GetVideoObjectFrame(qvVideo* video, int32_t mode, double frame,
                            std::vector<uint32_t>* pixels);
void SetVideoObjectVolume(qvVideo* video, int32_t volume);
int64_t GetVideoPositionMs(qvVideo* video);

// The engine's report: sets the state of the video whose player it is (none: nothing).
void SetVideoStateByStream(const qvVideoPlayer* player, int32_t state);

// Every packet of a stopped video from its position: each frame drawn into the window of
// `display` (may be null) at (x, y) in its script coordinates, cut where it leaves the window,
// when (x, y) lies inside it; with a destination (may be null) frames saved as
// "<destination><n>.<ext>" (n from 0) in the picture format, the sound as "<destination>.wav".
// `checkBreak` (may be null) runs between packets; its non-zero code ends the dump. 0,
// ERR_WRITEFILE (the name is the error's text), a saver's error, or the source's.
int32_t DumpVideoFrames(qvVideo* video, qvDisplay* display, int32_t x, int32_t y,
                        const char* destination, int32_t format, const char* extension,
                        int32_t (*checkBreak)(void*), void* context);

}  // namespace qv
