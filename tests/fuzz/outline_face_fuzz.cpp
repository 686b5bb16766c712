// Fuzz target of TrueType and OpenType faces through the outline font engine. The input: a size
// byte (the line height asked), a style byte (its low bits the drawing style: bold, italic,
// underlined, anti-aliased), a scale byte (the glyph transform in sixteenths), a count of codes
// (up to 15), that many 16-bit codes, and then the face file, opened through a memory file as a
// linked font is. A face that opens is measured, drawn in colour and as a shape into a small
// bitmap beside a clip box, kerned pair by pair, scaled, and measured and drawn again: the
// announced metrics must stay inside the engine's own limits, the ink box must not be inverted.
// The same bytes then go to the platform's system fonts (a system font from a file's bytes): every
// code's glyph in three variants, whose coverage must lie inside its rows and be of a size a face
// of that height can have.
// With QV_FUZZ_REPLAY the same entry function replays the committed corpus as a unit test. The
// seeds come from make_outline_face_seeds.py.
#include <cstdint>
#include <vector>

#include "core/vfile.h"
#include "image/image.h"
#include "platform/fonts.h"
#include "tests/fuzz/byte_reader.h"
#include "text/fonts.h"
#include "text/outline_font.h"

volatile int32_t g_outlineSum;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  fuzz::ByteReader in(data, size);
  const int32_t lineHeight = in.Byte();
  const uint8_t styleBits = in.Byte();
  const int32_t scale = in.Byte();
  const int count = in.Byte() & 15;
  std::vector<uint32_t> codes;
  for (int i = 0; i < count; ++i) codes.push_back(uint32_t(in.Byte()) << 8 | in.Byte());
  if (in.AtEnd()) return 0;
  const int32_t style = kStyleNormal | (styleBits & kStyleBold ? kStyleBold : 0) |
                        (styleBits & kStyleItalic ? kStyleItalic : 0) |
                        (styleBits & kStyleUnderlined ? kStyleUnderlined : 0) |
                        (styleBits & kStyleAntialias ? kStyleAntialias : 0);
  std::vector<uint8_t> face(in.p, in.end);
  char name[kMaxPathLength + 1];
  if (!RegisterMemoryFile("fuzz.ttf", face.data(), face.size(), 1, nullptr, name, sizeof name)) {
    return 0;
  }
  qvFont font;
  if (OpenOutlineFont(name, lineHeight, 1, &font)) {
    if (font.kind != kFontKindOutline || font.height != lineHeight || font.outline == nullptr) {
      __builtin_trap();
    }
    qvBitMap* bitmap = AllocClearedBitMap(40, 16);
    qvPlane* plane = AllocMask(40, 16, true);
    const qvClipBox clip{3, 2, 20, 9};
    int32_t sum = 0;
    for (int pass = 0; pass < 2; ++pass) {
      qvTextExtent extent;
      MeasureOutlineText(&font, codes.data(), codes.size(), style, &extent);
      if (extent.right < extent.left || extent.bottom < extent.top) __builtin_trap();
      sum += extent.advance + extent.right - extent.left;
      if (bitmap != nullptr && plane != nullptr) {
        qvTextTarget target;
        target.bitmap = bitmap;
        RenderOutlineText(&font, target, -4, -2, codes.data(), codes.size(), style, nullptr,
                          0xFFFFFF);
        target.plane = plane;
        RenderOutlineText(&font, target, 1, 0, codes.data(), codes.size(), style, &clip,
                          kShapeMode);
      }
      for (size_t i = 0; i + 1 < codes.size(); ++i) {
        sum += GetOutlineKerning(&font, codes.data() + i, 2);
      }
      // The glyph transform, as SetFontScale gives it: up to nearly 16 times, down to 1/16.
      SetOutlineTransform(&font, (scale + 1) / 16.0, (255 - scale + 1) / 16.0);
    }
    g_outlineSum = sum;
    FreeBitMap(bitmap);
    FreeMaskOrAlpha(plane);
    CloseOutlineFont(&font);
  }
  UnregisterMemoryFile(name);
  // The platform's road for the same bytes (a system font from a linked file): every variant's
  // glyphs of the codes, with their kerning.
  if (qvSystemFont* system = OpenSystemFontData(face, lineHeight)) {
    std::vector<qvPlacedSystemGlyph> placed(codes.size());
    for (int32_t variant : {0, kSystemBold | kSystemItalic, kSystemAntialias | kSystemItalic}) {
      SystemFontRun(system, variant, codes.data(), codes.size(), (scale + 1) / 16.0, 0,
                    placed.data());
      for (const qvPlacedSystemGlyph& p : placed) {
        const qvSystemGlyph& g = p.glyph;
        if (g.coverage != nullptr && (g.width < 0 || g.rows < 0 || g.pitch < g.width)) {
          __builtin_trap();
        }
        // No glyph larger than sixteen cells and a margin (a damaged face's was 32767 wide).
        const int32_t limit = lineHeight * 16 + 64 + 4;
        if (g.width > limit || g.rows > limit) __builtin_trap();
        if (g.coverage != nullptr && g.rows > 0) g_outlineSum = g.coverage[g.pitch * g.rows - 1];
      }
    }
    CloseSystemFont(system);
  }
  return 0;
}

#ifdef QV_FUZZ_REPLAY
#include "tests/fuzz/replay.h"

TEST(OutlineFaceFuzz, ReplayCorpus) {
  int files = qv::fuzz::ReplayCorpus(QV_FUZZ_CORPUS, [](const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  });
  EXPECT_GT(files, 0);
}
#endif
