// Rendering a layer's state: its object drawn at the state's transform (with the display's scale
// where the records asked for it) into the state's render planes, and the place and size of the
// render in the state's draw rectangle.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "base/errors.h"
#include "base/support.h"
#include "display/displays.h"
#include "display/draw.h"
#include "display/path_render.h"
#include "display/show.h"
#include "display/text_objects.h"
#include "layers/layer_draw.h"
#include "layers/layer_refresh.h"

namespace qv {

namespace {

void FreeSet(qvPlaneSet* set) {
  FreeBitMap(set->bitmap);
  FreeMaskOrAlpha(set->mask);
  FreeMaskOrAlpha(set->alpha);
  *set = {};
}

// A new render replaces the old one, and whatever was made from the old one goes with it.
void TakeRender(qvLayerState* state, const qvPlaneSet& render, int32_t x, int32_t y, int32_t width,
                int32_t height) {
  FreeSet(&state->render);
  FreeSet(&state->filtered);
  FreeSet(&state->bordered);
  FreeMaskOrAlpha(state->shadowMask);
  state->shadowMask = nullptr;
  state->borderOffsetX = state->borderOffsetY = state->borderWidth = state->borderHeight = 0;
  state->render = render;
  state->drawX = x;
  state->drawY = y;
  state->drawWidth = width;
  state->drawHeight = height;
  state->cut = 0;
  state->cutReach = state->cutX = state->cutY = 0;
  state->wholeWidth = state->wholeHeight = 0;
  state->filteredFromX = state->filteredFromY = 0;
  state->renderIsSource = 0;
  state->cutMask = state->cutAlpha = state->windowMask = state->windowAlpha = nullptr;
}

// Brushes, parts and text: the base's pixels (the object itself, or the pixels the layer owns,
// a text output's block) through the transform, by the update road of the routine that shows
// objects.
int RenderPicture(qvScriptState* L, qvLayer* layer, qvLayerState* state,
                  const qvTransformBlock& t) {
  qvDisplayObjectRequest r;
  r.kind = layer->kind;
  r.layer = layer;
  r.layerState = state;
  r.x = state->x;
  r.y = state->y;
  r.transform = &t;
  r.flags = kShowUpdateLayer;
  return DisplayObjectCore(L, r, nullptr, nullptr);
}

// Text laid out again at the transform's scale (the display's factors are in it), so that a text
// layer shown larger is drawn at that size rather than as its picture enlarged pixel by pixel. It
// is laid out where the matrix is a pure positive scale and the font scales; *done stays false
// for any other transform, a font of one size, or a text that cannot be laid out again here (a
// layout made without its state, a tag that names a script constant), which the picture road then
// draws. The block goes where the picture road would put the picture's corner, shifted so that
// the text's origin follows the transform.
int RelayoutTextLayer(qvScriptState* L, qvLayer* layer, qvLayerState* state,
                      const qvTransformBlock& t, bool* done) {
  *done = false;
  const double* m = t.matrix;
  const bool identity = m[0] == 1.0 && m[1] == 0.0 && m[2] == 0.0 && m[3] == 1.0;
  if (identity || m[1] != 0.0 || m[2] != 0.0 || !(m[0] > 0.0) || !(m[3] > 0.0)) return 0;
  const qvTextLayoutState* from = nullptr;
  int32_t kind = kLayoutTextOut;
  bool literal = false;
  double sx = m[0], sy = m[3];
  int32_t offsetX = 0, offsetY = 0;  // the picture's corner against the text's origin
  if (layer->kind == kObjectTextObject) {
    qvTextObject* object = nullptr;
    if (FindTextObject(L, layer->id, kFindTextLayerCopies, &object) != 0) return 0;
    // An object scaled by the script is laid out at both scales; a turned one is a picture.
    const double* o = object->transform.matrix;
    if (o[1] != 0.0 || o[2] != 0.0 || !(o[0] > 0.0) || !(o[3] > 0.0)) return 0;
    sx *= o[0];
    sy *= o[3];
    from = object->layout;
    kind = kLayoutTextObject;
    offsetX = object->xOffset;
    offsetY = object->yOffset;
  } else {
    const auto* text = static_cast<const qvTextLayoutLayerState*>(state);
    from = text->layout;
    kind = layer->kind == kObjectPrint ? kLayoutPrint : kLayoutTextOut;
    literal = text->literal != 0;
    offsetX = text->blockX;
    offsetY = text->blockY;
    // A text shown at a scale was laid out at it.
    if (text->laidScaleX > 0.0 && text->laidScaleY > 0.0) {
      sx *= text->laidScaleX;
      sy *= text->laidScaleY;
    }
  }
  if (from == nullptr || from->style.font == nullptr || !from->style.font->scalable) return 0;
  qvTextLayoutState laid = *from;
  const double scale[4] = {sx, 0.0, 0.0, sy};
  const qvConstantLookup none = [](const char*, double*, int*) { return ERR_WRONGUSAGE; };
  qvTextBlockResult block;
  bool fontScaled = false;
  if (LayoutTextScaled(&laid, kind, literal, none, scale, &block, &fontScaled) != 0) return 0;
  if (!fontScaled || block.bitmap == nullptr || block.width < 1 || block.height < 1) {
    FreeTextBlock(&block);
    return 0;
  }
  int32_t boxX = 0, boxY = 0;
  GetTransformedBounds(state->x - TruncateToInt(state->width * t.anchorX),
                       state->y - TruncateToInt(state->height * t.anchorY), state->width,
                       state->height, t.anchorX, t.anchorY, m, &boxX, &boxY, nullptr, nullptr);
  const int64_t x = int64_t{boxX} - RoundToInt(offsetX * m[0]) + block.xOffset;
  const int64_t y = int64_t{boxY} - RoundToInt(offsetY * m[3]) + block.yOffset;
  TakeRender(state, {block.bitmap, block.mask, block.alpha}, SaturateToInt32(x), SaturateToInt32(y),
             block.width, block.height);
  *done = true;
  return 0;
}

// A shape's outline ready to rasterise at a transform: the style scaled with the shape, and the
// request that points at it (so the record stays where it was made).
struct ShapeRaster {
  qvShapeOutline outline;
  qvDrawStyle style;
  qvRasterRequest request;
};

int PrepareShape(const qvLayer* layer, const qvLayerState* state, const qvTransformBlock& t,
                 ShapeRaster* r) {
  const auto* s = static_cast<const qvShapeLayerState*>(state);
  std::vector<qvPointD> points;
  for (int64_t i = 0; s->vertices != nullptr && i < s->vertexCount; ++i) {
    points.push_back({s->vertices[2 * i], s->vertices[2 * i + 1]});
  }
  qvShapeParams p{};
  p.type = layer->kind;
  p.width = state->width;
  p.height = state->height;
  p.radiusX = RoundToInt(s->radiusA);
  p.radiusY = RoundToInt(s->radiusB);
  p.startAngle = RoundToInt(s->startAngle);
  p.endAngle = RoundToInt(s->endAngle);
  p.clockwise = s->clockwise != 0;
  for (int i = 0; i < 4; ++i) p.corners[i] = s->corners[i];
  p.points = points.data();
  p.pointCount = static_cast<int32_t>(points.size());
  p.colour = s->colour;
  p.transform = &t;
  r->style = s->style;
  const qvShapeMatrix matrix = ShapeMatrixOf(t);
  // The forms grow with the shape's scale, as the draw library's do.
  const double scale = std::fabs(matrix.m00);
  r->style.shadowDistance = RoundToInt(r->style.shadowDistance * scale);
  r->style.lineWidth = RoundToInt(r->style.lineWidth * scale);
  ValidateFormStyle(&r->style);
  p.style = &r->style;
  r->request = {s->colour, &r->style, matrix, t.smoothScale != 0};
  return MakeShapeOutline(p, &r->outline);
}

// What a render cut to what shows is drawn from: a shape's outline or a line, and where the
// corner of its frame lies on the BGPic. Any window of its whole picture is made exactly as the
// whole picture has it there.
struct LayerRaster {
  bool line = false;
  ShapeRaster shape;
  qvLineRaster lineRaster{};
  int64_t originX = 0, originY = 0;
};

// The window of the raster's picture (null: the whole), in the frame of its corner.
int Rasterise(qvScriptState* L, const LayerRaster& r, qvShapeImage* image,
              const qvShapeWindow* window) {
  if (r.line) return RasteriseLine(r.lineRaster, image, window);
  return RasteriseShape(L, r.shape.outline, r.shape.request, image, window);
}

// A line: its ends turned about the anchor of its box (as the draw library turns them), drawn
// into a cleared picture of their box grown by the thickness, its alpha the line's coverage.
int PrepareLine(const qvDisplay* display, const qvLayerState* state, const qvTransformBlock& t,
                int32_t flags, LayerRaster* r) {
  const auto* s = static_cast<const qvShapeLayerState*>(state);
  const int32_t thickness = std::max(s->thickness, 1);
  int64_t left = std::min(s->x1, s->x2), top = std::min(s->y1, s->y2);
  qvPointD ends[2] = {{static_cast<double>(s->x1 - left), static_cast<double>(s->y1 - top)},
                      {static_cast<double>(s->x2 - left), static_cast<double>(s->y2 - top)}};
  auto w = static_cast<int32_t>(std::min<int64_t>(std::llabs(int64_t{s->x2} - s->x1) + 1, 1 << 20));
  auto h = static_cast<int32_t>(std::min<int64_t>(std::llabs(int64_t{s->y2} - s->y1) + 1, 1 << 20));
  RotateShapePoints(ShapeMatrixOf(t), t.anchorX, t.anchorY, w, h, ends, 2, false, nullptr, nullptr,
                    nullptr, nullptr);
  if ((flags & kRenderScaled) && display != nullptr) {
    // The matrix carries the display's scale for the line's length; its place scales too.
    left = RoundToInt(static_cast<double>(left) * display->scaleX);
    top = RoundToInt(static_cast<double>(top) * display->scaleY);
  }
  const double minX = std::min(ends[0].x, ends[1].x), minY = std::min(ends[0].y, ends[1].y);
  const double maxX = std::max(ends[0].x, ends[1].x), maxY = std::max(ends[0].y, ends[1].y);
  const int32_t margin = thickness / 2 + 2;
  if (maxX - minX > (1 << 20) || maxY - minY > (1 << 20)) return ERR_MEM;
  const int32_t ox = static_cast<int32_t>(std::floor(minX)) - margin;
  const int32_t oy = static_cast<int32_t>(std::floor(minY)) - margin;
  qvLineRaster& line = r->lineRaster;
  line.x = ox;
  line.y = oy;
  line.width = static_cast<int32_t>(std::ceil(maxX)) - ox + margin + 1;
  line.height = static_cast<int32_t>(std::ceil(maxY)) - oy + margin + 1;
  line.ends[0] = {static_cast<int32_t>(ends[0].x) - ox, static_cast<int32_t>(ends[0].y) - oy};
  line.ends[1] = {static_cast<int32_t>(ends[1].x) - ox, static_cast<int32_t>(ends[1].y) - oy};
  line.thickness = thickness;
  line.antialias = (s->style.formStyle & kFormAntialias) != 0;
  line.colour = s->colour;
  r->line = true;
  r->originX = left;
  r->originY = top;
  return 0;
}

// Prepares the shape or line at the transform and finds its whole picture's frame (`image` holds
// no planes).
int PrepareRaster(qvScriptState* L, const qvDisplay* display, const qvLayer* layer,
                  const qvLayerState* state, const qvTransformBlock& t, int32_t flags,
                  LayerRaster* r, qvShapeImage* image) {
  int code = 0;
  if (layer->kind == kObjectLine) {
    code = PrepareLine(display, state, t, flags, r);
  } else {
    code = PrepareShape(layer, state, t, &r->shape);
    // The outline's box on the BGPic.
    r->originX = int64_t{state->x} - TruncateToInt(state->width * t.anchorX) + r->shape.outline.x;
    r->originY = int64_t{state->y} - TruncateToInt(state->height * t.anchorY) + r->shape.outline.y;
  }
  if (code != 0) return code;
  // An empty window makes nothing but the frame.
  const qvShapeWindow none{0, 0, 0, 0};
  return Rasterise(L, *r, image, &none);
}

// Box, circle, ellipse, polygon, arc and line: the outline through the shape rasteriser (a line
// through the line roads), as the draw library draws it, at the state's transform.
int RenderCutLayer(qvScriptState* L, const qvDisplay* display, qvLayer* layer, qvLayerState* state,
                   const qvTransformBlock& t, int32_t flags) {
  LayerRaster r;
  qvShapeImage image{};
  int code = PrepareRaster(L, display, layer, state, t, flags, &r, &image);
  if (code != 0) return code;
  const int64_t boxX = r.originX, boxY = r.originY;
  // Only what can show is made: the BGPic with the reach of the border and shadow round it and
  // a slack, so that small moves keep the render. Filters that read only near a pixel (or its
  // mirror) get the part they read as well; those that read the whole picture (a swirl) get the
  // whole shape.
  const bool filtered = HasActiveFilters(layer->filters);
  const bool cut = state->composeWidth > 0 && state->composeHeight > 0 &&
                   (!filtered || FiltersRunOnParts(layer->filters));
  int64_t reach = 0;
  qvShapeWindow window{};
  if (cut) {
    double sx = 1.0, sy = 1.0;
    if ((flags & kRenderScaled) && display != nullptr) {
      sx = display->scaleX;
      sy = display->scaleY;
    }
    reach = std::min<int64_t>(int64_t{LayerEffectsReach(layer, sx, sy)} + kShownSlack, INT32_MAX);
    // The BGPic with the border's reach, and where the shadow falls on it the pixels it is cast
    // from: a shadow cast from beyond the picture does not widen the render, however far it
    // falls. Each is cut to the whole picture (an empty window gives its frame) and the render
    // made round both.
    qvWholeRect sources[2];
    const int32_t count = LayerShownSources(layer, state, sx, sy, state->composeWidth,
                                            state->composeHeight, image.wholeWidth,
                                            image.wholeHeight, kShownSlack, sources);
    const int64_t wx1 = image.wholeX, wy1 = image.wholeY;
    const int64_t wx2 = wx1 + image.wholeWidth, wy2 = wy1 + image.wholeHeight;
    int64_t x1 = INT64_MAX, y1 = INT64_MAX, x2 = INT64_MIN, y2 = INT64_MIN;
    for (int32_t i = 0; i < count; ++i) {
      const qvWholeRect& r = sources[i];
      const int64_t a = std::max(r.x - boxX, wx1), b = std::min(r.x + r.width - boxX, wx2);
      const int64_t c = std::max(r.y - boxY, wy1), d = std::min(r.y + r.height - boxY, wy2);
      if (a >= b || c >= d) continue;
      x1 = std::min(x1, a), x2 = std::max(x2, b);
      y1 = std::min(y1, c), y2 = std::max(y2, d);
    }
    const qvWholeRect& own = sources[0];
    window = x1 < x2 ? qvShapeWindow{x1, y1, x2 - x1, y2 - y1}
                     : qvShapeWindow{own.x - boxX, own.y - boxY, own.width, own.height};
  }
  code = Rasterise(L, r, &image, cut ? &window : nullptr);
  if (code != 0) return code;
  if (image.bitmap == nullptr && cut) {
    // Nothing of it can show: its pixel nearest the BGPic stands for it, so that the layer keeps
    // a render and a place until a move brings it into view.
    window = {
        std::clamp<int64_t>(window.x, image.wholeX, int64_t{image.wholeX} + image.wholeWidth - 1),
        std::clamp<int64_t>(window.y, image.wholeY, int64_t{image.wholeY} + image.wholeHeight - 1),
        1, 1};
    code = Rasterise(L, r, &image, &window);
    if (code != 0) return code;
  }
  // Where the filters flip an axis, the part they filter lies mirrored from where their planes
  // come out: the render is made at that place, and the filtered planes from the mirrored window.
  qvShapeWindow source{};
  bool mirrored = false;
  if (image.bitmap != nullptr && cut && filtered) {
    const qvWholeRect shown{image.x - image.wholeX, image.y - image.wholeY, image.width,
                            image.height};
    qvWholeRect part{};
    if (FilterSourcePart(layer->filters, shown, image.wholeWidth, image.wholeHeight, &part)) {
      const qvWholeRect place = FilteredPlace(layer->filters, part, image.wholeWidth,
                                              image.wholeHeight);
      mirrored = place.x != part.x || place.y != part.y;
      source = {part.x + image.wholeX, part.y + image.wholeY, part.width, part.height};
      if (place.x != shown.x || place.y != shown.y || place.width != shown.width ||
          place.height != shown.height) {
        window = {place.x + image.wholeX, place.y + image.wholeY, place.width, place.height};
        FreeShapeImage(&image);
        code = Rasterise(L, r, &image, &window);
        if (code != 0) return code;
      }
    }
  }
  if (image.bitmap == nullptr) return ERR_MEM;
  qvShapeImage from{};
  if (mirrored) {
    code = Rasterise(L, r, &from, &source);
    if (code == 0 && from.bitmap == nullptr) code = ERR_MEM;
    if (code == 0) {
      code = ApplyLayerFilters(layer->filters, from.bitmap, from.mask, from.alpha, from.width,
                               from.height, image.wholeWidth, image.wholeHeight,
                               from.x - from.wholeX, from.y - from.wholeY);
    }
    if (code != 0) {
      FreeShapeImage(&from);
      FreeShapeImage(&image);
      return code;
    }
  }
  // Held to the plane: a line at the end of the coordinate range, less its margin, stays there.
  TakeRender(state, {image.bitmap, image.mask, image.alpha}, SaturateToInt32(boxX + image.x),
             SaturateToInt32(boxY + image.y), image.width, image.height);
  if (image.width < image.wholeWidth || image.height < image.wholeHeight) {
    state->cut = 1;
    state->cutReach = static_cast<int32_t>(reach);
    state->cutX = image.x - image.wholeX;
    state->cutY = image.y - image.wholeY;
    state->wholeWidth = image.wholeWidth;
    state->wholeHeight = image.wholeHeight;
  }
  if (mirrored) {
    state->filtered = {from.bitmap, from.mask, from.alpha};
    state->filteredFromX = from.x - from.wholeX;
    state->filteredFromY = from.y - from.wholeY;
  }
  return 0;
}

// A vector path: through the vector graphics plugin as DrawPath draws it, at the state's
// transform (which carries the display's scale) and position, its extents those of the first
// render. A path of which the plugin draws nothing renders empty.
int RenderPathLayer(qvScriptState* L, qvLayerState* state, const qvTransformBlock& t) {
  auto* v = static_cast<qvVectorLayerState*>(state);
  qvPathRender r;
  try {
    if (v->pathData != nullptr) r.stream.assign(v->pathData, v->pathData + v->pathLength);
    if (v->dashes != nullptr && v->dashCount > 0)
      r.dashes.assign(v->dashes, v->dashes + v->dashCount);
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
  r.pathStyle = {};
  r.pathStyle.join = v->lineJoin;
  r.pathStyle.cap = v->lineCap;
  r.pathStyle.dashOffset = v->dashOffset;
  r.pathStyle.dashCount = static_cast<int32_t>(r.dashes.size());
  r.pathStyle.fillRule = v->fillRule;
  r.drawStyle = v->drawStyle;
  r.colour = v->colour;
  r.x = state->x;
  r.y = state->y;
  r.extentsX = v->extentsX;
  r.extentsY = v->extentsY;
  r.redraw = true;
  r.transparency = 0;
  qvPathImage image{};
  double foundX = 0, foundY = 0;
  int code = DrawPathLayer(L, t, 1.0, 1.0, r, &image, &foundX, &foundY);
  if (code != 0) return code;
  // A new path's extents, found by its first render, place it from now on.
  v->extentsX = foundX;
  v->extentsY = foundY;
  TakeRender(state, {image.bitmap, nullptr, image.alpha}, image.x, image.y, image.width,
             image.height);
  return 0;
}

}  // namespace

int RenderLayerPart(qvScriptState* L, const qvLayer* layer, const qvLayerState* state,
                    const qvTransformBlock& t, const qvWholeRect& part, qvPlaneSet* out,
                    qvWholeRect* made) {
  *out = {};
  *made = {part.x, part.y, 0, 0};
  if (!IsShapeLayerKind(layer->kind)) return ERR_WRONGUSAGE;
  LayerRaster r;
  qvShapeImage image{};
  int code = PrepareRaster(L, nullptr, layer, state, t, 0, &r, &image);
  if (code != 0) return code;
  const int64_t wholeWidth = image.wholeWidth, wholeHeight = image.wholeHeight;
  const int64_t x1 = std::max<int64_t>(part.x, 0), y1 = std::max<int64_t>(part.y, 0);
  const int64_t x2 = std::min(part.x + part.width, wholeWidth);
  const int64_t y2 = std::min(part.y + part.height, wholeHeight);
  if (x2 <= x1 || y2 <= y1) return 0;  // the part lies off the picture
  qvWholeRect source{x1, y1, x2 - x1, y2 - y1};
  // The filters get what they read round the part; those that read the whole picture, all of it.
  const bool filtered = HasActiveFilters(layer->filters);
  if (filtered &&
      !FilterSourcePart(layer->filters, qvWholeRect{source}, wholeWidth, wholeHeight, &source)) {
    source = {0, 0, wholeWidth, wholeHeight};
  }
  const qvShapeWindow window{source.x + image.wholeX, source.y + image.wholeY, source.width,
                             source.height};
  code = Rasterise(L, r, &image, &window);
  if (code != 0) return code;
  if (image.bitmap == nullptr) return 0;
  if (filtered) {
    code = ApplyLayerFilters(
        layer->filters, image.bitmap, image.mask, image.alpha, image.width, image.height,
        static_cast<int32_t>(wholeWidth), static_cast<int32_t>(wholeHeight),
        static_cast<int32_t>(image.x - image.wholeX), static_cast<int32_t>(image.y - image.wholeY));
    if (code != 0) {
      FreeShapeImage(&image);
      return code;
    }
  }
  *out = {image.bitmap, image.mask, image.alpha};
  *made = {image.x - image.wholeX, image.y - image.wholeY, image.width, image.height};
  // A flip leaves the whole's pixels over the mirror of the part it took.
  if (filtered) *made = FilteredPlace(layer->filters, *made, wholeWidth, wholeHeight);
  return 0;
}

int LayerEffectSource(qvScriptState* L, const qvDisplay* display, const qvLayer* layer,
                      const qvLayerState* state, qvPlaneSet* out, qvWholeRect* from) {
  *out = {};
  *from = {};
  if (!IsShapeLayerKind(layer->kind) || !state->cut || !HasActiveFilters(layer->filters) ||
      state->render.bitmap == nullptr) {
    return 0;
  }
  const qvWholeRect held{state->cutX, state->cutY, state->drawWidth, state->drawHeight};
  const qvWholeRect source = FilteredPlace(layer->filters, held, state->wholeWidth,
                                           state->wholeHeight);
  if (source.x == held.x && source.y == held.y) return 0;
  // The mirror of a part of the whole picture lies in it: the window is made exactly.
  LayerRaster r;
  const qvTransformBlock t = LayerRenderTransform(layer,
                                                  state != layer->previous ? display : nullptr);
  qvShapeImage image{};
  int code = PrepareRaster(L, nullptr, layer, state, t, 0, &r, &image);
  if (code != 0) return code;
  const qvShapeWindow window{source.x + image.wholeX, source.y + image.wholeY, source.width,
                             source.height};
  code = Rasterise(L, r, &image, &window);
  if (code != 0) return code;
  if (image.bitmap == nullptr || image.x - image.wholeX != source.x ||
      image.y - image.wholeY != source.y || image.width != source.width ||
      image.height != source.height) {
    FreeShapeImage(&image);
    return ERR_MEM;
  }
  *out = {image.bitmap, image.mask, image.alpha};
  *from = source;
  return 0;
}

int PictureOfLayer(qvScriptState* L, qvLayer* layer, qvLayerPicture* out) {
  *out = {};
  qvLayerPixels px{};
  int code = GetLayerObjectBitmaps(L, layer, layer->base, false, false, -1, &px);
  if (code != 0) return code;
  *out = {px.bitmap, px.mask, px.alpha, px.srcX, px.srcY, px.width, px.height};
  return 0;
}

void TakeRenderOfLayer(qvLayer* layer, void* state, qvBitMap* bitmap, qvPlane* mask, qvPlane* alpha,
                       int32_t x, int32_t y, int32_t width, int32_t height) {
  auto* s = state != nullptr ? static_cast<qvLayerState*>(state) : layer->current;
  TakeRender(s, {bitmap, mask, alpha}, x, y, width, height);
}

int DrawLayerObject(qvScriptState* L, qvDisplay* display, qvLayer* layer, qvLayerState* state,
                    const qvTransformBlock& transform, int32_t flags) {
  switch (layer->kind) {
    case kObjectBrush:
    case kObjectBrushPart:
    case kObjectBGPicPart:
    case kObjectAnim:
      return RenderPicture(L, layer, state, transform);
    case kObjectTextObject:
    case kObjectTextOut:
    case kObjectPrint: {
      bool done = false;
      int code = RelayoutTextLayer(L, layer, state, transform, &done);
      if (code != 0 || done) return code;
      return RenderPicture(L, layer, state, transform);
    }
    case kObjectBox:
    case kObjectCircle:
    case kObjectEllipse:
    case kObjectPolygon:
    case kObjectArc:
    case kObjectLine:
      return RenderCutLayer(L, display, layer, state, transform, flags);
    case kObjectVectorPath:
      return RenderPathLayer(L, state, transform);
    default:
      // Kinds that draw nothing of their own keep the pixels they were made with.
      return 0;
  }
}

}  // namespace qv
