// The coverage copy on words: a lane that is 0 in the source keeps the target's byte.
#include "text/glyph_rows.h"

#include <cstring>

#if !defined(QV_GLYPH_BYTE_MASKS) && defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {

namespace {

// Every byte of `v` that is not 0 becomes 0xFF, the others 0 (no carry crosses a byte: the low
// seven bits are added below the top bit, which the OR with `v` then completes).
inline uint64_t NonZeroBytes64(uint64_t v) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  const uint64_t top = (((v & kLow7) + kLow7) | v) & ~kLow7;
  return (top >> 7) * 0xFF;
}
inline uint32_t NonZeroBytes32(uint32_t v) {
  constexpr uint32_t kLow7 = 0x7F7F7F7FU;
  const uint32_t top = (((v & kLow7) + kLow7) | v) & ~kLow7;
  return (top >> 7) * 0xFF;
}

// The words are loaded and merged in registers, then stored: a row whose last word overlaps the
// one before loads both before storing either, so that no load waits on a store it only partly
// overlaps (each merged byte is the same whichever word stores it).
inline uint64_t Merge8(const uint8_t* s, const uint8_t* d) {
  uint64_t a = 0, b = 0;
  std::memcpy(&a, s, 8);
  std::memcpy(&b, d, 8);
  const uint64_t m = NonZeroBytes64(a);
  return (a & m) | (b & ~m);
}

inline uint32_t Merge4(const uint8_t* s, const uint8_t* d) {
  uint32_t a = 0, b = 0;
  std::memcpy(&a, s, 4);
  std::memcpy(&b, d, 4);
  const uint32_t m = NonZeroBytes32(a);
  return (a & m) | (b & ~m);
}

#if defined(__SSE2__)
inline __m128i Merge16(const uint8_t* s, const uint8_t* d) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
  // Where a byte of the source is 0 the target's byte, else the source's (a's zero bytes add
  // nothing to the OR).
  const __m128i zero = _mm_cmpeq_epi8(a, _mm_setzero_si128());
  return _mm_or_si128(_mm_and_si128(zero, b), a);
}
inline void Store16(uint8_t* d, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v); }
#else
struct Word16 {
  uint64_t low, high;
};
inline Word16 Merge16(const uint8_t* s, const uint8_t* d) {
  return {Merge8(s, d), Merge8(s + 8, d + 8)};
}
inline void Store16(uint8_t* d, Word16 v) {
  std::memcpy(d, &v.low, 8);
  std::memcpy(d + 8, &v.high, 8);
}
#endif

// A row of 8 to 16 bytes: its first and last 8 bytes as one word of 16.
inline void CopyShortRow(const uint8_t* s, uint8_t* d, int32_t width) {
#if defined(__SSE2__)
  const __m128i a = _mm_unpacklo_epi64(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)),
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + width - 8)));
  const __m128i b = _mm_unpacklo_epi64(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d)),
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + width - 8)));
  const __m128i zero = _mm_cmpeq_epi8(a, _mm_setzero_si128());
  const __m128i merged = _mm_or_si128(_mm_and_si128(zero, b), _mm_andnot_si128(zero, a));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d), merged);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d + width - 8), _mm_unpackhi_epi64(merged, merged));
#else
  const uint64_t first = Merge8(s, d), last = Merge8(s + width - 8, d + width - 8);
  std::memcpy(d, &first, 8);
  std::memcpy(d + width - 8, &last, 8);
#endif
}

}  // namespace

void CopyCoverageRowsScalar(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst,
                            ptrdiff_t dstPitch, int32_t width, int32_t rows) {
  for (int32_t row = 0; row < rows; ++row) {
    const uint8_t* s = src + row * srcPitch;
    uint8_t* d = dst + row * dstPitch;
    for (int32_t x = 0; x < width; ++x) {
      if (s[x] != 0) d[x] = s[x];
    }
  }
}

void CopyCoverageRows(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch,
                      int32_t width, int32_t rows) {
  // The width chooses the words once for every row.
  if (width >= 16) {
    for (int32_t row = 0; row < rows; ++row, src += srcPitch, dst += dstPitch) {
      const auto last = Merge16(src + width - 16, dst + width - 16);
      for (int32_t x = 0; x + 16 <= width; x += 16) Store16(dst + x, Merge16(src + x, dst + x));
      Store16(dst + width - 16, last);
    }
  } else if (width >= 8) {
    for (int32_t row = 0; row < rows; ++row, src += srcPitch, dst += dstPitch)
      CopyShortRow(src, dst, width);
  } else if (width >= 4) {
    for (int32_t row = 0; row < rows; ++row, src += srcPitch, dst += dstPitch) {
      const uint32_t first = Merge4(src, dst), last = Merge4(src + width - 4, dst + width - 4);
      std::memcpy(dst, &first, 4);
      std::memcpy(dst + width - 4, &last, 4);
    }
  } else {
    CopyCoverageRowsScalar(src, srcPitch, dst, dstPitch, width, rows);
  }
}

#if defined(QV_GLYPH_BYTE_MASKS)
bool HasByteMasks() {
  static const bool kHas = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
  }();
  return kHas;
}
#endif

namespace {

void MergePaddedRowsWords(const uint8_t* src, int32_t pitch, uint8_t* dst, ptrdiff_t dstPitch,
                          int32_t rows) {
  // Most glyphs of text sizes are one word wide: their rows need no inner loop.
  if (pitch == 16) {
    for (int32_t row = 0; row < rows; ++row, src += 16, dst += dstPitch)
      Store16(dst, Merge16(src, dst));
    return;
  }
  for (int32_t row = 0; row < rows; ++row, src += pitch, dst += dstPitch) {
    for (int32_t x = 0; x < pitch; x += 16) Store16(dst + x, Merge16(src + x, dst + x));
  }
}

}  // namespace

MergePaddedRowsFn PaddedCoverageMerger() {
#if defined(QV_GLYPH_BYTE_MASKS)
  static const MergePaddedRowsFn kBest = HasByteMasks() ? MergePaddedRowsMasked
                                                        : MergePaddedRowsWords;
  return kBest;
#else
  return MergePaddedRowsWords;
#endif
}

void MergePaddedCoverageRows(const uint8_t* src, int32_t pitch, uint8_t* dst, ptrdiff_t dstPitch,
                             int32_t rows) {
  PaddedCoverageMerger()(src, pitch, dst, dstPitch, rows);
}

}  // namespace qv
