// The bounds of layers, the rectangle lists that collect what is to be recomposed, and the
// refresh or marking of a rectangle by the output device.
#include "layers/layer_refresh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "base/errors.h"
#include "base/support.h"
#include "display/displays.h"
#include "display/sprites.h"
#include "image/image.h"
#include "layers/layer_draw.h"

namespace qv {

namespace {

constexpr int32_t kListGrowth = 1024;

qvRectList gBatchList{nullptr, 0, 0};

// The border the compositor builds round an object under a turn or a shear reaches further than
// its size: at most the size times the matrix's column sums on each side, and two pixels more
// where it is drawn as a box.
int32_t BorderReach(const qvLayer* layer, double scaleX, double scaleY) {
  const double* t = layer->transform.matrix;
  // The state's matrix: the layer's at the display's scale.
  const double m[4] = {t[0] * scaleX, t[1] * scaleY, t[2] * scaleX, t[3] * scaleY};
  int32_t size = std::max(layer->border.size, 0);
  if (m[1] == 0.0 && m[2] == 0.0 && m[0] == 1.0 && m[3] == 1.0) return size;
  double factor = std::max(std::fabs(m[0]) + std::fabs(m[1]), std::fabs(m[2]) + std::fabs(m[3]));
  // Held in doubles: a matrix of 1e300 (or a non-number) reaches past every rectangle, and
  // neither the conversion nor the two pixels more may overflow.
  const double reach = std::ceil(size * std::max(factor, 1.0));
  if (!(reach < double{INT32_MAX - 2})) return INT32_MAX;
  return static_cast<int32_t>(reach) + 2;
}

void FreeEntries(qvRectList* list) {
  delete[] list->entries;
  *list = {nullptr, 0, 0};
}

}  // namespace

// A border is a picture grown by its size on every side, whose pixels (four bytes each, a row
// of spare words and a spare row) no plane of 2^31 bytes holds once the size passes 11583, even
// round a single pixel: a border that wide is never drawn, and a render cut to what shows need
// not reach for it (a border of 2 on a layer stretched 2^27 times made every render of it
// 53 million rows tall; the reach once counted up to 23172, as if a pixel took a byte, which
// made a turned box stretched 2.7 x 10^7 times render 533 million pixels round a 32 x 24 BGPic).
// Two more for the two pixels a turned border adds.
constexpr int64_t kMostBorderReach = 11583 + 2;

int32_t LayerEffectsReach(const qvLayer* layer, double scaleX, double scaleY) {
  int64_t reach = layer->border.on
                      ? std::min<int64_t>(BorderReach(layer, scaleX, scaleY), kMostBorderReach)
                      : 0;
  if (layer->shadow.on) {
    // As GetShadowRect casts it: the blur's radius round the bordered rectangle, moved by the
    // size. TruncateToInt answers INT_MIN for what it cannot hold, which reaches everywhere.
    const auto radius = int64_t{TruncateToInt(layer->shadow.radius)};
    const auto dx = int64_t{TruncateToInt(layer->shadow.size * scaleX)};
    const auto dy = int64_t{TruncateToInt(layer->shadow.size * scaleY)};
    reach += std::max<int64_t>(radius, 0) + std::max(std::llabs(dx), std::llabs(dy));
  }
  return static_cast<int32_t>(std::min<int64_t>(reach, INT32_MAX));
}

void LayerShadowShift(const qvLayer* layer, double scaleX, double scaleY, int64_t* dx,
                      int64_t* dy) {
  const int64_t sx = TruncateToInt(layer->shadow.size * scaleX);
  const int64_t sy = TruncateToInt(layer->shadow.size * scaleY);
  *dx = *dy = 0;
  switch (layer->shadow.direction) {
    case kShadowNorth:
    case kShadowNorthEast:
    case kShadowNorthWest:
      *dy = -sy;
      break;
    case kShadowSouthEast:
    case kShadowSouth:
    case kShadowSouthWest:
      *dy = sy;
      break;
    default:
      break;
  }
  switch (layer->shadow.direction) {
    case kShadowNorthEast:
    case kShadowEast:
    case kShadowSouthEast:
      *dx = sx;
      break;
    case kShadowSouthWest:
    case kShadowWest:
    case kShadowNorthWest:
      *dx = -sx;
      break;
    default:
      break;
  }
}

bool CutBorderFits(int64_t composeWidth, int64_t composeHeight, int64_t wholeWidth,
                   int64_t wholeHeight, int64_t reach, int64_t inset) {
  // Each term is below 2^33 (sizes and reaches are int32 values): the sums cannot overflow.
  const int64_t grow = reach + kShownSlack;
  const int64_t w = std::min(composeWidth + 2 * grow, wholeWidth) + 2 * inset;
  const int64_t h = std::min(composeHeight + 2 * grow, wholeHeight) + 2 * inset;
  // The border's bitmap: four bytes a pixel, with four spare pixels a row and a spare row.
  constexpr int64_t kMostBytes = int64_t{1} << 31;
  const int64_t bytesPerRow = ((w & ~int64_t{3}) + 4) * 4;
  return bytesPerRow <= kMostBytes && h + 1 <= kMostBytes / bytesPerRow;
}

int32_t LayerShownSources(const qvLayer* layer, const qvLayerState* state, double scaleX,
                          double scaleY, int64_t width, int64_t height, int64_t wholeWidth,
                          int64_t wholeHeight, int64_t slack, qvWholeRect out[2]) {
  int64_t border = 0;
  if (layer->border.on) {
    // The border DrawLayer builds round the render: its size, or under a transform the inset it
    // takes at the state's size (a box stretched past the plane keeps the size as it is).
    const double* t = layer->transform.matrix;
    const double m[4] = {t[0] * scaleX, t[1] * scaleY, t[2] * scaleX, t[3] * scaleY};
    const int32_t size = std::max(layer->border.size, 1);
    const bool identity = m[0] == 1.0 && m[1] == 0.0 && m[2] == 0.0 && m[3] == 1.0;
    if (identity || (state->width > 0 && state->height > 0)) {
      const int64_t inset = identity
                                ? size
                                : std::max(GetRotatedInset(m, state->width, state->height, size),
                                           1);
      // Refused round any picture, or round the render that would reach for it, it reaches
      // nothing (a border of 10^4 round a 32 x 24 BGPic made a render of 2 x 10^8 pixels for a
      // border then refused); a turned one is drawn as a box two pixels further.
      border = inset + (identity ? 0 : 2);
      if (inset > kMostBorderReach - 2 ||
          !CutBorderFits(width, height, wholeWidth, wholeHeight, border, inset)) {
        border = 0;
      }
    } else {
      border = std::min<int64_t>(BorderReach(layer, scaleX, scaleY), kMostBorderReach);
    }
  }
  const int64_t grow = border + slack;
  out[0] = {-grow, -grow, width + 2 * grow, height + 2 * grow};
  if (!layer->shadow.on) return 1;
  // The shadow on the BGPic is the bordered picture moved by the shift and blurred by the
  // radius: it is cast from the BGPic moved back, grown by both. The blur reads as far as
  // BuildShadowAlphaPart grows its part, half its taps: a blur too wide to be had reads nothing
  // (a radius of 2^31 - 1 made the render of a shape of 600003 rows whole).
  int64_t dx = 0, dy = 0;
  LayerShadowShift(layer, scaleX, scaleY, &dx, &dy);
  const int64_t blur = ConvolveTaps('b', layer->shadow.radius, layer->shadow.sigma, 1, 1) / 2;
  const int64_t reach = grow + blur;
  out[1] = {-reach - dx, -reach - dy, width + 2 * reach, height + 2 * reach};
  return 2;
}

qvLayerArea UniteLayerAreas(const qvLayerArea& a, const qvLayerArea& b) {
  if (a.width <= 0 || a.height <= 0) return b;
  if (b.width <= 0 || b.height <= 0) return a;
  int64_t x1 = std::min(a.x, b.x), y1 = std::min(a.y, b.y);
  int64_t x2 = std::max(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
  int64_t y2 = std::max(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
  return {SaturateToInt32(x1), SaturateToInt32(y1), SaturateToInt32(x2 - x1),
          SaturateToInt32(y2 - y1)};
}

qvLayerArea LayerDrawRect(const qvLayerState* state) {
  return {state->drawX, state->drawY, state->drawWidth, state->drawHeight};
}

qvLayerArea LayerBorderedRect(const qvLayer* layer, const qvLayerState* state, double scaleX,
                              double scaleY) {
  if (state->bordered.bitmap != nullptr && state->borderWidth > 0 && state->borderHeight > 0) {
    return {SaturateToInt32(int64_t{state->drawX} - state->borderOffsetX),
            SaturateToInt32(int64_t{state->drawY} - state->borderOffsetY), state->borderWidth,
            state->borderHeight};
  }
  int64_t reach = BorderReach(layer, scaleX, scaleY);
  return {SaturateToInt32(state->drawX - reach), SaturateToInt32(state->drawY - reach),
          SaturateToInt32(state->drawWidth + 2 * reach),
          SaturateToInt32(state->drawHeight + 2 * reach)};
}

qvLayerArea LayerShadowRect(const qvDisplay* display, const qvBGPic* bgpic, const qvLayer* layer,
                            const qvLayerState* state) {
  // The compositor's own rectangle, cast by the bordered rectangle as the bounds see it (the
  // reach of a border not built yet included).
  double sx = 1.0, sy = 1.0;
  LayerStateScale(display, bgpic, layer, state, &sx, &sy);
  qvLayerState geometry = *state;
  if (layer->border.on) {
    qvLayerArea b = LayerBorderedRect(layer, state, sx, sy);
    geometry.borderOffsetX = SaturateToInt32(int64_t{state->drawX} - b.x);
    geometry.borderOffsetY = SaturateToInt32(int64_t{state->drawY} - b.y);
    geometry.borderWidth = b.width;
    geometry.borderHeight = b.height;
  }
  return GetShadowRect(layer, &geometry, sx, sy);
}

qvLayerArea GetLayerBounds(const qvDisplay* display, const qvBGPic* bgpic, const qvLayer* layer,
                           const qvLayerState* state) {
  qvLayerArea r = LayerDrawRect(state);
  if (layer->border.on) {
    double sx = 1.0, sy = 1.0;
    LayerStateScale(display, bgpic, layer, state, &sx, &sy);
    r = UniteLayerAreas(r, LayerBorderedRect(layer, state, sx, sy));
  }
  if (layer->shadow.on) r = UniteLayerAreas(r, LayerShadowRect(display, bgpic, layer, state));
  return r;
}

bool IsLayerUncovered(const qvBGPic* bgpic, const qvLayer* layer) {
  (void)bgpic;  // the layers above are the ones after it in its own list
  const qvLayerState* s = layer->current;
  if (s == nullptr) return true;
  int64_t x2 = int64_t{s->drawX} + s->drawWidth, y2 = int64_t{s->drawY} + s->drawHeight;
  for (const qvLayer* above = NextLayer(layer); above != nullptr; above = NextLayer(above)) {
    if (above->hidden || above->skipDraw || above->kind == kObjectNoObject) continue;
    const qvLayerState* a = above->current;
    if (a == nullptr || a->drawWidth <= 0 || a->drawHeight <= 0) continue;
    if (a->drawX < x2 && s->drawX < int64_t{a->drawX} + a->drawWidth && a->drawY < y2 &&
        s->drawY < int64_t{a->drawY} + a->drawHeight) {
      return false;
    }
  }
  return true;
}

// ---- rectangle lists ----

void AddRectToList(qvRectList* list, int32_t x, int32_t y, int32_t width, int32_t height,
                   bool grow) {
  if (list == nullptr || width <= 0 || height <= 0) return;
  if (list->count >= list->capacity) return;  // full: everything is refreshed already
  if (list->count + 1 == list->capacity && grow) {
    // Grown before the last slot is taken: a list that entries filled would read as "refresh
    // everything", and one that was marked so must never lose the mark by growing.
    int64_t capacity = int64_t{list->capacity} + kListGrowth;
    qvRect* entries = capacity <= INT32_MAX ? new (std::nothrow)
                                                  qvRect[static_cast<size_t>(capacity)]
                                            : nullptr;
    if (entries == nullptr) {
      list->count = list->capacity;  // the rectangle is not lost: everything is refreshed
      return;
    }
    std::copy(list->entries, list->entries + list->count, entries);
    delete[] list->entries;
    list->entries = entries;
    list->capacity = static_cast<int32_t>(capacity);
  }
  // Without growth the last slot makes the list full, which refreshes everything: no rectangle
  // is ever dropped.
  list->entries[list->count++] = {x, y, SaturateToInt32(int64_t{x} + width - 1),
                                  SaturateToInt32(int64_t{y} + height - 1)};
}

void FlushDirtyRects(qvScriptState* L, qvRectList* list) {
  if (list == nullptr || list->entries == nullptr) return;
  qvDisplay* d = CurrentDisplay();
  if (d == nullptr || d->bgpic == nullptr) {
    list->count = 0;
    return;
  }
  // The display's own list is flushed at the selection's end, with the display the output.
  auto refresh = [&](int32_t x, int32_t y, int32_t w, int32_t h) {
    if (list == &d->dirty) {
      RefreshLayerRect(L, x, y, w, h);
    } else {
      RefreshOrMarkRect(L, x, y, w, h);
    }
  };
  if (list->count >= list->capacity) {
    // Full: what its entries hold is stale or partial; the whole picture is recomposed once.
    list->count = 0;
    refresh(0, 0, d->bgpic->width, d->bgpic->height);
    return;
  }
  MergeDirtyRects(list);
  int32_t count = list->count;
  list->count = 0;
  for (int32_t i = 0; i < count; ++i) {
    const qvRect& r = list->entries[i];
    if (r.x1 == kAbsorbedRect) continue;
    refresh(r.x1, r.y1, SaturateToInt32(int64_t{r.x2} - r.x1 + 1),
            SaturateToInt32(int64_t{r.y2} - r.y1 + 1));
  }
}

int OpenLayerBatchList() {
  if (gBatchList.entries != nullptr) {
    gBatchList.count = 0;
    return 0;
  }
  gBatchList.entries = new (std::nothrow) qvRect[kListGrowth];
  if (gBatchList.entries == nullptr) return ERR_MEM;
  gBatchList.capacity = kListGrowth;
  gBatchList.count = 0;
  return 0;
}

void FreeLayerBatchList() { FreeEntries(&gBatchList); }

qvRectList* LayerBatchList() { return &gBatchList; }

void ResetLayerBatchList() { gBatchList.count = 0; }

// ---- refresh ----

void RefreshOrMarkRect(qvScriptState* L, int32_t x, int32_t y, int32_t width, int32_t height) {
  qvDisplay* d = CurrentDisplay();
  if (d == nullptr || d->bgpic == nullptr) return;
  if (d->outputType == kOutputDisplay) {
    RefreshLayerRect(L, x, y, width, height);
  } else if (d->outputType == kOutputBGPic) {
    AddRectToList(&d->dirty, x, y, width, height, true);
  }
}

void RefreshLayerArea(qvScriptState* L, qvBGPic* bgpic, qvLayer* layer) {
  qvDisplay* d = CurrentDisplay();
  if (d == nullptr || layer->current == nullptr || bgpic != d->bgpic) return;
  qvLayerArea r = GetLayerBounds(d, bgpic, layer, layer->current);
  RefreshOrMarkRect(L, r.x, r.y, r.width, r.height);
}

}  // namespace qv
