// Fuzz target of system font requests: a family name, a size, a weight and a slant given to the
// fontconfig matching road, as a script's font request gives them. The input: a byte choosing
// the way in (even: the platform's OpenSystemFont with the weight and slant; odd: the engine's
// OpenGdiFont by name), the size, the weight code (words of four bytes), the slant byte, the
// style byte, and the rest the name. A font that opens at a size a line can use is measured,
// drawn in colour and as a shape, and its glyph tables read; one at a larger size is only opened
// and closed (its glyphs would be as large as asked). With QV_FUZZ_REPLAY the same entry function
// replays the committed corpus as a unit test.
#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"
#include "platform/fonts.h"
#include "tests/fuzz/byte_reader.h"
#include "text/fonts.h"
#include "text/system_font.h"

volatile int64_t g_systemFontSum;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  fuzz::ByteReader in(data, size);
  const bool byName = in.Byte() & 1;
  const int32_t fontSize = in.Int();
  const int32_t weight = in.Int();
  const int32_t slant = in.Byte();
  const int32_t styleBits = in.Byte();
  std::string name(reinterpret_cast<const char*>(in.p), size_t(in.end - in.p));
  name = name.c_str();  // the script's strings end at their first zero
  const int32_t style = styleBits & (kSystemBold | kSystemItalic | kSystemAntialias);
  std::vector<uint32_t> codes{'A', 'g', ' ', 'W', 'a', 0xE9, 0x263A};
  for (unsigned char c : name.substr(0, 8)) codes.push_back(c);
  int64_t sum = 0;
  constexpr int32_t kDrawnSize = 200;
  if (!byName) {
    qvSystemFont* font = OpenSystemFont(name.c_str(), fontSize, weight, slant);
    if (font != nullptr && fontSize < 1) __builtin_trap();
    if (font != nullptr && fontSize <= kDrawnSize) {
      sum += SystemFontAscent(font) + int64_t(SystemFontName(font).size());
      std::vector<qvPlacedSystemGlyph> placed(codes.size());
      SystemFontRun(font, style, codes.data(), codes.size(), 1.0, 0, placed.data());
      for (const qvPlacedSystemGlyph& p : placed) {
        if (p.glyph.coverage != nullptr &&
            (p.glyph.width < 0 || p.glyph.rows < 0 || p.glyph.pitch < p.glyph.width ||
             p.glyph.pitch % 16 != 0)) {
          __builtin_trap();
        }
        sum += p.pen;
      }
      sum += SystemFontKerning(font, style, 'A', 'V', 0.5);
      const qvSystemLineTables tables = SystemFontLineTables(font, style, 1.5);
      if (tables.glyphs == nullptr || tables.known == nullptr) __builtin_trap();
    }
    if (font != nullptr) CloseSystemFont(font);
  } else {
    qvFont font;
    if (OpenGdiFont(name.c_str(), fontSize, &font)) {
      if (fontSize < 1 || font.kind != kFontKindSystem) __builtin_trap();
      if (fontSize <= kDrawnSize) {
        const int32_t textStyle = kStyleNormal | (styleBits & (kStyleBold | kStyleItalic |
                                                               kStyleAntialias | kStyleUnderlined));
        qvTextExtent extent;
        GetGdiTextExtent(&font, codes.data(), codes.size(), textStyle, &extent);
        sum += extent.advance + extent.height;
        qvBitMap* bitmap = AllocClearedBitMap(40, 16);
        qvPlane* plane = AllocMask(40, 16, true);
        if (bitmap != nullptr && plane != nullptr) {
          qvTextTarget target;
          target.bitmap = bitmap;
          RenderGdiText(&font, target, -3, -5, codes.data(), codes.size(), textStyle, nullptr,
                        0x80FF00);
          target.plane = plane;
          const qvClipBox clip{2, 1, 30, 10};
          RenderGdiText(&font, target, 1, 0, codes.data(), codes.size(), textStyle, &clip,
                        kShapeMode);
        }
        FreeBitMap(bitmap);
        FreeMaskOrAlpha(plane);
        sum += GetGdiKerning(&font, codes.data(), 2, textStyle);
      }
      CloseGdiFont(&font);
    }
  }
  g_systemFontSum = sum;
  return 0;
}

#ifdef QV_FUZZ_REPLAY
#include "tests/fuzz/replay.h"

TEST(SystemFontRequestFuzz, ReplayCorpus) {
  int files = qv::fuzz::ReplayCorpus(QV_FUZZ_CORPUS, [](const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  });
  EXPECT_GT(files, 0);
}
#endif
