// The plug of the layer system, which stands above the core, the image engine and the display
// code: the layers code registers one record at its library's open, and everything below asks
// through the calls here. Until one is registered (and in programs without layers) no BGPic has
// a layer or a sprite: lookups answer "not found", nothing is shown by a layer and nothing is
// recomposed.
#pragma once

#include <cstdint>

#include "core/registry.h"

namespace qv {

struct qvBGPic;
struct qvBitMap;
struct qvDisplay;
struct qvLayer;
struct qvLayerOptions;
struct qvPathRender;
struct qvPlane;
struct qvShapeParams;
struct qvTextLayoutState;
struct qvTransformBlock;

// An object shown while layers are on, handed to the layer system as a new layer of the output
// target (the display's BGPic, or the BGPic selected as layer target).
struct qvObjectLayerArgs {
  int32_t kind = 0;  // kObjectBrush, kObjectBrushPart, kObjectBGPicPart, a shape's kind
  qvObjectId id{0, nullptr};
  int32_t srcX = 0, srcY = 0;     // the part's corner in the object
  int32_t x = 0, y = 0;           // the anchor point on the target
  int32_t width = 0, height = 0;  // the rectangle, before the transform
  const qvTransformBlock* transform = nullptr;
  const qvLayerOptions* options = nullptr;
  // Pixels of the layer's own (a composed BGPic part), taken over on success and failure alike.
  qvBitMap* bitmap = nullptr;
  qvPlane* mask = nullptr;
  qvPlane* alpha = nullptr;
  // A shape's parameters (kind kObjectBox and the other shapes the draw library makes), copied
  // into the layer: the drawn size is width x height, x and y its anchor point.
  const qvShapeParams* shape = nullptr;
  int32_t frame = 0;  // kObjectAnim: the frame shown, from 0
  // A line (kind kObjectLine, its colour and style in `shape`): its end points on the target and
  // its thickness; x, y and the size are the ends' box.
  int32_t lineX1 = 0, lineY1 = 0, lineX2 = 0, lineY2 = 0, lineThickness = 1;
  // A vector path (kind kObjectVectorPath): the render request, copied into the layer; x, y is
  // its position and the size that of its first render.
  const qvPathRender* path = nullptr;
  // A laid-out text (kinds kObjectTextOut, kObjectPrint): what it was laid out from, copied into
  // the layer, the block's offset from the layout's place and the scale it was laid out at.
  const qvTextLayoutState* textLayout = nullptr;
  bool textLiteral = false;
  int32_t textOffsetX = 0, textOffsetY = 0;
  double textScaleX = 1.0, textScaleY = 1.0;
  int32_t insertPos = -1;  // -1 on top, else 1-based
  int32_t flags = 0;       // the layer records' creation flags (kLayerCreate*)
};
// The creation flags a caller below the layer system gives: render at the display's scale when
// it scales its layers.
enum : int32_t { kLayerCreateDisplayScale = 2 };

// What a recompose lays down: everything, or the two halves around a blit that lies beneath
// layers or sprites (the picture and the layers under the blit before it, what stands above
// after it).
enum RecomposeMode : int32_t {
  kRecomposeAll = 0,
  kRecomposeBeneath = 1,
  kRecomposeAbove = 2,
};

// What a layer selected as output device hands out.
struct qvLayerOutput {
  qvLayer* layer;
  qvBitMap* bitmap;
  qvPlane* mask;
  qvPlane* alpha;
  int32_t width, height;
  // Where the object keeps its mask and alpha channel, so that drawing into either can give the
  // object one; null where the layer's planes are not its own (a part of a BGPic).
  qvPlane** maskSlot;
  qvPlane** alphaSlot;
};

// The pixels a layer's object shows, untransformed: the rectangle width x height at srcX, srcY of
// the planes (owned by the object or the layer, not by the asker).
struct qvLayerPicture {
  const qvBitMap* bitmap;
  const qvPlane* mask;
  const qvPlane* alpha;
  int32_t srcX, srcY, width, height;
};

struct qvLayerSystem {
  // The 1-based position of the layer of that name (without regard to case) in the layer list of
  // the BGPic that the current display shows, 0 when there is none.
  int32_t (*findLayerByName)(const char* name);
  // The number of layers of the BGPic.
  int32_t (*countLayers)(const qvBGPic* bgpic);
  // Copy-on-write: whether a layer of any BGPic other than `except` shows the object, and
  // pointing every layer that shows it at another record (true when there was one).
  bool (*isShownByLayer)(int32_t kind, qvObjectId id, const qvLayer* except);
  bool (*repointLayers)(int32_t kind, qvObjectId id, void* newHandle);
  // True when the rectangle meets a sprite shown on the target.
  bool (*rectHitsSprites)(const qvBGPic* target, int32_t x, int32_t y, int32_t width,
                          int32_t height);
  // Recomposes the rectangle of the target (its picture, its layers, its sprites) into dst; the
  // mode is a RecomposeMode.
  void (*redraw)(qvScriptState* L, qvDisplay* display, qvBGPic* target, qvBitMap* dst, int32_t x,
                 int32_t y, int32_t width, int32_t height, int32_t flags, int32_t mode);
  // Adds the object as a layer of the current output target; 0 or an error code.
  int (*addObjectLayer)(qvScriptState* L, const qvObjectLayerArgs& args);
  // The BGPic stops being the layer target: its layers made visible meanwhile are drawn from now.
  void (*endLayerTarget)(qvBGPic* bgpic);
  // The layer at the 1-based position (null when there is none), the position and size the
  // script gave it, and moving its anchor point to x, y with the area it left and took refreshed.
  qvLayer* (*layerAt)(const qvBGPic* bgpic, int32_t position);
  void (*layerPlace)(const qvLayer* layer, int32_t* x, int32_t* y, int32_t* width, int32_t* height);
  void (*moveLayer)(qvScriptState* L, qvBGPic* bgpic, qvLayer* layer, int32_t x, int32_t y);
  // A BGPic goes: its layers are freed (their buttons go with the BGPic's).
  void (*freeLayers)(qvScriptState* L, qvBGPic* bgpic);
  // A layer as output device: the layer at the 1-based position made drawable (a drawn layer
  // becomes a layer of a brush of its own) and the planes drawing goes into; 0 or an error code.
  int (*selectLayer)(qvScriptState* L, qvBGPic* bgpic, int32_t position, int32_t frame,
                     qvLayerOutput* out);
  // Drawing into the layer ended: what was made from its pixels is dropped and its area
  // recomposed, or it is rendered again under its transform. 0 or an error code.
  int (*layerDrawn)(qvScriptState* L, qvBGPic* bgpic, qvLayer* layer, bool maskOrAlpha);
  // A display that scales its layers changed its factors: every layer of its BGPic is rendered
  // again at them (0 or the first error).
  int (*rebuildAllLayers)(qvScriptState* L, qvDisplay* display, qvBGPic* bgpic);
  // An anim layer shows frame n (from 0) of its anim, its area recomposed: 0 or an error code.
  int (*setLayerFrame)(qvScriptState* L, qvBGPic* bgpic, qvLayer* layer, int32_t frame);
  // A copy of what the layer at the 1-based position of the current layer target shows (an anim
  // layer's frame `frame`, from 1; a part layer's part), for ConvertToBrush: planes the caller
  // owns. 0 or an error code.
  int (*copyLayerPicture)(qvScriptState* L, int32_t position, int32_t frame, qvBitMap** bitmap,
                          qvPlane** mask, qvPlane** alpha, int32_t* width, int32_t* height);
  // A layer button's hit at a point of the BGPic: the layer's current rectangle (half-open) and
  // its clip region's mask, with `exact` its opaque pixels; a hidden layer only while its
  // button stays active then.
  bool (*layerButtonHit)(const qvLayer* layer, int32_t x, int32_t y, bool exact,
                         bool activeWhileHidden);
  // The planes of a layer made drawable by selectLayer (frame as there): 0 or an error code.
  int (*layerPlanes)(qvScriptState* L, qvLayer* layer, int32_t frame, qvLayerOutput* out);
  // The BGPic is still the layer target after its dirty list was flushed: the areas of the
  // layers made meanwhile, which are drawn only once the selection ends, are recorded again.
  void (*recordPendingLayers)(qvScriptState* L, qvBGPic* bgpic);
  // The update road of a picture layer: the pixels its object shows (0 or an error code), and a
  // render of them taken into the state given (null: the layer's current one) as the planes it
  // draws at x, y, width x height; the planes are the layer's from then on.
  int (*layerPicture)(qvScriptState* L, qvLayer* layer, qvLayerPicture* out);
  void (*takeLayerRender)(qvLayer* layer, void* state, qvBitMap* bitmap, qvPlane* mask,
                          qvPlane* alpha, int32_t x, int32_t y, int32_t width, int32_t height);
};

// Registers the layer system (kept, not copied; null forgets it). A member left null answers as
// no layer system would. Start-up, before scripts run.
void RegisterLayerSystem(const qvLayerSystem* system);
// The record registered, or null (a test registers a copy with one member wrapped).
const qvLayerSystem* RegisteredLayerSystem();
// True while a layer system with a compositor (redraw) is registered.
bool HasCompositor();

// The questions through the registered record, with the answers of "no layer system".
int32_t FindLayerByName(const char* name);
int32_t CountLayers(const qvBGPic* bgpic);
bool IsShownByLayer(int32_t kind, qvObjectId id, const qvLayer* except);
bool RepointLayers(int32_t kind, qvObjectId id, void* newHandle);
bool RectHitsSprites(const qvBGPic* target, int32_t x, int32_t y, int32_t width, int32_t height);
void RedrawLayers(qvScriptState* L, qvDisplay* display, qvBGPic* target, qvBitMap* dst, int32_t x,
                  int32_t y, int32_t width, int32_t height, int32_t flags, int32_t mode);
// ERR_NOLAYERS without a layer system; the pixels handed over are then freed by the caller.
int AddObjectLayer(qvScriptState* L, const qvObjectLayerArgs& args);
void EndLayerTarget(qvBGPic* bgpic);
void RecordPendingLayers(qvScriptState* L, qvBGPic* bgpic);
// ERR_NOLAYERS without a layer system.
int LayerPicture(qvScriptState* L, qvLayer* layer, qvLayerPicture* out);
// False without a layer system: the planes stay the caller's.
bool TakeLayerRender(qvLayer* layer, void* state, qvBitMap* bitmap, qvPlane* mask, qvPlane* alpha,
                     int32_t x, int32_t y, int32_t width, int32_t height);
qvLayer* LayerAt(const qvBGPic* bgpic, int32_t position);
void LayerPlace(const qvLayer* layer, int32_t* x, int32_t* y, int32_t* width, int32_t* height);
void MoveLayerTo(qvScriptState* L, qvBGPic* bgpic, qvLayer* layer, int32_t x, int32_t y);
void FreeBGPicLayers(qvScriptState* L, qvBGPic* bgpic);
// ERR_LAYERRANGE without a layer system (no BGPic has a layer then).
int SelectLayerOutput(qvScriptState* L, qvBGPic* bgpic, int32_t position, int32_t frame,
                      qvLayerOutput* out);
int LayerDrawn(qvScriptState* L, qvBGPic* bgpic, qvLayer* layer, bool maskOrAlpha);
// ERR_WRONGUSAGE without a layer system.
int LayerOutputPlanes(qvScriptState* L, qvLayer* layer, int32_t frame, qvLayerOutput* out);
int RebuildAllLayers(qvScriptState* L, qvDisplay* display, qvBGPic* bgpic);
// ERR_NOLAYERS without a layer system.
int SetLayerFrame(qvScriptState* L, qvBGPic* bgpic, qvLayer* layer, int32_t frame);
// ERR_NOLAYERS without a layer system.
int CopyLayerPicture(qvScriptState* L, int32_t position, int32_t frame, qvBitMap** bitmap,
                     qvPlane** mask, qvPlane** alpha, int32_t* width, int32_t* height);
// False without a layer system.
bool LayerButtonHit(const qvLayer* layer, int32_t x, int32_t y, bool exact, bool activeWhileHidden);

}  // namespace qv
