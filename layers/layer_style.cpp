// Restyling a layer: the working copy of a layer's settings, checked whole before anything is
// committed, then committed in the order shadow, border, style fields, move, geometry, object,
// place in the list; the areas that change are recorded once and refreshed together. CreateLayer's
// brush layers.
#include "layers/layer_style.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "base/errors.h"
#include "base/support.h"
#include "display/anim_frames.h"
#include "display/async_draw.h"
#include "display/bgpics.h"
#include "display/brushes.h"
#include "display/clip_regions.h"
#include "display/displays.h"
#include "display/draw.h"
#include "display/output.h"
#include "display/path_render.h"
#include "display/paths.h"
#include "display/text_objects.h"
#include "layers/anim_layers.h"
#include "layers/layer_draw.h"
#include "layers/layer_refresh.h"
#include "text/fonts.h"

namespace qv {

namespace {

constexpr int32_t kMaxLineThickness = 1 << 16;

bool IsBrushKind(int32_t type) {
  return type == kObjectBrush || type == kObjectBrushPart || type == kObjectBGPicPart;
}
bool IsPictureKind(int32_t type) { return type == kObjectBrush || type == kObjectBrushPart; }

bool IsIdentity(const double m[4]) {
  return m[0] == 1.0 && m[1] == 0.0 && m[2] == 0.0 && m[3] == 1.0;
}

bool HasDistinctStates(const qvLayer* layer) {
  return layer->previous != layer->base || layer->current != layer->base;
}

void FreePlanes(qvPlaneSet* set) {
  FreeBitMap(set->bitmap);
  FreeMaskOrAlpha(set->mask);
  FreeMaskOrAlpha(set->alpha);
  *set = {nullptr, nullptr, nullptr};
}

// An area into the list, or (without one) recomposed now or marked by the output device.
void Record(qvScriptState* L, qvRectList* list, const qvLayerArea& a) {
  if (a.width < 1 || a.height < 1) return;
  if (list != nullptr) {
    AddRectToList(list, a.x, a.y, a.width, a.height, true);
  } else {
    RefreshOrMarkRect(L, a.x, a.y, a.width, a.height);
  }
}

qvLayerArea Bounds(const qvDisplay* display, const qvBGPic* bgpic, const qvLayer* layer) {
  if (layer->hidden || layer->skipDraw) return {0, 0, 0, 0};
  return GetLayerBounds(display, bgpic, layer, layer->current);
}

// What a new object needs, worked out before anything is committed: its new base state.
struct Prepared {
  qvLayerState* state = nullptr;
  int32_t type = 0;
  int32_t baseX = 0, baseY = 0;  // where the layer stood when the state was made
};

// A text output or print laid out again from the style's layout: its block becomes the new base
// state's own pixels. A text that was there keeps its place (the block moves by what its offset
// from the layout's place changed), a print given a cursor goes where the cursor puts it, a new
// text kind stands where the layer stood.
int PrepareText(qvScriptState* L, const qvLayer* layer, qvLayerStyle* s, Prepared* out) {
  const bool newKind = s->type != layer->kind;
  const bool wasText = IsTextLayoutKind(layer->kind);
  const auto* old = wasText ? static_cast<const qvTextLayoutLayerState*>(layer->base) : nullptr;
  if (newKind && !wasText && !s->textGiven) return ERR_MISSINGPARAMTR;
  // A text layer made without its layout has nothing to lay out again.
  if (wasText && old->layout == nullptr && !s->textGiven) return ERR_WRONGUSAGE;
  const int32_t kind = s->type == kObjectPrint ? kLayoutPrint : kLayoutTextOut;
  qvTextLayoutState laid = s->text;
  static const double kIdentity[4] = {1, 0, 0, 1};
  qvTextBlockResult block;
  bool fontScaled = false;
  const qvConstantLookup none = [](const char*, double*, int*) { return ERR_WRONGUSAGE; };
  int code = LayoutTextScaled(&laid, kind, s->textLiteral, s->lookup ? s->lookup : none, kIdentity,
                              &block, &fontScaled);
  if (code != 0) return code;
  if (block.bitmap == nullptr || block.width < 1 || block.height < 1) {
    FreeTextBlock(&block);
    return ERR_BADDIMENSIONS;
  }
  qvLayerState* state = AllocLayerState(s->type);
  auto* t = static_cast<qvTextLayoutLayerState*>(state);
  if (state != nullptr) t->layout = new (std::nothrow) qvTextLayoutState(s->text);
  if (state == nullptr || t->layout == nullptr) {
    if (state != nullptr) FreeLayerState(L, s->type, state);
    FreeTextBlock(&block);
    return ERR_MEM;
  }
  t->literal = s->textLiteral ? 1 : 0;
  t->blockX = block.xOffset;
  t->blockY = block.yOffset;
  state->object = {block.bitmap, block.mask, block.alpha};
  state->width = block.width;
  state->height = block.height;
  if (s->type == kObjectPrint && s->cursorGiven) {
    state->x = block.xOffset;
    state->y = block.yOffset;
  } else if (old != nullptr && old->layout != nullptr) {
    state->x = SaturateToInt32(int64_t{layer->base->x} - old->blockX + block.xOffset);
    state->y = SaturateToInt32(int64_t{layer->base->y} - old->blockY + block.yOffset);
  } else {
    state->x = layer->base->x;
    state->y = layer->base->y;
  }
  out->state = state;
  out->type = s->type;
  out->baseX = layer->base->x;
  out->baseY = layer->base->y;
  return 0;
}

// A vector path with a new path style, colour or draw style, or a new path (the script's path
// object, copied): the new base state is rendered at the commit. A new path finds its extents
// again; the same path keeps the corner it was first drawn at.
int PrepareVectorPath(qvScriptState* L, const qvLayer* layer, qvLayerStyle* s, Prepared* out) {
  const bool wasPath = layer->kind == kObjectVectorPath;
  if (!wasPath && !s->idGiven) return ERR_MISSINGPARAMTR;
  std::vector<uint8_t> stream;
  const auto* old = wasPath ? static_cast<const qvVectorLayerState*>(layer->base) : nullptr;
  if (s->idGiven) {
    qvPath* path = nullptr;
    int code = FindPath(s->id, &path);
    if (code != 0) return code;
    qvPathRender request;
    code = BuildPathRender(*path, s->drawStyle, s->colour, 0, 0, nullptr, &request);
    if (code != 0) return code;
    if (request.stream.size() <= 4) return ERR_EMPTYPATH;
    stream = std::move(request.stream);
  }
  qvLayerState* state = AllocLayerState(kObjectVectorPath);
  if (state == nullptr) return ERR_MEM;
  auto* v = static_cast<qvVectorLayerState*>(state);
  v->colour = s->colour;
  v->drawStyle = s->drawStyle;
  v->lineJoin = s->lineJoin;
  v->lineCap = s->lineCap;
  v->fillRule = s->fillRule;
  v->dashOffset = s->dashOffset;
  const uint8_t* data = s->idGiven ? stream.data() : old->pathData;
  const size_t length = s->idGiven ? stream.size() : old->pathLength;
  bool ok = true;
  if (data != nullptr && length > 0) {
    v->pathData = static_cast<uint8_t*>(std::malloc(length));
    ok = v->pathData != nullptr;
    if (ok) std::memcpy(v->pathData, data, length);
    v->pathLength = ok ? length : 0;
  }
  if (ok && !s->dashes.empty()) {
    v->dashes = static_cast<double*>(std::malloc(s->dashes.size() * sizeof(double)));
    ok = v->dashes != nullptr;
    if (ok) std::copy(s->dashes.begin(), s->dashes.end(), v->dashes);
    v->dashCount = ok ? static_cast<int32_t>(s->dashes.size()) : 0;
  }
  if (!ok) {
    FreeLayerState(L, kObjectVectorPath, state);
    return ERR_MEM;
  }
  if (s->idGiven || !wasPath) {
    v->extentsX = v->extentsY = std::numeric_limits<double>::quiet_NaN();
  } else {
    v->extentsX = old->extentsX;
    v->extentsY = old->extentsY;
  }
  state->x = layer->base->x;
  state->y = layer->base->y;
  state->width = layer->base->width;
  state->height = layer->base->height;
  out->state = state;
  out->type = kObjectVectorPath;
  out->baseX = layer->base->x;
  out->baseY = layer->base->y;
  return 0;
}

// A brush's or BGPic's size and the part of it shown; a whole brush given as a part is shown as
// the brush, a part of one as a brush part (`type`).
int SizePictureObject(qvScriptState* L, const qvLayer* layer, qvLayerStyle* s, int32_t* type,
                      int32_t* width, int32_t* height) {
  // A brush family's kind changes freely between whole brush and part; another kind needs
  // the object.
  bool sameFamily = IsPictureKind(*type) ? IsPictureKind(layer->kind) : layer->kind == *type;
  if (s->type != layer->kind && !sameFamily && !s->idGiven) return ERR_MISSINGPARAMTR;
  int32_t objectWidth = 0, objectHeight = 0;
  if (*type == kObjectBGPicPart) {
    qvBGPic* bgpic = nullptr;
    if (s->id.number == -1 && s->id.handle == nullptr) {
      const qvDisplay* d = CurrentDisplay();
      bgpic = d != nullptr ? d->bgpic : nullptr;
      if (bgpic == nullptr) return ERR_WRONGUSAGE;
    } else {
      int code = FindBGPic(L, s->id, &bgpic, s->idGiven ? 0 : kFindLayerCopies);
      if (code != 0) return code;
    }
    objectWidth = bgpic->width;
    objectHeight = bgpic->height;
  } else {
    qvBrush* brush = nullptr;
    int code = FindBrush(L, s->id, &brush, s->idGiven ? 0 : kFindLayerCopies);
    if (code != 0) return code;
    objectWidth = brush->width;
    objectHeight = brush->height;
  }
  if (!s->partGiven && (s->idGiven || s->type != layer->kind)) {
    // A new object is shown whole unless a part is given.
    if (*type != kObjectBGPicPart) {
      s->partX = s->partY = 0;
      s->partWidth = s->partHeight = 0;
    }
  }
  if (s->partX < 0 || s->partY < 0 || s->partWidth < 0 || s->partHeight < 0 ||
      s->partX >= objectWidth || s->partY >= objectHeight) {
    return ERR_COORDSRANGE;
  }
  *width = s->partWidth > 0 ? s->partWidth : objectWidth - s->partX;
  *height = s->partHeight > 0 ? s->partHeight : objectHeight - s->partY;
  if (int64_t{s->partX} + *width > objectWidth || int64_t{s->partY} + *height > objectHeight) {
    return ERR_COORDSRANGE;
  }
  if (IsPictureKind(*type)) {
    bool whole = s->partX == 0 && s->partY == 0 && *width == objectWidth && *height == objectHeight;
    *type = whole && !s->partGiven && *type == kObjectBrush ? kObjectBrush
            : whole && *type == kObjectBrush                ? kObjectBrush
                                                            : kObjectBrushPart;
  }
  return 0;
}

// A shape layer's new state from its style; a line's ends keep their place against a moved
// position unless given. ERR_MEM when the polygon's vertices cannot be kept.
int FillShapeLayerState(const qvLayer* layer, const qvLayerStyle* s, int32_t type,
                        qvShapeLayerState* sh) {
  sh->colour = s->colour;
  sh->style = s->drawStyle;
  std::copy(s->corners, s->corners + 4, sh->corners);
  sh->radiusA = s->radiusA;
  sh->radiusB = s->radiusB;
  sh->startAngle = s->startAngle;
  sh->endAngle = s->endAngle;
  sh->clockwise = s->clockwise;
  sh->thickness = s->thickness;
  if (type == kObjectLine) {
    // A line stands where its ends are: its position is their box's corner.
    if (s->lineGiven || s->type != layer->kind) {
      sh->x1 = s->x1;
      sh->y1 = s->y1;
      sh->x2 = s->x2;
      sh->y2 = s->y2;
    } else {
      // The ends keep their place against the position.
      const auto* old = static_cast<const qvShapeLayerState*>(layer->base);
      int64_t dx = int64_t{sh->x} - old->x, dy = int64_t{sh->y} - old->y;
      sh->x1 = SaturateToInt32(s->x1 + dx);
      sh->y1 = SaturateToInt32(s->y1 + dy);
      sh->x2 = SaturateToInt32(s->x2 + dx);
      sh->y2 = SaturateToInt32(s->y2 + dy);
    }
    sh->x = std::min(sh->x1, sh->x2);
    sh->y = std::min(sh->y1, sh->y2);
  }
  if (type == kObjectPolygon) {
    size_t n = s->vertices.size();
    sh->vertices = static_cast<double*>(std::malloc(n * sizeof(double)));
    if (sh->vertices == nullptr) return ERR_MEM;
    std::copy(s->vertices.begin(), s->vertices.end(), sh->vertices);
    sh->vertexCount = static_cast<int32_t>(n / 2);
  }
  return 0;
}

// The object's size and checks: the brush, the BGPic, the shape's box.
int PrepareObject(qvScriptState* L, const qvLayer* layer, qvLayerStyle* s, Prepared* out) {
  const bool newKind = s->type != layer->kind;
  int32_t type = s->type;
  int32_t width = 0, height = 0;
  // An anim the script names; the one shown is found among those it freed too.
  const int32_t animFind = s->idGiven ? 0 : kAnimFindPending;
  int32_t animFrame = 0;
  int32_t textShiftX = 0, textShiftY = 0;
  switch (type) {
    case kObjectBrush:
    case kObjectBrushPart:
    case kObjectBGPicPart: {
      int code = SizePictureObject(L, layer, s, &type, &width, &height);
      if (code != 0) return code;
      break;
    }
    case kObjectBox:
      if (newKind && !(s->sizeXGiven && s->sizeYGiven)) return ERR_MISSINGPARAMTR;
      if (s->sizeX < 1 || s->sizeY < 1) return ERR_WRONGUSAGE;
      width = s->sizeX;
      height = s->sizeY;
      break;
    case kObjectCircle:
      if (newKind && !s->radiusGiven) return ERR_MISSINGPARAMTR;
      if (!(s->radiusA >= 1.0 && s->radiusA <= 1e6)) return ERR_WRONGUSAGE;
      s->radiusB = s->radiusA;
      width = height = 2 * RoundToInt(s->radiusA) + 1;
      break;
    case kObjectEllipse:
    case kObjectArc:
      if (newKind && !(s->radiusAGiven && s->radiusBGiven)) return ERR_MISSINGPARAMTR;
      if (!(s->radiusA >= 1.0 && s->radiusB >= 1.0 && s->radiusA <= 1e6 && s->radiusB <= 1e6)) {
        return ERR_WRONGUSAGE;
      }
      if (type == kObjectArc &&
          !(std::fabs(s->startAngle) <= 1e9 && std::fabs(s->endAngle) <= 1e9)) {
        return ERR_WRONGUSAGE;
      }
      width = 2 * RoundToInt(s->radiusA) + 1;
      height = 2 * RoundToInt(s->radiusB) + 1;
      break;
    case kObjectLine:
      if (newKind && !s->lineGiven) return ERR_MISSINGPARAMTR;
      // A line thicker than any picture could hold is refused before its size is worked out.
      if (s->thickness < 1 || s->thickness > kMaxLineThickness) return ERR_WRONGUSAGE;
      width = static_cast<int32_t>(
          std::min<int64_t>(std::llabs(int64_t{s->x2} - s->x1) + 1, int64_t{1} << 20));
      height = static_cast<int32_t>(
          std::min<int64_t>(std::llabs(int64_t{s->y2} - s->y1) + 1, int64_t{1} << 20));
      break;
    case kObjectPolygon: {
      if (newKind && !s->verticesGiven) return ERR_MISSINGPARAMTR;
      if (s->vertices.size() < 6 || s->vertices.size() % 2 != 0) return ERR_WRONGUSAGE;
      std::vector<qvPointD> points;
      for (size_t i = 0; i + 1 < s->vertices.size(); i += 2) {
        if (!(std::fabs(s->vertices[i]) <= 1e6 && std::fabs(s->vertices[i + 1]) <= 1e6)) {
          return ERR_WRONGUSAGE;
        }
        points.push_back({s->vertices[i], s->vertices[i + 1]});
      }
      int32_t bx = 0, by = 0;
      ShapeBounds(points.data(), static_cast<int32_t>(points.size()), &bx, &by, &width, &height);
      for (size_t i = 0; i < points.size(); ++i) {
        s->vertices[2 * i] = points[i].x;
        s->vertices[2 * i + 1] = points[i].y;
      }
      break;
    }
    case kObjectAnim: {
      if (newKind && !s->idGiven) return ERR_MISSINGPARAMTR;
      qvAnimView anim;
      int code = FindAnimFrames(L, s->id, animFind, &anim);
      if (code != 0) return code;
      // Frame 0 is the one after the frame shown (the first of a new anim) and no frame given
      // keeps the frame shown.
      const int32_t current = layer->kind == kObjectAnim
                                  ? static_cast<const qvAnimLayerState*>(layer->base)->frame
                                  : -1;
      const int32_t requested = s->frameGiven ? s->frame : current >= 0 ? current + 1 : 1;
      code = ResolveAnimLayerFrame(current, anim.frames, requested, &animFrame);
      if (code != 0) return code;
      width = anim.width;
      height = anim.height;
      break;
    }
    case kObjectTextObject: {
      if (newKind && !s->idGiven) return ERR_MISSINGPARAMTR;
      // The object the script names; the one shown is found among the copies kept for layers.
      qvTextObject* object = nullptr;
      int code = FindTextObject(L, s->id, s->idGiven ? 0 : kFindTextLayerCopies, &object);
      if (code != 0) return code;
      width = object->width;
      height = object->height;
      // The text's origin stays where it was: a text object's block lies at its offset from it.
      int64_t shiftX = object->xOffset, shiftY = object->yOffset;
      qvTextObject* shown = nullptr;
      if (layer->kind == kObjectTextObject &&
          FindTextObject(L, layer->id, kFindTextLayerCopies, &shown) == 0) {
        shiftX -= shown->xOffset;
        shiftY -= shown->yOffset;
      }
      textShiftX = SaturateToInt32(shiftX);
      textShiftY = SaturateToInt32(shiftY);
      break;
    }
    case kObjectTextOut:
    case kObjectPrint:
      return PrepareText(L, layer, s, out);
    case kObjectVectorPath:
      return PrepareVectorPath(L, layer, s, out);
    default:
      // Text layouts and vector paths have no layer road of their own yet; other kinds are no
      // layer's.
      return ERR_WRONGUSAGE;
  }

  qvLayerState* state = AllocLayerState(type);
  if (state == nullptr) return ERR_MEM;
  state->x = SaturateToInt32(int64_t{layer->base->x} + textShiftX);
  state->y = SaturateToInt32(int64_t{layer->base->y} + textShiftY);
  state->width = width;
  state->height = height;
  if (IsBrushKind(type)) {
    auto* b = static_cast<qvBrushLayerState*>(state);
    b->partX = type == kObjectBrush ? 0 : s->partX;
    b->partY = type == kObjectBrush ? 0 : s->partY;
  } else if (type == kObjectAnim) {
    int code = FillAnimLayerState(L, s->id, animFind, animFrame,
                                  static_cast<qvAnimLayerState*>(state));
    if (code != 0) {
      FreeLayerState(L, type, state);
      return code;
    }
  } else if (IsShapeLayerKind(type)) {
    if (FillShapeLayerState(layer, s, type, static_cast<qvShapeLayerState*>(state)) != 0) {
      std::free(state);
      return ERR_MEM;
    }
  }
  out->state = state;
  out->type = type;
  out->baseX = layer->base->x;
  out->baseY = layer->base->y;
  return 0;
}

// The shown object replaced in place: the new base state under the layer's transform (shapes
// are always rendered; pictures at the identity are drawn from their object), the old states
// freed once the render succeeded.
int CommitObject(qvScriptState* L, qvDisplay* display, qvBGPic* bgpic, qvLayer* layer,
                 const qvLayerStyle& s, Prepared* p) {
  qvLayerState* fresh = p->state;
  qvLayerState* oldBase = layer->base;
  qvLayerState* oldPrevious = layer->previous;
  qvLayerState* oldCurrent = layer->current;
  const int32_t oldKind = layer->kind;
  const qvObjectId oldId = layer->id, oldSource = layer->sourceId;

  // A move committed before the object goes with it.
  const int64_t dx = int64_t{oldBase->x} - p->baseX, dy = int64_t{oldBase->y} - p->baseY;
  fresh->x = SaturateToInt32(fresh->x + dx);
  fresh->y = SaturateToInt32(fresh->y + dy);
  if (p->type == kObjectLine) {
    auto* line = static_cast<qvShapeLayerState*>(fresh);
    line->x1 = SaturateToInt32(line->x1 + dx);
    line->y1 = SaturateToInt32(line->y1 + dy);
    line->x2 = SaturateToInt32(line->x2 + dx);
    line->y2 = SaturateToInt32(line->y2 + dy);
  }
  fresh->clipRegion = oldBase->clipRegion;
  fresh->ownsClipRegion = oldBase->ownsClipRegion;
  if (p->type == kObjectLine) {
    fresh->anchoredX = fresh->x;
    fresh->anchoredY = fresh->y;
  } else {
    // Held to the plane, as a move holds it.
    fresh->anchoredX = SaturateToInt32(int64_t{fresh->x} -
                                       TruncateToInt(fresh->width * layer->anchorX));
    fresh->anchoredY = SaturateToInt32(int64_t{fresh->y} -
                                       TruncateToInt(fresh->height * layer->anchorY));
  }
  fresh->drawX = fresh->anchoredX;
  fresh->drawY = fresh->anchoredY;
  fresh->drawWidth = fresh->width;
  fresh->drawHeight = fresh->height;

  layer->kind = p->type;
  // A layer of an object keeps its id while only the part or the frame changes.
  const bool ofObject = IsBrushKind(p->type) || p->type == kObjectAnim ||
                        p->type == kObjectTextObject || p->type == kObjectVectorPath;
  if (s.idGiven || !ofObject) {
    layer->id = ofObject ? s.id : qvObjectId{0, nullptr};
    layer->sourceId = layer->id;
  }
  layer->base = layer->previous = layer->current = fresh;
  int code = 0;
  if (!IsIdentity(layer->transform.matrix) || IsShapeLayerKind(p->type) ||
      p->type == kObjectVectorPath) {
    code = RebuildLayerState(L, display, bgpic, layer, kRebuildTransform);
  } else if (DisplayScalesLayers(display, bgpic)) {
    code = RebuildLayerState(L, display, bgpic, layer, kRebuildScaled | kRebuildNoOldArea);
  }
  if (code != 0) {
    layer->kind = oldKind;
    layer->id = oldId;
    layer->sourceId = oldSource;
    layer->base = oldBase;
    layer->previous = oldPrevious;
    layer->current = oldCurrent;
    // The clip region stays with the old base.
    fresh->clipRegion = nullptr;
    fresh->ownsClipRegion = 0;
    FreeLayerState(L, p->type, fresh);
    p->state = nullptr;
    return code;
  }
  p->state = nullptr;
  oldBase->clipRegion = nullptr;
  oldBase->ownsClipRegion = 0;
  qvLayer old{};
  old.base = oldBase;
  old.previous = oldPrevious;
  old.current = oldCurrent;
  ForEachDistinctState(&old, [&](qvLayerState* st) { FreeLayerState(L, oldKind, st); });
  PurgeLayerCopies(L, PurgeKindOf(oldKind));
  return 0;
}

}  // namespace

void InitLayerStyle(const qvLayer* layer, qvLayerStyle* s) {
  *s = qvLayerStyle{};
  const qvLayerState* base = layer->base;
  s->type = layer->kind;
  s->id = layer->id;
  s->hidden = layer->hidden;
  s->transparency = layer->transparency;
  s->shadow = layer->shadow;
  s->border = layer->border;
  std::copy(layer->filters, layer->filters + kLayerFilterCount, s->filters);
  s->anchorX = layer->anchorX;
  s->anchorY = layer->anchorY;
  s->transform = layer->transform;
  s->x = base->x;
  s->y = base->y;
  s->clipRegion = base->clipRegion;
  s->noClipTransform = layer->noClipTransform;
  if (IsBrushKind(layer->kind)) {
    const auto* b = static_cast<const qvBrushLayerState*>(base);
    s->partX = layer->kind == kObjectBrush ? 0 : b->partX;
    s->partY = layer->kind == kObjectBrush ? 0 : b->partY;
    s->partWidth = base->width;
    s->partHeight = base->height;
  } else if (layer->kind == kObjectAnim) {
    s->frame = static_cast<const qvAnimLayerState*>(base)->frame + 1;
  } else if (layer->kind == kObjectVectorPath) {
    const auto* v = static_cast<const qvVectorLayerState*>(base);
    s->colour = v->colour;
    s->drawStyle = v->drawStyle;
    s->lineJoin = v->lineJoin;
    s->lineCap = v->lineCap;
    s->fillRule = v->fillRule;
    s->dashOffset = v->dashOffset;
    if (v->dashes != nullptr && v->dashCount > 0)
      s->dashes.assign(v->dashes, v->dashes + v->dashCount);
  } else if (IsTextLayoutKind(layer->kind)) {
    const auto* t = static_cast<const qvTextLayoutLayerState*>(base);
    if (t->layout != nullptr) s->text = *t->layout;
    s->textLiteral = t->literal != 0;
  } else if (IsShapeLayerKind(layer->kind)) {
    const auto* sh = static_cast<const qvShapeLayerState*>(base);
    s->colour = sh->colour;
    s->drawStyle = sh->style;
    std::copy(sh->corners, sh->corners + 4, s->corners);
    s->sizeX = base->width;
    s->sizeY = base->height;
    s->radiusA = sh->radiusA;
    s->radiusB = sh->radiusB;
    s->startAngle = sh->startAngle;
    s->endAngle = sh->endAngle;
    s->clockwise = sh->clockwise;
    s->x1 = sh->x1;
    s->y1 = sh->y1;
    s->x2 = sh->x2;
    s->y2 = sh->y2;
    s->thickness = sh->thickness;
    if (sh->vertices != nullptr && sh->vertexCount > 0) {
      s->vertices.assign(sh->vertices, sh->vertices + 2 * static_cast<size_t>(sh->vertexCount));
    }
  }
}

void StartLayerKind(const qvLayer* layer, int32_t type, qvLayerStyle* s) {
  if (type == layer->kind) return;
  s->type = type;
  s->changed |= kRestyleObject;
  if (IsTextLayoutKind(type) && !IsTextLayoutKind(layer->kind)) {
    // A text starts from the text engine's current style, a print from the display's cursor,
    // margins and tabs too; its shadow and edge are the layer's own keys.
    s->text = qvTextLayoutState{};
    s->text.style = *GetTextSettings();
    s->text.style.style &= ~(kStyleEdge | kStyleShadow);
    if (s->text.style.style == 0) s->text.style.style = kStyleNormal;
    s->text.encoding = GetDefaultEncoding();
    s->textLiteral = false;
    if (const qvDisplay* d = CurrentDisplay(); d != nullptr && type == kObjectPrint) {
      s->text.x = kCoordCenter;  // a print's marker
      s->text.cursorX = d->cursorX;
      s->text.cursorY = d->cursorY;
      s->text.marginLeft = d->marginLeft;
      s->text.marginRight = d->marginRight;
      s->text.tabs.assign(d->tabStops, d->tabStops + std::clamp(d->tabCount, 0, 32));
      s->cursorGiven = true;
    }
  }
  if (type == kObjectVectorPath && layer->kind != kObjectVectorPath) {
    // A path starts from the path style's defaults and the draw library's style.
    const qvDrawStyle* current = GetDrawStyle();
    if (current != nullptr) {
      s->drawStyle = *current;
    } else {
      InitDrawStyle(&s->drawStyle);
    }
    s->lineJoin = s->lineCap = s->fillRule = 0;
    s->dashOffset = 0;
    s->dashes.clear();
  }
  if (IsShapeLayerKind(type) && !IsShapeLayerKind(layer->kind)) {
    // A shape starts from the draw library's current style.
    const qvDrawStyle* current = GetDrawStyle();
    if (current != nullptr) {
      s->drawStyle = *current;
    } else {
      InitDrawStyle(&s->drawStyle);
    }
    std::fill(s->corners, s->corners + 4, 0);
    s->thickness = 1;
  }
}

int ApplyLayerStyleCore(qvScriptState* L, qvDisplay* display, qvBGPic* bgpic, qvLayer* layer,
                        qvLayerStyle* s, qvRectList* list) {
  if (s->changed == 0) return 0;
  // Checks first: nothing is committed before they pass.
  Prepared prepared;
  if (s->changed & kRestyleObject) {
    int code = PrepareObject(L, layer, s, &prepared);
    if (code != 0) return code;
  }
  qvTransformBlock transform = s->transform;
  if (s->changed & kRestyleGeometry) {
    transform.anchorX = s->anchorX;
    transform.anchorY = s->anchorY;
    UpdateLayerMatrix(&transform, layer->base->width, layer->base->height);
  }

  bgpic->layersChanged = 1;
  const qvLayerArea before = Bounds(display, bgpic, layer);
  Record(L, list, before);

  // 1, 2: the caches the shadow and the border were drawn into.
  if (s->changed & (kRestyleShadow | kRestyleBorder)) {
    const bool border = (s->changed & kRestyleBorder) != 0;
    ForEachDistinctState(layer, [&](qvLayerState* st) {
      FreeMaskOrAlpha(st->shadowMask);
      st->shadowMask = nullptr;
      if (border) {
        FreePlanes(&st->bordered);
        st->borderOffsetX = st->borderOffsetY = st->borderWidth = st->borderHeight = 0;
      }
    });
    layer->shadow = s->shadow;
    layer->border = s->border;
  }
  // 3: the style fields and the anchors.
  layer->hidden = s->hidden;
  layer->transparency = s->transparency;
  if (s->changed & kRestyleFilters) {
    std::copy(s->filters, s->filters + kLayerFilterCount, layer->filters);
    layer->hasGeometryFilter = HasGeometryFilters(layer->filters) ? 1 : 0;
    ForEachDistinctState(layer, [](qvLayerState* st) {
      FreePlanes(&st->filtered);
      // The shadow of a filtered picture follows it.
      FreeMaskOrAlpha(st->shadowMask);
      st->shadowMask = nullptr;
    });
  }
  bool rebuild = (s->changed & kRestyleGeometry) != 0;
  if (s->changed & kRestyleAnchor) {
    layer->anchorX = layer->transform.anchorX = s->anchorX;
    layer->anchorY = layer->transform.anchorY = s->anchorY;
    // The anchor point stays; the corner follows the anchors, and a render placed by the old
    // anchor is made again.
    MoveLayerState(layer->base, layer, layer->base->x, layer->base->y);
    if (HasDistinctStates(layer)) rebuild = true;
  }
  if (s->changed & kRestyleClip) {
    qvLayerState* base = layer->base;
    if (base->clipRegion != s->clipRegion) {
      if (base->ownsClipRegion) FreeClipRegionNode(L, base->clipRegion);
      base->clipRegion = s->clipRegion;
      base->ownsClipRegion = 0;
      if (HasDistinctStates(layer)) rebuild = true;
    }
    // The rendered states hold the region as the rule made it: a new rule makes them again.
    if (layer->noClipTransform != s->noClipTransform && HasDistinctStates(layer)) rebuild = true;
    layer->noClipTransform = s->noClipTransform;
  }
  // 4: a pure move re-renders nothing.
  if (s->changed & kRestyleMove) {
    const qvLayerState* base = layer->base;
    int32_t nx = base->x, ny = base->y;
    if (s->translateXGiven) {
      nx = SaturateToInt32(int64_t{base->x} + s->translateX);
    } else if (s->xGiven) {
      nx = ResolveCoordX(s->x, base->width, bgpic->width, layer->anchorX);
    }
    if (s->translateYGiven) {
      ny = SaturateToInt32(int64_t{base->y} + s->translateY);
    } else if (s->yGiven) {
      ny = ResolveCoordY(s->y, base->height, bgpic->height, layer->anchorY);
    }
    MoveLayerCore(L, bgpic, layer, nullptr, nx, ny, true, 0, nullptr);
  }
  // 5: geometry; the object change renders it anyway.
  if (s->changed & kRestyleGeometry) layer->transform = transform;
  int code = 0;
  if (rebuild && !(s->changed & kRestyleObject)) {
    code = RebuildLayerState(L, display, bgpic, layer, kRebuildTransform);
  }
  // 6: the object.
  if (code == 0 && (s->changed & kRestyleObject)) {
    code = CommitObject(L, display, bgpic, layer, *s, &prepared);
  }
  if (prepared.state != nullptr) FreeLayerState(L, prepared.type, prepared.state);
  // 7: the place in the list.
  if (s->changed & kRestyleZ) {
    SetLayerZPosCore(bgpic, layer, s->z);
  }
  if (IsUsedByAsyncDraw(layer)) {
    NotifyAsyncDrawObjects(kAsyncDrawLayerRendered, reinterpret_cast<intptr_t>(layer));
  }
  Record(L, list, Bounds(display, bgpic, layer));
  return code;
}

qvRectList* BeginLayerStyles(const qvDisplay* display, bool fromMove) {
  if (display == nullptr || display->outputType == kOutputBGPic) return nullptr;
  if (!fromMove) ResetLayerBatchList();
  return LayerBatchList();
}

void EndLayerStyles(qvScriptState* L, const qvDisplay*, qvBGPic* bgpic, qvRectList* list,
                    bool fromMove) {
  if (bgpic != nullptr) bgpic->layersChanged = 1;
  if (list == nullptr || fromMove) return;
  for (qvLayer* l = bgpic != nullptr ? FirstLayer(bgpic) : nullptr; l != nullptr;
       l = NextLayer(l)) {
    if (l->deferRefresh) return;
  }
  FlushDirtyRects(L, list);
}

int ConvertLayerToBrush(qvScriptState* L, qvDisplay* display, qvBGPic* bgpic, qvLayer* layer,
                        int32_t frame, qvLayerOutput* out) {
  *out = {};
  out->layer = layer;
  if (IsUsedByAsyncDraw(layer)) return ERR_RENDERADLAYER;
  if (IsShapeLayerKind(layer->kind)) {
    // The shape's pixels at the identity, drawn where the layer's corner is.
    qvLayerState* shape = CloneLayerState(layer->kind, layer->base);
    if (shape == nullptr) return ERR_MEM;
    qvTransformBlock identity;
    InitTransformBlock(&identity);
    identity.anchorX = layer->anchorX;
    identity.anchorY = layer->anchorY;
    int code = DrawLayerObject(L, display, layer, shape, identity, kRenderLayer);
    if (code == 0 && shape->render.bitmap == nullptr) code = ERR_MEM;
    if (code != 0) {
      FreeLayerState(L, layer->kind, shape);
      return code;
    }
    const int32_t w = shape->drawWidth, h = shape->drawHeight;
    qvLayerState* state = AllocLayerState(kObjectBrush);
    qvObjectId id{0, nullptr};
    qvBrush* brush = nullptr;
    if (state == nullptr) {
      FreeLayerState(L, layer->kind, shape);
      return ERR_MEM;
    }
    code = AddRasterBrush(&id, true, w, h, shape->render.bitmap, kNoTransparentColour,
                          shape->render.mask, shape->render.alpha, &brush);
    // The brush took the planes (or freed them).
    shape->render = {nullptr, nullptr, nullptr};
    if (code != 0) {
      FreeLayerState(L, layer->kind, shape);
      FreeLayerState(L, kObjectBrush, state);
      return code;
    }
    state->x = SaturateToInt32(int64_t{shape->drawX} + TruncateToInt(w * layer->anchorX));
    state->y = SaturateToInt32(int64_t{shape->drawY} + TruncateToInt(h * layer->anchorY));
    state->width = w;
    state->height = h;
    state->anchoredX = state->drawX = shape->drawX;
    state->anchoredY = state->drawY = shape->drawY;
    state->drawWidth = w;
    state->drawHeight = h;
    FreeLayerState(L, layer->kind, shape);
    qvLayerState* oldBase = layer->base;
    state->clipRegion = oldBase->clipRegion;
    state->ownsClipRegion = oldBase->ownsClipRegion;
    oldBase->clipRegion = nullptr;
    oldBase->ownsClipRegion = 0;
    const int32_t oldKind = layer->kind;
    ForEachDistinctState(layer, [&](qvLayerState* st) { FreeLayerState(L, oldKind, st); });
    layer->kind = kObjectBrush;
    layer->id = layer->sourceId = id;
    layer->base = layer->previous = layer->current = state;
    // Hidden from the script: it lives as long as the layer shows it.
    brush->layerCopy = 1;
    bgpic->layersChanged = 1;
    if (!IsIdentity(layer->transform.matrix) || DisplayScalesLayers(display, bgpic)) {
      code = RebuildLayerState(L, display, bgpic, layer, kRebuildTransform);
      if (code != 0) return code;
    }
  }
  return DrawableLayerPlanes(L, display, layer, frame, out);
}

int DrawableLayerPlanes(qvScriptState* L, qvDisplay* display, qvLayer* layer, int32_t frame,
                        qvLayerOutput* out) {
  *out = {};
  out->layer = layer;
  switch (layer->kind) {
    case kObjectBrush:
    case kObjectBrushPart: {
      qvBrush* brush = nullptr;
      int code = FindBrush(L, layer->id, &brush, kFindLayerCopies | kFindRasterOnly);
      if (code != 0) return code;
      *out = {layer,        brush->bitmap, brush->mask,  brush->alpha,
              brush->width, brush->height, &brush->mask, &brush->alpha};
      return 0;
    }
    case kObjectBGPicPart: {
      qvLayerState* base = layer->base;
      if (base->object.bitmap != nullptr) {
        *out = {layer,
                base->object.bitmap,
                base->object.mask,
                base->object.alpha,
                base->object.bitmap->width,
                base->object.bitmap->height};
        return 0;
      }
      qvBGPic* shown = nullptr;
      if (layer->id.number == -1 && layer->id.handle == nullptr) {
        shown = display != nullptr ? display->bgpic : nullptr;
      } else if (FindBGPic(L, layer->id, &shown, kFindLayerCopies) != 0) {
        shown = nullptr;
      }
      if (shown == nullptr || shown->current.bitmap == nullptr) return ERR_WRONGUSAGE;
      *out = {layer,        shown->current.bitmap, shown->current.mask, shown->current.alpha,
              shown->width, shown->height};
      return 0;
    }
    case kObjectAnim: {
      // Drawing goes into the selected frame of the anim itself (a memory anim's).
      qvAnimView anim;
      int code = FindAnimFrames(L, layer->id, kAnimFindPending, &anim);
      if (code != 0) return code;
      qvBitMap** bitmap = nullptr;
      qvPlane** mask = nullptr;
      qvPlane** alpha = nullptr;
      code = AnimFrameSlots(anim, frame - 1, &bitmap, &mask, &alpha);
      if (code != 0) return code;
      *out = {layer, *bitmap, *mask, *alpha, anim.width, anim.height, mask, alpha};
      return 0;
    }
    default:
      // Text and vector paths have no layer road of their own.
      return ERR_WRONGUSAGE;
  }
}

int LayerDrawnCore(qvScriptState* L, qvDisplay* display, qvBGPic* bgpic, qvLayer* layer,
                   bool maskOrAlpha) {
  bgpic->layersChanged = 1;
  if (IsIdentity(layer->transform.matrix) && !DisplayScalesLayers(display, bgpic) &&
      !HasDistinctStates(layer)) {
    ForEachDistinctState(layer, [&](qvLayerState* st) {
      FreePlanes(&st->filtered);
      FreePlanes(&st->bordered);
      if (maskOrAlpha) {
        FreeMaskOrAlpha(st->shadowMask);
        st->shadowMask = nullptr;
      }
    });
    if (!layer->hidden) RefreshLayerArea(L, bgpic, layer);
    return 0;
  }
  const qvLayerArea before = Bounds(display, bgpic, layer);
  int code = RebuildLayerState(L, display, bgpic, layer, kRebuildTransform);
  Record(L, nullptr, UniteLayerAreas(before, Bounds(display, bgpic, layer)));
  return code;
}

int CreateLayerCore(qvScriptState* L, qvDisplay*, const qvCreateLayerRequest& r) {
  if (r.frames < 0 || (r.mask && r.alpha)) return ERR_WRONGUSAGE;
  // An anim's frames are the anim subsystem's, which the command asks.
  if (r.frames > 0) return ERR_WRONGUSAGE;
  if (r.width < 1 || r.height < 1) return ERR_BADDIMENSIONS;
  qvObjectId id{0, nullptr};
  qvBrush* brush = nullptr;
  int code = AllocBrush(&id, true, r.width, r.height, r.colour, r.mask, r.alpha, r.clear, false,
                        &brush);
  if (code != 0) return code;
  code = DisplayBrushObject(L, id, r.x, r.y);
  if (code != 0) {
    DeleteBrushNode(L, id);
    return code;
  }
  // From now on the brush lives exactly as long as the layer that shows it.
  brush->layerCopy = 1;
  return 0;
}

}  // namespace qv
