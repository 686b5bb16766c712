// Layer styles: reading a style table into the working copy of a layer (layers/layer_style.h),
// the table GetLayerStyle gives back, and the restyling commands that build a style table and
// apply it the same way (transparency, tint, scale, rotation, transform, anchors, filters, frames);
// CreateLayer and the anim-layer commands.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/errors.h"
#include "base/support.h"
#include "core/args.h"
#include "core/errors.h"
#include "display/clip_regions.h"
#include "display/output.h"
#include "layers/anim_layers.h"
#include "layers/layer_refresh.h"
#include "layers/layer_style.h"
#include "libs/layers/commands.h"
#include "libs/layers/layer_args.h"
#include "libs/layers/layer_styles.h"
#include "libs/options/options.h"
#include "libs/text/commands.h"
#include "media/anims.h"
#include "media/layer_anims.h"
#include "text/fonts.h"
#include "text/layout.h"
#include "vm/auxlib.h"
#include "vm/vm.h"

namespace qv::cmd {

namespace {

// A NaN or an infinity would reach the matrix and the renderers.
bool Finite(const double* values, int count) {
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(values[i])) return false;
  }
  return true;
}

// On a hit VmGetFieldOrNone has pushed the value, and VmSetTop(L, -2) pops it again, so a test
// leaves the stack as it found it.
bool Present(qvScriptState* L, int t, const char* key) {
  if (!VmGetFieldOrNone(L, t, key)) return false;
  VmSetTop(L, -2);
  return true;
}

// A number or a percentage of 255, clamped to 0..255. True when the key was there.
bool ReadLevel(qvScriptState* L, int t, const char* key, int32_t* out) {
  // Values above 255 become 255 before any truncation; the rest are truncated and clamped: 300
  // gives 255, -5 gives 0, and 50 percent, 127.5, gives 127.
  double level = 0;
  if (!GetFieldNumberOrPercent(L, t, key, 255, 0, nullptr, &level, nullptr)) return false;
  *out = level > 255.0 ? 255 : std::clamp(TruncateToInt(level), 0, 255);
  return true;
}

// Writes and sets the bit only when the value differs, so a key given with the layer's current
// value marks nothing to restyle.
template <typename T>
void Change(qvLayerStyle* s, T* field, T value, uint32_t bit) {
  if (*field != value) {
    *field = value;
    s->changed |= bit;
  }
}

// Slots match when on, priority and all four ints and floats agree, for every filter kind.
bool SameSlots(const qvFilterSlot* a, const qvFilterSlot* b) {
  for (int32_t i = 0; i < kLayerFilterCount; ++i) {
    if (a[i].on != b[i].on || a[i].priority != b[i].priority ||
        !std::equal(a[i].ints, a[i].ints + 4, b[i].ints) ||
        !std::equal(a[i].floats, a[i].floats + 4, b[i].floats)) {
      return false;
    }
  }
  return true;
}

// Only the first stopCount stops are compared, capped at kMaxGradientStops; anything stored past
// them is ignored.
bool SameGradient(const qvGradient& a, const qvGradient& b) {
  if (a.type != b.type || a.startColour != b.startColour || a.endColour != b.endColour ||
      a.stopCount != b.stopCount || a.angle != b.angle || a.centreX != b.centreX ||
      a.centreY != b.centreY || a.balance != b.balance || a.border != b.border) {
    return false;
  }
  for (int32_t i = 0; i < a.stopCount && i < kMaxGradientStops; ++i) {
    if (a.stops[i].colour != b.stops[i].colour || a.stops[i].position != b.stops[i].position) {
      return false;
    }
  }
  return true;
}

bool SameDrawStyle(const qvDrawStyle& a, const qvDrawStyle& b) {
  return a.fillStyle == b.fillStyle && a.formStyle == b.formStyle &&
         SameGradient(a.gradient, b.gradient) && a.textureBrush.number == b.textureBrush.number &&
         a.textureBrush.handle == b.textureBrush.handle && a.edgeSize == b.edgeSize &&
         a.edgeColour == b.edgeColour && a.shadowDistance == b.shadowDistance &&
         a.shadowDirection == b.shadowDirection && a.shadowColour == b.shadowColour &&
         a.lineWidth == b.lineWidth && a.textureX == b.textureX && a.textureY == b.textureY;
}

// The form and fill keys of a shape; "formstyle" bits 32 and 64 switch the layer's shadow and
// border instead of being stored.
int ReadFormKeys(qvScriptState* L, int t, qvLayerStyle* s) {
  // Works on a copy of the draw style and writes it back only when SameDrawStyle finds a
  // difference. The shadow and border switches go straight into s without a changed bit; the
  // callers compare them with the layer afterwards.
  qvDrawStyle d = s->drawStyle;
  int32_t form = 0;
  if (GetFieldInt(L, t, "formstyle", &form, nullptr)) {
    if (form & kFormShadow) s->shadow.on = 1;
    if (form & kFormEdge) {
      // A size given while the border was off is refused only once the border is on: here.
      if (s->border.size < 1) return ERR_WRONGUSAGE;
      s->border.on = 1;
    }
    form &= ~(kFormShadow | kFormEdge);
    // A normal bit resets the form to normal alone; other bits are added to the current ones with
    // normal removed, so a normal form plus a bit B becomes B alone. An empty result falls back to
    // normal.
    d.formStyle = (form & kFormNormal) ? kFormNormal : (d.formStyle | form) & ~kFormNormal;
    if (d.formStyle == 0) d.formStyle = kFormNormal;
  }
  if (GetFieldInt(L, t, "formstyleclear", &form, nullptr)) {
    if (form & kFormShadow) s->shadow.on = 0;
    if (form & kFormEdge) s->border.on = 0;
    // The normal bit cannot be cleared; clearing every other bit leaves normal.
    form &= ~(kFormShadow | kFormEdge | kFormNormal);
    d.formStyle &= ~form;
    if (d.formStyle == 0) d.formStyle = kFormNormal;
  }
  GetFieldInt(L, t, "fillstyle", &d.fillStyle, nullptr);
  uint32_t colour = 0;
  // Either colour, when given and different from the current one, empties the stop list; the ||
  // evaluation stops at the start colour when that one already differs.
  if ((GetFieldUInt(L, t, "gradientstartcolor", &colour, nullptr) &&
       colour != d.gradient.startColour) ||
      (GetFieldUInt(L, t, "gradientendcolor", &colour, nullptr) &&
       colour != d.gradient.endColour)) {
    // New colours stand for the whole gradient: the stop list goes.
    d.gradient.stopCount = 0;
  }
  // An error here returns before the draw style is written back, though a shadow or border
  // switched on above stays set in s.
  int code = ReadBackfillGradientFields(L, t, &d.gradient);
  if (code != 0) return code;
  GetFieldObjectId(L, t, "texturebrush", &d.textureBrush, nullptr);
  GetFieldInt(L, t, "texturex", &d.textureX, nullptr);
  GetFieldInt(L, t, "texturey", &d.textureY, nullptr);
  if (!SameDrawStyle(d, s->drawStyle)) {
    s->drawStyle = d;
    s->changed |= kRestyleObject;
  }
  return 0;
}

// Colour first, then the keys of the shape's kind. The Given flags record that a key was present
// even when its value matched, while Change records only real differences; lines take no form
// keys.
int ReadShapeKeys(qvScriptState* L, int t, qvLayerStyle* s) {
  uint32_t colour = s->colour;
  if (GetFieldUInt(L, t, "color", &colour, nullptr)) Change(s, &s->colour, colour, kRestyleObject);
  int32_t n = 0;
  double v = 0;
  switch (s->type) {
    case kObjectBox: {
      if (GetFieldInt(L, t, "sizex", &n, nullptr)) {
        s->sizeXGiven = true;
        Change(s, &s->sizeX, n, kRestyleObject);
      }
      if (GetFieldInt(L, t, "sizey", &n, nullptr)) {
        s->sizeYGiven = true;
        Change(s, &s->sizeY, n, kRestyleObject);
      }
      // roundlevel sets all four corners first, so cornera to cornerd given in the same table
      // override it one by one.
      if (GetFieldInt(L, t, "roundlevel", &n, nullptr)) {
        for (int32_t& c : s->corners) Change(s, &c, n, kRestyleObject);
      }
      const char* keys[4] = {"cornera", "cornerb", "cornerc", "cornerd"};
      for (int i = 0; i < 4; ++i) {
        if (GetFieldInt(L, t, keys[i], &n, nullptr)) Change(s, &s->corners[i], n, kRestyleObject);
      }
      break;
    }
    case kObjectCircle:
      // A circle's single radius goes to both radii.
      if (GetFieldNumber(L, t, "radius", &v, nullptr)) {
        s->radiusGiven = true;
        Change(s, &s->radiusA, v, kRestyleObject);
        Change(s, &s->radiusB, v, kRestyleObject);
      }
      break;
    case kObjectArc:
      if (GetFieldNumber(L, t, "startangle", &v, nullptr)) {
        Change(s, &s->startAngle, v, kRestyleObject);
      }
      if (GetFieldNumber(L, t, "endangle", &v, nullptr)) Change(s, &s->endAngle, v, kRestyleObject);
      if (GetFieldInt(L, t, "clockwise", &n, nullptr)) {
        Change(s, &s->clockwise, n != 0 ? 1 : 0, kRestyleObject);
      }
      // Arcs continue into the ellipse keys for their two radii.
      [[fallthrough]];
    case kObjectEllipse:
      if (GetFieldNumber(L, t, "radiusa", &v, nullptr)) {
        s->radiusAGiven = true;
        Change(s, &s->radiusA, v, kRestyleObject);
      }
      if (GetFieldNumber(L, t, "radiusb", &v, nullptr)) {
        s->radiusBGiven = true;
        Change(s, &s->radiusB, v, kRestyleObject);
      }
      break;
    case kObjectLine: {
      if (GetFieldInt(L, t, "thickness", &n, nullptr)) Change(s, &s->thickness, n, kRestyleObject);
      int given = 0;
      int32_t* ends[4] = {&s->x1, &s->y1, &s->x2, &s->y2};
      const char* keys[4] = {"x1", "y1", "x2", "y2"};
      for (int i = 0; i < 4; ++i) {
        int found = 0;
        if (GetFieldInt(L, t, keys[i], &n, &found)) Change(s, ends[i], n, kRestyleObject);
        given += found;
      }
      // lineGiven needs all four ends in the table: with x1, y1 and x2 alone, each differing value
      // is still stored, but lineGiven stays as it was.
      if (given == 4) s->lineGiven = true;
      break;
    }
    case kObjectPolygon: {
      // The vertex list is read raw from index 0 up to the first nil, the layout GetLayerStyle
      // writes; a list that is not a table, or an element that is not a number, is an error, and
      // those early returns leave values on the stack for ApplyOnePair to drop.
      VmPushString(L, "vertices");
      VmGetTable(L, t);
      int list = VmGetTop(L);
      if (VmType(L, list) != kTypeNil) {
        if (VmType(L, list) != kTypeTable) {
          SetErrorString("vertices");
          return ERR_TABEXPECTED2;
        }
        std::vector<double> vertices;
        for (int i = 0;; ++i) {
          VmRawGetI(L, list, i);
          if (VmType(L, -1) == kTypeNil) break;
          if (VmType(L, -1) != kTypeNumber) {
            SetErrorString("vertices");
            return ERR_NUMTABLEARG;
          }
          vertices.push_back(VmToNumber(L, -1));
          // Pops the element, leaving the list on top for the next index.
          VmSetTop(L, list);
        }
        s->verticesGiven = true;
        if (vertices != s->vertices) {
          s->vertices = std::move(vertices);
          s->changed |= kRestyleObject;
        }
      }
      // Drops the list, or the nil that stood for no key.
      VmSetTop(L, list - 1);
      break;
    }
    default:
      break;
  }
  if (s->type != kObjectLine) return ReadFormKeys(L, t, s);
  return 0;
}

// A vector path's keys: its colour, its path style and the form keys of its draw style.
int ReadPathKeys(qvScriptState* L, int t, qvLayerStyle* s) {
  uint32_t colour = s->colour;
  if (GetFieldUInt(L, t, "color", &colour, nullptr)) Change(s, &s->colour, colour, kRestyleObject);
  int32_t n = 0;
  if (GetFieldInt(L, t, "linejoin", &n, nullptr)) Change(s, &s->lineJoin, n, kRestyleObject);
  if (GetFieldInt(L, t, "linecap", &n, nullptr)) Change(s, &s->lineCap, n, kRestyleObject);
  if (GetFieldInt(L, t, "fillrule", &n, nullptr)) Change(s, &s->fillRule, n, kRestyleObject);
  double v = 0;
  // A non-finite dash offset is refused before it reaches the path.
  if (GetFieldNumber(L, t, "dashoffset", &v, nullptr)) {
    if (!std::isfinite(v)) return ERR_WRONGUSAGE;
    Change(s, &s->dashOffset, v, kRestyleObject);
  }
  // Dashes are read like polygon vertices, from index 0, and each must be a finite number.
  VmPushString(L, "dashes");
  VmGetTable(L, t);
  const int list = VmGetTop(L);
  if (VmType(L, list) != kTypeNil) {
    if (VmType(L, list) != kTypeTable) {
      SetErrorString("dashes");
      return ERR_TABEXPECTED2;
    }
    std::vector<double> dashes;
    for (int i = 0;; ++i) {
      VmRawGetI(L, list, i);
      if (VmType(L, -1) == kTypeNil) break;
      if (VmType(L, -1) != kTypeNumber || !std::isfinite(VmToNumber(L, -1))) {
        SetErrorString("dashes");
        return ERR_NUMTABLEARG;
      }
      dashes.push_back(VmToNumber(L, -1));
      VmSetTop(L, list);
    }
    if (dashes != s->dashes) {
      s->dashes = std::move(dashes);
      s->changed |= kRestyleObject;
    }
  }
  VmSetTop(L, list - 1);
  return ReadFormKeys(L, t, s);
}

// True for the five coordinate constants, which a text cursor may not take.
bool IsCoordinateConstant(int32_t v) {
  return v == kCoordCenter || v == kCoordLeft || v == kCoordRight || v == kCoordTop ||
         v == kCoordBottom;
}

// A text output's or print's keys: its style, margins, tabs, cursor, font and text. The font
// keys name a font as SetFont does (the layout's font's name and size where one is not given);
// the shadow and edge styles are the layer's shadow and border keys, not its text's.
int ReadTextKeys(qvScriptState* L, int t, qvLayerStyle* s) {
  qvTextLayoutState& x = s->text;
  // Changes are gathered in changed by the set helper and turned into a single kRestyleObject bit
  // at the end.
  bool changed = false;
  auto set = [&](auto* field, auto value) {
    if (*field != value) {
      *field = value;
      changed = true;
    }
  };
  uint32_t colour = 0;
  if (GetFieldUInt(L, t, "color", &colour, nullptr)) set(&x.style.colour, colour);
  int32_t n = 0;
  if (GetFieldInt(L, t, "fontstyle", &n, nullptr)) {
    set(&x.style.style, (n & kStyleNormal) != 0 ? int32_t{kStyleNormal} : x.style.style | n);
  }
  if (GetFieldInt(L, t, "fontstyleclear", &n, nullptr)) set(&x.style.style, x.style.style & ~n);
  // Edge and shadow bits never stay in a text style, whether given now or held before; a style
  // emptied by this falls back to normal.
  x.style.style &= ~(kStyleEdge | kStyleShadow);
  if (x.style.style == 0) x.style.style = kStyleNormal;
  if (GetFieldInt(L, t, "encoding", &n, nullptr)) {
    if (n != kEncodingIso8859_1 && n != kEncodingUtf8) return ERR_WRONGUSAGE;
    set(&x.encoding, n);
  }
  if (GetFieldInt(L, t, "leftmargin", &n, nullptr)) {
    if (n < 0) return ERR_WRONGUSAGE;
    set(&x.marginLeft, n);
  }
  if (GetFieldInt(L, t, "rightmargin", &n, nullptr)) {
    if (n < 0) return ERR_WRONGUSAGE;
    set(&x.marginRight, n);
  }
  if (GetFieldInt(L, t, "align", &n, nullptr)) set(&x.align, n);
  // Both cursor coordinates start from the current ones, so one key alone moves just that axis; a
  // constant in either is refused, and cursorGiven is set only for print layers.
  const bool cursorX = GetFieldInt(L, t, "cursorx", &n, nullptr) != 0;
  int32_t cx = x.cursorX, cy = x.cursorY;
  if (cursorX) cx = n;
  const bool cursorY = GetFieldInt(L, t, "cursory", &n, nullptr) != 0;
  if (cursorY) cy = n;
  if (cursorX || cursorY) {
    if (IsCoordinateConstant(cx) || IsCoordinateConstant(cy)) return ERR_NOCOORDCST;
    set(&x.cursorX, cx);
    set(&x.cursorY, cy);
    s->cursorGiven = s->type == kObjectPrint;
  }
  VmPushString(L, "tabs");
  VmGetTable(L, t);
  const int list = VmGetTop(L);
  if (VmType(L, list) != kTypeNil) {
    if (VmType(L, list) != kTypeTable) {
      SetErrorString("tabs");
      return ERR_TABEXPECTED2;
    }
    std::vector<int32_t> tabs;
    for (int i = 0;; ++i) {
      VmRawGetI(L, list, i);
      if (VmType(L, -1) == kTypeNil) break;
      if (VmType(L, -1) != kTypeNumber) {
        SetErrorString("tabs");
        return ERR_NUMTABLEARG;
      }
      // Up to kMaxTabStops stops are accepted; one more gives ERR_INTERNAL.
      if (tabs.size() == kMaxTabStops) return ERR_INTERNAL;
      tabs.push_back(DoubleToInt32(VmToNumber(L, -1)));
      VmSetTop(L, list);
    }
    // Stops are kept in order, so {40, 10} is stored as {10, 40}.
    std::stable_sort(tabs.begin(), tabs.end());
    set(&x.tabs, tabs);
  }
  VmSetTop(L, list - 1);
  // The font: a name, a size and the engine options that open it.
  char name[1024] = {0};
  int nameFound = 0, sizeFound = 0;
  GetFieldString(L, t, "font", name, sizeof(name), &nameFound);
  int32_t size = 0;
  GetFieldInt(L, t, "fontsize", &size, &sizeFound);
  int32_t engine = kFontEngineNative, cache = 1;
  int engineFound = 0, cacheFound = 0;
  GetFieldInt(L, t, "fontengine", &engine, &engineFound);
  GetFieldInt(L, t, "fontcache", &cache, &cacheFound);
  // Any one of the four font keys reopens the font. The name falls back to the current font's
  // resolved name, else the default font's, else empty; the size likewise, else 8, so {fontsize =
  // 12} alone keeps the font's name at size 12.
  if (nameFound || sizeFound || engineFound || cacheFound) {
    const qvFont* now = x.style.font != nullptr ? x.style.font : GetDefaultFont();
    std::string fontName = nameFound        ? std::string(name)
                           : now != nullptr ? now->resolvedName
                                            : std::string();
    if (!sizeFound) size = now != nullptr ? now->size : 8;
    qvFont* font = nullptr;
    // A name ResolveFontName cannot open returns its code before the style's font changes.
    int code = ResolveFontName(fontName.c_str(), size, engine, cache, false, &font);
    if (code != 0) return code;
    set(&x.style.font, font);
  }
  VmPushString(L, "text");
  VmGetTable(L, t);
  if (VmType(L, -1) != kTypeNil) {
    size_t length = 0;
    const char* text = VmCheckStringField(L, VmGetTop(L), "text", &length);
    std::string value(text, length);
    if (value != x.text) {
      x.text = std::move(value);
      // Breaks and tab stops recorded for another text no longer apply.
      x.breaks.clear();
      x.breaksKnown = false;
      x.tabResults.clear();
      x.tabsKnown = false;
      changed = true;
    }
    s->textGiven = true;
  }
  // Pops the text value, or the nil that stood for none.
  VmSetTop(L, -2);
  if (changed) s->changed |= kRestyleObject;
  s->lookup = TextConstantLookup(L);
  return 0;
}

// The position keys: place and translation (never with the cursor keys).
int ReadPositionKeys(qvScriptState* L, int t, qvLayerStyle* s) {
  // x and y are taken only when they differ from the layer's, translations only when non-zero; the
  // Given flags follow the same rule.
  int32_t n = 0;
  if (GetFieldInt(L, t, "x", &n, nullptr) && n != s->x) {
    s->x = n;
    s->xGiven = true;
    s->changed |= kRestyleMove;
  }
  if (GetFieldInt(L, t, "y", &n, nullptr) && n != s->y) {
    s->y = n;
    s->yGiven = true;
    s->changed |= kRestyleMove;
  }
  if (GetFieldInt(L, t, "translatex", &n, nullptr) && n != 0) {
    s->translateX = n;
    s->translateXGiven = true;
    s->changed |= kRestyleMove;
  }
  if (GetFieldInt(L, t, "translatey", &n, nullptr) && n != 0) {
    s->translateY = n;
    s->translateYGiven = true;
    s->changed |= kRestyleMove;
  }
  // Any position key present, even with an unchanged value, refuses the cursor keys, whatever the
  // layer's kind.
  const bool position = Present(L, t, "x") || Present(L, t, "y") || Present(L, t, "translatex") ||
                        Present(L, t, "translatey");
  if (position && (Present(L, t, "cursorx") || Present(L, t, "cursory"))) return ERR_WRONGUSAGE;
  return 0;
}

// The geometry keys: a given matrix, else scales, size and angle; smoothing and anchor.
int ReadGeometryKeys(qvScriptState* L, int t, qvLayerStyle* s) {
  // A given matrix wins over the other geometry keys; m[0] or m[3] equal to zero, or any
  // non-finite entry, is refused.
  int32_t n = 0;
  double v = 0;
  qvTransformBlock& tr = s->transform;
  double m[4];
  bool matrixRead = false;
  if (GetFieldMatrix(L, t, "transform", m, nullptr)) {
    if (m[0] == 0.0 || m[3] == 0.0 || !Finite(m, 4)) return ERR_WRONGUSAGE;
    // What GetLayerStyle reports (the given matrix, else the identity) stands for no change.
    static const double kIdentity[4] = {1, 0, 0, 1};
    // Comparing with the identity when no matrix is given lets a table read back from
    // GetLayerStyle pass unchanged: its identity transform leaves matrixRead false, and its
    // scales, size and angle are then compared with the layer's.
    const double* now = tr.matrixGiven ? tr.givenMatrix : kIdentity;
    if (!std::equal(m, m + 4, now)) {
      std::copy(m, m + 4, tr.givenMatrix);
      tr.matrixGiven = 1;
      s->changed |= kRestyleGeometry;
      matrixRead = true;
    } else {
      matrixRead = tr.matrixGiven != 0;
    }
  }
  // Without a matrix the values start from the current ones and are overwritten only where keys
  // are given.
  if (!matrixRead) {
    double scaleX = tr.scaleX, scaleY = tr.scaleY;
    GetFieldNumber(L, t, "scalex", &scaleX, nullptr);
    GetFieldNumber(L, t, "scaley", &scaleY, nullptr);
    if (scaleX == 0.0 || scaleY == 0.0) return ERR_BADDIMENSIONS;
    int32_t w = tr.width, h = tr.height;
    GetFieldInt(L, t, "width", &w, nullptr);
    GetFieldInt(L, t, "height", &h, nullptr);
    if (w < 0 || h < 0) return ERR_BADDIMENSIONS;
    double angle = tr.rotate;
    // Angles are reduced with fmod, which keeps their sign: 450 gives 90 and -30 stays -30; an
    // infinite angle becomes NaN and fails the finite test below.
    if (GetFieldNumber(L, t, "rotate", &angle, nullptr)) angle = std::fmod(angle, 360.0);
    const double given[3] = {scaleX, scaleY, angle};
    if (!Finite(given, 3)) return ERR_WRONGUSAGE;
    // The last test rewrites the block, clearing matrixGiven, when the layer holds a given matrix
    // and the table has a transform key that was not taken as a matrix.
    if (scaleX != tr.scaleX || scaleY != tr.scaleY || w != tr.width || h != tr.height ||
        angle != tr.rotate || (tr.matrixGiven && Present(L, t, "transform"))) {
      tr.scaleX = scaleX;
      tr.scaleY = scaleY;
      tr.width = w;
      tr.height = h;
      tr.rotate = angle;
      tr.matrixGiven = 0;
      s->changed |= kRestyleGeometry;
    }
  }
  if (GetFieldInt(L, t, "smoothscale", &n, nullptr)) {
    Change(s, &tr.smoothScale, n != 0 ? 1 : 0, kRestyleGeometry);
  }
  // Each anchor must lie in 0..1; NaN fails the test as well.
  for (auto [key, anchor] : {std::pair{"anchorx", &s->anchorX}, {"anchory", &s->anchorY}}) {
    if (!GetFieldNumber(L, t, key, &v, nullptr)) continue;
    if (!(v >= 0.0 && v <= 1.0)) return ERR_WRONGUSAGE;
    Change(s, anchor, v, kRestyleAnchor);
  }
  return 0;
}

// Transparency, visibility, filters with the tint, shadow and border.
int ReadLookKeys(qvScriptState* L, int t, qvLayerStyle* s) {
  int32_t n = 0;
  bool flag = false;
  // Transparency goes through ReadLevel, so it is clamped to 0..255.
  if (ReadLevel(L, t, "transparency", &n)) Change(s, &s->transparency, n, kRestyleFields);
  if (GetFieldFlag(L, t, "hidden", &flag, nullptr)) {
    Change(s, &s->hidden, flag ? 1 : 0, kRestyleFields);
  }
  // Filters are edited on a copy that is compared with the layer's slots at the end; the copy is
  // written back in every case.
  qvFilterSlot filters[kLayerFilterCount];
  std::copy(s->filters, s->filters + kLayerFilterCount, filters);
  // clearfilters turns every slot off before the filters list is read, so the list then applies to
  // an emptied set.
  if (GetFieldFlag(L, t, "clearfilters", &flag, nullptr) && flag) {
    for (qvFilterSlot& slot : filters) slot.on = 0;
    s->clearFilters = true;
    s->changed |= kRestyleFilters;
  }
  VmPushString(L, "filters");
  VmGetTable(L, t);
  int list = VmGetTop(L);
  if (VmType(L, list) != kTypeNil) {
    int code = ReadLayerFilters(L, list, filters);
    if (code != 0) return code;
  }
  VmSetTop(L, list - 1);
  qvFilterSlot& tint = filters[kFilterTint];
  // A tint level of 0 switches the slot off but keeps the stored level in ints[1]; a non-zero
  // level switches it on and stores the level. Both tint keys mark the filters changed even when
  // their values are the same.
  if (ReadLevel(L, t, "tint", &n)) {
    tint.on = n != 0 ? 1 : 0;
    if (n != 0) tint.ints[1] = n;
    s->changed |= kRestyleFilters;
  }
  uint32_t colour = 0;
  if (GetFieldUInt(L, t, "tintcolor", &colour, nullptr)) {
    tint.ints[0] = static_cast<int32_t>(colour);
    s->changed |= kRestyleFilters;
  }
  if (!SameSlots(filters, s->filters)) s->changed |= kRestyleFilters;
  std::copy(filters, filters + kLayerFilterCount, s->filters);

  // Shadow and border (with the edge names).
  qvShadowBlock shadow = s->shadow;
  // Shadow and border are read into copies and written back, with their bit, only when a field
  // differs.
  int code = ReadShadowOptions(L, t, &shadow);
  if (code != 0) return code;
  if (shadow.on != s->shadow.on || shadow.colour != s->shadow.colour ||
      shadow.size != s->shadow.size || shadow.direction != s->shadow.direction ||
      shadow.radius != s->shadow.radius || shadow.sigma != s->shadow.sigma) {
    s->shadow = shadow;
    s->changed |= kRestyleShadow;
  }
  qvBorderBlock border = s->border;
  code = ReadBorderOptions(L, t, true, &border);
  if (code != 0) return code;
  if (border.on != s->border.on || border.colour != s->border.colour ||
      border.size != s->border.size) {
    s->border = border;
    s->changed |= kRestyleBorder;
  }
  return 0;
}

// The clip region and the place in the stack.
int ReadPlaceKeys(qvScriptState* L, int t, const qvBGPic* bgpic, const qvLayer* layer,
                  qvLayerStyle* s) {
  int32_t n = 0;
  bool flag = false;
  int code = 0;
  VmPushString(L, "clipregion");
  VmGetTable(L, t);
  if (VmType(L, -1) != kTypeNil) {
    qvObjectId id{0, nullptr};
    GetFieldObjectId(L, t, "clipregion", &id, nullptr);
    qvClipRegion* region = nullptr;
    // A clip region of -1 with no handle removes the clip, leaving region null; GetLayerStyle
    // reports -1 when there is none, so that value reads back as no change.
    if (!(id.number == -1 && id.handle == nullptr)) {
      code = FindClipRegion(L, id, &region, kFindClipLayerCopies);
      if (code != 0) return code;
    }
    Change(s, &s->clipRegion, region, kRestyleClip);
  }
  VmSetTop(L, -2);
  if (GetFieldFlag(L, t, "nocliptransform", &flag, nullptr)) {
    Change(s, &s->noClipTransform, flag ? 1 : 0, kRestyleClip);
  }
  // z is a stack position; a negative one is refused, and the layer's own position marks nothing.
  if (GetFieldInt(L, t, "z", &n, nullptr)) {
    if (n < 0) return ERR_WRONGUSAGE;
    if (n != GetLayerPosition(bgpic, layer)) {
      s->z = n;
      s->changed |= kRestyleZ;
    }
  }
  return 0;
}

// The keys of the layer's kind after the change.
int ReadKindKeys(qvScriptState* L, int t, const qvLayer* layer, qvLayerStyle* s) {
  int32_t n = 0;
  int code = 0;
  switch (s->type) {
    case kObjectBrush:
    case kObjectBrushPart:
    case kObjectBGPicPart: {
      qvObjectId id = s->id;
      if (GetFieldObjectId(L, t, "id", &id, nullptr)) {
        // For brush kinds an id counts only when it differs, and the part keys likewise, one by
        // one.
        if (id.number != s->id.number || id.handle != s->id.handle) {
          s->id = id;
          s->idGiven = true;
          s->changed |= kRestyleObject;
        }
      }
      int32_t* part[4] = {&s->partX, &s->partY, &s->partWidth, &s->partHeight};
      const char* keys[4] = {"partx", "party", "partwidth", "partheight"};
      for (int i = 0; i < 4; ++i) {
        if (GetFieldInt(L, t, keys[i], &n, nullptr) && n != *part[i]) {
          *part[i] = n;
          s->partGiven = true;
          s->changed |= kRestyleObject;
        }
      }
      break;
    }
    case kObjectAnim:
    case kObjectTextObject:
    case kObjectVectorPath: {
      qvObjectId id = s->id;
      // For anims, text objects and vector paths a given id marks a change even when it is the
      // same, as does any frame key.
      if (GetFieldObjectId(L, t, "id", &id, nullptr)) {
        s->id = id;
        s->idGiven = true;
        s->changed |= kRestyleObject;
      }
      if (s->type == kObjectAnim && GetFieldInt(L, t, "frame", &n, nullptr)) {
        s->frame = n;
        s->frameGiven = true;
        s->changed |= kRestyleObject;
      }
      if (s->type == kObjectVectorPath) {
        code = ReadPathKeys(L, t, s);
        if (code != 0) return code;
        // ReadFormKeys switches the shadow and border in s directly, so they are compared with the
        // layer here to set their bits.
        if (s->shadow.on != layer->shadow.on) s->changed |= kRestyleShadow;
        if (s->border.on != layer->border.on) s->changed |= kRestyleBorder;
      }
      break;
    }
    case kObjectTextOut:
    case kObjectPrint:
      code = ReadTextKeys(L, t, s);
      if (code != 0) return code;
      break;
    default:
      if (IsShapeLayerKind(s->type)) {
        code = ReadShapeKeys(L, t, s);
        if (code != 0) return code;
        // The form keys may have switched the shadow or the border.
        if (s->shadow.on != layer->shadow.on) s->changed |= kRestyleShadow;
        if (s->border.on != layer->border.on) s->changed |= kRestyleBorder;
      }
      break;
  }
  return 0;
}

// Reads the style table at `t` for the layer into `s` (filled from the layer). Every key is
// checked here; nothing of the layer changes.
int ReadLayerStyle(qvScriptState* L, int t, const qvBGPic* bgpic, const qvLayer* layer,
                   qvLayerStyle* s) {
  if (VmType(L, t) != kTypeTable) {
    SetErrorNumber(t);
    return ERR_TABEXPECTED;
  }
  int32_t n = 0;
  // StartLayerKind is called before every other reader, so the kind keys read last follow the kind
  // the table gives.
  if (GetFieldInt(L, t, "type", &n, nullptr)) StartLayerKind(layer, n, s);
  int code = ReadPositionKeys(L, t, s);
  if (code != 0) return code;
  code = ReadGeometryKeys(L, t, s);
  if (code != 0) return code;
  code = ReadLookKeys(L, t, s);
  if (code != 0) return code;
  code = ReadPlaceKeys(L, t, bgpic, layer, s);
  if (code != 0) return code;
  return ReadKindKeys(L, t, layer, s);
}

// Restyles every layer the argument at `layerIndex` stands for with the table at `tableIndex`.
// A raise while the table is read comes back as its code.
struct StyleRun {
  // code carries the error of the path that did not raise; a raise is reported by VmRunProtected
  // instead.
  int layerIndex, tableIndex;
  qvDisplay* display;
  qvBGPic* bgpic;
  qvRectList* list;
  int code;
};

// Runs under VmRunProtected. FindLayerOrGroup advances index through a group until it becomes -1;
// each member gets a fresh style from InitLayerStyle and has the table read again for it. The
// first error stops the loop, leaving members already restyled as they are; the stack top is
// restored after each read, whatever the reader left.
void ApplyOnePair(qvScriptState* L, void* data) {
  auto* r = static_cast<StyleRun*>(data);
  qvLayerArg arg = ReadLayerArg(L, r->layerIndex);
  int32_t index = 0;
  do {
    qvLayer* layer = nullptr;
    bool isGroup = false;
    r->code = FindLayerOrGroup(r->bgpic, arg, &index, &layer, &isGroup);
    if (r->code != 0) return;
    qvLayerStyle style;
    InitLayerStyle(layer, &style);
    int top = VmGetTop(L);
    r->code = ReadLayerStyle(L, r->tableIndex, r->bgpic, layer, &style);
    VmSetTop(L, top);
    if (r->code != 0) return;
    r->code = ApplyLayerStyleCore(L, r->display, r->bgpic, layer, &style, r->list);
    if (r->code != 0) return;
  } while (index != -1);
}

}  // namespace

namespace {

// The pairs at first, first + 1 .. first + count - 1.
int ApplyPairs(qvScriptState* L, int first, int count, bool fromMove) {
  // One Guard and one batch list serve all pairs. Pairs start at first and step by 2 while both
  // indices are in range: first 1 and count 4 give (1,2) and (3,4), and with count 5 the fifth
  // value is skipped. The loop stops at the first error.
  qvDisplay* d = nullptr;
  qvBGPic* bgpic = nullptr;
  int code = Guard(&d, &bgpic);
  if (code != 0) return code;
  qvRectList* list = BeginLayerStyles(d, fromMove);
  for (int i = first; i + 1 < first + count && code == 0; i += 2) {
    StyleRun run{i, i + 1, d, bgpic, list, 0};
    int top = VmGetTop(L);
    // A raise inside the readers ends only this pair's run, and its code takes precedence over the
    // run's own.
    int32_t raised = VmRunProtected(L, ApplyOnePair, &run);
    VmSetTop(L, top);
    code = raised != 0 ? raised : run.code;
  }
  // EndLayerStyles runs even after an error, so what the pairs before it changed is still handed
  // on.
  EndLayerStyles(L, d, bgpic, list, fromMove);
  return code;
}

}  // namespace

// The pairs always start at stack index 1.
int ApplyLayerStyle(qvScriptState* L, int count, bool fromMove) {
  return ApplyPairs(L, 1, count, fromMove);
}

namespace {

// A restyling command: the layer argument at 1 and a new table made by `fill`, applied as one
// pair.
template <typename Fill>
int32_t ApplyBuiltStyle(qvScriptState* L, Fill fill) {
  // Everything above the layer argument is dropped, so a command reads its own arguments into
  // locals before calling; the new table lands at index 2 and the pair (1, 2) is applied.
  // ScaleLayer, for example, ends with [layer, {width = w, height = h}].
  VmSetTop(L, 1);
  VmNewTable(L);
  fill();
  return ApplyLayerStyle(L, 2, false);
}

// Builds a list, from index 0, of each switched-on filter as {name, priority, args}. A kind's
// arguments are drawn in order from the ints and floats by their declared types: a kind of int,
// float, int gives ints[0], floats[0], ints[1].
void PushFilters(qvScriptState* L, const qvFilterSlot* slots) {
  VmNewTable(L);
  int n = 0;
  for (int32_t f = 0; f < kLayerFilterCount; ++f) {
    const qvFilterSlot& slot = slots[f];
    if (!slot.on) continue;
    const qvFilterKind& kind = kLayerFilters[f];
    VmNewTableSized(L, 3);
    SetFieldString(L, "name", kind.name);
    SetFieldInt(L, "priority", slot.priority);
    VmNewTable(L);
    int ints = 0, floats = 0;
    for (int32_t a = 0; a < kind.argCount; ++a) {
      double value = kind.args[a] == kFilterArgFloat ? static_cast<double>(slot.floats[floats++])
                                                     : static_cast<double>(slot.ints[ints++]);
      VmPushNumber(L, value);
      VmRawSetI(L, -2, a);
    }
    // VmInsert moves the key below the args table, VmSetTable stores it in the entry, and
    // VmRawSetI adds the entry to the list.
    VmPushString(L, "args");
    VmInsert(L, -2);
    VmSetTable(L, -3);
    VmRawSetI(L, -2, n++);
  }
}

// The keys of the layer's object: its id and part, frame, or text layout.
void PushObjectKeys(qvScriptState* L, const qvLayer* layer) {
  // A plain brush reports part offsets of 0; the part size is the state's width and height. An
  // anim's frame is reported one higher than the stored value. Text keys appear only when the
  // layer has a layout; without any font the size is 0 and the name empty.
  const qvLayerState* base = layer->base;
  switch (layer->kind) {
    case kObjectBrush:
    case kObjectBrushPart:
    case kObjectBGPicPart: {
      const auto* b = static_cast<const qvBrushLayerState*>(base);
      SetFieldObjectId(L, "id", layer->id);
      SetFieldInt(L, "partx", layer->kind == kObjectBrush ? 0 : b->partX);
      SetFieldInt(L, "party", layer->kind == kObjectBrush ? 0 : b->partY);
      SetFieldInt(L, "partwidth", base->width);
      SetFieldInt(L, "partheight", base->height);
      break;
    }
    case kObjectAnim:
      SetFieldInt(L, "frame", static_cast<const qvAnimLayerState*>(base)->frame + 1);
      SetFieldObjectId(L, "id", layer->id);
      break;
    case kObjectTextObject:
    case kObjectVectorPath:
      SetFieldObjectId(L, "id", layer->id);
      break;
    case kObjectTextOut:
    case kObjectPrint:
      if (const qvTextLayoutState* x = static_cast<const qvTextLayoutLayerState*>(base)->layout) {
        const qvFont* font = x->style.font != nullptr ? x->style.font : GetDefaultFont();
        SetFieldNumber(L, "color", x->style.colour);
        SetFieldInt(L, "fontstyle", x->style.style);
        SetFieldInt(L, "align", x->align);
        SetFieldInt(L, "leftmargin", x->marginLeft);
        SetFieldInt(L, "rightmargin", x->marginRight);
        SetFieldInt(L, "fontsize", font != nullptr ? font->size : 0);
        SetFieldInt(L, "encoding", x->encoding);
        VmPushString(L, "text");
        VmPushLString(L, x->text.data(), x->text.size());
        VmSetTable(L, -3);
        SetFieldString(L, "font", font != nullptr ? font->resolvedName.c_str() : "");
      }
      break;
    default:
      break;
  }
}

// A shape's or vector path's colour, a path's stroke and the fill form of both.
void PushFormKeys(qvScriptState* L, const qvLayer* layer) {
  // A line gets its colour but no form keys, matching ReadShapeKeys, which reads none for lines.
  // The texture brush is reported only when its id is non-zero.
  const qvLayerState* base = layer->base;
  const qvDrawStyle* form = nullptr;
  if (IsShapeLayerKind(layer->kind)) {
    const auto* sh = static_cast<const qvShapeLayerState*>(base);
    SetFieldNumber(L, "color", sh->colour);
    if (layer->kind != kObjectLine) form = &sh->style;
  } else if (layer->kind == kObjectVectorPath) {
    const auto* v = static_cast<const qvVectorLayerState*>(base);
    SetFieldNumber(L, "color", v->colour);
    form = &v->drawStyle;
    SetFieldInt(L, "linejoin", v->lineJoin);
    SetFieldInt(L, "linecap", v->lineCap);
    SetFieldInt(L, "fillrule", v->fillRule);
    SetFieldNumber(L, "dashoffset", v->dashOffset);
    VmPushString(L, "dashes");
    VmNewTable(L);
    for (int32_t i = 0; v->dashes != nullptr && i < v->dashCount; ++i) {
      VmPushNumber(L, v->dashes[i]);
      VmRawSetI(L, -2, i);
    }
    VmSetTable(L, -3);
  }
  if (form != nullptr) {
    {
      const qvDrawStyle& d = *form;
      SetFieldInt(L, "formstyle", d.formStyle);
      SetFieldInt(L, "fillstyle", d.fillStyle);
      SetFieldInt(L, "gradientstyle", d.gradient.type);
      SetFieldInt(L, "gradientangle", d.gradient.angle);
      SetFieldNumber(L, "gradientstartcolor", d.gradient.startColour);
      SetFieldNumber(L, "gradientendcolor", d.gradient.endColour);
      if (d.textureBrush.number != 0 || d.textureBrush.handle != nullptr) {
        SetFieldObjectId(L, "texturebrush", d.textureBrush);
      }
      SetFieldInt(L, "texturex", d.textureX);
      SetFieldInt(L, "texturey", d.textureY);
    }
  }
}

// A shape's own geometry keys, by its kind.
void PushShapeKeys(qvScriptState* L, const qvLayer* layer) {
  const qvLayerState* base = layer->base;
  if (IsShapeLayerKind(layer->kind)) {
    const auto* sh = static_cast<const qvShapeLayerState*>(base);
    switch (layer->kind) {
      case kObjectBox: {
        SetFieldInt(L, "sizex", base->width);
        SetFieldInt(L, "sizey", base->height);
        const int32_t* c = sh->corners;
        // Four equal corners are reported as one roundlevel, so all 8 gives roundlevel 8;
        // otherwise each corner has its own key.
        if (c[0] == c[1] && c[1] == c[2] && c[2] == c[3]) {
          SetFieldInt(L, "roundlevel", c[0]);
        } else {
          SetFieldInt(L, "cornera", c[0]);
          SetFieldInt(L, "cornerb", c[1]);
          SetFieldInt(L, "cornerc", c[2]);
          SetFieldInt(L, "cornerd", c[3]);
        }
        break;
      }
      case kObjectCircle:
        SetFieldNumber(L, "radius", sh->radiusA);
        break;
      case kObjectArc:
        SetFieldNumber(L, "startangle", sh->startAngle);
        SetFieldNumber(L, "endangle", sh->endAngle);
        SetFieldInt(L, "clockwise", sh->clockwise);
        [[fallthrough]];
      case kObjectEllipse:
        SetFieldNumber(L, "radiusa", sh->radiusA);
        SetFieldNumber(L, "radiusb", sh->radiusB);
        break;
      case kObjectLine:
        SetFieldInt(L, "thickness", sh->thickness);
        SetFieldInt(L, "x1", sh->x1);
        SetFieldInt(L, "y1", sh->y1);
        SetFieldInt(L, "x2", sh->x2);
        SetFieldInt(L, "y2", sh->y2);
        break;
      case kObjectPolygon:
        VmPushString(L, "vertices");
        VmNewTable(L);
        // The vertex table holds 2 * vertexCount numbers from index 0, the layout ReadShapeKeys
        // reads back.
        for (int32_t i = 0; sh->vertices != nullptr && i < 2 * sh->vertexCount; ++i) {
          VmPushNumber(L, sh->vertices[i]);
          VmRawSetI(L, -2, i);
        }
        VmSetTable(L, -3);
        SetFieldInt(L, "numvertices", sh->vertexCount);
        break;
      default:
        break;
    }
  }
}

// Position, size, rotation, scales, anchor and matrix.
void PushPlacementKeys(qvScriptState* L, const qvLayer* layer) {
  // The transform reports the given matrix, else the same identity that ReadGeometryKeys treats as
  // no change.
  const qvLayerState* base = layer->base;
  const qvTransformBlock& tr = layer->transform;
  SetFieldInt(L, "x", base->x);
  SetFieldInt(L, "y", base->y);
  SetFieldInt(L, "width", tr.width);
  SetFieldInt(L, "height", tr.height);
  SetFieldNumber(L, "rotate", tr.rotate);
  SetFieldNumber(L, "scalex", tr.scaleX);
  SetFieldNumber(L, "scaley", tr.scaleY);
  SetFieldNumber(L, "anchorx", layer->anchorX);
  SetFieldNumber(L, "anchory", layer->anchorY);
  SetFieldInt(L, "smoothscale", tr.smoothScale);
  VmPushString(L, "transform");
  VmNewTable(L);
  static const double kIdentity[4] = {1, 0, 0, 1};
  const double* m = tr.matrixGiven ? tr.givenMatrix : kIdentity;
  for (int i = 0; i < 4; ++i) {
    VmPushNumber(L, m[i]);
    VmRawSetI(L, -2, i);
  }
  VmSetTable(L, -3);
}

// Transparency, tint, visibility, clip region, shadow, border and filters.
void PushLookKeys(qvScriptState* L, const qvLayer* layer) {
  const qvLayerState* base = layer->base;
  SetFieldInt(L, "transparency", layer->transparency);
  const qvFilterSlot& tint = layer->filters[kFilterTint];
  // The tint reads 0 while its slot is off, whatever level ints[1] still holds.
  SetFieldInt(L, "tint", tint.on ? tint.ints[1] : 0);
  SetFieldNumber(L, "tintcolor", static_cast<uint32_t>(tint.ints[0]));
  SetFieldInt(L, "hidden", layer->hidden);
  // No clip region is reported as -1, the value ReadPlaceKeys takes as none.
  if (base->clipRegion != nullptr) {
    SetFieldObjectId(L, "clipregion",
                     {base->clipRegion->header.id, base->clipRegion->header.handle});
  } else {
    SetFieldInt(L, "clipregion", -1);
  }
  SetFieldInt(L, "shadow", layer->shadow.on);
  // Shadow details are given only while the shadow is on; the border size appears under three
  // names and its colour under two.
  if (layer->shadow.on) {
    SetFieldNumber(L, "shadowcolor", layer->shadow.colour);
    SetFieldInt(L, "shadowdir", layer->shadow.direction);
    SetFieldInt(L, "shadowsize", layer->shadow.size);
    SetFieldNumber(L, "shadowradius", layer->shadow.radius);
    SetFieldNumber(L, "shadowsigma", layer->shadow.sigma);
  }
  SetFieldInt(L, "border", layer->border.on);
  SetFieldNumber(L, "bordercolor", layer->border.colour);
  SetFieldInt(L, "bordersize", layer->border.size);
  SetFieldInt(L, "outlinethickness", layer->border.size);
  SetFieldNumber(L, "edgecolor", layer->border.colour);
  SetFieldInt(L, "edgesize", layer->border.size);
  VmPushString(L, "filters");
  PushFilters(L, layer->filters);
  VmSetTable(L, -3);
}

// A table of the type, object, form, shape, placement and look keys, then group, name (empty when
// none) and the layer's stack position as z.
void PushLayerStyle(qvScriptState* L, const qvBGPic* bgpic, const qvLayer* layer) {
  // Room for the most keys a kind gives (a box with its own corners and a shadow gives 49): the
  // table is made once rather than grown six times.
  VmNewTableSized(L, 64);
  SetFieldInt(L, "type", layer->kind);
  PushObjectKeys(L, layer);
  PushFormKeys(L, layer);
  PushShapeKeys(L, layer);
  PushPlacementKeys(L, layer);
  PushLookKeys(L, layer);
  SetFieldString(L, "group", layer->group);
  SetFieldString(L, "name", layer->name != nullptr ? layer->name : "");
  SetFieldInt(L, "z", GetLayerPosition(bgpic, layer));
}

}  // namespace

int32_t SetLayerTransparency(qvScriptState* L) {
  CheckArgCount(L, 2, 2);
  // The level may be a number or a percentage of 255; ReadLevel clamps it again when the built
  // table is read.
  double level = GetNumberOrPercent(L, 2, 255, 0, nullptr);
  return ApplyBuiltStyle(L, [&] { SetFieldNumber(L, "transparency", level); });
}

int32_t SetLayerTint(qvScriptState* L) {
  CheckArgCount(L, 3, 3);
  // Registered under SetLayerLight as well. The colour goes through DoubleToInt32 before the
  // unsigned cast.
  uint32_t colour = static_cast<uint32_t>(DoubleToInt32(VmCheckNumber(L, 2)));
  double level = GetNumberOrPercent(L, 3, 255, 0, nullptr);
  return ApplyBuiltStyle(L, [&] {
    SetFieldNumber(L, "tintcolor", colour);
    SetFieldNumber(L, "tint", level);
  });
}

int32_t ScaleLayer(qvScriptState* L) {
  CheckArgCount(L, 3, 4);
  int32_t width = VmCheckInt(L, 2);
  int32_t height = VmCheckInt(L, 3);
  // smoothscale is written only when the fourth argument is given and not nil; otherwise the layer
  // keeps its setting.
  bool smoothGiven = VmType(L, 4) != kTypeNone && VmType(L, 4) != kTypeNil;
  int32_t smooth = smoothGiven ? (VmCheckInt(L, 4) != 0 ? 1 : 0) : 0;
  return ApplyBuiltStyle(L, [&] {
    SetFieldInt(L, "width", width);
    SetFieldInt(L, "height", height);
    if (smoothGiven) SetFieldInt(L, "smoothscale", smooth);
  });
}

int32_t RotateLayer(qvScriptState* L) {
  CheckArgCount(L, 2, 3);
  double angle = VmCheckNumber(L, 2);
  bool smoothGiven = VmType(L, 3) != kTypeNone && VmType(L, 3) != kTypeNil;
  int32_t smooth = smoothGiven ? (VmCheckInt(L, 3) != 0 ? 1 : 0) : 0;
  return ApplyBuiltStyle(L, [&] {
    SetFieldNumber(L, "rotate", angle);
    if (smoothGiven) SetFieldInt(L, "smoothscale", smooth);
  });
}

int32_t TransformLayer(qvScriptState* L) {
  CheckArgCount(L, 5, 6);
  double m[4];
  // Arguments 2 to 5 fill the matrix in order and go into the transform list at indices 0 to 3.
  for (int i = 0; i < 4; ++i) m[i] = VmCheckNumber(L, 2 + i);
  bool smoothGiven = VmType(L, 6) != kTypeNone && VmType(L, 6) != kTypeNil;
  int32_t smooth = smoothGiven ? (VmCheckInt(L, 6) != 0 ? 1 : 0) : 0;
  return ApplyBuiltStyle(L, [&] {
    VmPushString(L, "transform");
    VmNewTable(L);
    for (int i = 0; i < 4; ++i) {
      VmPushNumber(L, m[i]);
      VmRawSetI(L, -2, i);
    }
    VmSetTable(L, -3);
    if (smoothGiven) SetFieldInt(L, "smoothscale", smooth);
  });
}

int32_t SetLayerAnchor(qvScriptState* L) {
  CheckArgCount(L, 3, 3);
  double ax = VmCheckNumber(L, 2);
  double ay = VmCheckNumber(L, 3);
  // Anchors outside 0..1 are refused when ReadGeometryKeys reads the built table.
  return ApplyBuiltStyle(L, [&] {
    SetFieldNumber(L, "anchorx", ax);
    SetFieldNumber(L, "anchory", ay);
  });
}

int32_t SetLayerStyle(qvScriptState* L) {
  CheckArgCount(L, 2, 0);
  int count = VmGetTop(L);
  // Values must come in layer and table pairs; an odd count gives ERR_MISSINGPARAMTR rather than
  // leaving the last value unused.
  if (count % 2 != 0) return ERR_MISSINGPARAMTR;
  return ApplyLayerStyle(L, count, false);
}

int32_t GetLayerStyle(qvScriptState* L) {
  CheckArgCount(L, 1, 1);
  qvLayerArg arg = ReadLayerArg(L, 1);
  // Runs no Guard: with a picture, mask or alpha output the display's saved layer state decides,
  // otherwise its own; layers that are off, or a missing BGPic, give ERR_NOLAYERS.
  qvDisplay* d = CurrentDisplay();
  if (d == nullptr) return ERR_WRONGUSAGE;
  qvBGPic* bgpic = nullptr;
  if (d->outputType == kOutputPicture || d->outputType == kOutputMask ||
      d->outputType == kOutputAlpha) {
    // While a picture is the output, the display's own layers are read when they are on.
    if (!d->saved.saved || !d->saved.layersOn) return ERR_NOLAYERS;
    bgpic = d->bgpic;
  } else {
    if (!d->layersOn) return ERR_NOLAYERS;
    bgpic = CurrentLayerBGPic(d);
  }
  if (bgpic == nullptr) return ERR_NOLAYERS;
  qvLayer* layer = nullptr;
  int code = ResolveLayer(bgpic, arg, &layer);
  if (code != 0) return code;
  PushLayerStyle(L, bgpic, layer);
  return 1;
}

int32_t SetLayerFilter(qvScriptState* L) {
  CheckArgCount(L, 2, 2);
  if (VmType(L, 2) == kTypeTable) {
    // {filters = the list}, put in the list's place.
    VmSetTop(L, 2);
    // The list is wrapped as {filters = list}: the new table is built at 3, and VmRemove(L, 2)
    // drops the bare list, so the wrapped table becomes the pair's second value.
    VmNewTable(L);
    VmPushString(L, "filters");
    VmPushValue(L, 2);
    VmSetTable(L, -3);
    VmRemove(L, 2);
    return ApplyLayerStyle(L, 2, false);
  }
  // The number 0 clears every filter; any other value is refused.
  if (VmType(L, 2) == kTypeNumber && VmToNumber(L, 2) == 0) {
    return ApplyBuiltStyle(L, [&] { SetFieldInt(L, "clearfilters", 1); });
  }
  return ERR_WRONGUSAGE;
}

int32_t NextFrame(qvScriptState* L) {
  CheckArgCount(L, 1, 4);
  qvLayerArg arg = ReadLayerArg(L, 1);
  qvBGPic* bgpic = nullptr;
  qvLayer* layer = nullptr;
  // A position not given keeps the layer's.
  const bool hasX = VmType(L, 2) > kTypeNil, hasY = VmType(L, 3) > kTypeNil;
  // hasX and hasY count any type ordered after kTypeNil as given.
  const int32_t x = hasX ? VmCheckInt(L, 2) : 0;
  const int32_t y = hasY ? VmCheckInt(L, 3) : 0;
  // The frame defaults to 0 and is always written, so every call sends a frame key. The layer is
  // resolved here to check that it is an anim, and again when the built table is applied.
  const int32_t frame = VmOptInt(L, 4, 0);
  int code = GuardedLayer(arg, &bgpic, &layer);
  if (code != 0) return code;
  if (layer->kind != kObjectAnim) return ERR_NOANMLAYER;
  return ApplyBuiltStyle(L, [&] {
    if (hasX) SetFieldInt(L, "x", x);
    if (hasY) SetFieldInt(L, "y", y);
    SetFieldInt(L, "frame", frame);
  });
}

int32_t ModifyLayerFrames(qvScriptState* L) {
  CheckArgCount(L, 2, 3);
  qvLayerArg arg = ReadLayerArg(L, 1);
  const int32_t count = VmCheckInt(L, 2);
  qvBGPic* bgpic = nullptr;
  qvLayer* layer = nullptr;
  int code = GuardedLayer(arg, &bgpic, &layer);
  if (code != 0) return code;
  if (layer->kind != kObjectAnim) return ERR_NOANMLAYER;
  // The anim itself changes (no copy for the layer), unless a play holds it.
  qvAnim* anim = nullptr;
  code = FindAnimObject(L, layer->id, kAnimFindModify | kAnimFindNoCopy | kAnimFindPending, &anim);
  if (code != 0) return code;
  // By default new frames go behind the last, and removed ones are the last ones.
  const int64_t end = count > 0 ? int64_t{anim->frames.count} + 1
                                : int64_t{anim->frames.count} + count + 1;
  // end is computed in 64 bits. With 10 frames, count 3 gives 11 (after the last) and count -2
  // gives 9 (the last two); count -12 gives -1, which becomes 0.
  const int32_t position = VmOptInt(L, 3, static_cast<int32_t>(end < 1 ? 0 : end));
  code = ModifyAnimObjectFrames(anim, count, position);
  if (code != 0) return code;
  // The layer is told the new frame count once the anim has changed.
  return AnimLayerFramesChanged(L, CurrentDisplay(), bgpic, layer, anim->frames.count);
}

int32_t SelectLayer(qvScriptState* L) {
  CheckArgCount(L, 1, 4);
  qvLayerArg arg = ReadLayerArg(L, 1);
  int32_t frame = VmOptInt(L, 2, 0);
  int32_t mode = VmOptInt(L, 3, 0);
  int32_t combo = VmOptInt(L, 4, 0);
  qvBGPic* bgpic = nullptr;
  qvLayer* layer = nullptr;
  int code = GuardedLayer(arg, &bgpic, &layer);
  if (code != 0) return code;
  // The layer is passed as its stack position with no handle, to be selected as a picture output.
  qvObjectId id{GetLayerPosition(bgpic, layer), nullptr};
  return SelectOutputDevice(L, kObjectLayer, id, kOutputPicture, frame, mode, combo);
}

int32_t CreateLayer(qvScriptState* L) {
  // x, y, width and height, then an optional table of alphachannel, mask, clear, color and frames;
  // keys not given keep qvCreateLayerRequest's own values.
  CheckArgCount(L, 4, 5);
  qvCreateLayerRequest r;
  r.x = VmCheckInt(L, 1);
  r.y = VmCheckInt(L, 2);
  r.width = VmCheckInt(L, 3);
  r.height = VmCheckInt(L, 4);
  if (VmType(L, 5) == kTypeTable) {
    bool flag = false;
    if (GetFieldFlag(L, 5, "alphachannel", &flag, nullptr)) r.alpha = flag;
    if (GetFieldFlag(L, 5, "mask", &flag, nullptr)) r.mask = flag;
    if (GetFieldFlag(L, 5, "clear", &flag, nullptr)) r.clear = flag;
    GetFieldUInt(L, 5, "color", &r.colour, nullptr);
    GetFieldInt(L, 5, "frames", &r.frames, nullptr);
  }
  // Negative frames, or mask and alpha together, are refused before the guard runs.
  if (r.frames < 0 || (r.mask && r.alpha)) return ERR_WRONGUSAGE;
  qvDisplay* d = nullptr;
  qvBGPic* bgpic = nullptr;
  int code = Guard(&d, &bgpic);
  if (code != 0) return code;
  // Any positive frame count, such as frames 4, makes an anim layer through CreateLayerAnim with
  // the same fields; 0 makes a plain layer through CreateLayerCore.
  if (r.frames > 0) {
    qvLayerAnimRequest a;
    a.x = r.x;
    a.y = r.y;
    a.width = r.width;
    a.height = r.height;
    a.frames = r.frames;
    a.colour = r.colour;
    a.mask = r.mask;
    a.alpha = r.alpha;
    a.clear = r.clear;
    return CreateLayerAnim(L, a);
  }
  return CreateLayerCore(L, d, r);
}

}  // namespace qv::cmd
