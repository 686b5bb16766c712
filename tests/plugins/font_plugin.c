/* A library plugin in C that draws with the host's font services alone: the embedded Vera faces
 * (slots 184-189), FreeType's functions from the table (slots 90-115; FreeType's headers give
 * the types, the plugin links no FreeType of its own) and the font-file finder (slot 89). Each
 * command answers one line of facts that a test compares with FreeType's own answers. */
#include <ft2build.h>
#include <stdio.h>
#include <string.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include "qv_plugin.h"

static const qvPluginApi* api;
static FT_Library library;

#define SERVICE(SLOT, Name) QV_SERVICE(api, SLOT, qvFn_##Name)
#define FT(SLOT, type) QV_SERVICE(api, FT_##SLOT, type)

typedef FT_Error (*Fn_Init)(FT_Library*);
typedef FT_Error (*Fn_DoneLibrary)(FT_Library);
typedef FT_Error (*Fn_NewFace)(FT_Library, const char*, FT_Long, FT_Face*);
typedef FT_Error (*Fn_NewMemoryFace)(FT_Library, const FT_Byte*, FT_Long, FT_Long, FT_Face*);
typedef FT_Error (*Fn_LoadGlyph)(FT_Face, FT_UInt, FT_Int32);
typedef FT_Error (*Fn_RenderGlyph)(FT_GlyphSlot, FT_Render_Mode);
typedef FT_Error (*Fn_GetGlyph)(FT_GlyphSlot, FT_Glyph*);
typedef void (*Fn_DoneGlyph)(FT_Glyph);
typedef void (*Fn_OutlineTransform)(const FT_Outline*, const FT_Matrix*);
typedef void (*Fn_OutlineTranslate)(const FT_Outline*, FT_Pos, FT_Pos);
typedef FT_Error (*Fn_OutlineGetBitmap)(FT_Library, FT_Outline*, const FT_Bitmap*);
typedef void (*Fn_OutlineGetCBox)(const FT_Outline*, FT_BBox*);
typedef FT_Error (*Fn_OutlineDecompose)(FT_Outline*, const FT_Outline_Funcs*, void*);
typedef FT_Error (*Fn_DoneFace)(FT_Face);
typedef FT_UInt (*Fn_GetCharIndex)(FT_Face, FT_ULong);
typedef FT_ULong (*Fn_GetFirstChar)(FT_Face, FT_UInt*);
typedef FT_ULong (*Fn_GetNextChar)(FT_Face, FT_ULong, FT_UInt*);
typedef FT_Error (*Fn_GlyphTransform)(FT_Glyph, const FT_Matrix*, const FT_Vector*);
typedef FT_Error (*Fn_SetCharmap)(FT_Face, FT_CharMap);
typedef FT_Error (*Fn_SetPixelSizes)(FT_Face, FT_UInt, FT_UInt);
typedef FT_Error (*Fn_SetCharSize)(FT_Face, FT_F26Dot6, FT_F26Dot6, FT_UInt, FT_UInt);
typedef FT_Long (*Fn_MulFix)(FT_Long, FT_Long);
typedef void (*Fn_VectorTransform)(FT_Vector*, const FT_Matrix*);
typedef FT_Error (*Fn_GetKerning)(FT_Face, FT_UInt, FT_UInt, FT_UInt, FT_Vector*);
typedef void* (*Fn_GetSfntTable)(FT_Face, FT_Sfnt_Tag);
typedef FT_Error (*Fn_LoadSfntTable)(FT_Face, FT_ULong, FT_Long, FT_Byte*, FT_ULong*);

/* FNV-1a over the rows of a bitmap, `width` bytes of each. */
static unsigned long HashRows(const FT_Bitmap* b) {
  unsigned long hash = 2166136261UL;
  unsigned int row, x;
  for (row = 0; row < b->rows; ++row) {
    const unsigned char* p = b->buffer + (long)row * b->pitch;
    for (x = 0; x < (b->pitch < 0 ? (unsigned)-b->pitch : (unsigned)b->pitch); ++x) {
      hash = ((hash ^ p[x]) * 16777619UL) & 0xFFFFFFFFUL;
    }
  }
  return hash;
}

/* The embedded face of slot 184 + n (0 Sans, 1 Sans Mono, 2 Serif), or null. */
static FT_Face OpenEmbedded(int n) {
  FT_Face face = NULL;
  const void* data;
  size_t size;
  if (n < 0 || n > 2) return NULL;
  data = api->groups[0][QV_SLOT_FONT_VERASANS + n];
  size = (size_t)api->groups[0][QV_SLOT_FONTSIZE_VERASANS + n];
  if (FT(NEW_MEMORY_FACE, Fn_NewMemoryFace)(library, (const FT_Byte*)data, (FT_Long)size, 0,
                                            &face) != 0) {
    return NULL;
  }
  return face;
}

static void PushLine(qvPluginState* L, const char* text) {
  SERVICE(VMPUSHSTRING, VmPushString)(L, text);
}

/* fontuse.face(n): family, style, glyphs, mapped characters, OS/2 weight, the length of the
 * "head" table, the kerning of "A" and "V" in font units, the charmap's answer. */
static int32_t Face(qvPluginState* L) {
  char line[512];
  FT_Face face = OpenEmbedded(SERVICE(VMCHECKINT, VmCheckInt)(L, 1));
  FT_UInt index = 0;
  FT_ULong code, chars = 0, headLength = 0;
  FT_Vector kerning = {0, 0};
  TT_OS2* os2;
  FT_Error charmap;
  if (face == NULL) return 1064;
  charmap = FT(SET_CHARMAP, Fn_SetCharmap)(face, face->charmaps[0]);
  for (code = FT(GET_FIRST_CHAR, Fn_GetFirstChar)(face, &index); index != 0;
       code = FT(GET_NEXT_CHAR, Fn_GetNextChar)(face, code, &index)) {
    ++chars;
  }
  os2 = (TT_OS2*)FT(GET_SFNT_TABLE, Fn_GetSfntTable)(face, FT_SFNT_OS2);
  FT(LOAD_SFNT_TABLE, Fn_LoadSfntTable)
  (face, FT_MAKE_TAG('h', 'e', 'a', 'd'), 0, NULL, &headLength);
  FT(GET_KERNING, Fn_GetKerning)
  (face, FT(GET_CHAR_INDEX, Fn_GetCharIndex)(face, 'A'),
   FT(GET_CHAR_INDEX, Fn_GetCharIndex)(face, 'V'), FT_KERNING_UNSCALED, &kerning);
  snprintf(line, sizeof line, "%s|%s|%ld|%lu|%d|%lu|%ld|%d", face->family_name, face->style_name,
           (long)face->num_glyphs, (unsigned long)chars, os2 != NULL ? (int)os2->usWeightClass : -1,
           (unsigned long)headLength, (long)kerning.x, (int)charmap);
  FT(DONE_FACE, Fn_DoneFace)(face);
  PushLine(L, line);
  return 1;
}

/* fontuse.glyph(n, code, pixels): the anti-aliased glyph at that pixel size (no auto-hinting):
 * its bitmap's width, rows, left, top, the advance (26.6) and a hash of its rows. */
static int32_t Glyph(qvPluginState* L) {
  char line[256];
  FT_Face face = OpenEmbedded(SERVICE(VMCHECKINT, VmCheckInt)(L, 1));
  const FT_ULong code = (FT_ULong)SERVICE(VMCHECKINT, VmCheckInt)(L, 2);
  const FT_UInt pixels = (FT_UInt)SERVICE(VMCHECKINT, VmCheckInt)(L, 3);
  FT_GlyphSlot g;
  if (face == NULL) return 1064;
  if (FT(SET_PIXEL_SIZES, Fn_SetPixelSizes)(face, pixels, 0) != 0 ||
      FT(LOAD_GLYPH, Fn_LoadGlyph)(face, FT(GET_CHAR_INDEX, Fn_GetCharIndex)(face, code),
                                   FT_LOAD_NO_AUTOHINT) != 0 ||
      FT(RENDER_GLYPH, Fn_RenderGlyph)(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
    FT(DONE_FACE, Fn_DoneFace)(face);
    return 1064;
  }
  g = face->glyph;
  snprintf(line, sizeof line, "%u %u %d %d %ld %lu", g->bitmap.width, g->bitmap.rows,
           g->bitmap_left, g->bitmap_top, (long)g->advance.x, HashRows(&g->bitmap));
  FT(DONE_FACE, Fn_DoneFace)(face);
  PushLine(L, line);
  return 1;
}

static int CountMove(const FT_Vector* to, void* user) {
  (void)to;
  ((int*)user)[0]++;
  return 0;
}
static int CountLine(const FT_Vector* to, void* user) {
  (void)to;
  ((int*)user)[1]++;
  return 0;
}
static int CountConic(const FT_Vector* control, const FT_Vector* to, void* user) {
  (void)control;
  (void)to;
  ((int*)user)[2]++;
  return 0;
}
static int CountCubic(const FT_Vector* a, const FT_Vector* b, const FT_Vector* to, void* user) {
  (void)a;
  (void)b;
  (void)to;
  ((int*)user)[3]++;
  return 0;
}

/* fontuse.outline(n, code): the glyph's outline at 32 points (char size, 72 dpi, unhinted): its
 * contours' moves, lines, conics and cubics; its box; the box moved by (64, -128), then doubled;
 * the inked pixels of the doubled outline drawn into a 128 x 128 coverage bitmap; a glyph copy
 * transformed and freed (its answer); FT_MulFix(3.0, 0.5); the vector (1, 2) doubled. */
static int32_t Outline(qvPluginState* L) {
  static unsigned char pixels[128 * 128];
  char line[512];
  FT_Face face = OpenEmbedded(SERVICE(VMCHECKINT, VmCheckInt)(L, 1));
  const FT_ULong code = (FT_ULong)SERVICE(VMCHECKINT, VmCheckInt)(L, 2);
  FT_Outline_Funcs funcs = {CountMove, CountLine, CountConic, CountCubic, 0, 0};
  int counts[4] = {0, 0, 0, 0};
  const FT_Matrix twice = {0x20000, 0, 0, 0x20000};
  FT_Vector vector = {0x10000, 0x20000};
  FT_BBox box, moved, doubled;
  FT_Bitmap bitmap;
  FT_Glyph copy = NULL;
  FT_Error transformed = -1;
  FT_Outline* outline;
  int inked = 0, i;
  if (face == NULL) return 1064;
  if (FT(SET_CHAR_SIZE, Fn_SetCharSize)(face, 0, 32 * 64, 72, 72) != 0 ||
      FT(LOAD_GLYPH, Fn_LoadGlyph)(face, FT(GET_CHAR_INDEX, Fn_GetCharIndex)(face, code),
                                   FT_LOAD_NO_HINTING) != 0) {
    FT(DONE_FACE, Fn_DoneFace)(face);
    return 1064;
  }
  outline = &face->glyph->outline;
  FT(OUTLINE_DECOMPOSE, Fn_OutlineDecompose)(outline, &funcs, counts);
  FT(OUTLINE_GET_CBOX, Fn_OutlineGetCBox)(outline, &box);
  if (FT(GET_GLYPH, Fn_GetGlyph)(face->glyph, &copy) == 0) {
    transformed = FT(GLYPH_TRANSFORM, Fn_GlyphTransform)(copy, &twice, NULL);
    FT(DONE_GLYPH, Fn_DoneGlyph)(copy);
  }
  FT(OUTLINE_TRANSLATE, Fn_OutlineTranslate)(outline, 64, -128);
  FT(OUTLINE_GET_CBOX, Fn_OutlineGetCBox)(outline, &moved);
  FT(OUTLINE_TRANSFORM, Fn_OutlineTransform)(outline, &twice);
  FT(OUTLINE_GET_CBOX, Fn_OutlineGetCBox)(outline, &doubled);
  memset(pixels, 0, sizeof pixels);
  memset(&bitmap, 0, sizeof bitmap);
  bitmap.rows = bitmap.width = 128;
  bitmap.pitch = 128;
  bitmap.buffer = pixels;
  bitmap.num_grays = 256;
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  FT(OUTLINE_GET_BITMAP, Fn_OutlineGetBitmap)(library, outline, &bitmap);
  for (i = 0; i < 128 * 128; ++i) inked += pixels[i] != 0;
  FT(VECTOR_TRANSFORM, Fn_VectorTransform)(&vector, &twice);
  snprintf(line, sizeof line, "%d %d %d %d|%ld %ld %ld %ld|%ld %ld|%ld %ld|%d|%d|%ld|%ld %ld",
           counts[0], counts[1], counts[2], counts[3], (long)box.xMin, (long)box.yMin,
           (long)box.xMax, (long)box.yMax, (long)moved.xMin, (long)moved.yMin, (long)doubled.xMax,
           (long)doubled.yMax, inked, (int)transformed,
           (long)FT(MULFIX, Fn_MulFix)(3 * 0x10000, 0x8000), (long)vector.x, (long)vector.y);
  FT(DONE_FACE, Fn_DoneFace)(face);
  PushLine(L, line);
  return 1;
}

/* fontuse.find(name, weight, slant, plainFiles): through the host's finder, the file part of the
 * path, the stretch, whether it is a temporary copy, the face's family and style as FreeType
 * opens the path, and whether the copy is gone once deleted; "none" when nothing is found. */
static int32_t Find(qvPluginState* L) {
  char path[1024 + 16], line[1200];
  int64_t offset = -1, length = -1;
  int32_t temporary = -1;
  FT_Face face = NULL;
  const char* name = SERVICE(VMCHECKSTRING, VmCheckString)(L, 1, NULL);
  const int32_t weight = SERVICE(VMCHECKINT, VmCheckInt)(L, 2);
  const int32_t slant = SERVICE(VMCHECKINT, VmCheckInt)(L, 3);
  const int32_t plain = SERVICE(VMCHECKINT, VmCheckInt)(L, 4);
  const char* part;
  FILE* left;
  if (!SERVICE(FINDFONTFILEENTRY, FindFontFileEntry)(name, weight, slant, plain, path, &offset,
                                                     &length, &temporary)) {
    PushLine(L, "none");
    return 1;
  }
  part = strrchr(path, '/') != NULL ? strrchr(path, '/') + 1 : path;
  if (FT(NEW_FACE, Fn_NewFace)(library, path, 0, &face) != 0) face = NULL;
  snprintf(line, sizeof line, "%s %ld %ld %d %s|%s", temporary ? "(temporary)" : part, (long)offset,
           (long)length, (int)temporary, face != NULL ? face->family_name : "?",
           face != NULL ? face->style_name : "?");
  if (face != NULL) FT(DONE_FACE, Fn_DoneFace)(face);
  if (temporary) {
    SERVICE(DELETEFILEORDIR, DeleteFileOrDir)(path);
    left = fopen(path, "rb");
    strcat(line, left != NULL ? " kept" : " deleted");
    if (left != NULL) fclose(left);
  }
  PushLine(L, line);
  return 1;
}

static const qvPluginCommand commands[] = {
    {"Face", Face}, {"Glyph", Glyph}, {"Outline", Outline}, {"Find", Find}, {NULL, NULL}};
static const qvPluginConstant constants[] = {{NULL, NULL, 0}};

QV_PLUGIN_EXPORT int32_t InitPlugin(qvPluginInit* init, const qvPluginApi* host, const char* path) {
  (void)path;
  api = host;
  if (host->version != QV_PLUGIN_VERSION) return 0;
  init->capabilities = QV_CAP_LIBRARY;
  init->version = 1;
  init->revision = 0;
  init->name = "Font use";
  init->moduleName = "fontuse";
  init->author = "Test Author";
  init->description = "Draws with the host's font services";
  init->copyright = NULL;
  init->url = NULL;
  init->date = "12.12.2026";
  init->settings = "";
  init->helpFile = NULL;
  return 1;
}
QV_PLUGIN_EXPORT void ClosePlugin(void) {}
QV_PLUGIN_EXPORT const char* GetBaseTable(void) { return "fontuse"; }
QV_PLUGIN_EXPORT const qvPluginCommand* GetCommands(void) { return commands; }
QV_PLUGIN_EXPORT const qvPluginConstant* GetConstants(void) { return constants; }
QV_PLUGIN_EXPORT int32_t InitLibrary(qvPluginState* L) {
  (void)L;
  return FT(INIT_FREETYPE, Fn_Init)(&library) == 0 ? 0 : 1064;
}
QV_PLUGIN_EXPORT void FreeLibrary(qvPluginState* L) {
  (void)L;
  if (library != NULL) FT(DONE_FREETYPE, Fn_DoneLibrary)(library);
  library = NULL;
}
