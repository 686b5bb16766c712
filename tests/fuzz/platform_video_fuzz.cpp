// Fuzz target of the FFmpeg video source: the input is a whole file, read through a memory file
// by the container and codec readers FFmpeg picks for it. An opened file gives every packet in
// showing order, each picture converted into a buffer of exactly the announced size and freed
// (its memory back in the video's picture pool), then a seek into the middle and one packet
// more. FFmpeg decodes on one thread here: its decoders start a thread pool, each thread with a
// copy of the decoder's state, for every opened file, and the harness opens one per input (330 ms
// an input under the sanitizers, 30 ms on one thread); the player opens a video once. With
// QV_FUZZ_REPLAY the same entry function replays the committed corpus as a unit test.
//
// What an input costs is nearly all FFmpeg's: each decoder it opens clears a private context of
// up to 750 KiB (a H.264 one 750, AAC 530), and stream probing opens a second decoder of each
// stream. Under the sanitizers every allocation over 128 KiB is a fresh mapping, faulted in a page
// at a time. With QV_FUZZ_BARE_FFMPEG set, the binary runs each input through FFmpeg alone
// instead (the same containers, stream probing, the best video and sound decoders, every packet
// decoded; no conversion, picture pool or seek): the floor under the player's own path, to
// measure beside it. Nothing is checked in that mode.
#include <dlfcn.h>
#include <libavutil/version.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/errors.h"
#include "core/vfile.h"
#include "media/platform_video_source.h"
#include "media/video_player.h"
#include "platform/media/ffmpeg_library.h"
#include "platform/video_decoder.h"
#ifndef QV_FUZZ_REPLAY
#include "tests/fuzz/ffmpeg_block_cache.h"
#endif

volatile uint32_t g_pixelSum;

namespace {

// FFmpeg's largest block here: more than the planes of the largest picture the harness reads
// (2048 x 1088 at 16 bits for each of four channels: 17.8 MB).
constexpr size_t kMaxFfmpegBlock = size_t{32} << 20;

struct MemoryInput {
  const uint8_t* data;
  int64_t size, at;
};

int32_t ReadMemory(void* handle, uint8_t* buffer, int32_t size) {
  auto* in = static_cast<MemoryInput*>(handle);
  const int64_t n = std::min<int64_t>(size, in->size - in->at);
  std::memcpy(buffer, in->data + in->at, size_t(n));
  in->at += n;
  return int32_t(n);
}

int64_t SeekMemory(void* handle, int64_t offset, int whence) {
  auto* in = static_cast<MemoryInput*>(handle);
  const int64_t to = whence == 0 ? offset : whence == 1 ? in->at + offset : in->size + offset;
  if (to < 0 || to > in->size) return -1;
  in->at = to;
  return to;
}

// The harness's picture buffer. FFmpeg's converter writes the pictures, and the sanitizer sees
// no write of a library built without it: the buffer ends where a page the process may not touch
// begins, so that a write past the end faults where it is made, and the bytes between the
// buffer's 64-byte aligned start and the guard page, and 64 bytes before the start, hold a
// pattern checked after every picture. One mapping, kept between inputs.
class GuardedPixels {
 public:
  // A buffer of `count` words, or null if no mapping could be made.
  uint32_t* Reserve(size_t count) {
    const size_t bytes = count * sizeof(uint32_t);
    if (bytes + 2 * kMargin > usable_) {
      if (map_ != nullptr) munmap(map_, usable_ + kPage);
      usable_ = (bytes + 2 * kMargin + kPage - 1) / kPage * kPage;
      void* map = mmap(nullptr, usable_ + kPage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (map == MAP_FAILED ||
          mprotect(static_cast<uint8_t*>(map) + usable_, kPage, PROT_NONE) != 0) {
        if (map != MAP_FAILED) munmap(map, usable_ + kPage);
        map_ = nullptr;
        usable_ = 0;
        return nullptr;
      }
      map_ = static_cast<uint8_t*>(map);
    }
    uint8_t* end = map_ + usable_;
    begin_ = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(end - bytes) & ~(kMargin - 1));
    after_ = begin_ + bytes;
    std::memset(begin_ - kMargin, kPattern, kMargin);
    std::memset(after_, kPattern, size_t(end - after_));
    return reinterpret_cast<uint32_t*>(begin_);
  }
  // Whether the bytes around the buffer still hold the pattern.
  bool Intact() const {
    const uint8_t* end = map_ + usable_;
    for (const uint8_t* p = begin_ - kMargin; p < begin_; ++p) {
      if (*p != kPattern) return false;
    }
    for (const uint8_t* p = after_; p < end; ++p) {
      if (*p != kPattern) return false;
    }
    return true;
  }

 private:
  static constexpr size_t kPage = 4096, kMargin = 64;
  static constexpr uint8_t kPattern = 0xA5;
  uint8_t* map_ = nullptr;
  size_t usable_ = 0;
  uint8_t* begin_ = nullptr;
  uint8_t* after_ = nullptr;
};

// FFmpeg alone on the input: see the note at the top.
void DecodeWithFfmpegAlone(const uint8_t* data, size_t size) {
  using namespace qv;
  const qvFfmpeg& av = *LoadFfmpeg();
  MemoryInput input{data, int64_t(size), 0};
  qvDecoderIo io{&input, ReadMemory, SeekMemory, int64_t(size)};
  AVIOContext* avio = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* decoders[2] = {};
  int streams[2] = {-1, -1};
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  if (OpenFfmpegInput(&io, kPlatformVideoContainers, &avio, &format) == FfmpegInput::kOpen &&
      av.avformat_find_stream_info(format, nullptr) >= 0) {
    const AVMediaType kinds[2] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO};
    for (int k = 0; k < 2; ++k) {
      const AVCodec* codec = nullptr;
      streams[k] = av.av_find_best_stream(format, kinds[k], -1, -1, &codec, 0);
      if (streams[k] < 0 || codec == nullptr) continue;
      decoders[k] = av.avcodec_alloc_context3(codec);
      if (decoders[k] == nullptr ||
          av.avcodec_parameters_to_context(decoders[k], format->streams[streams[k]]->codecpar) <
              0 ||
          av.avcodec_open2(decoders[k], codec, nullptr) < 0) {
        av.avcodec_free_context(&decoders[k]);
      }
    }
    packet = av.av_packet_alloc();
    frame = av.av_frame_alloc();
    for (int n = 0; packet != nullptr && frame != nullptr && n < 2000; ++n) {
      if (av.av_read_frame(format, packet) < 0) break;
      for (int k = 0; k < 2; ++k) {
        if (decoders[k] == nullptr || packet->stream_index != streams[k]) continue;
        av.avcodec_send_packet(decoders[k], packet);
        while (av.avcodec_receive_frame(decoders[k], frame) == 0) av.av_frame_unref(frame);
      }
      av.av_packet_unref(packet);
    }
  }
  av.av_frame_free(&frame);
  av.av_packet_free(&packet);
  for (AVCodecContext*& decoder : decoders) av.avcodec_free_context(&decoder);
  if (format != nullptr) av.avformat_close_input(&format);
  if (avio != nullptr) {
    av.av_freep(&avio->buffer);
    av.avio_context_free(&avio);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  // The same library the player loads by this name: its processor count is what decoders ask.
  static const bool ffmpegSet = [] {
    void* avutil = dlopen("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
                          RTLD_NOW | RTLD_LOCAL);
    if (avutil == nullptr) return false;
    auto force = reinterpret_cast<void (*)(int)>(dlsym(avutil, "av_cpu_force_count"));
    if (force != nullptr) force(1);
    // No block FFmpeg takes for the videos this harness reads comes near this: a damaged table
    // size in a 4 KB file had the container reader ask for 124 MiB, 0.33 s an input under the
    // sanitizers, which write the block's 16 MiB of shadow on the way in and again on the way
    // out; the player's own process would map it and touch a few pages. Larger requests fail
    // as out of memory, which the open reports like any refusal. The same holds for the H.264
    // decoder's tables of a picture announced far past any codec level (2176 x 91632 in the
    // corpus): it cleared some 60 MB of them at every switch to that size and back, 20 ms an
    // input, for a picture the player then refuses anyway; its first table of 37.7 MB now fails.
    auto maxAlloc = reinterpret_cast<void (*)(size_t)>(dlsym(avutil, "av_max_alloc"));
    if (maxAlloc != nullptr) maxAlloc(kMaxFfmpegBlock);
#ifndef QV_FUZZ_REPLAY
    fuzz::CacheFfmpegLargeBlocks(dlsym(avutil, "av_malloc"));
#endif
    return true;
  }();
  (void)ffmpegSet;
  static const bool ffmpegAlone = std::getenv("QV_FUZZ_BARE_FFMPEG") != nullptr;
  if (ffmpegAlone) {
    if (LoadFfmpeg() != nullptr) DecodeWithFfmpegAlone(data, size);
    return 0;
  }
  std::vector<uint8_t> copy(data, data + size);
  char name[kMaxPathLength + 1];
  if (!RegisterMemoryFile("fuzz.mp4", copy.data(), copy.size(), 1, nullptr, name, sizeof name)) {
    return 0;
  }
  std::unique_ptr<qvVideoSource> source;
  const int32_t code = OpenPlatformVideoSource(name, &source);
  if (code != 0 && code != ERR_LOADVIDEO && code != ERR_DIRECTSHOW && code != ERR_MEM) {
    __builtin_trap();
  }
  // A video of more pictures' pixels than this is opened and closed, not read: reading runs the
  // same paths as for a smaller one, and under the sanitizers each of its pictures is fresh
  // memory faulted in a page at a time (a damaged header that claims 10794 x 10794 pixels took
  // 12 s an input, 466 MB of words for each picture converted). The bound is the harness's work
  // only: the open itself refuses pictures larger than a picture may be.
  constexpr int64_t kMaxReadPixels = int64_t{2048} * 1088;
  if (code == 0) {
    const qvVideoFacts& facts = source->facts();
    if (facts.width < 1 || facts.height < 1) __builtin_trap();
  }
  if (code == 0 && int64_t{source->facts().width} * source->facts().height <= kMaxReadPixels) {
    const qvVideoFacts& facts = source->facts();
    static GuardedPixels guarded;
    uint32_t* pixels = guarded.Reserve(size_t(facts.width) * size_t(facts.height));
    if (pixels == nullptr) __builtin_trap();
    const size_t last = size_t(facts.width) * size_t(facts.height) - 1;
    // The player's sound staging buffer, made once: a fresh one for every input cost 64 page
    // faults and a 256 KiB clear.
    static const std::unique_ptr<int16_t[]> pcm(new int16_t[kVideoStagingBytes / 2]);
    uint32_t sum = 0;
    // Bounded: a damaged file may announce any number of packets.
    for (int packets = 0; packets < 2000; ++packets) {
      qvVideoPacket packet;
      if (source->NextPacket(&packet) != 0) break;
      if (packet.kind == kVideoPacketVideo) {
        double stamp;
        if (source->DecodeVideo(packet, pixels, &stamp) == 0) sum += pixels[last];
        if (!guarded.Intact()) __builtin_trap();
      } else {
        uint32_t bytes = 0;
        source->DecodeAudio(packet, pcm.get(), kVideoStagingBytes, &bytes);
        if (bytes > kVideoStagingBytes) __builtin_trap();
      }
      source->FreePacket(&packet);
    }
    g_pixelSum = sum;
    qvVideoPacket packet;
    if (source->Seek(facts.durationMs / 2) == 0 && source->NextPacket(&packet) == 0) {
      source->FreePacket(&packet);
    }
  }
  source.reset();
  UnregisterMemoryFile(name);
  return 0;
}

#ifdef QV_FUZZ_REPLAY
#include "tests/fuzz/replay.h"

TEST(PlatformVideoFuzz, ReplayCorpus) {
  int files = qv::fuzz::ReplayCorpus(QV_FUZZ_CORPUS, [](const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  });
  EXPECT_GT(files, 0);
}
#endif
