// The font front end: each operation goes to the engine of the font's kind.
#include <cmath>

#include "base/errors.h"
#include "text/bitmap_font.h"
#include "text/fonts.h"
#include "text/outline_font.h"
#include "text/system_font.h"

namespace qv {

namespace {

// The characters of a text: its code points when it is to be read as well-formed UTF-8, else
// one character per byte. A line of text is drawn glyph by glyph from the caches, so the codes of
// a short run of single bytes (any ISO-8859-1 text, any ASCII one) are kept without allocating.
class Characters {
 public:
  // A UTF-8 text whose bytes are all below 0x80 takes the byte path too, since each byte is then
  // its own code point; any other encoding is never decoded.
  Characters(const char* text, size_t length, int32_t encoding) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    bool single = encoding != kEncodingUtf8;
    if (!single) {
      single = true;
      for (size_t i = 0; i < length && single; ++i) single = bytes[i] < 0x80;
    }
    // A text that fails to decode is kept as bytes, one character each, rather than rejected; on
    // success the codes live in decoded_ and the inline buffer goes unused.
    if (single || DecodeUtf8(text, length, encoding, &decoded_) != 0) {
      uint32_t* out = inline_;
      // More than kInline bytes go to decoded_ instead; for example 300 single bytes resize it to
      // 300 codes.
      if (length > kInline) {
        decoded_.resize(length);
        out = decoded_.data();
      }
      for (size_t i = 0; i < length; ++i) out[i] = bytes[i];
      data_ = out;
      size_ = length;
    } else {
      data_ = decoded_.data();
      size_ = decoded_.size();
    }
  }
  // Copies are refused because data_ may point into this object's own inline_ buffer, so a copy
  // would still point at the original's.
  Characters(const Characters&) = delete;
  Characters& operator=(const Characters&) = delete;
  const uint32_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  static constexpr size_t kInline = 256;
  uint32_t inline_[kInline];
  std::vector<uint32_t> decoded_;
  const uint32_t* data_ = nullptr;
  size_t size_ = 0;
};

bool IsBitmapKind(const qvFont* font) {
  return (font->kind == kFontKindBitmap || font->kind == kFontKindColorBitmap) &&
         font->bitmap != nullptr;
}
bool IsOutlineKind(const qvFont* font) {
  return font->kind == kFontKindOutline && font->outline != nullptr;
}
bool IsSystemKind(const qvFont* font) {
  return font->kind == kFontKindSystem && font->system != nullptr;
}

}  // namespace

// Codes are collected in a local vector and moved into *out only on success, so a failing text
// leaves *out as it was. Example: for the bytes 0xC3 0xA9 the lead has two top ones and keeps 0xC3
// & 0x1F = 3; the next byte gives 3 << 6 | (0xA9 & 0x3F) = 0xE9.
int32_t DecodeUtf8(const char* text, size_t length, int32_t encoding, std::vector<uint32_t>* out) {
  if (encoding != kEncodingUtf8) return ERR_USERABORT;
  std::vector<uint32_t> codes;
  codes.reserve(length);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < length;) {
    const unsigned lead = bytes[i];
    if (lead < 0x80) {
      codes.push_back(lead);
      ++i;
      continue;
    }
    int ones = 0;
    while (ones < 8 && (lead & (0x80u >> ones)) != 0) ++ones;
    // Fewer than two leading ones is a byte that cannot start a sequence, more than five is
    // refused, and a sequence that would run past length fails before any byte beyond it is read.
    if (ones < 2 || ones > 5 || length - i < static_cast<size_t>(ones)) return ERR_USERABORT;
    uint32_t code = lead & (0x7Fu >> ones);
    for (int k = 1; k < ones; ++k) {
      const unsigned next = bytes[i + static_cast<size_t>(k)];
      // Each following byte must have its top bit set; its low six bits are shifted in below the
      // bits kept so far.
      if ((next & 0x80) == 0) return ERR_USERABORT;
      code = code << 6 | (next & 0x3F);
    }
    codes.push_back(code);
    i += static_cast<size_t>(ones);
  }
  *out = std::move(codes);
  return 0;
}

// The constructor and destructor pair BeginOutlineGlyphHold with EndOutlineGlyphHold, so a scoped
// qvGlyphHold brackets a measure-then-draw sequence.
qvGlyphHold::qvGlyphHold() { BeginOutlineGlyphHold(); }
qvGlyphHold::~qvGlyphHold() { EndOutlineGlyphHold(); }

void RenderTextRun(const qvFont* font, const qvTextTarget& target, int32_t x, int32_t y,
                   const char* text, size_t length, int32_t style, int32_t encoding,
                   const qvClipBox* clip, int64_t colour) {
  // A null font means the default one, and with no default nothing is drawn. A font whose kind
  // matches none of the three, or whose engine pointer is null, also draws nothing, and its text
  // is never converted.
  if (font == nullptr) font = GetDefaultFont();
  if (font == nullptr) return;
  if (IsBitmapKind(font)) {
    const Characters codes(text, length, encoding);
    RenderBitmapFontText(font, target, x, y, codes.data(), codes.size(), clip, colour);
  } else if (IsOutlineKind(font)) {
    const Characters codes(text, length, encoding);
    RenderOutlineText(font, target, x, y, codes.data(), codes.size(), style, clip, colour);
  } else if (IsSystemKind(font)) {
    const Characters codes(text, length, encoding);
    RenderGdiText(font, target, x, y, codes.data(), codes.size(), style, clip, colour);
  }
}

void MeasureTextRun(const qvFont* font, const char* text, size_t length, int32_t style,
                    int32_t encoding, qvTextExtent* extent) {
  *extent = {};
  // The extent was cleared first, so a missing font or an unmatched kind reports all zeros.
  if (font == nullptr) font = GetDefaultFont();
  if (font == nullptr) return;
  if (IsBitmapKind(font)) {
    const Characters codes(text, length, encoding);
    MeasureBitmapFontText(font, codes.data(), codes.size(), extent);
  } else if (IsOutlineKind(font)) {
    const Characters codes(text, length, encoding);
    MeasureOutlineText(font, codes.data(), codes.size(), style, extent);
  } else if (IsSystemKind(font)) {
    const Characters codes(text, length, encoding);
    GetGdiTextExtent(font, codes.data(), codes.size(), style, extent);
  }
}

int32_t GetKerningCore(const qvFont* font, const char* text, size_t length, int32_t style,
                       int32_t encoding) {
  // Bitmap fonts keep their kerning per character, not per pair.
  if (font == nullptr || (!IsOutlineKind(font) && !IsSystemKind(font))) return 0;
  const Characters codes(text, length, encoding);
  // Only outline and system fonts get past the first test, so the other branch is always the
  // system engine.
  return IsOutlineKind(font) ? GetOutlineKerning(font, codes.data(), codes.size())
                             : GetGdiKerning(font, codes.data(), codes.size(), style);
}

void FlushGlyphCache(qvFont* font) {
  // Bitmap fonts keep no glyphs apart.
  if (font == nullptr) return;
  // A font has a single kind, so at most one of these flushes runs.
  if (IsOutlineKind(font)) FlushOutlineGlyphs(font);
  if (IsSystemKind(font)) FlushGdiGlyphs(font);
}

bool FontEngineDoesStyle(const qvFont* font, int32_t style) {
  // A system font draws every style but underlining itself; bitmap fonts draw none.
  return font != nullptr && font->kind == kFontKindSystem && GdiFontHasStyle(style);
}

void SetFontScale(qvFont* font, double xScale, double yScale) {
  if (font == nullptr || font->scalable == 0) return;
  // Unchanged scales return early, leaving height and baseline as they were.
  if (xScale == font->xScale && yScale == font->yScale) return;
  font->xScale = xScale;
  font->yScale = yScale;
  // Each metric is scaled by yScale alone and rounded up; a result that is not finite or falls
  // outside the int32 range becomes 0. Example: yScale 1.5 and unscaledHeight 13 give ceil(19.5) =
  // 20.
  auto scaled = [&](int32_t unscaled) {
    double v = std::ceil(yScale * unscaled);
    return std::isfinite(v) && std::fabs(v) < 2147483647.0 ? static_cast<int32_t>(v) : 0;
  };
  font->height = scaled(font->unscaledHeight);
  font->baseline = scaled(font->unscaledBaseline);
  // Only outline fonts are given the new scales; xScale reaches no other metric here.
  if (IsOutlineKind(font)) SetOutlineTransform(font, xScale, yScale);
}

}  // namespace qv
