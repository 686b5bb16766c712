// Collision tests: whether two placed shapes (brushes, boxes, sprites, layers) share an opaque
// pixel, and whether a point lies on an opaque pixel of a layer (the exact-hit test of a layer
// button). Script thread only.
#pragma once

#include <cstdint>

#include "core/registry.h"

namespace qv {

struct qvClipRegion;
struct qvLayer;
struct qvPlane;

// One placed shape: the rectangle it covers, its 1-bit mask or 8-bit alpha channel (either, both
// or neither) read from (offsetX, offsetY) for the rectangle's corner, and a clip region whose
// mask (indexed from the region's own corner) limits it further.
struct qvCollisionShape {
  int32_t x = 0, y = 0, width = 0, height = 0;
  const qvPlane* mask = nullptr;
  const qvPlane* alpha = nullptr;
  int32_t offsetX = 0, offsetY = 0;
  const qvClipRegion* clip = nullptr;
};

// Whether two rectangles given as x, y, width, height share a pixel (an edge pixel is enough;
// neighbours that only touch do not). Empty rectangles share nothing.
bool RectsOverlapXYWH(int32_t x1, int32_t y1, int32_t w1, int32_t h1, int32_t x2, int32_t y2,
                      int32_t w2, int32_t h2);

// Whether the two shapes share an opaque pixel. A pixel is opaque for a shape where its mask bit
// is set (bit 7 of a byte the leftmost pixel) or, without a mask, where its alpha is not 0; a
// pixel outside a plane is clear. Each clip region with a mask must admit the pixel too. Shapes
// with neither planes nor clip masks collide as soon as their rectangles share a pixel.
bool TestPixelCollision(const qvCollisionShape& a, const qvCollisionShape& b);

// The shapes as the Collision command compares them. A brush at x, y with its planes (FindBrush's
// codes). A sprite where its entry stands on the output target, with the planes of the frame it
// shows (FindSprite's codes; ERR_SPRITEONSCREEN or ERR_SPRITEONSCREEN2 when it is not shown).
int BrushCollisionShape(qvScriptState* L, qvObjectId id, int32_t x, int32_t y,
                        qvCollisionShape* out);
int SpriteCollisionShape(qvScriptState* L, qvObjectId id, qvCollisionShape* out);
// A layer: its current state's pixels as the compositor draws them (filtered, else the render,
// else its own, else the shown object's, a part at its part offset), the rectangle cut to its
// clip region's bounds (possibly to nothing). A shape whose render was cut to what shows gives
// its whole picture's rectangle, and planes that hold only that render: TestLayerCollision makes
// the rest where it reads. ERR_WRONGUSAGE for a NOOBJECT layer or one without pixels; the
// filters' or the object finder's code.
int LayerCollisionShape(qvScriptState* L, qvLayer* layer, qvCollisionShape* out);

// TestPixelCollision of two shapes, either of which may come from a layer (layerA, layerB: the
// layer LayerCollisionShape made it from, else null): where the test reads a layer's picture
// beyond what its render holds (a shape cut to what shows, off the BGPic or past a filter's
// reach), that part is made on demand, a bounded tile at a time, so the answer is the whole
// picture's. *hit gets the answer; 0, or the code of a part's render (then *hit is false).
int TestLayerCollision(qvScriptState* L, const qvCollisionShape& a, const qvLayer* layerA,
                       const qvCollisionShape& b, const qvLayer* layerB, bool* hit);

// Whether the point of the BGPic lies on an opaque pixel of the layer (its clip region's mask
// included). False when the layer has no pixels.
bool LayerPixelHit(qvScriptState* L, qvLayer* layer, int32_t x, int32_t y);

}  // namespace qv
