// Text objects: a text laid out once into a block with its mask or alpha plane, shown any number
// of times (as a picture object of the display road, or as a text layer that refers to it),
// scaled or rotated by laying it out again at the same breaks, copied and freed. Layers that show
// an object keep it alive: a change or a free first gives them a copy of their own (copy on
// write), which is freed once no layer shows it. Script thread only.
#pragma once

#include <cstdint>
#include <string>

#include "core/registry.h"
#include "display/show.h"
#include "text/layout.h"

namespace qv {

struct qvTextObject {
  qvObjectHeader header;  // type kObjectTextObject
  qvBitMap* bitmap;
  qvPlane* mask;   // or null
  qvPlane* alpha;  // or null
  int32_t width, height;
  int32_t unscaledWidth, unscaledHeight;  // of the first layout
  int32_t xOffset, yOffset;               // the block's corner against the text's origin
  int32_t locked;                         // a move shows it: no change
  int32_t layerCopy;                      // kept only for the layers that show it
  qvTextLayoutState* layout;              // owned: its break list makes a re-layout break alike
  qvTransformBlock transform;             // the target size and angle of the last transform
};

// FindTextObject flags.
enum : int32_t {
  kFindTextModify = 1,       // ERR_LOCKEDOBJ for a locked object; layers showing it get a copy
  kFindTextLayerCopies = 2,  // objects kept only for layers count too
  kFindTextNoCopy = 4,       // modify without giving the layers a copy
};

qvObjectHeader** TextObjectListHead();
// The object of that id: 0, or ERR_FINDTEXTOBJECT with the number (ERR_FINDARRAY for a handle),
// ERR_LOCKEDOBJ, or the copy's ERR_MEM.
int FindTextObject(qvScriptState* L, qvObjectId id, int32_t flags, qvTextObject** out);

// What CreateTextObject asks beyond the text settings.
struct qvTextObjectRequest {
  std::string text;
  int32_t align = kCoordLeft;
  int32_t wrapWidth = 0;
  int32_t encoding = kEncodingIso8859_1;
  uint32_t colour = 0;
  bool colourGiven = false;
};
// Lays the text out in the current settings and appends the object. A numeric id replaces the
// object of that number first (a shown one is kept for its layers); with `automatic` *id gets the
// new handle. 0 or an error: ERR_WRONGUSAGE for an encoding above 1 or a negative wrap width,
// ERR_LOCKEDOBJ, the layout's, ERR_MEM; nothing is made on failure.
int CreateTextObjectCore(qvScriptState* L, qvObjectId* id, bool automatic,
                         const qvTextObjectRequest& request, const qvConstantLookup& lookup);
// Deleted, or kept for the layers that show it under {0, its own address}. Errors as the finder.
int FreeTextObjectCore(qvScriptState* L, qvObjectId id);
// A copy of the source under the destination id (an existing destination replaced first; with
// `automatic` *destination gets the handle). ERR_WRONGUSAGE when the destination is the source.
int CopyTextObjectCore(qvScriptState* L, qvObjectId source, qvObjectId* destination,
                       bool automatic);
// Lays the object out again at its breaks, at a target size (either side may be KEEPASPRAT) or
// at an angle (degrees, reduced modulo 360 with its sign), the other of the two kept. The
// offsets stay only while the angle is 0. ERR_BADDIMENSIONS, the finder's and the layout's codes.
int ScaleTextObjectCore(qvScriptState* L, qvObjectId id, int32_t width, int32_t height,
                        const qvConstantLookup& lookup);
int RotateTextObjectCore(qvScriptState* L, qvObjectId id, double angle,
                         const qvConstantLookup& lookup);

// The objects kept for layers that no layer shows any more go.
void PurgeDetachedTextObjects(qvScriptState* L);
// Teardown: every object, detached ones too.
void FreeAllTextObjects(qvScriptState* L);
// The GetAttribute row of text objects (width, height, text, and the font attributes of the
// object's font); 0 or the registry's error.
int32_t RegisterTextObjectAttributes();

// Lays the state out as a block under the matrix: with a pure positive scale and a scalable font
// the font is set to the scale (margins, cursor, tabs, shadow and edge sizes scaled with it) and
// *fontScaled is set, the block then standing for the transform; otherwise the block is laid out
// unscaled and the caller transforms it. The font's scale is 1 again afterwards. 0 or the
// layout's code.
int32_t LayoutTextScaled(qvTextLayoutState* state, int32_t kind, bool literal,
                         const qvConstantLookup& lookup, const double matrix[4],
                         qvTextBlockResult* out, bool* fontScaled);

}  // namespace qv
