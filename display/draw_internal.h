// What the draw primitives' files share: the clip of the output target and the road into the
// output's planes and the display's window.
#pragma once

#include <cstdint>

#include "display/bgpics.h"
#include "display/clip_regions.h"
#include "display/displays.h"
#include "display/output.h"
#include "display/shapes.h"
#include "display/show.h"

namespace qv::draw {

// The output target's clip: its region's rectangle (or the whole target) and the region's mask.
struct Clip {
  int32_t x, y, width, height;
  const qvClipRegion* region;  // or null
  bool Inside(int64_t px, int64_t py) const;
  // The mask bit at the point (true without a mask); the point lies inside the rectangle.
  bool MaskAllows(int64_t px, int64_t py) const;
  bool HasMask() const { return ClipRegionHasMask(region); }
};
Clip OutputClip(const qvBGPic* target);

// Binds a brush, mask or alpha output that is not bound yet. 0 or BindOutputDevice's error.
int BindForDrawing(qvScriptState* L, qvDisplay* d);

// Cuts the rectangle to the clip rectangle; false when nothing is left.
bool CutToClip(const Clip& clip, int32_t* x, int32_t* y, int32_t* width, int32_t* height);

// Whether the display options put filters, or filters or a transparency, over a shape drawn
// without layers (null: none).
bool HasShapeFilters(const qvLayerOptions* options);
bool HasShapeEffects(const qvLayerOptions* options);
// Puts them over a freshly drawn picture (its mask may become an alpha channel): 0, a filter's
// error or ERR_MEM.
int ApplyShapeEffects(const qvLayerOptions* options, qvShapeImage* image);

// Brings a rectangle of the display bitmap to the window: unscaled straight, scaled through the
// window-size bitmap (which must already hold it) and the stretched refresh.
void ShowDisplayRect(qvDisplay* d, int32_t x, int32_t y, int32_t width, int32_t height);

}  // namespace qv::draw
