// The outline font engine (font kind 4): TrueType and OpenType faces through FreeType, opened
// from the three built-in faces in memory, from plain files, from files linked into the applet
// and from faces that the font-file list finds inside collections and resource forks. Glyphs of
// plain text are kept in two caches of 256 codes (one per render mode). No display is needed:
// glyphs are drawn into bitmaps and planes. Script thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/fonts.h"

struct FT_FaceRec_;

namespace qv {

struct qvOutlineFont;

// FreeType started on the first outline font; 0 or ERR_FT2. DoneFreeTypeEngine stops it (every
// outline font must be closed before).
int32_t InitFreeTypeEngine();
void DoneFreeTypeEngine();

// Opens the face that `name` stands for at `size` pixels (the line height) into `font` (kind 4,
// scalable, anti-aliasing): a ":::chunk" name is that linked file; "Bitstream Vera Sans",
// "Bitstream Vera Serif" and "Bitstream Vera Sans Mono" (any case) are the built-in faces; a name
// ending in ".ttf" or ".otf" is that file; any other name is looked up by full name in the
// font-file list. True, or false with nothing kept (a size below 1 never reaches FreeType).
bool OpenOutlineFont(const char* name, int32_t size, int32_t cacheFlag, qvFont* font);
// Frees the engine record of a kind 4 font (its face, file, caches and any temporary file).
void CloseOutlineFont(qvFont* font);

// Draws the characters: mono glyphs as a template in the colour, anti-aliased ones (style
// ANTIALIAS) blended in the colour. In shape mode mono glyph bits are OR-ed into the target's
// 1-bit plane and anti-aliased coverage copied into its 8-bit plane where it is not 0.
void RenderOutlineText(const qvFont* font, const qvTextTarget& target, int32_t x, int32_t y,
                       const uint32_t* codes, size_t count, int32_t style, const qvClipBox* clip,
                       int64_t colour);
// The advance and the ink box (right and bottom exclusive); a space widens only the advance.
void MeasureOutlineText(const qvFont* font, const uint32_t* codes, size_t count, int32_t style,
                        qvTextExtent* extent);
// A glyph hold of the outline engine (see qvGlyphHold): holds nest, the outermost end frees the
// glyphs kept for them.
void BeginOutlineGlyphHold();
void EndOutlineGlyphHold();
// The glyphs FreeType has rendered for drawing and measuring text since the program started.
uint64_t OutlineGlyphRenders();
// The scale of the glyphs (the caches emptied); the baseline follows the font's height.
void SetOutlineTransform(qvFont* font, double xScale, double yScale);
void FlushOutlineGlyphs(qvFont* font);
// The kerning in pixels of exactly two characters (0 otherwise, or without kerning in the face).
int32_t GetOutlineKerning(const qvFont* font, const uint32_t* codes, size_t count);
// The bytes of a kind 4 font's face (it is always face 0 of them), for a vector font of the
// vector graphics plugin: a built-in face's own, or the file's read once and kept with the font.
// False when the font has no face or the bytes cannot be had.
bool GetOutlineFaceBytes(qvFont* font, const void** data, size_t* size);
// The font's FreeType face (null for other kinds), for the vector paths' text outlines.
FT_FaceRec_* GetFontFace(const qvFont* font);

// The pen step of one glyph: its hinted advance (26.6), its pair kerning in font units, scaled
// through the face's x pixels per em and units per em to the font's pixel size, each division
// truncating toward zero. `kerningScale` scales the kerning alone (the advance carries the glyph
// transform already).
int32_t OutlineAdvance(int64_t advance26_6, int64_t kerningUnits, int64_t xPixelsPerEm,
                       int64_t unitsPerEm, int64_t pixelSize, double kerningScale);
// The kerning of a pair in pixels: (units x 65536 / units per em) x pixels per em / 65536.
int32_t OutlineKerningPixels(int64_t kerningUnits, int64_t unitsPerEm, int64_t xPixelsPerEm);

// The built-in faces' bytes and their licence.
struct qvBuiltinFace {
  const char* name;
  const unsigned char* data;
  size_t size;
};
const qvBuiltinFace* FindBuiltinFace(const char* name);  // any case; null when not built in
const char* BuiltinFaceLicence();

}  // namespace qv
