#include "media/videos.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/errors.h"
#include "core/attribute_table.h"
#include "core/events.h"
#include "core/vfile.h"
#include "display/displays.h"
#include "display/picture_files.h"
#include "display/video_hooks.h"
#include "image/image.h"
#include "media/audio_channels.h"
#include "media/platform_video_source.h"
#include "media/sound_objects.h"
#include "platform/loop.h"
#include "platform/sync.h"

namespace qv {
namespace {

struct VideoState {
  qvObjectHeader* videos = nullptr;
  qvLock* lock = nullptr;
  int32_t driver = kVideoDriverAny;
};
VideoState gv;

void FreeVideoRecord(qvScriptState* L, qvVideo* video) {
  video->player.reset();  // stops the tasks first
  if (L != nullptr) FreeObjectData(L, &video->header);
  delete video;
}

void Unlink(qvVideo* video) {
  EnterLock(gv.lock);
  for (qvObjectHeader** p = &gv.videos; *p != nullptr; p = &(*p)->next) {
    if (*p == &video->header) {
      *p = video->header.next;
      break;
    }
  }
  LeaveLock(gv.lock);
}

int32_t OpenInternal(const char* file, std::unique_ptr<qvVideoPlayer>* out) {
  std::unique_ptr<qvVideoSource> source;
  int32_t err = OpenVideoSource(file, &source);
  if (err != 0) return err;
  *out = qvVideoPlayer::Create(std::move(source), nullptr, nullptr);
  return *out != nullptr ? 0 : ERR_MEM;
}

// The platform's engine: the system's media decoder as a packet source of the same engine.
int32_t OpenPlatform(const char* file, std::unique_ptr<qvVideoPlayer>* out) {
  std::unique_ptr<qvVideoSource> source;
  int32_t err = OpenPlatformVideoSource(file, &source);
  if (err != 0) return err;
  *out = qvVideoPlayer::Create(std::move(source), nullptr, nullptr);
  return *out != nullptr ? 0 : ERR_MEM;
}

// The player of the file under the driver setting, with the engine that plays it.
int32_t OpenPlayer(const char* file, std::unique_ptr<qvVideoPlayer>* out, int32_t* backend) {
  if (gv.driver != kVideoDriverOs) {
    const int32_t err = OpenInternal(file, out);
    *backend = kVideoBackendInternal;
    if (err == 0 || gv.driver == kVideoDriverInternal || err == ERR_READFILE || err == ERR_MEM) {
      return err;
    }
  }
  *backend = kVideoBackendPlatform;
  return OpenPlatform(file, out);
}

// The frame as a bitmap of the screen rectangle's visible part: scaled to the screen size, cut
// where it leaves the display's picture. Null when nothing of it shows or memory runs out.
qvBitMap* ScreenBitmap(const uint32_t* pixels, int32_t width, int32_t height,
                       const qvVideoScreen& s, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
  const int64_t left = std::max<int64_t>(s.x, 0), top = std::max<int64_t>(s.y, 0);
  const int64_t right = std::min<int64_t>(int64_t{s.x} + s.width, s.clipWidth);
  const int64_t bottom = std::min<int64_t>(int64_t{s.y} + s.height, s.clipHeight);
  if (right <= left || bottom <= top || width < 1 || height < 1) return nullptr;
  qvBitMap* scaled = nullptr;
  const uint32_t* from = pixels;
  int32_t stride = width;
  if (s.width != width || s.height != height) {
    qvBitMap* natural = nullptr;
    if (AllocBitMapFromARGB(pixels, -1, width, height, width, &natural, nullptr) != 0) {
      return nullptr;
    }
    const int err = ScaleBitMap(natural, nullptr, nullptr, 0, 0, nullptr, width, height, s.width,
                                s.height, s.smooth, &scaled, nullptr, nullptr);
    FreeBitMap(natural);
    if (err != 0 || scaled == nullptr) return nullptr;
    from = reinterpret_cast<const uint32_t*>(scaled->pixels);
    stride = scaled->bytesPerRow / 4;
  }
  *x = static_cast<int32_t>(left);
  *y = static_cast<int32_t>(top);
  *w = static_cast<int32_t>(right - left);
  *h = static_cast<int32_t>(bottom - top);
  from += (top - s.y) * stride + (left - s.x);
  // A frame's bitmap lives a 30th of a second. Taken from the C heap, the block the main loop
  // freed after the last frame serves the next one warm; the image engine's own blocks of this
  // size are mapped anew each time, and faulting in and zeroing 8 MB a frame cost as much as
  // decoding it.
  const size_t wordsPerRow = size_t(BitMapWordsPerRow(*w));
  auto* block = static_cast<uint32_t*>(std::malloc(wordsPerRow * (size_t(*h) + 1) * 4));
  qvBitMap* bitmap = nullptr;
  if (block != nullptr) {
    for (int32_t row = 0; row < *h; ++row) {
      std::memcpy(block + size_t(row) * wordsPerRow, from + int64_t{row} * stride, size_t(*w) * 4);
    }
    if (AdoptBitMapFromARGB(block, -1, *w, *h, &bitmap, nullptr) != 0) {
      std::free(block);
      bitmap = nullptr;
    }
  }
  FreeBitMap(scaled);
  return bitmap;
}

// What the engine's refresh task tells a video.
class VideoObjectSink final : public qvVideoFrameSink {
 public:
  explicit VideoObjectSink(qvVideo* video) : video_(video) {}
  void ShowFrame(const uint32_t* pixels, int32_t width, int32_t height, int64_t,
                 bool queued) override {
    // The display and the screen stay while the engine's tasks run: the script thread stops
    // the player before it changes the display.
    qvDisplay* display = video_->display;
    if (display == nullptr) return;
    qvVideoScreen screen;
    {
      std::lock_guard<std::mutex> hold(video_->screenLock);
      screen = video_->screen;
    }
    int32_t x, y, w, h;
    qvBitMap* bitmap = ScreenBitmap(pixels, width, height, screen, &x, &y, &w, &h);
    if (bitmap == nullptr) return;
    if (!queued) {
      // The frame of a seek while paused or ended, on the script thread: drawn at once, and a
      // frame of the playback still queued would draw over it.
      DropPendingRefreshesOf(display, video_);
      RefreshDisplayRect(bitmap, 0, 0, display, x, y, w, h, 0);
      FreeBitMap(bitmap);
      return;
    }
    // The window is the main thread's to present: the frame waits in the display's list for
    // the main loop, whose next pass draws it under the window's lock.
    if (ReplacePendingRefresh(display, video_, bitmap, x, y, w, h) != 0) {
      FreeBitMap(bitmap);
      return;
    }
    WakeMainLoop();
  }
  void VideoEnded() override {
    // Read before the state changes: the script may close the video once it sees the end.
    const qvObjectId id{video_->header.id, video_->header.handle};
    SetVideoStateByStream(video_->player.get(), kVideoEnded);
    if (IsSoundEventEnabled(kSoundEventVideoEnd)) PostSoundEvent(kSoundEventVideoEnd, id, 0, 1, 0);
  }

 private:
  qvVideo* video_;
};

// The screen rectangle of a picture at (x, y) of width x height in the display's script
// coordinates, from the display's scale.
qvVideoScreen ScreenOf(const qvDisplay* d, int32_t x, int32_t y, int32_t width, int32_t height,
                       bool smooth) {
  qvVideoScreen s;
  if (d == nullptr) return s;
  const bool scaled = IsScaledDisplay(d);
  const double sx = scaled ? d->scaleX : 1.0, sy = scaled ? d->scaleY : 1.0;
  s.x = static_cast<int32_t>(x * sx);
  s.y = static_cast<int32_t>(y * sy);
  s.width = static_cast<int32_t>(width * sx);
  s.height = static_cast<int32_t>(height * sy);
  const int32_t outerWidth = scaled ? d->scaleWidth : d->width;
  const int32_t outerHeight = scaled ? d->scaleHeight : d->height;
  s.clipWidth = outerWidth - d->borderLeft - d->borderRight;
  s.clipHeight = outerHeight - d->borderTop - d->borderBottom;
  s.smooth = smooth || (scaled && d->smoothScale != 0);
  return s;
}

// The screen rectangle from the script's geometry and the display's scale.
void UpdateScreen(qvVideo* video) {
  const qvVideoScreen s = ScreenOf(video->display, video->x, video->y, video->scriptWidth,
                                   video->scriptHeight, video->smooth);
  std::lock_guard<std::mutex> hold(video->screenLock);
  video->screen = s;
}

void PutLe(std::vector<uint8_t>* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

bool IsActive(const qvVideo* video) {
  const int32_t state = video->state;
  return video->display != nullptr &&
         (state == kVideoPlaying || state == kVideoPaused || state == kVideoEnded);
}

// The display code's questions and news: script thread.
template <typename Each>
void ForVideosOf(const qvDisplay* display, Each each) {
  for (qvObjectHeader* h = gv.videos; h != nullptr; h = h->next) {
    auto* video = reinterpret_cast<qvVideo*>(h);
    if (video->display == display) each(video);
  }
}

bool HookVideoOnDisplay(const qvDisplay* display) {
  bool any = false;
  ForVideosOf(display, [&](qvVideo* v) { any = any || IsActive(v); });
  return any;
}

bool HookVideoAtPoint(const qvDisplay* display, int32_t x, int32_t y) {
  bool any = false;
  ForVideosOf(display, [&](qvVideo* v) {
    if (!IsActive(v)) return;
    std::lock_guard<std::mutex> hold(v->screenLock);
    const qvVideoScreen& s = v->screen;
    any = any || (x >= s.x && y >= s.y && int64_t{x} < int64_t{s.x} + s.width &&
                  int64_t{y} < int64_t{s.y} + s.height);
  });
  return any;
}

void HookDetach(qvDisplay* display) {
  ForVideosOf(display, [](qvVideo* v) { StopVideoObject(v); });
}

void HookRescale(qvDisplay* display) {
  ForVideosOf(display, [](qvVideo* v) {
    if (IsActive(v)) UpdateScreen(v);
  });
}

void HookSuspend(qvDisplay* display) {
  ForVideosOf(display, [](qvVideo* v) {
    if (!IsActive(v)) return;
    v->savedState = v->state;
    if (v->savedState == kVideoPlaying) v->player->Pause();
    v->state = kVideoSuspended;
  });
}

void HookResume(qvDisplay* display) {
  ForVideosOf(display, [](qvVideo* v) {
    if (v->state != kVideoSuspended) return;
    if (v->savedState == kVideoPlaying) v->player->Resume();
    v->state = v->savedState;
  });
}

void HookRefresh(qvDisplay* display) {
  ForVideosOf(display, [](qvVideo* v) {
    if (!IsActive(v) || v->sink == nullptr) return;
    const std::vector<uint32_t> frame = v->player->LastFrame();
    if (!frame.empty()) v->sink->ShowFrame(frame.data(), v->width, v->height, 0, false);
  });
}

const qvVideoHooks kHooks{HookVideoOnDisplay, HookVideoAtPoint, HookDetach, HookRescale,
                          HookSuspend,        HookResume,       HookRefresh};

int32_t VideoAttribute(const qvAttrQuery& q, qvAttrAnswer* out) {
  qvVideo* video;
  int32_t err = FindVideoOrError(q.id, &video);
  if (err != 0) return err;
  switch (q.attribute) {
    case attr::kWidth:
      out->Number(video->width);
      break;
    case attr::kHeight:
      out->Number(video->height);
      break;
    case attr::kNumFrames:
      out->Number(video->frameCount);
      break;
    case attr::kDuration:
      out->Number(video->durationMs);
      break;
    case attr::kPosition:
      out->Number(static_cast<double>(GetVideoPositionMs(video)));
      break;
    case attr::kFormat:
      out->Text(video->player->source()->FormatName());
      break;
    case attr::kCanSeek:
      out->Number(video->seekable ? 1 : 0);
      break;
    case attr::kDriver:
      out->Number(video->backend);
      break;
    default:
      return ERR_UNKNOWNATTR;
  }
  return 0;
}

const qvAttrKind kAttributeRows[] = {
    {kObjectVideo, qvAttrIdForm::kObject, VideoAttribute},
    {0, qvAttrIdForm::kObject, nullptr},
};

}  // namespace

int32_t OpenVideoObjects() {
  gv = VideoState{};
  int32_t err = RegisterObjectList(&gv.videos);
  if (err == 0) err = RegisterAttributeKinds(kAttributeRows);
  if (err != 0) return err;
  gv.lock = CreateLock();
  if (gv.lock == nullptr) return ERR_SEMAPHORE;
  SetVideoHooks(&kHooks);
  return 0;
}

void FreeAllVideos(qvScriptState* L) {
  SetVideoHooks(nullptr);
  while (gv.videos != nullptr) {
    auto* video = reinterpret_cast<qvVideo*>(gv.videos);
    Unlink(video);
    FreeVideoRecord(L, video);
  }
  DeleteLock(gv.lock);
  gv.lock = nullptr;
}

void SetVideoDriver(int32_t driver) { gv.driver = driver; }

int32_t FindVideoOrError(qvObjectId id, qvVideo** out) {
  return FindObjectAs(kObjectVideo, id, ERR_FINDVIDEO, out);
}

int32_t OpenVideoObject(qvScriptState* L, qvOptionalId id, const char* file, qvVideo** out) {
  *out = nullptr;
  if (!id.automatic) {
    qvVideo* old;
    if (FindVideoOrError(qvObjectId{id.number, nullptr}, &old) == 0) {
      CloseVideoObject(L, qvObjectId{id.number, nullptr});
    }
  }
  std::unique_ptr<qvVideoPlayer> player;
  int32_t backend = kVideoBackendInternal;
  const int32_t err = OpenPlayer(file, &player, &backend);
  if (err != 0) return err;
  auto* video = new (std::nothrow) qvVideo;
  if (video == nullptr) return ERR_MEM;
  video->backend = backend;
  const qvVideoFacts& f = player->facts();
  video->width = f.width;
  video->height = f.height;
  video->frameCount = player->source()->FrameCount();
  video->durationMs = f.durationMs;
  video->seekable = f.seekable;
  video->scriptWidth = f.width;
  video->scriptHeight = f.height;
  video->player = std::move(player);
  EnterLock(gv.lock);
  AddObject(&gv.videos, &video->header, kObjectVideo, id.automatic ? 0 : id.number, id.automatic);
  LeaveLock(gv.lock);
  *out = video;
  return 0;
}

int32_t CloseVideoObject(qvScriptState* L, qvObjectId id) {
  qvVideo* video;
  int32_t err = FindVideoOrError(id, &video);
  if (err != 0) return err;
  StopVideoObject(video);
  Unlink(video);
  FreeVideoRecord(L, video);
  return 0;
}

bool ProbeVideoFile(const char* file) {
  std::unique_ptr<qvVideoPlayer> player;
  int32_t backend;
  return OpenPlayer(file, &player, &backend) == 0;
}

int32_t SeekVideoObject(qvVideo* video, int64_t ms) {
  if (!video->seekable) return ERR_SEEKFORMAT;
  // Milliseconds, as every engine seeks and the position reads: the range is the duration's.
  if (ms < 0 || ms > video->durationMs) return ERR_SEEKRANGE;
  return video->player->Seek(ms);
}

int32_t CheckVideoDisplay(const qvDisplay* display) {
  // Frames go straight into the window: drawing into a picture, a mask or an alpha channel
  // meanwhile would have them land beside what the script draws. A double buffer is not
  // refused here; BeginDoubleBuffer refuses while a video plays instead.
  if (display->outputType == kOutputPicture && display->selection != nullptr &&
      OutputTarget() == display->selection) {
    return display->selection->objectKind == kObjectAnim ? ERR_SELECTANIM : ERR_SELECTBRUSH;
  }
  if (display->outputType == kOutputMask) return ERR_SELECTMASK;
  if (display->outputType == kOutputAlpha) return ERR_SELECTALPHACHANNEL;
  // The player records no videos of its displays, so ERR_WRONGCMDRECVIDEO never arises.
  // A closed display has no window to show the frames in.
  if (display->state != kDisplayOpen && display->state != kDisplayMinimized) {
    return ERR_WRONGUSAGE;
  }
  // The frames are opaque: they cannot be blended into a see-through window.
  const qvBGPic* bgpic = display->bgpic;
  if (bgpic != nullptr && (bgpic->current.mask != nullptr || bgpic->current.alpha != nullptr)) {
    return ERR_VIDEOTRANS;
  }
  return 0;
}

int32_t PlayVideoObject(qvVideo* video, qvDisplay* display, int32_t x, int32_t y) {
  const int32_t refusal = CheckVideoDisplay(display);
  if (refusal != 0) return refusal;
  const int32_t state = video->state;
  if (state == kVideoPlaying) return ERR_VIDPLAYING;
  if (state == kVideoPaused) return ERR_VIDPAUSED;
  if (state == kVideoEnded) StopVideoObject(video);
  if (video->sink == nullptr) {
    video->sink.reset(new (std::nothrow) VideoObjectSink(video));
    if (video->sink == nullptr) return ERR_MEM;
    video->player->SetSink(video->sink.get());
  }
  const bool audio = !IsSoundUnavailable() && EnsureAudioDevice();
  video->display = display;
  video->x = x;
  video->y = y;
  UpdateScreen(video);
  video->state = kVideoPlaying;
  video->player->SetVolume(video->volume);
  const int32_t err = video->player->Start(audio);
  if (err != 0) {
    StopVideoObject(video);
  }
  return err;
}

int32_t PauseVideoObject(qvVideo* video) {
  if (video->state != kVideoPlaying) return ERR_VIDNOTPLAYING;
  video->player->Pause();
  video->state = kVideoPaused;
  return 0;
}

int32_t ResumeVideoObject(qvVideo* video) {
  if (video->state != kVideoPaused) return ERR_VIDNOTPAUSED;
  video->player->Resume();
  video->state = kVideoPlaying;
  return 0;
}

void StopVideoObject(qvVideo* video, qvScriptState* L) {
  video->player->Stop();
  video->state = kVideoStopped;
  qvDisplay* display = video->display;
  video->display = nullptr;
  if (display == nullptr) return;
  DropPendingRefreshesOf(display, video);
  if (L != nullptr && display->state == kDisplayOpen) RedrawDisplay(L, display, 2);
}

int32_t SetVideoObjectSize(qvScriptState* L, qvVideo* video, int32_t width, int32_t height,
                           bool smooth) {
  if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
  video->scriptWidth = width;
  video->scriptHeight = height;
  video->smooth = smooth;
  if (IsActive(video)) {
    UpdateScreen(video);
    if (video->display->state == kDisplayOpen) RedrawDisplay(L, video->display, 2);
  }
  return 0;
}

void SetVideoObjectPosition(qvScriptState* L, qvVideo* video, int32_t x, int32_t y) {
  video->x = x;
  video->y = y;
  if (IsActive(video)) {
    UpdateScreen(video);
    if (video->display->state == kDisplayOpen) RedrawDisplay(L, video->display, 2);
  }
}

int32_t GetVideoObjectFrame(qvVideo* video, int32_t mode, double frame,
                            std::vector<uint32_t>* pixels) {
  if (video->state != kVideoStopped) return ERR_FGRABVIDSTATE;
  if (mode == 0) {
    if (!(frame >= 1.0)) return ERR_VIDEOFRAME;
    if (frame > 1.0e15) return ERR_VIDEOFRAME;
    return video->player->GrabFrame(static_cast<int64_t>(frame), false, pixels);
  }
  if (mode != 1) return ERR_WRONGUSAGE;
  if (!video->seekable) return ERR_SEEKFORMAT;
  if (!(frame >= 0.0 && frame <= video->durationMs)) return ERR_SEEKRANGE;
  return video->player->GrabFrame(static_cast<int64_t>(frame), true, pixels);
}

void SetVideoObjectVolume(qvVideo* video, int32_t volume) {
  video->volume = volume < 0 ? 0 : volume > 64 ? 64 : volume;
  video->player->SetVolume(video->volume);
}

int64_t GetVideoPositionMs(qvVideo* video) { return video->player->PositionMs(); }

void SetVideoStateByStream(const qvVideoPlayer* player, int32_t state) {
  // Under the list lock: the script thread may be closing a video at the same time.
  EnterLock(gv.lock);
  for (qvObjectHeader* h = gv.videos; h != nullptr; h = h->next) {
    auto* video = reinterpret_cast<qvVideo*>(h);
    if (video->player.get() == player) {
      video->state = state;
      break;
    }
  }
  LeaveLock(gv.lock);
}

int32_t DumpVideoFrames(qvVideo* video, qvDisplay* display, int32_t x, int32_t y,
                        const char* destination, int32_t format, const char* extension,
                        int32_t (*checkBreak)(void*), void* context) {
  // Dumping is the internal engine's own: the platform's videos are played, never dumped.
  if (video->backend != kVideoBackendInternal) return ERR_WRONGUSAGE;
  qvVideoSource* source = video->player->source();
  const qvVideoFacts& f = source->facts();
  const bool sound = f.channels > 0 && f.frequency > 0 && destination != nullptr;
  std::vector<uint8_t> wave;
  if (sound) {
    // The sizes are patched once the data is known.
    wave.insert(wave.end(), {'R', 'I', 'F', 'F'});
    PutLe(&wave, 0, 4);
    wave.insert(wave.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(&wave, 16, 4);
    PutLe(&wave, 1, 2);
    PutLe(&wave, uint32_t(f.channels), 2);
    PutLe(&wave, uint32_t(f.frequency), 4);
    PutLe(&wave, uint32_t(f.frequency) * uint32_t(f.channels) * 2, 4);
    PutLe(&wave, uint32_t(f.channels) * 2, 2);
    PutLe(&wave, 16, 2);
    wave.insert(wave.end(), {'d', 'a', 't', 'a'});
    PutLe(&wave, 0, 4);
  }
  std::vector<uint32_t> pixels;
  try {
    pixels.resize(size_t(f.width) * size_t(f.height));
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
  std::vector<int16_t> pcm(kVideoStagingBytes / 2);
  // Each frame is drawn into the window at (x, y) as it is dumped, cut where it leaves the
  // window, when that place lies inside it.
  if (display != nullptr && display->state != kDisplayOpen) display = nullptr;
  const qvVideoScreen screen = ScreenOf(display, x, y, f.width, f.height, false);
  const bool draw = display != nullptr && f.frameKind != kFrameKindSourceDrawn && screen.x >= 0 &&
                    screen.y >= 0 && screen.x < screen.clipWidth && screen.y < screen.clipHeight;
  int32_t err = 0;
  int frame = 0;
  for (;;) {
    if (checkBreak != nullptr && (err = checkBreak(context)) != 0) break;
    qvVideoPacket packet;
    const int32_t got = source->NextPacket(&packet);
    if (got == kSourceEnd) break;
    if (got != 0) {
      err = got;
      break;
    }
    if (packet.kind == kVideoPacketVideo) {
      double stamp;
      const bool decoded = source->DecodeVideo(packet, pixels.data(), &stamp) == 0;
      if (decoded && draw) {
        int32_t bx, by, bw, bh;
        qvBitMap* bitmap = ScreenBitmap(pixels.data(), f.width, f.height, screen, &bx, &by, &bw,
                                        &bh);
        if (bitmap != nullptr) {
          RefreshDisplayRect(bitmap, 0, 0, display, bx, by, bw, bh, 0);
          FreeBitMap(bitmap);
        }
      }
      if (decoded && destination != nullptr) {
        // The savers take ARGB words: the frames are opaque.
        for (uint32_t& p : pixels) p |= 0xFF000000u;
        std::string name = std::string(destination) + std::to_string(frame) + "." + extension;
        qvSavePicture picture;
        picture.file = name.c_str();
        picture.pixels = pixels.data();
        picture.width = f.width;
        picture.height = f.height;
        picture.quality = 90;
        err = SavePictureFile(format, picture);
      }
      ++frame;
    } else if (sound) {
      uint32_t bytes = 0;
      if (source->DecodeAudio(packet, pcm.data(), kVideoStagingBytes, &bytes) == 0) {
        for (uint32_t i = 0; i < bytes / 2; ++i) PutLe(&wave, uint16_t(pcm[i]), 2);
      }
    }
    source->FreePacket(&packet);
    if (err != 0) break;
  }
  if (sound && err == 0) {
    const uint32_t data = uint32_t(wave.size() - 44);
    for (int i = 0; i < 4; ++i) {
      wave[4 + i] = uint8_t((data + 36) >> (8 * i));
      wave[40 + i] = uint8_t(data >> (8 * i));
    }
    const std::string name = std::string(destination) + ".wav";
    err = WriteWholeFile(name.c_str(), wave.data(), wave.size());
  }
  return err;
}

}  // namespace qv
