// Restyling a layer: a working copy of everything a style table can say about one layer (its
// kind, the object or shape it shows, its geometry and its effects), filled from the layer,
// changed by the layers library from the script's table, and committed in one order that drops
// only the caches the change makes stale. Script thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "display/shapes.h"
#include "display/show.h"
#include "layers/layers.h"
#include "text/layout.h"

namespace qv {

struct qvClipRegion;

// What a style changed (qvLayerStyle::changed); each kind is committed in this order.
enum : uint32_t {
  kRestyleShadow = 1,     // the shadow block
  kRestyleBorder = 2,     // the border block
  kRestyleFields = 4,     // hidden, transparency
  kRestyleFilters = 8,    // a filter slot (tint included), or clearfilters
  kRestyleAnchor = 16,    // the anchors (the anchor point stays where it is)
  kRestyleMove = 32,      // x, y, translatex, translatey
  kRestyleGeometry = 64,  // transform, scales, size, rotation, a new clip region
  kRestyleObject = 128,   // the kind, the object, its part or frame, a shape's parameters
  kRestyleZ = 256,        // the place in the list
  kRestyleClip = 512,     // the clip region or its transform rule
};

// The layer as a style table changes it. InitLayerStyle fills it from the layer; the reader
// changes fields and sets the bits of what it changed (and the "given" marks a kind needs).
struct qvLayerStyle {
  uint32_t changed = 0;
  int32_t type = 0;  // the kind after the change
  qvObjectId id{0, nullptr};
  bool idGiven = false;

  int32_t hidden = 0;
  int32_t transparency = 0;
  qvShadowBlock shadow{};
  qvBorderBlock border{};
  qvFilterSlot filters[kLayerFilterCount]{};
  bool clearFilters = false;  // every slot off before the list's are set
  double anchorX = 0, anchorY = 0;

  // The transform block with the keys' size, scales, angle or given matrix; the matrix is built
  // for the object's size at the commit.
  qvTransformBlock transform{};

  // A position (special positions allowed) or a relative move; translate wins over x and y.
  int32_t x = 0, y = 0;
  bool xGiven = false, yGiven = false;
  int32_t translateX = 0, translateY = 0;
  bool translateXGiven = false, translateYGiven = false;

  qvClipRegion* clipRegion = nullptr;  // with kRestyleClip: the new region, null for none
  int32_t noClipTransform = 0;
  int32_t z = 0;  // with kRestyleZ

  // Brushes and parts: the part's rectangle in the object (a size of 0: the rest of it).
  int32_t partX = 0, partY = 0, partWidth = 0, partHeight = 0;
  bool partGiven = false;
  int32_t frame = 0;  // anims: 1-based, 0 the next, -1 the last
  bool frameGiven = false;

  // Shapes.
  uint32_t colour = 0;
  qvDrawStyle drawStyle{};
  int32_t corners[4]{};
  int32_t sizeX = 0, sizeY = 0;
  double radiusA = 0, radiusB = 0;
  double startAngle = 0, endAngle = 0;
  int32_t clockwise = 0;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int32_t thickness = 1;
  std::vector<double> vertices;  // two a vertex
  // The defining keys a new shape kind needs.
  bool sizeXGiven = false, sizeYGiven = false, radiusGiven = false;
  bool radiusAGiven = false, radiusBGiven = false, lineGiven = false, verticesGiven = false;

  // Vector paths (their colour and draw style are the shapes' fields): the path style.
  int32_t lineJoin = 0, lineCap = 0, fillRule = 0;
  double dashOffset = 0;
  std::vector<double> dashes;

  // Text output and print: what the text is laid out from (its font, style, margins, tabs, a
  // print's cursor), brackets as plain characters, and the script's constants for its tags.
  qvTextLayoutState text;
  bool textLiteral = false;
  bool textGiven = false;    // the defining key of a new text kind
  bool cursorGiven = false;  // a print placed at a new cursor instead of keeping its place
  qvConstantLookup lookup;
};

// The layer's settings: its kind and object, its style fields, its transform and anchors, its
// base state's position, part and shape parameters.
void InitLayerStyle(const qvLayer* layer, qvLayerStyle* style);
// A new kind starts from the current settings of its kind: a shape from the draw library's
// style (its colour and parameters zero until the keys give them), the position kept.
void StartLayerKind(const qvLayer* layer, int32_t type, qvLayerStyle* style);

// Checks everything the style needs before anything is committed (a new kind without its
// defining keys ERR_MISSINGPARAMTR; a kind the layer system cannot show ERR_WRONGUSAGE; the
// object's finder's codes; an anim frame ERR_ANIMFRAME), then commits in order: shadow, border,
// the style fields and anchors, a move, a geometry change (re-rendered), a change of the object
// (a new base state of the kind, re-rendered in place; the old states freed, their object copies
// purged), the place in the list. Every area that changes is recorded into `list` (null: the
// display's dirty list while a BGPic is the output, else recomposed at once). On failure the
// layer is as it was. 0 or an error code.
int ApplyLayerStyleCore(qvScriptState* L, qvDisplay* display, qvBGPic* bgpic, qvLayer* layer,
                        qvLayerStyle* style, qvRectList* list);

// The style application's frame: the batch list when the display is the output (null while a
// BGPic is, whose changes go into the display's dirty list), reset before the first layer unless
// a move list is collecting into it, and flushed after the last unless the move list flushes it
// or a layer defers its refresh; the BGPic marked changed.
qvRectList* BeginLayerStyles(const qvDisplay* display, bool fromMove);
void EndLayerStyles(qvScriptState* L, const qvDisplay* display, qvBGPic* bgpic, qvRectList* list,
                    bool fromMove);

// ConvertLayerToBrush: makes the layer drawable and hands out the pixels drawing goes into. A
// layer an async draw uses: ERR_RENDERADLAYER. A shape is rendered once without its transform
// into a hidden brush of its own (a layer copy), and the layer becomes a BRUSH layer of it with
// one state (rendered again under a transform that is not the identity). Brush and part layers
// hand out their brush's pixels, BGPic parts their own or the BGPic's; other kinds
// ERR_WRONGUSAGE. 0 or an error code (ERR_MEM); the layer is as it was on failure.
int ConvertLayerToBrush(qvScriptState* L, qvDisplay* display, qvBGPic* bgpic, qvLayer* layer,
                        int32_t frame, qvLayerOutput* out);
// The planes of a layer that ConvertLayerToBrush made drawable, with the slots of its mask and
// alpha channel where the object owns them. 0 or an error code.
int DrawableLayerPlanes(qvScriptState* L, qvDisplay* display, qvLayer* layer, int32_t frame,
                        qvLayerOutput* out);
// After drawing into the layer: without a transform or a display scale, the renders made from
// its pixels are dropped (the shadow's too when a mask or alpha was drawn) and its area
// recomposed; otherwise it is rendered again and the old and new areas recomposed.
int LayerDrawnCore(qvScriptState* L, qvDisplay* display, qvBGPic* bgpic, qvLayer* layer,
                   bool maskOrAlpha);

// CreateLayer: a brush of width x height filled with the colour (with a mask or an alpha channel
// when asked; all visible, or all transparent with `clear`), shown as a layer at x, y; the brush
// is a layer copy that lives as long as its layer. ERR_WRONGUSAGE for frames (an anim's layer is
// made by the anim subsystem) or a mask with an alpha channel; ERR_MEM frees what was made.
struct qvCreateLayerRequest {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool alpha = false, mask = false, clear = false;
  uint32_t colour = 0;
  int32_t frames = 0;
};
int CreateLayerCore(qvScriptState* L, qvDisplay* display, const qvCreateLayerRequest& request);

}  // namespace qv
