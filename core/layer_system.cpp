/*
 * Forwards each layer operation to a table of function pointers that another part registers, so
 * layers can be absent. Each wrapper checks that a table is registered and that its member is set,
 * and some also check a picture or layer argument for null. When a check fails, the wrapper does
 * nothing or returns a fixed fallback: 0, false, null, ERR_NOLAYERS, ERR_LAYERRANGE or
 * ERR_WRONGUSAGE, depending on the call. The only shared state is the registered table pointer,
 * which every wrapper reads on each call.
 */
#include "core/layer_system.h"

#include "base/errors.h"

namespace qv {

namespace {
// The registered table, null until RegisterLayerSystem runs. Only the pointer is kept, so the
// table must stay alive as long as wrappers may be called.
const qvLayerSystem* gSystem = nullptr;
}  // namespace

// Replaces any earlier table. Passing null makes every wrapper fall back again.
void RegisterLayerSystem(const qvLayerSystem* system) { gSystem = system; }

const qvLayerSystem* RegisteredLayerSystem() { return gSystem; }

// Whether a compositor exists depends only on the redraw member. Other members may be set while
// this still returns false.
bool HasCompositor() { return gSystem != nullptr && gSystem->redraw != nullptr; }

int32_t FindLayerByName(const char* name) {
  return gSystem != nullptr && gSystem->findLayerByName != nullptr ? gSystem->findLayerByName(name)
                                                                   : 0;
}

// A null picture gives 0 without calling the member.
int32_t CountLayers(const qvBGPic* bgpic) {
  return gSystem != nullptr && gSystem->countLayers != nullptr && bgpic != nullptr
             ? gSystem->countLayers(bgpic)
             : 0;
}

bool IsShownByLayer(int32_t kind, qvObjectId id, const qvLayer* except) {
  return gSystem != nullptr && gSystem->isShownByLayer != nullptr &&
         gSystem->isShownByLayer(kind, id, except);
}

bool RepointLayers(int32_t kind, qvObjectId id, void* newHandle) {
  return gSystem != nullptr && gSystem->repointLayers != nullptr &&
         gSystem->repointLayers(kind, id, newHandle);
}

bool RectHitsSprites(const qvBGPic* target, int32_t x, int32_t y, int32_t width, int32_t height) {
  return gSystem != nullptr && gSystem->rectHitsSprites != nullptr && target != nullptr &&
         gSystem->rectHitsSprites(target, x, y, width, height);
}

void RedrawLayers(qvScriptState* L, qvDisplay* display, qvBGPic* target, qvBitMap* dst, int32_t x,
                  int32_t y, int32_t width, int32_t height, int32_t flags, int32_t mode) {
  // Goes through HasCompositor, so a table without redraw makes this a no-op.
  if (HasCompositor()) gSystem->redraw(L, display, target, dst, x, y, width, height, flags, mode);
}

// With no system or member this returns ERR_NOLAYERS, and the arguments are not looked at.
int AddObjectLayer(qvScriptState* L, const qvObjectLayerArgs& args) {
  return gSystem != nullptr && gSystem->addObjectLayer != nullptr ? gSystem->addObjectLayer(L, args)
                                                                  : ERR_NOLAYERS;
}

void EndLayerTarget(qvBGPic* bgpic) {
  if (gSystem != nullptr && gSystem->endLayerTarget != nullptr && bgpic != nullptr) {
    gSystem->endLayerTarget(bgpic);
  }
}

void RecordPendingLayers(qvScriptState* L, qvBGPic* bgpic) {
  if (gSystem != nullptr && gSystem->recordPendingLayers != nullptr && bgpic != nullptr) {
    gSystem->recordPendingLayers(L, bgpic);
  }
}

int LayerPicture(qvScriptState* L, qvLayer* layer, qvLayerPicture* out) {
  *out = {};
  if (gSystem == nullptr || gSystem->layerPicture == nullptr) return ERR_NOLAYERS;
  return gSystem->layerPicture(L, layer, out);
}

bool TakeLayerRender(qvLayer* layer, void* state, qvBitMap* bitmap, qvPlane* mask, qvPlane* alpha,
                     int32_t x, int32_t y, int32_t width, int32_t height) {
  if (gSystem == nullptr || gSystem->takeLayerRender == nullptr) return false;
  // Any outcome of the member is ignored: true only says that a handler took the call.
  gSystem->takeLayerRender(layer, state, bitmap, mask, alpha, x, y, width, height);
  return true;
}

qvLayer* LayerAt(const qvBGPic* bgpic, int32_t position) {
  return gSystem != nullptr && gSystem->layerAt != nullptr && bgpic != nullptr
             ? gSystem->layerAt(bgpic, position)
             : nullptr;
}

void LayerPlace(const qvLayer* layer, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  *x = *y = *width = *height = 0;
  if (gSystem != nullptr && gSystem->layerPlace != nullptr) {
    gSystem->layerPlace(layer, x, y, width, height);
  }
}

void MoveLayerTo(qvScriptState* L, qvBGPic* bgpic, qvLayer* layer, int32_t x, int32_t y) {
  if (gSystem != nullptr && gSystem->moveLayer != nullptr)
    gSystem->moveLayer(L, bgpic, layer, x, y);
}

void FreeBGPicLayers(qvScriptState* L, qvBGPic* bgpic) {
  if (gSystem != nullptr && gSystem->freeLayers != nullptr && bgpic != nullptr) {
    gSystem->freeLayers(L, bgpic);
  }
}

int SelectLayerOutput(qvScriptState* L, qvBGPic* bgpic, int32_t position, int32_t frame,
                      qvLayerOutput* out) {
  *out = {};
  if (gSystem == nullptr || gSystem->selectLayer == nullptr || bgpic == nullptr) {
    return ERR_LAYERRANGE;
  }
  return gSystem->selectLayer(L, bgpic, position, frame, out);
}

int LayerDrawn(qvScriptState* L, qvBGPic* bgpic, qvLayer* layer, bool maskOrAlpha) {
  // A null layer is screened here, but a null picture is passed through.
  if (gSystem == nullptr || gSystem->layerDrawn == nullptr || layer == nullptr) return 0;
  return gSystem->layerDrawn(L, bgpic, layer, maskOrAlpha);
}

int LayerOutputPlanes(qvScriptState* L, qvLayer* layer, int32_t frame, qvLayerOutput* out) {
  *out = {};
  if (gSystem == nullptr || gSystem->layerPlanes == nullptr || layer == nullptr) {
    return ERR_WRONGUSAGE;
  }
  return gSystem->layerPlanes(L, layer, frame, out);
}

int RebuildAllLayers(qvScriptState* L, qvDisplay* display, qvBGPic* bgpic) {
  // With no system or no picture this returns 0 without rebuilding anything.
  if (gSystem == nullptr || gSystem->rebuildAllLayers == nullptr || bgpic == nullptr) return 0;
  return gSystem->rebuildAllLayers(L, display, bgpic);
}

int SetLayerFrame(qvScriptState* L, qvBGPic* bgpic, qvLayer* layer, int32_t frame) {
  if (gSystem == nullptr || gSystem->setLayerFrame == nullptr) return ERR_NOLAYERS;
  return gSystem->setLayerFrame(L, bgpic, layer, frame);
}

int CopyLayerPicture(qvScriptState* L, int32_t position, int32_t frame, qvBitMap** bitmap,
                     qvPlane** mask, qvPlane** alpha, int32_t* width, int32_t* height) {
  // Unlike LayerPicture, the out pointers are left untouched on the ERR_NOLAYERS path, so the
  // caller must not read them then.
  if (gSystem == nullptr || gSystem->copyLayerPicture == nullptr) return ERR_NOLAYERS;
  return gSystem->copyLayerPicture(L, position, frame, bitmap, mask, alpha, width, height);
}

bool LayerButtonHit(const qvLayer* layer, int32_t x, int32_t y, bool exact,
                    bool activeWhileHidden) {
  // No null check on the layer here: the member receives whatever the caller passes.
  return gSystem != nullptr && gSystem->layerButtonHit != nullptr &&
         gSystem->layerButtonHit(layer, x, y, exact, activeWhileHidden);
}

}  // namespace qv
