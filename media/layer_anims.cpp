// CreateLayer's anims (see layer_anims.h).
#include "media/layer_anims.h"

#include <cstdlib>
#include <cstring>

#include "base/errors.h"
#include "display/show.h"
#include "media/anims.h"

namespace qv {

namespace {

// Colour key of masked anims. The anim's transparentColour is set to it only when the request has
// a mask; otherwise it is -1.
constexpr int32_t kLayerAnimKey = 0xAFC0DE;

template <typename T>
T** NewPointers(size_t count) {
  return static_cast<T**>(std::calloc(count, sizeof(T*)));
}

// Frame i of the request: the colour, with its plane all set or all clear.
int32_t MakeFrame(const qvLayerAnimRequest& r, qvAnimFrames* f, int32_t i) {
  f->bitmaps[i] = AllocBitMap(r.width, r.height);
  if (f->bitmaps[i] == nullptr) return ERR_MEM;
  // The colour's top byte is masked off, so a colour of 0xFF123456 fills the bitmap with 0x123456.
  FillBitMapRect(f->bitmaps[i], 0, 0, r.width, r.height, r.colour & 0xFFFFFFu);
  if (r.mask) {
    f->masks[i] = AllocMask(r.width, r.height, true);
    if (f->masks[i] == nullptr) return ERR_MEM;
    FillPlaneRect(f->masks[i], 0, 0, r.width, r.height, r.clear ? 1 : 0);
  }
  if (r.alpha) {
    f->alphas[i] = AllocAlphaChannel(r.width, r.height, false);
    if (f->alphas[i] == nullptr) return ERR_MEM;
    // The alpha plane is filled bytesPerRow bytes per row, so any row padding is set too: 0 when
    // clear, 255 otherwise.
    std::memset(f->alphas[i]->data, r.clear ? 0 : 255,
                size_t(f->alphas[i]->bytesPerRow) * size_t(r.height));
  }
  return 0;
}

}  // namespace

int32_t CreateLayerAnim(qvScriptState* L, const qvLayerAnimRequest& r) {
  // A mask and an alpha channel together are refused before anything is allocated.
  if (r.frames < 1 || (r.mask && r.alpha)) return ERR_WRONGUSAGE;
  if (r.width < 1 || r.height < 1) return ERR_BADDIMENSIONS;
  qvAnimFrames frames;
  frames.width = r.width;
  frames.height = r.height;
  frames.count = r.frames;
  frames.transparentColour = r.mask ? kLayerAnimKey : -1;
  frames.bitmaps = NewPointers<qvBitMap>(size_t(r.frames));
  frames.masks = NewPointers<qvPlane>(size_t(r.frames));
  frames.alphas = NewPointers<qvPlane>(size_t(r.frames));
  // The three pointer arrays come from calloc. If the loop stops at the first frame that fails,
  // the slots of frames never built are still null when FreeAnimFrames cleans up.
  int32_t code = frames.bitmaps != nullptr && frames.masks != nullptr && frames.alphas != nullptr
                     ? 0
                     : ERR_MEM;
  for (int32_t i = 0; code == 0 && i < r.frames; ++i) code = MakeFrame(r, &frames, i);
  qvAnim* anim = nullptr;
  if (code == 0) code = AddAnimObject(L, {0, 1}, &frames, &anim);
  if (code != 0) {
    FreeAnimFrames(&frames);
    return code;
  }
  const qvObjectId id{anim->header.id, anim->header.handle};
  qvDisplayObjectRequest show;
  show.kind = kObjectAnim;
  show.id = id;
  show.x = r.x;
  show.y = r.y;
  code = DisplayObjectCore(L, show, nullptr, nullptr);
  if (code != 0) {
    // After AddAnimObject has taken the frames, a failure to show the anim removes it by its id
    // instead of freeing the frames directly.
    FreeAnimById(L, id, false);
    return code;
  }
  // From now on the anim lives exactly as long as the layer that shows it.
  anim->pendingFree = true;
  return 0;
}

}  // namespace qv
