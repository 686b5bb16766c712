// Putting a picture object on the output device: a whole brush, a part of a brush or a part of a
// BGPic, with the display options of the command (transform, anchor, filters, transparency),
// blitted through SafeBlt, or, with layers on, handed to the layer system as a new layer.
#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "base/support.h"
#include "core/layer_system.h"
#include "display/anim_frames.h"
#include "display/bgpics.h"
#include "display/brushes.h"
#include "display/displays.h"
#include "display/filter_chain.h"
#include "display/internal.h"
#include "display/output.h"
#include "display/records.h"
#include "display/show.h"
#include "display/sprites.h"
#include "display/text_objects.h"

namespace qv {

namespace {

bool IsIdentity(const double m[4]) { return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1; }

// The planes this call made, freed on every way out.
struct OwnedPlanes {
  qvBitMap* bitmap = nullptr;
  qvPlane* mask = nullptr;
  qvPlane* alpha = nullptr;
  ~OwnedPlanes() {
    FreeBitMap(bitmap);
    FreeMaskOrAlpha(mask);
    FreeMaskOrAlpha(alpha);
  }
};

// What is shown: the planes and where the rectangle lies in them.
struct Source {
  const qvBitMap* bitmap = nullptr;
  const qvPlane* mask = nullptr;
  const qvPlane* alpha = nullptr;
  int32_t width = 0, height = 0;  // the planes' size
};

// A BGPic part as composed with the BGPic's layers and sprites: the display's own BGPic in its
// window-size bitmap, where its layers are composed anyway; another BGPic in a bitmap of its own
// (*owned). A BGPic with nothing over it is its own picture (*out stays).
int ComposeBGPicPart(qvScriptState* L, qvDisplay* d, qvBGPic* bgpic, int32_t x, int32_t y,
                     int32_t width, int32_t height, qvBitMap** owned, const qvBitMap** out) {
  if (!HasCompositor() || (CountLayers(bgpic) == 0 && TargetSpriteEntries(bgpic) == nullptr)) {
    return 0;
  }
  qvBitMap* dst = nullptr;
  if (bgpic == d->bgpic && !d->layerScale && d->windowBitmap != nullptr) {
    dst = d->windowBitmap;
  } else {
    *owned = AllocBitMap(bgpic->scaledWidth, bgpic->scaledHeight);
    if (*owned == nullptr) return ERR_MEM;
    dst = *owned;
  }
  RedrawLayers(L, d, bgpic, dst, x, y, width, height, 0, kRecomposeAll);
  *out = dst;
  return 0;
}

// Layers on: the object becomes a new top layer of the output target; a plain one (no transform,
// nothing that changes its pixels) is then drawn at once over what the window shows, which the
// compositor would draw the same, and anything else is drawn by the layer system.
//
// A composed BGPic part (`composed` not null) is cut out of the composed picture: the layer keeps
// the cut as its own picture, and the part's corner only as its part offset.
int ShowAsLayer(qvScriptState* L, qvDisplay* d, const qvDisplayObjectRequest& r,
                const qvTransformBlock& transform, const qvLayerOptions& options, bool vector,
                Source source, int32_t srcX, int32_t srcY, int32_t x, int32_t y, int32_t width,
                int32_t height, const qvBitMap* composed) {
  const bool transformed = !IsIdentity(transform.matrix) || (r.flags & kShowTransformed) != 0;
  if (vector && transformed) return ERR_TFVBRUSH;
  qvObjectLayerArgs a;
  a.kind = r.kind;
  a.id = r.id;
  if (r.kind == kObjectBGPicPart && r.id.number == -1 && r.id.handle == nullptr) {
    a.id = {d->bgpic->header.id, d->bgpic->header.handle};
  }
  a.srcX = srcX;
  a.srcY = srcY;
  a.frame = r.frame;
  a.x = x;
  a.y = y;
  a.width = width;
  a.height = height;
  a.transform = &transform;
  a.options = &options;
  a.flags = kLayerCreateDisplayScale;
  // Only a new top layer can be drawn over what the window shows; one put beneath others is
  // recomposed by the layer system.
  const int32_t count = CountLayers(OutputTarget());
  const bool onTop = options.insertPos < 1 || options.insertPos > count;
  if (r.ownPixels != nullptr) {
    // The layer takes the text's block over, on failure too.
    a.bitmap = r.ownPixels->bitmap;
    a.mask = r.ownPixels->mask;
    a.alpha = r.ownPixels->alpha;
    *r.ownPixels = {};
  }
  if (composed != nullptr) {
    qvPlane* noMask = nullptr;
    qvPlane* noAlpha = nullptr;
    int code = CopyBitMapRegion(composed, nullptr, nullptr, srcX, srcY, width, height, false,
                                &a.bitmap, &noMask, &noAlpha);
    if (code != 0) return code;
    // The layer takes the cut over, on failure too; it stays alive for the blit below.
    source = {a.bitmap, nullptr, nullptr, width, height};
  }
  a.textLayout = r.textLayout;
  a.textLiteral = r.textLiteral;
  a.textOffsetX = r.textOffsetX;
  a.textOffsetY = r.textOffsetY;
  a.textScaleX = r.textScaleX;
  a.textScaleY = r.textScaleY;
  int code = AddObjectLayer(L, a);
  if (code != 0) return code;

  const bool effects = options.renderNeeded || options.transparency != 0 || options.shadow.on ||
                       options.border.on || HasActiveFilters(options.filters);
  if ((r.flags & (kShowNoDraw | kShowLayerCopy)) || transformed || effects || !onTop) return 0;
  x -= TruncateToInt(width * transform.anchorX);
  y -= TruncateToInt(height * transform.anchorY);
  qvBGPic* target = OutputTarget();
  if (d->outputType == kOutputBGPic) {
    // Drawn when the selection ends.
    if (target == d->bgpic) AddDirtyRect(x, y, width, height);
    return 0;
  }
  // A display that scales its layers draws the scaled render.
  if (d->layerScale && !(d->scaleX == 1.0 && d->scaleY == 1.0)) return 0;
  if (target == nullptr || d->windowBitmap == nullptr) return 0;
  if (composed != nullptr) srcX = srcY = 0;
  int32_t sx = srcX, sy = srcY, dx = x, dy = y, w = width, h = height;
  if (!ClipBltRect(target->clipRegion, &sx, &sy, &dx, &dy, &w, &h, source.width, source.height,
                   std::min(target->width, d->windowBitmap->width),
                   std::min(target->height, d->windowBitmap->height), true)) {
    return 0;
  }
  code = SafeBlt(L, source.bitmap, srcX, srcY, d->windowBitmap, x, y, width, height, source.width,
                 source.height, target->width, target->height, kBltIgnoreSprites | kBltKeepPlanes,
                 source.mask, source.alpha, target->clipRegion);
  if (code != 0) return code;
  RefreshDisplayRect(d->windowBitmap, dx, dy, d, dx, dy, w, h, kRefreshStretch);
  return 0;
}

// The update road: the layer's object pixels through the request's transform, anchored at the
// request's point, become the render of the layer's state. Nothing is drawn here: the layer
// system recomposes what changed.
int UpdateLayerRender(qvScriptState* L, const qvDisplayObjectRequest& r) {
  auto* layer = static_cast<qvLayer*>(r.layer);
  if (layer == nullptr) return ERR_WRONGUSAGE;
  qvLayerPicture picture{};
  int code = LayerPicture(L, layer, &picture);
  if (code != 0) return code;
  if (picture.bitmap == nullptr || picture.width < 1 || picture.height < 1) {
    return ERR_BADDIMENSIONS;
  }
  qvTransformBlock transform;
  if (r.transform != nullptr) {
    transform = *r.transform;
  } else {
    InitTransformBlock(&transform);
  }
  const int32_t w = picture.width, h = picture.height;
  // The untransformed corner, held to the plane.
  const int32_t x = SaturateToInt32(int64_t{r.x} - TruncateToInt(w * transform.anchorX));
  const int32_t y = SaturateToInt32(int64_t{r.y} - TruncateToInt(h * transform.anchorY));
  const double anchor[2] = {transform.anchorX, transform.anchorY};
  OwnedPlanes render;
  int32_t ox = 0, oy = 0, ow = 0, oh = 0;
  code = TransformBitMap(nullptr, kTransformBitMap, nullptr, picture.bitmap, picture.mask,
                         picture.alpha, picture.srcX, picture.srcY, x, y, w, h, anchor,
                         transform.matrix, transform.smoothScale != 0, &render.bitmap, &render.mask,
                         &render.alpha, &ox, &oy, &ow, &oh);
  if (code != 0) return code;
  if (render.bitmap == nullptr) return ERR_MEM;
  if (!TakeLayerRender(layer, r.layerState, render.bitmap, render.mask, render.alpha, ox, oy, ow,
                       oh)) {
    return ERR_NOLAYERS;
  }
  // The state holds them now.
  render.bitmap = nullptr;
  render.mask = nullptr;
  render.alpha = nullptr;
  return 0;
}

// An anim's frame: a disk anim's decoded one is freed on every way out.
struct FrameHolder : qvAnimFramePlanes {
  ~FrameHolder() { ReleaseAnimFramePlanes(this); }
};

// What a request shows: the object's planes and size, and what goes with them.
struct ShownObject {
  Source source;
  int32_t objectWidth = 0, objectHeight = 0;
  int32_t width = 0, height = 0;  // the part asked for; the whole object for most kinds
  // A text object's block lies where its layout put it against the text's origin.
  int32_t placeX = 0, placeY = 0;
  FrameHolder frame;
  // A plugin's vector picture is drawn again by its plugin when it is transformed.
  qvPixelBuffer* vectorPicture = nullptr;
  // A BGPic part taken as composed with its layers.
  qvBGPic* composeFrom = nullptr;
};

// Finds the object the request names, by its kind, and what of it is shown.
int FindShownObject(qvScriptState* L, qvDisplay* d, const qvDisplayObjectRequest& r,
                    ShownObject* o) {
  o->width = r.width;
  o->height = r.height;
  switch (r.kind) {
    case kObjectBrush:
    case kObjectBrushPart: {
      if (IsSelectedOutput(kObjectBrush, r.id)) {
        int code = EndSelectOutput(L, d, false);
        if (code != 0) return code;
      }
      int32_t findFlags = 0;
      if (d->doubleBuffer && d->hardwareDoubleBuffer) findFlags |= kFindHardware;
      if (r.flags & kShowLayerCopy) findFlags |= kFindLayerCopies;
      qvBrush* brush = nullptr;
      int code = FindBrush(L, r.id, &brush, findFlags);
      if (code != 0) return code;
      if (r.kind == kObjectBrushPart && brush->kind == kBrushVector) return ERR_BRUSHTYPE;
      o->objectWidth = brush->width;
      o->objectHeight = brush->height;
      if (r.kind == kObjectBrush) {
        o->width = o->objectWidth;
        o->height = o->objectHeight;
      }
      o->source = {brush->bitmap, brush->mask, brush->alpha, o->objectWidth, o->objectHeight};
      if (brush->kind == kBrushVector) o->vectorPicture = brush->pixelBuffer;
      break;
    }
    case kObjectBGPicPart: {
      qvBGPic* bgpic = nullptr;
      if (r.id.number == -1 && r.id.handle == nullptr) {
        bgpic = d->bgpic;
      } else {
        int code = FindBGPic(L, r.id, &bgpic, (r.flags & kShowLayerCopy) ? kFindLayerCopies : 0);
        if (code != 0) return code;
      }
      o->objectWidth = bgpic->scaledWidth;
      o->objectHeight = bgpic->scaledHeight;
      o->source = {bgpic->scaled.bitmap, bgpic->scaled.mask, bgpic->scaled.alpha, o->objectWidth,
                   o->objectHeight};
      if (r.composeLayers) o->composeFrom = bgpic;
      break;
    }
    case kObjectTextObject: {
      qvTextObject* object = nullptr;
      int code = FindTextObject(L, r.id, (r.flags & kShowLayerCopy) ? kFindTextLayerCopies : 0,
                                &object);
      if (code != 0) return code;
      o->objectWidth = o->width = object->width;
      o->objectHeight = o->height = object->height;
      o->source = {object->bitmap, object->mask, object->alpha, o->objectWidth, o->objectHeight};
      o->placeX = object->xOffset;
      o->placeY = object->yOffset;
      break;
    }
    case kObjectTextOut:
    case kObjectPrint: {
      if (r.ownPixels == nullptr || r.ownPixels->bitmap == nullptr) return ERR_WRONGUSAGE;
      const qvBitMap* b = r.ownPixels->bitmap;
      o->objectWidth = o->width = b->width;
      o->objectHeight = o->height = b->height;
      o->source = {b, r.ownPixels->mask, r.ownPixels->alpha, o->objectWidth, o->objectHeight};
      break;
    }
    case kObjectAnim: {
      if (IsSelectedOutput(kObjectAnim, r.id)) return ERR_SELECTANIM;
      qvAnimView anim;
      int code = FindAnimFrames(L, r.id, (r.flags & kShowLayerCopy) ? kAnimFindPending : 0, &anim);
      if (code != 0) return code;
      code = FetchAnimFramePlanes(anim, r.frame, false, &o->frame);
      if (code != 0) return code;
      o->objectWidth = o->width = anim.width;
      o->objectHeight = o->height = anim.height;
      o->source = {o->frame.bitmap, o->frame.mask, o->frame.alpha, o->objectWidth, o->objectHeight};
      break;
    }
    default:
      return ERR_WRONGUSAGE;
  }
  return 0;
}

// Filters and transparency change pixels: they work on the rectangle's own copy (`owned`,
// made here unless the transform made it), never on the object's planes.
int FilterShownPart(const qvLayerOptions& options, int32_t width, int32_t height,
                    OwnedPlanes* owned, Source* source, int32_t* srcX, int32_t* srcY) {
  const bool filtered = HasActiveFilters(options.filters);
  if ((filtered || options.transparency != 0) && owned->bitmap == nullptr) {
    int code = CopyBitMapRegion(source->bitmap, source->mask, source->alpha, *srcX, *srcY, width,
                                height, false, &owned->bitmap, &owned->mask, &owned->alpha);
    if (code != 0) return code;
    *srcX = *srcY = 0;
    *source = {owned->bitmap, owned->mask, owned->alpha, width, height};
  }
  if (filtered) {
    // The chain the layer compositor runs, so that a layer and a blit of the same object with the
    // same options show the same pixels.
    int code = ApplyLayerFilters(options.filters, owned->bitmap, owned->mask, owned->alpha, width,
                                 height);
    if (code != 0) return code;
  }
  if (options.transparency != 0) {
    // The factor goes into an alpha channel of the copy.
    int code = ApplyTransparencyToAlpha(&owned->alpha, &owned->mask, width, height,
                                        255 - options.transparency);
    if (code != 0) return code;
    FreeMaskOrAlpha(owned->mask);
    owned->mask = nullptr;
    *source = {owned->bitmap, nullptr, owned->alpha, width, height};
  }
  return 0;
}

}  // namespace

int DisplayObjectCore(qvScriptState* L, const qvDisplayObjectRequest& r, qvBitMap** outBitmap,
                      bool* outAllocated) {
  if (outAllocated != nullptr) *outAllocated = false;
  if (outBitmap != nullptr) *outBitmap = nullptr;
  // An existing layer rendered again (by the layer system, also while no display is open).
  if (r.flags & kShowUpdateLayer) return UpdateLayerRender(L, r);
  qvDisplay* d = CurrentDisplay();
  if (d == nullptr) return ERR_WRONGUSAGE;

  ShownObject shown;
  int found = FindShownObject(L, d, r, &shown);
  if (found != 0) return found;
  int32_t srcX = r.srcX, srcY = r.srcY, x = r.x, y = r.y;
  int32_t width = shown.width, height = shown.height;
  const int32_t objectWidth = shown.objectWidth, objectHeight = shown.objectHeight;
  const int32_t placeX = shown.placeX, placeY = shown.placeY;
  Source& source = shown.source;
  const FrameHolder& frame = shown.frame;
  qvPixelBuffer* const vectorPicture = shown.vectorPicture;
  qvBGPic* const composeFrom = shown.composeFrom;
  if (width < 1 || height < 1) return ERR_BADDIMENSIONS;

  qvTransformBlock transform;
  qvLayerOptions options;
  if (r.transform != nullptr) {
    transform = *r.transform;
  } else {
    InitTransformBlock(&transform);
  }
  if (r.layerOptions != nullptr) {
    options = *r.layerOptions;
  } else {
    InitLayerOptions(&options);
  }
  if (r.optionsError != 0) return r.optionsError;
  if (r.buildMatrix) {
    BuildTransformMatrix(&transform, transform.width, transform.height, width, height,
                         transform.scaleX, transform.scaleY, transform.rotate);
  }

  // Special positions: the source corner against the object, the place against the target.
  srcX = ResolveCoordX(srcX, width, objectWidth, 0.0);
  srcY = ResolveCoordY(srcY, height, objectHeight, 0.0);
  if (srcX < 0 || srcY < 0) return ERR_NEGCOORDS;
  if (srcX >= objectWidth || srcY >= objectHeight) return ERR_COORDSRANGE;
  if (width > objectWidth - srcX) width = objectWidth - srcX;
  if (height > objectHeight - srcY) height = objectHeight - srcY;
  // The place is resolved for the rectangle as it is cut to the object: a part asked larger
  // than what the object holds is centred (or put at the right or the bottom) as it is drawn.
  if (r.kind == kObjectBGPicPart && x == -1) {
    x = srcX;
  } else {
    x = ResolveCoordX(x, width, 0, transform.anchorX);
  }
  if (r.kind == kObjectBGPicPart && y == -1) {
    y = srcY;
  } else {
    y = ResolveCoordY(y, height, 0, transform.anchorY);
  }
  x = SaturateToInt32(int64_t{x} + placeX);
  y = SaturateToInt32(int64_t{y} + placeY);

  if ((d->outputType == kOutputPicture || d->outputType == kOutputMask ||
       d->outputType == kOutputAlpha) &&
      OutputTarget() != nullptr && !OutputTarget()->bound) {
    int code = BindOutputDevice(L);
    if (code != 0) return code;
  }

  // The composed picture is opaque: the layers cover what the BGPic's own mask would cut.
  OwnedPlanes composed;
  const qvBitMap* composedPicture = nullptr;
  if (composeFrom != nullptr) {
    int code = ComposeBGPicPart(L, d, composeFrom, srcX, srcY, width, height, &composed.bitmap,
                                &composedPicture);
    if (code != 0) return code;
    if (composedPicture != nullptr) {
      source = {composedPicture, nullptr, nullptr, objectWidth, objectHeight};
    }
  }

  if (outBitmap != nullptr) {
    // A transition wants the part's picture itself (a composed one is a copy: the bitmap it was
    // composed in is the display's or goes with this call).
    if (srcX == 0 && srcY == 0 && width == objectWidth && height == objectHeight && !frame.owned &&
        composedPicture == nullptr) {
      *outBitmap = const_cast<qvBitMap*>(source.bitmap);
      return 0;
    }
    qvBitMap* copy = nullptr;
    qvPlane* noMask = nullptr;
    qvPlane* noAlpha = nullptr;
    int code = CopyBitMapRegion(source.bitmap, nullptr, nullptr, srcX, srcY, width, height, false,
                                &copy, &noMask, &noAlpha);
    if (code != 0) return code;
    *outBitmap = copy;
    if (outAllocated != nullptr) *outAllocated = true;
    return 0;
  }

  if (d->layersOn) {
    return ShowAsLayer(L, d, r, transform, options, vectorPicture != nullptr, source, srcX, srcY, x,
                       y, width, height, composedPicture);
  }

  OwnedPlanes owned;
  if (!IsIdentity(transform.matrix)) {
    const double anchor[2] = {transform.anchorX, transform.anchorY};
    int32_t tx = 0, ty = 0, tw = 0, th = 0;
    const int32_t mode = vectorPicture != nullptr ? kTransformPlugin : kTransformBitMap;
    int code = TransformBitMap(vectorPicture, mode, nullptr, source.bitmap, source.mask,
                               source.alpha, srcX, srcY, x, y, width, height, anchor,
                               transform.matrix, transform.smoothScale != 0, &owned.bitmap,
                               &owned.mask, &owned.alpha, &tx, &ty, &tw, &th);
    if (code != 0) return code;
    source = {owned.bitmap, owned.mask, owned.alpha, tw, th};
    srcX = srcY = 0;
    width = tw;
    height = th;
  }
  int code = FilterShownPart(options, width, height, &owned, &source, &srcX, &srcY);
  if (code != 0) return code;

  if (r.flags & (kShowNoDraw | kShowLayerCopy)) return 0;
  x -= TruncateToInt(width * transform.anchorX);
  y -= TruncateToInt(height * transform.anchorY);
  qvBGPic* target = OutputTarget();
  if (target == nullptr) return ERR_WRONGUSAGE;
  if (d->doubleBuffer) AddDirtyRect(x, y, width, height);
  // Into the drawing bitmap: the display's picture, the back buffer or the selected object's.
  return SafeBlt(L, source.bitmap, srcX, srcY, d->outBitmap, x, y, width, height, source.width,
                 source.height, target->width, target->height, kBltBeneathSprites | kBltRecompose,
                 source.mask, source.alpha, target->clipRegion);
}

int DisplayBrushObject(qvScriptState* L, qvObjectId id, int32_t x, int32_t y) {
  qvDisplayObjectRequest r;
  r.kind = kObjectBrush;
  r.id = id;
  r.x = x;
  r.y = y;
  return DisplayObjectCore(L, r, nullptr, nullptr);
}

}  // namespace qv
