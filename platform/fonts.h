// System fonts: the font folders fontconfig knows, and fonts opened by family name through
// fontconfig and drawn by FreeType into 8-bit coverage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// fontconfig's font folders (with the folders below them), in its order; empty without
// fontconfig or with a configuration that names none.
std::vector<std::string> SystemFontDirectories();

// ---- system fonts ----
//
// A font opened by family name (through fontconfig's best match, taken only when its family is
// the name asked, any case) or from a font file's bytes, in eight variants: plain, italic, bold
// and bold italic, each mono and anti-aliased. A variant uses the family's own bold or italic
// face where fontconfig has one, else emboldens or slants the plain glyphs. The size is the
// cell height (ascent plus descent); the baseline lies at the ascent. Glyphs are rendered once
// per variant and code and kept.
struct qvSystemFont;

// The style bits a system font reads: bold 2, italic 4, anti-aliased 16.
enum : int32_t { kSystemBold = 2, kSystemItalic = 4, kSystemAntialias = 16 };

// Null when no face of that family is installed, the size is below 1, or FreeType fails. The
// weight and slant are the script's codes (FONTWEIGHT_..., FONTSLANT_...).
qvSystemFont* OpenSystemFont(const char* family, int32_t size, int32_t weight, int32_t slant);
// The same from the bytes of a font file (kept by the font).
qvSystemFont* OpenSystemFontData(std::vector<uint8_t> data, int32_t size);
void CloseSystemFont(qvSystemFont* font);
int32_t SystemFontAscent(const qvSystemFont* font);
// The family and style of the font's plain face.
std::string SystemFontName(const qvSystemFont* font);
// The OpenType weight (100-900) of a script weight code: 0 gives 100, 40 200, 50 300, 100 500,
// 180 600, 200 700, 205 800, 210 900, any other code 400.
int32_t SystemFontWeight(int32_t weightCode);

// One glyph of a variant: coverage bytes (0 clear, 255 full, else 4 x the level of 65; mono
// glyphs 0 or 255) in rows of `pitch` bytes, a multiple of 16 with zeros past the width, its
// place against the pen and the baseline, and the pen step in pixels.
struct qvSystemGlyph {
  const uint8_t* coverage = nullptr;
  int32_t width = 0;
  int32_t rows = 0;
  int32_t pitch = 0;
  int32_t left = 0;
  int32_t top = 0;
  int32_t advance = 0;
};
// False when the glyph cannot be had (the character is skipped).
bool SystemFontGlyph(qvSystemFont* font, int32_t style, uint32_t code, qvSystemGlyph* out);
// The kerning in pixels of the pair in the variant, scaled by `xScale`.
int32_t SystemFontKerning(qvSystemFont* font, int32_t style, uint32_t left, uint32_t right,
                          double xScale);
// The glyphs of a run of text at the pen `pen`: out[i] gets the glyph of codes[i] (null
// coverage for a character without one, which moves the pen by nothing) and the pen it is
// placed at, each pen after the one before by the glyph's advance and the pair's kerning. The
// same glyphs and kerning as SystemFontGlyph and SystemFontKerning, in one call for a line.
struct qvPlacedSystemGlyph {
  qvSystemGlyph glyph;
  int64_t pen = 0;
};
void SystemFontRun(qvSystemFont* font, int32_t style, const uint32_t* codes, size_t count,
                   double xScale, int64_t pen, qvPlacedSystemGlyph* out);
// What a line of codes below 256 is drawn from without a call a glyph, for the variant of
// `style` at `xScale`: the cached glyphs by code (`known[code]` 1 where `glyphs[code]` is the
// cached glyph), and the kerning by pair (code x 256 + code: INT32_MIN where not worked out
// yet), with a bit for each pair known to have none (most pairs: 8 KiB read where the kerning is
// 256 KiB). Calls to SystemFontGlyph and SystemFontKerning at the same scale fill the tables in
// place; a flush or another scale makes them stale.
struct qvSystemLineTables {
  const qvSystemGlyph* glyphs = nullptr;
  const uint8_t* known = nullptr;
  const int32_t* kerning = nullptr;
  const uint64_t* noKerning = nullptr;
};
qvSystemLineTables SystemFontLineTables(qvSystemFont* font, int32_t style, double xScale);
// Empties every variant's glyph cache.
void FlushSystemFontGlyphs(qvSystemFont* font);

}  // namespace qv
