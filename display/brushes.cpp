// The brush list and the copy-on-write rule that lets layers keep showing the picture a brush
// had when the script changes or frees it.
#include "display/brushes.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/errors.h"
#include "core/layer_system.h"
#include "display/internal.h"
#include "display/output.h"
#include "display/records.h"

namespace qv {

namespace {

// Head of the singly linked list that holds every brush: script-named ones, automatic ones and the
// copies kept only for layers. AddBrush hands each new record to AppendToList.
qvObjectHeader* gBrushes = nullptr;

// Both parts must match. An automatic brush has number 0 and its own address as handle, so only
// that pointer finds it.
bool SameId(const qvObjectHeader* header, qvObjectId id) {
  return header->id == id.number && header->handle == id.handle;
}

// A handle-based id fails with ERR_FINDARRAY and no error number. A numbered id has its number
// recorded through SetErrorNumber before the caller's code is returned.
int NotFound(qvObjectId id, int32_t code) {
  if (id.handle != nullptr) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return code;
}

// The record must already be out of gBrushes. The pixel buffer is released rather than freed
// because clones share it.
void FreeBrushRecord(qvScriptState* L, qvBrush* brush) {
  ReleasePixelBuffer(brush->pixelBuffer);
  FreeBitMap(brush->bitmap);
  FreeMaskOrAlpha(brush->mask);
  FreeMaskOrAlpha(brush->alpha);
  FreeObjectData(L, &brush->header);
  delete brush;
}

// Clone callback for DetachFromLayers. The copy is automatic, so its handle is its own address,
// which RepointLayers then gives to the layers.
int CloneForLayers(qvScriptState* L, void* object, qvObjectHeader** clone) {
  qvObjectId id{0, nullptr};
  qvBrush* copy = nullptr;
  int code = CloneBrush(L, static_cast<qvBrush*>(object), &id, true, &copy);
  if (code == 0) *clone = &copy->header;
  return code;
}

}  // namespace

qvObjectHeader** BrushListHead() { return &gBrushes; }

// On success the brush owns the buffer and planes passed in. On ERR_MEM nothing is freed here, so
// the caller still holds them. With automatic set, *id is overwritten with {0, brush}. An existing
// brush with the same id is not checked for.
int AddBrush(qvObjectId* id, bool automatic, int32_t kind, int32_t width, int32_t height,
             int32_t rowWidth, int32_t transformed, qvPixelBuffer* pixelBuffer, qvBitMap* bitmap,
             int32_t transparentColour, qvPlane* mask, qvPlane* alpha, qvBrush** out) {
  auto* brush = new (std::nothrow) qvBrush{};
  if (brush == nullptr) return ERR_MEM;
  brush->header.type = kObjectBrush;
  if (automatic) *id = {0, brush};
  brush->header.id = id->number;
  brush->header.handle = id->handle;
  brush->kind = kind;
  brush->width = width;
  brush->height = height;
  brush->rowWidth = rowWidth;
  brush->transformed = transformed;
  brush->pixelBuffer = pixelBuffer;
  brush->bitmap = bitmap;
  brush->transparentColour = transparentColour;
  brush->mask = mask;
  brush->alpha = alpha;
  AppendToList(&gBrushes, &brush->header);
  if (out != nullptr) *out = brush;
  return 0;
}

// Unlike AddBrush, this frees the planes on failure, so the caller gives them up either way.
int AddRasterBrush(qvObjectId* id, bool automatic, int32_t width, int32_t height, qvBitMap* bitmap,
                   int32_t transparentColour, qvPlane* mask, qvPlane* alpha, qvBrush** out) {
  int code = AddBrush(id, automatic, kBrushRaster, width, height, width, 0, nullptr, bitmap,
                      transparentColour, mask, alpha, out);
  if (code != 0) {
    FreeBitMap(bitmap);
    FreeMaskOrAlpha(mask);
    FreeMaskOrAlpha(alpha);
  }
  return code;
}

int AllocBrush(qvObjectId* id, bool automatic, int32_t width, int32_t height, uint32_t colour,
               bool withMask, bool withAlpha, bool clearPlanes, bool noFill, qvBrush** out) {
  qvBitMap* bitmap = AllocBitMap(width, height);
  if (bitmap == nullptr) return ERR_MEM;
  if (!noFill) FillBitMapRect(bitmap, 0, 0, width, height, colour);
  qvPlane* mask = nullptr;
  qvPlane* alpha = nullptr;
  int32_t key = kNoTransparentColour;
  if (withMask) {
    mask = AllocMask(width, height, clearPlanes);
    if (mask == nullptr) {
      FreeBitMap(bitmap);
      return ERR_MEM;
    }
    // Without clearPlanes the mask is zeroed here. Every brush made with a mask is keyed with
    // kAllocBrushMaskColour.
    if (!clearPlanes) FillPlaneRect(mask, 0, 0, width, height, 0);
    key = static_cast<int32_t>(kAllocBrushMaskColour);
  }
  if (withAlpha) {
    alpha = AllocAlphaChannel(width, height, clearPlanes);
    if (alpha == nullptr) {
      FreeBitMap(bitmap);
      FreeMaskOrAlpha(mask);
      return ERR_MEM;
    }
    if (!clearPlanes) {
      // Only the first width bytes of each row get 255; any row padding up to bytesPerRow is left
      // as allocated.
      for (int32_t row = 0; row < height; ++row) {
        std::memset(alpha->data + static_cast<size_t>(row) * alpha->bytesPerRow, 255,
                    static_cast<size_t>(width));
      }
    }
  }
  return AddRasterBrush(id, automatic, width, height, bitmap, key, mask, alpha, out);
}

// The type, hardware and lock checks fail the search outright, but a layer copy is skipped so that
// the search goes on past it. With kFindModify and no kFindNoCopy, any layer showing the brush is
// first moved to a clone. The script then changes the original while the layers keep the old
// picture.
int FindBrush(qvScriptState* L, qvObjectId id, qvBrush** out, int32_t flags) {
  *out = nullptr;
  for (qvObjectHeader* h = gBrushes; h != nullptr; h = h->next) {
    if (!SameId(h, id)) continue;
    auto* brush = reinterpret_cast<qvBrush*>(h);
    if ((flags & kFindRasterOnly) && brush->kind == kBrushVector) return ERR_BRUSHTYPE;
    if (brush->hardware && !(flags & kFindHardware)) return ERR_HWBRUSH;
    if (brush->layerCopy && !(flags & kFindLayerCopies)) continue;
    if ((flags & kFindModify) && brush->locked) return ERR_LOCKEDOBJ;
    if ((flags & kFindModify) && !(flags & kFindNoCopy)) {
      qvObjectHeader* clone = nullptr;
      int code = DetachFromLayers(L, kObjectBrush, id, CloneForLayers, brush, &clone);
      if (code != 0) return code;
      // Marking the clone keeps later script lookups from finding it instead of the original.
      if (clone != nullptr) reinterpret_cast<qvBrush*>(clone)->layerCopy = 1;
    }
    *out = brush;
    return 0;
  }
  return NotFound(id, ERR_FINDBRUSH);
}

// The planes and object data are deep copies, but the pixel buffer is shared. It is retained only
// after AddBrush succeeds, so the failure path has nothing to release. The row width becomes the
// source's width, not its rowWidth.
int CloneBrush(qvScriptState* L, const qvBrush* source, qvObjectId* id, bool automatic,
               qvBrush** out) {
  qvBitMap* bitmap = nullptr;
  qvPlane* mask = nullptr;
  qvPlane* alpha = nullptr;
  int code = CopyPlanes(source->bitmap, source->mask, source->alpha, source->width, source->height,
                        &bitmap, &mask, &alpha);
  if (code != 0) return code;
  qvObjectDataItem* data = nullptr;
  code = CopyObjectDataList(L, source->header.data, &data);
  qvBrush* brush = nullptr;
  if (code == 0) {
    code = AddBrush(id, automatic, source->kind, source->width, source->height, source->width,
                    source->transformed, source->pixelBuffer, bitmap, source->transparentColour,
                    mask, alpha, &brush);
  }
  if (code != 0) {
    FreeRefList(L, data);
    FreeBitMap(bitmap);
    FreeMaskOrAlpha(mask);
    FreeMaskOrAlpha(alpha);
    return code;
  }
  RetainPixelBuffer(brush->pixelBuffer);
  brush->header.data = data;
  if (out != nullptr) *out = brush;
  return 0;
}

int DeleteBrushNode(qvScriptState* L, qvObjectId id) {
  // Walking pointer-to-link lets the head be unlinked without a special case.
  for (qvObjectHeader** link = &gBrushes; *link != nullptr; link = &(*link)->next) {
    if (!SameId(*link, id)) continue;
    auto* brush = reinterpret_cast<qvBrush*>(*link);
    *link = brush->header.next;
    FreeBrushRecord(L, brush);
    return 0;
  }
  return NotFound(id, ERR_FINDBRUSH);
}

int ReleaseBrushId(qvScriptState* L, qvObjectId id, bool mustExist) {
  // The brush currently selected as output cannot be released.
  if (IsSelectedOutput(kObjectBrush, id)) return ERR_MODIFYABR;
  qvBrush* brush = nullptr;
  int code = FindBrush(L, id, &brush, kFindModify | kFindNoCopy | kFindHardware);
  if (code == 0) {
    // If layers still show the brush, the record stays in the list but is renamed to {0, itself}
    // and marked as a layer copy. This frees the script id while the layers keep their picture,
    // and PurgeDetachedBrushes deletes it later.
    if (RepointLayers(kObjectBrush, id, brush)) {
      brush->header.id = 0;
      brush->header.handle = brush;
      brush->layerCopy = 1;
      return 0;
    }
    return DeleteBrushNode(L, id);
  }
  // A missing brush is fine unless mustExist is set. A locked one is always an error.
  if (!mustExist && code != ERR_LOCKEDOBJ) return 0;
  return code;
}

void FreeAllBrushes(qvScriptState* L) {
  while (gBrushes != nullptr) {
    auto* brush = reinterpret_cast<qvBrush*>(gBrushes);
    gBrushes = brush->header.next;
    FreeBrushRecord(L, brush);
  }
}

void PurgeDetachedBrushes(qvScriptState* L) {
  // The link advances only when a brush is kept; after a free, *link already points at the next
  // record.
  for (qvObjectHeader** link = &gBrushes; *link != nullptr;) {
    auto* brush = reinterpret_cast<qvBrush*>(*link);
    qvObjectId id{brush->header.id, brush->header.handle};
    if (brush->layerCopy && !IsShownByLayer(kObjectBrush, id, nullptr)) {
      *link = brush->header.next;
      FreeBrushRecord(L, brush);
    } else {
      link = &brush->header.next;
    }
  }
}

// ---- copy-on-write over the layers ----

int DetachFromLayers(qvScriptState* L, int32_t kind, qvObjectId id, qvCloneFunction cloneFn,
                     void* object, qvObjectHeader** clone) {
  // With no layer showing the object, *clone is left untouched. Otherwise the layers follow the
  // clone, and the original keeps the script's id.
  if (!IsShownByLayer(kind, id, nullptr)) return 0;
  qvObjectHeader* copy = nullptr;
  int code = cloneFn(L, object, &copy);
  if (code != 0) return code;
  RepointLayers(kind, id, copy->handle);
  *clone = copy;
  return 0;
}

}  // namespace qv
