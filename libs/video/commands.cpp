// Video commands: opening, closing and driving videos of the internal engine, and dumping a
// stopped video's frames and sound into files.
#include "libs/video/commands.h"

#include <algorithm>
#include <vector>

#include "base/errors.h"
#include "base/support.h"
#include "core/args.h"
#include "core/error_table.h"
#include "core/errors.h"
#include "core/events.h"
#include "display/brushes.h"
#include "display/displays.h"
#include "display/show.h"
#include "image/image.h"
#include "media/videos.h"
#include "vm/auxlib.h"
#include "vm/vm.h"

namespace qv::cmd {

namespace {

// The id is checked, then the video lookup's code is returned.
int32_t VideoArg(qvScriptState* L, int index, qvVideo** out) {
  return FindVideoOrError(CheckObjectId(L, index), out);
}

// Passed to DumpVideoFrames together with the script state as its context, so a break can be
// checked between packets.
int32_t BreakBetweenPackets(void* context) {
  return CheckBreak(static_cast<qvScriptState*>(context), 0, nullptr);
}

}  // namespace

int32_t OpenVideo(qvScriptState* L) {
  CheckArgCount(L, 2, 2);
  qvOptionalId id = OptObjectId(L, 1);
  const char* file = ResolveLinkedFileArg(L, 2, kLinkedFileFile, nullptr);
  // The loading message comes before opening, and the failed or done message after it.
  PrintStatusMessage(GetErrorText(kTextLoadingVideo), file, true);
  qvVideo* video;
  int32_t err = OpenVideoObject(L, id, file, &video);
  if (err != 0) {
    PrintFailedMessage();
    return err;
  }
  PrintDoneMessage();
  // An explicit id returns nothing. Only an automatic id pushes the new video's handle.
  if (!id.automatic) return 0;
  VmPushLightUserdata(L, video->header.handle);
  return 1;
}

int32_t CloseVideo(qvScriptState* L) {
  CheckArgCount(L, 1, 1);
  return CloseVideoObject(L, CheckObjectId(L, 1));
}

int32_t PlayVideo(qvScriptState* L) {
  CheckArgCount(L, 1, 3);
  qvVideo* video;
  int32_t err = VideoArg(L, 1, &video);
  int32_t x = VmOptInt(L, 2, 0);
  int32_t y = VmOptInt(L, 3, 0);
  if (err != 0) return err;
  // Without a place it plays where it was put (SetVideoPosition, the last play).
  if (VmGetTop(L) < 2) x = video->x;
  if (VmGetTop(L) < 3) y = video->y;
  // The special positions lie against the video's size in the script's coordinates.
  if (VmGetTop(L) >= 2) x = ResolveCoordX(x, video->scriptWidth, 0, 0.0);
  if (VmGetTop(L) >= 3) y = ResolveCoordY(y, video->scriptHeight, 0, 0.0);
  // Videos play in a display: without one there is nowhere to play.
  qvDisplay* display = CurrentDisplay();
  if (display == nullptr) return ERR_WRONGUSAGE;
  return PlayVideoObject(video, display, x, y);
}

int32_t StopVideo(qvScriptState* L) {
  CheckArgCount(L, 1, 1);
  qvVideo* video;
  int32_t err = VideoArg(L, 1, &video);
  // Stops the video only when it was found. Either way the lookup's code is returned.
  if (err == 0) StopVideoObject(video, L);
  return err;
}

int32_t PauseVideo(qvScriptState* L) {
  CheckArgCount(L, 1, 1);
  qvVideo* video;
  int32_t err = VideoArg(L, 1, &video);
  return err != 0 ? err : PauseVideoObject(video);
}

int32_t ResumeVideo(qvScriptState* L) {
  CheckArgCount(L, 1, 1);
  qvVideo* video;
  int32_t err = VideoArg(L, 1, &video);
  return err != 0 ? err : ResumeVideoObject(video);
}

int32_t SeekVideo(qvScriptState* L) {
  CheckArgCount(L, 2, 2);
  qvVideo* video;
  int32_t err = VideoArg(L, 1, &video);
  const double ms = VmCheckNumber(L, 2);
  if (err != 0) return err;
  // Beyond the int64 range is out of range whatever the duration.
  if (!(ms >= -1.0e15 && ms <= 1.0e15)) return video->seekable ? ERR_SEEKRANGE : ERR_SEEKFORMAT;
  return SeekVideoObject(video, static_cast<int64_t>(ms));
}

int32_t IsVideo(qvScriptState* L) {
  CheckArgCount(L, 1, 1);
  const char* file = ResolveLinkedFileArg(L, 1, kLinkedFileFile, nullptr);
  VmPushNumber(L, ProbeVideoFile(file) ? 1 : 0);
  return 1;
}

int32_t SetVideoVolume(qvScriptState* L) {
  CheckArgCount(L, 2, 2);
  qvVideo* video;
  int32_t err = VideoArg(L, 1, &video);
  // Reads a number or a percentage with 64 as its base. The result is then clamped to 0–64, so 200
  // becomes 64 and -3 becomes 0.
  const double v = GetNumberOrPercent(L, 2, 64, 0, nullptr);
  if (err != 0) return err;
  SetVideoObjectVolume(video, std::clamp(DoubleToInt32(v), 0, 64));
  return 0;
}

int32_t IsVideoPlaying(qvScriptState* L) {
  CheckArgCount(L, 1, 1);
  qvVideo* video;
  int32_t err = VideoArg(L, 1, &video);
  if (err != 0) return err;
  // Only the playing state counts. A paused or stopped video gives 0.
  VmPushNumber(L, video->state == kVideoPlaying ? 1 : 0);
  return 1;
}

int32_t ForceVideoDriver(qvScriptState* L) {
  CheckArgCount(L, 1, 1);
  SetVideoDriver(VmCheckInt(L, 1));
  return 0;
}

int32_t DumpVideo(qvScriptState* L) {
  CheckArgCount(L, 1, 5);
  qvVideo* video;
  int32_t err = VideoArg(L, 1, &video);
  const int32_t x = VmOptInt(L, 2, 0);
  const int32_t y = VmOptInt(L, 3, 0);
  const char* destination = VmOptString(L, 4, nullptr);
  const int32_t format = VmOptInt(L, 5, 0);
  if (err != 0) return err;
  // Indexed by format, so format 1 gives "png".
  static const char* const kExtensions[] = {"bmp", "png", "jpg", "gif", "iff"};
  // Frames are dumped only from a stopped video, and the format must index kExtensions.
  if (video->state != kVideoStopped || format < 0 || format > 4) return ERR_WRONGUSAGE;
  // The frames are drawn into the current display's window as they are dumped.
  return DumpVideoFrames(video, CurrentDisplay(), x, y, destination, format, kExtensions[format],
                         BreakBetweenPackets, L);
}

int32_t SetVideoSize(qvScriptState* L) {
  CheckArgCount(L, 3, 4);
  qvVideo* video;
  int32_t err = VideoArg(L, 1, &video);
  if (err != 0) return err;
  // The size is read as a number or a percentage based on the video's own width and height.
  // ResolveScaleSize then settles the final size.
  int32_t width = DoubleToInt32(GetNumberOrPercent(L, 2, video->width, 1, nullptr));
  int32_t height = DoubleToInt32(GetNumberOrPercent(L, 3, video->height, 1, nullptr));
  const bool smooth = VmOptInt(L, 4, 0) != 0;
  err = ResolveScaleSize(video->width, video->height, &width, &height);
  return err != 0 ? err : SetVideoObjectSize(L, video, width, height, smooth);
}

int32_t SetVideoPosition(qvScriptState* L) {
  CheckArgCount(L, 3, 3);
  qvVideo* video;
  int32_t err = VideoArg(L, 1, &video);
  int32_t x = VmCheckInt(L, 2);
  int32_t y = VmCheckInt(L, 3);
  if (err != 0) return err;
  // Special positions are resolved against the video's size in script coordinates, the same way
  // PlayVideo does.
  x = ResolveCoordX(x, video->scriptWidth, 0, 0.0);
  y = ResolveCoordY(y, video->scriptHeight, 0, 0.0);
  SetVideoObjectPosition(L, video, x, y);
  return 0;
}

int32_t GetVideoFrame(qvScriptState* L) {
  CheckArgCount(L, 3, 5);
  const qvOptionalId optional = OptObjectId(L, 1);
  qvVideo* video;
  int32_t err = VideoArg(L, 2, &video);
  const double frame = VmCheckNumber(L, 3);
  const int32_t mode = VmOptInt(L, 4, 0);
  // The window of the platform's grab: the internal engine decodes every frame whole.
  (void)VmOptInt(L, 5, 15);
  if (err != 0) return err;
  std::vector<uint32_t> pixels;
  err = GetVideoObjectFrame(video, mode, frame, &pixels);
  if (err != 0) return err;
  // Sets the alpha byte of every pixel to full, so the brush is opaque.
  for (uint32_t& p : pixels) p |= 0xFF000000u;
  qvObjectId id{optional.number, nullptr};
  // With an explicit id, any brush already under that id is released first, and the new brush
  // takes its place.
  if (!optional.automatic) {
    err = ReleaseBrushId(L, id, false);
    if (err != 0) return err;
  }
  qvBitMap* bitmap = nullptr;
  // The bitmap is built from the pixels with a row length equal to the video's width.
  err = AllocBitMapFromARGB(pixels.data(), -1, video->width, video->height, video->width, &bitmap,
                            nullptr);
  if (err != 0) return err;
  err = AddRasterBrush(&id, optional.automatic, video->width, video->height, bitmap,
                       kNoTransparentColour, nullptr, nullptr, nullptr);
  if (err != 0) return err;
  // Only an automatic id pushes the new brush's handle.
  if (!optional.automatic) return 0;
  VmPushLightUserdata(L, id.handle);
  return 1;
}

}  // namespace qv::cmd
