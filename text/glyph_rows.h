// Rows of glyph coverage copied into an 8-bit plane, the inner step of every anti-aliased glyph
// that the outline and system engines draw in shape mode. A cached glyph is mostly this copy, so
// it runs on whole words instead of bytes; the plain byte loop stays as its reference. Cached
// glyphs are kept in the form they are drawn: rows padded with zeros to whole 16-byte words, so
// that a glyph with room to its right in the plane is merged a word a row, with no row tail.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace qv
