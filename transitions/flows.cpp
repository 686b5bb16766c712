// Flows: the new picture pours in from one edge, the line at its front stretched to the far edge.
// A work bitmap of the area's size holds the frame: the old picture's lines first where the new
// picture has a mask or an alpha channel, then the new lines through them, then the front line
// repeated; the work bitmap's lines from the last front onwards go to the output. Reversed (a
// layer hidden or removed), the picture drains back towards its edge and the area is given back
// at the end. Seekable: a frame is drawn whole from `frame` alone.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/errors.h"
#include "base/support.h"
#include "display/bgpics.h"
#include "display/output.h"
#include "layers/layers.h"
#include "transitions/families.h"
#include "transitions/pieces.h"
#include "transitions/transitions.h"

namespace qv {

namespace {

struct FlowState {
  qvBitMap* work;  // B
  int32_t front;   // p: the flow lines [0, p) show the picture
};

struct FlowAxis {
  bool columns;  // the VFLOW effects
  bool fromEnd;  // from the bottom or right edge
  int32_t size;  // A
};

FlowAxis AxisOf(const qvFXContext* c) {
  FlowAxis a{};
  a.columns = c->effect >= 72;
  a.fromEnd = c->effect == 71 || c->effect == 73;
  a.size = a.columns ? c->width : c->height;
  return a;
}

// The picture lines of the flow lines [t0, t1): the same lines from the start edge, mirrored
// from the end edge. *first and *count.
void ToLines(const FlowAxis& a, int32_t t0, int32_t t1, int32_t* first, int32_t* count) {
  *first = a.fromEnd ? a.size - t1 : t0;
  *count = t1 - t0;
}

void CopyLines(const FlowAxis& a, const qvBitMap* from, int32_t fromLine, qvBitMap* to,
               int32_t toLine, int32_t count) {
  if (a.columns) {
    BltBitMap(from, fromLine, 0, to, toLine, 0, count, from->height);
  } else {
    BltBitMap(from, 0, fromLine, to, 0, toLine, from->width, count);
  }
}

// The flow lines [p, A) of the work bitmap become copies of the line p - 1, copied in doubling
// blocks.
void StretchFront(const FlowAxis& a, qvBitMap* work, int32_t p) {
  int32_t have = 1;  // flow lines [p - 1, p - 1 + have) hold the front
  while (p - 1 + have < a.size) {
    int32_t n = std::min(have, a.size - (p - 1 + have));
    int32_t from = 0, to = 0, count = 0;
    ToLines(a, p - 1, p - 1 + n, &from, &count);
    ToLines(a, p - 1 + have, p - 1 + have + n, &to, &count);
    CopyLines(a, work, from, work, to, count);
    have += n;
  }
}

// Composes the flow lines [from, A) of the frame whose front is p into the work bitmap and draws
// them. The flowing picture is the new one, or reversed outside a layer's render the picture
// the area showed (the new picture then being what is left behind).
int32_t DrawFlow(qvFXContext* c, FlowState* st, const FlowAxis& a, int32_t from, int32_t p) {
  qvBitMap* work = st->work;
  const bool drain = c->reverse && !c->realtimeLayer && c->oldPicture != nullptr;
  const qvBitMap* picture = drain ? c->oldPicture : c->newPicture;
  const qvPlane* mask = drain ? nullptr : c->newMask;
  const qvPlane* alpha = drain ? nullptr : c->newAlpha;
  int32_t first = 0, count = 0;
  if (from < p) {
    if ((mask != nullptr || alpha != nullptr) && c->oldPicture != nullptr) {
      ToLines(a, from, a.size, &first, &count);
      CopyLines(a, c->oldPicture, first, work, first, count);
    }
    ToLines(a, from, p, &first, &count);
    const int32_t sx = a.columns ? first : 0, sy = a.columns ? 0 : first;
    const int32_t w = a.columns ? count : c->width, h = a.columns ? c->height : count;
    if (mask != nullptr || alpha != nullptr) {
      int32_t code = SafeBlt(c->scriptState, picture, sx, sy, work, sx, sy, w, h, picture->width,
                             picture->height, work->width, work->height,
                             kBltNoClip | kBltIgnoreSprites | kBltKeepPlanes | kBltNoRefresh, mask,
                             alpha, nullptr);
      if (code != 0) return code;
    } else {
      BltBitMap(picture, sx, sy, work, sx, sy, w, h);
    }
  }
  if (p >= 1 && p < a.size) StretchFront(a, work, p);
  ToLines(a, from, a.size, &first, &count);
  return FXDrawBand(c, work, nullptr, nullptr, a.columns, first, first, count);
}

// Whether the render's columns [first, first + count) lie inside its planes, 4 bytes a pixel,
// every row of the area included: RepeatColumn's road.
bool RepeatsAlongRows(const qvFXContext* c, const qvPlaneSet& r, int32_t first, int32_t count) {
  const qvBitMap* b = r.bitmap;
  return b->bytesPerPixel == 4 && first >= 0 && int64_t{first} + count <= b->width &&
         c->height <= b->height && (r.mask == nullptr || r.mask->data != nullptr) &&
         (r.alpha == nullptr || r.alpha->data != nullptr);
}

// The render's column `first` (pixel, mask bit, alpha) copied over the columns after it, up to
// first + count, in the area's rows.
void RepeatColumn(qvPlaneSet& r, int32_t first, int32_t count, int32_t height) {
  const int32_t end = first + count;
  for (int32_t y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(r.bitmap->pixels +
                                            static_cast<ptrdiff_t>(y) * r.bitmap->bytesPerRow);
    std::fill(row + first + 1, row + end, row[first]);
    if (r.mask != nullptr) {
      const uint8_t* bits = r.mask->data + static_cast<ptrdiff_t>(y) * r.mask->bytesPerRow;
      const bool on = (bits[first >> 3] >> (7 - (first & 7))) & 1;
      FillPlaneRect(r.mask, first + 1, y, count - 1, 1, on ? 0 : 1);
    }
    if (r.alpha != nullptr) {
      uint8_t* alpha = r.alpha->data + static_cast<ptrdiff_t>(y) * r.alpha->bytesPerRow;
      std::fill(alpha + first + 1, alpha + end, alpha[first]);
    }
  }
}

// Real-time layer mode: no work bitmap; the picture's lines [from, p) and the front line p - 1
// repeated over [p, A) go straight into the layer's render with their mask or alpha, unrefreshed,
// and the lines from `from` on are refreshed at once (not while recording, nor for a layer
// recomposed whole at the frame's end). A drain draws the picture the same way: the part of it
// left above the front, not a cleared band.
void DrawFlowLayered(qvFXContext* c, const FlowAxis& a, int32_t from, int32_t p, bool refresh) {
  qvPlaneSet& r = c->layer->current->render;
  const int32_t flags = kFXBltNoRefresh | kFXBltKeepWork;
  auto lines = [&](int32_t source, int32_t target, int32_t count) {
    if (a.columns) {
      FXBltLayered(c->newPicture, source, 0, r.bitmap, r.mask, r.alpha, target, 0, count, c->height,
                   c->newMask, c->newAlpha, c, flags);
    } else {
      FXBltLayered(c->newPicture, 0, source, r.bitmap, r.mask, r.alpha, 0, target, c->width, count,
                   c->newMask, c->newAlpha, c, flags);
    }
  };
  int32_t first = 0, count = 0;
  if (from < p) {
    ToLines(a, from, p, &first, &count);
    lines(first, first, count);
  }
  if (p >= 1) {
    int32_t front = 0;
    ToLines(a, p - 1, p, &front, &count);
    ToLines(a, p, a.size, &first, &count);
    if (a.columns && count > 0 && RepeatsAlongRows(c, r, first, count)) {
      // The front column drawn once and repeated along each row: drawn a column at a time it
      // wrote across every row of the render once a column.
      lines(front, first, 1);
      RepeatColumn(r, first, count, c->height);
    } else {
      for (int32_t t = p; t < a.size; ++t) {
        ToLines(a, t, t + 1, &first, &count);
        lines(front, first, 1);
      }
    }
  }
  if (!refresh || c->recording || c->layerTransformed) return;
  ToLines(a, from, a.size, &first, &count);
  if (a.columns) {
    FXRefreshRect(c, r.bitmap, first, 0, SaturateToInt32(int64_t{c->x} + first), c->y, count,
                  c->height, 0);
  } else {
    FXRefreshRect(c, r.bitmap, 0, first, c->x, SaturateToInt32(int64_t{c->y} + first), c->width,
                  count, 0);
  }
}

bool Layered(const qvFXContext* c) {
  return c->realtimeLayer && c->layer != nullptr && c->layer->current != nullptr &&
         c->layer->current->render.bitmap != nullptr;
}

}  // namespace

int32_t FXStepFlow(qvFXContext* c, int32_t* done) {
  const FlowAxis a = AxisOf(c);
  if (c->phase == 0) {
    auto* st = FXAllocState<FlowState>(c);
    if (st == nullptr) return ERR_MEM;
    if (!c->realtimeLayer) {
      st->work = AllocBitMap(c->width, c->height);
      if (st->work == nullptr) return ERR_MEM;
    }
    int32_t s = a.columns ? FXStepSize(c->speed, a.size, 30, 10, 80)
                          : FXStepSize(c->speed, a.size, 50, 20, 120);
    s = std::clamp(s, 1, 30);
    c->speed = s;
    c->stepCount = c->reverse ? FXStepCount(a.size - 2 * s, s, 0) : FXStepCount(a.size - s, s, 0);
    return 0;
  }
  auto* st = FXState<FlowState>(c);
  const int32_t s = c->speed;
  if (c->phase == 2) {
    // Saturated: a speed's step times the frame passes 32 bits.
    const int64_t poured = int64_t{c->frame} * s;
    int32_t p = SaturateToInt32(c->reverse ? a.size - poured : poured);
    int32_t code = 0;
    if (Layered(c)) {
      qvPlaneSet& r = c->layer->current->render;
      if ((c->reverse && c->frame > 0 && p <= s) || (!c->reverse && p <= 0)) {
        // Drained, or nothing poured in yet: nothing of the layer shows.
        FXBltLayered(c->newPicture, 0, 0, r.bitmap, r.mask, r.alpha, 0, 0, c->width, c->height,
                     nullptr, nullptr, c, kFXBltClear | kFXBltNoRefresh);
      } else {
        DrawFlowLayered(c, a, 0, std::clamp(p, 0, a.size), false);
      }
    } else if (c->reverse && c->frame > 0 && p <= s) {
      // The last frame of a drain: the area given back.
      code = FXDrawFrom(c, c->newPicture, nullptr, nullptr, 0, 0, 0, 0, c->width, c->height);
    } else if (p <= 0 && !c->reverse) {
      // Nothing has poured in yet: the picture the area showed.
      code = FXDrawFrom(c, c->oldPicture, nullptr, nullptr, 0, 0, 0, 0, c->width, c->height);
    } else {
      code = DrawFlow(c, st, a, 0, std::clamp(p, 0, a.size));
    }
    st->front = SaturateToInt32(c->reverse ? int64_t{p} - s : int64_t{p} + s);
    return code;
  }
  if (c->phase != 1) return 0;
  if (c->frame == 0) {
    st->front = c->reverse ? a.size - s : s;
    FXShowLayerNow(c);
  }
  int32_t code = 0;
  if (!c->reverse) {
    if (st->front >= a.size) {
      st->front = a.size;
      *done = 1;
    }
    if (Layered(c)) {
      DrawFlowLayered(c, a, std::max(st->front - s, 0), st->front, true);
    } else {
      code = DrawFlow(c, st, a, std::max(st->front - s, 0), st->front);
    }
    st->front = SaturateToInt32(int64_t{st->front} + s);  // a speed's step passes 32 bits
  } else if (st->front <= s) {
    st->front = s;
    *done = 1;
    code = FXDrawFrom(c, c->newPicture, nullptr, nullptr, 0, 0, 0, 0, c->width, c->height);
  } else {
    if (Layered(c)) {
      DrawFlowLayered(c, a, std::max(st->front - s, 0), st->front, true);
    } else {
      code = DrawFlow(c, st, a, std::max(st->front - s, 0), st->front);
    }
    st->front -= s;
  }
  if (code != 0) return code;
  FXEndFrame(c);
  ++c->frame;
  return 0;
}

void FXCleanupFlow(qvFXContext* c, int32_t completed) {
  (void)completed;
  auto* st = FXState<FlowState>(c);
  if (st == nullptr) return;
  FreeBitMap(st->work);
  st->work = nullptr;
}

}  // namespace qv
