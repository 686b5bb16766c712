// The layer system's record: the walks over the layer lists that the core, the image engine and
// the display code need, registered with the core at the layers library's open.
#include "core/layer_system.h"

#include <algorithm>

#include "base/errors.h"
#include "base/support.h"
#include "core/attribute_table.h"
#include "display/anim_frames.h"
#include "display/bgpics.h"
#include "display/clip_regions.h"
#include "display/displays.h"
#include "display/text_objects.h"
#include "layers/anim_layers.h"
#include "layers/compositor.h"
#include "layers/layer_collision.h"
#include "layers/layer_draw.h"
#include "layers/layer_refresh.h"
#include "layers/layer_style.h"
#include "layers/layers.h"

namespace qv {

namespace {

bool LayerMatches(const qvLayerHead* layer, int32_t kind, qvObjectId id) {
  bool kindMatches = layer->kind == kind ||
                     (kind == kObjectBrush && layer->kind == kObjectBrushPart) ||
                     (kind != kObjectBrush && layer->kind == kObjectNoObject);
  return kindMatches && layer->id.number == id.number && layer->id.handle == id.handle;
}

template <typename Visit>
void ForEachLayer(Visit visit) {
  for (qvObjectHeader* h = *BGPicListHead(); h != nullptr; h = h->next) {
    auto* bgpic = reinterpret_cast<qvBGPic*>(h);
    for (qvNode* n = bgpic->layers.head; n != nullptr && n->next != nullptr; n = n->next) {
      if (!visit(reinterpret_cast<qvLayerHead*>(n))) return;
    }
  }
}

// The plug's name look-up: the layers of the BGPic that the current display shows.
int32_t LayerByName(const char* name) {
  const qvDisplay* d = CurrentDisplay();
  return d != nullptr && d->bgpic != nullptr ? FindLayerByName(d->bgpic, name) : 0;
}

bool IsLayerAttribute(int32_t a) {
  switch (a) {
    case attr::kWidth:
    case attr::kHeight:
    case attr::kLayers:
    case attr::kXPos:
    case attr::kYPos:
    case attr::kType:
    case attr::kVisible:
    case attr::kNumFrames:
    case attr::kCurFrame:
    case attr::kLayerId:
    case attr::kText:
    case attr::kFrameDelay:
    case attr::kGroup:
    case attr::kRawXPos:
    case attr::kRawYPos:
    case attr::kRawWidth:
    case attr::kRawHeight:
    case attr::kZPos:
      return true;
    default:
      return attr::IsFontAttribute(a);
  }
}

// A layer of the BGPic whose layers the commands address, by its position or its name. The
// position and size are the drawn ones (the draw rectangle of what the display shows) except the
// raw position, which is where the script put the anchor point, and the raw size, the object's
// before its transform.
int32_t LayerAttribute(const qvAttrQuery& q, qvAttrAnswer* out) {
  const qvDisplay* d = CurrentDisplay();
  const qvBGPic* bgpic = CurrentLayerBGPic(d);
  int32_t position = q.id.number;
  if (q.name != nullptr) {
    position = bgpic != nullptr ? FindLayerByName(bgpic, q.name) : 0;
    if (position == 0) {
      SetErrorString(q.name);
      return ERR_FINDLAYER;
    }
  }
  const qvLayer* layer = bgpic != nullptr ? GetLayerByIndex(bgpic, position) : nullptr;
  if (layer == nullptr) return ERR_LAYERRANGE;
  const qvLayerState* base = layer->base;
  const qvLayerState* shown = layer->current;
  const bool anim = layer->kind == kObjectAnim;
  const auto* frames = anim ? static_cast<const qvAnimLayerState*>(shown) : nullptr;
  // A shape's render may hold only what shows of it: the whole picture's rectangle answers.
  const qvWholeRect drawn = LayerWholeRect(shown);
  switch (q.attribute) {
    case attr::kWidth:
      out->Number(static_cast<double>(drawn.width));
      return 0;
    case attr::kHeight:
      out->Number(static_cast<double>(drawn.height));
      return 0;
    case attr::kXPos:
      out->Number(static_cast<double>(drawn.x));
      return 0;
    case attr::kYPos:
      out->Number(static_cast<double>(drawn.y));
      return 0;
    case attr::kRawXPos:
      out->Number(base->x);
      return 0;
    case attr::kRawYPos:
      out->Number(base->y);
      return 0;
    case attr::kRawWidth:
      out->Number(base->width);
      return 0;
    case attr::kRawHeight:
      out->Number(base->height);
      return 0;
    case attr::kLayers:
      out->Number(CountBGPicLayers(bgpic));
      return 0;
    case attr::kType:
      out->Number(layer->kind);
      return 0;
    case attr::kVisible:
      out->Number(layer->hidden ? 0 : 1);
      return 0;
    case attr::kNumFrames:
      out->Number(frames != nullptr ? frames->frameCount : 1);
      return 0;
    case attr::kCurFrame:
      out->Number(frames != nullptr ? frames->frame + 1 : 1);
      return 0;
    case attr::kLayerId:
      out->Id(layer->id);
      return 0;
    case attr::kFrameDelay: {
      // The delay of the frame an anim layer shows.
      qvAnimView view;
      const bool found = anim && FindAnimFrames(q.L, layer->id, kAnimFindPending, &view) == 0;
      out->Number(found ? AnimFrameDelayMs(view, frames->frame) : 0);
      return 0;
    }
    case attr::kGroup:
      out->Text(layer->group);
      return 0;
    case attr::kZPos:
      out->Number(position);
      return 0;
    default:
      break;
  }
  // A text object's layer answers with the object it shows (a copy kept for it included).
  if (layer->kind == kObjectTextObject &&
      (q.attribute == attr::kText || attr::IsFontAttribute(q.attribute))) {
    qvTextObject* object = nullptr;
    int code = FindTextObject(q.L, layer->id, kFindTextLayerCopies, &object);
    if (code != 0) return code;
    if (q.attribute == attr::kText) {
      out->Text(object->layout->text.c_str());
      return 0;
    }
    return AnswerFontAttribute(object->layout->style.font, q.attribute, out);
  }
  // A text output or print layer answers with what its block was laid out from, as
  // GetLayerStyle reads it.
  if ((layer->kind == kObjectTextOut || layer->kind == kObjectPrint) &&
      (q.attribute == attr::kText || attr::IsFontAttribute(q.attribute))) {
    const auto* t = static_cast<const qvTextLayoutLayerState*>(base);
    const qvTextLayoutState* laid = t->layout;
    if (q.attribute == attr::kText) {
      out->Text(laid != nullptr ? laid->text.c_str() : (t->text != nullptr ? t->text : ""));
      return 0;
    }
    const qvFont* font = laid != nullptr ? laid->style.font : nullptr;
    return AnswerFontAttribute(font != nullptr ? font : GetDefaultFont(), q.attribute, out);
  }
  return IsLayerAttribute(q.attribute) ? ERR_UNSUPPORTEDFEAT : ERR_UNKNOWNATTR;
}

// The compositor: a target with layers on a display that shows them is recomposed with them,
// anything else as its picture and its sprites.
void ComposeWithLayers(qvScriptState* L, qvDisplay* display, qvBGPic* target, qvBitMap* dst,
                       int32_t x, int32_t y, int32_t width, int32_t height, int32_t flags,
                       int32_t mode) {
  const bool layers = target != nullptr && FirstLayer(target) != nullptr &&
                      (display == nullptr || display->layersOn);
  if (!layers) {
    ComposeTarget(L, display, target, dst, x, y, width, height, flags, mode);
    return;
  }
  // Sprites never stand on a target with layers: the halves around a blit are one recompose.
  if (mode == kRecomposeAbove) return;
  // The display's bitmap holds what lies beneath its layers.
  int32_t from = display != nullptr && target == display->bgpic ? kRedrawFromDisplayBitmap : 0;
  // Cut to the target here: the compositor refuses a rectangle that starts off it.
  int64_t x1 = std::max<int64_t>(x, 0), y1 = std::max<int64_t>(y, 0);
  int64_t x2 = std::min<int64_t>(int64_t{x} + width, target->width);
  int64_t y2 = std::min<int64_t>(int64_t{y} + height, target->height);
  if (x2 <= x1 || y2 <= y1) return;
  Redraw(L, display, target, dst, static_cast<int32_t>(x1), static_cast<int32_t>(y1),
         static_cast<int32_t>(x2 - x1), static_cast<int32_t>(y2 - y1), flags | from);
}

// The layers made visible while their BGPic was the layer target are drawn from now.
void EndLayerTargetMarks(qvBGPic* bgpic) {
  for (qvLayer* l = FirstLayer(bgpic); l != nullptr; l = NextLayer(l)) l->skipDraw = 0;
}

// Flip flushed the dirty list while the BGPic stays the target: what the layers still pending
// will cover is recorded again, for the selection's end that draws them.
void RecordPendingLayerAreas(qvScriptState* L, qvBGPic* bgpic) {
  const qvDisplay* d = CurrentDisplay();
  for (qvLayer* l = FirstLayer(bgpic); l != nullptr; l = NextLayer(l)) {
    if (!l->skipDraw || l->hidden || l->kind == kObjectNoObject || l->current == nullptr) continue;
    const qvLayerArea r = GetLayerBounds(d, bgpic, l, l->current);
    if (r.width > 0 && r.height > 0) RefreshOrMarkRect(L, r.x, r.y, r.width, r.height);
  }
}

qvLayer* LayerAtPosition(const qvBGPic* bgpic, int32_t position) {
  return GetLayerByIndex(bgpic, position);
}
void PlaceOfLayer(const qvLayer* layer, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  *x = layer->base->x;
  *y = layer->base->y;
  *width = layer->base->width;
  *height = layer->base->height;
}
void MoveLayerAnchor(qvScriptState* L, qvBGPic* bgpic, qvLayer* layer, int32_t x, int32_t y) {
  // A hidden layer shows nothing where it stood or where it goes: nothing to recompose.
  MoveLayerCore(L, bgpic, layer, nullptr, x, y, layer->hidden != 0, 0, nullptr);
  bgpic->layersChanged = 1;
}

void FreeLayersOfBGPic(qvScriptState* L, qvBGPic* bgpic) { FreeLayerList(L, bgpic, false, false); }

int SelectLayerOf(qvScriptState* L, qvBGPic* bgpic, int32_t position, int32_t frame,
                  qvLayerOutput* out) {
  qvLayer* layer = GetLayerByIndex(bgpic, position);
  if (layer == nullptr) return ERR_LAYERRANGE;
  // With a frame the layer must show an anim, and an anim layer needs the frame.
  if (frame > 0 && layer->kind != kObjectAnim) return ERR_NOANMLAYER;
  if (frame <= 0 && layer->kind == kObjectAnim) return ERR_MISSINGPARAMTR;
  return ConvertLayerToBrush(L, CurrentDisplay(), bgpic, layer, frame, out);
}

int PlanesOfLayer(qvScriptState* L, qvLayer* layer, int32_t frame, qvLayerOutput* out) {
  return DrawableLayerPlanes(L, CurrentDisplay(), layer, frame, out);
}

int DrawnLayer(qvScriptState* L, qvBGPic* bgpic, qvLayer* layer, bool maskOrAlpha) {
  return LayerDrawnCore(L, CurrentDisplay(), bgpic, layer, maskOrAlpha);
}

int CopyPictureOfLayer(qvScriptState* L, int32_t position, int32_t frame, qvBitMap** bitmap,
                       qvPlane** mask, qvPlane** alpha, int32_t* width, int32_t* height) {
  const qvBGPic* bgpic = CurrentLayerBGPic(CurrentDisplay());
  const qvLayer* layer = bgpic != nullptr ? GetLayerByIndex(bgpic, position) : nullptr;
  if (layer == nullptr) return ERR_LAYERRANGE;
  if (layer->kind == kObjectAnim) {
    // Any frame of the anim it shows, counted from 1.
    qvAnimView anim;
    int code = FindAnimFrames(L, layer->id, kAnimFindPending, &anim);
    if (code != 0) return code;
    if (frame < 1 || frame > anim.frames) return ERR_ANIMFRAME;
    qvAnimFramePlanes planes;
    code = FetchAnimFramePlanes(anim, frame - 1, true, &planes);
    if (code != 0) return code;
    *bitmap = planes.bitmap;
    *mask = planes.mask;
    *alpha = planes.alpha;
    *width = anim.width;
    *height = anim.height;
    return 0;
  }
  // What it shows before its transform and effects: its own pixels or the object's part, a
  // shape's render.
  qvLayerPixels px{};
  int code = GetLayerObjectBitmaps(L, layer, layer->base, false, true, -1, &px);
  if (code != 0) return code;
  if (px.bitmap == nullptr || px.width < 1 || px.height < 1 || px.vector) return ERR_WRONGUSAGE;
  code = CopyBitMapRegion(px.bitmap, px.mask, px.alpha, px.srcX, px.srcY, px.width, px.height,
                          false, bitmap, mask, alpha);
  if (code != 0) return code;
  *width = px.width;
  *height = px.height;
  return 0;
}

int FrameOfLayer(qvScriptState* L, qvBGPic* bgpic, qvLayer* layer, int32_t frame) {
  return SetAnimLayerFrame(L, CurrentDisplay(), bgpic, layer, frame, nullptr);
}

const qvAttrKind kAttributeRows[] = {
    {kObjectLayer, qvAttrIdForm::kLayer, LayerAttribute},
    {0, qvAttrIdForm::kObject, nullptr},
};

bool LayerButtonHitOf(const qvLayer* layer, int32_t x, int32_t y, bool exact,
                      bool activeWhileHidden) {
  const qvLayerState* s = layer->current;
  if (s == nullptr || layer->kind == kObjectNoObject) return false;
  if (layer->hidden && !activeWhileHidden) return false;
  if (int64_t{x} < s->drawX || int64_t{x} >= int64_t{s->drawX} + s->drawWidth ||
      int64_t{y} < s->drawY || int64_t{y} >= int64_t{s->drawY} + s->drawHeight) {
    return false;
  }
  if (!ClipRegionAdmits(s->clipRegion, x, y)) return false;
  // The pixel test reads the layer's pixels only; it changes nothing of the layer.
  return !exact || LayerPixelHit(nullptr, const_cast<qvLayer*>(layer), x, y);
}

const qvLayerSystem kLayerSystem = {
    LayerByName,        CountBGPicLayers,  IsObjectShownByLayer,  RepointObjectLayers,
    SpritesMeetRect,    ComposeWithLayers, AddObjectLayerCore,    EndLayerTargetMarks,
    LayerAtPosition,    PlaceOfLayer,      MoveLayerAnchor,       FreeLayersOfBGPic,
    SelectLayerOf,      DrawnLayer,        RebuildAllLayerStates, FrameOfLayer,
    CopyPictureOfLayer, LayerButtonHitOf,  PlanesOfLayer,         RecordPendingLayerAreas,
    PictureOfLayer,     TakeRenderOfLayer,
};

}  // namespace

int32_t CountBGPicLayers(const qvBGPic* bgpic) {
  int32_t n = 0;
  for (const qvNode* node = bgpic->layers.head; node != nullptr && node->next != nullptr;
       node = node->next) {
    ++n;
  }
  return n;
}

bool IsObjectShownByLayer(int32_t kind, qvObjectId id, const qvLayer* except) {
  bool shown = false;
  ForEachLayer([&](qvLayerHead* layer) {
    if (layer != except && LayerMatches(layer, kind, id)) shown = true;
    return !shown;
  });
  return shown;
}

bool RepointObjectLayers(int32_t kind, qvObjectId id, void* newHandle) {
  bool any = false;
  ForEachLayer([&](qvLayerHead* layer) {
    if (LayerMatches(layer, kind, id)) {
      layer->id = {0, newHandle};
      any = true;
    }
    return true;
  });
  return any;
}

int32_t OpenLayerSystem() {
  if (OpenLayerBatchList() != 0) return ERR_MEM;
  RegisterLayerSystem(&kLayerSystem);
  return RegisterAttributeKinds(kAttributeRows);
}

void CloseLayerSystem() {
  RegisterLayerSystem(nullptr);
  FreeLayerBatchList();
}

}  // namespace qv
