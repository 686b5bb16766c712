// CLOCKWIPE, STAR and SUN: the new picture shows through a shape that grows in a 1-bit reveal mask
// of the area (a clock hand's wedges, a five-pointed star, an ellipse), drawn each frame through
// the mask over the shape's bounds with FXBltPiece, so that what lies outside keeps the old
// picture. The mask only gains bits, so a pixel once new stays new; the last frame draws the
// whole picture, which the fill rules alone may leave a row or a column short of.
//
// A frame's shape depends on the frames before it (the mask keeps their union), so a seek to frame
// n fills into a cleared mask all that the hand swept in one polygon, or the stars and suns of
// frames 1 .. n one by one (they do not nest pixel for pixel), and draws the area once: the
// picture of n frames drawn in a row. Frame counts come from a dry run of the same shapes.
//
// In real-time layer mode the mask goes into the layer's render (its mask, or its alpha as the
// new picture's alpha where revealed); reversed, the render starts whole and the shape clears its
// mask bits or alpha bytes instead.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "base/errors.h"
#include "base/support.h"
#include "image/mask_ops.h"
#include "layers/layers.h"
#include "transitions/families.h"
#include "transitions/pieces.h"

namespace qv {

namespace {

enum : int32_t { kClockWipe = 97, kStar = 98, kSun = 114 };

struct Point {
  int32_t x, y;
};

struct Rect {
  int32_t x, y, w, h;
};

// The private state of the three. The block comes from calloc (the runner frees it with free), so
// the object is built in it and FXFreeMaskState ends its life.
struct ShapeState {
  qvBitMap* scratch = nullptr;  // FXBltPiece's composition of new over old
  qvPlane* reveal = nullptr;    // 1-bit, the area: what shows the new picture
  // The new picture's alpha (255 without one) where revealed, not reversed: for a new picture
  // with alpha, or a layer's render that keeps an alpha plane and no mask.
  qvPlane* revealAlpha = nullptr;
  // The frame's polygon as {x, y} pairs, and the other half of each clipping pass.
  std::vector<int32_t> points, spare;
  int32_t count = 0;
  // Clock wipe: the hand, where it was a frame ago, its side (0 top, 1 right, 2 bottom, 3 left,
  // 4 top again, 5 stopped), the corners it turned since it started and where those of its last
  // move begin.
  Point hand{}, previous{};
  int32_t side = 0;
  std::vector<Point> corners;
  size_t lastMove = 0;
  // Star and sun: the size of the box's larger side.
  int32_t size = 0;
};

ShapeState* NewState(qvFXContext* c) {
  void* block = std::calloc(1, sizeof(ShapeState));
  if (block == nullptr) return nullptr;
  c->privateState = block;
  return new (block) ShapeState{};
}

ShapeState* State(qvFXContext* c) { return static_cast<ShapeState*>(c->privateState); }

// Room for n pairs in a point list; false when memory runs out.
bool Reserve(std::vector<int32_t>* list, int64_t pairs) {
  if (static_cast<int64_t>(list->size()) >= 2 * pairs) return true;
  try {
    list->resize(static_cast<size_t>(2 * pairs));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool Push(ShapeState* s, int32_t x, int32_t y) {
  if (!Reserve(&s->points, int64_t{s->count} + 1)) return false;
  s->points[2 * static_cast<size_t>(s->count)] = x;
  s->points[2 * static_cast<size_t>(s->count) + 1] = y;
  ++s->count;
  return true;
}

// The polygon cut to the area on its four sides. False when memory runs out.
bool ClipToArea(const qvFXContext* c, ShapeState* s) {
  const std::pair<int32_t, int32_t> sides[] = {{0, kKeepXAtLeast},
                                               {0, kKeepYAtLeast},
                                               {c->width - 1, kKeepXAtMost},
                                               {c->height - 1, kKeepYAtMost}};
  for (auto [at, kind] : sides) {
    if (s->count == 0) break;
    // Each edge gives at most its start and one crossing.
    if (!Reserve(&s->spare, 2 * int64_t{s->count})) return false;
    s->count = ClipPolygonEdge(s->count, s->points.data(), s->spare.data(), at, kind);
    std::swap(s->points, s->spare);
  }
  return true;
}

// The polygon's bounds cut to the area (empty without points).
Rect Bounds(const qvFXContext* c, const ShapeState* s) {
  if (s->count == 0) return {0, 0, 0, 0};
  int64_t x0 = s->points[0], x1 = x0, y0 = s->points[1], y1 = y0;
  for (int32_t i = 1; i < s->count; ++i) {
    int64_t x = s->points[2 * static_cast<size_t>(i)];
    int64_t y = s->points[2 * static_cast<size_t>(i) + 1];
    x0 = std::min(x0, x), x1 = std::max(x1, x);
    y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  x0 = std::max<int64_t>(x0, 0), y0 = std::max<int64_t>(y0, 0);
  x1 = std::min<int64_t>(x1, c->width - 1), y1 = std::min<int64_t>(y1, c->height - 1);
  if (x1 < x0 || y1 < y0) return {0, 0, 0, 0};
  return {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0 + 1),
          static_cast<int32_t>(y1 - y0 + 1)};
}

bool Layered(const qvFXContext* c) {
  return c->realtimeLayer && c->layer != nullptr && c->layer->current != nullptr &&
         c->layer->current->render.bitmap != nullptr;
}

// A layer recomposed whole at the frame's end takes no refresh piece by piece.
int32_t PieceFlags(const qvFXContext* c) { return c->layerTransformed ? kFXBltNoRefresh : 0; }

// Over the rectangle: `to` gets `from`'s bytes (255 without `from`) where the mask bit (most
// significant bit first) is set and 0 where it is clear; inverted, 0 where set and `from`'s where
// clear. `from` may be `to`.
void FXMaskToAlpha(const qvPlane* mask, const qvPlane* from, qvPlane* to, const Rect& r,
                   bool invert) {
  if (mask == nullptr || to == nullptr || to->data == nullptr) return;
  for (int32_t y = r.y; y < r.y + r.h; ++y) {
    const uint8_t* bits = mask->data + static_cast<ptrdiff_t>(y) * mask->bytesPerRow;
    const uint8_t* in = from != nullptr ? from->data + static_cast<ptrdiff_t>(y) * from->bytesPerRow
                                        : nullptr;
    uint8_t* out = to->data + static_cast<ptrdiff_t>(y) * to->bytesPerRow;
    for (int32_t x = r.x; x < r.x + r.w; ++x) {
      const bool set = ((bits[x >> 3] >> (7 - (x & 7))) & 1) != 0;
      out[x] = set == invert ? 0 : in != nullptr ? in[x] : 255;
    }
  }
}

// The reveal mask's rectangle brought to the output: the new picture through it over the old
// one, or into the layer's render; reversed in the render, its bits cleared from the render.
int32_t DrawRevealed(qvFXContext* c, ShapeState* s, const Rect& r) {
  if (r.w < 1 || r.h < 1) return 0;
  // Where the new picture has no pixel the old one keeps showing.
  if (c->newMask != nullptr) BltPlane(c->newMask, r.x, r.y, s->reveal, r.x, r.y, r.w, r.h, 4);
  if (Layered(c) && c->reverse) {
    qvPlaneSet& render = c->layer->current->render;
    if (render.alpha != nullptr) {
      FXMaskToAlpha(s->reveal, render.alpha, render.alpha, r, true);
    } else if (render.mask != nullptr) {
      BltPlane(s->reveal, r.x, r.y, render.mask, r.x, r.y, r.w, r.h, 1);
    }
    if (!c->recording && !c->layerTransformed) {
      // A layer placed at the end of the coordinate range puts the rectangle beyond it.
      FXRefreshRect(c, render.bitmap, r.x, r.y, SaturateToInt32(int64_t{c->x} + r.x),
                    SaturateToInt32(int64_t{c->y} + r.y), r.w, r.h, 0);
    }
    return 0;
  }
  const qvPlane* mask = s->reveal;
  const qvPlane* alpha = nullptr;
  if (s->revealAlpha != nullptr) {
    FXMaskToAlpha(s->reveal, c->newAlpha, s->revealAlpha, r, false);
    mask = nullptr;
    alpha = s->revealAlpha;
  }
  return FXBltPiece(c, c->newPicture, mask, alpha, r.x, r.y, r.x, r.y, r.w, r.h, &s->scratch,
                    PieceFlags(c));
}

// The last frame: the whole picture (reversed in the render: nothing of the layer).
int32_t DrawWhole(qvFXContext* c, ShapeState* s) {
  if (Layered(c) && c->reverse) {
    qvPlaneSet& render = c->layer->current->render;
    FXBltLayered(c->newPicture, 0, 0, render.bitmap, render.mask, render.alpha, 0, 0, c->width,
                 c->height, nullptr, nullptr, c,
                 kFXBltClear | (c->recording || c->layerTransformed ? kFXBltNoRefresh : 0));
    return 0;
  }
  return FXBltPiece(c, c->newPicture, c->newMask, c->newAlpha, 0, 0, 0, 0, c->width, c->height,
                    &s->scratch, PieceFlags(c));
}

// The area as it was before the first frame, and an empty mask.
void ClearForSeek(qvFXContext* c, ShapeState* s) {
  FillPlaneRect(s->reveal, 0, 0, c->width, c->height, 1);
  if (s->revealAlpha != nullptr) FillAlphaRect(s->revealAlpha, 0, 0, c->width, c->height, 0);
  if (c->reseeking) return;
  if (Layered(c)) {
    // Reversed, the layer is whole again; else nothing of it shows.
    qvPlaneSet& render = c->layer->current->render;
    FXBltLayered(c->newPicture, 0, 0, render.bitmap, render.mask, render.alpha, 0, 0, c->width,
                 c->height, c->newMask, c->newAlpha, c,
                 kFXBltNoRefresh | (c->reverse ? 0 : kFXBltClear));
  } else if (c->oldPicture != nullptr) {
    FXDrawFrom(c, c->oldPicture, nullptr, nullptr, 0, 0, 0, 0, c->width, c->height);
  }
}

// ---- the shapes: Restart puts the effect before its first frame, Build makes the next frame's
// polygon (false when memory runs out; *last on the frame that ends it), Advance moves on ----

struct Shape {
  void (*restart)(qvFXContext* c, ShapeState* s);
  bool (*build)(qvFXContext* c, ShapeState* s, bool* last);
  void (*advance)(qvFXContext* c, ShapeState* s);
  // The polygon of all that frame `frame` shows, after frame - 1 advances; null where only the
  // shapes of every frame filled in turn give that (the star and the sun do not nest pixel for
  // pixel).
  bool (*swept)(qvFXContext* c, ShapeState* s, bool* last);
};

// The clock hand walks the border clockwise by `speed` pixels, turning the corners it reaches;
// on the top edge again it stops once past width / 2 + 1.
void MoveHand(const qvFXContext* c, ShapeState* s) {
  const int32_t right = c->width - 1, bottom = c->height - 1;
  s->previous = s->hand;
  s->lastMove = s->corners.size();
  int64_t d = c->speed;
  int64_t x = s->hand.x, y = s->hand.y;
  for (bool moving = true; moving;) {
    switch (s->side) {
      case 0:
        x += d;
        if (x <= right) {
          moving = false;
          break;
        }
        d = x - right, x = right;
        s->corners.push_back({right, 0});
        s->side = 1;
        break;
      case 1:
        y += d;
        if (y <= bottom) {
          moving = false;
          break;
        }
        d = y - bottom, y = bottom;
        s->corners.push_back({right, bottom});
        s->side = 2;
        break;
      case 2:
        x -= d;
        if (x >= 0) {
          moving = false;
          break;
        }
        d = -x, x = 0;
        s->corners.push_back({0, bottom});
        s->side = 3;
        break;
      case 3:
        y -= d;
        if (y >= 0) {
          moving = false;
          break;
        }
        d = -y, y = 0;
        s->corners.push_back({0, 0});
        s->side = 4;
        break;
      case 4:
        x += d;
        if (x > c->width / 2 + 1) s->side = 5;
        moving = false;
        break;
      default:
        moving = false;
        break;
    }
  }
  s->hand = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
}

void ClockRestart(qvFXContext* c, ShapeState* s) {
  s->hand = {c->width / 2, 0};
  s->side = 0;
  s->corners.clear();
  MoveHand(c, s);
}

// The wedge swept in the last move: the centre, where the hand was, the corners it turned, where
// it is.
bool ClockBuild(qvFXContext* c, ShapeState* s, bool* last) {
  s->count = 0;
  *last = s->side == 5;
  if (*last) return true;
  const int32_t cx = c->width / 2, cy = c->height / 2;
  bool ok = Push(s, cx, cy) && Push(s, s->previous.x, s->previous.y);
  for (size_t i = s->lastMove; i < s->corners.size(); ++i) {
    ok = ok && Push(s, s->corners[i].x, s->corners[i].y);
  }
  return ok && Push(s, s->hand.x, s->hand.y);
}

// All the hand swept since it started: the centre, the top centre, every corner it turned, where
// it is.
bool ClockSwept(qvFXContext* c, ShapeState* s, bool* last) {
  s->count = 0;
  *last = s->side == 5;
  if (*last) return true;
  bool ok = Push(s, c->width / 2, c->height / 2) && Push(s, c->width / 2, 0);
  for (const Point& p : s->corners) ok = ok && Push(s, p.x, p.y);
  return ok && Push(s, s->hand.x, s->hand.y);
}

void ClockAdvance(qvFXContext* c, ShapeState* s) { MoveHand(c, s); }

// The box of the star and the sun: its larger side the size, the other in the area's proportion.
void Box(const qvFXContext* c, int32_t size, int32_t least, int32_t* bw, int32_t* bh) {
  const bool wide = c->width >= c->height;
  const double ratio = wide ? static_cast<double>(c->height) / c->width
                            : static_cast<double>(c->width) / c->height;
  const int32_t other = std::max(DoubleToInt32(size * ratio + 1.0), least);
  *bw = wide ? size : other;
  *bh = wide ? other : size;
}

void GrowRestart(qvFXContext* c, ShapeState* s) { s->size = c->speed + 10; }
void GrowAdvance(qvFXContext* c, ShapeState* s) {
  s->size = SaturateToInt32(int64_t{s->size} + c->speed);
}

// Ten vertices truncated from fractions of the box, centred in the area, clipped to it; the star
// is done once its box is four times the area's width.
bool StarBuild(qvFXContext* c, ShapeState* s, bool* last) {
  s->count = 0;
  int32_t w = 0, h = 0;
  Box(c, s->size, 1, &w, &h);
  *last = w >= 4 * int64_t{c->width};
  if (*last) return true;
  auto t = [](double v) { return DoubleToInt32(v); };
  const int32_t bx = (c->width - w) / 2, by = (c->height - h) / 2;
  const int32_t ya = by + t(0.375 * h);
  const Point star[] = {{bx, ya},
                        {bx + t(0.4 * w), ya},
                        {bx + w / 2, by},
                        {bx + w - t(0.4 * w), ya},
                        {bx + w - 1, ya},
                        {bx + w - t(0.3 * w), by + t(0.6 * h)},
                        {bx + w - w / 5, by + h - 1},
                        {bx + w / 2, by + h - h / 4},
                        {bx + w / 5, by + h - 1},
                        {bx + t(0.3 * w), by + t(0.6 * h)}};
  for (const Point& p : star) {
    if (!Push(s, p.x, p.y)) return false;
  }
  return ClipToArea(c, s);
}

// The ellipse in the box (sides even, at least 3) round the area's centre, clipped to it; done
// once the clipped outline has only the area's corners.
bool SunBuild(qvFXContext* c, ShapeState* s, bool* last) {
  // An ellipse in a box four times the area's larger side covers it whatever the rounding: the
  // dry run ends there at the latest.
  if (s->size > 4 * int64_t{std::max(c->width, c->height)} + 100) {
    s->count = 0;
    *last = true;
    return true;
  }
  int32_t w = 0, h = 0;
  Box(c, s->size, 3, &w, &h);
  w += w & 1;
  h += h & 1;
  const int32_t rx = w / 2, ry = h / 2;
  const int32_t n = static_cast<int32_t>(EllipsePointCount(0, 360));
  if (!Reserve(&s->points, n)) return false;
  s->count = BuildEllipsePoints(s->points.data(), n, rx, ry, 0, 360);
  const int32_t dx = c->width / 2 - rx, dy = c->height / 2 - ry;
  for (int32_t i = 0; i < s->count; ++i) {
    s->points[2 * static_cast<size_t>(i)] += dx;
    s->points[2 * static_cast<size_t>(i) + 1] += dy;
  }
  if (!ClipToArea(c, s)) return false;
  const int32_t right = c->width - 1, bottom = c->height - 1;
  *last = true;
  for (int32_t i = 0; i < s->count && *last; ++i) {
    const int32_t x = s->points[2 * static_cast<size_t>(i)];
    const int32_t y = s->points[2 * static_cast<size_t>(i) + 1];
    *last = (x == 0 || x == right) && (y == 0 || y == bottom);
  }
  return true;
}

const Shape kClock{ClockRestart, ClockBuild, ClockAdvance, ClockSwept};
const Shape kStarShape{GrowRestart, StarBuild, GrowAdvance, nullptr};
const Shape kSunShape{GrowRestart, SunBuild, GrowAdvance, nullptr};

// The frames a run of the shape takes, nothing drawn (1 at least; ERR_MEM as a negative count).
int32_t CountFrames(qvFXContext* c, ShapeState* s, const Shape& shape) {
  shape.restart(c, s);
  for (int32_t n = 1;; ++n) {
    bool last = false;
    if (!shape.build(c, s, &last)) return -1;
    if (last || n == INT32_MAX) return n;
    shape.advance(c, s);
  }
}

int32_t Setup(qvFXContext* c, const Shape& shape) {
  ShapeState* s = NewState(c);
  if (s == nullptr) return ERR_MEM;
  if ((s->reveal = AllocMask(c->width, c->height, true)) == nullptr) return ERR_MEM;
  // A render prepared for the picture's alpha keeps it after the runner composed the picture
  // opaque: the shape goes into that alpha, since a mask would find no plane to go to.
  const bool renderAlpha = Layered(c) && c->layer->current->render.mask == nullptr &&
                           c->layer->current->render.alpha != nullptr;
  if ((c->newAlpha != nullptr || renderAlpha) && !c->reverse &&
      (s->revealAlpha = AllocAlphaChannel(c->width, c->height, true)) == nullptr) {
    return ERR_MEM;
  }
  if (c->effect == kClockWipe) {
    int32_t speed = c->speed == -3 ? 5 : c->speed == -2 ? 15 : c->speed == -1 ? 10 : c->speed;
    c->speed = std::clamp(speed, 1, 30);
  } else {
    c->speed = std::min(FXStepSize(c->speed, std::max(c->width, c->height), 12, 6, 24), 100);
  }
  // A wide star grows by whole steps to four times the width: its count is a quotient.
  if (c->effect == kStar && c->width >= c->height) {
    c->stepCount = FXStepCount(4 * c->width - c->speed - 10, c->speed, 0);
  } else {
    c->stepCount = CountFrames(c, s, shape);
    if (c->stepCount < 0) return ERR_MEM;
  }
  shape.restart(c, s);
  return 0;
}

int32_t Seek(qvFXContext* c, ShapeState* s, const Shape& shape) {
  ClearForSeek(c, s);
  shape.restart(c, s);
  if (c->frame < 1) return 0;
  bool last = false;
  auto fillAndMove = [&]() {
    int32_t code = FillMaskShape(s->reveal, s->points.data(), s->count);
    shape.advance(c, s);
    return code;
  };
  if (shape.swept != nullptr) {
    // The frames before moved the shape on; one polygon holds all they showed and this one.
    for (int32_t k = 1; k < c->frame; ++k) shape.advance(c, s);
    if (!shape.swept(c, s, &last)) return ERR_MEM;
    if (!last) {
      if (int32_t code = fillAndMove(); code != 0) return code;
    }
  } else {
    for (int32_t k = 1; k <= c->frame; ++k) {
      if (!shape.build(c, s, &last)) return ERR_MEM;
      if (last) break;
      if (int32_t code = fillAndMove(); code != 0) return code;
    }
  }
  return last ? DrawWhole(c, s) : DrawRevealed(c, s, {0, 0, c->width, c->height});
}

int32_t Step(qvFXContext* c, int32_t* done, const Shape& shape) {
  if (c->phase == 0) return Setup(c, shape);
  if (c->phase != 1 && c->phase != 2) return 0;
  ShapeState* s = State(c);
  if (s == nullptr) return 0;
  if (c->phase == 2) return Seek(c, s, shape);
  if (c->frame == 0) {
    FillPlaneRect(s->reveal, 0, 0, c->width, c->height, 1);
    shape.restart(c, s);
    FXShowLayerNow(c);
  }
  bool last = false;
  if (!shape.build(c, s, &last)) return ERR_MEM;
  int32_t code = 0;
  if (last) {
    code = DrawWhole(c, s);
    *done = 1;
  } else {
    code = FillMaskShape(s->reveal, s->points.data(), s->count);
    if (code == 0) code = DrawRevealed(c, s, Bounds(c, s));
    shape.advance(c, s);
  }
  if (code != 0) return code;
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

}  // namespace

int32_t FXStepClockWipe(qvFXContext* c, int32_t* done) { return Step(c, done, kClock); }
int32_t FXStepStar(qvFXContext* c, int32_t* done) { return Step(c, done, kStarShape); }
int32_t FXStepSun(qvFXContext* c, int32_t* done) { return Step(c, done, kSunShape); }

void FXFreeMaskState(qvFXContext* c, int32_t completed) {
  (void)completed;
  ShapeState* s = State(c);
  if (s == nullptr) return;
  FreeBitMap(s->scratch);
  FreeMaskOrAlpha(s->reveal);
  FreeMaskOrAlpha(s->revealAlpha);
  s->~ShapeState();
}

}  // namespace qv
