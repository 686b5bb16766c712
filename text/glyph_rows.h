// Rows of glyph coverage copied into an 8-bit plane, the inner step of every anti-aliased glyph
// that the outline and system engines draw in shape mode. A cached glyph is mostly this copy, so
// it runs on whole words instead of bytes; the plain byte loop stays as its reference. Cached
// glyphs are kept in the form they are drawn: rows padded with zeros to whole 16-byte words, so
// that a glyph with room to its right in the plane is merged a word a row, with no row tail.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QV_GLYPH_BYTE_MASKS 1
#endif

namespace qv {

// Each source byte that is not 0 replaces the target byte under it; `rows` rows of `width`
// bytes, each pitch the distance between rows in bytes.
void CopyCoverageRowsScalar(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst,
                            ptrdiff_t dstPitch, int32_t width, int32_t rows);
// The same bytes as the reference, on 16-, 8- and 4-byte words. Touches no byte outside the
// rows: a width that is not a multiple of the word ends on a word that overlaps the one before
// (the copy gives the same bytes when done twice).
void CopyCoverageRows(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch,
                      int32_t width, int32_t rows);

// The pitch of padded rows for a glyph `width` bytes wide: whole 16-byte words.
constexpr int32_t PaddedPitch(int32_t width) { return (width + 15) & ~15; }
// Rows of a padded glyph (pitch a multiple of 16, the bytes past the glyph's width 0) merged
// whole: the same bytes as CopyCoverageRows of the glyph's width, since the zero padding leaves
// the target's bytes as they are. The target must hold `pitch` bytes from dst in every row; the
// bytes past the glyph are read and written back unchanged.
void MergePaddedCoverageRows(const uint8_t* src, int32_t pitch, uint8_t* dst, ptrdiff_t dstPitch,
                             int32_t rows);
// The same merge as the processor's best road (AVX-512's byte-masked stores where there are
// some), for a loop over many glyphs to choose once.
using MergePaddedRowsFn = void (*)(const uint8_t* src, int32_t pitch, uint8_t* dst,
                                   ptrdiff_t dstPitch, int32_t rows);
MergePaddedRowsFn PaddedCoverageMerger();

#if defined(QV_GLYPH_BYTE_MASKS)
// True where the processor has AVX-512's byte masks (asked once).
bool HasByteMasks();

// `kRows` rows of 16 bytes: all loaded, then each stored through its non-zero bytes.
template <int kRows>
__attribute__((target("avx512bw,avx512vl"))) inline void MergeMaskedRowBlock(const uint8_t** src,
                                                                             uint8_t** dst,
                                                                             ptrdiff_t dstPitch) {
  __m128i a[kRows];
  for (int k = 0; k < kRows; ++k)
    a[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(*src + ptrdiff_t{16} * k));
  *src += ptrdiff_t{16} * kRows;
  // The target walks down by one row at a time (multiples of the pitch kept apart would take
  // registers the line loop needs).
  uint8_t* d = *dst;
  for (int k = 0; k < kRows; ++k, d += dstPitch)
    _mm_mask_storeu_epi8(d, _mm_test_epi8_mask(a[k], a[k]), a[k]);
  *dst = d;
}

// The merge with AVX-512's byte masks: a row is one store of the source's non-zero bytes, the
// target neither read nor written where the glyph is 0. Inline, for the line loops that are
// compiled for that processor (a call and its spilled registers per glyph cost as much as its
// rows); elsewhere reached through PaddedCoverageMerger.
__attribute__((target("avx512bw,avx512vl"))) inline void MergePaddedRowsMasked(
    const uint8_t* src, int32_t pitch, uint8_t* dst, ptrdiff_t dstPitch, int32_t rows) {
  if (pitch == 16) {
    // Rows are loaded in blocks before any of them is stored: a load issued after a store to
    // the plane may wait on it (the processor cannot always tell them apart). A loop of merges
    // alone took 16-35% less so; within the line loops the row stores themselves bound it.
    for (; rows >= 8; rows -= 8) MergeMaskedRowBlock<8>(&src, &dst, dstPitch);
    if (rows & 4) MergeMaskedRowBlock<4>(&src, &dst, dstPitch);
    if (rows & 2) MergeMaskedRowBlock<2>(&src, &dst, dstPitch);
    if (rows & 1) MergeMaskedRowBlock<1>(&src, &dst, dstPitch);
    return;
  }
  for (int32_t row = 0; row < rows; ++row, src += pitch, dst += dstPitch) {
    int32_t x = 0;
    for (; x + 32 <= pitch; x += 32) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x));
      _mm256_mask_storeu_epi8(dst + x, _mm256_test_epi8_mask(a, a), a);
    }
    if (x < pitch) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
      _mm_mask_storeu_epi8(dst + x, _mm_test_epi8_mask(a, a), a);
    }
  }
}
#endif

}  // namespace qv
