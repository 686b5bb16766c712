// The system font engine (font kind 3): fonts that the platform opens by family name through
// fontconfig, or from a font file's bytes, drawn from their 8-bit coverage glyphs. The engine
// draws bold, italic and anti-aliased text itself. Script thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/fonts.h"

namespace qv {

// Opens the system font `name` at `size` (the cell height) into `font`: by family name, or, for
// a ":::chunk" name or a ".ttf"/".otf" file, from the file's bytes. True, or false with nothing
// kept.
bool OpenGdiFont(const char* name, int32_t size, qvFont* font);
void CloseGdiFont(qvFont* font);
// Draws the characters at the pen: in the colour through their coverage, or in shape mode into
// the target's 8-bit plane (anti-aliased) or its 1-bit plane.
void RenderGdiText(const qvFont* font, const qvTextTarget& target, int32_t x, int32_t y,
                   const uint32_t* codes, size_t count, int32_t style, const qvClipBox* clip,
                   int64_t colour);
// The sum of the advances with kerning and the font's height; a text that cannot be measured
// measures 0.
void GetGdiTextExtent(const qvFont* font, const uint32_t* codes, size_t count, int32_t style,
                      qvTextExtent* extent);
// True for every style but underlining, which is left to the layout.
bool GdiFontHasStyle(int32_t style);
int32_t GetGdiKerning(const qvFont* font, const uint32_t* codes, size_t count, int32_t style);
void FlushGdiGlyphs(qvFont* font);

}  // namespace qv
