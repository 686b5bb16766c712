// The AVX2 kernels of the tracker mixer. A step advances the read position by less than a byte,
// so 16 steps read inside 16 bytes: one unaligned load and a byte shuffle stand for 16 reads.
#include "media/tracker_mix.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace qv::tracker {

namespace {

bool CpuHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

}  // namespace

bool TrackerMixAvx2Available() {
  static const bool kHas = CpuHasAvx2();
  return kHas;
}

__attribute__((target("avx2"))) void MixRunAvx2(int32_t* left, int32_t* right, const MixRun& r,
                                                int32_t gainLeft, int32_t gainRight) {
  // Byte offsets of 16 steps must fit one shuffle, and k x step one 32-bit lane.
  if (r.step < 0 || r.step >= (1 << 14)) {
    MixRunScalar(left, right, r, gainLeft, gainRight);
    return;
  }
  // The two halves hold steps 0-3, 8-11 and 4-7, 12-15: packing them interleaves 128-bit lanes,
  // which puts the steps back in order.
  const __m256i step = _mm256_set1_epi32(r.step);
  const __m256i firstSteps = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 8, 9, 10, 11), step);
  const __m256i secondSteps = _mm256_add_epi32(firstSteps, _mm256_slli_epi32(step, 2));
  const __m256i lanesLow = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i lanesHigh = _mm256_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15);
  // A sign-extended byte times (gain, 0) in 16-bit pairs: its low half times the gain, exactly,
  // as a gain stays below 2^15.
  const __m256i gl = _mm256_set1_epi32(gainLeft & 0xFFFF);
  const __m256i gr = _mm256_set1_epi32(gainRight & 0xFFFF);
  const int64_t blockAdvance = int64_t{r.step} * 16;
  int64_t pos = r.pos;
  for (int32_t i = 0; i < r.count; i += 16, pos += blockAdvance) {
    const __m256i frac = _mm256_set1_epi32(static_cast<int32_t>(pos & 16383));
    const __m256i a = _mm256_srli_epi32(_mm256_add_epi32(frac, firstSteps), 14);
    const __m256i b = _mm256_srli_epi32(_mm256_add_epi32(frac, secondSteps), 14);
    const __m256i words = _mm256_packs_epi32(a, b);
    const __m128i offsets = _mm_packus_epi16(_mm256_castsi256_si128(words),
                                             _mm256_extracti128_si256(words, 1));
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.data + (pos >> 14)));
    const __m128i bytes = _mm_shuffle_epi8(raw, offsets);
    __m256i s0 = _mm256_cvtepi8_epi32(bytes);
    __m256i s1 = _mm256_cvtepi8_epi32(_mm_srli_si128(bytes, 8));
    const int32_t left16 = r.count - i;
    if (left16 < 16) {
      // The last block: steps past the run add nothing.
      const __m256i remain = _mm256_set1_epi32(left16);
      s0 = _mm256_and_si256(s0, _mm256_cmpgt_epi32(remain, lanesLow));
      s1 = _mm256_and_si256(s1, _mm256_cmpgt_epi32(remain, lanesHigh));
    }
    if (gainLeft != 0) {
      __m256i* d = reinterpret_cast<__m256i*>(left + i);
      _mm256_storeu_si256(d, _mm256_add_epi32(_mm256_loadu_si256(d), _mm256_madd_epi16(s0, gl)));
      _mm256_storeu_si256(d + 1,
                          _mm256_add_epi32(_mm256_loadu_si256(d + 1), _mm256_madd_epi16(s1, gl)));
    }
    if (gainRight != 0) {
      __m256i* d = reinterpret_cast<__m256i*>(right + i);
      _mm256_storeu_si256(d, _mm256_add_epi32(_mm256_loadu_si256(d), _mm256_madd_epi16(s0, gr)));
      _mm256_storeu_si256(d + 1,
                          _mm256_add_epi32(_mm256_loadu_si256(d + 1), _mm256_madd_epi16(s1, gr)));
    }
  }
}

__attribute__((target("avx2"))) void StepsToFramesAvx2(const int32_t* left, const int32_t* right,
                                                       int32_t frames, int32_t masterVolume,
                                                       int16_t* out) {
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i volume = _mm256_set1_epi32(masterVolume);
  int32_t f = 0;
  for (; f + 4 <= frames; f += 4, left += 8, right += 8, out += 8) {
    const __m256i l = _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(left)),
                                        7);
    const __m256i r = _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(right)),
                                        7);
    // Saturating to 16 bits is the clamp; per 128-bit lane: left steps 0-3, right steps 0-3.
    const __m256i clamped = _mm256_packs_epi32(l, r);
    // Per lane: left frames 0, 1, right frames 0, 1.
    __m256i sums = _mm256_madd_epi16(clamped, ones);
    sums = _mm256_srai_epi32(_mm256_mullo_epi32(sums, volume), 9);
    sums = _mm256_shuffle_epi32(sums, _MM_SHUFFLE(3, 1, 2, 0));
    // Inside 16 bits at masterVolume <= 256, so saturation changes nothing.
    __m256i packed = _mm256_packs_epi32(sums, sums);
    packed = _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
  }
  for (; f < frames; f++, left += 2, right += 2, out += 2) {
    out[0] = StepsToSample(left[0], left[1], masterVolume);
    out[1] = StepsToSample(right[0], right[1], masterVolume);
  }
}

}  // namespace qv::tracker

#endif
