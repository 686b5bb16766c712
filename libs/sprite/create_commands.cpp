// Sprite commands that make sprites: from a brush, a BGPic or other sprites through the frame
// builder, and from a file through its loader.
#include <cstdlib>
#include <vector>

#include "base/errors.h"
#include "base/support.h"
#include "core/args.h"
#include "display/sprites.h"
#include "libs/options/options.h"
#include "libs/sprite/commands.h"
#include "media/anim_build.h"
#include "vm/auxlib.h"
#include "vm/vm.h"

namespace qv::cmd {

namespace {

// Makes the sprite from the frames, which it takes over (the frames are left empty).
int AddBuiltSprite(qvObjectId* id, bool automatic, qvAnimFrames* frames, qvSprite** out) {
  // Hands every frame array to AddSprite; the links array is passed as sprite pointers.
  int code = AddSprite(id, automatic, frames->width, frames->height, frames->pixelSources,
                       frames->bitmaps, frames->masks, frames->alphas, frames->count,
                       frames->transparentColour, reinterpret_cast<qvSprite**>(frames->links), out);
  // On failure the frames are left untouched, so the caller still owns them and frees them with
  // FreeAnimFrames.
  if (code != 0) return code;
  // The delays are the one array not passed to AddSprite, so they are freed here. The struct is
  // then reset, so a later FreeAnimFrames frees nothing twice.
  std::free(frames->delays);
  *frames = qvAnimFrames{};
  return 0;
}

}  // namespace

int32_t CreateSprite(qvScriptState* L) {
  CheckArgCount(L, 3, 0);
  qvOptionalId optional = OptObjectId(L, 1);
  int32_t type = VmCheckInt(L, 2);
  int top = VmGetTop(L);
  qvAnimBuildRequest request;
  request.targetKind = kAnimTargetSprite;
  std::vector<qvObjectId> sprites;
  switch (type) {
    case kObjectBrush:
      request.sourceKind = kAnimSourceBrush;
      request.sourceId = CheckObjectId(L, 3);
      // The grid is cut only when more than three arguments are given; any missing grid argument
      // reads as 0.
      if (top > 3) {
        // How frames are cut from the brush, in CreateAnim's order.
        request.cutGrid = true;
        request.grid.frameWidth = VmOptInt(L, 4, 0);
        request.grid.frameHeight = VmOptInt(L, 5, 0);
        request.grid.frameCount = VmOptInt(L, 6, 0);
        request.grid.framesPerRow = VmOptInt(L, 7, 0);
        request.grid.x = VmOptInt(L, 8, 0);
        request.grid.y = VmOptInt(L, 9, 0);
      }
      break;
    case kObjectBGPic:
      request.sourceKind = kAnimSourceBGPic;
      request.sourceId = CheckObjectId(L, 3);
      break;
    case kObjectAnim:
      request.sourceKind = kAnimSourceAnim;
      request.sourceId = CheckObjectId(L, 3);
      break;
    case kObjectSprite:
      request.sourceKind = kAnimSourceSprites;
      // Every argument from 3 on is a source sprite. spriteIds points into the vector, so the
      // vector must outlive BuildAnimObject.
      for (int i = 3; i <= top; ++i) sprites.push_back(CheckObjectId(L, i));
      request.spriteIds = sprites.data();
      request.spriteCount = static_cast<int32_t>(sprites.size());
      break;
    default:
      return ERR_WRONGUSAGE;
  }
  // An explicit id is a number with a null handle; for an automatic id, AddSprite fills it in.
  qvObjectId id{optional.number, nullptr};
  if (!optional.automatic) {
    // Freeing a sprite that is one of the sources would build from freed frames.
    for (const qvObjectId& source : sprites) {
      // A numbered source equal to the target is refused; for example, CreateSprite(5, SPRITE, 5)
      // gives ERR_WRONGUSAGE.
      if (source.handle == nullptr && source.number == id.number) return ERR_WRONGUSAGE;
    }
    // Any sprite already under the number is freed before building.
    int code = FreeSpriteById(L, id, false);
    if (code != 0) return code;
  }
  qvAnimFrames frames;
  int code = BuildAnimObject(L, request, &frames);
  if (code != 0) return code;
  qvSprite* sprite = nullptr;
  // On success, frames has been emptied; on failure it still holds the built frames.
  code = AddBuiltSprite(&id, optional.automatic != 0, &frames, &sprite);
  if (code != 0) {
    FreeAnimFrames(&frames);
    return code;
  }
  return PushNewObjectId(L, optional, sprite);
}

int32_t LoadSprite(qvScriptState* L) {
  CheckArgCount(L, 2, 3);
  qvOptionalId optional = OptObjectId(L, 1);
  const char* file = ResolveLinkedFileArg(L, 2, kLinkedFileFile, nullptr);
  qvAnimLoadOptions o;
  qvAnimCacheNames names;
  // The options are read before anything is freed, so a bad option leaves an existing sprite in
  // place.
  ReadAnimLoadOptions(L, 3, &o, &names);
  qvObjectId id{optional.number, nullptr};
  if (!optional.automatic) {
    // As in CreateSprite, the sprite under an explicit number is freed before loading, so a failed
    // load leaves that number empty.
    int code = FreeSpriteById(L, id, false);
    if (code != 0) return code;
  }
  qvAnimFrames frames;
  // The file is loaded into frames in the same shape that CreateSprite builds.
  int code = LoadAnimObject(L, file, o, kAnimTargetSprite, &frames);
  if (code != 0) return code;
  qvSprite* sprite = nullptr;
  code = AddBuiltSprite(&id, optional.automatic != 0, &frames, &sprite);
  if (code != 0) {
    FreeAnimFrames(&frames);
    return code;
  }
  return PushNewObjectId(L, optional, sprite);
}

}  // namespace qv::cmd
