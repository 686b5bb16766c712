/*
 * Plays videos opened by plugins as qvVideoSource objects. The opener tries each plugin that has
 * the video capability in record order, and the first one whose openVideo returns a handle with
 * Playable facts wins. The source owns that handle from then on: the destructor closes it, and
 * every refusal or failed allocation closes it too. Packets of unknown kinds go back to the plugin
 * unread. A picture arrives either as direct 32-bit pixels or as three YUV planes, and the source
 * converts it to the engine's frame layout. Seeks are clamped to the video's duration.
 */
#include "media/plugin_video_source.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/errors.h"
#include "core/plugins.h"
#include "image/image.h"
#include "platform/mixer.h"

namespace qv {
namespace {

// Largest width or height accepted for a video.
constexpr int32_t kMaxSide = 16384;

class PluginVideoSource final : public qvVideoSource {
 public:
  PluginVideoSource(const qvPluginInfo* plugin, void* video, const qvVideoFileFacts& f)
      : plugin_(plugin), video_(video), direct_(f.directPixels != 0) {
    facts_.width = f.width;
    facts_.height = f.height;
    facts_.durationMs = f.duration;
    facts_.channels = f.channels;
    // With no sound channels, the frequency is recorded as 0.
    facts_.frequency = f.channels > 0 ? f.frequency : 0;
    facts_.seekable = f.seekable != 0;
    facts_.frameKind = kFrameKindPixels;
    // The plugin's own count stands over the facts' (scripts read it as the frame count).
    const int32_t frames = plugin->getVideoFrames(video);
    // A negative count from the plugin falls back to the count in the facts.
    facts_.frameCount = frames >= 0 ? frames : f.frames;
    const char* format = plugin->getVideoFormat(video);
    // The name is kept as a copy; when the plugin gives none, FormatName returns an empty string.
    if (format != nullptr) format_ = format;
  }
  ~PluginVideoSource() override { plugin_->closeVideo(video_); }

  int32_t NextPacket(qvVideoPacket* packet) override {
    for (;;) {
      qvVideoPacketInfo p{};
      p.timeStamp = -1.0;
      const int32_t got = plugin_->nextPacket(video_, &p);
      // Out of memory is reported as ERR_MEM; every other nonzero result ends the source.
      if (got == QV_VIDEO_NOMEM) return ERR_MEM;
      if (got != 0) return kSourceEnd;
      if (p.kind != QV_PACKET_VIDEO && p.kind != QV_PACKET_SOUND) {
        // A kind the engine does not know goes back unread.
        plugin_->freePacket(video_, &p);
        continue;
      }
      *packet = {p.data, p.size, p.kind == QV_PACKET_VIDEO ? kVideoPacketVideo : kVideoPacketSound,
                 p.timeStamp};
      return 0;
    }
  }
  void FreePacket(qvVideoPacket* packet) override {
    // The plugin's packet fields come in the order data, kind, size, stamp, unlike the engine
    // packet's data, size, kind.
    qvVideoPacketInfo p{packet->data,
                        packet->kind == kVideoPacketVideo ? QV_PACKET_VIDEO : QV_PACKET_SOUND,
                        packet->size, packet->timeStamp};
    plugin_->freePacket(video_, &p);
    packet->data = nullptr;
  }
  int32_t DecodeVideo(const qvVideoPacket& packet, uint32_t* pixels, double* timeStamp) override {
    const qvVideoPacketInfo p = Info(packet);
    qvVideoPicture picture{};
    picture.timeStamp = -1.0;
    // Only a result of 1 counts as a decoded picture; anything else, or a picture Convert rejects,
    // gives kNoFrame.
    if (plugin_->decodeVideoFrame(video_, &p, &picture) != 1) return kNoFrame;
    if (!Convert(picture, pixels)) return kNoFrame;
    *timeStamp = picture.timeStamp;
    return 0;
  }
  int32_t DecodeAudio(const qvVideoPacket& packet, int16_t* out, uint32_t capacity,
                      uint32_t* bytes) override {
    *bytes = 0;
    const qvVideoPacketInfo p = Info(packet);
    const int32_t n = plugin_->decodeAudioFrame(video_, &p, out, capacity);
    // More than the buffer holds was written past it: nothing of it can be trusted.
    if (n < 0 || uint32_t(n) > capacity) return ERR_LOADVIDEO;
    *bytes = uint32_t(n);
    return 0;
  }
  int32_t Seek(int64_t ms) override {
    // The target is clamped to 0..duration. For example, with a duration of 60000, 90000 becomes
    // 60000 and -5 becomes 0. The plugin's seekVideo reports success with a nonzero result.
    const int32_t target = ms <= 0 ? 0 : ms >= facts_.durationMs ? facts_.durationMs : int32_t(ms);
    // A video that cannot seek still goes back to its start to be played again.
    if (!facts_.seekable && target != 0) return ERR_SEEKRANGE;
    return plugin_->seekVideo(video_, target) != 0 ? 0 : ERR_SEEKRANGE;
  }
  void FlushAudio() override { plugin_->flushAudio(video_); }
  void FlushVideo() override { plugin_->flushVideo(video_); }
  const char* FormatName() const override { return format_.c_str(); }

 private:
  static qvVideoPacketInfo Info(const qvVideoPacket& packet) {
    return {packet.data, packet.kind == kVideoPacketVideo ? QV_PACKET_VIDEO : QV_PACKET_SOUND,
            packet.size, packet.timeStamp};
  }
  // Wide: a plugin may hand over a stride of INT32_MIN, whose negation no int32_t holds.
  static int64_t Abs(int32_t v) { return v < 0 ? -int64_t{v} : v; }

  // The picture as width x height words 0x00RRGGBB; false for one that cannot be read whole.
  bool Convert(const qvVideoPicture& picture, uint32_t* pixels) const {
    const int32_t w = facts_.width, h = facts_.height;
    if (direct_) {
      // Direct rows need at least 4 * width bytes, so width 640 needs a stride of 2560 or more. A
      // negative stride walks the rows upward. The top byte of every pixel is then cleared.
      if (picture.planes[0] == nullptr || Abs(picture.strides[0]) < int64_t{w} * 4) return false;
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = picture.planes[0] + int64_t{y} * picture.strides[0];
        uint32_t* out = pixels + size_t(y) * size_t(w);
        std::memcpy(out, row, size_t(w) * 4);
        for (int32_t x = 0; x < w; ++x) out[x] &= 0x00FFFFFFu;
      }
      return true;
    }
    // The chroma width rounds up, so width 641 needs chroma strides of at least 321.
    const int32_t chroma = (w + 1) / 2;
    if (picture.planes[0] == nullptr || picture.planes[1] == nullptr ||
        picture.planes[2] == nullptr || Abs(picture.strides[0]) < w ||
        Abs(picture.strides[1]) < chroma || Abs(picture.strides[2]) < chroma) {
      return false;
    }
    YUVFrameRecord r{};
    r.planes = picture.planes;
    r.strides = picture.strides;
    r.dst = reinterpret_cast<uint8_t*>(pixels);
    // Source and target have the same size, so the kernel converts without scaling.
    r.srcWidth = r.dstWidth = w;
    r.srcHeight = r.dstHeight = h;
    r.dstPixelsPerRow = w;
    r.format = kPixARGB32;
    r.bytesPerPixel = 4;
    YUVToRGBKernel(r);
    return true;
  }

  const qvPluginInfo* plugin_;
  void* video_;
  bool direct_;
  std::string format_;
};

// Whether the engine can play a video of these facts.
bool Playable(const qvVideoFileFacts& f) {
  // Sides must be 1 to 16384, the duration and frame count non-negative, the frames decoded by the
  // plugin, and the channels 0 to 2. The frequency must be in the mixer's range only when there is
  // sound.
  if (f.width < 1 || f.height < 1 || f.width > kMaxSide || f.height > kMaxSide) return false;
  if (f.duration < 0 || f.frames < 0 || f.frameKind != QV_VIDEO_FRAMES_DECODED) return false;
  if (f.channels < 0 || f.channels > 2) return false;
  return f.channels == 0 ||
         (f.frequency >= kMinBufferFrequency && f.frequency <= kMaxBufferFrequency);
}

}  // namespace

std::unique_ptr<qvVideoSource> MakePluginVideoSource(const qvPluginInfo* plugin, void* video,
                                                     const qvVideoFileFacts& facts) {
  // Both failures close the video, so a caller never closes it after this call.
  if (!Playable(facts)) {
    plugin->closeVideo(video);
    return nullptr;
  }
  std::unique_ptr<qvVideoSource> source(new (std::nothrow) PluginVideoSource(plugin, video, facts));
  if (source == nullptr) plugin->closeVideo(video);
  return source;
}

int32_t OpenPluginVideoSource(const char* name, std::unique_ptr<qvVideoSource>* out) {
  out->reset();
  for (const qvPluginRecord* r = FirstPluginRecord(); r != nullptr; r = r->next) {
    // Records without a handle, or without the video capability, are skipped.
    if (r->handle == nullptr || (r->handle->capabilities & QV_CAP_VIDEO) == 0) continue;
    const qvPluginInfo* info = r->handle->info;
    qvVideoFileFacts facts{};
    void* video = info->openVideo(name, &facts);
    if (video == nullptr) continue;
    // An unplayable video is closed and the next plugin is tried. The facts are checked again in
    // MakePluginVideoSource, so a null from it here can only mean a failed allocation, hence
    // ERR_MEM.
    if (!Playable(facts)) {
      info->closeVideo(video);
      continue;
    }
    *out = MakePluginVideoSource(info, video, facts);
    return *out != nullptr ? 0 : ERR_MEM;
  }
  // No plugin opened the file with playable facts.
  return ERR_LOADVIDEO;
}

}  // namespace qv
