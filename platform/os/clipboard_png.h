// Pictures of the clipboard as PNG files, the form that other programs on a desktop offer and
// take: a device-independent bitmap (core/dib.h) written as a PNG file, and a PNG file read into
// one. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

// The largest picture read from a PNG file, in pixels: its bitmap then takes at most 256 MiB,
// what the clipboard takes from another program at most.
inline constexpr uint64_t kClipboardPngPixelLimit = uint64_t{1} << 26;

// Writes an uncompressed 24- or 32-bit bitmap (rows bottom-up, or top-down with a negative
// height; a 32-bit pixel's fourth byte is its alpha) as a PNG file. False, with *png empty, for
// any other bitmap or one whose rows do not fit in the block.
bool DibToPng(const uint8_t* dib, size_t size, std::vector<uint8_t>* png);

// Reads a PNG file into a 32-bit top-down bitmap (the header with a negative height, then the
// pixels as blue, green, red, alpha). False, with *dib empty, for a file libpng refuses, one cut
// short or one of more than kClipboardPngPixelLimit pixels.
bool PngToDib(const uint8_t* png, size_t size, std::vector<uint8_t>* dib);

}  // namespace qv
