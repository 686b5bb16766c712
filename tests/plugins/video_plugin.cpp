// A video plugin of the "QVVD" format: a file of nine little-endian 32-bit words, then one colour
// word a frame. Words: "QVVD", width, height, frames, frames a second, channels (0, 1 or 2),
// frequency, sound level (a 16-bit value every sample holds; the right channel its negation),
// flags (bit 0: pictures as 32-bit pixels; bit 1: not seekable; bit 2: the picture decoder needs
// two packets for its first picture).
//
// Packets in file order: frame n's video packet, then (with sound) its sound packet of
// frequency / fps sample frames, both stamped n / fps. A picture is the frame's colour word: as
// pixels it stands as it is; as YUV its low byte is the luma of a grey picture (chroma 128).
//
// The plugin counts the packets it hands out and those handed back, and logs both when a video is
// closed ("video CloseVideo out=<n> back=<m>"), so a test sees that every packet came back once.
// A file named "hostile-<mode>.<anything>" misbehaves: "kind2" answers a frame kind the engine
// does not play, "narrow" hands out pictures with rows shorter than the width, "oversound"
// claims more sound than the buffer holds, "strangekind" puts packets of an unknown kind
// between the others.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugin_log.h"
#include "qv_plugin.h"

namespace {

std::string HostileMode(const char* file) {
  const char* base = std::strrchr(file, '/');
  base = base != nullptr ? base + 1 : file;
  if (std::strncmp(base, "hostile-", 8) != 0) return "";
  std::string mode = base + 8;
  return mode.substr(0, mode.find('.'));
}

enum : uint32_t { kPixels = 1, kNoSeek = 2, kLateStart = 4 };

struct Video {
  uint32_t width, height, frames, fps, channels, frequency, flags;
  int16_t level;
  std::vector<uint32_t> colours;
  std::string mode;
  // The reader's place: the next frame and whether its sound packet comes next; odd packets of
  // an unknown kind in between for "strangekind".
  uint32_t next = 0;
  bool soundNext = false;
  bool strangeNext = false;
  // The picture decoder's: its last picture and whether it has seen a packet since a flush.
  std::vector<uint8_t> luma, chroma;
  std::vector<uint32_t> pixels;
  bool primed = false;
  std::atomic<int> out{0}, back{0};
};

struct Packet {
  uint32_t frame;
};

}  // namespace

QV_PLUGIN_EXPORT int32_t InitPlugin(qvPluginInit* init, const qvPluginApi*, const char*) {
  init->capabilities = QV_CAP_VIDEO;
  init->version = 1;
  init->revision = 0;
  init->name = "Video";
  init->moduleName = "video";
  init->description = "QVVD videos";
  return 1;
}
QV_PLUGIN_EXPORT void ClosePlugin() {}

QV_PLUGIN_EXPORT void* OpenVideo(const char* file, qvVideoFileFacts* facts) {
  FILE* f = std::fopen(file, "rb");
  if (f == nullptr) return nullptr;
  uint32_t w[9];
  const bool ok = std::fread(w, 4, 9, f) == 9 && std::memcmp(w, "QVVD", 4) == 0 && w[1] > 0 &&
                  w[2] > 0 && w[1] <= 4096 && w[2] <= 4096 && w[4] > 0 && w[3] <= 100000;
  if (!ok) {
    std::fclose(f);
    return nullptr;
  }
  auto* v = new Video;
  v->width = w[1];
  v->height = w[2];
  v->frames = w[3];
  v->fps = w[4];
  v->channels = w[5];
  v->frequency = w[6];
  v->level = int16_t(w[7]);
  v->flags = w[8];
  v->colours.resize(v->frames);
  const size_t got = std::fread(v->colours.data(), 4, v->frames, f);
  std::fclose(f);
  if (got != v->frames) {
    delete v;
    return nullptr;
  }
  v->mode = HostileMode(file);
  *facts = {int32_t(v->width),
            int32_t(v->height),
            int32_t(v->frames * 1000 / v->fps),
            int32_t(v->frames),
            int32_t(v->channels),
            int32_t(v->frequency),
            (v->flags & kNoSeek) ? 0 : 1,
            QV_VIDEO_FRAMES_DECODED,
            (v->flags & kPixels) ? 1 : 0};
  if (v->mode == "kind2") facts->frameKind = 2;
  PluginLog("video", "OpenVideo");
  return v;
}

QV_PLUGIN_EXPORT void CloseVideo(void* video) {
  auto* v = static_cast<Video*>(video);
  const std::string line = "CloseVideo out=" + std::to_string(v->out.load()) +
                           " back=" + std::to_string(v->back.load());
  PluginLog("video", line.c_str());
  delete v;
}

QV_PLUGIN_EXPORT int32_t NextPacket(void* video, qvVideoPacketInfo* packet) {
  auto* v = static_cast<Video*>(video);
  if (v->next >= v->frames) return QV_VIDEO_END;
  const uint32_t frame = v->next;
  auto* p = static_cast<Packet*>(std::malloc(sizeof(Packet)));
  if (p == nullptr) return QV_VIDEO_NOMEM;
  p->frame = frame;
  packet->data = p;
  packet->timeStamp = double(frame) / v->fps;
  if (v->strangeNext) {
    packet->kind = 7;
    packet->size = 4;
    v->strangeNext = false;
  } else if (v->soundNext) {
    packet->kind = QV_PACKET_SOUND;
    packet->size = v->frequency / v->fps * v->channels * 2;
    v->soundNext = false;
    ++v->next;
  } else {
    packet->kind = QV_PACKET_VIDEO;
    packet->size = 4;
    v->soundNext = v->channels > 0;
    if (!v->soundNext) ++v->next;
    v->strangeNext = v->mode == "strangekind";
  }
  ++v->out;
  return 0;
}

QV_PLUGIN_EXPORT void FreePacket(void* video, qvVideoPacketInfo* packet) {
  auto* v = static_cast<Video*>(video);
  std::free(packet->data);
  packet->data = nullptr;
  ++v->back;
}

QV_PLUGIN_EXPORT int32_t DecodeVideoFrame(void* video, const qvVideoPacketInfo* packet,
                                          qvVideoPicture* picture) {
  auto* v = static_cast<Video*>(video);
  if (packet->kind != QV_PACKET_VIDEO) return 0;
  if ((v->flags & kLateStart) && !v->primed) {
    v->primed = true;
    return 0;
  }
  const uint32_t colour = v->colours[static_cast<const Packet*>(packet->data)->frame];
  const int32_t narrow = v->mode == "narrow" ? 1 : 0;
  if (v->flags & kPixels) {
    v->pixels.assign(size_t(v->width) * v->height, colour | 0xFF000000u);
    picture->planes[0] = reinterpret_cast<const uint8_t*>(v->pixels.data());
    picture->strides[0] = int32_t(v->width * 4) - narrow * 4;
  } else {
    const uint32_t cw = (v->width + 1) / 2, ch = (v->height + 1) / 2;
    v->luma.assign(size_t(v->width) * v->height, uint8_t(colour));
    v->chroma.assign(size_t(cw) * ch * 2, 128);
    picture->planes[0] = v->luma.data();
    picture->planes[1] = v->chroma.data();
    picture->planes[2] = v->chroma.data() + size_t(cw) * ch;
    picture->strides[0] = int32_t(v->width) - narrow;
    picture->strides[1] = picture->strides[2] = int32_t(cw);
  }
  picture->timeStamp = packet->timeStamp;
  return 1;
}

QV_PLUGIN_EXPORT int32_t DecodeAudioFrame(void* video, const qvVideoPacketInfo* packet,
                                          int16_t* out, uint32_t capacity) {
  auto* v = static_cast<Video*>(video);
  if (packet->kind != QV_PACKET_SOUND) return -1;
  if (v->mode == "oversound") return int32_t(capacity + 2);
  const uint32_t bytes = packet->size < capacity ? packet->size : capacity;
  for (uint32_t i = 0; i < bytes / 2; ++i) {
    out[i] = (v->channels == 2 && (i & 1)) ? int16_t(-v->level) : v->level;
  }
  return int32_t(bytes / 2 * 2);
}

QV_PLUGIN_EXPORT int32_t SeekVideo(void* video, int32_t ms) {
  auto* v = static_cast<Video*>(video);
  if ((v->flags & kNoSeek) && ms != 0) return 0;
  uint32_t frame = uint32_t(int64_t(ms) * v->fps / 1000);
  if (frame >= v->frames) frame = v->frames > 0 ? v->frames - 1 : 0;
  v->next = frame;
  v->soundNext = v->strangeNext = false;
  return 1;
}

QV_PLUGIN_EXPORT void FlushAudio(void*) {}
QV_PLUGIN_EXPORT void FlushVideo(void* video) { static_cast<Video*>(video)->primed = false; }
QV_PLUGIN_EXPORT int32_t GetVideoFrames(void* video) {
  return int32_t(static_cast<Video*>(video)->frames);
}
QV_PLUGIN_EXPORT const char* GetVideoFormat(void*) { return "QV Video"; }
