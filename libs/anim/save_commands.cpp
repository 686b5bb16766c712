// Anim commands that write anim files: whole anims and streams of frames from brushes.
#include "base/errors.h"
#include "core/args.h"
#include "display/brushes.h"
#include "libs/anim/commands.h"
#include "media/anims.h"
#include "vm/auxlib.h"
#include "vm/vm.h"

namespace qv::cmd {

namespace {

// All 32 bits set gives -1 (none); otherwise the low 24 bits are kept, so 0x12FF0000 gives
// 0xFF0000.
int64_t ColourOrNone(uint32_t word) { return word == 0xFFFFFFFFu ? -1 : int64_t{word & 0xFFFFFF}; }

// When the key is absent, `*out` keeps its earlier value.
void ReadColour(qvScriptState* L, int table, const char* key, int64_t* out) {
  uint32_t colour = 0;
  if (GetFieldUInt(L, table, key, &colour, nullptr)) *out = ColourOrNone(colour);
}

}  // namespace

int32_t SaveAnim(qvScriptState* L) {
  CheckArgCount(L, 2, 4);
  qvObjectId id = CheckObjectId(L, 1);
  const char* file = VmCheckString(L, 2);
  // The format defaults to GIF. Options come only from a table in place 4.
  int32_t format = VmOptInt(L, 3, kAnimStreamGif);
  qvAnimSaveOptions o;
  if (VmGetTop(L) >= 4 && VmType(L, 4) == kTypeTable) {
    GetFieldInt(L, 4, "dither", &o.dither, nullptr);
    GetFieldInt(L, 4, "colors", &o.colours, nullptr);
    ReadColour(L, 4, "transparency", &o.transparentColour);
    GetFieldFlag(L, 4, "optimize", &o.optimise, nullptr);
    GetFieldInt(L, 4, "quality", &o.quality, nullptr);
    GetFieldInt(L, 4, "fps", &o.fps, nullptr);
    GetFieldFlag(L, 4, "usealpha", &o.useAlpha, nullptr);
  }
  qvAnim* anim = nullptr;
  // The anim is looked up with flags 0, not kAnimFindModify, because saving only reads it.
  int32_t code = FindAnimObject(L, id, 0, &anim);
  if (code != 0) return code;
  return SaveAnimObject(anim, file, format, o);
}

int32_t BeginAnimStream(qvScriptState* L) {
  CheckArgCount(L, 4, 6);
  qvOptionalId optional = OptObjectId(L, 1);
  const char* file = VmCheckString(L, 2);
  int32_t width = VmCheckInt(L, 3);
  int32_t height = VmCheckInt(L, 4);
  int32_t format = VmOptInt(L, 5, kAnimStreamGif);
  // These defaults hold when there is no table or a key is missing.
  int32_t quality = 90, fps = 25;
  bool useAlpha = false;
  if (VmGetTop(L) >= 6 && VmType(L, 6) == kTypeTable) {
    GetFieldInt(L, 6, "quality", &quality, nullptr);
    GetFieldInt(L, 6, "fps", &fps, nullptr);
    GetFieldFlag(L, 6, "usealpha", &useAlpha, nullptr);
  }
  qvAnimStream* stream = nullptr;
  int32_t code = BeginAnimStreamObject(L, optional, file, width, height, format, quality, fps,
                                       useAlpha, &stream);
  if (code != 0) return code;
  return PushNewObjectId(L, optional, stream);
}

int32_t WriteAnimFrame(qvScriptState* L) {
  CheckArgCount(L, 2, 3);
  qvObjectId streamId = CheckObjectId(L, 1);
  qvObjectId brushId = CheckObjectId(L, 2);
  qvAnimStreamFrameOptions o;
  if (VmGetTop(L) >= 3 && VmType(L, 3) == kTypeTable) {
    GetFieldInt(L, 3, "dither", &o.dither, nullptr);
    GetFieldInt(L, 3, "colors", &o.colours, nullptr);
    ReadColour(L, 3, "transparency", &o.transparentColour);
    GetFieldFlag(L, 3, "optimize", &o.optimise, nullptr);
    GetFieldInt(L, 3, "delay", &o.delayMs, nullptr);
    GetFieldInt(L, 3, "x", &o.x, nullptr);
    GetFieldInt(L, 3, "y", &o.y, nullptr);
  }
  qvAnimStream* stream = nullptr;
  // The stream is looked up before the brush, so a bad stream id is reported first.
  int32_t code = FindAnimStream(streamId, &stream);
  if (code != 0) return code;
  qvBrush* brush = nullptr;
  // Only raster brushes qualify, because the frame is written from the brush's bitmap, mask and
  // alpha.
  code = FindBrush(L, brushId, &brush, kFindRasterOnly);
  if (code != 0) return code;
  return WriteAnimStreamFrame(stream, brush->bitmap, brush->mask, brush->alpha, brush->width,
                              brush->height, o);
}

int32_t FinishAnimStream(qvScriptState* L) {
  CheckArgCount(L, 1, 1);
  return FinishAnimStreamById(L, CheckObjectId(L, 1));
}

}  // namespace qv::cmd
