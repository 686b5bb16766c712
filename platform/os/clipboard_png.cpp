// PNG files through libpng's simplified interface, which reads any PNG into 8-bit blue, green,
// red and alpha (palettes, grey, 16-bit and gamma converted) and writes rows in the bitmap's own
// byte order, bottom-up rows included.
#include "platform/os/clipboard_png.h"

#include <png.h>

#include <cstring>
#include <new>

namespace qv {

namespace {

constexpr size_t kDibHeader = 40;

uint32_t Word(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Half(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void PutWord(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

bool DibToPng(const uint8_t* dib, size_t size, std::vector<uint8_t>* png) {
  png->clear();
  if (size < kDibHeader) return false;
  uint32_t headerSize = Word(dib);
  auto width = static_cast<int32_t>(Word(dib + 4));
  auto height = static_cast<int32_t>(Word(dib + 8));
  uint16_t planes = Half(dib + 12), bits = Half(dib + 14);
  uint32_t compression = Word(dib + 16), colours = Word(dib + 32);
  if (headerSize < kDibHeader || planes != 1 || (bits != 24 && bits != 32) || compression != 0 ||
      width < 1 || height == 0 || height == INT32_MIN) {
    return false;
  }
  bool bottomUp = height > 0;
  uint64_t rows = bottomUp ? uint64_t(height) : uint64_t(-int64_t{height});
  if (uint64_t(width) * rows > kClipboardPngPixelLimit) return false;
  uint64_t rowBytes = (uint64_t(width) * (bits / 8) + 3) / 4 * 4;
  uint64_t start = uint64_t{headerSize} + uint64_t{colours} * 4;
  if (start > size || rowBytes * rows > size - start) return false;

  // Each write leaves the structure freed: the second one, into the buffer the first sized, needs
  // it set up again.
  png_image image;
  const auto describe = [&] {
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(rows);
    image.format = bits == 32 ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
  };
  describe();
  // The stride counts bytes for 8-bit samples; negative: the bottom row comes first.
  auto stride = static_cast<png_int_32>(rowBytes);
  if (bottomUp) stride = -stride;
  png_alloc_size_t bytes = 0;
  const uint8_t* pixels = dib + start;
  if (!png_image_write_to_memory(&image, nullptr, &bytes, 0, pixels, stride, nullptr)) {
    png_image_free(&image);
    return false;
  }
  try {
    png->resize(bytes);
  } catch (const std::bad_alloc&) {
    png_image_free(&image);
    return false;
  }
  describe();
  if (!png_image_write_to_memory(&image, png->data(), &bytes, 0, pixels, stride, nullptr)) {
    png_image_free(&image);
    png->clear();
    return false;
  }
  png->resize(bytes);
  return true;
}

bool PngToDib(const uint8_t* png, size_t size, std::vector<uint8_t>* dib) {
  dib->clear();
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png, size)) return false;
  uint64_t pixels = uint64_t{image.width} * image.height;
  if (image.width < 1 || image.height < 1 || image.width > INT32_MAX || image.height > INT32_MAX ||
      pixels > kClipboardPngPixelLimit) {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_BGRA;
  try {
    dib->assign(kDibHeader + pixels * 4, 0);
  } catch (const std::bad_alloc&) {
    png_image_free(&image);
    return false;
  }
  uint8_t* header = dib->data();
  PutWord(header, kDibHeader);
  PutWord(header + 4, image.width);
  PutWord(header + 8, static_cast<uint32_t>(-static_cast<int32_t>(image.height)));
  header[12] = 1;
  header[14] = 32;
  PutWord(header + 20, static_cast<uint32_t>(pixels * 4));
  if (!png_image_finish_read(&image, nullptr, header + kDibHeader, 0, nullptr)) {
    png_image_free(&image);
    dib->clear();
    return false;
  }
  return true;
}

}  // namespace qv
