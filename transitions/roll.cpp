// ROLLTOP, ROLLLEFT, WALLPAPERTOP, WALLPAPERLEFT: the new picture unrolls like a roll of paper. A
// band of D lines (the roll) travels from the top (or left) edge, each of its lines showing a line
// of the new picture further on, as a cylinder seen from the front would; behind the roll the
// picture lies flat, and the lines beyond it are not touched. The wallpaper variants use a roll of
// half the picture.
//
// Line i of the band at position p shows the picture's line p + trunc(angle[i] / (2 / D)), the
// angle asin(1 - 2i / D) + pi / 2 running from pi down to just above 0: the angle as an arc on a
// roll of radius D / 2. Lines whose picture line lies beyond the picture are skipped; as the
// sources fall with i, those are the band's first lines, and the flat part runs on to the first
// line the roll drew. Where the band would only be copied into the display bitmap (an opaque
// picture, nothing over the band, no clip region, no scaling, not a layer's render), the kernel
// writes it there itself and the lines go on to the window, a copy saved on the largest part of
// a frame. In a transition that holds the script (nothing but the runner reads the display
// between its frames), a forward band's lines across the picture go from the picture to the
// window alone, and the display bitmap gets them only when something reads it (the runner at the
// end, a redraw, a new size): every band line changes every frame, and a band shown once and
// overwritten by the next frame's band and flat lines need not be written twice. Otherwise the
// roll is drawn into a work bitmap of D lines (with the picture's mask or alpha), small enough to
// stay in the cache between the kernel and the blit that brings it out with the flat lines; with a
// mask or an alpha every piece goes over the old picture, so transparent pixels never show an
// earlier frame.
//
// Reversed (a layer hidden or removed), the roll travels back: the lines beyond it are given back
// each frame, and the last frame gives back the whole area. A frame depends on its number alone,
// so the effect seeks.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "base/errors.h"
#include "display/bgpics.h"
#include "display/displays.h"
#include "display/output.h"
#include "layers/layers.h"
#include "transitions/families.h"
#include "transitions/pieces.h"
#include "transitions/transitions.h"

namespace qv {

namespace {

constexpr int32_t kRollTop = 84, kRollLeft = 85, kWallpaperTop = 86, kWallpaperLeft = 87;
constexpr int32_t kNoLine = -100000;

struct RollState {
  qvBitMap* roll;     // the band: its line i is the area's line position + i
  qvBitMap* scratch;  // FXBltPiece's composition over the old picture
  qvPlane* rollMask;
  qvPlane* rollAlpha;
  double* angles;  // D entries
  RollRecord record;
  bool columns;
  int32_t size;      // S: the lines of the area along the travel
  int32_t lines;     // lines a frame
  int32_t position;  // the band's first line
  int32_t flatEdge;  // forward: the lines [0, flatEdge) lie flat
  int32_t extent;    // reversed: the lines [0, extent) still show the picture
  qvBitMap* direct;  // the display bitmap the last band went straight into, or null
  // A band shown in the window alone: its picture lines (rows, one a band line), and the
  // kernel's record that writes it into the display bitmap when something reads that.
  const uint32_t** rows;
  bool deferNow;            // this frame's band goes to the window alone
  qvDisplay* deferredOn;    // the display whose bitmap lacks the band shown, or null
  RollRecord pending;       // the kernel's record of that band, into its display bitmap
  RollRecord gathered;      // the record of this frame's band, gathered into rows
  qvBitMap* pendingBitmap;  // the display bitmap of both, its size and rows as they were
  int32_t pendingWidth, pendingHeight, pendingBytesPerRow;
};

// Writes the band shown in the window into the display bitmap it was deferred from, unless that
// bitmap went or changed (a display given a new size draws its picture afresh).
void WriteDeferredBand(void* data) {
  auto* s = static_cast<RollState*>(data);
  qvDisplay* d = s->deferredOn;
  s->deferredOn = nullptr;
  if (d == nullptr) return;
  const qvBitMap* b = d->displayBitmap;
  if (b == nullptr || b != s->pendingBitmap || b->width != s->pendingWidth ||
      b->height != s->pendingHeight || b->bytesPerRow != s->pendingBytesPerRow) {
    return;
  }
  RollRecord r = s->pending;
  RollRowsKernel(r);
}

// A band deferred on an earlier frame written now, before anything draws a frame that would not
// cover it.
void SettleBand(RollState* s) {
  if (s->deferredOn == nullptr) return;
  ForgetDeferredDrawing(s->deferredOn, s);
  WriteDeferredBand(s);
}

int32_t RollDiameter(const qvFXContext* c) {
  int32_t d = 0;
  switch (c->effect) {
    case kWallpaperLeft:
      d = c->width / 2;
      break;
    case kWallpaperTop:
      d = c->height / 2;
      break;
    case kRollLeft:
      d = c->width / 12;
      break;
    case kRollTop:
    default:
      d = c->height / 12;
      break;
  }
  return std::max(d, 20);
}

// Lines a frame: the three named speeds, else a fifth of the speed within 1 .. 8.
int32_t RollLines(int32_t speed) {
  switch (speed) {
    case -3:
      return 1;
    case -2:
      return 5;
    case -1:
      return 2;
    default:
      return std::clamp(speed / 5, 1, 8);
  }
}

// The picture the roll shows: the new one, or reversed outside a layer's render the one the area
// showed (the new picture then being what is given back).
bool RollsOldPicture(const qvFXContext* c) {
  return c->reverse != 0 && !c->realtimeLayer && c->oldPicture != nullptr;
}

// Pieces of a layer recomposed whole are refreshed at the frame's end; a seek refreshes nothing.
int32_t PieceFlags(const qvFXContext* c, bool seek) {
  return seek || c->layerTransformed ? kFXBltNoRefresh : 0;
}

// `count` lines of `from` from line `source`, to the lines of the area from `target`.
int32_t DrawLines(qvFXContext* c, RollState* s, const qvBitMap* from, const qvPlane* mask,
                  const qvPlane* alpha, int32_t source, int32_t target, int32_t count,
                  int32_t flags) {
  if (count < 1) return 0;
  if (s->columns) {
    return FXBltPiece(c, from, mask, alpha, source, 0, target, 0, count, c->height, &s->scratch,
                      flags);
  }
  return FXBltPiece(c, from, mask, alpha, 0, source, 0, target, c->width, count, &s->scratch,
                    flags);
}

// Lines of the picture the roll shows, lying flat.
int32_t DrawFlat(qvFXContext* c, RollState* s, int32_t first, int32_t count, int32_t flags) {
  if (RollsOldPicture(c)) {
    return DrawLines(c, s, c->oldPicture, nullptr, nullptr, first, first, count, flags);
  }
  return DrawLines(c, s, c->newPicture, c->newMask, c->newAlpha, first, first, count, flags);
}

// The band's lines [first, first + count) of the area: from the roll bitmap, or when the kernel
// drew them into the display bitmap, from there to the window.
int32_t DrawBand(qvFXContext* c, RollState* s, int32_t first, int32_t count, int32_t flags) {
  // Both roads below only follow DirectTarget, which took the band only where it lies wholly
  // inside the target: the sums of the area's place and a line of the band stay on the target.
  // Any other band (a real-time layer's, or one reaching past the target, as an area at the end
  // of the coordinate range) goes through FXBltPiece, which places it in 64 bits.
  if (s->deferNow) {
    // The lines go to the window alone; the display bitmap gets them when something reads it.
    // The band of the frame before lies inside this one's and the flat lines before it, so it
    // is dropped unwritten.
    qvDisplay* d = CurrentDisplay();
    RefreshDisplayRows(d, s->rows + (first - s->position), count, c->width, c->x, c->y + first);
    s->pending = s->gathered;
    s->deferredOn = d;
    DeferDisplayDrawing(d, WriteDeferredBand, s);
    return 0;
  }
  if (s->direct != nullptr) {
    if (!(c->blitFlags & kBltNoRefresh)) {
      const int32_t x = c->x + (s->columns ? first : 0), y = c->y + (s->columns ? 0 : first);
      RefreshDisplayRect(s->direct, x, y, CurrentDisplay(), x, y, s->columns ? count : c->width,
                         s->columns ? c->height : count, kRefreshStretch);
    }
    return 0;
  }
  return DrawLines(c, s, s->roll, s->rollMask, s->rollAlpha, first - s->position, first, count,
                   flags);
}

// Lines of the area given back to what lies beneath: cleared from a layer's render, else the new
// picture (the area without the layer).
void GiveBack(qvFXContext* c, RollState* s, int32_t first, int32_t count, bool seek) {
  if (count < 1) return;
  if (c->realtimeLayer && c->layer != nullptr && c->layer->current != nullptr) {
    qvPlaneSet& r = c->layer->current->render;
    const int32_t x = s->columns ? first : 0, y = s->columns ? 0 : first;
    const int32_t w = s->columns ? count : c->width, h = s->columns ? c->height : count;
    FXBltLayered(c->newPicture, x, y, r.bitmap, r.mask, r.alpha, x, y, w, h, nullptr, nullptr, c,
                 kFXBltClear | PieceFlags(c, seek) | (c->recording ? kFXBltNoRefresh : 0));
    return;
  }
  if (s->columns) {
    FXDrawFrom(c, c->newPicture, nullptr, nullptr, first, 0, first, 0, count, c->height);
  } else {
    FXDrawFrom(c, c->newPicture, nullptr, nullptr, 0, first, 0, first, c->width, count);
  }
}

// The display bitmap that the band's `lines` lines from the state's position may go straight
// into, or null. Only where the piece would be a plain copy into it: drawn to the screen, opaque,
// the picture as wide as the area (the blit of the roll bitmap would otherwise bring the bitmap's
// own columns past it), the band wholly inside the target, and the display's road plain there.
qvBitMap* DirectTarget(const qvFXContext* c, const RollState* s, int32_t lines) {
  if (c->realtimeLayer || s->rollMask != nullptr || s->rollAlpha != nullptr || lines < 1) {
    return nullptr;
  }
  if (s->columns ? s->record.height != c->height : s->record.width != c->width) return nullptr;
  const int64_t x = int64_t{c->x} + (s->columns ? s->position : 0);
  const int64_t y = int64_t{c->y} + (s->columns ? 0 : s->position);
  const int32_t w = s->columns ? lines : c->width, h = s->columns ? c->height : lines;
  if (x < 0 || y < 0 || x + w > c->targetWidth || y + h > c->targetHeight) return nullptr;
  qvBitMap* display = PlainBltTarget(static_cast<int32_t>(x), static_cast<int32_t>(y), w, h,
                                     c->blitFlags);
  return display != nullptr && display->format == s->roll->format ? display : nullptr;
}

// Whether a band that may go straight into the display bitmap may go to the window alone, the
// bitmap written only when something reads it: a frame in a row of a transition that holds the
// script until its end (nothing but the runner reads the display between its frames), forward,
// lines across the picture, shown in the window as they are.
bool MayDefer(const qvFXContext* c, const RollState* s) {
  return c->phase == 1 && !c->async && !c->reverse && !s->columns && s->rows != nullptr &&
         !c->recording && !c->scaled && !c->layerTransformed && !(c->blitFlags & kBltNoRefresh) &&
         CurrentDisplay() != nullptr && CurrentDisplay()->displayBitmap == s->direct;
}

// The roll at the state's position into the roll bitmap, or straight into the display bitmap
// (s->direct); *first is the area's line where it starts (kNoLine when the picture has no line
// left for it) and *count the lines it shows, which run on to the band's end or the area's.
void FXRollBand(const qvFXContext* c, RollState* s, int32_t* first, int32_t* count) {
  const int32_t p = s->position;
  // The kernel fills the bitmap from its line 0, which is the area's line p; a line is drawn
  // where its source lies inside.
  RollRecord r = s->record;
  r.position = 0;
  r.offset = p;
  // Lines past the area are never shown: on the display they must not be drawn at all.
  const int32_t lines = std::min(r.diameter, s->size - p);
  s->direct = DirectTarget(c, s, lines);
  s->deferNow = false;
  if (s->direct != nullptr) {
    const int64_t x = int64_t{c->x} + (s->columns ? p : 0);
    const int64_t y = int64_t{c->y} + (s->columns ? 0 : p);
    r.dstPixelsPerRow = s->direct->bytesPerRow / 4;
    r.dst = reinterpret_cast<uint32_t*>(s->direct->pixels) + y * r.dstPixelsPerRow + x;
    r.diameter = lines;
    s->deferNow = MayDefer(c, s);
  }
  if (s->deferNow) {
    // The lines the kernel would copy, gathered for the window; the record kept to copy them.
    r.drawn = false;
    r.firstLine = kNoLine;
    r.lineCount = 0;
    for (int32_t i = 0; i < r.diameter; ++i) {
      const int64_t sl = RollSourceLine(r, i);
      if (sl < 0) continue;
      s->rows[i] = r.src + sl * r.srcPixelsPerRow;
      if (!r.drawn) r.drawn = true, r.firstLine = i;
      ++r.lineCount;
    }
    s->gathered = r;
    s->pendingBitmap = s->direct;
    s->pendingWidth = s->direct->width;
    s->pendingHeight = s->direct->height;
    s->pendingBytesPerRow = s->direct->bytesPerRow;
    // Without a band to show, the frame draws flat lines over the last one: it goes in first.
    if (r.lineCount < 1 || p + r.firstLine >= s->size) {
      s->deferNow = false;
      SettleBand(s);
    }
  } else {
    SettleBand(s);
    RollRowsKernel(r);
  }
  *first = kNoLine;
  *count = 0;
  if (r.lineCount < 1 || p + r.firstLine >= s->size) return;
  *first = p + r.firstLine;
  *count = std::min(r.lineCount, s->size - *first);
}

// Forward, the roll at p: the flat lines from the last flat edge to the roll's first line (to the
// area's end when the roll drew nothing), then the band.
int32_t DrawForward(qvFXContext* c, RollState* s, bool seek) {
  const int32_t flags = PieceFlags(c, seek);
  if (s->position >= s->size) {
    SettleBand(s);
    s->flatEdge = s->size;
    return DrawFlat(c, s, 0, s->size, flags);
  }
  int32_t first = 0, count = 0;
  FXRollBand(c, s, &first, &count);
  const int32_t flatEnd = count > 0 ? first : s->size;
  int32_t code = 0;
  if (flatEnd > s->flatEdge) {
    code = DrawFlat(c, s, s->flatEdge, flatEnd - s->flatEdge, flags);
    s->flatEdge = flatEnd;
  }
  if (code == 0 && count > 0) code = DrawBand(c, s, first, count, flags);
  return code;
}

// Reversed, the roll at p: the lines the band left since the last frame given back, then the
// band. The flat lines before it still show the picture.
int32_t DrawReversed(qvFXContext* c, RollState* s, bool seek) {
  if (s->position < 1) {
    SettleBand(s);
    GiveBack(c, s, 0, s->extent, seek);
    s->extent = 0;
    return 0;
  }
  int32_t first = 0, count = 0;
  FXRollBand(c, s, &first, &count);
  const int32_t end = count > 0 ? first + count : s->size;
  if (s->extent > end) GiveBack(c, s, end, s->extent - end, seek);
  s->extent = std::min(s->extent, end);
  if (count < 1) return 0;
  return DrawBand(c, s, first, count, PieceFlags(c, seek));
}

int32_t SetUp(qvFXContext* c) {
  auto* s = FXAllocState<RollState>(c);
  if (s == nullptr) return ERR_MEM;
  s->columns = c->effect == kRollLeft || c->effect == kWallpaperLeft;
  s->size = s->columns ? c->width : c->height;
  s->lines = RollLines(c->speed);
  c->speed = s->lines;
  const int32_t d = RollDiameter(c);
  const bool old = RollsOldPicture(c);
  const qvBitMap* from = old ? c->oldPicture : c->newPicture;
  const qvPlane* mask = old ? nullptr : c->newMask;
  const qvPlane* alpha = old || mask != nullptr ? nullptr : c->newAlpha;
  // The band never holds more lines than the area.
  const int32_t band = std::min(d, std::max(s->size, 1));
  const int32_t rw = s->columns ? band : c->width, rh = s->columns ? c->height : band;
  s->roll = AllocBitMap(rw, rh);
  if (s->roll == nullptr) return ERR_MEM;
  if (mask != nullptr && (s->rollMask = AllocMask(rw, rh, true)) == nullptr) return ERR_MEM;
  if (alpha != nullptr && (s->rollAlpha = AllocAlphaChannel(rw, rh, true)) == nullptr) {
    return ERR_MEM;
  }
  s->angles = static_cast<double*>(std::malloc(sizeof(double) * static_cast<size_t>(d)));
  if (s->angles == nullptr) return ERR_MEM;
  if (!s->columns && !c->async) {
    // Without it the band only goes the longer way, through the display bitmap.
    s->rows = static_cast<const uint32_t**>(
        std::malloc(sizeof(uint32_t*) * static_cast<size_t>(band)));
  }
  for (int32_t i = 0; i < d; ++i) {
    s->angles[i] = std::asin(1.0 - 2.0 * i / d) + std::numbers::pi / 2;
  }
  RollRecord& r = s->record;
  r.src = reinterpret_cast<const uint32_t*>(from->pixels);
  r.srcPixelsPerRow = from->bytesPerRow / 4;
  r.dst = reinterpret_cast<uint32_t*>(s->roll->pixels);
  r.dstPixelsPerRow = s->roll->bytesPerRow / 4;
  if (mask != nullptr) {
    r.srcMask = mask->data;
    r.srcMaskBytesPerRow = mask->bytesPerRow;
    r.dstMask = s->rollMask->data;
    r.dstMaskBytesPerRow = s->rollMask->bytesPerRow;
  }
  if (alpha != nullptr) {
    r.srcAlpha = alpha->data;
    r.srcAlphaBytesPerRow = alpha->bytesPerRow;
    r.dstAlpha = s->rollAlpha->data;
    r.dstAlphaBytesPerRow = s->rollAlpha->bytesPerRow;
  }
  // The picture may be larger than the area (a part of a BGPic): lines past the area are not
  // the effect's.
  r.width = std::min(c->width, from->width);
  r.height = std::min(c->height, from->height);
  r.diameter = band;
  r.columns = s->columns;
  r.table = s->angles;
  r.divisor = 2.0 / d;
  r.bytesPerPixel = from->bytesPerPixel;
  s->position = c->reverse ? s->size : 0;
  s->flatEdge = 0;
  s->extent = s->size;
  c->stepCount = FXStepCount(s->size, s->lines, 1);
  return 0;
}

// Frame n drawn from nothing: the area as it was first (unless the effect is being rebuilt over
// what it drew), then the flat lines and the band of that frame.
int32_t Seek(qvFXContext* c, RollState* s) {
  const int64_t moved = int64_t{s->lines} * std::max(c->frame, 0);
  const auto p = static_cast<int32_t>(
      std::clamp<int64_t>(c->reverse ? s->size - moved : moved, -1, int64_t{s->size}));
  SettleBand(s);
  if (!c->reseeking) {
    if (c->realtimeLayer && c->layer != nullptr && c->layer->current != nullptr) {
      qvPlaneSet& r = c->layer->current->render;
      FXBltLayered(c->newPicture, 0, 0, r.bitmap, r.mask, r.alpha, 0, 0, c->width, c->height,
                   nullptr, nullptr, c, kFXBltClear | kFXBltNoRefresh);
    } else if (c->reverse) {
      GiveBack(c, s, 0, s->size, true);
    } else if (c->oldPicture != nullptr) {
      FXDrawFrom(c, c->oldPicture, nullptr, nullptr, 0, 0, 0, 0, c->width, c->height);
    }
  }
  s->position = p;
  s->flatEdge = 0;
  s->extent = s->size;
  if (c->reverse) {
    if (p < 1) {
      s->extent = 0;
      return 0;
    }
    // What the roll has not reached yet lies flat.
    int32_t first = 0, count = 0;
    FXRollBand(c, s, &first, &count);
    int32_t code = DrawFlat(c, s, 0, count > 0 ? first : s->size, kFXBltNoRefresh);
    if (code == 0 && count > 0) code = DrawBand(c, s, first, count, kFXBltNoRefresh);
    s->extent = count > 0 ? first + count : s->size;
    return code;
  }
  if (c->frame < 1) return 0;
  return DrawForward(c, s, true);
}

}  // namespace

int32_t FXStepRoll(qvFXContext* c, int32_t* done) {
  if (c->phase == 0) return SetUp(c);
  if (c->phase != 1 && c->phase != 2) return 0;
  auto* s = FXState<RollState>(c);
  if (c->phase == 2) return Seek(c, s);
  if (c->frame == 0) FXShowLayerNow(c);
  int32_t code = 0;
  if (!c->reverse) {
    s->position += s->lines;
    if (s->position >= s->size) *done = 1;
    code = DrawForward(c, s, false);
  } else {
    s->position -= s->lines;
    if (s->position < 1) *done = 1;
    code = DrawReversed(c, s, false);
  }
  if (code != 0) return code;
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

void FXFreeRoll(qvFXContext* c, int32_t completed) {
  (void)completed;
  auto* s = FXState<RollState>(c);
  if (s == nullptr) return;
  FreeBitMap(s->roll);
  FreeBitMap(s->scratch);
  FreeMaskOrAlpha(s->rollMask);
  FreeMaskOrAlpha(s->rollAlpha);
  std::free(s->angles);
  // The runner writes a deferred band before the effect ends; a band left is only forgotten.
  if (s->deferredOn != nullptr) ForgetDeferredDrawing(s->deferredOn, s);
  std::free(static_cast<void*>(s->rows));
  *s = RollState{};
}

}  // namespace qv
