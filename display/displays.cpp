// Display records: the display list with the current display, the tag table that creates them,
// opening and closing their windows, freeing them.
#include "display/displays.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/errors.h"
#include "core/events.h"
#include "core/player_state.h"
#include "display/async_draw.h"
#include "display/bgpics.h"
#include "display/internal.h"
#include "display/pointers.h"
#include "display/records.h"
#include "display/video_hooks.h"
#include "platform/loop.h"
#include "platform/sync.h"

namespace qv {

namespace {

// The position a new display starts with on both axes; ResolveWindowPosition hands it to
// ResolveCoordX/Y to become a coordinate in the placement area.
constexpr int32_t kCenter = -100000;

// Singly linked through header.next. It is changed only between LockList and UnlockList because
// the main thread walks it under the display-list lock.
qvObjectHeader* gDisplays = nullptr;
// FreeDisplayCore refuses to free this display; FreeAllDisplays clears it before freeing
// everything.
qvDisplay* gCurrent = nullptr;
qvBGPic* gOutputTarget = nullptr;
// When set, FreeAllDisplays restores the screen mode before clearing it.
bool gFullScreen = false;

// Without a display-list lock, both helpers do nothing and the list is used unguarded.
void LockList() {
  if (qvLock* lock = GetDisplayListLock()) EnterLock(lock);
}
void UnlockList() {
  if (qvLock* lock = GetDisplayListLock()) LeaveLock(lock);
}

// Looks for another display in the list that shows `bgpic`, skipping `self` so that a display may
// keep its own BGPic. While a display is being changed rather than created, the current display is
// not counted. For example, if current display A shows P, then changing display B to P is allowed.
// Creating a new display with P while A shows it returns true, and the caller refuses with
// ERR_MULTIBGPIC.
bool BGPicShownElsewhere(const qvBGPic* bgpic, const qvDisplay* self, bool create) {
  for (qvObjectHeader* h = gDisplays; h != nullptr; h = h->next) {
    auto* d = reinterpret_cast<qvDisplay*>(h);
    if (d == self || d->bgpic != bgpic) continue;
    if (!create && d == gCurrent) continue;
    return true;
  }
  return false;
}

}  // namespace

// Applies a tag table to a display field by field and returns at the first refused value, keeping
// whatever was set before it. The drag and size region sets are always copied into their window
// copies, so any earlier scaled copies start again from the unscaled regions.
int ApplyDisplayTags(qvScriptState* L, qvDisplay* d, const qvDisplayTags& tags, bool create) {
  if (tags.dragGiven) {
    std::memcpy(d->drag, tags.drag, sizeof d->drag);
    d->dragCount = tags.dragCount;
    d->dragGiven = 1;
  }
  if (tags.sizeGiven) {
    std::memcpy(d->size, tags.size, sizeof d->size);
    d->sizeCount = tags.sizeCount;
    d->sizeGiven = 1;
  }
  std::memcpy(d->dragWindow, d->drag, sizeof d->drag);
  std::memcpy(d->sizeWindow, d->size, sizeof d->size);

  // Only the flag bits that a switch key gave change. For example, flags 0b101, given 0b110 and on
  // 0b010 give (0b101 & ~0b110) | 0b010 = 0b011.
  d->flags = (d->flags & ~tags.switchesGiven) | (tags.switchesOn & tags.switchesGiven);
  if (tags.x) d->x = *tags.x;
  if (tags.y) d->y = *tags.y;

  if (tags.scaleWidth) {
    // A zero scale size is refused; a negative one is kept as a percentage and converted below,
    // once the display's size is known.
    if (*tags.scaleWidth == 0) return ERR_WRONGUSAGE;
    d->scaleWidth = *tags.scaleWidth;
  }
  if (tags.scaleHeight) {
    if (*tags.scaleHeight == 0) return ERR_WRONGUSAGE;
    d->scaleHeight = *tags.scaleHeight;
  }
  if (tags.scaleMode) {
    switch (*tags.scaleMode) {
      // Turning scaling off also drops the border strips, which only a scaled display uses.
      case kScaleModeNone:
        d->flags &= ~(kDisplayAutoScale | kDisplayLayerScale);
        d->borderLeft = d->borderTop = d->borderRight = d->borderBottom = 0;
        break;
      case kScaleModeAuto:
        d->flags |= kDisplayAutoScale;
        break;
      case kScaleModeLayer:
        d->flags |= kDisplayLayerScale;
        break;
      default:
        return ERR_WRONGUSAGE;
    }
  }

  bool bgpicGiven = false;
  if (tags.bgpic) {
    qvBGPic* bgpic = nullptr;
    int code = FindBGPic(L, *tags.bgpic, &bgpic, 0);
    if (code != 0) return code;
    if (BGPicShownElsewhere(bgpic, d, create)) return ERR_MULTIBGPIC;
    d->bgpic = bgpic;
    // The BGPic stays the script's: FreeDisplayRecord deletes only a BGPic the display owns. The
    // display takes the BGPic's size.
    d->ownBGPic = 0;
    d->width = bgpic->width;
    d->height = bgpic->height;
    bgpicGiven = true;
  }
  // A display created with a BGPic ignores the size and fill tags, since its picture already has
  // both. Otherwise the size tags apply and the fill is chosen; a new display without a BGPic
  // falls back to a colour fill.
  if (!(create && bgpicGiven)) {
    if (tags.width) d->width = *tags.width;
    if (tags.height) d->height = *tags.height;
    if (d->bgpic == nullptr && create) d->backfill.fillStyle = kFillColour;
    if (tags.fillStyle) d->backfill.fillStyle = *tags.fillStyle;
    switch (d->backfill.fillStyle) {
      case kFillColour:
        if (tags.colour) d->backfill.colour = *tags.colour;
        break;
      case kFillGradient:
        if (tags.gradient) d->backfill.gradient = *tags.gradient;
        break;
      case kFillTexture:
        if (tags.textureBrush) d->backfill.textureBrush = *tags.textureBrush;
        if (tags.textureX) d->backfill.textureX = *tags.textureX;
        if (tags.textureY) d->backfill.textureY = *tags.textureY;
        break;
      // An unknown fill style is refused only where there is no BGPic to show instead.
      default:
        if (d->bgpic == nullptr) return ERR_WRONGUSAGE;
        break;
    }
  }
  // Checked after every size source (BGPic, tags, earlier values) has had its say.
  if (d->width < 1 || d->height < 1) return ERR_WRONGUSAGE;

  if (tags.title) {
    size_t length = tags.title->size();
    // One byte is kept for the terminator: with a kTitleSize of 256, at most 255 characters fit.
    if (length > kTitleSize - 1) return ERR_WRONGUSAGE;
    std::memcpy(d->title, tags.title->data(), length);
    d->title[length] = '\0';
  }

  // Percentages of the display's size, truncated.
  if (d->scaleWidth < 0)
    d->scaleWidth = static_cast<int32_t>(-int64_t{d->scaleWidth} * d->width / 100);
  // For example, -50 with a height of 480 gives 240. The 64-bit product keeps large sizes from
  // overflowing before the division.
  if (d->scaleHeight < 0) {
    d->scaleHeight = static_cast<int32_t>(-int64_t{d->scaleHeight} * d->height / 100);
  }
  // The flag bits are mirrored into the fields that the rest of the display code reads.
  d->autoScale = (d->flags & kDisplayAutoScale) ? 1 : 0;
  d->layerScale = (d->flags & kDisplayLayerScale) ? 1 : 0;
  d->smoothScale = (d->flags & kDisplaySmoothScale) ? 1 : 0;
  return 0;
}

namespace {

void FreeDisplayRecord(qvScriptState* L, qvDisplay* d) {
  // Its videos stop first: their tasks draw into its window and its pending frames.
  VideoHooks().detach(d);
  if (d->window != nullptr) {
    // The window's input is removed before the window closes and the platform display is detached.
    RemoveDisplayInput(L, d->window);
    CloseDisplayWindow(d->window);
    DetachPlatformDisplay(d->window);
  }
  // The pointer is cleared before the delete so the record no longer refers to the freed BGPic.
  if (d->ownBGPic && d->bgpic != nullptr) {
    qvBGPic* own = d->bgpic;
    d->bgpic = nullptr;
    DeleteBGPicNode(L, {own->header.id, own->header.handle}, false);
  }
  FreeOutputRecords(d);
  DropPendingRefreshes(d);
  DeleteLock(d->refreshLock);
  FreeBitMap(d->displayBitmap);
  FreeBitMap(d->windowBitmap);
  FreeMaskOrAlpha(d->shapeMask);
  FreeMaskOrAlpha(d->shapeAlpha);
  FreeBitMap(d->backfill.textureCache);
  // Satellite nodes still attached are freed with the record.
  while (d->satellites != nullptr) {
    qvSatellite* next = d->satellites->next;
    delete d->satellites;
    d->satellites = next;
  }
  delete d;
}

// Regions clipped to the display: at most width - 1 and height - 1, sizes cut and at least 1.
void ClipRegions(qvRegionEntry* regions, int32_t count, int32_t width, int32_t height) {
  // Keeps each region's corner inside the display and its size inside the rest. For example, in a
  // 640-wide display a region at x 700, 50 wide, becomes x 639, 1 wide.
  for (int32_t i = 0; i < count; ++i) {
    qvRegionEntry& r = regions[i];
    if (r.x > width - 1) r.x = width - 1;
    if (r.y > height - 1) r.y = height - 1;
    if (int64_t{r.x} + r.width > width) r.width = width - r.x;
    if (int64_t{r.y} + r.height > height) r.height = height - r.y;
    if (r.width < 1) r.width = 1;
    if (r.height < 1) r.height = 1;
  }
}

}  // namespace

void CopyRegionsToWindow(qvDisplay* d) {
  // Without script-given regions, the default drag region is a 15-pixel strip across the top and
  // the default size region is the 10 x 10 corner at the bottom right. Both are written to the
  // script set and the window copy.
  if (!d->dragGiven) {
    d->dragCount = 1;
    d->drag[0] = d->dragWindow[0] = {kRegionBox, 0, 0, d->width, 15};
  }
  if (!d->sizeGiven) {
    d->sizeCount = 1;
    d->size[0] = d->sizeWindow[0] = {kRegionBox, d->width - 10, d->height - 10, 10, 10};
  }
  ClipRegions(d->dragWindow, d->dragCount, d->width, d->height);
  ClipRegions(d->sizeWindow, d->sizeCount, d->width, d->height);
  qvWindowZone drag[kMaxRegions], size[kMaxRegions];
  auto zones = [](const qvRegionEntry* regions, int32_t count, qvWindowZone* out) {
    // The count is clamped so the copy never runs past the kMaxRegions arrays.
    count = std::clamp(count, 0, kMaxRegions);
    for (int32_t i = 0; i < count; ++i) {
      out[i] = {regions[i].x, regions[i].y, regions[i].width, regions[i].height};
    }
    return count;
  };
  int32_t dragCount = zones(d->dragWindow, d->dragCount, drag);
  int32_t sizeCount = zones(d->sizeWindow, d->sizeCount, size);
  CopyDragZones(d->window, drag, dragCount, size, sizeCount);
}

qvWindowShapeSource WindowShapeOf(const qvDisplay* d) {
  // The planes scaled to the window when a scaled display has them, else the BGPic's own.
  const qvPlane* mask = d->shapeMask;
  const qvPlane* alpha = d->shapeAlpha;
  int32_t width = d->width, height = d->height;
  if (mask == nullptr && alpha == nullptr && d->bgpic != nullptr) {
    mask = d->bgpic->current.mask;
    alpha = d->bgpic->current.alpha;
    width = d->bgpic->width;
    height = d->bgpic->height;
  }
  // A plane that is missing leaves that member of the shape as default-constructed.
  qvWindowShapeSource shape;
  if (mask != nullptr) shape.mask = {mask->data, width, height, mask->bytesPerRow};
  if (alpha != nullptr) shape.alpha = {alpha->data, width, height, alpha->bytesPerRow};
  return shape;
}

qvObjectHeader** DisplayListHead() { return &gDisplays; }
qvDisplay* CurrentDisplay() { return gCurrent; }
void SetCurrentDisplay(qvDisplay* display) {
  gCurrent = display;
  // Handlers installed from now on belong to this display.
  if (display != nullptr) SelectDisplayInput(display->window);
}
qvBGPic* OutputTarget() { return gOutputTarget; }
void SetOutputTarget(qvBGPic* target) { gOutputTarget = target; }
bool IsFullScreen() { return gFullScreen; }

bool DisplayModeFromScript(int32_t value, DisplayMode* mode) {
  if (value == 1) {
    *mode = DisplayMode::kWindowed;
  } else if (value == 2) {
    *mode = DisplayMode::kFullScreen;
  } else {
    return false;
  }
  return true;
}

// Only auto-scaled displays with both scale sizes set count; a layer-scaled one shows its picture
// already rendered at the window's size.
bool IsScaledDisplay(const qvDisplay* display) {
  return display->autoScale && display->scaleWidth != 0 && display->scaleHeight != 0;
}

// The bgpic must be set with a non-zero size. For example, a scale width of 800 with no strips
// over a 640-wide picture gives scaleX 1.25.
void SetAutoScaleFactors(qvDisplay* d) {
  const int32_t shownWidth = d->scaleWidth - d->borderLeft - d->borderRight;
  const int32_t shownHeight = d->scaleHeight - d->borderTop - d->borderBottom;
  d->scaleX = static_cast<double>(shownWidth) / d->bgpic->width;
  d->scaleY = static_cast<double>(shownHeight) / d->bgpic->height;
}

void SyncInputScale(const qvDisplay* d) {
  qvDisplayInput* input = FindDisplayInput(d->window);
  // A window without registered input has nothing to update.
  if (input == nullptr) return;
  input->borderLeft = d->borderLeft;
  input->borderTop = d->borderTop;
  input->scaleX = d->scaleX;
  input->scaleY = d->scaleY;
}

// Unlike IsScaledDisplay, this also counts layer scaling.
bool IsScaledBy(const qvDisplay* d) {
  return (d->autoScale || d->layerScale) && d->scaleWidth != 0 && d->scaleHeight != 0;
}

// A display matches only when both its number and handle are equal. On a miss with a handle the
// code is ERR_FINDARRAY; without one, the number is recorded for the error text.
int FindDisplay(qvObjectId id, qvDisplay** out) {
  *out = nullptr;
  for (qvObjectHeader* h = gDisplays; h != nullptr; h = h->next) {
    if (h->id == id.number && h->handle == id.handle) {
      *out = reinterpret_cast<qvDisplay*>(h);
      return 0;
    }
  }
  if (id.handle != nullptr) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return ERR_FINDDISPLAY;
}

// With a script-given id, a display already holding that id is freed first (a missing one is fine;
// the current one refuses with its error). The record then gets defaults, the tags, a BGPic of its
// own when none was given, its window, refresh lock and input. It is linked into the list only
// after every step has succeeded.
int CreateDisplayCore(qvScriptState* L, qvObjectId* id, bool automatic, const qvDisplayTags* tags,
                      qvDisplay** out) {
  if (out != nullptr) *out = nullptr;
  if (!automatic) {
    int code = FreeDisplayCore(L, *id, false);
    if (code != 0) return code;
  }
  auto* d = new (std::nothrow) qvDisplay{};
  if (d == nullptr) return ERR_MEM;
  // The guard frees the record on every early return.
  struct Guard {
    qvScriptState* L;
    qvDisplay* d;
    ~Guard() {
      if (d != nullptr) FreeDisplayRecord(L, d);
    }
  } guard{L, d};
  d->header.type = kObjectDisplay;
  d->x = d->y = kCenter;
  d->scaleX = d->scaleY = 1.0;
  d->width = 640;
  d->height = 480;
  d->state = kDisplayClosed;
  d->outputType = kOutputDisplay;
  std::snprintf(d->title, sizeof d->title, "%s", "Quillvane");
  InitGradientDefaults(&d->backfill.gradient);
  d->backfill.fillStyle = kFillColour;

  int code = 0;
  if (tags != nullptr) {
    code = ApplyDisplayTags(L, d, *tags, true);
    if (code != 0) return code;
    if (tags->private1) d->private1 = *tags->private1;
    if (tags->private2) d->private2 = *tags->private2;
    if (tags->private3) d->private3 = *tags->private3;
  }
  // Layer scaling needs layers, so it switches them on just as the layers flag does.
  if (d->layerScale || (d->flags & kDisplayLayers)) d->layersOn = 1;
  if (!d->autoScale && !d->layerScale) {
    d->borderLeft = d->borderTop = d->borderRight = d->borderBottom = 0;
  }

  // The display's own BGPic is created at the unscaled size and filled with the backfill.
  if (d->bgpic == nullptr) {
    qvObjectId bgpicId{0, nullptr};
    code = CreateFilledBGPic(L, &bgpicId, kBGPicPicture, d->width, d->height, &d->backfill,
                             &d->bgpic);
    if (code != 0) return code;
    d->ownBGPic = 1;
  }
  if (IsScaledBy(d)) {
    // The display's size becomes the window's size; the BGPic keeps its own.
    d->width = d->scaleWidth;
    d->height = d->scaleHeight;
  }
  // An auto-scaled display shows its picture at the scale size from the start: its window's
  // regions and the pointer are converted by these factors. A layer-scaled display gets its
  // factors when its picture is rendered at the scale size, as it opens.
  if (IsScaledDisplay(d)) {
    // One that keeps its proportions shows the picture between its border strips from the start.
    ComputeBorderStrips(d, d->scaleWidth, d->scaleHeight);
    SetAutoScaleFactors(d);
  }
  d->cursorX = d->cursorY = d->marginLeft = 0;
  d->marginRight = d->bgpic->width - 1;
  d->window = AttachPlatformDisplay();
  if (d->window == nullptr) return ERR_MEM;
  d->refreshLock = CreateLock();
  if (d->refreshLock == nullptr) return ERR_SEMAPHORE;
  // The display's own input: its handlers and what its window reports.
  if (AddDisplayInput(d->window, automatic ? qvObjectId{0, d} : *id) == nullptr) return ERR_MEM;
  // Releasing the guard here hands the record to the list; no failure remains after this point.
  guard.d = nullptr;
  if (automatic) *id = {0, d};
  d->header.id = id->number;
  d->header.handle = id->handle;
  LockList();
  // Displays with private1 set go to the front, others to the end; IsMainDisplay relies on this
  // order.
  if (d->private1) {
    d->header.next = gDisplays;
    gDisplays = &d->header;
  } else {
    AppendToList(&gDisplays, &d->header);
  }
  UnlockList();
  if (out != nullptr) *out = d;
  return 0;
}

// Positions are resolved against the window's outer size, frame included.
void ResolveWindowPosition(const qvDisplay* d, int32_t givenX, int32_t givenY, int32_t* x,
                           int32_t* y) {
  int32_t areaX, areaY, areaWidth, areaHeight;
  GetPlacementArea(d->private1 != 0, &areaX, &areaY, &areaWidth, &areaHeight);
  *x = ResolveCoordX(givenX, d->width + d->frame.totalWidth, areaWidth, 0.0);
  *y = ResolveCoordY(givenY, d->height + d->frame.totalHeight, areaHeight, 0.0);
  // A coordinate the resolver left unchanged is taken as absolute. One it resolved is relative to
  // the placement area and is moved by the area's origin.
  if (*x != givenX) *x += areaX;
  if (*y != givenY) *y += areaY;
}

// Decides the flags a window of width x height opens with. For example, with a 1920 x 1080 area
// and a frame adding 20 x 40, a 1920 x 1080 client does not fit framed but fits bare, so it gets
// the borderless bit. A size that does not fit either way yields ERR_DISPLAYSIZE, with "WxH" as
// the error text.
int JudgeWindowSize(const qvDisplay* d, int32_t width, int32_t height, uint32_t* flags) {
  uint32_t judged = d->flags;
  qvWindowFrame frame = ComputeWindowBorders(judged);
  int32_t areaX, areaY, areaWidth, areaHeight;
  GetPlacementArea(d->private1 != 0, &areaX, &areaY, &areaWidth, &areaHeight);
  auto fits = [&](const qvWindowFrame& f) {
    return int64_t{width} + f.totalWidth <= areaWidth &&
           int64_t{height} + f.totalHeight <= areaHeight;
  };
  if (!(judged & kDisplayBorderless) && !fits(frame) && width <= areaWidth &&
      height <= areaHeight) {
    judged |= kDisplayBorderless;
    frame = ComputeWindowBorders(judged);
  }
  if (!fits(frame)) {
    char text[32];
    std::snprintf(text, sizeof text, "%dx%d", width, height);
    SetErrorString(text);
    return ERR_DISPLAYSIZE;
  }
  *flags = judged;
  return 0;
}

// Clamps the outer corner into the placement area. When the window is larger than the area, the
// upper bound falls below the lower and the corner goes to the area's origin. Returns whether
// anything moved.
bool KeepWindowInArea(const qvDisplay* d, int32_t width, int32_t height, int32_t* x, int32_t* y) {
  int32_t areaX, areaY, areaWidth, areaHeight;
  GetPlacementArea(d->private1 != 0, &areaX, &areaY, &areaWidth, &areaHeight);
  const qvWindowFrame frame = ComputeWindowBorders(d->flags);
  auto clamp = [](int32_t v, int32_t low, int64_t high) {
    return static_cast<int32_t>(std::max<int64_t>(low, std::min<int64_t>(v, high)));
  };
  int32_t keptX = clamp(*x, areaX, int64_t{areaX} + areaWidth - width - frame.totalWidth);
  int32_t keptY = clamp(*y, areaY, int64_t{areaY} + areaHeight - height - frame.totalHeight);
  bool moved = keptX != *x || keptY != *y;
  *x = keptX;
  *y = keptY;
  return moved;
}

void GetMaxWindowSize(qvDisplay* d, int32_t* width, int32_t* height) {
  uint32_t flags = d->flags;
  // A size that fits neither way keeps the flags: the open then refuses it.
  if (JudgeWindowSize(d, d->width, d->height, &flags) == 0) d->flags = flags;
  // The frame is recomputed from the flags as finally judged, so a dropped frame counts as zero.
  d->frame = ComputeWindowBorders(d->flags);
  *width = d->width + d->frame.totalWidth;
  *height = d->height + d->frame.totalHeight;
}

// Tests the outer size, frame included, at the given position; on failure the error text is "WxH"
// of the client size.
int CheckWindowFits(const qvDisplay* d, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (WindowFits(x, y, width + d->frame.totalWidth, height + d->frame.totalHeight,
                 d->private1 != 0)) {
    return 0;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%dx%d", width, height);
  SetErrorString(text);
  return ERR_DISPLAYSIZE;
}

bool HasShapedWindow(const qvDisplay* d) {
  return d->shapeMask != nullptr || d->shapeAlpha != nullptr ||
         (d->bgpic != nullptr &&
          (d->bgpic->current.mask != nullptr || d->bgpic->current.alpha != nullptr));
}

void ScaleRegionsToWindow(qvDisplay* d) {
  // Builds the window copies from the script's regions times the factors; for example, with a
  // factor of 1.25, x 8 becomes 10.
  if (!IsScaledDisplay(d)) return;
  double fx = d->scaleX, fy = d->scaleY;
  for (int32_t i = 0; i < d->dragCount; ++i) {
    const qvRegionEntry& r = d->drag[i];
    d->dragWindow[i] = {r.type, RoundToInt(r.x * fx), RoundToInt(r.y * fy),
                        RoundToInt(r.width * fx), RoundToInt(r.height * fy)};
  }
  for (int32_t i = 0; i < d->sizeCount; ++i) {
    const qvRegionEntry& r = d->size[i];
    d->sizeWindow[i] = {r.type, RoundToInt(r.x * fx), RoundToInt(r.y * fy),
                        RoundToInt(r.width * fx), RoundToInt(r.height * fy)};
  }
}

// Opening order matters. Layer scaling changes the BGPic's size, so it runs before the buffers are
// allocated, and both happen only on the first open. The frame must be decided before the position
// is resolved and checked, and regions are scaled before CopyRegionsToWindow clips them. Videos
// resume only once the window exists, and a redraw then fills it.
int OpenDisplayCore(qvScriptState* L, qvDisplay* d, bool activate) {
  if (d->displayBitmap == nullptr) {
    int code = d->layerScale ? ApplyLayerScale(L, d) : 0;
    if (code == 0) code = AllocDisplayBuffers(d, d->bgpic, true);
    if (code != 0) return code;
  }
  // A picture with an alpha channel opens without a frame.
  if (d->bgpic != nullptr && d->bgpic->original.alpha != nullptr) d->flags |= kDisplayBorderless;
  [[maybe_unused]] int32_t outerWidth, outerHeight;
  // The outer size goes unused; the call is made to settle the flags and frame.
  GetMaxWindowSize(d, &outerWidth, &outerHeight);
  ScaleRegionsToWindow(d);

  int32_t x, y;
  ResolveWindowPosition(d, d->x, d->y, &x, &y);

  int code = CheckWindowFits(d, x, y, d->width, d->height);
  if (code != 0) return code;
  CopyRegionsToWindow(d);
  qvWindowShapeSource shape = WindowShapeOf(d);
  qvWindowPlacement placement{x, y, d->width, d->height, d->flags, d->title, activate, false};
  code = OpenDisplayWindow(d->window, placement, &shape);
  if (code != 0) return code;
  SyncInputScale(d);
  d->active = activate ? 1 : 0;
  d->state = kDisplayOpen;
  VideoHooks().resume(d);
  RedrawDisplay(L, d, 0);
  return 0;
}

void CloseDisplayCore(qvDisplay* display) {
  // Videos are suspended before the window goes. The buffers stay, so a later OpenDisplayCore
  // skips their allocation.
  VideoHooks().suspend(display);
  CloseDisplayWindow(display->window);
  display->state = kDisplayClosed;
  display->active = 0;
}

// A missing display is not an error unless `mustExist` is set. The display is unlinked under the
// lock before it is freed so the main thread never reaches a freed record.
int FreeDisplayCore(qvScriptState* L, qvObjectId id, bool mustExist) {
  qvDisplay* d = nullptr;
  int code = FindDisplay(id, &d);
  if (code != 0) return mustExist ? code : 0;
  if (d == gCurrent) return ERR_FREEADISPLAY;
  // An object still draws its frames on it.
  if (HasAsyncDrawObject(d)) return ERR_ADFFREEDISP;
  // A plugin still holds views of it.
  if (d->satellites != nullptr) return ERR_SATFREEDISP;
  ForgetBackdrop(d);
  LockList();
  UnlinkFromList(&gDisplays, &d->header);
  UnlockList();
  FreeDisplayRecord(L, d);
  // A pointer the script freed while only this display showed it goes with the display.
  PurgeDetachedPointers(L);
  return 0;
}

// Pops one display at a time under the lock and frees it outside the lock. None of
// FreeDisplayCore's refusals apply here.
void FreeAllDisplays(qvScriptState* L) {
  gCurrent = nullptr;
  gOutputTarget = nullptr;
  for (;;) {
    LockList();
    qvObjectHeader* h = gDisplays;
    if (h != nullptr) gDisplays = h->next;
    UnlockList();
    if (h == nullptr) break;
    FreeDisplayRecord(L, reinterpret_cast<qvDisplay*>(h));
  }
  if (gFullScreen) RestoreDisplayMode();
  gFullScreen = false;
}

// The main display is the head when it is alone in the list, or the second display when the head
// has private1 set and precedes it.
bool IsMainDisplay(const qvDisplay* display) {
  const qvObjectHeader* head = gDisplays;
  if (head == nullptr || display == nullptr) return false;
  if (&display->header == head) return head->next == nullptr;
  return reinterpret_cast<const qvDisplay*>(head)->private1 && head->next == &display->header;
}

void SetFullScreenFlag(bool on) { gFullScreen = on; }

}  // namespace qv
