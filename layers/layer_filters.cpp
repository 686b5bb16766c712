// A layer's filters: the slots run on a copy of the pixels the layer draws (the chain itself is
// display/filter_chain.h, which an object shown without layers runs too); the result is kept in
// the state until a style change clears it.
#include "base/errors.h"
#include "layers/layer_draw.h"

namespace qv {

int EnsureFilteredBitmap(qvScriptState* L, qvLayer* layer, qvLayerState* state) {
  if (state->filtered.bitmap != nullptr || !HasActiveFilters(layer->filters)) return 0;
  qvLayerPixels px{};
  int code = GetLayerObjectBitmaps(L, layer, state, false, true, -1, &px);
  if (code != 0) return code;
  qvPlaneSet copy{};
  code = CopyBitMapRegion(px.bitmap, px.mask, px.alpha, px.srcX, px.srcY, px.width, px.height,
                          false, &copy.bitmap, &copy.mask, &copy.alpha);
  if (code != 0) return code;
  // A shape's render cut to what shows is filtered as the part of the whole picture it is: the
  // part at the cut, or the window the flips read where the render holds that instead.
  const bool part = state->cut != 0 && px.srcX == 0 && px.srcY == 0;
  if (!state->renderIsSource) {
    state->filteredFromX = state->cutX;
    state->filteredFromY = state->cutY;
  }
  code = ApplyLayerFilters(layer->filters, copy.bitmap, copy.mask, copy.alpha, px.width, px.height,
                           part ? state->wholeWidth : 0, part ? state->wholeHeight : 0,
                           part ? state->filteredFromX : 0, part ? state->filteredFromY : 0);
  if (code != 0) {
    FreeBitMap(copy.bitmap);
    FreeMaskOrAlpha(copy.mask);
    FreeMaskOrAlpha(copy.alpha);
    return code;
  }
  state->filtered = copy;
  return 0;
}

}  // namespace qv
