// Fuzz target of what a video plugin hands back to the player: a stand-in plugin whose every
// answer comes from the input (the facts, the frame count and format name, each packet's result,
// kind, size and time stamp, each picture's result, planes and strides, each sound packet's
// byte count, each seek's result). The host's source reads them as the engine does: every packet,
// a picture converted into a buffer of exactly the facts' size, sound into the staging buffer,
// seeks and flushes. The plugin keeps to its side of the interface (planes as large as its
// strides say, no more sound written than the capacity, the packet's data alive until freed);
// whatever it answers, the host must refuse what it cannot use, write no pixel outside the
// picture and free every packet it was handed once. With QV_FUZZ_REPLAY the same entry function
// replays the committed corpus as a unit test.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/plugins.h"
#include "media/plugin_video_source.h"
#include "media/video_player.h"
#include "tests/fuzz/byte_reader.h"

namespace {

struct FakeVideo {
  qv::fuzz::ByteReader in;
  int32_t width = 0, height = 0;
  bool direct = false;
  int packetsOut = 0;  // handed out and not yet freed
  int calls = 0;       // answers given: a bound on the harness's loops
  std::vector<uint8_t> packetBytes = std::vector<uint8_t>(64, 0x11);
  std::vector<uint8_t> planes[3];
  std::string format;
};

FakeVideo* gVideo = nullptr;

FakeVideo* Of(void* video) {
  if (video != gVideo) __builtin_trap();  // the host must hand back the handle it was given
  return gVideo;
}

void CloseVideo(void* video) {
  FakeVideo* v = Of(video);
  if (v->packetsOut != 0) __builtin_trap();  // a packet never freed
  delete v;
  gVideo = nullptr;
}

int32_t NextPacket(void* video, qvVideoPacketInfo* p) {
  FakeVideo* v = Of(video);
  ++v->calls;
  const uint8_t answer = v->in.Byte();
  if (answer < 8) return answer < 4 ? QV_VIDEO_END : QV_VIDEO_NOMEM;
  p->kind = answer < 200 ? (answer & 1) : v->in.Int();
  p->size = uint32_t(v->in.Byte()) % 65;
  p->data = v->packetBytes.data();
  const int32_t stamp = v->in.Int();
  p->timeStamp = stamp == INT32_MIN ? -1.0 : stamp / 1000.0;
  ++v->packetsOut;
  return 0;
}

void FreePacket(void* video, qvVideoPacketInfo* p) {
  FakeVideo* v = Of(video);
  if (p->data != v->packetBytes.data() || v->packetsOut <= 0) __builtin_trap();
  --v->packetsOut;
}

// A stride of the row length, a little shorter or longer, upside down, or absurd.
int32_t Stride(FakeVideo* v, int32_t row) {
  const uint8_t pick = v->in.Byte();
  switch (pick % 6) {
    case 0:
      return row;
    case 1:
      return row - 1 - pick / 6 % 4;
    case 2:
      return row + pick / 6;
    case 3:
      return -(row + pick / 6 % 8);
    case 4:
      return INT32_MIN;
    default:
      return 0;
  }
}

int32_t DecodeVideoFrame(void* video, const qvVideoPacketInfo* packet, qvVideoPicture* picture) {
  FakeVideo* v = Of(video);
  ++v->calls;
  if (packet->data != v->packetBytes.data()) __builtin_trap();
  const uint8_t answer = v->in.Byte();
  const int planes = v->direct ? 1 : 3;
  for (int i = 0; i < planes; ++i) {
    const int32_t row = v->direct ? v->width * 4 : i == 0 ? v->width : (v->width + 1) / 2;
    const int32_t rows = i == 0 ? v->height : (v->height + 1) / 2;
    const int32_t stride = Stride(v, row);
    picture->strides[i] = stride;
    if ((answer & (2 << i)) != 0) {
      picture->planes[i] = nullptr;  // absent
      continue;
    }
    if (stride == INT32_MIN && rows > 1) {
      // No plane here could be as large as that stride says: one row of nothing but zeros.
      picture->strides[i] = 0;
    }
    // As large as the stride says; upside down, the first row is the last one in memory.
    const size_t step = size_t(std::abs(int64_t{picture->strides[i]}));
    const size_t bytes = std::max<size_t>(step * size_t(rows - 1) + size_t(row), 1);
    v->planes[i].assign(bytes, uint8_t(answer * 37 + i));
    picture->planes[i] = v->planes[i].data() +
                         (picture->strides[i] < 0 ? step * size_t(rows - 1) : 0);
  }
  if (v->in.Byte() & 1) picture->timeStamp = v->in.Int() / 1000.0;
  return (answer & 1) ? 1 : v->in.Byte();
}

int32_t DecodeAudioFrame(void* video, const qvVideoPacketInfo*, int16_t* out, uint32_t capacity) {
  FakeVideo* v = Of(video);
  ++v->calls;
  const int32_t answer = v->in.Int();
  std::memset(out, 0x22, std::min<uint32_t>(capacity, uint32_t(std::max(answer, 0)) % 4096));
  return answer;
}

int32_t SeekVideo(void* video, int32_t ms) {
  FakeVideo* v = Of(video);
  ++v->calls;
  if (ms < 0) __builtin_trap();  // the host clamps into the video
  return v->in.Byte() & 1;
}

void FlushVideo(void* video) { Of(video); }
void FlushAudio(void* video) { Of(video); }
int32_t GetVideoFrames(void* video) { return Of(video)->in.Int(); }
const char* GetVideoFormat(void* video) {
  FakeVideo* v = Of(video);
  const uint8_t n = v->in.Byte();
  if (n & 1) return nullptr;
  v->format.assign(n / 2 % 24, 'f');
  return v->format.c_str();
}

qv::qvPluginInfo MakePlugin() {
  qv::qvPluginInfo info{};
  info.closeVideo = CloseVideo;
  info.nextPacket = NextPacket;
  info.freePacket = FreePacket;
  info.decodeVideoFrame = DecodeVideoFrame;
  info.decodeAudioFrame = DecodeAudioFrame;
  info.seekVideo = SeekVideo;
  info.flushAudio = FlushAudio;
  info.flushVideo = FlushVideo;
  info.getVideoFrames = GetVideoFrames;
  info.getVideoFormat = GetVideoFormat;
  return info;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  static const qvPluginInfo plugin = MakePlugin();
  auto* v = new FakeVideo{fuzz::ByteReader(data, size)};
  gVideo = v;
  qvVideoFileFacts facts{};
  // Sizes mostly small, sometimes anything.
  const uint8_t sizes = v->in.Byte();
  facts.width = sizes & 0x80 ? v->in.Int() : v->in.Byte() % 40;
  facts.height = sizes & 0x40 ? v->in.Int() : v->in.Byte() % 40;
  facts.duration = v->in.Int();
  facts.frames = v->in.Int();
  facts.channels = int32_t(int8_t(v->in.Byte()));
  facts.frequency = v->in.Int();
  facts.seekable = v->in.Byte() & 1;
  facts.frameKind = sizes & 0x20 ? v->in.Int() : 0;
  facts.directPixels = sizes & 0x10;
  v->width = facts.width;
  v->height = facts.height;
  v->direct = facts.directPixels != 0;
  std::unique_ptr<qvVideoSource> source = MakePluginVideoSource(&plugin, v, facts);
  if (source == nullptr) {
    if (gVideo != nullptr) __builtin_trap();  // a refused video is closed
    return 0;
  }
  const qvVideoFacts& f = source->facts();
  if (f.width < 1 || f.height < 1 || f.width > 16384 || f.height > 16384 || f.durationMs < 0 ||
      f.channels < 0 || f.channels > 2) {
    __builtin_trap();
  }
  // The picture buffer with a guard word past it; pictures larger than the harness reads are
  // opened and closed only.
  const size_t pixels = size_t(f.width) * size_t(f.height);
  if (pixels <= 64 * 64) {
    std::vector<uint32_t> picture(pixels + 1);
    picture[pixels] = 0xDEADBEEF;
    static const std::unique_ptr<int16_t[]> pcm(new int16_t[kVideoStagingBytes / 2]);
    for (int round = 0; round < 2; ++round) {
      while (v->calls < 400) {
        qvVideoPacket packet;
        if (source->NextPacket(&packet) != 0) break;
        if (packet.kind == kVideoPacketVideo) {
          double stamp = 0;
          source->DecodeVideo(packet, picture.data(), &stamp);
          if (picture[pixels] != 0xDEADBEEF) __builtin_trap();
        } else {
          uint32_t bytes = 0;
          source->DecodeAudio(packet, pcm.get(), kVideoStagingBytes, &bytes);
          if (bytes > kVideoStagingBytes) __builtin_trap();
        }
        source->FreePacket(&packet);
      }
      for (int64_t ms : {int64_t{-5}, int64_t{f.durationMs} / 2, int64_t{f.durationMs} + 9,
                         int64_t{INT64_MAX}}) {
        source->Seek(ms);
      }
      source->FlushAudio();
      source->FlushVideo();
      v->calls = 0;
    }
  }
  if (source->FormatName() == nullptr) __builtin_trap();
  source.reset();
  if (gVideo != nullptr) __builtin_trap();  // the source closes its video
  return 0;
}

#ifdef QV_FUZZ_REPLAY
#include "tests/fuzz/replay.h"

TEST(PluginVideoFuzz, ReplayCorpus) {
  int files = qv::fuzz::ReplayCorpus(QV_FUZZ_CORPUS, [](const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  });
  EXPECT_GT(files, 0);
}
#endif
