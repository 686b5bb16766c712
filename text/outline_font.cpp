// The outline font engine over FreeType: faces opened from memory, files and linked files through
// a stream over the player's own files, sized so that the ink of the Latin-1 glyphs fills the
// requested height, drawn glyph by glyph with the plain glyphs cached.
#include "text/outline_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/errors.h"
#include "base/support.h"
#include "core/vfile.h"
#include "image/image.h"
#include "image/mask_ops.h"
#include "platform/files.h"
#include "text/font_files.h"
#include "text/glyph_rows.h"

namespace qv {

namespace {

#include "builtin_faces.inc"

const qvBuiltinFace kBuiltinFaces[] = {
    {"Bitstream Vera Sans", kVeraSans, sizeof kVeraSans},
    {"Bitstream Vera Serif", kVeraSerif, sizeof kVeraSerif},
    {"Bitstream Vera Sans Mono", kVeraMono, sizeof kVeraMono},
};

FT_Library gFreeType = nullptr;

// FreeType's load flags as the engine uses them.
constexpr FT_Int32 kLoadNoAutohint = FT_LOAD_NO_AUTOHINT;                 // 0x8000
constexpr FT_Int32 kLoadRendered = FT_LOAD_NO_AUTOHINT | FT_LOAD_RENDER;  // 0x8004
constexpr int kCacheCodes = 256;
// The pen steps of plain cached text: one per pair of codes below 256, the last column for a
// character with no kernable successor. Unknown steps hold kUnknownStep.
constexpr size_t kStepColumns = kCacheCodes + 1;
constexpr int32_t kUnknownStep = INT32_MIN;

}  // namespace

// The engine record of a kind 4 font.
struct qvOutlineFont {
  FT_StreamRec stream{};
  FT_Face face = nullptr;
  qvFile* file = nullptr;  // null for the built-in faces
  int64_t stretchOffset = 0;
  int32_t pixelSize = 0;
  std::string tempPath;  // a collection's face copied alone
  bool deleteTemp = false;
  int32_t cacheFlag = 0;
  // The face's bytes as FreeType has asked for them, in pages: FreeType reads a glyph's data
  // afresh at every load, which through the file's seeks and reads cost ten times the render.
  static constexpr size_t kPage = 16384;
  std::vector<std::unique_ptr<uint8_t[]>> pages;
  // A cached glyph in the form it is drawn: its rendered rows copied with their pitch padded
  // to whole 16-byte words (zeros past the width), described by `bitmap`.
  // What the line loop reads of a cached anti-aliased glyph, in 16 bytes: its padded rows and
  // its place. Null rows where the glyph does not fit these fields (it is then drawn through
  // the general road).
  struct Hit {
    const uint8_t* rows = nullptr;
    int16_t left = 0;
    int16_t top = 0;
    uint8_t width = 0;
    uint8_t height = 0;
    uint8_t words = 0;  // the pitch in 16-byte words
  };
  struct Slot {
    Hit hit;
    FT_Bitmap bitmap{};
    std::unique_ptr<uint8_t[]> rows;
    int32_t left = 0;
    int32_t top = 0;
    FT_Pos advance = 0;
    bool filled = false;
  };
  Slot cache[2][kCacheCodes];  // [0] mono, [1] anti-aliased
  // The glyphs the caches do not keep, rendered while a glyph hold lives: by code and the
  // style bits that change a rendering (see HeldKey). Emptied when the last hold ends.
  std::unordered_map<uint64_t, Slot> held;
  // The rows above and below the baseline that every anti-aliased glyph with a Hit stays within,
  // so that a line whose band lies inside the clip needs no test of each glyph's rows.
  int32_t hitTop = 0;
  int32_t hitBelow = 0;
  // A cached glyph's step to the next one, with their kerning: a hit then costs no character
  // look-up, no kerning search and no division. Made at the first cached text; kept when the
  // glyphs are freed, dropped by a new transform or scale (which changes every step).
  struct StepTable {
    // The pairs known to have no kerning, one bit each: their step is the first glyph's plain
    // step. Most pairs are such, and this table of 8 KiB stays in the nearest cache where the
    // full table (256 KiB) does not.
    uint64_t plain[(kCacheCodes * kStepColumns + 63) / 64] = {};
    int32_t plainStep[kCacheCodes] = {};
    int32_t steps[kCacheCodes * kStepColumns];  // kUnknownStep until worked out
    StepTable() { std::fill_n(steps, kCacheCodes * kStepColumns, kUnknownStep); }
  };
  std::unique_ptr<StepTable> steps;
  // The whole face read once for a vector font, which the plugin copies.
  std::vector<uint8_t> faceBytes;
};

namespace {

// The stream's reads: at the face's offset in the file plus the one asked; a count of 0 only
// positions (0 then means success).
unsigned long ReadFontStream(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                             unsigned long count) {
  auto* record = static_cast<qvOutlineFont*>(stream->descriptor.pointer);
  constexpr size_t kPage = qvOutlineFont::kPage;
  if (count == 0) return offset <= stream->size ? 0 : 1;
  if (offset >= stream->size) return 0;
  count = std::min<unsigned long>(count, stream->size - offset);
  unsigned long done = 0;
  while (done < count) {
    const size_t page = (offset + done) / kPage, within = (offset + done) % kPage;
    if (page >= record->pages.size()) record->pages.resize(page + 1);
    const size_t pageBytes = std::min<size_t>(kPage, stream->size - page * kPage);
    if (!record->pages[page]) {
      auto bytes = std::make_unique<uint8_t[]>(pageBytes);
      SeekFileQ(record->file, record->stretchOffset + static_cast<int64_t>(page * kPage),
                kSeekStart);
      if (ReadFileQ(record->file, bytes.get(), pageBytes) != pageBytes) break;
      record->pages[page] = std::move(bytes);
    }
    const size_t n = std::min<size_t>(pageBytes - within, count - done);
    std::memcpy(buffer + done, record->pages[page].get() + within, n);
    done += n;
  }
  return done;
}

void CloseFontStream(FT_Stream) {
  // The file is the record's: closed with it.
}

// The glyph holds: how deep they nest and the fonts that keep glyphs for them.
int gHoldDepth = 0;
std::vector<qvOutlineFont*> gHoldingFonts;
uint64_t gGlyphRenders = 0;

void DropHeldGlyphs(qvOutlineFont* r) {
  if (r->held.empty()) return;
  r->held.clear();
  gHoldingFonts.erase(std::remove(gHoldingFonts.begin(), gHoldingFonts.end(), r),
                      gHoldingFonts.end());
}

void FreeGlyphSlots(qvOutlineFont* r) {
  for (auto& mode : r->cache) {
    for (auto& slot : mode) slot = {};
  }
  r->hitTop = r->hitBelow = 0;
  DropHeldGlyphs(r);
}

void FreeOutlineFontData(qvOutlineFont* r) {
  if (r == nullptr) return;
  FreeGlyphSlots(r);
  if (r->face != nullptr) FT_Done_Face(r->face);
  if (r->file != nullptr) CloseFileQ(r->file);
  if (r->deleteTemp) DeleteFileOrDir(r->tempPath.c_str());
  delete r;
}

bool EndsWithNoCase(const std::string& text, const char* end) {
  const size_t n = std::strlen(end);
  return text.size() >= n && StrCaseCmp(text.c_str() + text.size() - n, end) == 0;
}

// The face of a file (or of a stretch of it) through the stream.
bool OpenStreamFace(qvOutlineFont* r, const char* path, int64_t offset, int64_t length) {
  r->file = OpenFileQ(path, kFileRead);
  if (r->file == nullptr) return false;
  const int64_t fileLength = r->file->length;
  if (fileLength <= 0) return false;
  if (offset > 0) {
    if (offset >= fileLength || length <= 0 || length > fileLength - offset) return false;
    r->stretchOffset = offset;
  } else {
    length = fileLength;
  }
  r->stream.base = nullptr;
  r->stream.size = static_cast<unsigned long>(length);
  r->stream.pos = 0;
  r->stream.descriptor.pointer = r;
  r->stream.read = ReadFontStream;
  r->stream.close = CloseFontStream;
  FT_Open_Args args{};
  args.flags = FT_OPEN_STREAM;
  args.stream = &r->stream;
  return FT_Open_Face(gFreeType, &args, 0, &r->face) == 0;
}

// The largest bitmap top and the largest depth below the baseline of the glyphs that load.
struct Ink {
  int32_t top = 0;
  int32_t below = 0;
  bool any = false;
};
Ink MeasureInk(FT_Face face, const uint32_t* codes, size_t count, bool startAtZero) {
  Ink ink;
  if (startAtZero) ink.any = true;
  for (size_t i = 0; i < count; ++i) {
    const FT_UInt index = FT_Get_Char_Index(face, codes[i]);
    if (index == 0 || FT_Load_Glyph(face, index, kLoadRendered) != 0) continue;
    const int32_t top = face->glyph->bitmap_top;
    const int32_t below = static_cast<int32_t>(face->glyph->bitmap.rows) - top;
    ink.top = ink.any ? std::max(ink.top, top) : top;
    ink.below = ink.any ? std::max(ink.below, below) : below;
    ink.any = true;
  }
  return ink;
}

// The baseline for a line of `height`: the ink of "A", "À", "Ä" and "q" centred in it.
int32_t ComputeOutlineMetrics(qvOutlineFont* r, int32_t height) {
  static const uint32_t kProbe[] = {0x41, 0xC0, 0xC4, 0x71};
  Ink ink = MeasureInk(r->face, kProbe, 4, false);
  if (!ink.any) return height * 3 / 4;
  return static_cast<int32_t>((int64_t{ink.top} - ink.below + height + 1) / 2);
}

// A glyph of the font: from the cache for plain text below code 256, else loaded, styled and
// rendered. False when FreeType fails (the character is skipped).
struct GlyphView {
  int32_t left = 0;
  int32_t top = 0;
  FT_Pos advance = 0;
  const FT_Bitmap* bitmap = nullptr;
  uint32_t code = 0;
  bool padded = false;  // rows padded to whole words (a cached glyph)
};

// Copies the rendered glyph into the slot with padded rows; false without memory (the glyph is
// then drawn from FreeType's slot and not kept). An anti-aliased glyph gets its Hit.
bool FillSlot(qvOutlineFont* r, qvOutlineFont::Slot* slot, FT_GlyphSlot g, bool antialias) {
  const FT_Bitmap& b = g->bitmap;
  if (b.pitch < 0 || (b.buffer == nullptr && b.rows != 0)) return false;
  const auto pitch = static_cast<size_t>(PaddedPitch(b.pitch));
  std::unique_ptr<uint8_t[]> rows(new (std::nothrow)
                                      uint8_t[std::max<size_t>(pitch * b.rows, 1)]());
  if (!rows) return false;
  for (unsigned row = 0; row < b.rows; ++row)
    std::memcpy(rows.get() + row * pitch, b.buffer + static_cast<ptrdiff_t>(row) * b.pitch,
                static_cast<size_t>(b.pitch));
  slot->bitmap = b;
  slot->bitmap.pitch = static_cast<int>(pitch);
  slot->bitmap.buffer = rows.get();
  slot->rows = std::move(rows);
  slot->left = g->bitmap_left;
  slot->top = g->bitmap_top;
  slot->advance = g->advance.x;
  slot->filled = true;
  slot->hit = {};
  // A Hit's padded rows reach at most 15 bytes past the glyph's width (the line loop counts on
  // it); an empty glyph has one (it draws nothing and steps the pen).
  if (antialias && slot >= &r->cache[1][0] && slot < &r->cache[1][kCacheCodes] &&
      b.width <= UINT8_MAX && b.rows <= UINT8_MAX && pitch <= b.width + 15 &&
      pitch / 16 <= UINT8_MAX && slot->left >= INT16_MIN && slot->left <= INT16_MAX &&
      slot->top >= INT16_MIN && slot->top <= INT16_MAX) {
    slot->hit.rows = slot->rows.get();
    slot->hit.left = static_cast<int16_t>(slot->left);
    slot->hit.top = static_cast<int16_t>(slot->top);
    slot->hit.width = static_cast<uint8_t>(b.width);
    slot->hit.height = static_cast<uint8_t>(b.rows);
    slot->hit.words = static_cast<uint8_t>(pitch / 16);
    r->hitTop = std::max(r->hitTop, slot->top);
    r->hitBelow = std::max(r->hitBelow, static_cast<int32_t>(b.rows) - slot->top);
  }
  return true;
}
bool GetCachedGlyph(int32_t style, qvOutlineFont* r, uint32_t code, FT_UInt index, GlyphView* out) {
  out->code = code;
  const bool antialias = (style & kStyleAntialias) != 0;
  const bool cacheable = r->cacheFlag != 0 && (style & (kStyleBold | kStyleItalic)) == 0 &&
                         code < static_cast<uint32_t>(kCacheCodes);
  qvOutlineFont::Slot* slot = cacheable ? &r->cache[antialias ? 1 : 0][code] : nullptr;
  if (slot == nullptr && gHoldDepth > 0) {
    // Kept for the hold: the text's measuring and drawing share one rendering.
    const uint64_t key = uint64_t{code} << 3 |
                         static_cast<uint64_t>(style & (kStyleBold | kStyleItalic)) |
                         (antialias ? 1u : 0u);
    if (r->held.empty()) gHoldingFonts.push_back(r);
    slot = &r->held[key];
  }
  // A cached glyph is handed out as its slot keeps it: rows padded to whole words.
  auto fromSlot = [out, slot] {
    out->left = slot->left;
    out->top = slot->top;
    out->advance = slot->advance;
    out->bitmap = &slot->bitmap;
    out->padded = true;
    return true;
  };
  if (slot != nullptr && slot->filled) return fromSlot();
  FT_GlyphSlot g = r->face->glyph;
  if (index == 0) index = FT_Get_Char_Index(r->face, code);
  if (FT_Load_Glyph(r->face, index, kLoadNoAutohint) != 0) return false;
  if (style & kStyleBold) FT_GlyphSlot_Embolden(g);
  if (style & kStyleItalic) FT_GlyphSlot_Oblique(g);
  ++gGlyphRenders;
  if (FT_Render_Glyph(g, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0)
    return false;
  if (slot != nullptr && g->format == FT_GLYPH_FORMAT_BITMAP && FillSlot(r, slot, g, antialias)) {
    return fromSlot();
  }
  out->left = g->bitmap_left;
  out->top = g->bitmap_top;
  out->advance = g->advance.x;
  out->bitmap = &g->bitmap;
  return true;
}

// A plane record over a glyph's bitmap; it knows its size, so blits clip to it.
qvPlane GlyphPlane(const FT_Bitmap& bitmap) {
  qvPlane plane{};
  plane.data = bitmap.buffer;
  plane.width = static_cast<int32_t>(bitmap.width);
  plane.height = static_cast<int32_t>(bitmap.rows);
  plane.bytesPerRow = bitmap.pitch;
  plane.foreign = 1;
  return plane;
}

// The part of a glyph of `width` x `height` at (x, y) inside the clip box (or the target's
// bounds), with its source offsets; false when less than a pixel is left.
bool ClipGlyph(const qvClipBox* clip, int32_t targetWidth, int32_t targetHeight, int32_t* sx,
               int32_t* sy, int64_t x, int64_t y, int32_t* dx, int32_t* dy, int32_t* width,
               int32_t* height) {
  int64_t cl = 0, ct = 0, cr = targetWidth, cb = targetHeight;
  if (clip != nullptr) {
    cl = clip->left;
    ct = clip->top;
    cr = int64_t{clip->left} + clip->width;
    cb = int64_t{clip->top} + clip->height;
  }
  const int64_t left = std::max(x, cl), top = std::max(y, ct);
  const int64_t right = std::min(x + *width, cr), bottom = std::min(y + *height, cb);
  if (right - left < 1 || bottom - top < 1) return false;
  *sx = static_cast<int32_t>(left - x);
  *sy = static_cast<int32_t>(top - y);
  *dx = static_cast<int32_t>(left);
  *dy = static_cast<int32_t>(top);
  *width = static_cast<int32_t>(right - left);
  *height = static_cast<int32_t>(bottom - top);
  return true;
}

int32_t StepOf(const qvFont* font, const qvOutlineFont* r, FT_Pos advance, int64_t kerning) {
  return OutlineAdvance(advance, kerning, r->face->size->metrics.x_ppem, r->face->units_per_EM,
                        r->pixelSize, font->xScale);
}

// The kerning in font units of two glyphs (0 without kerning in the face or without a glyph).
int64_t PairKerning(FT_Face face, FT_UInt left, FT_UInt right) {
  FT_Vector k{};
  if (left == 0 || right == 0 || !FT_HAS_KERNING(face) ||
      FT_Get_Kerning(face, left, right, FT_KERNING_UNSCALED, &k) != 0) {
    return 0;
  }
  return k.x;
}

// True when the glyphs of `style` come from the cache and their steps from the step table.
bool CachedStyle(const qvOutlineFont* r, int32_t style) {
  return r->cacheFlag != 0 && (style & (kStyleBold | kStyleItalic)) == 0;
}

// The pen step after the glyph of `code` (below 256) followed by `next` (below 256, or
// kCacheCodes for none), from the table or worked out once into it.
int32_t CachedStep(const qvFont* font, qvOutlineFont* r, uint32_t code, uint32_t next,
                   FT_Pos advance) {
  if (!r->steps) r->steps = std::make_unique<qvOutlineFont::StepTable>();
  const size_t pair = size_t{code} * kStepColumns + next;
  int32_t& step = r->steps->steps[pair];
  if (step == kUnknownStep) {
    const int64_t kerning = next < static_cast<uint32_t>(kCacheCodes)
                                ? PairKerning(r->face, FT_Get_Char_Index(r->face, code),
                                              FT_Get_Char_Index(r->face, next))
                                : 0;
    // A step of INT32_MIN itself is not kept (it would read as unknown): worked out each time.
    const int32_t value = StepOf(font, r, advance, kerning);
    if (value == kUnknownStep) return value;
    step = value;
    if (kerning == 0) {
      r->steps->plainStep[code] = value;
      r->steps->plain[pair / 64] |= uint64_t{1} << (pair % 64);
    }
  }
  return step;
}

// The step of a pair from the tables; kUnknownStep when it is not known yet.
inline int32_t KnownStep(const qvOutlineFont::StepTable& t, uint32_t code, uint32_t next) {
  const size_t pair = size_t{code} * kStepColumns + next;
  return (t.plain[pair / 64] >> (pair % 64)) & 1 ? t.plainStep[code] : t.steps[pair];
}

// Walks the glyphs of a text along the pen: `each(glyph, pen)` for every glyph that loads; a
// glyph that does not is skipped without moving the pen. Plain cached text below code 256 takes
// its glyphs and steps from the caches alone.
template <typename Each>
int64_t WalkGlyphs(const qvFont* font, qvOutlineFont* r, const uint32_t* codes, size_t count,
                   int32_t style, int64_t pen, Each&& each) {
  const bool cached = CachedStyle(r, style);
  constexpr auto kCodes = static_cast<uint32_t>(kCacheCodes);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t code = codes[i];
    const FT_UInt index = cached && code < kCodes ? 0 : FT_Get_Char_Index(r->face, code);
    GlyphView g;
    if (!GetCachedGlyph(style, r, code, index, &g)) continue;
    each(g, pen);
    const bool last = i + 1 == count;
    const uint32_t next = last ? kCodes : codes[i + 1];
    if (cached && code < kCodes && next <= kCodes && (last || next < kCodes)) {
      pen += CachedStep(font, r, code, next, g.advance);
    } else {
      const FT_UInt nextIndex = last ? 0 : FT_Get_Char_Index(r->face, next);
      const FT_UInt own = index != 0 ? index : FT_Get_Char_Index(r->face, code);
      pen += StepOf(font, r, g.advance, PairKerning(r->face, own, nextIndex));
    }
  }
  return pen;
}

}  // namespace

int32_t OutlineAdvance(int64_t advance26_6, int64_t kerningUnits, int64_t xPixelsPerEm,
                       int64_t unitsPerEm, int64_t pixelSize, double kerningScale) {
  if (xPixelsPerEm <= 0 || unitsPerEm <= 0) return 0;
  const int64_t perEm = advance26_6 * 1024 / xPixelsPerEm;
  int64_t kern = kerningUnits * 65536 / unitsPerEm;
  if (kerningScale != 1.0) {
    const double scaled = std::trunc(static_cast<double>(kern) * kerningScale);
    kern = std::isfinite(scaled) && std::fabs(scaled) < 1e15 ? static_cast<int64_t>(scaled) : 0;
  }
  const int64_t value = (perEm + kern) * pixelSize / 65536;
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

int32_t OutlineKerningPixels(int64_t kerningUnits, int64_t unitsPerEm, int64_t xPixelsPerEm) {
  if (unitsPerEm <= 0) return 0;
  const int64_t value = kerningUnits * 65536 / unitsPerEm * xPixelsPerEm / 65536;
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

const qvBuiltinFace* FindBuiltinFace(const char* name) {
  for (const qvBuiltinFace& face : kBuiltinFaces) {
    if (StrCaseCmp(face.name, name) == 0) return &face;
  }
  return nullptr;
}

const char* BuiltinFaceLicence() { return kVeraLicence; }

int32_t InitFreeTypeEngine() {
  if (gFreeType == nullptr && FT_Init_FreeType(&gFreeType) != 0) {
    gFreeType = nullptr;
    return ERR_FT2;
  }
  return 0;
}

void DoneFreeTypeEngine() {
  if (gFreeType != nullptr) FT_Done_FreeType(gFreeType);
  gFreeType = nullptr;
}

bool OpenOutlineFont(const char* name, int32_t size, int32_t cacheFlag, qvFont* font) {
  if (size < 1 || InitFreeTypeEngine() != 0) return false;
  auto r = std::unique_ptr<qvOutlineFont, void (*)(qvOutlineFont*)>(new qvOutlineFont,
                                                                    FreeOutlineFontData);
  r->cacheFlag = cacheFlag;
  const std::string wanted = name;
  bool opened = false;
  // A linked file, else a built-in face, else a font file by its name, else a face by full name.
  const bool linked = IsVirtualName(name);
  const qvBuiltinFace* builtin = linked ? nullptr : FindBuiltinFace(name);
  const bool file = linked || (builtin == nullptr &&
                               (EndsWithNoCase(wanted, ".ttf") || EndsWithNoCase(wanted, ".otf")));
  if (file) {
    opened = OpenStreamFace(r.get(), name, 0, 0);
  } else if (builtin != nullptr) {
    opened = FT_New_Memory_Face(gFreeType, builtin->data, static_cast<FT_Long>(builtin->size), 0,
                                &r->face) == 0;
  } else {
    qvFontFileMatch match;
    if (FindFontFileEntry(name, -1, -1, false, &match)) {
      r->tempPath = match.path;
      r->deleteTemp = match.temporary;
      opened = OpenStreamFace(r.get(), match.path.c_str(), match.stretchOffset,
                              match.stretchLength);
    }
  }
  if (!opened || r->face == nullptr) return false;
  // The size: the ink of codes 33 to 255 at 100 points sets the pixel size that makes it `size`.
  if (FT_Set_Char_Size(r->face, 0, 6400, 72, 72) != 0) return false;
  uint32_t latin[255 - 33 + 1];
  for (uint32_t c = 33; c <= 255; ++c) latin[c - 33] = c;
  Ink ink = MeasureInk(r->face, latin, sizeof latin / sizeof latin[0], true);
  const int64_t sum = int64_t{ink.top} + ink.below;
  if (sum <= 0) return false;
  const int64_t pixelSize = int64_t{size} * 100 / sum;
  if (pixelSize - 1 < 1 || pixelSize - 1 > 0xFFFF) return false;
  r->pixelSize = static_cast<int32_t>(pixelSize);
  if (FT_Set_Pixel_Sizes(r->face, static_cast<FT_UInt>(pixelSize - 1), 0) != 0) return false;
  font->kind = kFontKindOutline;
  font->size = size;
  font->antialias = 1;
  font->scalable = 1;
  font->height = font->unscaledHeight = size;
  font->baseline = font->unscaledBaseline = ComputeOutlineMetrics(r.get(), size);
  font->xScale = font->yScale = 1.0;
  std::string fontName = r->face->family_name != nullptr ? r->face->family_name : "";
  const std::string style = r->face->style_name != nullptr ? r->face->style_name : "";
  if (!style.empty() && !IsRegularStyleWord(style)) fontName += " " + style;
  font->loadedName = fontName;
  font->outline = r.release();
  return true;
}

bool GetOutlineFaceBytes(qvFont* font, const void** data, size_t* size) {
  qvOutlineFont* r = font != nullptr ? font->outline : nullptr;
  if (r == nullptr || r->face == nullptr || r->face->stream == nullptr) return false;
  FT_Stream stream = r->face->stream;
  if (stream->read == nullptr) {
    // A face in memory (a built-in one): its own bytes.
    *data = stream->base;
    *size = stream->size;
    return stream->base != nullptr && stream->size > 0;
  }
  if (r->faceBytes.empty()) {
    std::vector<uint8_t> bytes;
    try {
      bytes.resize(stream->size);
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (stream->read(stream, 0, bytes.data(), stream->size) != stream->size) return false;
    r->faceBytes = std::move(bytes);
  }
  *data = r->faceBytes.data();
  *size = r->faceBytes.size();
  return !r->faceBytes.empty();
}

void BeginOutlineGlyphHold() { ++gHoldDepth; }

void EndOutlineGlyphHold() {
  if (gHoldDepth == 0 || --gHoldDepth > 0) return;
  for (qvOutlineFont* r : gHoldingFonts) r->held.clear();
  gHoldingFonts.clear();
}

uint64_t OutlineGlyphRenders() { return gGlyphRenders; }

void CloseOutlineFont(qvFont* font) {
  if (font == nullptr) return;
  FreeOutlineFontData(font->outline);
  font->outline = nullptr;
}

namespace {

// Glyphs that the line loop does not draw itself go through `other`; kept out of line, so that
// the loop's registers are not spilled around it.
template <typename Other>
[[gnu::noinline]] void DrawOther(const Other& other, const GlyphView& g, int64_t pen) {
  other(g, pen);
}

template <typename Other>
[[gnu::noinline]] bool MissedGlyph(int32_t style, qvOutlineFont* r, uint32_t code,
                                   const Other& other, int64_t pen, FT_Pos* advance) {
  // A miss: rendered and kept (or, without memory, drawn from FreeType's slot).
  GlyphView g;
  if (!GetCachedGlyph(style, r, code, 0, &g)) return false;
  other(g, pen);
  *advance = g.advance;
  return true;
}

[[gnu::noinline]] int32_t MissedStep(const qvFont* font, qvOutlineFont* r, uint32_t code,
                                     uint32_t next, FT_Pos advance) {
  return CachedStep(font, r, code, next, advance);
}

// Plain anti-aliased text of codes below 256 from the caches into an 8-bit plane, as one loop:
// each glyph's slot and step straight from the tables, a glyph whole inside the clip with room
// for its padded rows merged a word a row, the others through `other` (which draws any glyph).
// With byte masks the merge is inlined (the loop is compiled for that processor).
template <bool kByteMasks, typename Other>
inline void CachedCoverageLoop(const qvFont* font, qvOutlineFont* r, const qvPlane& plane,
                               const qvClipBox* clip, int32_t x, int32_t y, const uint32_t* codes,
                               size_t count, int32_t style, const Other& other) {
  int64_t cl = 0, ct = 0, cr = plane.width, cb = plane.height;
  if (clip != nullptr) {
    cl = std::max<int64_t>(clip->left, 0);
    ct = std::max<int64_t>(clip->top, 0);
    cr = std::min<int64_t>(int64_t{clip->left} + clip->width, plane.width);
    cb = std::min<int64_t>(int64_t{clip->top} + clip->height, plane.height);
  }
  // A glyph's padded rows reach at most 15 bytes past its width and must stay within the
  // plane's row: glyphs that end closer than that to the row's end take the general road.
  const int64_t right = std::min<int64_t>(cr, int64_t{plane.bytesPerRow} - 15);
  const ptrdiff_t bytesPerRow = plane.bytesPerRow;
  uint8_t* const data = plane.data;
  const int64_t baseline = int64_t{y} + font->baseline;
  // Every glyph with a Hit lies within the band; a band inside the clip spares each glyph's
  // test of its rows (looked at again after a miss, which may widen the band).
  auto bandInside = [&] { return baseline - r->hitTop >= ct && baseline + r->hitBelow <= cb; };
  bool band = bandInside();
  [[maybe_unused]] const MergePaddedRowsFn merge = kByteMasks ? nullptr : PaddedCoverageMerger();
  const qvOutlineFont::Slot* const slots = r->cache[1];
  int64_t pen = x;
  size_t i = 0;
  while (i < count) {
    // The run of hits with known steps, in a loop that calls nothing (its values stay in
    // registers); it stops at the first glyph that needs more.
    if (r->steps) {
      const qvOutlineFont::StepTable& steps = *r->steps;
      for (; i < count; ++i) {
        const uint32_t code = codes[i];
        const qvOutlineFont::Hit hit = slots[code].hit;
        const int64_t gx = pen + hit.left, gy = baseline - hit.top;
        if (hit.rows == nullptr || gx < cl || gx + hit.width > right ||
            (!band && (gy < ct || gy + hit.height > cb))) {
          break;
        }
        const uint32_t next = i + 1 < count ? codes[i + 1] : static_cast<uint32_t>(kCacheCodes);
        const int32_t step = KnownStep(steps, code, next);
        if (step == kUnknownStep) break;
        uint8_t* dst = data + gy * bytesPerRow + gx;
#if defined(QV_GLYPH_BYTE_MASKS)
        if constexpr (kByteMasks) {
          MergePaddedRowsMasked(hit.rows, hit.words * 16, dst, bytesPerRow, hit.height);
        } else {
          merge(hit.rows, hit.words * 16, dst, bytesPerRow, hit.height);
        }
#else
        merge(hit.rows, hit.words * 16, dst, bytesPerRow, hit.height);
#endif
        pen += step;
      }
      if (i == count) break;
    }
    // One glyph by the general road: a miss, a glyph at the clip or the plane's edge, or a step
    // not worked out yet.
    const uint32_t code = codes[i];
    const qvOutlineFont::Slot& slot = slots[code];
    FT_Pos advance = slot.advance;
    if (slot.filled) {
      GlyphView g;
      g.left = slot.left;
      g.top = slot.top;
      g.bitmap = &slot.bitmap;
      g.code = code;
      g.padded = true;
      DrawOther(other, g, pen);
    } else if (!MissedGlyph(style, r, code, other, pen, &advance)) {
      ++i;
      continue;
    } else {
      band = bandInside();
    }
    const uint32_t next = i + 1 < count ? codes[i + 1] : static_cast<uint32_t>(kCacheCodes);
    const int32_t step = r->steps ? KnownStep(*r->steps, code, next) : kUnknownStep;
    pen += step != kUnknownStep ? step : MissedStep(font, r, code, next, advance);
    ++i;
  }
}

#if defined(QV_GLYPH_BYTE_MASKS)
template <typename Other>
__attribute__((target("avx512bw,avx512vl"), flatten)) void CachedCoverageLoopMasked(
    const qvFont* font, qvOutlineFont* r, const qvPlane& plane, const qvClipBox* clip, int32_t x,
    int32_t y, const uint32_t* codes, size_t count, int32_t style, const Other& other) {
  CachedCoverageLoop<true>(font, r, plane, clip, x, y, codes, count, style, other);
}
#endif

template <typename Other>
void RenderCachedCoverage(const qvFont* font, qvOutlineFont* r, const qvPlane& plane,
                          const qvClipBox* clip, int32_t x, int32_t y, const uint32_t* codes,
                          size_t count, int32_t style, const Other& other) {
#if defined(QV_GLYPH_BYTE_MASKS)
  if (HasByteMasks()) {
    CachedCoverageLoopMasked(font, r, plane, clip, x, y, codes, count, style, other);
    return;
  }
#endif
  CachedCoverageLoop<false>(font, r, plane, clip, x, y, codes, count, style, other);
}

}  // namespace

void RenderOutlineText(const qvFont* font, const qvTextTarget& target, int32_t x, int32_t y,
                       const uint32_t* codes, size_t count, int32_t style, const qvClipBox* clip,
                       int64_t colour) {
  qvOutlineFont* r = font->outline;
  if (r == nullptr) return;
  const bool antialias = (style & kStyleAntialias) != 0;
  const bool shape = colour == kShapeMode;
  int32_t targetWidth = 0, targetHeight = 0;
  if (shape) {
    if (target.plane == nullptr) return;
    targetWidth = target.plane->width;
    targetHeight = target.plane->height;
  } else {
    if (target.bitmap == nullptr) return;
    targetWidth = target.bitmap->width;
    targetHeight = target.bitmap->height;
  }
  auto draw = [&](const GlyphView& g, int64_t pen) {
    const FT_Bitmap& b = *g.bitmap;
    int32_t width = static_cast<int32_t>(b.width), height = static_cast<int32_t>(b.rows);
    int32_t sx = 0, sy = 0, dx = 0, dy = 0;
    if (b.buffer == nullptr || b.pitch <= 0 ||
        !ClipGlyph(clip, targetWidth, targetHeight, &sx, &sy, pen + g.left,
                   int64_t{y} + font->baseline - g.top, &dx, &dy, &width, &height)) {
      return;
    }
    qvPlane glyph = GlyphPlane(b);
    if (!antialias) {
      if (shape) {
        BltPlane(&glyph, sx, sy, target.plane, dx, dy, width, height, 0);
      } else {
        BltTemplate(&glyph, sx, sy, target.bitmap, dx, dy, width, height,
                    static_cast<uint32_t>(colour) & 0xFFFFFF);
      }
    } else if (shape && g.padded && sx == 0 && sy == 0 && width == static_cast<int32_t>(b.width) &&
               height == static_cast<int32_t>(b.rows) &&
               int64_t{dx} + b.pitch <= target.plane->bytesPerRow) {
      // Whole and with room for its padded rows: merged a word a row.
      MergePaddedCoverageRows(
          b.buffer, b.pitch,
          target.plane->data + static_cast<ptrdiff_t>(dy) * target.plane->bytesPerRow + dx,
          target.plane->bytesPerRow, height);
    } else if (shape) {
      CopyCoverageRows(
          b.buffer + static_cast<ptrdiff_t>(sy) * b.pitch + sx, b.pitch,
          target.plane->data + static_cast<ptrdiff_t>(dy) * target.plane->bytesPerRow + dx,
          target.plane->bytesPerRow, width, height);
    } else {
      BltAlphaChannel(&glyph, sx, sy, target.bitmap, dx, dy, width, height,
                      static_cast<uint32_t>(colour) & 0xFFFFFF, 1, 255, nullptr);
    }
  };
  if (shape && antialias && CachedStyle(r, style) &&
      std::all_of(codes, codes + count,
                  [](uint32_t c) { return c < static_cast<uint32_t>(kCacheCodes); })) {
    RenderCachedCoverage(font, r, *target.plane, clip, x, y, codes, count, style, draw);
    return;
  }
  WalkGlyphs(font, r, codes, count, style, x, draw);
}

void MeasureOutlineText(const qvFont* font, const uint32_t* codes, size_t count, int32_t style,
                        qvTextExtent* extent) {
  *extent = {};
  extent->height = font->height;
  qvOutlineFont* r = font->outline;
  if (r == nullptr) return;
  int64_t left = 10000, top = 10000, right = 0, bottom = 0;
  const int64_t pen = WalkGlyphs(
      font, r, codes, count, style, 0, [&](const GlyphView& g, int64_t at) {
        if (g.code == 32) return;
        left = std::min(left, at + g.left);
        right = std::max(right, at + g.left + int64_t{g.bitmap->width});
        top = std::min<int64_t>(top, -int64_t{g.top});
        bottom = std::max<int64_t>(bottom, int64_t{g.bitmap->rows} - g.top);
      });
  auto clamp32 = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  extent->advance = clamp32(pen);
  extent->left = left == 10000 ? 0 : clamp32(left);
  extent->top = top == 10000 ? 0 : clamp32(top);
  extent->right = clamp32(right);
  extent->bottom = clamp32(bottom);
}

void SetOutlineTransform(qvFont* font, double xScale, double yScale) {
  qvOutlineFont* r = font->outline;
  if (r == nullptr) return;
  FreeGlyphSlots(r);
  r->steps.reset();
  auto fixed = [](double v) {
    const double t = std::trunc(v * 65536.0);
    return std::isfinite(t) && std::fabs(t) < 2147483647.0 ? static_cast<FT_Fixed>(t) : 65536;
  };
  FT_Matrix matrix{fixed(xScale), 0, 0, fixed(yScale)};
  FT_Set_Transform(r->face, &matrix, nullptr);
  font->baseline = ComputeOutlineMetrics(r, font->height);
}

void FlushOutlineGlyphs(qvFont* font) {
  if (font != nullptr && font->outline != nullptr) FreeGlyphSlots(font->outline);
}

int32_t GetOutlineKerning(const qvFont* font, const uint32_t* codes, size_t count) {
  const qvOutlineFont* r = font->outline;
  if (r == nullptr || count != 2 || !FT_HAS_KERNING(r->face)) return 0;
  const FT_UInt a = FT_Get_Char_Index(r->face, codes[0]);
  const FT_UInt b = FT_Get_Char_Index(r->face, codes[1]);
  FT_Vector k{};
  if (a == 0 || b == 0 || FT_Get_Kerning(r->face, a, b, FT_KERNING_UNSCALED, &k) != 0) return 0;
  return OutlineKerningPixels(k.x, r->face->units_per_EM, r->face->size->metrics.x_ppem);
}

FT_FaceRec_* GetFontFace(const qvFont* font) {
  return font != nullptr && font->kind == kFontKindOutline && font->outline != nullptr
             ? font->outline->face
             : nullptr;
}

}  // namespace qv
