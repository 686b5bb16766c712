// Text into the output (see text_output.h).
#include "display/text_output.h"

#include <algorithm>

#include "base/errors.h"
#include "display/displays.h"
#include "display/draw_internal.h"
#include "display/output.h"
#include "display/text_objects.h"

namespace qv {
namespace {

bool IsIdentity(const double m[4]) { return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1; }

bool IsCoordConstant(int32_t v) {
  return v == kCoordCenter || v == kCoordLeft || v == kCoordRight || v == kCoordTop ||
         v == kCoordBottom;
}

// The block into the output with its mask or alpha, at (x, y) of the target.
int32_t BlitBlock(qvScriptState* L, qvDisplay* d, qvBGPic* target, const qvTextBlockResult& b,
                  int64_t x, int64_t y) {
  // A block placed beyond the 32-bit plane lies wholly outside every target.
  if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return 0;
  auto px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
  if (d->doubleBuffer) AddDirtyRect(px, py, b.width, b.height);
  return SafeBlt(L, b.bitmap, 0, 0, d->outBitmap, px, py, b.width, b.height, b.width, b.height,
                 target->width, target->height, kBltBeneathSprites | kBltRecompose, b.mask, b.alpha,
                 target->clipRegion);
}

// The output ready for the fast path: the display, the device bound.
int32_t PrepareOutput(qvScriptState* L, qvDisplay** d, qvBGPic** target) {
  *d = CurrentDisplay();
  if (*d == nullptr) return ERR_WRONGUSAGE;
  if (int code = draw::BindForDrawing(L, *d)) return code;
  *target = OutputTarget();
  return *target == nullptr ? ERR_WRONGUSAGE : 0;
}

// Options that leave the block as it is laid out: no transform, nothing a layer would add.
bool PlainOptions(const qvTextOutRequest& r) {
  if (r.optionsError != 0 || r.buildMatrix) return false;
  if (r.transform != nullptr && !IsIdentity(r.transform->matrix)) return false;
  if (r.options == nullptr) return true;
  const qvLayerOptions& o = *r.options;
  return o.transparency == 0 && !o.shadow.on && !o.border.on && !HasActiveFilters(o.filters) &&
         !o.renderNeeded;
}

// With layers on the text's edge and shadow become the layer's border and shadow, which the
// compositor draws round the block.
void EdgeAndShadowToLayer(qvTextLayoutState* s, qvLayerOptions* o) {
  if (s->style.style & kStyleEdge) {
    o->border.on = 1;
    o->border.colour = s->style.edgeColour;
    o->border.size = std::max(s->style.edgeSize, 1);
  }
  if (s->style.style & kStyleShadow) {
    o->shadow.on = 1;
    o->shadow.colour = s->style.shadowColour;
    o->shadow.size = std::max(s->style.shadowSize, 0);
    o->shadow.direction = s->style.shadowDirection;
  }
  s->style.style &= ~(kStyleEdge | kStyleShadow);
  if (s->style.style == 0) s->style.style = kStyleNormal;
}

// The laid-out text shown as a picture of its own at (x, y): transformed, made transparent and
// blitted, or made a layer, by the display road.
int32_t ShowBlock(qvScriptState* L, qvTextLayoutState* s, int32_t kind, bool literal,
                  const qvConstantLookup& lookup, const qvTextOutRequest* request,
                  bool placeAtCursor) {
  qvDisplay* d = CurrentDisplay();
  if (d == nullptr) return ERR_WRONGUSAGE;
  qvTransformBlock transform;
  qvLayerOptions options;
  InitTransformBlock(&transform);
  InitLayerOptions(&options);
  bool buildMatrix = false;
  int32_t optionsError = 0;
  if (request != nullptr) {
    if (request->transform != nullptr) transform = *request->transform;
    if (request->options != nullptr) options = *request->options;
    buildMatrix = request->buildMatrix;
    optionsError = request->optionsError;
  }
  if (optionsError != 0) return optionsError;
  if (d->layersOn) EdgeAndShadowToLayer(s, &options);
  // Scales given as factors are known before the layout and may scale the font itself; a
  // target size needs the block's size first.
  if (buildMatrix && transform.width == 0 && transform.height == 0) {
    BuildTransformMatrix(&transform, 0, 0, 0, 0, transform.scaleX, transform.scaleY,
                         transform.rotate);
    buildMatrix = false;
  }
  // A layer keeps what the text was laid out from: the layout records breaks and moves a print's
  // cursor.
  const qvTextLayoutState laidOut = *s;
  qvTextBlockResult block;
  bool fontScaled = false;
  int32_t code = LayoutTextScaled(s, kind, literal, lookup, transform.matrix, &block, &fontScaled);
  if (code != 0) return code;
  const double laidMatrix[4] = {transform.matrix[0], transform.matrix[1], transform.matrix[2],
                                transform.matrix[3]};
  if (fontScaled) {
    static const double kIdentity[4] = {1, 0, 0, 1};
    std::copy(kIdentity, kIdentity + 4, transform.matrix);
  }
  qvBGPic* target = OutputTarget();
  if (target == nullptr) {
    FreeTextBlock(&block);
    return ERR_WRONGUSAGE;
  }
  int64_t x = block.xOffset, y = block.yOffset;
  if (!placeAtCursor) {
    x += ResolveCoordX(s->x, block.width, target->width, 0.0);
    y += ResolveCoordY(s->y, block.height, target->height, 0.0);
  }
  // A block placed beyond the 32-bit plane lies wholly outside every target.
  if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) {
    FreeTextBlock(&block);
    return 0;
  }
  qvPlaneSet pixels{block.bitmap, block.mask, block.alpha};
  qvDisplayObjectRequest r;
  r.kind = kind == kLayoutPrint ? kObjectPrint : kObjectTextOut;
  r.x = static_cast<int32_t>(x);
  r.y = static_cast<int32_t>(y);
  r.transform = &transform;
  r.layerOptions = &options;
  r.buildMatrix = buildMatrix;
  r.ownPixels = &pixels;
  r.textLayout = &laidOut;
  r.textLiteral = literal;
  r.textOffsetX = block.xOffset;
  r.textOffsetY = block.yOffset;
  if (fontScaled) {
    r.textScaleX = laidMatrix[0];
    r.textScaleY = laidMatrix[3];
  }
  code = DisplayObjectCore(L, r, nullptr, nullptr);
  FreeBitMap(pixels.bitmap);
  FreeMaskOrAlpha(pixels.mask);
  FreeMaskOrAlpha(pixels.alpha);
  return code;
}

// True when the text's first line holds more than carriage returns and only line breaks follow
// it.
bool OneLineOfText(const std::string& t) {
  const size_t feed = t.find('\n');
  const size_t end = feed == std::string::npos ? t.size() : feed;
  return t.find_first_not_of('\r') < end &&
         (feed == std::string::npos || t.find_first_not_of("\r\n", feed) == std::string::npos);
}

// The plain case drawn line by line without runs: the text has no tags, tabs or breaks to keep,
// is opaque, in the normal style, left aligned, within any wrap width. Returns false when the
// general layout must do it.
bool FastPathApplies(const qvTextLayoutState& s, int32_t kind, bool literal, int32_t wrap) {
  const int32_t style = s.style.style;
  if (style != kStyleNormal && style != kStyleAntialias &&
      style != (kStyleNormal | kStyleAntialias))
    return false;
  if ((s.style.colour >> 24) != 0 || s.align != kCoordLeft || s.breaksKnown) return false;
  // The general road draws anti-aliased text as one block over all its lines (a line's block
  // reaches a row into the next, blended there before the blit) and an output with an alpha
  // channel takes the whole block: only a text of one line has the same block on both roads.
  const qvFont* font = s.style.font ? s.style.font : GetDefaultFont();
  if ((style & kStyleAntialias) != 0 && font != nullptr && font->antialias != 0 &&
      !OneLineOfText(s.text))
    return false;
  if (kind == kLayoutTextOut && (IsCoordConstant(s.x) || IsCoordConstant(s.y))) return false;
  const std::string& t = s.text;
  if (t.empty() || t.find('\t') != std::string::npos) return false;
  if (!literal && (t.find('[') != std::string::npos || t.find(']') != std::string::npos))
    return false;
  if (wrap > 0) {
    const size_t feed = t.find('\n');
    if (feed != std::string::npos && t.find_first_not_of("\r\n", feed) != std::string::npos)
      return false;
    qvStyledExtent e;
    MeasureStyledText(t.data(), t.size(), s.encoding, s.style, &e);
    const int32_t start = kind == kLayoutPrint ? s.cursorX - s.marginLeft : 0;
    if (start + e.drawnWidth > wrap) return false;
  }
  return true;
}

// The fast path: each line in the text colour into a block with its mask or alpha, at the pen;
// line feeds return to `lineStart` one font height down. The pen ends after the last character.
int32_t RenderLines(qvScriptState* L, qvDisplay* d, qvBGPic* target, const qvTextLayoutState& s,
                    int32_t lineStart, int32_t* penX, int32_t* penY) {
  const qvFont* font = s.style.font ? s.style.font : GetDefaultFont();
  if (font == nullptr) return ERR_MEM;
  const std::string& t = s.text;
  size_t from = 0;
  for (;;) {
    size_t feed = t.find('\n', from);
    std::string line = t.substr(from, feed == std::string::npos ? std::string::npos : feed - from);
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    if (!line.empty()) {
      qvTextBlockResult block;
      int32_t advance = 0;
      int32_t code = RenderTextLine(line.data(), line.size(), s.encoding, s.style, &block,
                                    &advance);
      if (code != 0) return code;
      code = BlitBlock(L, d, target, block, int64_t{*penX} + block.xOffset, *penY);
      FreeTextBlock(&block);
      if (code != 0) return code;
      *penX += advance;
    }
    if (feed == std::string::npos) break;
    *penX = lineStart;
    *penY += font->height;
    from = feed + 1;
  }
  return 0;
}

}  // namespace

int32_t TextOutput(qvScriptState* L, const qvTextOutRequest& request,
                   const qvConstantLookup& lookup) {
  if (request.encoding < 0 || request.encoding > 1 || request.wrapWidth < 0) return ERR_WRONGUSAGE;
  if (request.breaks.size() > kMaxBreaks) return ERR_INTERNAL;
  qvDisplay* d = CurrentDisplay();
  if (d == nullptr) return ERR_WRONGUSAGE;
  qvTextLayoutState s;
  s.x = request.x;
  s.y = request.y;
  s.style = *GetTextSettings();
  if (request.colourGiven) s.style.colour = request.colour;
  s.text = request.text;
  s.align = request.align;
  s.marginRight = request.wrapWidth;
  s.encoding = request.encoding;
  if (request.breaksGiven) {
    s.breaks = request.breaks;
    s.breaksKnown = true;
  }
  const qvFont* font = s.style.font ? s.style.font : GetDefaultFont();
  if (font && (s.style.style & kStyleAntialias) && !font->antialias) return ERR_ANTIALIAS;
  // The text is measured for its road and its wrap before it is drawn.
  qvGlyphHold hold;
  if (!d->layersOn && PlainOptions(request) &&
      FastPathApplies(s, kLayoutTextOut, false, s.marginRight)) {
    qvBGPic* target = nullptr;
    if (int32_t code = PrepareOutput(L, &d, &target)) return code;
    int32_t penX = s.x, penY = s.y;
    return RenderLines(L, d, target, s, s.x, &penX, &penY);
  }
  return ShowBlock(L, &s, kLayoutTextOut, false, lookup, &request, false);
}

int32_t PrintText(qvScriptState* L, const std::string& text, bool literal,
                  const qvConstantLookup& lookup) {
  qvDisplay* d = CurrentDisplay();
  if (d == nullptr) return ERR_WRONGUSAGE;
  qvTextLayoutState s;
  s.x = kCoordCenter;  // a print's marker
  s.style = *GetTextSettings();
  s.text = text;
  s.cursorX = d->cursorX;
  s.cursorY = d->cursorY;
  s.marginLeft = d->marginLeft;
  s.marginRight = d->marginRight;
  s.tabs.assign(d->tabStops, d->tabStops + std::clamp(d->tabCount, 0, 32));
  s.encoding = GetDefaultEncoding();
  const qvFont* font = s.style.font ? s.style.font : GetDefaultFont();
  if (font && (s.style.style & kStyleAntialias) && !font->antialias) return ERR_ANTIALIAS;
  // The text is measured for its road and its wrap before it is drawn.
  qvGlyphHold hold;
  if (!d->layersOn && FastPathApplies(s, kLayoutPrint, literal, s.marginRight - s.marginLeft + 1)) {
    qvBGPic* target = nullptr;
    if (int32_t code = PrepareOutput(L, &d, &target)) return code;
    int32_t penX = s.cursorX, penY = s.cursorY;
    int32_t code = RenderLines(L, d, target, s, s.marginLeft, &penX, &penY);
    d->cursorX = penX;
    d->cursorY = penY;
    return code;
  }
  int32_t code = ShowBlock(L, &s, kLayoutPrint, literal, lookup, nullptr, true);
  // The layout moved the state's cursor (a failed one left it): the display's follows.
  d->cursorX = s.cursorX;
  d->cursorY = s.cursorY;
  return code;
}

int32_t SetTextMargins(int32_t left, int32_t right) {
  qvDisplay* d = CurrentDisplay();
  qvBGPic* target = OutputTarget();
  if (d == nullptr || target == nullptr) return ERR_WRONGUSAGE;
  if (left >= right) return ERR_WRONGUSAGE;
  left = std::max(left, 0);
  right = std::min(right, target->width - 1);
  d->marginLeft = left;
  d->marginRight = right;
  d->cursorX = left;
  d->cursorY = 0;
  return 0;
}

int32_t LocateTextCursor(int32_t x, int32_t y) {
  qvDisplay* d = CurrentDisplay();
  if (d == nullptr) return ERR_WRONGUSAGE;
  if (IsCoordConstant(x) || IsCoordConstant(y)) return ERR_NOCOORDCST;
  if (x < d->marginLeft || x > d->marginRight) x = d->marginLeft;
  d->cursorX = x;
  d->cursorY = y;
  return 0;
}

int32_t AddTextTab(int32_t position) {
  qvDisplay* d = CurrentDisplay();
  if (d == nullptr) return ERR_WRONGUSAGE;
  if (position < 0) return ERR_NEGCOORDS;
  if (d->tabCount >= 32) return ERR_INTERNAL;
  int32_t at = d->tabCount;
  while (at > 0 && d->tabStops[at - 1] > position) {
    d->tabStops[at] = d->tabStops[at - 1];
    --at;
  }
  d->tabStops[at] = position;
  ++d->tabCount;
  return 0;
}

int32_t ResetTextTabs() {
  qvDisplay* d = CurrentDisplay();
  if (d == nullptr) return ERR_WRONGUSAGE;
  d->tabCount = 0;
  return 0;
}

}  // namespace qv
