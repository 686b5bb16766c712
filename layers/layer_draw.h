// The compositor with layers: a rectangle of a BGPic recomposed from its background, its layers
// (each with its shadow, border, filters, transparency and clip region) and its sprites, and
// what a layer's pixels are made of: the render of its state, its bordered picture, its shadow
// mask and its filtered picture, each cached in the state. Script thread.
#pragma once

#include <cstdint>

#include "display/filter_chain.h"
#include "layers/layers.h"

namespace qv {

struct qvClipRegion;

// Redraw flags.
enum : int32_t {
  kRedrawNoSprites = 1,
  kRedrawSpritesOnly = 2,        // no background, no layers
  kRedrawFromDisplayBitmap = 4,  // the background from the display's bitmap beneath the layers
  kRedrawFromBGPic = 8,          // the background from the BGPic's current picture
  kRedrawUnscaled = 16,          // the unscaled states over the BGPic's original, at its size
};

// Recomposes the rectangle (clipped to the BGPic) into dst at the same place: the background,
// the layers from the bottom up, the sprites. A size below 1, a negative corner or no dst writes
// its "ERROR! REDRAW" line and draws nothing; a layer whose part fails is skipped in that part.
void Redraw(qvScriptState* L, qvDisplay* display, qvBGPic* bgpic, qvBitMap* dst, int32_t x,
            int32_t y, int32_t width, int32_t height, int32_t flags);

// Renders the state of the layer by its type into the state's render planes (the hook that
// CreateLayerRecord and RebuildLayerState call; render flags kRender*). 0 or an error code.
int DrawLayerObject(qvScriptState* L, qvDisplay* display, qvLayer* layer, qvLayerState* state,
                    const qvTransformBlock& transform, int32_t flags);
// The layer system's side of DisplayObjectCore's update road (its plug): the untransformed
// pixels of the layer's base, and a render taken into the state (null: the current one), which
// drops what was made from the old render. 0 or GetLayerObjectBitmaps' code.
int PictureOfLayer(qvScriptState* L, qvLayer* layer, qvLayerPicture* out);
void TakeRenderOfLayer(qvLayer* layer, void* state, qvBitMap* bitmap, qvPlane* mask, qvPlane* alpha,
                       int32_t x, int32_t y, int32_t width, int32_t height);

// A part of a shape or line layer's whole picture (`part`, in the whole picture's frame) made as
// the state's render and filtered picture would hold it were they made whole, at the transform `t`
// the state was rendered under: what a test reads beyond a render cut to what shows. *out gets
// the planes (the caller's to free; none where the part misses the picture) and *made where they
// lie in the whole's frame; the filtered pixels are the whole's at least over `part`. 0, ERR_MEM,
// the rasteriser's or a filter's code; ERR_WRONGUSAGE for a layer that is not a box, circle,
// ellipse, polygon, arc or line.
int RenderLayerPart(qvScriptState* L, const qvLayer* layer, const qvLayerState* state,
                    const qvTransformBlock& t, const qvWholeRect& part, qvPlaneSet* out,
                    qvWholeRect* made);
// What a real-time effect draws into in place of a cut shape or line render whose filters flip its
// part away from where it lies: the unfiltered mirrored window they read (made afresh, the caller's
// to free), which filtered as that part comes out over the render's place. *from gets the window in
// the whole picture's frame. Where the render's own pixels serve (no cut, no flip that moves
// the part), *out stays empty. 0, ERR_MEM or the rasteriser's code.
int LayerEffectSource(qvScriptState* L, const qvDisplay* display, const qvLayer* layer,
                      const qvLayerState* state, qvPlaneSet* out, qvWholeRect* from);

// Which pixels of a layer are drawn, and from where: the rectangle of width x height at
// (srcX, srcY) of the planes (the part offsets of a brush or BGPic part, unless the pixels are the
// filtered ones). The planes are the state's or the object's: never freed by the caller.
struct qvLayerPixels {
  qvBitMap* bitmap;
  qvPlane* mask;
  qvPlane* alpha;
  int32_t width, height;
  int32_t srcX, srcY;
  bool vector;    // a vector brush's picture
  bool filtered;  // the state's filtered planes
};
// useFiltered, useRender: whether the state's filtered and render planes may be taken; frame:
// the anim frame, or -1 for the state's own. ERR_WRONGUSAGE for a NOOBJECT layer or a type
// without pixels; the object's finder's code when it is gone.
int GetLayerObjectBitmaps(qvScriptState* L, const qvLayer* layer, const qvLayerState* state,
                          bool useFiltered, bool useRender, int32_t frame, qvLayerPixels* out);

// The factors a state was rendered at: the display's when the display scales the BGPic's layers
// and the state is the layer's scaled `current`, else 1.
void LayerStateScale(const qvDisplay* display, const qvBGPic* bgpic, const qvLayer* layer,
                     const qvLayerState* state, double* scaleX, double* scaleY);

// A bordered render: the picture with the border round it, and the offsets of the object's
// corner inside it.
struct qvBorderRender {
  qvPlaneSet planes;
  int32_t offsetX, offsetY;
  int32_t width, height;
};
// Builds the border of size `size` (>= 1) in `colour` (ARGB, the alpha byte a transparency) round
// the layer's pixels, the state rendered at the scale factors. 0 or ERR_MEM (nothing made), or
// the pixels' finder's code.
int DrawLayer(qvScriptState* L, qvLayer* layer, const qvLayerState* state, uint32_t colour,
              int32_t size, double scaleX, double scaleY, qvBorderRender* out);
// Builds the state's bordered planes with the layer's border when it has none; *out (may be null)
// gets the bordered rectangle (the draw position minus the border offsets, the bordered size).
// 0 or DrawLayer's code.
int BuildLayerBorder(qvScriptState* L, qvLayer* layer, qvLayerState* state, double scaleX,
                     double scaleY, qvLayerArea* out);
// The rectangle of the layer's shadow: the bordered rectangle (border on) or the draw rectangle,
// widened by the radius on every side and moved by the shadow size (times the scale factors,
// truncated) in its direction.
qvLayerArea GetShadowRect(const qvLayer* layer, const qvLayerState* state, double scaleX,
                          double scaleY);

// Builds the state's filtered planes when a slot is on and it has none. 0 or an error code.
int EnsureFilteredBitmap(qvScriptState* L, qvLayer* layer, qvLayerState* state);
// Draws the rectangle of the source (with its mask or alpha) into dst at (dx, dy) with a
// transparency (0 opaque .. 255 invisible) inside the clip region (may be null). 0 or ERR_MEM.
int DrawClippedLayerBitmap(qvScriptState* L, const qvBitMap* src, const qvPlane* mask,
                           const qvPlane* alpha, int32_t sx, int32_t sy, qvBitMap* dst, int32_t dx,
                           int32_t dy, int32_t width, int32_t height, int32_t transparency,
                           const qvClipRegion* clip);

// The width a border of `border` pixels round a width x height rectangle takes under the matrix:
// half the growth of the transformed bounds when the border is added, the larger of the two axes,
// rounded up.
int32_t GetRotatedInset(const double matrix[4], int32_t width, int32_t height, int32_t border);

}  // namespace qv
