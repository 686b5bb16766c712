// The tracker mixer's kernels: a run of one channel's steps added into the side sums, and pairs
// of steps turned into frames. The scalar versions are the reference; the AVX2 ones match them
// bit for bit and are taken when the image engine's kernel level is AVX2.
#pragma once

#include <cstdint>

namespace qv::tracker {

// Padding the module keeps after its copy of the file: a 16-byte read at any byte of a sample
// stays inside the copy.
constexpr int32_t kSampleReadSlack = 16;

// Steps of one channel that read one sample without reaching its end: step k reads
// data[(pos + k x step) >> 14].
struct MixRun {
  const int8_t* data;
  int64_t pos;
  int32_t step;
  int32_t count;
};

// left[k] += sample x gainLeft and right[k] += sample x gainRight for the run's steps; a gain of
// 0 leaves its side untouched. Gains are at most 63 x 255.
void MixRunScalar(int32_t* left, int32_t* right, const MixRun& r, int32_t gainLeft,
                  int32_t gainRight);

// The frame of two steps: each side of each step shifted down by 7 and clamped to 16 bits, the
// two summed and scaled by masterVolume >> 9.
inline int16_t StepsToSample(int32_t a, int32_t b, int32_t masterVolume) {
  auto clamp16 = [](int32_t v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; };
  return static_cast<int16_t>(masterVolume * (clamp16(a >> 7) + clamp16(b >> 7)) >> 9);
}

#if defined(__x86_64__) || defined(__i386__)
bool TrackerMixAvx2Available();
// As MixRunScalar. The data is read 16 bytes at a time from the run's current byte on, which
// kSampleReadSlack keeps inside the module's copy; left and right have room for 15 entries past
// the run, which it reads and writes back unchanged.
void MixRunAvx2(int32_t* left, int32_t* right, const MixRun& r, int32_t gainLeft,
                int32_t gainRight);
// out[2f], out[2f + 1] = the frame of steps 2f and 2f + 1 of left and right, for f < frames;
// masterVolume 0..256, where the clamped sums stay inside 16 bits.
void StepsToFramesAvx2(const int32_t* left, const int32_t* right, int32_t frames,
                       int32_t masterVolume, int16_t* out);
#endif

}  // namespace qv::tracker
