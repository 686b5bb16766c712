// PCM format codes and the engine sample with its sound buffer.
#include "media/pcm_sample.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/errors.h"
#include "media/sound_stream.h"
#include "platform/loop.h"
#include "platform/mixer.h"

namespace qv {

namespace {

// The mixer plays unsigned 8-bit and little-endian 16-bit data; anything else gets a converted
// copy first.
qvSoundBuffer* MakeBuffer(const qvPcmSample* pcm, uint32_t bytes, int32_t frequency) {
  // The rate is clamped into the mixer's range first. A frequency above kMaxBufferFrequency plays
  // at kMaxBufferFrequency.
  int rate = std::clamp(frequency, kMinBufferFrequency, kMaxBufferFrequency);
  if (bytes == 0) return nullptr;
  // Only two layouts need a converted copy: big-endian 16-bit, which gets its bytes swapped, and
  // signed 8-bit, which gets 128 added to each byte.
  bool swap = pcm->bits == 16 && (pcm->flags & kPcmBigEndian) != 0;
  bool flip = pcm->bits == 8 && (pcm->flags & kPcmSigned) != 0;
  if (!swap && !flip) return CreateSoundBuffer(rate, pcm->channels, pcm->bits, pcm->data, bytes);
  std::vector<uint8_t> copy;
  try {
    copy.assign(pcm->data, pcm->data + bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (swap) {
    // Each byte pair is swapped in place. The i + 1 < size test leaves a trailing odd byte as it
    // is.
    for (size_t i = 0; i + 1 < copy.size(); i += 2) std::swap(copy[i], copy[i + 1]);
  } else {
    // Adding 128 with 8-bit wraparound maps signed to unsigned: 0x80 (-128) becomes 0, and 0
    // becomes 128.
    for (uint8_t& b : copy) b = static_cast<uint8_t>(b + 128);
  }
  return CreateSoundBuffer(rate, pcm->channels, pcm->bits, copy.data(), bytes);
}

}  // namespace

int32_t GetPcmFormatCode(int32_t bits, int32_t channels, uint32_t flags) {
  bool stereo = channels == 2;
  // For 8-bit, stereo adds 1 and signed adds 2, so signed stereo is 3. Any channel count other
  // than 2 counts as mono, and 16-bit ignores the flags.
  if (bits == 8) return (stereo ? 1 : 0) + ((flags & kPcmSigned) ? 2 : 0);
  if (bits == 16) return stereo ? kPcm16Stereo : kPcm16Mono;
  return -1;
}

int32_t GetPcmFrameSize(int32_t code) {
  switch (code) {
    case kPcm8Mono:
    case kPcm8MonoSigned:
      return 1;
    case kPcm8Stereo:
    case kPcm8StereoSigned:
    case kPcm16Mono:
      return 2;
    case kPcm16Stereo:
      return 4;
    default:
      return 0;
  }
}

// Codes not listed as stereo, invalid ones included, read as one channel; likewise only codes 4
// and 5 read as 16 bits.
int32_t PcmChannels(int32_t code) {
  return code == kPcm8Stereo || code == kPcm8StereoSigned || code == kPcm16Stereo ? 2 : 1;
}
int32_t PcmBits(int32_t code) { return code == kPcm16Mono || code == kPcm16Stereo ? 16 : 8; }

int32_t ScriptFormatToPcm(int32_t format) {
  switch (format) {
    case kMono8:
      // All of the script's 8-bit formats map to the signed codes.
      return kPcm8MonoSigned;
    case kMono16:
      return kPcm16Mono;
    case kStereo8:
      return kPcm8StereoSigned;
    case kStereo16:
      return kPcm16Stereo;
    default:
      return -1;
  }
}

int32_t PcmToScriptFormat(int32_t code) {
  switch (code) {
    case kPcm8Mono:
    case kPcm8MonoSigned:
      return kMono8;
    case kPcm8Stereo:
    case kPcm8StereoSigned:
      return kStereo8;
    case kPcm16Mono:
      return kMono16;
    default:
      // Every code not matched above, invalid ones included, maps to STEREO16.
      return kStereo16;
  }
}

int32_t LoadSampleFile(const char* name, qvPcmSample** out, uint32_t* bytes, int32_t* frequency,
                       int32_t* code) {
  *out = nullptr;
  qvSampleStream* s = nullptr;
  int32_t err = OpenSampleFile(name, false, &s);
  if (err != 0) return err;
  if (s->dataSize == 0 || s->frameSize == 0 || s->bits == 0) {
    CloseSampleStream(s);
    return ERR_STREAMASSAMPLE;
  }
  if (s->code == -1) {
    CloseSampleStream(s);
    return ERR_8OR16BITONLY;
  }
  // A sound longer than a sound buffer holds is refused as the buffer would refuse it: before
  // decoding when its length is known (a tracker module of a few kilobytes can play for hours),
  // else as soon as the decoded data passes the limit.
  const uint64_t limit = kMaxSoundBufferBytes;
  // A known frame count is checked before any decoding. The product is taken in 64 bits so a huge
  // count times the frame size cannot wrap below the limit.
  if (s->frames > 0 && uint64_t(s->frames) * uint64_t(s->frameSize) > limit) {
    CloseSampleStream(s);
    return ERR_LOADSOUND;
  }
  // Decoded files know their length only roughly: read to the end in pieces.
  std::vector<uint8_t> data;
  constexpr int32_t kPiece = 16384;  // a few milliseconds of decoding between quit checks
  try {
    if (s->frames > 0) data.reserve(static_cast<size_t>(s->frames) * s->frameSize);
    while (true) {
      // Window events are processed before each piece. A nonzero result ends the load with that
      // code, after the stream is closed.
      int32_t quit = SyncWindowStates();
      // The size is checked only before each read, so the data can pass the limit by up to one
      // piece; the check after the loop catches that last overshoot.
      if (quit != 0 || data.size() > limit) {
        CloseSampleStream(s);
        return quit != 0 ? quit : ERR_LOADSOUND;
      }
      size_t at = data.size();
      // The vector grows by a full piece and is then cut back to what was read. For example, 100
      // frames of 4 bytes leave it at the old size plus 400.
      data.resize(at + static_cast<size_t>(kPiece) * s->frameSize);
      bool end = false;
      int32_t got = ReadSampleStream(s, data.data() + at, kPiece, &end);
      data.resize(at + static_cast<size_t>(got) * s->frameSize);
      // A read of zero frames also stops the loop, so a stream that never reports its end still
      // finishes.
      if (end || got == 0) break;
    }
    if (data.size() > limit) {
      CloseSampleStream(s);
      return ERR_LOADSOUND;
    }
  } catch (const std::bad_alloc&) {
    CloseSampleStream(s);
    return ERR_MEM;
  }
  if (data.empty()) {
    CloseSampleStream(s);
    return ERR_STREAMASSAMPLE;
  }
  auto* pcm = static_cast<qvPcmSample*>(std::calloc(1, sizeof(qvPcmSample)));
  // The bytes are copied into a malloc'd block because the sample's data is released with
  // std::free.
  auto* block = static_cast<uint8_t*>(std::malloc(data.size()));
  if (pcm == nullptr || block == nullptr) {
    std::free(pcm);
    std::free(block);
    CloseSampleStream(s);
    return ERR_MEM;
  }
  std::memcpy(block, data.data(), data.size());
  pcm->data = block;
  pcm->bits = s->bits;
  pcm->frameSize = s->frameSize;
  pcm->channels = s->channels;
  pcm->flags = s->flags;
  // The frame count comes from the decoded length, not from the stream's estimate.
  pcm->frames = static_cast<uint32_t>(data.size() / static_cast<size_t>(s->frameSize));
  pcm->loadedCode = s->code;
  pcm->frequency = s->frequency;
  // Every field the sample needs has been copied, so the stream is closed before the buffer is
  // made.
  CloseSampleStream(s);
  pcm->buffer = MakeBuffer(pcm, static_cast<uint32_t>(data.size()), pcm->frequency);
  if (pcm->buffer == nullptr) {
    FreePcmSample(pcm);
    return ERR_LOADSOUND;
  }
  *out = pcm;
  *bytes = static_cast<uint32_t>(data.size());
  *frequency = pcm->frequency;
  *code = pcm->loadedCode;
  return 0;
}

int32_t CreatePcmSample(uint8_t* data, uint32_t frames, int32_t frequency, int32_t code,
                        qvPcmSample** out, int32_t* stored) {
  *out = nullptr;
  auto* pcm = static_cast<qvPcmSample*>(std::calloc(1, sizeof(qvPcmSample)));
  if (pcm == nullptr) {
    std::free(data);
    return ERR_MEM;
  }
  pcm->channels = PcmChannels(code);
  pcm->bits = PcmBits(code);
  pcm->frameSize = GetPcmFrameSize(code);
  pcm->frames = frames;
  pcm->frequency = frequency;
  pcm->data = data;
  size_t bytes = static_cast<size_t>(frames) * pcm->frameSize;
  if (code == kPcm8MonoSigned || code == kPcm8StereoSigned) {
    // Signed 8-bit input is made unsigned in place, and its flags stay 0. For example, code 3
    // gives 2 channels, 8 bits and flags 0, so the stored code is 1.
    for (size_t i = 0; i < bytes; i++) data[i] = static_cast<uint8_t>(data[i] + 128);
  }
  // 16-bit data is marked signed. GetPcmFormatCode ignores the flags at that depth, so the stored
  // code is 4 or 5.
  if (pcm->bits == 16) pcm->flags = kPcmSigned;
  pcm->loadedCode = GetPcmFormatCode(pcm->bits, pcm->channels, pcm->flags);
  pcm->buffer = MakeBuffer(pcm, static_cast<uint32_t>(bytes), frequency);
  if (pcm->buffer == nullptr) {
    FreePcmSample(pcm);
    return ERR_LOADSOUND;
  }
  *stored = pcm->loadedCode;
  *out = pcm;
  return 0;
}

int32_t CopyPcmSample(const qvPcmSample* source, int32_t frequency, qvPcmSample** out) {
  *out = nullptr;
  size_t bytes = static_cast<size_t>(source->frames) * source->frameSize;
  auto* pcm = static_cast<qvPcmSample*>(std::malloc(sizeof(qvPcmSample)));
  // When the sample has no data, 1 byte is requested instead of 0, so a zero-length copy is not
  // mistaken for a failed allocation.
  auto* data = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
  if (pcm == nullptr || data == nullptr) {
    std::free(pcm);
    std::free(data);
    return ERR_MEM;
  }
  *pcm = *source;
  std::memcpy(data, source->data, bytes);
  pcm->data = data;
  pcm->buffer = MakeBuffer(pcm, static_cast<uint32_t>(bytes), frequency);
  if (pcm->buffer == nullptr) {
    FreePcmSample(pcm);
    return ERR_LOADSOUND;
  }
  *out = pcm;
  return 0;
}

int32_t ReplaceSampleData(qvPcmSample* pcm, uint8_t* data, uint32_t frames, int32_t frequency) {
  // The new buffer is built on a copy of the record. The sample's old data and buffer are released
  // only once that succeeds, so a failure leaves the sample unchanged and frees only the new data.
  qvPcmSample next = *pcm;
  next.data = data;
  next.frames = frames;
  next.buffer = MakeBuffer(&next, frames * static_cast<uint32_t>(pcm->frameSize), frequency);
  if (next.buffer == nullptr) {
    std::free(data);
    return ERR_LOADSOUND;
  }
  ReleaseSoundBuffer(pcm->buffer);
  std::free(pcm->data);
  *pcm = next;
  return 0;
}

void FreePcmSample(qvPcmSample* pcm) {
  if (pcm == nullptr) return;
  ReleaseSoundBuffer(pcm->buffer);
  std::free(pcm->data);
  std::free(pcm);
}

bool ProbeSampleFile(const char* name) {
  qvSampleStream* s = nullptr;
  if (OpenSampleFile(name, false, &s) != 0) return false;
  // The same test that LoadSampleFile applies before it reads any data.
  bool ok = s->dataSize != 0 && s->frameSize != 0 && s->bits != 0;
  CloseSampleStream(s);
  return ok;
}

int32_t PcmValue16(const qvPcmSample* pcm, uint32_t frame, int channel) {
  // For a mono sample, any channel reads channel 0.
  if (pcm->channels == 1) channel = 0;
  const uint8_t* p = pcm->data + static_cast<size_t>(frame) * pcm->frameSize;
  if (pcm->bits == 8) {
    int32_t v = p[channel];
    // 8-bit values are scaled by 256. Unsigned 200 gives (200 - 128) * 256 = 18432, and signed
    // 0xC8 (-56) gives -14336.
    return (pcm->flags & kPcmSigned) ? static_cast<int8_t>(v) * 256 : (v - 128) * 256;
  }
  p += static_cast<ptrdiff_t>(2) * channel;
  // The two bytes of the channel are combined in the order the flags give. For example, 0x34 0x12
  // read little-endian is 0x1234 = 4660.
  uint16_t u = (pcm->flags & kPcmBigEndian) ? static_cast<uint16_t>((p[0] << 8) | p[1])
                                            : static_cast<uint16_t>(p[0] | (p[1] << 8));
  return static_cast<int16_t>(u);
}

}  // namespace qv
