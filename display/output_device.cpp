// Where drawing goes: the display itself, the pictures, mask or alpha channel of a brush or BGPic,
// a BGPic selected as the target of new layers, or the back buffer of double buffering.
#include <algorithm>
#include <cstring>
#include <new>

#include "base/errors.h"
#include "core/layer_system.h"
#include "display/anim_frames.h"
#include "display/bgpics.h"
#include "display/brushes.h"
#include "display/displays.h"
#include "display/internal.h"
#include "display/output.h"
#include "display/records.h"
#include "display/sprites.h"
#include "display/video_hooks.h"

namespace qv {

namespace {

// Holds the combo flags given with the last picture selection made in mode 1 (SelectOutputDevice
// sets it there); other selections leave it as it was.
int32_t gComboFlags = 0;

// Allocates a value-initialised record without throwing and returns null on failure; the layer
// list is initialised so that list checks such as IsListEmpty in BeginDoubleBuffer work on it.
// Both the per-display selection record and the double-buffer record come from here.
qvBGPic* NewRecord() {
  auto* record = new (std::nothrow) qvBGPic{};
  if (record != nullptr) InitList(&record->layers);
  return record;
}

// Each switch of output device calls this before it sets the planes it uses, so no plane of the
// previous device stays as a drawing target.
void ClearDrawingPlanes(qvDisplay* d) {
  d->outBitmap = nullptr;
  d->outMask = nullptr;
  d->outAlpha = nullptr;
}

// The array is allocated once at its fixed capacity and kept across calls; each call empties the
// list. The function returns false only when the first allocation fails.
bool EnsureDirtyList(qvDisplay* d) {
  if (d->dirty.entries == nullptr) {
    d->dirty.entries = new (std::nothrow) qvRect[kDirtyListCapacity];
    if (d->dirty.entries == nullptr) return false;
    d->dirty.capacity = kDirtyListCapacity;
  }
  d->dirty.count = 0;
  return true;
}

// Brings the scaled and current sets of a BGPic that was drawn into up to date with its original:
// a set with planes of its own is scaled again (hard), a set that shares the original's planes
// takes a mask or alpha the original gained.
int RebuildSet(qvBGPic* b, qvPlaneSet* set, int32_t width, int32_t height, bool freeOld) {
  const qvPlaneSet& o = b->original;
  // A set that shares the original's bitmap is not scaled again: it only takes a mask or alpha the
  // original gained while it was drawn into, and any plane it already has is kept.
  if (set->bitmap == o.bitmap) {
    if (set->mask == nullptr) set->mask = o.mask;
    if (set->alpha == nullptr) set->alpha = o.alpha;
    return 0;
  }
  qvBitMap* bitmap = nullptr;
  qvPlane* mask = nullptr;
  qvPlane* alpha = nullptr;
  // The original's planes are scaled from the original size to width x height into new planes. On
  // an error the function returns before the set is touched, so the set keeps its old planes.
  int code = ScaleBitMap(o.bitmap, o.mask, o.alpha, 0, 0, nullptr, b->originalWidth,
                         b->originalHeight, width, height, false, &bitmap, &mask, &alpha);
  if (code != 0) return code;
  // Only planes the set owns are freed. A mask or alpha shared with the original stays alive for
  // the original.
  if (freeOld) {
    FreeBitMap(set->bitmap);
    if (set->mask != o.mask) FreeMaskOrAlpha(set->mask);
    if (set->alpha != o.alpha) FreeMaskOrAlpha(set->alpha);
  }
  *set = {bitmap, mask, alpha};
  return 0;
}

int RebuildPlaneSets(qvBGPic* b) {
  // This is computed before the scaled set is rebuilt, because that rebuild frees the old scaled
  // planes that `current` still points at.
  bool currentIsScaled = b->current.bitmap == b->scaled.bitmap &&
                         b->scaled.bitmap != b->original.bitmap;
  int code = RebuildSet(b, &b->scaled, b->scaledWidth, b->scaledHeight, true);
  // When the current set was not the scaled one, it is rebuilt on its own: it either takes the
  // original's new planes or is scaled again to width x height.
  if (code != 0 || !currentIsScaled) {
    return code != 0 ? code : RebuildSet(b, &b->current, b->width, b->height, true);
  }
  // The current set was the old scaled set, freed above.
  if (b->width == b->scaledWidth && b->height == b->scaledHeight) {
    b->current = b->scaled;
    return 0;
  }
  b->current = b->original;
  return 0;
}

}  // namespace

// The state is saved only once. A second selection made without a restore keeps the first saved
// state, so the restore returns to the state from before any selection. The margins are then set
// to the target's width; for example, width 320 gives marginRight 319.
void SaveDrawState(qvDisplay* d, int32_t width, bool keepLayers) {
  if (!d->saved.saved) {
    d->saved = {1, d->cursorX, d->cursorY, d->marginLeft, d->marginRight, d->layersOn};
  }
  if (!keepLayers) d->layersOn = 0;
  d->cursorX = d->cursorY = d->marginLeft = 0;
  d->marginRight = width - 1;
}

// This does nothing when no state was saved. Clearing the flag lets the next selection save
// afresh.
void RestoreDrawState(qvDisplay* d) {
  if (!d->saved.saved) return;
  d->cursorX = d->saved.cursorX;
  d->cursorY = d->saved.cursorY;
  d->marginLeft = d->saved.marginLeft;
  d->marginRight = d->saved.marginRight;
  d->layersOn = d->saved.layersOn;
  d->saved.saved = 0;
}

void FreeOutputRecords(qvDisplay* d) {
  // The output target is dropped first when it points at a record deleted below, so it never
  // refers to freed memory.
  if (OutputTarget() == d->selection || OutputTarget() == d->doubleBufferRecord) {
    SetOutputTarget(nullptr);
  }
  delete[] d->dirty.entries;
  d->dirty = {nullptr, 0, 0};
  FreeBitMap(d->frontBuffer);
  FreeBitMap(d->backBuffer);
  d->frontBuffer = d->backBuffer = nullptr;
  delete d->selection;
  delete d->doubleBufferRecord;
  d->selection = d->doubleBufferRecord = nullptr;
}

// With a BGPic as layer target, the target is the BGPic itself, so only kind kObjectBGPic can
// match. For picture, mask or alpha output, the target must be the display's selection record.
// This excludes the double-buffer record, whose output type is also kOutputPicture.
bool IsSelectedOutput(int32_t kind, qvObjectId id) {
  qvDisplay* d = CurrentDisplay();
  const qvBGPic* target = OutputTarget();
  if (d == nullptr || target == nullptr) return false;
  bool sameId = target->header.id == id.number && target->header.handle == id.handle;
  if (d->outputType == kOutputBGPic) return kind == kObjectBGPic && sameId;
  bool picture = d->outputType == kOutputPicture || d->outputType == kOutputMask ||
                 d->outputType == kOutputAlpha;
  return picture && target == d->selection && target->objectKind == kind && sameId;
}

int SelectOutputDevice(qvScriptState* L, int32_t kind, qvObjectId id, int32_t outputType,
                       int32_t frame, int32_t mode, int32_t comboFlags) {
  qvDisplay* d = CurrentDisplay();
  if (d == nullptr) return ERR_WRONGUSAGE;
  qvBGPic* target = OutputTarget();
  // Selecting the same object, frame and output type again returns 0 without ending the selection
  // and making it anew.
  if (d->outputType == outputType && target != nullptr && target == d->selection &&
      target->objectKind == kind && target->frame == frame && target->header.id == id.number &&
      target->header.handle == id.handle) {
    return 0;
  }
  // A previous selection is ended first, which restores its draw state. The back buffer of active
  // double buffering is not ended here; it is suspended below instead.
  if (d->outputType != kOutputDisplay && !d->doubleBuffer) {
    int code = EndSelectOutput(L, d, false);
    if (code != 0) return code;
  }
  // The kind is checked only after the previous selection has ended, so a wrong kind still leaves
  // the display as the output.
  if (kind != kObjectBGPic && kind != kObjectBrush && kind != kObjectAnim && kind != kObjectLayer) {
    return ERR_WRONGUSAGE;
  }
  void* object = nullptr;
  qvPlaneSet planes{};
  int32_t width = 0, height = 0;
  switch (kind) {
    case kObjectBGPic: {
      qvBGPic* bgpic = nullptr;
      int code = FindBGPic(L, id, &bgpic, 0);
      if (code != 0) return code;
      // Generated BGPics are refused. So is any BGPic that a display is showing, as the loop below
      // checks against every display in the list.
      if (bgpic->kind == kBGPicGenerated) return ERR_BGPICTYPE;
      for (qvObjectHeader* h = *DisplayListHead(); h != nullptr; h = h->next) {
        if (reinterpret_cast<qvDisplay*>(h)->bgpic == bgpic) return ERR_SELECTBGPIC2;
      }
      object = bgpic;
      planes = bgpic->original;
      width = bgpic->originalWidth;
      height = bgpic->originalHeight;
      break;
    }
    case kObjectBrush: {
      qvBrush* brush = nullptr;
      int code = FindBrush(L, id, &brush, kFindRasterOnly);
      if (code != 0) return code;
      object = brush;
      planes = {brush->bitmap, brush->mask, brush->alpha};
      width = brush->width;
      height = brush->height;
      break;
    }
    case kObjectAnim: {
      // Drawing goes into the stored planes of the frame (counted from 1) of a memory anim.
      qvAnimView anim;
      // The anim's frames are counted from 1, so frame 1 is slot 0. Any error from finding the
      // anim or the slot is returned before the selection changes.
      int code = FindAnimFrames(L, id, kAnimFindModify, &anim);
      if (code != 0) return code;
      qvBitMap** bitmap = nullptr;
      qvPlane** mask = nullptr;
      qvPlane** alpha = nullptr;
      code = AnimFrameSlots(anim, frame - 1, &bitmap, &mask, &alpha);
      if (code != 0) return code;
      object = anim.anim;
      planes = {*bitmap, *mask, *alpha};
      width = anim.width;
      height = anim.height;
      break;
    }
    default: {
      // A layer of the display's BGPic: the layer system makes it drawable.
      qvLayerOutput layer{};
      // The layer is looked up in the display's own BGPic by the position held in id.number.
      int code = SelectLayerOutput(L, d->bgpic, id.number, frame, &layer);
      if (code != 0) return code;
      object = layer.layer;
      planes = {layer.bitmap, layer.mask, layer.alpha};
      width = layer.width;
      height = layer.height;
      break;
    }
  }
  // Each display has a single selection record, allocated on first use and reused by every later
  // selection.
  if (d->selection == nullptr) {
    d->selection = NewRecord();
    if (d->selection == nullptr) return ERR_MEM;
  }
  SetOutputTarget(d->selection);
  InitBGPicRecord(d->selection, kind, object, frame, id, planes.bitmap, planes.mask, planes.alpha,
                  width, height, true);
  // The record starts unbound. BindOutputDevice marks it bound, and EndSelectOutput rebuilds or
  // recomposes only a bound record.
  d->selection->bound = 0;
  // Layers are turned off while drawing goes into an object. RestoreDrawState turns them back on.
  SaveDrawState(d, width, false);
  d->outputType = outputType;
  // Suspending double buffering makes EndSelectOutput return to the back buffer instead of the
  // display.
  if (d->doubleBuffer) {
    d->doubleBuffer = 0;
    d->doubleBufferSuspended = 1;
  }
  ClearDrawingPlanes(d);
  // Picture output draws into the bitmap, and in mode 1 also into the object's mask and alpha.
  // Mask or alpha output takes only that plane, which may still be null until BindOutputDevice
  // creates it.
  if (outputType == kOutputPicture) {
    d->outBitmap = planes.bitmap;
    if (mode == 1) {
      d->outMask = planes.mask;
      d->outAlpha = planes.alpha;
      gComboFlags = comboFlags;
    }
  } else if (outputType == kOutputMask) {
    d->outMask = planes.mask;
  } else if (outputType == kOutputAlpha) {
    d->outAlpha = planes.alpha;
  }
  return 0;
}

int SelectBGPicAsLayerTarget(qvScriptState* L, qvObjectId id, bool ownBGPic) {
  qvDisplay* d = CurrentDisplay();
  if (d == nullptr) return ERR_WRONGUSAGE;
  qvBGPic* bgpic = d->bgpic;
  // With ownBGPic set, the display's own BGPic is used and the id is ignored.
  if (!ownBGPic) {
    int code = FindBGPic(L, id, &bgpic, 0);
    if (code != 0) return code;
  }
  if (d->outputType == kOutputBGPic && OutputTarget() == bgpic) return 0;
  if (d->outputType != kOutputDisplay && !d->doubleBuffer) {
    int code = EndSelectOutput(L, d, false);
    if (code != 0) return code;
  }
  // This check comes after the previous selection has ended, because ending it restores the saved
  // layersOn flag.
  if (!d->layersOn) return ERR_NOLAYERS;
  if (bgpic != d->bgpic) {
    for (qvObjectHeader* h = *DisplayListHead(); h != nullptr; h = h->next) {
      if (reinterpret_cast<qvDisplay*>(h)->bgpic == bgpic) return ERR_SELECTBGPIC;
    }
  }
  // While the display's own BGPic is the target, the list collects the changed areas that
  // FlushLayerTargetList later recomposes.
  if (!EnsureDirtyList(d)) return ERR_MEM;
  ClearDrawingPlanes(d);
  // keepLayers stays true here: layers must stay on to be made for this BGPic.
  SaveDrawState(d, bgpic->width, true);
  SetOutputTarget(bgpic);
  d->outputType = kOutputBGPic;
  return 0;
}

int BindOutputDevice(qvScriptState* L) {
  qvDisplay* d = CurrentDisplay();
  qvBGPic* target = OutputTarget();
  // There is nothing to bind without a target, and the back buffer of double buffering has no
  // object behind it.
  if (d == nullptr || target == nullptr || target == d->doubleBufferRecord) return 0;
  qvObjectId id{target->header.id, target->header.handle};
  qvPlane** mask = nullptr;
  qvPlane** alpha = nullptr;
  qvBitMap* bitmap = nullptr;
  int32_t width = 0, height = 0;
  if (target->objectKind == kObjectLayer) {
    // The layer's picture was made drawable when it was selected; a mask or alpha channel drawn
    // into is the object's own, which the layer shows from then on.
    if (d->outputType == kOutputPicture) {
      target->bound = 1;
      return 0;
    }
    qvLayerOutput out{};
    int code = LayerOutputPlanes(L, static_cast<qvLayer*>(target->object), target->frame, &out);
    if (code != 0) return code;
    // Mask or alpha output into a layer needs both of the object's slots, because creating one
    // plane below frees the other.
    if (out.maskSlot == nullptr || out.alphaSlot == nullptr) return ERR_WRONGUSAGE;
    mask = out.maskSlot;
    alpha = out.alphaSlot;
    bitmap = out.bitmap;
    width = out.width;
    height = out.height;
  } else if (target->objectKind == kObjectBGPic) {
    qvBGPic* bgpic = nullptr;
    int code = FindBGPic(L, id, &bgpic, kFindModify);
    if (code != 0) return code;
    mask = &bgpic->original.mask;
    alpha = &bgpic->original.alpha;
    bitmap = bgpic->original.bitmap;
    width = bgpic->originalWidth;
    height = bgpic->originalHeight;
  } else if (target->objectKind == kObjectBrush) {
    qvBrush* brush = nullptr;
    int code = FindBrush(L, id, &brush, kFindModify);
    if (code != 0) return code;
    mask = &brush->mask;
    alpha = &brush->alpha;
    bitmap = brush->bitmap;
    width = brush->width;
    height = brush->height;
  } else if (target->objectKind == kObjectAnim) {
    qvAnimView anim;
    int code = FindAnimFrames(L, id, kAnimFindModify, &anim);
    if (code != 0) return code;
    qvBitMap** bitmapSlot = nullptr;
    code = AnimFrameSlots(anim, target->frame - 1, &bitmapSlot, &mask, &alpha);
    if (code != 0) return code;
    bitmap = *bitmapSlot;
    width = anim.width;
    height = anim.height;
  } else {
    return ERR_WRONGUSAGE;
  }
  (void)bitmap;
  // Mask output into an object without a mask creates a mask cleared to 0. The object's alpha
  // channel is freed, since the object then carries the mask in its place.
  if (d->outputType == kOutputMask && *mask == nullptr) {
    qvPlane* plane = AllocMask(width, height, true);
    if (plane == nullptr) return ERR_MEM;
    FillPlaneRect(plane, 0, 0, width, height, 0);
    *mask = plane;
    d->outMask = plane;
    target->original.mask = plane;
    FreeMaskOrAlpha(*alpha);
    *alpha = nullptr;
    target->original.alpha = nullptr;
  } else if (d->outputType == kOutputAlpha && *alpha == nullptr) {
    qvPlane* plane = AllocAlphaChannel(width, height, true);
    if (plane == nullptr) return ERR_MEM;
    // Only the first width bytes of each row are set to 255, so the new channel starts fully
    // opaque. The mask is then freed, mirroring the mask case above.
    for (int32_t row = 0; row < height; ++row) {
      std::memset(plane->data + static_cast<size_t>(row) * plane->bytesPerRow, 255,
                  static_cast<size_t>(width));
    }
    *alpha = plane;
    d->outAlpha = plane;
    target->original.alpha = plane;
    FreeMaskOrAlpha(*mask);
    *mask = nullptr;
    target->original.mask = nullptr;
  }
  // All three plane sets of the record point at the original planes after binding.
  target->current = target->scaled = target->original;
  target->bound = 1;
  return 0;
}

namespace {

// The areas recorded while the display's own BGPic is the layer target, recomposed and shown:
// everything once when the list is full, else the merged entries.
void FlushLayerTargetList(qvScriptState* L, qvDisplay* d, const qvBGPic* target) {
  // Nothing was recorded if the list was never allocated.
  if (d->dirty.entries == nullptr) return;
  // A list that has reached its capacity is taken to cover everything, so the whole target is
  // recomposed. Otherwise each merged entry is recomposed, skipping absorbed ones. Entries are
  // inclusive: x1 10 and x2 19 give a width of 10.
  if (d->dirty.count >= d->dirty.capacity) {
    RefreshLayerRect(L, 0, 0, target->width, target->height);
  } else {
    MergeDirtyRects(&d->dirty);
    for (int32_t i = 0; i < d->dirty.count; ++i) {
      const qvRect& r = d->dirty.entries[i];
      if (r.x1 == kAbsorbedRect) continue;
      RefreshLayerRect(L, r.x1, r.y1, r.x2 - r.x1 + 1, r.y2 - r.y1 + 1);
    }
  }
  d->dirty.count = 0;
}

}  // namespace

int EndSelectOutput(qvScriptState* L, qvDisplay* d, bool noRefresh) {
  // A suspended back buffer becomes the picture output again, and the draw state saved by the
  // selection is restored.
  if (d->doubleBufferSuspended) {
    SetOutputTarget(d->doubleBufferRecord);
    ClearDrawingPlanes(d);
    d->outBitmap = d->backBuffer;
    d->outputType = kOutputPicture;
    d->doubleBuffer = 1;
    d->doubleBufferSuspended = 0;
    RestoreDrawState(d);
    return 0;
  }
  // The old type and target are read before the output is reset to the display bitmap.
  int32_t oldType = d->outputType;
  qvBGPic* target = OutputTarget();
  ClearDrawingPlanes(d);
  d->outputType = kOutputDisplay;
  d->outBitmap = d->displayBitmap;
  // With the display's own BGPic as layer target, the layers made meanwhile are ended and the
  // recorded areas are flushed, unless noRefresh is set. Another BGPic as target falls through: it
  // only has the target reset and the draw state restored.
  if (oldType == kOutputBGPic && target == d->bgpic) {
    // The layers made meanwhile are drawn from now; what changed is recomposed with them.
    EndLayerTarget(target);
    RestoreDrawState(d);
    if (!noRefresh) FlushLayerTargetList(L, d, target);
    return 0;
  }
  int code = 0;
  // A bound BGPic selection has its scaled and current sets rebuilt from the original that was
  // drawn into.
  if (target != nullptr && target == d->selection && target->objectKind == kObjectBGPic &&
      target->bound) {
    code = RebuildPlaneSets(static_cast<qvBGPic*>(target->object));
  }
  SetOutputTarget(d->bgpic);
  RestoreDrawState(d);
  // A bound layer is recomposed. The last argument is true when its mask or alpha, rather than its
  // picture, was drawn into.
  if (target != nullptr && target == d->selection && target->objectKind == kObjectLayer &&
      target->bound) {
    // Recomposed with the layers back on.
    code = LayerDrawn(L, d->bgpic, static_cast<qvLayer*>(target->object),
                      oldType != kOutputPicture);
  }
  return code;
}

int CheckOutputIsDisplay(const qvDisplay* d) {
  const qvBGPic* target = OutputTarget();
  switch (d->outputType) {
    case kOutputBGPic:
      return ERR_SELECTBG;
    // Picture output into the back buffer reports ERR_ENDDOUBLEBUFFER first. An anim frame reports
    // ERR_SELECTANIM, and a brush or a layer picture reports ERR_SELECTBRUSH.
    case kOutputPicture:
      if (d->doubleBuffer) return ERR_ENDDOUBLEBUFFER;
      if (target != nullptr && target->objectKind == kObjectAnim) return ERR_SELECTANIM;
      return ERR_SELECTBRUSH;
    case kOutputMask:
      return ERR_SELECTMASK;
    case kOutputAlpha:
      return ERR_SELECTALPHACHANNEL;
    default:
      return 0;
  }
}

int BeginDoubleBuffer(qvScriptState*, bool hardware) {
  (void)hardware;  // never granted: no hardware bitmaps here
  qvDisplay* d = CurrentDisplay();
  if (d == nullptr) return ERR_WRONGUSAGE;
  int code = CheckOutputIsDisplay(d);
  if (code != 0) return code;
  // A video draws its frames straight into the window, which a flip would cover.
  if (VideoHooks().isVideoOnDisplay(d)) return ERR_VIDATTACHED;
  qvBGPic* target = OutputTarget();
  // Without a target, the display's own BGPic is checked.
  if (target == nullptr) target = d->bgpic;
  // Double buffering is refused while layers are on or the target has layers or sprites, and while
  // its current picture has a mask or alpha.
  if (d->layersOn || !IsListEmpty(&target->layers)) return ERR_LAYERSOFF;
  if (target->sprites != nullptr) return ERR_NOSPRITES;
  if (target->current.mask != nullptr || target->current.alpha != nullptr) return ERR_DBTRANSWIN;

  // Any earlier buffers are freed, so a second begin replaces them.
  FreeBitMap(d->frontBuffer);
  FreeBitMap(d->backBuffer);
  d->frontBuffer = d->backBuffer = nullptr;
  bool scaled = IsScaledDisplay(d);
  int32_t width = target->width, height = target->height;
  // On a scaled display the front buffer has the window's scaled size, while the back buffer
  // always has the BGPic's size.
  d->frontBuffer = AllocClearedBitMap(scaled ? d->scaleWidth : width,
                                      scaled ? d->scaleHeight : height);
  d->backBuffer = AllocClearedBitMap(width, height);
  if (d->doubleBufferRecord == nullptr) d->doubleBufferRecord = NewRecord();
  // On failure both buffers are freed, while the record and the dirty list are kept for reuse.
  if (d->frontBuffer == nullptr || d->backBuffer == nullptr || d->doubleBufferRecord == nullptr ||
      !EnsureDirtyList(d)) {
    FreeBitMap(d->frontBuffer);
    FreeBitMap(d->backBuffer);
    d->frontBuffer = d->backBuffer = nullptr;
    return ERR_MEM;
  }
  qvBGPic* record = d->doubleBufferRecord;
  // The record stands as a brush with no object. Its id handle is the record itself.
  InitBGPicRecord(record, kObjectBrush, nullptr, 0, {0, record}, d->backBuffer, nullptr, nullptr,
                  width, height, true);
  SetOutputTarget(record);
  d->outputType = kOutputPicture;
  d->doubleBuffer = 1;
  d->hardwareDoubleBuffer = 0;
  ClearDrawingPlanes(d);
  d->outBitmap = d->backBuffer;
  return 0;
}

namespace {

// An entry as {x, y, width, height} clipped to width x height; false when empty.
bool ClipEntry(const qvRect& r, int32_t width, int32_t height, int32_t* x, int32_t* y, int32_t* w,
               int32_t* h) {
  // The arithmetic is done in 64 bits so that width - 1 and x2 - x1 + 1 cannot overflow. For
  // example, {-5, 2, 700, 9} clipped to 640x480 gives x 0, y 2, w 640, h 8.
  int64_t x1 = std::max<int64_t>(r.x1, 0), y1 = std::max<int64_t>(r.y1, 0);
  int64_t x2 = std::min<int64_t>(r.x2, int64_t{width} - 1);
  int64_t y2 = std::min<int64_t>(r.y2, int64_t{height} - 1);
  if (x2 < x1 || y2 < y1) return false;
  *x = static_cast<int32_t>(x1);
  *y = static_cast<int32_t>(y1);
  *w = static_cast<int32_t>(x2 - x1 + 1);
  *h = static_cast<int32_t>(y2 - y1 + 1);
  return true;
}

}  // namespace

int FlipDisplay(qvScriptState* L, bool sync) {
  qvDisplay* d = CurrentDisplay();
  // This path runs without double buffering while a BGPic is the layer target.
  if (d != nullptr && !d->doubleBuffer && d->outputType == kOutputBGPic) {
    // Layers changed with a BGPic as their target were only recorded: a flip shows them on the
    // display's own BGPic and the selection goes on. Layers made meanwhile are drawn when it
    // ends, so their areas stay recorded for that. Another BGPic shows nowhere.
    qvBGPic* target = OutputTarget();
    if (target == d->bgpic) {
      FlushLayerTargetList(L, d, target);
      // After the flush, the areas of layers still pending are recorded again, so they are
      // recomposed when the selection ends.
      RecordPendingLayers(L, target);
    } else {
      d->dirty.count = 0;
    }
    if (sync) UpdateCurrentDisplay(L);
    return 0;
  }
  if (d == nullptr || !d->doubleBuffer) return ERR_NODOUBLEBUFFER;
  qvBGPic* record = d->doubleBufferRecord;
  // This is read before merging, because merging changes the entry count.
  bool full = d->dirty.count >= d->dirty.capacity;
  // A scaled display rescales the whole back buffer into the front buffer, ignoring the dirty
  // list. A full list copies everything; otherwise only the clipped merged entries are copied.
  if (IsScaledDisplay(d)) {
    int code = ScaleBitMap(d->backBuffer, nullptr, nullptr, 0, 0, d->frontBuffer, record->width,
                           record->height, d->frontBuffer->width, d->frontBuffer->height,
                           d->smoothScale != 0, nullptr, nullptr, nullptr);
    if (code != 0) return code;
  } else if (full) {
    BltBitMap(d->backBuffer, 0, 0, d->frontBuffer, 0, 0, record->width, record->height);
  } else {
    MergeDirtyRects(&d->dirty);
    for (int32_t i = 0; i < d->dirty.count; ++i) {
      const qvRect& r = d->dirty.entries[i];
      int32_t x, y, w, h;
      if (r.x1 == kAbsorbedRect || !ClipEntry(r, record->width, record->height, &x, &y, &w, &h)) {
        continue;
      }
      BltBitMap(d->backBuffer, x, y, d->frontBuffer, x, y, w, h);
    }
  }
  if (sync) UpdateCurrentDisplay(L);
  FlipDoubleBuffer(d, false, 0);
  // The count is reset only after FlipDoubleBuffer, which reads the same entries.
  d->dirty.count = 0;
  return 0;
}

void FlipDoubleBuffer(qvDisplay* d, bool whole, int32_t refreshFlags) {
  qvBGPic* record = d->doubleBufferRecord;
  if (record == nullptr || d->frontBuffer == nullptr) return;
  bool scaled = IsScaledDisplay(d);
  // The refreshed area is limited to the smaller of the buffer's and the display BGPic's sizes.
  int32_t width = std::min(record->width, d->bgpic->width);
  int32_t height = std::min(record->height, d->bgpic->height);
  if (scaled) {
    // A scaled front buffer always goes to the window whole. Its stride is bytesPerRow / 4 because
    // the pixels are read as 32-bit words.
    BlitToWindow(reinterpret_cast<const uint32_t*>(d->frontBuffer->pixels),
                 d->frontBuffer->bytesPerRow / 4, 0, 0, d->window, 0, 0, d->frontBuffer->width,
                 d->frontBuffer->height, 0, 0);
    return;
  }
  bool full = d->dirty.count >= d->dirty.capacity;
  if (!whole && !full) {
    for (int32_t i = 0; i < d->dirty.count; ++i) {
      const qvRect& r = d->dirty.entries[i];
      int32_t x, y, w, h;
      if (r.x1 == kAbsorbedRect || !ClipEntry(r, width, height, &x, &y, &w, &h)) continue;
      RefreshDisplayRect(d->frontBuffer, x, y, d, x, y, w, h, refreshFlags);
    }
    return;
  }
  // With `whole` set, the parts of the BGPic outside the buffer come from the display bitmap. For
  // example, a 640x400 buffer on an 800x600 BGPic refreshes x 640 with w 160 and h 600, then y 400
  // with w 640 and h 200.
  RefreshDisplayRect(d->frontBuffer, 0, 0, d, 0, 0, width, height, refreshFlags);
  if (whole) {
    if (d->bgpic->width > width) {
      RefreshDisplayRect(d->displayBitmap, width, 0, d, width, 0, d->bgpic->width - width,
                         d->bgpic->height, refreshFlags);
    }
    if (d->bgpic->height > height) {
      RefreshDisplayRect(d->displayBitmap, 0, height, d, 0, height, width,
                         d->bgpic->height - height, refreshFlags);
    }
  }
}

int FreeDoubleBuffer(qvDisplay* d) {
  // This works while double buffering is active or suspended.
  if (d == nullptr || (!d->doubleBuffer && !d->doubleBufferSuspended)) return ERR_NODOUBLEBUFFER;
  // The back buffer is copied into the display bitmap (and, when scaled, into the window bitmap)
  // so its drawing stays after the buffers are freed.
  BltBitMap(d->backBuffer, 0, 0, d->displayBitmap, 0, 0, d->backBuffer->width,
            d->backBuffer->height);
  if (IsScaledDisplay(d)) {
    BltBitMap(d->backBuffer, 0, 0, d->windowBitmap, 0, 0, d->backBuffer->width,
              d->backBuffer->height);
  }
  FreeBitMap(d->frontBuffer);
  FreeBitMap(d->backBuffer);
  d->frontBuffer = d->backBuffer = nullptr;
  SetOutputTarget(d->bgpic);
  ClearDrawingPlanes(d);
  d->outBitmap = d->displayBitmap;
  d->doubleBuffer = d->hardwareDoubleBuffer = d->doubleBufferSuspended = 0;
  d->outputType = kOutputDisplay;
  return 0;
}

}  // namespace qv
