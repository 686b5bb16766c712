// Rows of glyph coverage copied into an 8-bit plane, the inner step of every anti-aliased glyph
// that the outline and system engines draw in shape mode. A cached glyph is mostly this copy, so
// it runs on whole words instead of bytes; the plain byte loop stays as its reference.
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

}  // namespace qv
