// The work of the layers library's commands below the script: the guard, switching layers on and
// off, finding layers and groups, adding objects as layers, reordering, removing and freeing
// layers, their shadow and border blocks and the listing of DumpLayers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/errors.h"
#include "base/support.h"
#include "display/anim_frames.h"
#include "display/async_draw.h"
#include "display/brushes.h"
#include "display/displays.h"
#include "display/output.h"
#include "display/path_render.h"
#include "display/sprites.h"
#include "display/text_objects.h"
#include "layers/anim_layers.h"
#include "layers/layer_refresh.h"
#include "layers/layers.h"
#include "text/layout.h"

namespace qv {

// Compilation stops if these two constants ever differ, so the kLayerDisplayScale bit that
// InsertObjectLayer puts in a request's flags carries the same value as kLayerCreateDisplayScale
// when CreateLayerRecord reads the flags.
static_assert(static_cast<int32_t>(kLayerDisplayScale) ==
                  static_cast<int32_t>(kLayerCreateDisplayScale),
              "one creation flag, two names");

namespace {

// Gives the upper-case word DumpLayersText prints for a layer's kind; any kind without a case here
// prints as "UNKNOWN".
const char* LayerTypeName(int32_t type) {
  switch (type) {
    case kObjectBrush:
      return "BRUSH";
    case kObjectAnim:
      return "ANIM";
    case kObjectNoObject:
      return "NOOBJECT";
    case kObjectTextObject:
      return "TEXTOBJECT";
    case kObjectTextOut:
      return "TEXTOUT";
    case kObjectPrint:
      return "PRINT";
    case kObjectBrushPart:
      return "BRUSHPART";
    case kObjectBGPicPart:
      return "BGPICPART";
    case kObjectBox:
      return "BOX";
    case kObjectCircle:
      return "CIRCLE";
    case kObjectEllipse:
      return "ELLIPSE";
    case kObjectLine:
      return "LINE";
    case kObjectPolygon:
      return "POLYGON";
    case kObjectArc:
      return "ARC";
    case kObjectVectorPath:
      return "VECTORPATH";
    default:
      return "UNKNOWN";
  }
}

// A width or a height below 1 (zero or negative) makes the area empty; RefreshUnion uses this to
// skip a refresh that would cover nothing.
bool IsEmptyArea(const qvLayerArea& a) { return a.width < 1 || a.height < 1; }

// The area a layer covered before and after a change, on the BGPic the display shows.
void RefreshUnion(qvScriptState* L, const qvBGPic* bgpic, const qvLayerArea& before,
                  const qvLayerArea& after) {
  // Only a BGPic the current display shows is refreshed; with no display, or a BGPic not on show,
  // the change is only kept in the layer and nothing is drawn.
  const qvDisplay* d = CurrentDisplay();
  if (d == nullptr || bgpic != d->bgpic) return;
  // One rectangle from UniteLayerAreas covers both the old and the new place, so the pixels the
  // layer left behind and the ones it now covers are redrawn in one refresh.
  qvLayerArea a = UniteLayerAreas(before, after);
  if (!IsEmptyArea(a)) RefreshOrMarkRect(L, a.x, a.y, a.width, a.height);
}

// True as soon as any one layer of the BGPic is in use by an async draw; FreeLayersCore and
// ClearLayersCore then refuse with ERR_REMADLAYER before touching the list.
bool UsedByAsyncDraw(const qvBGPic* bgpic) {
  for (qvLayer* l = FirstLayer(bgpic); l != nullptr; l = NextLayer(l)) {
    if (IsUsedByAsyncDraw(l)) return true;
  }
  return false;
}

}  // namespace

// ---- the guard and switching ----

int CheckLayerGuard(const qvDisplay* d) {
  // The checks come in order: a null display first, then the output type. While output goes to a
  // picture, mask or alpha channel, the error names that selection (an anim target gives
  // ERR_SELECTANIM, any other picture target ERR_SELECTBRUSH). Only for the other output types
  // does layersOn decide between 0 and ERR_NOLAYERS.
  if (d == nullptr) return ERR_WRONGUSAGE;
  switch (d->outputType) {
    case kOutputPicture: {
      const qvBGPic* target = OutputTarget();
      return target != nullptr && target->objectKind == kObjectAnim ? ERR_SELECTANIM
                                                                    : ERR_SELECTBRUSH;
    }
    case kOutputMask:
      return ERR_SELECTMASK;
    case kOutputAlpha:
      return ERR_SELECTALPHACHANNEL;
    default:
      break;
  }
  return d->layersOn ? 0 : ERR_NOLAYERS;
}

// The BGPic the layer commands act on is the selected BGPic while output goes to one, else the
// display's own; a null display gives null.
qvBGPic* CurrentLayerBGPic(const qvDisplay* d) {
  if (d == nullptr) return nullptr;
  if (d->outputType == kOutputBGPic && OutputTarget() != nullptr) return OutputTarget();
  return d->bgpic;
}

int EnableLayersCore(qvScriptState* L, qvDisplay* d) {
  if (d == nullptr) return ERR_WRONGUSAGE;
  // The checks run in this order, so the first condition that fails picks the error; switching on
  // while already on returns 0 and leaves the bitmaps alone.
  if (IsAsyncDrawBusy() != 0) return ERR_LAYERSWITCH;
  if (d->doubleBuffer) return ERR_ENDDOUBLEBUFFER;
  if (d->outputType != kOutputDisplay) return ERR_LAYERSON;
  if (d->bgpic != nullptr && TargetSpriteEntries(d->bgpic) != nullptr) return ERR_NOSPRITES;
  if (d->layersOn) return 0;
  d->layersOn = 1;
  // The window-size bitmap is where layers are composed from now: it starts as the picture, or
  // as the picture with the layers kept while they were off.
  if (d->bgpic == nullptr || d->displayBitmap == nullptr || d->windowBitmap == nullptr) return 0;
  // With layers present, the whole BGPic area is recomposed through RefreshLayerRect. Without
  // layers, the display bitmap is copied into the window bitmap only when both have the same size;
  // otherwise the window bitmap keeps its pixels.
  if (CountBGPicLayers(d->bgpic) > 0) {
    RefreshLayerRect(L, 0, 0, d->bgpic->width, d->bgpic->height);
  } else if (d->windowBitmap->width == d->displayBitmap->width &&
             d->windowBitmap->height == d->displayBitmap->height) {
    BltBitMap(d->displayBitmap, 0, 0, d->windowBitmap, 0, 0, d->displayBitmap->width,
              d->displayBitmap->height);
  }
  return 0;
}

// Switching off clears only the flag: the layers stay in the BGPic's list and no bitmap is
// touched. It is refused while an async draw is busy, for output other than the display, and while
// layerScale is set.
int DisableLayersCore(qvScriptState*, qvDisplay* d) {
  if (d == nullptr) return ERR_WRONGUSAGE;
  if (IsAsyncDrawBusy() != 0) return ERR_LAYERSWITCH;
  if (d->outputType != kOutputDisplay) return ERR_LAYERSON;
  if (d->layerScale) return ERR_NODISLAYERS;
  d->layersOn = 0;
  return 0;
}

// ---- finding layers ----

int FindLayerOrGroup(const qvBGPic* bgpic, const qvLayerArg& arg, int32_t* index, qvLayer** out,
                     bool* isGroup) {
  *out = nullptr;
  *isGroup = false;
  // A name that FindLayerByName does not find as a layer (position 0) is taken as a group name,
  // and *index then serves as a cursor between calls.
  if (arg.kind == qvLayerArg::kName) {
    int32_t position = FindLayerByName(bgpic, arg.name);
    if (position == 0) {
      // A group: the member after the one handed out before.
      qvLayer* found = nullptr;
      qvLayer* after = nullptr;
      int32_t i = 0, n = 0;
      // i counts list positions from 0. The first member at or after *index is handed out, and a
      // later member only records that more remain. Group names compare without case, and a layer
      // with an empty group never matches. Example: members at positions 2 and 5 with *index 0:
      // the first call returns position 2 and sets *index to 3; the second returns 5 and sets
      // *index to -1.
      for (qvLayer* l = FirstLayer(bgpic); l != nullptr; l = NextLayer(l), ++i) {
        if (l->group[0] == '\0' || StrCaseCmp(l->group, arg.name) != 0) continue;
        if (found == nullptr && i >= *index) {
          found = l;
          n = i;
        } else if (found != nullptr) {
          after = l;
          break;
        }
      }
      // Whether no layer carries this group name or none remains past the cursor, the name becomes
      // the error string and the result is ERR_FINDLAYER.
      if (found == nullptr) {
        SetErrorString(arg.name);
        return ERR_FINDLAYER;
      }
      *isGroup = true;
      *index = after != nullptr ? n + 1 : -1;
      *out = found;
      return 0;
    }
    *out = GetLayerByIndex(bgpic, position);
    *index = -1;
    return 0;
  }
  // Any other kind of argument goes through FindLayer alone. A single layer always sets *index to
  // -1, so a collecting loop stops after it; a position with no layer gives ERR_LAYERRANGE.
  int32_t position = 0;
  int code = FindLayer(bgpic, arg, &position);
  if (code != 0) return code;
  *out = GetLayerByIndex(bgpic, position);
  *index = -1;
  return *out != nullptr ? 0 : ERR_LAYERRANGE;
}

// FindLayerOrGroup is called with the shared cursor until the cursor comes back as -1. A single
// layer therefore fills one slot, and a group fills one slot per member in list order. More
// members than capacity gives ERR_INTERNAL, and a finder error passes through; in both cases
// *count keeps the slots already filled.
int CollectLayerOrGroup(const qvBGPic* bgpic, const qvLayerArg& arg, qvLayer** out,
                        int32_t capacity, int32_t* count) {
  *count = 0;
  int32_t index = 0;
  do {
    qvLayer* layer = nullptr;
    bool isGroup = false;
    int code = FindLayerOrGroup(bgpic, arg, &index, &layer, &isGroup);
    if (code != 0) return code;
    if (*count == capacity) return ERR_INTERNAL;
    out[(*count)++] = layer;
  } while (index != -1);
  return 0;
}

// Looks up through FindLayer only, with no group lookup, so the result is at most one layer.
int ResolveLayer(const qvBGPic* bgpic, const qvLayerArg& arg, qvLayer** out) {
  int32_t position = 0;
  int code = FindLayer(bgpic, arg, &position);
  if (code != 0) return code;
  *out = GetLayerByIndex(bgpic, position);
  return *out != nullptr ? 0 : ERR_LAYERRANGE;
}

// ---- adding objects ----

namespace {

// A shape layer's state takes the shape's parameters, its style and a copy of its points.
int FillShapeState(const qvShapeParams& p, qvShapeLayerState* s) {
  s->colour = p.colour;
  // With no style given, the state gets InitDrawStyle's defaults.
  if (p.style != nullptr) {
    s->style = *p.style;
  } else {
    InitDrawStyle(&s->style);
  }
  // All four corners are copied whatever the shape kind.
  std::copy(p.corners, p.corners + 4, s->corners);
  s->radiusA = p.radiusX;
  s->radiusB = p.radiusY;
  s->startAngle = p.startAngle;
  s->endAngle = p.endAngle;
  s->clockwise = p.clockwise ? 1 : 0;
  // The points are stored as interleaved x, y doubles: 3 points take 6 doubles. vertexCount is set
  // only after the allocation succeeds; on ERR_MEM the caller frees the state.
  if (p.points != nullptr && p.pointCount > 0) {
    s->vertices = static_cast<double*>(std::malloc(sizeof(double) * 2 * size_t(p.pointCount)));
    if (s->vertices == nullptr) return ERR_MEM;
    for (size_t i = 0; i < size_t(p.pointCount); ++i) {
      s->vertices[2 * i] = p.points[i].x;
      s->vertices[2 * i + 1] = p.points[i].y;
    }
    s->vertexCount = p.pointCount;
  }
  return 0;
}

// A vector-path layer's state takes the request's path style, draw style, colour, extents and
// copies of its segments and dashes.
int FillVectorState(const qvPathRender& r, qvVectorLayerState* s) {
  s->colour = r.colour;
  s->lineJoin = r.pathStyle.join;
  s->lineCap = r.pathStyle.cap;
  s->fillRule = r.pathStyle.fillRule;
  s->dashOffset = r.pathStyle.dashOffset;
  s->drawStyle = r.drawStyle;
  s->extentsX = r.extentsX;
  s->extentsY = r.extentsY;
  // The path's byte stream is copied as it is; an empty stream or dash list leaves that field
  // unset.
  if (!r.stream.empty()) {
    s->pathData = static_cast<uint8_t*>(std::malloc(r.stream.size()));
    if (s->pathData == nullptr) return ERR_MEM;
    std::memcpy(s->pathData, r.stream.data(), r.stream.size());
    s->pathLength = r.stream.size();
  }
  if (!r.dashes.empty()) {
    // If this allocation fails, the path bytes already copied stay in the state, and the caller
    // frees the whole state.
    s->dashes = static_cast<double*>(std::malloc(r.dashes.size() * sizeof(double)));
    if (s->dashes == nullptr) return ERR_MEM;
    std::copy(r.dashes.begin(), r.dashes.end(), s->dashes);
    s->dashCount = static_cast<int32_t>(r.dashes.size());
  }
  return 0;
}

}  // namespace

int AddObjectLayerCore(qvScriptState* L, const qvObjectLayerArgs& a) {
  qvDisplay* d = CurrentDisplay();
  qvBGPic* bgpic = CurrentLayerBGPic(d);
  // A fresh state is allocated only when there is a BGPic to hold the layer; the type-specific
  // filling below runs only when that allocation gave a state.
  qvLayerState* state = bgpic != nullptr ? AllocLayerState(a.kind) : nullptr;
  qvLayerRequest r;
  r.bgpic = bgpic;
  r.display = d;
  r.type = a.kind;
  r.objectId = a.id;
  r.x = a.x;
  r.y = a.y;
  r.width = a.width;
  r.height = a.height;
  r.transform = a.transform;
  r.options = a.options;
  r.state = state;
  r.bitmap = a.bitmap;
  r.mask = a.mask;
  r.alpha = a.alpha;
  r.insertPos = a.insertPos;
  r.flags = a.flags;
  // With no BGPic, the planes handed in are freed here before the function returns ERR_WRONGUSAGE.
  if (bgpic == nullptr) {
    FreeBitMap(a.bitmap);
    FreeMaskOrAlpha(a.mask);
    FreeMaskOrAlpha(a.alpha);
    return ERR_WRONGUSAGE;
  }
  if (state != nullptr) {
    state->x = a.x;
    state->y = a.y;
    state->width = a.width;
    state->height = a.height;
    // Brush and part layers keep the source offset of the pixels they show as partX/partY.
    if (a.kind == kObjectBrush || a.kind == kObjectBrushPart || a.kind == kObjectBGPicPart) {
      auto* b = static_cast<qvBrushLayerState*>(state);
      b->partX = a.srcX;
      b->partY = a.srcY;
    }
    if (IsShapeLayerKind(a.kind) && a.shape != nullptr) {
      auto* shape = static_cast<qvShapeLayerState*>(state);
      int code = FillShapeState(*a.shape, shape);
      // A line keeps its end points and thickness beside the shape fields common to all shapes.
      if (a.kind == kObjectLine) {
        shape->x1 = a.lineX1;
        shape->y1 = a.lineY1;
        shape->x2 = a.lineX2;
        shape->y2 = a.lineY2;
        shape->thickness = a.lineThickness;
      }
      if (code != 0) {
        FreeLayerState(L, a.kind, state);
        return code;
      }
    }
    if (a.kind == kObjectVectorPath && a.path != nullptr) {
      int code = FillVectorState(*a.path, static_cast<qvVectorLayerState*>(state));
      if (code != 0) {
        FreeLayerState(L, a.kind, state);
        return code;
      }
    }
    if (IsTextLayoutKind(a.kind) && a.textLayout != nullptr) {
      auto* t = static_cast<qvTextLayoutLayerState*>(state);
      // The layout is copied into a new block; the nothrow new turns an allocation failure into
      // ERR_MEM instead of an exception.
      t->layout = new (std::nothrow) qvTextLayoutState(*a.textLayout);
      if (t->layout == nullptr) {
        FreeLayerState(L, a.kind, state);
        FreeBitMap(a.bitmap);
        FreeMaskOrAlpha(a.mask);
        FreeMaskOrAlpha(a.alpha);
        return ERR_MEM;
      }
      t->literal = a.textLiteral ? 1 : 0;
      t->blockX = a.textOffsetX;
      t->blockY = a.textOffsetY;
      t->laidScaleX = a.textScaleX;
      t->laidScaleY = a.textScaleY;
    }
    if (a.kind == kObjectAnim) {
      // The anim state is filled through the pending-anim finder. The frame's planes then move
      // from state->object into the request, and state->object is cleared so the state does not
      // hold them a second time.
      int code = FillAnimLayerState(L, a.id, kAnimFindPending, a.frame,
                                    static_cast<qvAnimLayerState*>(state));
      if (code != 0) {
        FreeLayerState(L, a.kind, state);
        return code;
      }
      // A disk anim's decoded frame is the state's own.
      r.bitmap = state->object.bitmap;
      r.mask = state->object.mask;
      r.alpha = state->object.alpha;
      state->object = {};
    }
  }
  return CreateLayerRecord(L, r, nullptr);
}

int InsertObjectLayer(qvScriptState* L, qvDisplay* d, int32_t position, int32_t type, qvObjectId id,
                      int32_t x, int32_t y, bool hidden) {
  // A negative position is refused. Position 0, or one past count + 1, appends the layer: with 3
  // layers, position 0 or 9 becomes 4.
  if (position < 0) return ERR_INVINSERT;
  qvBGPic* bgpic = CurrentLayerBGPic(d);
  const int32_t count = CountBGPicLayers(bgpic);
  if (position == 0 || position > count + 1) position = count + 1;
  switch (type) {
    case kObjectBrush: {
      qvBrush* brush = nullptr;
      int code = FindBrush(L, id, &brush, 0);
      if (code != 0) return code;
      qvObjectLayerArgs a;
      a.kind = kObjectBrush;
      a.id = id;
      // The coordinates are resolved against the object's size and the BGPic's size with anchor
      // 0.0.
      a.x = ResolveCoordX(x, brush->width, bgpic->width, 0.0);
      a.y = ResolveCoordY(y, brush->height, bgpic->height, 0.0);
      a.width = brush->width;
      a.height = brush->height;
      a.insertPos = position;
      // Each kind is created with display scaling and without its own refresh. A shown layer is
      // refreshed once, after creation, below.
      a.flags = kLayerDisplayScale | kLayerNoRefresh | (hidden ? kLayerHidden : 0);
      code = AddObjectLayerCore(L, a);
      if (code != 0) return code;
      break;
    }
    case kObjectAnim: {
      // Its first frame.
      qvAnimView anim;
      int code = FindAnimFrames(L, id, 0, &anim);
      if (code != 0) return code;
      qvObjectLayerArgs a;
      a.kind = kObjectAnim;
      a.id = id;
      a.x = ResolveCoordX(x, anim.width, bgpic->width, 0.0);
      a.y = ResolveCoordY(y, anim.height, bgpic->height, 0.0);
      a.width = anim.width;
      a.height = anim.height;
      a.insertPos = position;
      a.flags = kLayerDisplayScale | kLayerNoRefresh | (hidden ? kLayerHidden : 0);
      code = AddObjectLayerCore(L, a);
      if (code != 0) return code;
      break;
    }
    case kObjectTextObject: {
      qvTextObject* object = nullptr;
      int code = FindTextObject(L, id, 0, &object);
      if (code != 0) return code;
      qvObjectLayerArgs a;
      a.kind = kObjectTextObject;
      a.id = id;
      // The text object's offsets are added in 64 bits and saturated, so a large offset clamps at
      // the int32 limits instead of wrapping round.
      a.x = SaturateToInt32(int64_t{ResolveCoordX(x, object->width, bgpic->width, 0.0)} +
                            object->xOffset);
      a.y = SaturateToInt32(int64_t{ResolveCoordY(y, object->height, bgpic->height, 0.0)} +
                            object->yOffset);
      a.width = object->width;
      a.height = object->height;
      a.insertPos = position;
      a.flags = kLayerDisplayScale | kLayerNoRefresh | (hidden ? kLayerHidden : 0);
      code = AddObjectLayerCore(L, a);
      if (code != 0) return code;
      break;
    }
    default:
      return ERR_WRONGUSAGE;
  }
  // The new layer is fetched by the position it was inserted at, and its area is refreshed only
  // when it is shown and has a current state.
  qvLayer* layer = GetLayerByIndex(bgpic, position);
  if (layer == nullptr) return ERR_LAYERRANGE;
  if (!hidden && layer->current != nullptr) {
    RefreshLayerArea(L, bgpic, layer);
  }
  return 0;
}

// ---- showing and hiding ----

void ShowHideLayersCore(qvScriptState* L, qvDisplay* d, qvLayer* const* layers, int32_t count,
                        bool isGroup, int32_t x, int32_t y, bool hidden) {
  qvBGPic* bgpic = CurrentLayerBGPic(d);
  // Where the members go: the offset of the resolved position from where they stand.
  int32_t offsetX = 0, offsetY = 0;
  // Members move only when showing, and only when at least one coordinate is given; hiding ignores
  // x and y.
  const bool move = !hidden && (x != kLayerKeepPosition || y != kLayerKeepPosition);
  if (move && count > 0) {
    qvLayerArea box{};
    double anchorX = 0.0, anchorY = 0.0;
    int32_t originX = 0, originY = 0;
    // A group moves as one block: its box is the union of the members' anchored rectangles, its
    // origin is the box's corner, and anchor 0 is used. A single layer uses its base rectangle and
    // its own anchor.
    if (isGroup) {
      for (int32_t i = 0; i < count; ++i) {
        const qvLayerState* b = layers[i]->base;
        box = UniteLayerAreas(box, {b->anchoredX, b->anchoredY, b->width, b->height});
      }
      originX = box.x;
      originY = box.y;
    } else {
      const qvLayerState* b = layers[0]->base;
      box = {b->x, b->y, b->width, b->height};
      anchorX = layers[0]->anchorX;
      anchorY = layers[0]->anchorY;
      originX = b->x;
      originY = b->y;
    }
    if (x != kLayerKeepPosition) {
      // Every member moves by the same offset, so the group keeps its arrangement. Example: box at
      // x 40 resolved to x 100 gives offsetX 60, and a member at 50 goes to 110.
      offsetX = ResolveCoordX(x, box.width, bgpic->width, anchorX) - originX;
    }
    if (y != kLayerKeepPosition) {
      offsetY = ResolveCoordY(y, box.height, bgpic->height, anchorY) - originY;
    }
  }
  bgpic->layersChanged = 1;
  // Unless output goes to a BGPic, MoveLayerCore gathers its dirty rectangles in the shared batch
  // list, cleared first, and they are flushed once after all members have moved.
  const bool batch = d->outputType != kOutputBGPic;
  qvRectList* list = batch ? LayerBatchList() : nullptr;
  if (list != nullptr) ResetLayerBatchList();
  for (int32_t i = 0; i < count; ++i) {
    qvLayer* layer = layers[i];
    // Hiding a layer that is hidden already changes no pixel.
    const bool unseen = layer->hidden && hidden;
    layer->hidden = hidden ? 1 : 0;
    if (move) {
      MoveLayerCore(L, bgpic, layer, nullptr, layer->base->x + offsetX, layer->base->y + offsetY,
                    false, 0, list);
    } else {
      MoveLayerCore(L, bgpic, layer, nullptr, kLayerKeepPosition, kLayerKeepPosition, unseen, 0,
                    list);
    }
  }
  if (list != nullptr) FlushDirtyRects(L, list);
}

// ---- order, removal, freeing ----

bool SetLayerZPosCore(qvBGPic* bgpic, qvLayer* layer, int32_t position) {
  // Positions count from 1, and a layer not found in the list changes nothing. Position 1 moves
  // the layer to the head, 0 or past count to the tail, anything else to that index. The result is
  // false, with layersChanged left as it was, when the layer already stands there.
  const int32_t from = GetLayerPosition(bgpic, layer);
  const int32_t count = CountBGPicLayers(bgpic);
  if (from < 0) return false;
  if (position == 1) {
    if (from == 1) return false;
    RemoveListNode(&layer->node);
    AddListHead(&bgpic->layers, &layer->node);
  } else if (position == 0 || position > count) {
    if (from == count) return false;
    RemoveListNode(&layer->node);
    AddListTail(&bgpic->layers, &layer->node);
  } else {
    if (position == from) return false;
    // at is fetched before the layer is unlinked. Moving down, the layer goes in after at: with 5
    // layers, from 2 to 4, at is the old fourth layer, and after removal it sits third, so the
    // layer lands at 4. Moving up, the layer goes in after at's predecessor, that is before at,
    // and takes its index.
    qvLayer* at = GetLayerByIndex(bgpic, position);
    RemoveListNode(&layer->node);
    if (from < position) {
      InsertListNode(&bgpic->layers, &layer->node, &at->node);
    } else {
      qvNode* pred = at->node.prev;
      // The head's predecessor is the list header itself: insert at the head.
      InsertListNode(&bgpic->layers, &layer->node,
                     pred == reinterpret_cast<qvNode*>(&bgpic->layers) ? nullptr : pred);
    }
  }
  bgpic->layersChanged = 1;
  return true;
}

int RemoveLayersCore(qvScriptState* L, qvDisplay* d, qvLayer* const* layers, int32_t count) {
  // Every layer is checked for async use before any is removed, so either all the layers are
  // removed or none are.
  for (int32_t i = 0; i < count; ++i) {
    if (IsUsedByAsyncDraw(layers[i])) return ERR_REMADLAYER;
  }
  qvBGPic* bgpic = CurrentLayerBGPic(d);
  for (int32_t i = 0; i < count; ++i) {
    // A layer that is no longer in this BGPic's list is skipped.
    if (GetLayerPosition(bgpic, layers[i]) < 0) continue;
    DeleteLayerRecord(L, bgpic, layers[i], false);
  }
  bgpic->layersChanged = 1;
  return 0;
}

int FreeLayersCore(qvScriptState* L, qvDisplay* d, bool keep) {
  qvBGPic* bgpic = CurrentLayerBGPic(d);
  // Keeping is only allowed for the display's own BGPic.
  if (UsedByAsyncDraw(bgpic)) return ERR_REMADLAYER;
  const bool ownTarget = bgpic == d->bgpic;
  if (keep && !ownTarget) return ERR_WRONGUSAGE;
  bgpic->layersChanged = 1;
  const int32_t w = bgpic->width, h = bgpic->height;
  const bool buffers = d->displayBitmap != nullptr && d->windowBitmap != nullptr &&
                       d->windowBitmap->width == d->displayBitmap->width &&
                       d->windowBitmap->height == d->displayBitmap->height;
  // With keep, the layers are composed into the window bitmap and that is copied into the display
  // bitmap, so their pixels become the background. This happens only when layers exist and both
  // buffers have the same size; the list is freed in either case.
  if (keep) {
    // The layers' pixels become the background beneath whatever comes next.
    if (buffers && CountBGPicLayers(bgpic) > 0) {
      RedrawLayers(L, d, bgpic, d->windowBitmap, 0, 0, w, h, 0, kRecomposeAll);
      BltBitMap(d->windowBitmap, 0, 0, d->displayBitmap, 0, 0, w, h);
    }
    FreeLayerList(L, bgpic, true, true);
    return 0;
  }
  // Without keep, the list is freed. For the display's own BGPic, display output copies the plain
  // picture back into the window bitmap and refreshes the whole picture, while BGPic output marks
  // the whole area dirty. Layers of another BGPic are freed without any refresh.
  FreeLayerList(L, bgpic, true, true);
  if (!ownTarget) return 0;
  if (d->outputType == kOutputDisplay) {
    if (buffers) BltBitMap(d->displayBitmap, 0, 0, d->windowBitmap, 0, 0, w, h);
    RefreshDisplayRect(d->displayBitmap, 0, 0, d, 0, 0, w, h,
                       kRefreshStretch | kRefreshWholePicture);
  } else if (d->outputType == kOutputBGPic) {
    AddDirtyRect(0, 0, w, h);
  }
  return 0;
}

int ClearLayersCore(qvScriptState* L, qvDisplay* d) {
  qvBGPic* bgpic = CurrentLayerBGPic(d);
  if (bgpic == nullptr) return 0;
  if (UsedByAsyncDraw(bgpic)) return ERR_REMADLAYER;
  // A selected BGPic is drawn at the selection's end: what its layers covered is marked for it.
  if (d->outputType == kOutputBGPic) {
    for (qvLayer* l = FirstLayer(bgpic); l != nullptr; l = NextLayer(l)) {
      if (!l->hidden) RefreshLayerArea(L, bgpic, l);
    }
  }
  FreeLayerList(L, bgpic, true, true);
  // Display output then redraws the whole display.
  if (d->outputType == kOutputDisplay) RedrawDisplay(L, d, 0);
  return 0;
}

int UndoCore(qvScriptState* L, qvDisplay* d, int32_t type, qvObjectId id, int32_t level,
             bool noRefresh) {
  qvBGPic* bgpic = CurrentLayerBGPic(d);
  int32_t seen = 0;
  // The walk goes from the tail (the topmost layer) back toward the head and stops at the list
  // header, whose prev is null. Only layers matching the kind and both parts of the id count.
  for (qvNode* n = bgpic->layers.tailPred; n != nullptr && n->prev != nullptr; n = n->prev) {
    qvLayer* l = LayerOfNode(n);
    if (l->kind != type || l->sourceId.number != id.number || l->sourceId.handle != id.handle) {
      continue;
    }
    // The level-th match from the top is removed: with three matches, level 2 removes the second
    // from the top, and a level of 1 or less removes the topmost. If nothing matches, the result
    // is still 0.
    if (++seen < level) continue;
    if (IsUsedByAsyncDraw(l)) return ERR_REMADLAYER;
    DeleteLayerRecord(L, bgpic, l, noRefresh);
    return 0;
  }
  return 0;
}

// ---- shadow and border ----

void SetLayerShadowCore(qvScriptState* L, qvBGPic* bgpic, qvLayer* layer,
                        const qvShadowBlock& shadow) {
  // Nothing happens when the shadow is off before and after. The bounds are taken before the
  // change so that the area the old shadow covered is redrawn too.
  if (!layer->shadow.on && !shadow.on) return;
  bgpic->layersChanged = 1;
  qvLayerArea before = GetLayerBounds(CurrentDisplay(), bgpic, layer, layer->current);
  // Every distinct state drops its cached shadow mask so it is rebuilt for the new block.
  // Switching off clears only the on flag and keeps the rest of the old block.
  ForEachDistinctState(layer, [](qvLayerState* s) {
    FreeMaskOrAlpha(s->shadowMask);
    s->shadowMask = nullptr;
  });
  if (shadow.on) {
    layer->shadow = shadow;
  } else {
    layer->shadow.on = 0;
  }
  if (layer->hidden) return;
  RefreshUnion(L, bgpic, before, GetLayerBounds(CurrentDisplay(), bgpic, layer, layer->current));
}

void SetLayerBorderCore(qvScriptState* L, qvBGPic* bgpic, qvLayer* layer,
                        const qvBorderBlock& border) {
  // A border change drops the bordered planes and also the shadow mask, because with the border on
  // the shadow's rectangle is the bordered one.
  if (!layer->border.on && !border.on) return;
  bgpic->layersChanged = 1;
  qvLayerArea before = GetLayerBounds(CurrentDisplay(), bgpic, layer, layer->current);
  ForEachDistinctState(layer, [](qvLayerState* s) {
    FreeBitMap(s->bordered.bitmap);
    FreeMaskOrAlpha(s->bordered.mask);
    FreeMaskOrAlpha(s->bordered.alpha);
    s->bordered = {};
    FreeMaskOrAlpha(s->shadowMask);
    s->shadowMask = nullptr;
  });
  if (border.on) {
    layer->border = border;
  } else {
    layer->border.on = 0;
  }
  if (layer->hidden) return;
  RefreshUnion(L, bgpic, before, GetLayerBounds(CurrentDisplay(), bgpic, layer, layer->current));
}

// ---- inspecting ----

std::string DumpLayersText(const qvBGPic* bgpic, int32_t which) {
  std::string text;
  char line[1024];
  std::snprintf(line, sizeof(line),
                "LAYER SYSTEM INFO - BGPIC: %d (%p)\nsizeof(qvLayer): %d\nLayers: %d\n",
                bgpic->header.id, bgpic->header.handle, static_cast<int>(sizeof(qvLayer)),
                CountBGPicLayers(bgpic));
  text += line;
  int32_t position = 1;
  for (qvLayer* l = FirstLayer(bgpic); l != nullptr; l = NextLayer(l), ++position) {
    // which 1 lists each layer's previous state, 2 its current state, any other value its base
    // state. Each value is printed with its draw counterpart in parentheses, and Visible is 1 for
    // a layer that is not hidden.
    const qvLayerState* s = which == 1 ? l->previous : which == 2 ? l->current : l->base;
    // snprintf cuts a line longer than the 1024-byte buffer, such as one with a very long name.
    std::snprintf(line, sizeof(line),
                  "(%d) %s #%d (%p / \"%s\") - X: %d (%d) - Y: %d (%d) - Width: %d (%d) - "
                  "Height: %d (%d) - Visible: %d\n",
                  position, LayerTypeName(l->kind), l->id.number, l->id.handle,
                  l->name != nullptr ? l->name : "", s->x, s->drawX, s->y, s->drawY, s->width,
                  s->drawWidth, s->height, s->drawHeight, l->hidden ? 0 : 1);
    text += line;
  }
  return text;
}

int32_t GetLayerAtPosCore(const qvBGPic* bgpic, int32_t x, int32_t y, const char** name) {
  *name = "";
  // The walk starts with the topmost layer, and position counts down from count, so the first hit
  // is the one drawn on top.
  int32_t position = CountBGPicLayers(bgpic);
  for (qvNode* n = bgpic->layers.tailPred; n != nullptr && n->prev != nullptr;
       n = n->prev, --position) {
    const qvLayer* l = LayerOfNode(n);
    const qvLayerState* s = l->current;
    // Layers without a current state and NOOBJECT layers are passed over.
    if (s == nullptr || l->kind == kObjectNoObject) continue;
    const qvWholeRect r = LayerWholeRect(s);
    // The test is half-open: a rectangle at x 10 with width 5 is hit from 10 to 14 but not at 15.
    // With no hit the result is 0 and the name stays empty; a hit on an unnamed layer also leaves
    // the name empty.
    if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) {
      if (l->name != nullptr) *name = l->name;
      return position;
    }
  }
  return 0;
}

}  // namespace qv
