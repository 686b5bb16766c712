// Anim commands that make, copy, free, change and show anims.
#include <cstdlib>

#include "base/errors.h"
#include "base/support.h"
#include "core/args.h"
#include "display/brush_edit.h"
#include "display/brushes.h"
#include "display/displays.h"
#include "display/output.h"
#include "display/show.h"
#include "libs/anim/commands.h"
#include "libs/options/options.h"
#include "media/anim_source.h"
#include "media/anims.h"
#include "vm/auxlib.h"
#include "vm/vm.h"

namespace qv::cmd {

namespace {

// A colour where all 32 bits are set (NOTRANSPARENCY) stands for none.
int64_t ColourOrNone(uint32_t word) { return word == 0xFFFFFFFFu ? -1 : int64_t{word & 0xFFFFFF}; }

}  // namespace

// Argument 1 may be nil for an automatic id. Argument 3's options fill `o` and `names` before
// loading. A failed load returns its code before anything is pushed; on success PushNewObjectId
// gives the script the new anim's id.
int32_t LoadAnim(qvScriptState* L) {
  CheckArgCount(L, 2, 3);
  qvOptionalId optional = OptObjectId(L, 1);
  const char* file = ResolveLinkedFileArg(L, 2, kLinkedFileFile, nullptr);
  qvAnimLoadOptions o;
  qvAnimCacheNames names;
  ReadAnimLoadOptions(L, 3, &o, &names);
  qvAnim* anim = nullptr;
  int32_t code = LoadAnimFile(L, optional, file, o, &anim);
  if (code != 0) return code;
  return PushNewObjectId(L, optional, anim);
}

// Cuts a brush into frames on a grid. Arguments 3 to 6 are the frame width, frame height, frame
// count and frames per row; 7 and 8 are the grid's origin, 0 when absent.
int32_t CreateAnim(qvScriptState* L) {
  CheckArgCount(L, 6, 8);
  qvOptionalId optional = OptObjectId(L, 1);
  qvAnimBuildRequest request;
  request.sourceKind = kAnimSourceBrush;
  request.targetKind = kAnimTargetAnim;
  request.sourceId = CheckObjectId(L, 2);
  request.cutGrid = true;
  request.grid.frameWidth = VmCheckInt(L, 3);
  request.grid.frameHeight = VmCheckInt(L, 4);
  request.grid.frameCount = VmCheckInt(L, 5);
  request.grid.framesPerRow = VmCheckInt(L, 6);
  request.grid.x = VmOptInt(L, 7, 0);
  request.grid.y = VmOptInt(L, 8, 0);
  qvAnimFrames frames;
  // Building only fills `frames`. If adding the anim object fails, those frames are freed here
  // before the code is returned.
  int32_t code = BuildAnimObject(L, request, &frames);
  if (code != 0) return code;
  qvAnim* anim = nullptr;
  code = AddAnimObject(L, optional, &frames, &anim);
  if (code != 0) {
    FreeAnimFrames(&frames);
    return code;
  }
  return PushNewObjectId(L, optional, anim);
}

// The source comes first and the optional target id second, the reverse of the loaders.
int32_t CopyAnim(qvScriptState* L) {
  CheckArgCount(L, 2, 2);
  qvObjectId source = CheckObjectId(L, 1);
  qvOptionalId optional = OptObjectId(L, 2);
  qvAnim* anim = nullptr;
  int32_t code = CopyAnimObject(L, source, optional, &anim);
  if (code != 0) return code;
  return PushNewObjectId(L, optional, anim);
}

int32_t FreeAnim(qvScriptState* L) {
  CheckArgCount(L, 1, 1);
  qvObjectId id = CheckObjectId(L, 1);
  // The anim that is the selected output device cannot be freed; the caller gets ERR_SELECTANIM
  // instead.
  if (IsSelectedOutput(kObjectAnim, id)) return ERR_SELECTANIM;
  return FreeAnimById(L, id, true);
}

int32_t IsAnim(qvScriptState* L) {
  CheckArgCount(L, 1, 1);
  const char* file = ResolveLinkedFileArg(L, 1, kLinkedFileFile, nullptr);
  // The script gets one result, 1 or 0.
  VmPushNumber(L, IsAnimFile(file) ? 1 : 0);
  return 1;
}

int32_t ScaleAnim(qvScriptState* L) {
  CheckArgCount(L, 3, 4);
  qvObjectId id = CheckObjectId(L, 1);
  qvAnim* anim = nullptr;
  int32_t code = FindAnimObject(L, id, kAnimFindModify, &anim);
  if (code != 0) return code;
  // Each side may be a number or a percentage of the anim's current side.
  int32_t width = DoubleToInt32(GetNumberOrPercent(L, 2, anim->frames.width, 1, nullptr));
  int32_t height = DoubleToInt32(GetNumberOrPercent(L, 3, anim->frames.height, 1, nullptr));
  bool smooth = VmOptInt(L, 4, 0) != 0;
  // The requested size goes through ResolveScaleSize against the current size, and any error stops
  // the call before anything is scaled.
  code = ResolveScaleSize(anim->frames.width, anim->frames.height, &width, &height);
  if (code != 0) return code;
  return ScaleAnimObject(anim, width, height, smooth);
}

// A positive count adds frames and a negative one removes them; the optional third argument is the
// position.
int32_t ModifyAnimFrames(qvScriptState* L) {
  CheckArgCount(L, 2, 3);
  qvObjectId id = CheckObjectId(L, 1);
  int32_t count = VmCheckInt(L, 2);
  qvAnim* anim = nullptr;
  int32_t code = FindAnimObject(L, id, kAnimFindModify, &anim);
  if (code != 0) return code;
  // By default new frames go behind the last, and removed ones are the last ones.
  const int64_t end = count > 0 ? int64_t{anim->frames.count} + 1
                                : int64_t{anim->frames.count} + count + 1;
  const int32_t position = VmOptInt(L, 3, static_cast<int32_t>(end < 1 ? 0 : end));
  return ModifyAnimObjectFrames(anim, count, position);
}

int32_t SetAnimFrameDelay(qvScriptState* L) {
  CheckArgCount(L, 3, 3);
  qvObjectId id = CheckObjectId(L, 1);
  int32_t frame = VmCheckInt(L, 2);
  int32_t delay = VmCheckInt(L, 3);
  qvAnim* anim = nullptr;
  int32_t code = FindAnimObject(L, id, kAnimFindModify, &anim);
  if (code != 0) return code;
  // Scripts count frames from 1; the anim code counts from 0.
  return SetAnimObjectFrameDelay(anim, frame - 1, delay);
}

int32_t DisplayAnimFrame(qvScriptState* L) {
  CheckArgCount(L, 4, 5);
  qvDisplayObjectRequest r;
  r.kind = kObjectAnim;
  r.id = CheckObjectId(L, 1);
  r.x = VmCheckInt(L, 2);
  r.y = VmCheckInt(L, 3);
  // The frame becomes 0-based. The options table in place 5 is read with kOptTableRequired.
  r.frame = VmCheckInt(L, 4) - 1;
  qvTransformBlock transform;
  qvLayerOptions options;
  ReadShowOptions(L, 5, kOptTableRequired, &transform, &options, &r);
  return DisplayObjectCore(L, r, nullptr, nullptr);
}

int32_t GetAnimFrame(qvScriptState* L) {
  CheckArgCount(L, 3, 3);
  qvOptionalId optional = OptObjectId(L, 1);
  int32_t frame = VmCheckInt(L, 2);
  qvObjectId anim = CheckObjectId(L, 3);
  // The id starts as the requested number with no handle; the conversion fills in the handle,
  // which is then pushed.
  qvObjectId id{optional.number, nullptr};
  int32_t code = ConvertObjectToBrush(L, kObjectAnim, anim, &id, optional.automatic != 0, frame,
                                      nullptr);
  if (code != 0) return code;
  return PushNewObjectId(L, optional, id.handle);
}

// Reads one frame straight from the file into a new raster brush, without making an anim object.
// Argument 4 is either an options table or a bare transparency colour.
int32_t LoadAnimFrame(qvScriptState* L) {
  CheckArgCount(L, 3, 4);
  qvOptionalId optional = OptObjectId(L, 1);
  int32_t frame = VmCheckInt(L, 2);
  const char* file = ResolveLinkedFileArg(L, 3, kLinkedFileFile, nullptr);
  int64_t key = -1;
  bool loadAlpha = false;
  if (VmGetTop(L) >= 4 && VmType(L, 4) == kTypeTable) {
    uint32_t colour = 0;
    if (GetFieldUInt(L, 4, "transparency", &colour, nullptr)) key = ColourOrNone(colour);
    GetFieldFlag(L, 4, "loadalpha", &loadAlpha, nullptr);
  } else if (VmGetTop(L) >= 4 && VmType(L, 4) != kTypeNil) {
    key = ColourOrNone(static_cast<uint32_t>(DoubleToInt32(VmCheckNumber(L, 4))));
  }
  // A transparency colour and loadalpha cannot be used together.
  if (loadAlpha && key != -1) return ERR_MASKNALPHA;
  qvAnimSource* source = nullptr;
  int32_t code = OpenAnimSource(file, &source);
  if (code != 0) return code;
  if (loadAlpha && !source->alpha) {
    CloseAnimSource(source);
    return ERR_NOALPHA;
  }
  // -1 is the last frame; others count from 1.
  const int32_t n = frame == -1 ? source->frames - 1 : frame - 1;
  if (n < 0 || n >= source->frames) {
    CloseAnimSource(source);
    return ERR_ANIMFRAME;
  }
  uint32_t* pixels = LoadAnimSourceFrame(source, n);
  if (pixels == nullptr) {
    CloseAnimSource(source);
    return ERR_LOADFRAME;
  }
  const int32_t width = source->width, height = source->height;
  qvBitMap* bitmap = nullptr;
  qvPlane* mask = nullptr;
  qvPlane* alpha = nullptr;
  // Source rows are `width` pixels apart, so the third size argument is `width`.
  code = AllocBitMapFromARGB(pixels, loadAlpha ? -1 : key, width, height, width, &bitmap, &mask);
  if (code == 0 && loadAlpha) {
    // Alpha is the top 8 bits of each ARGB pixel. The plane's rows are `bytesPerRow` apart, while
    // the pixel rows are `width` apart. The `code == 0` test skips the copy when allocation
    // failed.
    alpha = AllocAlphaChannel(width, height, false);
    if (alpha == nullptr) code = ERR_MEM;
    for (int32_t y = 0; code == 0 && y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        alpha->data[size_t(y) * size_t(alpha->bytesPerRow) + size_t(x)] = static_cast<uint8_t>(
            pixels[size_t(y) * size_t(width) + size_t(x)] >> 24);
      }
    }
  }
  // The frame and the source are released before the error check, so every path after loading
  // frees them.
  FreeAnimSourceFrame(source, pixels);
  CloseAnimSource(source);
  if (code != 0) {
    FreeBitMap(bitmap);
    FreeMaskOrAlpha(mask);
    return code;
  }
  qvObjectId id{optional.number, nullptr};
  // For an explicit number, the brush that holds that number is released first; its error frees
  // the new pictures.
  if (!optional.automatic) {
    code = ReleaseBrushId(L, id, false);
    if (code != 0) {
      FreeBitMap(bitmap);
      FreeMaskOrAlpha(mask);
      FreeMaskOrAlpha(alpha);
      return code;
    }
  }
  qvBrush* brush = nullptr;
  // A key of -1 stays -1; any other key is at most 0xFFFFFF, so it fits in int32.
  code = AddRasterBrush(&id, optional.automatic != 0, width, height, bitmap,
                        key == -1 ? -1 : static_cast<int32_t>(key), mask, alpha, &brush);
  if (code != 0) return code;
  return PushNewObjectId(L, optional, id.handle);
}

int32_t SelectAnim(qvScriptState* L) {
  CheckArgCount(L, 2, 4);
  qvObjectId id = CheckObjectId(L, 1);
  int32_t frame = VmCheckInt(L, 2);
  int32_t mode = VmOptInt(L, 3, 0);
  int32_t combo = VmOptInt(L, 4, 0);
  // The mode and combo words default to 0.
  return SelectOutputDevice(L, kObjectAnim, id, kOutputPicture, frame, mode, combo);
}

}  // namespace qv::cmd
