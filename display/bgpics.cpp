// The BGPic list, its three plane sets (original, scaled, current) that may share planes, the
// background fills and the display buffers made from a BGPic.
#include "display/bgpics.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/errors.h"
#include "core/layer_system.h"
#include "core/plugins.h"
#include "display/brushes.h"
#include "display/buttons.h"
#include "display/displays.h"
#include "display/internal.h"
#include "display/output.h"
#include "display/picture_files.h"
#include "display/records.h"
#include "display/sprites.h"

namespace qv {

namespace {

// Head of the singly linked BGPic list. AddBGPic appends at the tail, so the list runs in creation
// order. DeleteBGPicNode and PurgeDetachedBGPics unlink records from it, and FreeAllBGPics empties
// it.
qvObjectHeader* gBGPics = nullptr;

// The palette a pen picture's loader keeps: 256 entries 0x00RRGGBB.
constexpr size_t kPaletteBytes = 256 * sizeof(uint32_t);

// Both fields must match. AddBGPic gives an automatic id number 0 and the record's own address as
// handle, so an automatic id matches only the record that made it.
bool SameId(const qvObjectHeader* header, qvObjectId id) {
  return header->id == id.number && header->handle == id.handle;
}

// Makes all three plane sets point at the same planes and sizes. FreeBGPicBitMaps relies on this
// sharing so that each shared plane is freed once, through the original.
void SetAllPlaneSets(qvBGPic* bgpic, qvBitMap* bitmap, qvPlane* mask, qvPlane* alpha, int32_t width,
                     int32_t height) {
  bgpic->current = bgpic->scaled = bgpic->original = {bitmap, mask, alpha};
  bgpic->width = bgpic->scaledWidth = bgpic->originalWidth = width;
  bgpic->height = bgpic->scaledHeight = bgpic->originalHeight = height;
}

// Callback for DetachFromLayers. It copies the BGPic under a fresh automatic id. `*clone` is
// written only when the copy succeeds.
int CloneForLayers(qvScriptState* L, void* object, qvObjectHeader** clone) {
  qvObjectId id{0, nullptr};
  qvBGPic* copy = nullptr;
  int code = CopyBGPic(L, static_cast<qvBGPic*>(object), &id, true, &copy);
  if (code == 0) *clone = &copy->header;
  return code;
}

}  // namespace

// Walks the display list and compares each display's bgpic pointer. It checks every display, not
// only the current one.
bool BGPicShownByDisplay(const qvBGPic* bgpic) {
  for (qvObjectHeader* h = *DisplayListHead(); h != nullptr; h = h->next) {
    if (reinterpret_cast<qvDisplay*>(h)->bgpic == bgpic) return true;
  }
  return false;
}

// ---- shared helpers ----

void AppendToList(qvObjectHeader** head, qvObjectHeader* record) {
  // The record becomes the new tail. Any stale next pointer would otherwise carry part of another
  // list along with it.
  record->next = nullptr;
  // Walking pointer-to-link lets an empty list (head null) take the record without a special case.
  qvObjectHeader** link = head;
  while (*link != nullptr) link = &(*link)->next;
  *link = record;
}

// Removing the head and removing an inner node are the same step, because `link` addresses
// whichever pointer refers to the record. Returns false and leaves the list as it was when the
// record is not in it.
bool UnlinkFromList(qvObjectHeader** head, qvObjectHeader* record) {
  for (qvObjectHeader** link = head; *link != nullptr; link = &(*link)->next) {
    if (*link == record) {
      *link = record->next;
      record->next = nullptr;
      return true;
    }
  }
  return false;
}

// Copies the top-left width x height of the source into a new bitmap. Returns null when allocation
// fails, with nothing to free.
qvBitMap* CopyBitMap(const qvBitMap* bitmap, int32_t width, int32_t height) {
  qvBitMap* copy = AllocBitMap(width, height);
  if (copy != nullptr) BltBitMap(bitmap, 0, 0, copy, 0, 0, width, height);
  return copy;
}

// All or nothing. A null input plane gives a null output plane. If any needed allocation fails,
// the planes already made are freed, the outputs stay null, and ERR_MEM comes back.
int CopyPlanes(const qvBitMap* bitmap, const qvPlane* mask, const qvPlane* alpha, int32_t width,
               int32_t height, qvBitMap** outBitmap, qvPlane** outMask, qvPlane** outAlpha) {
  *outBitmap = nullptr;
  *outMask = *outAlpha = nullptr;
  qvBitMap* b = bitmap != nullptr ? CopyBitMap(bitmap, width, height) : nullptr;
  qvPlane* m = mask != nullptr ? AllocMask(width, height, true) : nullptr;
  qvPlane* a = alpha != nullptr ? AllocAlphaChannel(width, height, true) : nullptr;
  // A failure counts only where an input plane was given. A null result for an absent plane is
  // expected.
  if ((bitmap != nullptr && b == nullptr) || (mask != nullptr && m == nullptr) ||
      (alpha != nullptr && a == nullptr)) {
    FreeBitMap(b);
    FreeMaskOrAlpha(m);
    FreeMaskOrAlpha(a);
    return ERR_MEM;
  }
  if (m != nullptr) BltPlane(mask, 0, 0, m, 0, 0, width, height, 2);
  if (a != nullptr) {
    // The two alpha planes may have different row strides. Each row's `width` bytes are therefore
    // copied at its own offset. For example, with width 100 and bytesPerRow 112, row 3 starts at
    // byte 336.
    for (int32_t row = 0; row < height; ++row) {
      std::memcpy(a->data + static_cast<size_t>(row) * a->bytesPerRow,
                  alpha->data + static_cast<size_t>(row) * alpha->bytesPerRow,
                  static_cast<size_t>(width));
    }
  }
  *outBitmap = b;
  *outMask = m;
  *outAlpha = a;
  return 0;
}

// Pixel buffers are shared between BGPics by reference count. CopyBGPic retains one for each copy.
void RetainPixelBuffer(qvPixelBuffer* buffer) {
  if (buffer != nullptr) ++buffer->references;
}

// Only the last release frees the buffer. With references at 2, the first release leaves 1 and
// returns; the second reaches 0. A plugin's image is then handed back to that plugin's freeImage,
// and plain pixels go to free.
void ReleasePixelBuffer(qvPixelBuffer* buffer) {
  if (buffer == nullptr || --buffer->references > 0) return;
  if (buffer->plugin != nullptr) {
    buffer->plugin->freeImage(buffer->image);
  } else {
    std::free(buffer->pixels);
  }
  delete buffer;
}

// Zeroes every field before setting defaults: a linear gradient centred at 0.5, 0.5, with balance
// 0.5 and border 0.
void InitGradientDefaults(qvGradient* gradient) {
  std::memset(gradient, 0, sizeof *gradient);
  gradient->type = kGradientLinear;
  gradient->centreX = gradient->centreY = gradient->balance = 0.5;
  gradient->border = 0.0;
}

// ---- records ----

qvObjectHeader** BGPicListHead() { return &gBGPics; }

// With `clear`, the whole record is reset, including its layer list and gradient defaults. Without
// it, fields not set below, such as layers, settings and pixelBuffer, keep their values.
void InitBGPicRecord(qvBGPic* record, int32_t kind, void* object, int32_t frame, qvObjectId id,
                     qvBitMap* bitmap, qvPlane* mask, qvPlane* alpha, int32_t width, int32_t height,
                     bool clear) {
  if (clear) {
    *record = qvBGPic{};
    InitList(&record->layers);
    InitGradientDefaults(&record->settings.gradient);
  }
  record->header.type = kObjectBGPic;
  record->header.id = id.number;
  record->header.handle = id.handle;
  record->objectKind = kind;
  record->object = object;
  record->frame = frame;
  record->transparentColour = kNoTransparentColour;
  SetAllPlaneSets(record, bitmap, mask, alpha, width, height);
  record->rowWidth = width;
  record->bound = 0;
}

int AddBGPic(qvObjectId* id, bool automatic, int32_t kind, int32_t width, int32_t height,
             int32_t rowWidth, qvPixelBuffer* pixelBuffer, qvBitMap* bitmap, void* ownedBlock,
             int32_t transparentColour, qvPlane* mask, qvPlane* alpha,
             const qvBackfillSettings* settings, qvBGPic** out) {
  // Nothing is listed on ERR_MEM. The planes passed in stay the caller's to free, which is what
  // CreateColorBGPic and CopyBGPic do.
  auto* bgpic = new (std::nothrow) qvBGPic{};
  if (bgpic == nullptr) return ERR_MEM;
  InitList(&bgpic->layers);
  bgpic->header.type = kObjectBGPic;
  // For an automatic id, the caller's id is overwritten with {0, record}, so the caller learns the
  // new id.
  if (automatic) *id = {0, bgpic};
  bgpic->header.id = id->number;
  bgpic->header.handle = id->handle;
  bgpic->kind = kind;
  bgpic->rowWidth = rowWidth;
  bgpic->pixelBuffer = pixelBuffer;
  bgpic->ownedBlock = ownedBlock;
  bgpic->transparentColour = transparentColour;
  // On success, the record takes the bitmap, mask and alpha as its original set, shared by all
  // three sets.
  SetAllPlaneSets(bgpic, bitmap, mask, alpha, width, height);
  if (settings != nullptr) {
    bgpic->settings = *settings;
    bgpic->settings.textureCache = nullptr;  // each record owns its own cache
  } else {
    InitGradientDefaults(&bgpic->settings.gradient);
  }
  // The record is listed only after every field is set, so a search never meets a half-made
  // record.
  AppendToList(&gBGPics, &bgpic->header);
  if (out != nullptr) *out = bgpic;
  return 0;
}

// On AddBGPic failure the filled bitmap is freed here, since AddBGPic took nothing.
int CreateColorBGPic(qvObjectId* id, bool automatic, int32_t width, int32_t height, uint32_t colour,
                     qvBGPic** out) {
  qvBitMap* bitmap = AllocBitMap(width, height);
  if (bitmap == nullptr) return ERR_MEM;
  FillBitMapRect(bitmap, 0, 0, width, height, colour);
  int code = AddBGPic(id, automatic, kBGPicPicture, width, height, width, nullptr, bitmap, nullptr,
                      kNoTransparentColour, nullptr, nullptr, nullptr, out);
  if (code != 0) FreeBitMap(bitmap);
  return code;
}

// Returns the first listed record with the id. Layer copies are skipped unless kFindLayerCopies is
// set.
int FindBGPic(qvScriptState* L, qvObjectId id, qvBGPic** out, int32_t flags) {
  *out = nullptr;
  for (qvObjectHeader* h = gBGPics; h != nullptr; h = h->next) {
    if (!SameId(h, id)) continue;
    auto* bgpic = reinterpret_cast<qvBGPic*>(h);
    if (bgpic->layerCopy && !(flags & kFindLayerCopies)) continue;
    // A locked record cannot be modified, whether or not kFindNoCopy is set.
    if ((flags & kFindModify) && bgpic->locked) return ERR_LOCKEDOBJ;
    // Before a change, layers that show this BGPic are detached onto a clone through
    // CloneForLayers. The clone is marked as a layer copy so that lookups by id skip it and
    // PurgeDetachedBGPics can free it later.
    if ((flags & kFindModify) && !(flags & kFindNoCopy)) {
      qvObjectHeader* clone = nullptr;
      int code = DetachFromLayers(L, kObjectBGPicPart, id, CloneForLayers, bgpic, &clone);
      if (code != 0) return code;
      if (clone != nullptr) reinterpret_cast<qvBGPic*>(clone)->layerCopy = 1;
    }
    *out = bgpic;
    return 0;
  }
  // A miss with a handle reports ERR_FINDARRAY. A miss by number records that number and reports
  // ERR_FINDBGPIC.
  if (id.handle != nullptr) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return ERR_FINDBGPIC;
}

void FreeBGPicBitMaps(qvBGPic* bgpic) {
  qvPlaneSet& o = bgpic->original;
  qvPlaneSet& s = bgpic->scaled;
  qvPlaneSet& c = bgpic->current;
  if (s.bitmap != o.bitmap) FreeBitMap(s.bitmap);
  if (s.mask != o.mask) FreeMaskOrAlpha(s.mask);
  if (s.alpha != o.alpha) FreeMaskOrAlpha(s.alpha);
  if (c.bitmap != o.bitmap && c.bitmap != s.bitmap) FreeBitMap(c.bitmap);
  if (c.mask != o.mask && c.mask != s.mask) FreeMaskOrAlpha(c.mask);
  if (c.alpha != o.alpha && c.alpha != s.alpha) FreeMaskOrAlpha(c.alpha);
  s = c = o;
}

void FreeBGPicRecord(qvScriptState* L, qvBGPic* bgpic) {
  // Layers belong to the layer system, which frees its nodes before the pictures go.
  FreeBGPicLayers(L, bgpic);
  FreeBGPicButtons(L, bgpic);
  FreeTargetSpriteEntries(bgpic);
  ReleasePixelBuffer(bgpic->pixelBuffer);
  FreeBGPicBitMaps(bgpic);
  // The original planes go only after FreeBGPicBitMaps, since the other sets may have pointed at
  // them.
  FreeBitMap(bgpic->original.bitmap);
  FreeMaskOrAlpha(bgpic->original.mask);
  FreeMaskOrAlpha(bgpic->original.alpha);
  // The palette copied by CopyBGPic belongs to this record alone.
  std::free(bgpic->ownedBlock);
  FreeBitMap(bgpic->settings.textureCache);
  FreeObjectData(L, &bgpic->header);
  delete bgpic;
}

int DeleteBGPicNode(qvScriptState* L, qvObjectId id, bool mustExist) {
  // The selected output device cannot be deleted.
  if (IsSelectedOutput(kObjectBGPic, id)) return ERR_MODIFYABGPIC;
  qvBGPic* bgpic = nullptr;
  // kFindNoCopy: a record being deleted needs no clone for its layers.
  int code = FindBGPic(L, id, &bgpic, kFindModify | kFindNoCopy);
  // A missing record is an error only with mustExist. A locked record is always reported.
  if (code != 0) return (mustExist || code == ERR_LOCKEDOBJ) ? code : 0;
  // A record still shown by layers or a display is kept, but stripped of its id. It gets number 0,
  // its own address as handle, and the layer-copy mark. This frees the id for reuse and leaves the
  // record for PurgeDetachedBGPics.
  bool layers = RepointLayers(kObjectBGPicPart, id, bgpic);
  if (layers || BGPicShownByDisplay(bgpic)) {
    bgpic->header.id = 0;
    bgpic->header.handle = bgpic;
    bgpic->layerCopy = 1;
    return 0;
  }
  UnlinkFromList(&gBGPics, &bgpic->header);
  FreeBGPicRecord(L, bgpic);
  return 0;
}

// The head is advanced before each record is freed, so the list never points at freed memory.
// Layer and display references are not checked here.
void FreeAllBGPics(qvScriptState* L) {
  while (gBGPics != nullptr) {
    auto* bgpic = reinterpret_cast<qvBGPic*>(gBGPics);
    gBGPics = bgpic->header.next;
    FreeBGPicRecord(L, bgpic);
  }
}

// Copies only the original planes at the original size. The copy's three sets all share those
// planes. The pixel buffer is shared, the palette is duplicated, and the fill settings are copied
// with a fresh texture cache. Layers, buttons and sprites are not copied.
int CopyBGPic(qvScriptState* L, const qvBGPic* source, qvObjectId* id, bool automatic,
              qvBGPic** out) {
  qvBitMap* bitmap = nullptr;
  qvPlane* mask = nullptr;
  qvPlane* alpha = nullptr;
  int code = CopyPlanes(source->original.bitmap, source->original.mask, source->original.alpha,
                        source->originalWidth, source->originalHeight, &bitmap, &mask, &alpha);
  // CopyPlanes has already freed its partial work on failure.
  if (code != 0) return code;
  qvObjectDataItem* data = nullptr;
  code = CopyObjectDataList(L, source->header.data, &data);
  // A pen picture's palette belongs to each record (each frees its own), so the copy gets its own.
  void* palette = nullptr;
  if (code == 0 && source->ownedBlock != nullptr) {
    palette = std::malloc(kPaletteBytes);
    if (palette == nullptr) {
      code = ERR_MEM;
    } else {
      std::memcpy(palette, source->ownedBlock, kPaletteBytes);
    }
  }
  qvBGPic* copy = nullptr;
  if (code == 0) {
    code = AddBGPic(id, automatic, source->kind, source->originalWidth, source->originalHeight,
                    source->rowWidth, source->pixelBuffer, bitmap, palette,
                    source->transparentColour, mask, alpha, &source->settings, &copy);
  }
  // A plugin picture drawn at another size keeps that mark in the copy, which stops it from
  // converting into a brush.
  if (code == 0) copy->transformed = source->transformed;
  // One cleanup for every failure after CopyPlanes. Each freed pointer is null unless it was made.
  if (code != 0) {
    std::free(palette);
    FreeRefList(L, data);
    FreeBitMap(bitmap);
    FreeMaskOrAlpha(mask);
    FreeMaskOrAlpha(alpha);
    return code;
  }
  // The buffer is retained only on success, so failure paths never need a matching release.
  RetainPixelBuffer(copy->pixelBuffer);
  copy->header.data = data;
  if (out != nullptr) *out = copy;
  return 0;
}

// ---- backgrounds ----

bool FillLeavesZero(const qvBackfillSettings& settings) {
  // True only for a colour fill whose ARGB32 value is 0. Cleared memory already holds that, so
  // filling can be skipped.
  return settings.fillStyle == kFillColour && ColorToPixelFormat(settings.colour, kPixARGB32) == 0;
}

int FillBackground(qvScriptState* L, qvBitMap* bitmap, int32_t width, int32_t height,
                   qvBackfillSettings* settings) {
  // kFillNone and any other style leave the bitmap as it was.
  switch (settings->fillStyle) {
    case kFillColour:
      FillBitMapRect(bitmap, 0, 0, width, height, settings->colour);
      return 0;
    case kFillGradient:
      return DrawGradient(bitmap, 0, 0, width, height, &settings->gradient);
    case kFillTexture: {
      // The texture brush's bitmap is copied into the settings on first use and reused afterwards.
      // Later changes to that brush do not reach this fill while the cache stands. FreeBGPicRecord
      // frees the cache.
      if (settings->textureCache == nullptr) {
        qvBrush* brush = nullptr;
        int code = FindBrush(L, settings->textureBrush, &brush, 0);
        if (code != 0) return code;
        settings->textureCache = CopyBitMap(brush->bitmap, brush->width, brush->height);
        if (settings->textureCache == nullptr) return ERR_MEM;
      }
      const qvBitMap* tile = settings->textureCache;
      // Tiles from the offsets with the cached copy's own size, not the brush's current one.
      TileBitMap(bitmap, 0, 0, width, height, tile, settings->textureX, settings->textureY,
                 tile->width, tile->height);
      return 0;
    }
    default:
      return 0;
  }
}

int CreateFilledBGPic(qvScriptState* L, qvObjectId* id, int32_t kind, int32_t width, int32_t height,
                      qvBackfillSettings* settings, qvBGPic** out) {
  // A black picture (the default display's) is fresh cleared memory: no page of it is touched
  // until something draws there.
  bool zero = FillLeavesZero(*settings);
  qvBitMap* bitmap = zero ? AllocClearedBitMap(width, height) : AllocBitMap(width, height);
  if (bitmap == nullptr) return ERR_MEM;
  // A cleared bitmap already holds the zero colour, so no fill is drawn.
  int code = zero ? 0 : FillBackground(L, bitmap, width, height, settings);
  if (code == 0) {
    // Always an automatic id.
    code = AddBGPic(id, true, kind, width, height, width, nullptr, bitmap, nullptr,
                    kNoTransparentColour, nullptr, nullptr, settings, out);
  }
  if (code != 0) FreeBitMap(bitmap);
  return code;
}

int RenderBackfill(qvScriptState* L, const uint32_t* pixels, qvBackfillSettings* settings,
                   int32_t transparentColour, int32_t width, int32_t height, int32_t rowWidth,
                   qvBitMap** outBitmap, qvPlane** outMask, qvPlane** outAlpha,
                   qvPlane* pictureAlpha) {
  *outBitmap = nullptr;
  *outMask = *outAlpha = nullptr;
  qvBitMap* picture = nullptr;
  qvPlane* pictureMask = nullptr;
  if (pixels != nullptr) {
    // A picture with an alpha channel is blended through it, never keyed.
    int64_t key = transparentColour == kNoTransparentColour || pictureAlpha != nullptr
                      ? -1
                      : (transparentColour & 0xFFFFFF);
    int code = AllocBitMapFromARGB(pixels, key, width, height, rowWidth, &picture, &pictureMask);
    if (code != 0) {
      // pictureAlpha is taken over, so it is freed on failure as well.
      FreeMaskOrAlpha(pictureAlpha);
      return code;
    }
    // With no fill or nothing transparent, the picture's own planes are the result.
    if (settings == nullptr || settings->fillStyle == kFillNone ||
        (pictureMask == nullptr && pictureAlpha == nullptr)) {
      *outBitmap = picture;
      *outMask = pictureMask;
      *outAlpha = pictureAlpha;
      return 0;
    }
  }
  // Without pixels, this is the whole render: a fill of width x height.
  qvBitMap* bitmap = AllocBitMap(width, height);
  int code = bitmap != nullptr ? 0 : ERR_MEM;
  if (code == 0 && settings != nullptr) code = FillBackground(L, bitmap, width, height, settings);
  if (code == 0 && picture != nullptr) {
    // The alpha channel takes precedence; the key mask is used only without it.
    if (pictureAlpha != nullptr) {
      BltAlphaBitMap(picture, 0, 0, bitmap, 0, 0, width, height, pictureAlpha);
    } else {
      BltMaskBitMap(picture, 0, 0, bitmap, 0, 0, width, height, pictureMask);
    }
  }
  // The picture's planes are freed after compositing. The result stands with no mask and no alpha.
  FreeBitMap(picture);
  FreeMaskOrAlpha(pictureMask);
  FreeMaskOrAlpha(pictureAlpha);
  if (code != 0) {
    FreeBitMap(bitmap);
    return code;
  }
  *outBitmap = bitmap;
  return 0;
}

int ResolvePreloadedBGPics(qvScriptState* L) {
  for (qvObjectHeader* h = gBGPics; h != nullptr; h = h->next) {
    auto* bgpic = reinterpret_cast<qvBGPic*>(h);
    if (bgpic->pixelBuffer == nullptr) continue;
    qvBitMap* bitmap = nullptr;
    qvPlane* mask = nullptr;
    qvPlane* alpha = nullptr;
    // The alpha channel loaded with the picture is not in the buffer's pixels: the render takes a
    // copy of it, so that the picture keeps it where no fill is blended under it.
    qvPlane* pictureAlpha = nullptr;
    // RenderBackfill takes over the alpha it is given. The original's alpha is freed below, so a
    // copy is handed over instead.
    if (bgpic->original.alpha != nullptr) {
      qvBitMap* noBitmap = nullptr;
      qvPlane* noMask = nullptr;
      int code = CopyPlanes(nullptr, nullptr, bgpic->original.alpha, bgpic->originalWidth,
                            bgpic->originalHeight, &noBitmap, &noMask, &pictureAlpha);
      // Returning here leaves later BGPics unresolved. Earlier ones have already received their
      // new planes.
      if (code != 0) return code;
    }
    int code = RenderBackfill(L, bgpic->pixelBuffer->pixels, &bgpic->settings,
                              bgpic->transparentColour, bgpic->originalWidth, bgpic->originalHeight,
                              bgpic->rowWidth, &bitmap, &mask, &alpha, pictureAlpha);
    if (code != 0) return code;
    FreeMaskOrAlpha(mask);  // the fill shows through: the result stands without a mask
    FreeBGPicBitMaps(bgpic);
    FreeBitMap(bgpic->original.bitmap);
    FreeMaskOrAlpha(bgpic->original.mask);
    FreeMaskOrAlpha(bgpic->original.alpha);
    // A generated BGPic keeps its plugin buffer so that RenderBGPicAtSize can have the plugin draw
    // it again at other sizes.
    if (bgpic->kind != kBGPicGenerated) {
      ReleasePixelBuffer(bgpic->pixelBuffer);
      bgpic->pixelBuffer = nullptr;
    }
    SetAllPlaneSets(bgpic, bitmap, nullptr, alpha, bgpic->originalWidth, bgpic->originalHeight);
    bgpic->objectKind = 0;
    bgpic->object = nullptr;
    bgpic->frame = 0;
    bgpic->bound = 0;
  }
  return 0;
}

int RenderBGPicAtSize(qvScriptState* L, int32_t kind, const qvBitMap* bitmap, const qvPlane* mask,
                      const qvPlane* alpha, qvPixelBuffer* pixelBuffer, int32_t width,
                      int32_t height, qvBackfillSettings* settings, int32_t newWidth,
                      int32_t newHeight, bool smooth, qvBitMap** outBitmap, qvPlane** outMask,
                      qvPlane** outAlpha) {
  *outBitmap = nullptr;
  *outMask = *outAlpha = nullptr;
  // Every side must be at least 1, old and new.
  if (newWidth < 1 || newHeight < 1 || width < 1 || height < 1) return ERR_BADDIMENSIONS;
  if (kind == kBGPicGenerated && pixelBuffer == nullptr) {
    // A gradient or texture is generated again: scaling it would blur what was exact.
    return RenderBackfill(L, nullptr, settings, kNoTransparentColour, newWidth, newHeight, newWidth,
                          outBitmap, outMask, outAlpha);
  }
  // The plugin returns a bitmap and alpha only. The mask stays null.
  if (kind == kBGPicGenerated) {
    // The plugin that made the picture draws it again at the new size.
    qvPluginTransform request{};
    // The horizontal and vertical scale factors. For example, 200 to 300 pixels wide gives 1.5.
    request.transform[0] = static_cast<double>(newWidth) / width;
    request.transform[3] = static_cast<double>(newHeight) / height;
    request.width = newWidth;
    request.height = newHeight;
    request.smooth = smooth;
    return TransformPluginPicture(nullptr, pixelBuffer, request, outBitmap, outAlpha);
  }
  int code = ScaleBitMap(bitmap, mask, alpha, 0, 0, nullptr, width, height, newWidth, newHeight,
                         smooth, outBitmap, outMask, outAlpha);
  // A zero code with no bitmap counts as ERR_MEM, and any planes made are freed so that nothing is
  // returned.
  if (code == 0 && *outBitmap == nullptr) {
    FreeMaskOrAlpha(*outMask);
    FreeMaskOrAlpha(*outAlpha);
    *outMask = *outAlpha = nullptr;
    code = ERR_MEM;
  }
  return code;
}

int ResizeBGPic(qvScriptState* L, qvBGPic* bgpic, int32_t width, int32_t height, bool smooth) {
  // Nothing to do when the size already matches and a current bitmap exists.
  if (bgpic->width == width && bgpic->height == height && bgpic->current.bitmap != nullptr) {
    return 0;
  }
  qvBitMap* bitmap = nullptr;
  qvPlane* mask = nullptr;
  qvPlane* alpha = nullptr;
  const qvPlaneSet& o = bgpic->original;
  // Renders from the original. On success the old original is replaced, so a later resize starts
  // from this size.
  int code = RenderBGPicAtSize(L, bgpic->kind, o.bitmap, o.mask, o.alpha, bgpic->pixelBuffer,
                               bgpic->originalWidth, bgpic->originalHeight, &bgpic->settings, width,
                               height, smooth, &bitmap, &mask, &alpha);
  if (code != 0) return code;
  FreeBGPicBitMaps(bgpic);
  FreeBitMap(bgpic->original.bitmap);
  FreeMaskOrAlpha(bgpic->original.mask);
  FreeMaskOrAlpha(bgpic->original.alpha);
  SetAllPlaneSets(bgpic, bitmap, mask, alpha, width, height);
  // The new bitmap is packed at the new width.
  bgpic->rowWidth = width;
  // Marks a plugin picture drawn at another size, which stops it from converting into a brush.
  if (bgpic->kind == kBGPicGenerated && bgpic->pixelBuffer != nullptr) bgpic->transformed = 1;
  return 0;
}

void PurgeDetachedBGPics(qvScriptState* L) {
  // Pointer-to-link walk: a freed record is unlinked by rewriting the link, which is then examined
  // again.
  for (qvObjectHeader** link = &gBGPics; *link != nullptr;) {
    auto* bgpic = reinterpret_cast<qvBGPic*>(*link);
    // The id is taken before any freeing, because the layer query needs it.
    qvObjectId id{bgpic->header.id, bgpic->header.handle};
    // Every display's background stays, not only the current one's: a display still points at it.
    if (bgpic->layerCopy && !IsShownByLayer(kObjectBGPicPart, id, nullptr) &&
        !BGPicShownByDisplay(bgpic)) {
      *link = bgpic->header.next;
      FreeBGPicRecord(L, bgpic);
    } else {
      link = &bgpic->header.next;
    }
  }
}

// ---- display buffers ----

int AllocDisplayBuffers(qvDisplay* display, qvBGPic* bgpic, bool reallocate, bool blankPicture) {
  // Bitmaps of the size asked for are filled again in place: switching between BGPics of one
  // size then allocates nothing.
  const qvBitMap* shown = display->displayBitmap;
  // Fresh bitmaps are made when the display has none. With `reallocate`, they are also made when
  // the size differs or the window bitmap is missing. Otherwise the existing ones are refilled in
  // place.
  bool fresh = shown == nullptr ||
               (reallocate && (shown->width != bgpic->width || shown->height != bgpic->height ||
                               display->windowBitmap == nullptr));
  if (fresh) {
    // A blank picture uses cleared allocation, so it needs no drawing.
    auto alloc = blankPicture ? AllocClearedBitMap : AllocBitMap;
    qvBitMap* d = alloc(bgpic->width, bgpic->height);
    qvBitMap* w = nullptr;
    // The window-size bitmap is where layers are composed; with auto scaling the refresh
    // stretches it, so it keeps the picture's size.
    if (d != nullptr) w = alloc(bgpic->width, bgpic->height);
    // On failure the display's old bitmaps are untouched.
    if (d == nullptr || w == nullptr) {
      FreeBitMap(d);
      return ERR_MEM;
    }
    // A selected mask or alpha channel leaves the drawing bitmap on the display's picture: it
    // follows the new one as the display's own output does.
    bool drawsIntoShown = display->outputType == kOutputDisplay || display->outBitmap == nullptr ||
                          display->outBitmap == shown;
    FreeBitMap(display->displayBitmap);
    FreeBitMap(display->windowBitmap);
    display->displayBitmap = d;
    display->windowBitmap = w;
    if (drawsIntoShown) display->outBitmap = d;
  }
  // Cleared new bitmaps hold a blank picture already.
  if (fresh && blankPicture) return 0;
  // The current picture goes into both bitmaps. The window bitmap is the base that layers are
  // composed on.
  BltBitMap(bgpic->current.bitmap, 0, 0, display->displayBitmap, 0, 0, bgpic->width, bgpic->height);
  BltBitMap(bgpic->current.bitmap, 0, 0, display->windowBitmap, 0, 0, bgpic->width, bgpic->height);
  return 0;
}

qvBitMap* GetBGPicComposite(qvScriptState* L, qvDisplay* display, qvBGPic* bgpic) {
  // The display bitmap holds the picture beneath the sprites and the layers: with either on it
  // the composite is made in the window-size bitmap.
  const bool layers = display->layersOn && CountLayers(bgpic) > 0;
  // Nothing to compose (no sprite entries and no layers shown, no compositor, or no window
  // bitmap): the plain picture is the result.
  if (bgpic == nullptr || (TargetSpriteEntries(bgpic) == nullptr && !layers) || !HasCompositor() ||
      display->windowBitmap == nullptr) {
    return display->displayBitmap;
  }
  // Recomposes the whole picture area into the window bitmap, which becomes the result.
  RedrawLayers(L, display, bgpic, display->windowBitmap, 0, 0, bgpic->width, bgpic->height, 0,
               kRecomposeAll);
  return display->windowBitmap;
}

}  // namespace qv
