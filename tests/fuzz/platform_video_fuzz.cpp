// Fuzz target of the FFmpeg video source: the input is a whole file, read through a memory file
// by the container and codec readers FFmpeg picks for it. An opened file gives every packet in
// showing order, each picture converted into a buffer of exactly the announced size and freed
// (its memory back in the video's picture pool), then a seek into the middle and one packet
// more. FFmpeg decodes on one thread here: its decoders start a thread pool, each thread with a
// copy of the decoder's state, for every opened file, and the harness opens one per input (330 ms
// an input under the sanitizers, 30 ms on one thread); the player opens a video once. With
// QV_FUZZ_REPLAY the same entry function replays the committed corpus as a unit test.
#include <dlfcn.h>
#include <libavutil/version.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/errors.h"
#include "core/vfile.h"
#include "media/platform_video_source.h"

volatile uint32_t g_pixelSum;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  // The same library the player loads by this name: its processor count is what decoders ask.
  static const bool oneThread = [] {
    void* avutil = dlopen("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
                          RTLD_NOW | RTLD_LOCAL);
    auto force = avutil != nullptr
                     ? reinterpret_cast<void (*)(int)>(dlsym(avutil, "av_cpu_force_count"))
                     : nullptr;
    if (force != nullptr) force(1);
    return force != nullptr;
  }();
  (void)oneThread;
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
  if (code == 0) {
    const qvVideoFacts& facts = source->facts();
    if (facts.width < 1 || facts.height < 1) __builtin_trap();
    std::vector<uint32_t> pixels(size_t(facts.width) * size_t(facts.height));
    std::vector<int16_t> pcm(0x40000 / 2);
    uint32_t sum = 0;
    // Bounded: a damaged file may announce any number of packets.
    for (int packets = 0; packets < 2000; ++packets) {
      qvVideoPacket packet;
      if (source->NextPacket(&packet) != 0) break;
      if (packet.kind == kVideoPacketVideo) {
        double stamp;
        if (source->DecodeVideo(packet, pixels.data(), &stamp) == 0) sum += pixels.back();
      } else {
        uint32_t bytes = 0;
        source->DecodeAudio(packet, pcm.data(), uint32_t(pcm.size() * 2), &bytes);
        if (bytes > pcm.size() * 2) __builtin_trap();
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
