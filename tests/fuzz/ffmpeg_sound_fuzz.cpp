// Fuzz target of the FFmpeg sound decoder: the input is a whole sound file, read through the
// caller's callbacks over memory as the player reads a sound inside the applet. An opened file is
// decoded on the caller's thread in pieces of changing size, then sought into the middle and read
// once more; no read may give more frames than asked, and the announced format must be one the
// mixer takes. FFmpeg runs on one thread, as in the video target. With QV_FUZZ_REPLAY the same
// entry function replays the committed corpus as a unit test.
#include <dlfcn.h>
#include <libavutil/version.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/errors.h"
#include "platform/audio_decoder.h"
#ifndef QV_FUZZ_REPLAY
#include "tests/fuzz/ffmpeg_block_cache.h"
#endif

namespace {

struct MemoryInput {
  const uint8_t* data;
  int64_t size, at;
};

int32_t ReadMemory(void* handle, uint8_t* buffer, int32_t size) {
  auto* in = static_cast<MemoryInput*>(handle);
  const int64_t n = std::max<int64_t>(std::min<int64_t>(size, in->size - in->at), 0);
  if (n > 0) std::memcpy(buffer, in->data + in->at, size_t(n));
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  static const bool ffmpegSet = [] {
    void* avutil = dlopen("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
                          RTLD_NOW | RTLD_LOCAL);
    if (avutil == nullptr) return false;
    auto force = reinterpret_cast<void (*)(int)>(dlsym(avutil, "av_cpu_force_count"));
    if (force != nullptr) force(1);
    // A damaged header may ask for any block; the player's process would map it and touch a few
    // pages, the sanitizers clear its shadow twice. Larger requests fail as out of memory.
    auto maxAlloc = reinterpret_cast<void (*)(size_t)>(dlsym(avutil, "av_max_alloc"));
    if (maxAlloc != nullptr) maxAlloc(size_t{32} << 20);
#ifndef QV_FUZZ_REPLAY
    fuzz::CacheFfmpegLargeBlocks(dlsym(avutil, "av_malloc"));
#endif
    return true;
  }();
  (void)ffmpegSet;
  std::vector<uint8_t> copy(data, data + size);
  MemoryInput input{copy.data(), int64_t(size), 0};
  qvDecoderIo io{&input, ReadMemory, SeekMemory, int64_t(size)};
  qvAudioDecoder* decoder = nullptr;
  qvDecoderFormat format{};
  const int32_t code = OpenAudioDecoder(io, false, &decoder, &format);
  if (code != 0 && code != ERR_OPENSOUND && code != ERR_DIRECTSHOW && code != ERR_MEM) {
    __builtin_trap();
  }
  if (code != 0) return 0;
  if (decoder == nullptr || format.rate <= 0 || format.channels < 1 || format.channels > 2) {
    __builtin_trap();
  }
  static std::vector<int16_t> pcm(size_t{4096} * 2 + 64);
  // Bounded: a damaged file may decode to any length.
  int32_t piece = 1;
  int64_t total = 0;
  for (int rounds = 0; rounds < 4000 && total < 4'000'000; ++rounds) {
    // A word past the piece: a read must leave it alone.
    pcm[size_t(piece) * format.channels] = 0x5A5A;
    bool end = false;
    const int32_t got = ReadAudioDecoder(decoder, pcm.data(), piece, &end);
    if (got < 0 || got > piece || pcm[size_t(piece) * format.channels] != 0x5A5A) {
      __builtin_trap();
    }
    total += got;
    if (end || got == 0) break;
    piece = piece * 3 % 4093 + 1;
  }
  const int64_t middle = format.frames > 0 ? format.frames / 2 : total / 2;
  const int32_t seek = SeekAudioDecoder(decoder, middle);
  if (seek != 0 && seek != ERR_SEEK) __builtin_trap();
  bool end = false;
  const int32_t got = ReadAudioDecoder(decoder, pcm.data(), 4096, &end);
  if (got < 0 || got > 4096) __builtin_trap();
  CloseAudioDecoder(decoder);
  return 0;
}

#ifdef QV_FUZZ_REPLAY
#include "tests/fuzz/replay.h"

TEST(FfmpegSoundFuzz, ReplayCorpus) {
  int files = qv::fuzz::ReplayCorpus(QV_FUZZ_CORPUS, [](const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  });
  EXPECT_GT(files, 0);
}
#endif
