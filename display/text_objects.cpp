// Text objects (see text_objects.h).
#include "display/text_objects.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "base/errors.h"
#include "base/support.h"
#include "core/attribute_table.h"
#include "core/layer_system.h"
#include "display/brushes.h"
#include "display/internal.h"
#include "text/fonts.h"

namespace qv {

namespace {

// Head of the singly linked list of every text object, numbered, handle-named and layer-kept
// alike; records are cast back from their header, so each record must begin with it.
qvObjectHeader* gTextObjects = nullptr;

// An id matches only when both its number and its handle agree, so renaming a record to {0, its
// address} takes it out of reach of its old numeric id.
bool SameId(const qvObjectHeader* header, qvObjectId id) {
  return header->id == id.number && header->handle == id.handle;
}

// Exact comparison: a factor of 1.0000001 already counts as a transform.
bool IsIdentity(const double m[4]) { return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1; }

void FreePlanes(qvBitMap* bitmap, qvPlane* mask, qvPlane* alpha) {
  FreeBitMap(bitmap);
  FreeMaskOrAlpha(mask);
  FreeMaskOrAlpha(alpha);
}

// The caller must already have unlinked the record from the list; this frees the planes, the
// layout copy, the attached data and then the record.
void FreeRecord(qvScriptState* L, qvTextObject* object) {
  FreePlanes(object->bitmap, object->mask, object->alpha);
  delete object->layout;
  FreeObjectData(L, &object->header);
  delete object;
}

// A new record of the planes and a copy of the layout state, appended under the id. 0 or ERR_MEM
// (nothing taken over).
int AddRecord(qvObjectId* id, bool automatic, const qvTextLayoutState& layout,
              const qvTextBlockResult& block, qvTextObject** out) {
  auto* object = new (std::nothrow) qvTextObject{};
  if (object == nullptr) return ERR_MEM;
  // The layout state is copied so the object keeps its breaks and tabs for later re-layouts,
  // whatever the caller does with its own state.
  object->layout = new (std::nothrow) qvTextLayoutState(layout);
  if (object->layout == nullptr) {
    delete object;
    return ERR_MEM;
  }
  // From here the record owns the block's planes; every failure above returns before this, leaving
  // the planes to the caller to free.
  object->bitmap = block.bitmap;
  object->mask = block.mask;
  object->alpha = block.alpha;
  // Current and unscaled sizes both start at the first layout's size; later scales resolve their
  // targets against the unscaled pair.
  object->width = object->unscaledWidth = block.width;
  object->height = object->unscaledHeight = block.height;
  object->xOffset = block.xOffset;
  object->yOffset = block.yOffset;
  InitTransformBlock(&object->transform);
  // Target size and angle start at zero; a scale sets only the size and a rotate only the angle,
  // each keeping the other.
  object->transform.width = object->transform.height = 0;
  object->transform.rotate = 0.0;
  // With `automatic` the id becomes {0, the record's address}, and the caller reads the new handle
  // back through *id.
  if (automatic) *id = {0, object};
  object->header.type = kObjectTextObject;
  object->header.id = id->number;
  object->header.handle = id->handle;
  AppendToList(&gTextObjects, &object->header);
  *out = object;
  return 0;
}

// Planes, then attached data, then the record: each failure frees what was made so far, so no
// partial record is left on the list and the source is not changed.
int Clone(qvScriptState* L, const qvTextObject* source, qvObjectId* id, bool automatic,
          qvTextObject** out) {
  qvTextBlockResult block;
  int code = CopyPlanes(source->bitmap, source->mask, source->alpha, source->width, source->height,
                        &block.bitmap, &block.mask, &block.alpha);
  if (code != 0) return code;
  qvObjectDataItem* data = nullptr;
  code = CopyObjectDataList(L, source->header.data, &data);
  qvTextObject* copy = nullptr;
  if (code == 0) code = AddRecord(id, automatic, *source->layout, block, &copy);
  if (code != 0) {
    FreeRefList(L, data);
    FreeTextBlock(&block);
    return code;
  }
  copy->header.data = data;
  // CopyPlanes fills only the planes, so sizes, offsets and transform come from the source; a
  // scaled or rotated copy thus keeps the unscaled size its next scale resolves against.
  copy->width = source->width;
  copy->height = source->height;
  copy->unscaledWidth = source->unscaledWidth;
  copy->unscaledHeight = source->unscaledHeight;
  copy->xOffset = source->xOffset;
  copy->yOffset = source->yOffset;
  copy->transform = source->transform;
  *out = copy;
  return 0;
}

// The callback DetachFromLayers uses to hand the layers a handle-named clone, so the original can
// then be changed under its own id.
int CloneForLayers(qvScriptState* L, void* object, qvObjectHeader** clone) {
  qvObjectId id{0, nullptr};
  qvTextObject* copy = nullptr;
  int code = Clone(L, static_cast<qvTextObject*>(object), &id, true, &copy);
  if (code == 0) *clone = &copy->header;
  return code;
}

// Walks pointer-to-link so the head needs no special case; a record not on the list is not freed
// and gives ERR_WRONGUSAGE.
int DeleteRecord(qvScriptState* L, qvTextObject* object) {
  for (qvObjectHeader** link = &gTextObjects; *link != nullptr; link = &(*link)->next) {
    if (*link != &object->header) continue;
    *link = object->header.next;
    FreeRecord(L, object);
    return 0;
  }
  return ERR_WRONGUSAGE;
}

// Before a creating command reuses a numeric id: the object of that number is kept for the
// layers that show it (detached under its own address) or deleted. Not found is no error unless
// `report`; a locked object always is.
int ReplaceTextObject(qvScriptState* L, qvObjectId id, bool report) {
  qvTextObject* object = nullptr;
  // NoCopy: the object is about to be renamed or deleted, so cloning it for the layers first would
  // be wasted.
  int code = FindTextObject(L, id, kFindTextModify | kFindTextNoCopy, &object);
  // Example: reusing number 5 when no object has it yields ERR_FINDTEXTOBJECT, swallowed unless
  // `report`; a locked number 5 stops the command.
  if (code != 0) return (report || code == ERR_LOCKEDOBJ) ? code : 0;
  // When the layers are repointed to the record, it is renamed {0, its address} and marked
  // layer-kept, freeing the number while the shown pixels stay.
  if (RepointLayers(kObjectTextObject, id, object)) {
    object->header.id = 0;
    object->header.handle = object;
    object->layerCopy = 1;
    return 0;
  }
  return DeleteRecord(L, object);
}

// Lays the object's text out again under its transform and puts the new planes in place of the
// old ones; on failure the object stays as it was.
int Relayout(qvTextObject* object, const qvConstantLookup& lookup) {
  qvTransformBlock& t = object->transform;
  // The target size against the unscaled size plus the angle gives the matrix; the factor
  // arguments are 1 so only the target size sets the scale.
  BuildTransformMatrix(&t, t.width, t.height, object->unscaledWidth, object->unscaledHeight, 1.0,
                       1.0, t.rotate);
  qvTextBlockResult block;
  bool fontScaled = false;
  // The layout starts from the kept layout state, not from the current planes, so repeated scales
  // do not compound.
  int32_t code = LayoutTextScaled(object->layout, kLayoutTextObject, false, lookup, t.matrix,
                                  &block, &fontScaled);
  if (code != 0) return code;
  int32_t xOffset = block.xOffset, yOffset = block.yOffset;
  // The font did not take the matrix (rotation, flip, shear or an unscalable font): the unscaled
  // block is transformed as a bitmap instead.
  if (!fontScaled && !IsIdentity(t.matrix)) {
    const double anchor[2] = {0.0, 0.0};
    qvTextBlockResult turned;
    int32_t x = 0, y = 0;
    code = TransformBitMap(nullptr, kTransformBitMap, nullptr, block.bitmap, block.mask,
                           block.alpha, 0, 0, 0, 0, block.width, block.height, anchor, t.matrix,
                           t.smoothScale != 0, &turned.bitmap, &turned.mask, &turned.alpha, &x, &y,
                           &turned.width, &turned.height);
    // The unscaled block is freed whether or not the transform worked; a null bitmap with a zero
    // code is treated as out of memory.
    FreeTextBlock(&block);
    if (code != 0) return code;
    if (turned.bitmap == nullptr) return ERR_MEM;
    block = turned;
    // A scaled block's corner lies as far from the origin as the scale takes it.
    xOffset = RoundToInt(xOffset * t.matrix[0]);
    // Example: a y offset of -3 at matrix[3] = 2.5 gives RoundToInt(-7.5); rotation terms are
    // ignored because a rotated block drops its offsets below.
    yOffset = RoundToInt(yOffset * t.matrix[3]);
  }
  // The old planes go only now that the new block exists, which is what leaves the object
  // unchanged on any failure above.
  FreePlanes(object->bitmap, object->mask, object->alpha);
  object->bitmap = block.bitmap;
  object->mask = block.mask;
  object->alpha = block.alpha;
  object->width = block.width;
  object->height = block.height;
  // Only whole turns keep the offsets: fmod(-360, 360) and fmod(720, 360) compare equal to 0,
  // while 90 zeros them.
  const bool turned = std::fmod(t.rotate, 360.0) != 0.0;
  object->xOffset = turned ? 0 : xOffset;
  object->yOffset = turned ? 0 : yOffset;
  return 0;
}

int32_t TextObjectAttribute(const qvAttrQuery& q, qvAttrAnswer* out) {
  qvTextObject* object = nullptr;
  // Found without modify flags: a locked object still answers, and layer-kept ones are not found;
  // width and height report the current, transformed size.
  int code = FindTextObject(q.L, q.id, 0, &object);
  if (code != 0) return code;
  switch (q.attribute) {
    case attr::kWidth:
      out->Number(object->width);
      return 0;
    case attr::kHeight:
      out->Number(object->height);
      return 0;
    case attr::kText:
      out->Text(object->layout->text.c_str());
      return 0;
    default:
      return AnswerFontAttribute(object->layout->style.font, q.attribute, out);
  }
}

// The table ends with a row of type 0 and no handler.
const qvAttrKind kAttributeRows[] = {
    {kObjectTextObject, qvAttrIdForm::kObject, TextObjectAttribute},
    {0, qvAttrIdForm::kObject, nullptr},
};

}  // namespace

qvObjectHeader** TextObjectListHead() { return &gTextObjects; }

int FindTextObject(qvScriptState* L, qvObjectId id, int32_t flags, qvTextObject** out) {
  *out = nullptr;
  for (qvObjectHeader* h = gTextObjects; h != nullptr; h = h->next) {
    if (!SameId(h, id)) continue;
    auto* object = reinterpret_cast<qvTextObject*>(h);
    // A layer-kept record is passed over, and the search goes on, unless kFindTextLayerCopies asks
    // for it.
    if (object->layerCopy && !(flags & kFindTextLayerCopies)) continue;
    if ((flags & kFindTextModify) && object->locked) return ERR_LOCKEDOBJ;
    // Copy on write: layers showing this id get a clone marked layer-kept, and the caller then
    // changes the original, which keeps its id.
    if ((flags & kFindTextModify) && !(flags & kFindTextNoCopy)) {
      qvObjectHeader* clone = nullptr;
      int code = DetachFromLayers(L, kObjectTextObject, id, CloneForLayers, object, &clone);
      if (code != 0) return code;
      if (clone != nullptr) reinterpret_cast<qvTextObject*>(clone)->layerCopy = 1;
    }
    *out = object;
    return 0;
  }
  return ObjectNotFound(id, ERR_FINDTEXTOBJECT);
}

int CreateTextObjectCore(qvScriptState* L, qvObjectId* id, bool automatic,
                         const qvTextObjectRequest& r, const qvConstantLookup& lookup) {
  // Checked before any replacement, so bad arguments leave an existing object of that number in
  // place.
  if (r.encoding < 0 || r.encoding > kEncodingUtf8 || r.wrapWidth < 0) return ERR_WRONGUSAGE;
  auto layout = std::make_unique<qvTextLayoutState>();
  // The current text settings are copied, so later changes to them do not reach this object.
  layout->style = *GetTextSettings();
  if (r.colourGiven) layout->style.colour = r.colour;
  layout->text = r.text;
  layout->align = r.align;
  layout->marginRight = r.wrapWidth;
  layout->encoding = r.encoding;
  // The id is free before the layout: a failing layout then leaves no object of that number, as
  // the command's replacement promised.
  if (!automatic) {
    int code = ReplaceTextObject(L, *id, false);
    if (code != 0) return code;
  }
  qvTextBlockResult block;
  if (int32_t code = LayoutTextBlock(layout.get(), kLayoutTextObject, false, lookup, &block)) {
    return code;
  }
  qvTextObject* object = nullptr;
  int code = AddRecord(id, automatic, *layout, block, &object);
  // AddRecord took nothing over, so the block is freed here; the replaced number stays free.
  if (code != 0) FreeTextBlock(&block);
  return code;
}

int FreeTextObjectCore(qvScriptState* L, qvObjectId id) {
  qvTextObject* object = nullptr;
  // As ReplaceTextObject with `report`: a missing id is an error here.
  int code = FindTextObject(L, id, kFindTextModify | kFindTextNoCopy, &object);
  if (code != 0) return code;
  if (RepointLayers(kObjectTextObject, id, object)) {
    object->header.id = 0;
    object->header.handle = object;
    object->layerCopy = 1;
    return 0;
  }
  return DeleteRecord(L, object);
}

int CopyTextObjectCore(qvScriptState* L, qvObjectId source, qvObjectId* destination,
                       bool automatic) {
  // Checked before the destination is replaced, since replacing an id equal to the source would
  // free the source.
  if (!automatic && destination->number == source.number && destination->handle == source.handle) {
    return ERR_WRONGUSAGE;
  }
  qvTextObject* object = nullptr;
  // The source is found without modify, so it may be locked and its layers get no clone.
  int code = FindTextObject(L, source, 0, &object);
  if (code != 0) return code;
  if (!automatic) {
    code = ReplaceTextObject(L, *destination, false);
    if (code != 0) return code;
  }
  qvTextObject* copy = nullptr;
  return Clone(L, object, destination, automatic, &copy);
}

int ScaleTextObjectCore(qvScriptState* L, qvObjectId id, int32_t width, int32_t height,
                        const qvConstantLookup& lookup) {
  qvTextObject* object = nullptr;
  // Layers showing the object receive their own clone before it changes.
  int code = FindTextObject(L, id, kFindTextModify, &object);
  if (code != 0) return code;
  // Resolved against the unscaled size, so scaling to 200x100 and then 50x50 scales the first
  // layout, not the previous result.
  code = ResolveScaleSize(object->unscaledWidth, object->unscaledHeight, &width, &height);
  if (code != 0) return code;
  // Relayout keeps the planes on failure; restoring the transform keeps the stored target
  // consistent with them.
  const qvTransformBlock saved = object->transform;
  object->transform.width = width;
  object->transform.height = height;
  code = Relayout(object, lookup);
  if (code != 0) object->transform = saved;
  return code;
}

int RotateTextObjectCore(qvScriptState* L, qvObjectId id, double angle,
                         const qvConstantLookup& lookup) {
  // NaN or an infinity would make fmod return NaN.
  if (!std::isfinite(angle)) return ERR_WRONGUSAGE;
  qvTextObject* object = nullptr;
  int code = FindTextObject(L, id, kFindTextModify, &object);
  if (code != 0) return code;
  const qvTransformBlock saved = object->transform;
  // fmod keeps the sign: 370 becomes 10 and -370 becomes -10.
  object->transform.rotate = std::fmod(angle, 360.0);
  code = Relayout(object, lookup);
  if (code != 0) object->transform = saved;
  return code;
}

void PurgeDetachedTextObjects(qvScriptState* L) {
  // The link advances only when the record stays, because freeing one already puts the next record
  // into *link.
  for (qvObjectHeader** link = &gTextObjects; *link != nullptr;) {
    auto* object = reinterpret_cast<qvTextObject*>(*link);
    qvObjectId id{object->header.id, object->header.handle};
    // Only layer-kept records are candidates; one goes once IsShownByLayer reports that no layer
    // shows its {0, address} id.
    if (object->layerCopy && !IsShownByLayer(kObjectTextObject, id, nullptr)) {
      *link = object->header.next;
      FreeRecord(L, object);
    } else {
      link = &object->header.next;
    }
  }
}

void FreeAllTextObjects(qvScriptState* L) {
  // Teardown frees every record regardless of lock or layer-kept marks.
  while (gTextObjects != nullptr) {
    auto* object = reinterpret_cast<qvTextObject*>(gTextObjects);
    gTextObjects = object->header.next;
    FreeRecord(L, object);
  }
}

int32_t RegisterTextObjectAttributes() { return RegisterAttributeKinds(kAttributeRows); }

int32_t LayoutTextScaled(qvTextLayoutState* state, int32_t kind, bool literal,
                         const qvConstantLookup& lookup, const double m[4], qvTextBlockResult* out,
                         bool* fontScaled) {
  *fontScaled = false;
  qvFont* font = state->style.font;
  // Pure scale means no shear or rotation terms and both factors positive; a flip goes the
  // unscaled way too, left for the caller to transform.
  const bool pureScale = m[1] == 0.0 && m[2] == 0.0 && m[0] > 0.0 && m[3] > 0.0;
  if (IsIdentity(m) || !pureScale || font == nullptr || !font->scalable) {
    return LayoutTextBlock(state, kind, literal, lookup, out);
  }
  // The text at the font's scale: what is measured in pixels grows with it. The state keeps its
  // own sizes; only the break and tab lists of this layout go back to it.
  qvTextLayoutState scaled = *state;
  // Only the x factor scales the measured sizes; the y factor reaches the font alone through
  // SetFontScale. Example: s = 1.5 turns a right margin of 200 into 300.
  const double s = m[0];
  auto scale = [s](int32_t v) {
    // Clamped to ±3e9 before the cast so a huge value times a large factor cannot overflow the
    // conversion, then saturated into int32 range.
    return SaturateToInt32(static_cast<int64_t>(std::clamp(std::round(v * s), -3e9, 3e9)));
  };
  scaled.marginLeft = scale(state->marginLeft);
  scaled.marginRight = scale(state->marginRight);
  scaled.cursorX = scale(state->cursorX);
  scaled.cursorY = scale(state->cursorY);
  for (int32_t& tab : scaled.tabs) tab = scale(tab);
  // Example: edge size 1 at s = 0.4 rounds to 0 and is raised back to 1; sizes above 64 are cut to
  // 64.
  scaled.style.shadowSize = std::clamp(scale(state->style.shadowSize), 1, 64);
  scaled.style.edgeSize = std::clamp(scale(state->style.edgeSize), 1, 64);
  // An out-of-range direction is replaced only in the scaled copy, not in the caller's state.
  if (scaled.style.shadowDirection < 0 || scaled.style.shadowDirection > 7) {
    scaled.style.shadowDirection = kTextShadowSouthEast;
  }
  // The font's scale is shared: it is reset to 1 straight after the layout, before the code is
  // checked, so a failed layout does not leave the font scaled.
  SetFontScale(font, m[0], m[3]);
  int32_t code = LayoutTextBlock(&scaled, kind, literal, lookup, out);
  SetFontScale(font, 1.0, 1.0);
  if (code != 0) return code;
  // Only breaks and tab results go back, so a later re-layout breaks at the same places; margins
  // and cursor in the caller's state keep their unscaled values.
  state->breaks = scaled.breaks;
  state->breaksKnown = scaled.breaksKnown;
  state->tabResults = scaled.tabResults;
  state->tabsKnown = scaled.tabsKnown;
  *fontScaled = true;
  return 0;
}

}  // namespace qv
