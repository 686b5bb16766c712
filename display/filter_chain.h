// The filters of a display-options record run on a picture: by descending priority, ties in slot
// order, through the image engine's filters. One chain serves an object shown without layers
// (DisplayObjectCore, a shape's style) and the layer compositor, which also filters parts of a
// large picture and so asks what a part needs to give the whole's pixels. Script thread.
#pragma once

#include <cstdint>

#include "display/show.h"
#include "image/image.h"

namespace qv {

// A rectangle of a whole picture, which may reach past the 32-bit plane.
struct qvWholeRect {
  int64_t x, y, width, height;
};

// Runs every slot that is on, by descending priority, ties in slot order, on the top-left
// width x height of the planes (the geometry filters move the mask and the alpha with the
// pixels). 0 or the first filter's error.
// The planes may be the part at (partX, partY) of a whole picture of wholeWidth x wholeHeight
// (0: they are the whole): a convolution that would leave the whole as it is is passed over, a
// swirl or a ripple takes the whole's circle, and a flip leaves the whole's flipped pixels over
// the part's mirror (FilteredPlace), where the filters after it take the part to lie.
int ApplyLayerFilters(const qvFilterSlot slots[kLayerFilterCount], qvBitMap* bitmap, qvPlane* mask,
                      qvPlane* alpha, int32_t width, int32_t height, int32_t wholeWidth = 0,
                      int32_t wholeHeight = 0, int32_t partX = 0, int32_t partY = 0);
// Whether the slots that are on can run on a part of a picture and give the whole's pixels
// inside it (blurs, oil paint, flips, pixelate, swirl, water ripple and filters of single pixels
// can; charcoal and dithered monochrome need the whole picture).
bool FiltersRunOnParts(const qvFilterSlot slots[kLayerFilterCount]);
// Where the planes of `part` of a whole picture of wholeWidth x wholeHeight lie once the filters
// ran on them: the part, mirrored on each axis the chain flips an odd number of times.
qvWholeRect FilteredPlace(const qvFilterSlot slots[kLayerFilterCount], const qvWholeRect& part,
                          int64_t wholeWidth, int64_t wholeHeight);
// Whether the filters run on `part` of a whole picture of wholeWidth x wholeHeight give the
// whole's pixels across `needed` (both in the whole's frame; the planes lie at FilteredPlace).
// False as well when a filter needs the whole picture.
bool FilteredPartGives(const qvFilterSlot slots[kLayerFilterCount], const qvWholeRect& part,
                       const qvWholeRect& needed, int64_t wholeWidth, int64_t wholeHeight);
// The part of the whole picture to filter so that `needed` comes out as the whole's at the
// part's FilteredPlace (at worst the whole picture); a flipped axis takes the needed pixels'
// mirror. False when a filter needs the whole picture.
bool FilterSourcePart(const qvFilterSlot slots[kLayerFilterCount], const qvWholeRect& needed,
                      int64_t wholeWidth, int64_t wholeHeight, qvWholeRect* part);

}  // namespace qv
