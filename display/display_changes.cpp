// Changing displays that exist: their size and place, title and minimising, the attributes of a
// display applied to its window, which display is current, and the switch between a window and a
// full screen with the backdrop display that covers the screen behind the program's displays.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "core/events.h"
#include "core/layer_system.h"
#include "core/player_state.h"
#include "display/bgpics.h"
#include "display/brush_edit.h"
#include "display/brushes.h"
#include "display/buttons.h"
#include "display/displays.h"
#include "display/internal.h"
#include "display/output.h"
#include "display/picture_files.h"
#include "display/records.h"
#include "display/video_hooks.h"
#include "platform/loop.h"
#include "platform/sync.h"

namespace qv {

namespace {

constexpr int32_t kCenter = -100000;
constexpr uint32_t kFrameBits = kDisplayBorderless | kDisplayFixed | kDisplaySizeable;
// The flags whose change needs a new window.
constexpr uint32_t kReopenBits = kDisplayBorderless | kDisplaySizeable | kDisplayFixed |
                                 kDisplayNoHide | kDisplayUseQuartz | kDisplayNoClose |
                                 kDisplayKeepProportions | kDisplayFitScale | kDisplayKeepScreenOn;

// The backdrop display with the BGPic and brush made for it (none: null and {0, null}).
qvDisplay* gBackdrop = nullptr;
qvObjectId gBackdropBGPic{0, nullptr};
qvObjectId gBackdropBrush{0, nullptr};
// The applet's backfill brush as it was when the first backdrop copied it, kept unscaled for the
// backdrops of later mode switches: the script may free its own brush meanwhile.
qvObjectId gBackdropSource{0, nullptr};

qvAppletSettings* gSettings = nullptr;
bool gStartedFullScreen = false;
// The size the full-screen mode in force was asked for.
int32_t gFullWidth = 0, gFullHeight = 0;

// The machine whose thread acts on Alt+Return.
qvScriptState* gModeSwitchMachine = nullptr;

void ResetTextCursor(qvDisplay* d) {
  d->cursorX = d->cursorY = d->marginLeft = 0;
  d->marginRight = d->bgpic->width - 1;
}

// The current outer corner of an open window, else the stored position.
void CurrentPosition(const qvDisplay* d, int32_t* x, int32_t* y) {
  qvWindowPlacement placement{};
  if (GetWindowPlacement(d->window, &placement)) {
    *x = placement.x;
    *y = placement.y;
  } else {
    *x = d->x;
    *y = d->y;
  }
}

// After the picture changed size: the display buffers and a double buffer of the new size.
int ReallocateBuffers(qvDisplay* d) {
  int code = AllocDisplayBuffers(d, d->bgpic, true);
  if (code != 0) return code;
  if (!d->doubleBuffer || d->doubleBufferRecord == nullptr) return 0;
  bool scaled = IsScaledDisplay(d);
  qvBitMap* back = AllocClearedBitMap(d->bgpic->width, d->bgpic->height);
  qvBitMap* front = AllocClearedBitMap(scaled ? d->scaleWidth : d->bgpic->width,
                                       scaled ? d->scaleHeight : d->bgpic->height);
  if (back == nullptr || front == nullptr) {
    FreeBitMap(back);
    FreeBitMap(front);
    return ERR_MEM;
  }
  FreeBitMap(d->backBuffer);
  FreeBitMap(d->frontBuffer);
  d->backBuffer = back;
  d->frontBuffer = front;
  qvBGPic* record = d->doubleBufferRecord;
  InitBGPicRecord(record, kObjectBrush, nullptr, 0, {0, record}, back, nullptr, nullptr,
                  back->width, back->height, true);
  if (d->outputType == kOutputPicture && OutputTarget() == record) d->outBitmap = back;
  return 0;
}

void FreeBackdrop(qvScriptState* L) {
  if (gBackdrop != nullptr) {
    qvDisplay* backdrop = gBackdrop;
    gBackdrop = nullptr;
    SetStandInWindow(nullptr);
    FreeDisplayCore(L, {backdrop->header.id, backdrop->header.handle}, false);
  }
  if (gBackdropBGPic.handle != nullptr) DeleteBGPicNode(L, gBackdropBGPic, false);
  if (gBackdropBrush.handle != nullptr) ReleaseBrushId(L, gBackdropBrush, false);
  gBackdropBGPic = gBackdropBrush = {0, nullptr};
}

// The backdrop's picture of width x height: one colour, or the gradient from the start to the
// end colour. A gradient that a picture is placed on is an ordinary picture, never generated
// again.
int MakeBackdropPicture(qvScriptState* L, bool gradient, int32_t start, int32_t end, int32_t kind,
                        int32_t width, int32_t height, qvBGPic** out) {
  qvBackfillSettings settings{};
  InitGradientDefaults(&settings.gradient);
  settings.fillStyle = gradient ? kFillGradient : kFillColour;
  settings.colour = static_cast<uint32_t>(start) & 0xFFFFFFu;
  settings.gradient.startColour = settings.colour;
  settings.gradient.endColour = static_cast<uint32_t>(end) & 0xFFFFFFu;
  return CreateFilledBGPic(L, &gBackdropBGPic, kind, width, height, &settings, out);
}

void ForgetBackdropSource(qvScriptState* L) {
  if (gBackdropSource.handle != nullptr) ReleaseBrushId(L, gBackdropSource, false);
  gBackdropSource = {0, nullptr};
}

// The brush that a texture or picture backfill shows: loaded from its file with the picture's
// transparent colour, or a copy of the applet's brush (taken once and kept, since the script may
// free its brush before a later mode switch); a picture that asks for it is scaled to the
// backdrop's size.
int MakeBackdropBrush(qvScriptState* L, const qvBackfill& fill, int32_t width, int32_t height,
                      qvBrush** out) {
  qvBrush* brush = nullptr;
  int code = 0;
  if (fill.file[0] != '\0') {
    qvBrushLoadOptions options;
    options.transparentColour = fill.transparentColor < 0 ? -1 : (fill.transparentColor & 0xFFFFFF);
    code = LoadBrushFromFile(L, &gBackdropBrush, true, fill.file, options, &brush);
  } else {
    qvBrush* source = nullptr;
    if (gBackdropSource.handle == nullptr) {
      code = FindBrush(L, {fill.brushId, nullptr}, &source, kFindNoCopy);
      if (code == 0) code = CloneBrush(L, source, &gBackdropSource, true, nullptr);
    }
    if (code == 0) code = FindBrush(L, gBackdropSource, &source, kFindNoCopy);
    if (code == 0) code = CloneBrush(L, source, &gBackdropBrush, true, &brush);
  }
  if (code != 0) return code;
  if (fill.type == kBackfillPicture && fill.scalePicture) {
    code = ScaleBrushTo(brush, width, height, false);
    if (code != 0) return code;
  }
  *out = brush;
  return 0;
}

// Draws the picture backfill's brush onto the backdrop's picture at its position (unset: centred),
// through its alpha channel or mask when it has one; what lies off the picture is cut away.
void PlaceBackdropBrush(const qvBrush* brush, const qvBackfill& fill, qvBGPic* bgpic) {
  int32_t x = ResolveCoordX(fill.pictureX, brush->width, bgpic->width, 0.0);
  int32_t y = ResolveCoordY(fill.pictureY, brush->height, bgpic->height, 0.0);
  int32_t sx = 0, sy = 0, width = brush->width, height = brush->height;
  if (!ClipBltRect(nullptr, &sx, &sy, &x, &y, &width, &height, brush->width, brush->height,
                   bgpic->width, bgpic->height, false)) {
    return;
  }
  qvBitMap* dst = bgpic->current.bitmap;
  if (brush->alpha != nullptr) {
    BltAlphaBitMap(brush->bitmap, sx, sy, dst, x, y, width, height, brush->alpha);
  } else if (brush->mask != nullptr) {
    BltMaskBitMap(brush->bitmap, sx, sy, dst, x, y, width, height, brush->mask);
  } else {
    BltBitMap(brush->bitmap, sx, sy, dst, x, y, width, height);
  }
}

// The backdrop's listed BGPic of width x height for the backfill.
int MakeBackdropBGPic(qvScriptState* L, const qvBackfill& fill, int32_t width, int32_t height) {
  qvBGPic* bgpic = nullptr;
  qvBrush* brush = nullptr;
  switch (fill.type) {
    case kBackfillColor:
      return MakeBackdropPicture(L, false, fill.startColor, 0, kBGPicPicture, width, height,
                                 &bgpic);
    case kBackfillGradient:
      return MakeBackdropPicture(L, true, fill.startColor, fill.endColor, kBGPicGenerated, width,
                                 height, &bgpic);
    case kBackfillTexture: {
      int code = MakeBackdropBrush(L, fill, width, height, &brush);
      if (code != 0) return code;
      return CreateTexturedPicture(L, kObjectBGPic, &gBackdropBGPic, true, width, height,
                                   gBackdropBrush, 0, 0, nullptr);
    }
    case kBackfillPicture: {
      int code = MakeBackdropBrush(L, fill, width, height, &brush);
      if (code != 0) return code;
      // A start colour of -1 or -2 is unset (black), and so is an end colour of -1: one colour.
      bool unsetStart = fill.startColor == -1 || fill.startColor == -2;
      bool gradient = !unsetStart && fill.endColor != -1;
      code = MakeBackdropPicture(L, gradient, unsetStart ? 0 : fill.startColor, fill.endColor,
                                 kBGPicPicture, width, height, &bgpic);
      if (code != 0) return code;
      PlaceBackdropBrush(brush, fill, bgpic);
      return 0;
    }
    default:
      return ERR_BACKFILL;
  }
}

// Tells each satellite the display's new picture size; a callback may detach its own node.
void NotifySatellites(const qvDisplay* d) {
  qvLock* lock = GetDisplayListLock();
  if (lock != nullptr) EnterLock(lock);
  for (qvSatellite* s = d->satellites; s != nullptr;) {
    qvSatellite* next = s->next;
    if (s->callback != nullptr) s->callback(s->data, d->bgpic->width, d->bgpic->height);
    s = next;
  }
  if (lock != nullptr) LeaveLock(lock);
}

bool GradientChanged(const qvGradient& a, const qvGradient& b) {
  if (a.type != b.type || a.startColour != b.startColour || a.endColour != b.endColour ||
      a.stopCount != b.stopCount || a.angle != b.angle || a.centreX != b.centreX ||
      a.centreY != b.centreY || a.balance != b.balance || a.border != b.border) {
    return true;
  }
  for (int32_t i = 0; i < a.stopCount && i < kMaxGradientStops; ++i) {
    if (a.stops[i].colour != b.stops[i].colour || a.stops[i].position != b.stops[i].position) {
      return true;
    }
  }
  return false;
}

bool BackfillChanged(const qvBackfillSettings& a, const qvBackfillSettings& b) {
  return a.fillStyle != b.fillStyle || a.colour != b.colour || a.textureX != b.textureX ||
         a.textureY != b.textureY || a.textureBrush.number != b.textureBrush.number ||
         a.textureBrush.handle != b.textureBrush.handle || GradientChanged(a.gradient, b.gradient);
}

// Alt+Return: the main display's size in the other mode.
void OnModeSwitch(int32_t word) {
  qvScriptState* L = gModeSwitchMachine;
  if (L == nullptr) return;
  for (qvObjectHeader* h = *DisplayListHead(); h != nullptr; h = h->next) {
    auto* d = reinterpret_cast<qvDisplay*>(h);
    if (!IsMainDisplay(d)) continue;
    ChangeDisplayModeCore(L, word == 1 ? DisplayMode::kFullScreen : DisplayMode::kWindowed,
                          d->width, d->height);
    return;
  }
}

// The user resized the display's window: the display takes the new size, so that its picture
// fills the window (an auto-scaled display's picture is scaled to it instead).
// In: the window's new client size; out: the size the display took, which its SizeWindow
// message tells.
void OnUserResize(const qvWindow* window, int32_t* width, int32_t* height) {
  qvScriptState* L = gModeSwitchMachine;
  if (L == nullptr) return;
  for (qvObjectHeader* h = *DisplayListHead(); h != nullptr; h = h->next) {
    auto* d = reinterpret_cast<qvDisplay*>(h);
    if (d->window != window || d->state != kDisplayOpen) continue;
    if (*width != d->width || *height != d->height || IsScaledBy(d)) {
      ReopenDisplay(L, d, kKeepPosition, kKeepPosition, *width, *height, !IsScaledBy(d),
                    d->smoothScale != 0, false, false, true);
    }
    *width = d->width;
    *height = d->height;
    return;
  }
}

// Asked on the main thread, the display-list lock held: only the main display switches, not
// with "nomodeswitch" and not while a requester holds the script. The backdrop's window stands
// for the main display, which it lies behind.
bool ModeSwitchGate(const qvWindow* window) {
  bool backdrop = gBackdrop != nullptr && gBackdrop->window == window;
  for (qvObjectHeader* h = *DisplayListHead(); h != nullptr; h = h->next) {
    auto* d = reinterpret_cast<qvDisplay*>(h);
    if (backdrop ? !IsMainDisplay(d) : d->window != window) continue;
    return IsMainDisplay(d) && !(d->flags & kDisplayNoModeSwitch) && !d->requesterOpen;
  }
  return false;
}

}  // namespace

void ComputeBorderStrips(qvDisplay* d, int32_t width, int32_t height) {
  d->borderLeft = d->borderTop = d->borderRight = d->borderBottom = 0;
  if (!(d->flags & kDisplayKeepProportions) || HasShapedWindow(d)) return;
  int32_t bw = d->bgpic->width, bh = d->bgpic->height;
  int32_t pw = width;
  int32_t ph = TruncateToInt(static_cast<double>(bh) / bw * width);
  if (ph > height) {
    ph = height;
    pw = TruncateToInt(static_cast<double>(bw) / bh * height);
  }
  d->borderLeft = (width - pw) / 2;
  d->borderRight = width - pw - d->borderLeft;
  d->borderTop = (height - ph) / 2;
  d->borderBottom = height - ph - d->borderTop;
}

// The BGPic at its own size again: the planes rendered for a scale go.
void UnscaleBGPic(qvBGPic* b) {
  FreeBGPicBitMaps(b);
  b->width = b->scaledWidth = b->originalWidth;
  b->height = b->scaledHeight = b->originalHeight;
}

bool IsBackdropDisplay(const qvDisplay* display) {
  return display != nullptr && display == gBackdrop;
}

int CreateBackdrop(qvScriptState* L, bool fullScreen) {
  qvBackfill fill;
  if (gSettings != nullptr && gSettings->backfill.type != kBackfillNone && !gStartedFullScreen) {
    fill = gSettings->backfill;
  } else if (fullScreen) {
    fill.type = kBackfillColor;
    fill.startColor = 0;
    fill.wholeScreen = 1;
  } else {
    return 0;
  }
  int32_t top = fill.wholeScreen ? 0 : GetScreenAttr(ScreenAttr::kReservedTop);
  int32_t width = GetScreenAttr(ScreenAttr::kWidth),
          height = GetScreenAttr(ScreenAttr::kHeight) - top;
  if (width < 1 || height < 1) return ERR_SCREEN;
  int code = MakeBackdropBGPic(L, fill, width, height);
  if (code != 0) {
    FreeBackdrop(L);
    return code;
  }

  qvDisplayTags tags;
  tags.y = top;
  tags.switchesGiven = tags.switchesOn = kDisplayBorderless | kDisplayFixed | kDisplayHidePointer;
  tags.private1 = 1;
  tags.bgpic = gBackdropBGPic;
  qvObjectId id{0, nullptr};
  code = CreateDisplayCore(L, &id, true, &tags, &gBackdrop);
  // Opened without being activated: the displays opened after it lie in front.
  if (code == 0) code = OpenDisplayCore(L, gBackdrop, false);
  if (code == 0) {
    // The backdrop takes no input of its own: its window stands for the main display's.
    RemoveDisplayInput(L, gBackdrop->window);
    SetStandInWindow(gBackdrop->window);
  }
  if (code != 0) FreeBackdrop(L);
  return code;
}

void ForgetBackdrop(const qvDisplay* display) {
  if (display == gBackdrop) gBackdrop = nullptr;
}

void SetDisplayModeSettings(qvAppletSettings* settings, bool startedFullScreen) {
  // Other settings may name another backfill brush.
  if (settings != gSettings) ForgetBackdropSource(nullptr);
  gSettings = settings;
  gStartedFullScreen = startedFullScreen;
  if (startedFullScreen && CurrentDisplay() != nullptr) {
    gFullWidth = CurrentDisplay()->width;
    gFullHeight = CurrentDisplay()->height;
  }
}

void InstallModeSwitch(qvScriptState* L) {
  gModeSwitchMachine = L;
  SetModeSwitchHandler(L != nullptr ? OnModeSwitch : nullptr);
  SetUserResizeHandler(L != nullptr ? OnUserResize : nullptr);
  SetModeSwitchGate(L != nullptr ? ModeSwitchGate : nullptr);
  if (L == nullptr) {
    gSettings = nullptr;
    gStartedFullScreen = false;
    gBackdrop = nullptr;
    gBackdropBGPic = gBackdropBrush = gBackdropSource = {0, nullptr};
  }
}

namespace {

// The BGPic's original rendered at width x height with the display's smooth flag, as its current
// and scaled planes; nothing changes when it already has that size or cannot be rendered.
int RenderBGPicScaled(qvScriptState* L, const qvDisplay* d, qvBGPic* b, int32_t width,
                      int32_t height) {
  if (b->width == width && b->height == height) return 0;
  qvBitMap* bitmap = nullptr;
  qvPlane* mask = nullptr;
  qvPlane* alpha = nullptr;
  const qvPlaneSet& o = b->original;
  int code = RenderBGPicAtSize(L, b->kind, o.bitmap, o.mask, o.alpha, b->pixelBuffer,
                               b->originalWidth, b->originalHeight, &b->settings, width, height,
                               d->smoothScale != 0, &bitmap, &mask, &alpha);
  if (code != 0) return code;
  FreeBGPicBitMaps(b);
  b->current = b->scaled = {bitmap, mask, alpha};
  b->width = b->scaledWidth = width;
  b->height = b->scaledHeight = height;
  return 0;
}

}  // namespace

int ApplyLayerScale(qvScriptState* L, qvDisplay* d) {
  qvBGPic* b = d->bgpic;
  if (b == nullptr) return 0;
  const bool scaled = d->layerScale && IsScaledBy(d) &&
                      (d->scaleWidth != b->originalWidth || d->scaleHeight != b->originalHeight);
  if (!scaled) {
    const bool wasScaled = b->current.bitmap != b->original.bitmap ||
                           b->width != b->originalWidth || b->height != b->originalHeight;
    if (!wasScaled) {
      d->scaleX = d->scaleY = 1.0;
      return 0;
    }
    UnscaleBGPic(b);
    d->scaleX = d->scaleY = 1.0;
    // Rendered again at factor 1: a layer made while the display scaled has no unscaled render
    // of its transform to go back to.
    return RebuildAllLayers(L, d, b);
  }
  int code = RenderBGPicScaled(L, d, b, d->scaleWidth, d->scaleHeight);
  if (code != 0) return code;
  d->scaleX = static_cast<double>(d->scaleWidth) / b->originalWidth;
  d->scaleY = static_cast<double>(d->scaleHeight) / b->originalHeight;
  return RebuildAllLayers(L, d, b);
}

int RebuildDisplayBGPic(qvScriptState* L, qvDisplay* d, qvBGPic* b) {
  if (b == nullptr || !d->layerScale || !IsScaledBy(d) || (d->scaleX == 1.0 && d->scaleY == 1.0)) {
    return 0;
  }
  const auto width = static_cast<int32_t>(
      std::clamp<int64_t>(std::llround(b->originalWidth * d->scaleX), 1, INT32_MAX));
  const auto height = static_cast<int32_t>(
      std::clamp<int64_t>(std::llround(b->originalHeight * d->scaleY), 1, INT32_MAX));
  int code = RenderBGPicScaled(L, d, b, width, height);
  if (code != 0) return code;
  return RebuildAllLayers(L, d, b);
}

int ReopenDisplay(qvScriptState* L, qvDisplay* d, int32_t x, int32_t y, int32_t width,
                  int32_t height, bool resize, bool smooth, bool closed, bool notify,
                  bool userSized) {
  if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
  // The picture carried to the new size is the one the window shows.
  SettleDisplayBitmap(d);
  const int32_t oldWidth = d->width, oldHeight = d->height;
  bool scaled = IsScaledBy(d);
  const bool layerScaled = scaled && d->layerScale;
  bool open = !closed && IsWindowOpen(d->window);
  int32_t currentX, currentY;
  CurrentPosition(d, &currentX, &currentY);
  if (x == kKeepPosition) x = currentX;
  if (y == kKeepPosition) y = currentY;
  d->frame = ComputeWindowBorders(d->flags);

  // The window's new client size; a scaled display keeps its window on a resize.
  bool windowChanges = !scaled || !resize;
  // A window the user sized already has its size where the window manager let it be: the
  // display takes it as it is, and it is judged by no rule.
  const bool judged = windowChanges && !userSized && !HasShapedWindow(d);
  uint32_t flags = d->flags;
  int32_t windowX = currentX, windowY = currentY;
  if (windowChanges) {
    // A refused size leaves the display as it was, so that it still matches its window.
    if (judged) {
      int code = JudgeWindowSize(d, width, height, &flags);
      if (code != 0) return code;
    }
    const uint32_t oldFlags = d->flags;
    d->flags = flags;
    d->frame = ComputeWindowBorders(flags);
    d->width = width;
    d->height = height;
    ResolveWindowPosition(d, x, y, &windowX, &windowY);
    // A window that loses its frame for its size goes where the area has room for it.
    if (flags != oldFlags && KeepWindowInArea(d, width, height, &windowX, &windowY)) {
      x = windowX;
      y = windowY;
    }
    d->width = oldWidth;
    d->height = oldHeight;
    d->flags = oldFlags;
    d->frame = ComputeWindowBorders(oldFlags);
  }
  // The window loses its frame, which the window manager holds: it is made anew without one.
  const bool frameGoes = flags != d->flags;

  if (!scaled || resize) {
    // A layer-scaled picture is resized from its own size; its render at the scale size follows.
    if (layerScaled && (d->bgpic->originalWidth != width || d->bgpic->originalHeight != height)) {
      UnscaleBGPic(d->bgpic);
    }
    int code = ResizeBGPic(L, d->bgpic, width, height, smooth);
    if (code != 0) return code;
  }
  if (windowChanges) {
    d->x = x;
    d->y = y;
    d->width = width;
    d->height = height;
    d->flags = flags;
    d->frame = ComputeWindowBorders(flags);
  }
  if (layerScaled) {
    if (!resize) {
      d->scaleWidth = width;
      d->scaleHeight = height;
    }
    int code = ApplyLayerScale(L, d);
    if (code != 0) return code;
  } else if (scaled) {
    if (!resize) {
      d->scaleWidth = width;
      d->scaleHeight = height;
      ComputeBorderStrips(d, width, height);
    }
    SetAutoScaleFactors(d);
    ScaleRegionsToWindow(d);
  }
  SyncInputScale(d);
  VideoHooks().rescale(d);
  int code = ReallocateBuffers(d);
  if (code != 0) return code;
  if (open) {
    CopyRegionsToWindow(d);
    if (HasShapedWindow(d) || frameGoes) {
      // A shape is made for one picture and one size: the window opens anew with both.
      qvWindowShapeSource shape = WindowShapeOf(d);
      qvWindowPlacement placement{windowX,  windowY,  d->width,       d->height,
                                  d->flags, d->title, d->active != 0, false};
      if (frameGoes) CloseDisplayWindow(d->window);
      code = OpenDisplayWindow(d->window, placement, &shape);
    } else if (windowChanges) {
      code = MoveResizeWindow(d->window, windowX, windowY, d->width, d->height);
    }
    if (code != 0) return code;
    RedrawDisplay(L, d, 0);
  }
  ResetTextCursor(d);
  if (notify && (d->width != oldWidth || d->height != oldHeight)) NotifySatellites(d);
  return 0;
}

void MoveDisplayCore(qvDisplay* d, int32_t x, int32_t y) {
  d->x = x;
  d->y = y;
  if (!IsWindowOpen(d->window)) return;
  int32_t windowX, windowY;
  ResolveWindowPosition(d, x, y, &windowX, &windowY);
  MoveResizeWindow(d->window, windowX, windowY, d->width, d->height);
}

int HideDisplayCore(qvDisplay* d, bool hide) {
  if (d->state != (hide ? kDisplayOpen : kDisplayMinimized)) return ERR_WRONGUSAGE;
  ShowDisplayWindow(d->window, hide);
  d->state = hide ? kDisplayMinimized : kDisplayOpen;
  d->active = hide ? 0 : 1;
  return 0;
}

int SetDisplayTitle(qvDisplay* d, const char* title, size_t length) {
  if (length > kTitleSize - 1) return ERR_WRONGUSAGE;
  std::memcpy(d->title, title, length);
  d->title[length] = '\0';
  if (d->state != kDisplayClosed) SetWindowTitle(d->window, d->title);
  return 0;
}

int SelectDisplayCore(qvScriptState* L, qvDisplay* d, bool noActivate) {
  qvDisplay* previous = CurrentDisplay();
  if (previous != d) {
    if (previous != nullptr && !previous->doubleBuffer && previous->outputType != kOutputDisplay) {
      int code = EndSelectOutput(L, previous, false);
      if (code != 0) return code;
    }
    if (d->displayBitmap == nullptr) {
      int code = AllocDisplayBuffers(d, d->bgpic, true);
      if (code != 0) return code;
    }
    SetCurrentDisplay(d);
    SetOutputTarget(d->doubleBuffer ? d->doubleBufferRecord : d->bgpic);
  }
  if (!noActivate && d->state == kDisplayOpen) {
    ActivateDisplayWindow(d->window, true);
    d->active = 1;
  }
  return 0;
}

int GetSortedDisplayModes(std::vector<std::pair<int32_t, int32_t>>* modes) {
  int32_t count = ListDisplayModes(nullptr, 0);
  if (count <= 0) return ERR_NODISPMODES;
  modes->assign(static_cast<size_t>(count), {0, 0});
  count = ListDisplayModes(modes->data(), count);
  modes->resize(static_cast<size_t>(std::max(count, 0)));
  if (modes->empty()) return ERR_NODISPMODES;
  std::stable_sort(modes->begin(), modes->end());
  return 0;
}

int ChangeDisplayModeCore(qvScriptState* L, DisplayMode mode, int32_t width, int32_t height) {
  bool full = mode == DisplayMode::kFullScreen;
  bool wasFull = IsFullScreen();
  if (full && wasFull && width == gFullWidth && height == gFullHeight) return 0;
  if (!full && !wasFull) return 0;
  for (qvObjectHeader* h = *DisplayListHead(); h != nullptr; h = h->next) {
    SettleDisplayBitmap(reinterpret_cast<qvDisplay*>(h));
  }

  std::vector<qvDisplay*> marked;
  for (qvObjectHeader* h = *DisplayListHead(); h != nullptr; h = h->next) {
    auto* d = reinterpret_cast<qvDisplay*>(h);
    if (d == gBackdrop || d->state == kDisplayClosed) continue;
    if (full && !wasFull) {
      // Where the window stands now is where the switch back puts it.
      CurrentPosition(d, &d->windowedX, &d->windowedY);
      d->windowedFlags = d->flags & kFrameBits;
      d->windowedSaved = 1;
    }
    int32_t active = d->active;
    CloseDisplayCore(d);
    d->active = active;
    d->reopen = 1;
    marked.push_back(d);
  }
  FreeBackdrop(L);

  int code = full ? FindBestDisplayMode(width, height, GetScreenAttr(ScreenAttr::kDepth))
                  : RestoreDisplayMode();
  if (code != 0) {
    // The screen stays as it was, and so do the windows.
    for (qvDisplay* d : marked) {
      d->reopen = 0;
      OpenDisplayCore(L, d, d->active != 0);
    }
    if (wasFull) CreateBackdrop(L, true);
    return code;
  }
  SetFullScreenFlag(full);
  SetInputFullScreen(full);
  gFullWidth = full ? width : 0;
  gFullHeight = full ? height : 0;

  int backdropCode = CreateBackdrop(L, full);
  for (qvDisplay* d : marked) {
    d->reopen = 0;
    if (full) {
      if (!d->private1) d->x = d->y = kCenter;
      d->flags = (d->flags | kDisplayBorderless | kDisplayFixed) & ~kDisplaySizeable;
    } else if (d->windowedSaved) {
      if (!d->private1) {
        d->x = d->windowedX;
        d->y = d->windowedY;
      }
      d->flags = (d->flags & ~kFrameBits) | d->windowedFlags;
      d->windowedSaved = 0;
    } else {
      if (!d->private1) d->x = d->y = kCenter;
      d->flags &= ~(kDisplayBorderless | kDisplayFixed);
    }
    code = OpenDisplayCore(L, d, d->active != 0);
    if (code != 0) return code;
  }
  return backdropCode;
}

namespace {

// The display's own BGPic filled again with its changed backfill (`before` the one it had).
int RefillOwnBGPic(qvScriptState* L, qvDisplay* d, const qvBackfillSettings& before) {
  if (d->backfill.textureBrush.number != before.textureBrush.number ||
      d->backfill.textureBrush.handle != before.textureBrush.handle) {
    FreeBitMap(d->backfill.textureCache);
    d->backfill.textureCache = nullptr;
  }
  qvBGPic* own = d->bgpic;
  int code = FillBackground(L, own->current.bitmap, own->width, own->height, &d->backfill);
  if (code == 0) code = AllocDisplayBuffers(d, own, false);
  return code;
}

// The display shows its new BGPic: buffers and output follow, and the picture shown before
// (`old`'s) lets go of what the display set on it.
int TakeNewBGPic(qvScriptState* L, qvDisplay* d, const qvDisplay* old) {
  if (d->doubleBuffer || d->doubleBufferSuspended) FreeDoubleBuffer(d);
  if (d->outputType != kOutputDisplay && CurrentDisplay() == d) EndSelectOutput(L, d, true);
  int code = AllocDisplayBuffers(d, d->bgpic, true);
  if (code != 0) return code;
  if (CurrentDisplay() == d) SetOutputTarget(d->bgpic);
  // The region set on the picture shown before was the display's: it does not clip that
  // picture wherever it is drawn into later.
  old->bgpic->clipRegion = nullptr;
  // A button held on the picture shown before is not released on the new one.
  ResetButtonStates(old->bgpic);
  ResetButtonStates(d->bgpic);
  // The picture the display made for itself goes with it.
  if (old->ownBGPic) {
    DeleteBGPicNode(L, {old->bgpic->header.id, old->bgpic->header.handle}, false);
  } else if (old->bgpic->layerCopy) {
    // A picture the script freed while it was shown was kept only for this display.
    PurgeDetachedBGPics(L);
  }
  return 0;
}

// The display's size becomes its window's: the scale size while scaled, else the picture's,
// with the border strips, scale factors and input scale that go with it.
int ScaleToWindow(qvScriptState* L, qvDisplay* d, bool layerScaleBefore) {
  const bool scaled = IsScaledBy(d);
  if (d->layerScale || layerScaleBefore) {
    // Layer scaling on, off or at another size: the picture and the layers follow.
    int code = ApplyLayerScale(L, d);
    if (code == 0) code = ReallocateBuffers(d);
    if (code != 0) return code;
  }
  const int32_t windowWidth = scaled ? d->scaleWidth : d->bgpic->width;
  const int32_t windowHeight = scaled ? d->scaleHeight : d->bgpic->height;
  // A display that scales its layers fills its window: no border strips.
  if (scaled && !d->layerScale) {
    ComputeBorderStrips(d, windowWidth, windowHeight);
  } else {
    d->borderLeft = d->borderTop = d->borderRight = d->borderBottom = 0;
  }
  if (!d->layerScale) {
    if (scaled) {
      SetAutoScaleFactors(d);
    } else {
      d->scaleX = d->scaleY = 1.0;
    }
  }
  SyncInputScale(d);
  VideoHooks().rescale(d);
  d->width = windowWidth;
  d->height = windowHeight;
  return 0;
}

}  // namespace

int ApplyDisplayAttributes(qvScriptState* L, qvDisplay* d, const qvDisplayTags& tags,
                           const qvBitMap* keepShowing) {
  // The tags go into a copy first, so that a refused one leaves the display as it was. Both
  // copies live on the stack (7 KB each): every shown picture and every transition's picture
  // comes through here, and two heap blocks a call were most of what a transition allocated.
  qvDisplay copyRecord, oldRecord;
  qvDisplay* const copy = &copyRecord;
  qvDisplay* const old = &oldRecord;
  std::memcpy(static_cast<void*>(copy), d, sizeof *d);
  std::memcpy(static_cast<void*>(old), d, sizeof *d);
  int code = ApplyDisplayTags(L, copy, tags, false);
  if (code != 0) return code;
  bool newBGPic = copy->bgpic != d->bgpic;
  bool widthGiven = !newBGPic && tags.width.has_value();
  bool heightGiven = !newBGPic && tags.height.has_value();
  int32_t pictureWidth = widthGiven ? copy->width : d->bgpic->width;
  int32_t pictureHeight = heightGiven ? copy->height : d->bgpic->height;
  bool resize = (widthGiven || heightGiven) &&
                (pictureWidth != d->bgpic->width || pictureHeight != d->bgpic->height);
  bool wasShaped = HasShapedWindow(d);
  // The window's size and frame are judged before anything of the display changes, by the rule
  // of its open: a refused size leaves the display, its picture and its window as they were. A
  // window that keeps its size and frame stays as it is (the user may have sized it so).
  const uint32_t tagFlags = copy->flags;
  uint32_t judgedFlags = tagFlags;
  if (IsWindowOpen(d->window)) {
    const int32_t newWidth = IsScaledBy(copy) ? copy->scaleWidth
                             : newBGPic       ? copy->bgpic->width
                                              : pictureWidth;
    const int32_t newHeight = IsScaledBy(copy) ? copy->scaleHeight
                              : newBGPic       ? copy->bgpic->height
                                               : pictureHeight;
    if (newWidth != old->width || newHeight != old->height ||
        ((tagFlags ^ old->flags) & kReopenBits) != 0) {
      code = JudgeWindowSize(copy, newWidth, newHeight, &judgedFlags);
      if (code != 0) return code;
    }
  }
  // A plain position that the frame's coming or going moves, so that the picture stays put.
  int32_t resolvedX, resolvedY;
  ResolveWindowPosition(old, old->x, old->y, &resolvedX, &resolvedY);
  bool plainPosition = resolvedX == old->x && resolvedY == old->y;

  std::memcpy(static_cast<void*>(d), copy, sizeof *d);
  d->width = old->width;
  d->height = old->height;
  if (d->layerScale) d->layersOn = 1;

  if (!newBGPic && d->ownBGPic && BackfillChanged(d->backfill, old->backfill)) {
    code = RefillOwnBGPic(L, d, old->backfill);
    if (code != 0) return code;
  }
  if (newBGPic) {
    code = TakeNewBGPic(L, d, old);
    if (code != 0) return code;
  }
  if (resize) {
    code = ReopenDisplay(L, d, d->x, d->y, pictureWidth, pictureHeight, true, d->smoothScale != 0,
                         true);
    if (code != 0) return code;
  }

  // The window: the scale size while scaled, else the picture's size.
  code = ScaleToWindow(L, d, old->layerScale != 0);
  if (code != 0) return code;
  const int32_t windowWidth = d->width, windowHeight = d->height;
  if (newBGPic || resize) ResetTextCursor(d);
  if (!IsWindowOpen(d->window)) {
    ScaleRegionsToWindow(d);
    return 0;
  }

  bool moved = d->x != old->x || d->y != old->y;
  // Only a frame the tags take away or give moves the position: one that the window's size
  // takes away leaves it to be placed again.
  if (((tagFlags ^ old->flags) & kDisplayBorderless) != 0 && !moved && plainPosition) {
    qvWindowFrame frame = (tagFlags & kDisplayBorderless) ? old->frame
                                                          : ComputeWindowBorders(tagFlags);
    int32_t sign = (tagFlags & kDisplayBorderless) ? 1 : -1;
    d->x += sign * frame.left;
    d->y += sign * frame.top;
  }
  if ((judgedFlags & ~d->flags & kDisplayBorderless) != 0) {
    // The frame goes for the window's size: the window goes where the area has room for it.
    d->flags |= kDisplayBorderless;
    d->frame = ComputeWindowBorders(d->flags);
    int32_t x, y;
    ResolveWindowPosition(d, d->x, d->y, &x, &y);
    if (KeepWindowInArea(d, windowWidth, windowHeight, &x, &y)) {
      d->x = x;
      d->y = y;
    }
  }
  // A window shaped by the new picture's mask or alpha channel opens anew with its shape; any
  // other window takes a new picture's size as a resize.
  if (((d->flags ^ old->flags) & kReopenBits) != 0 || (newBGPic && HasShapedWindow(d)) ||
      HasShapedWindow(d) != wasShaped) {
    int32_t active = d->active;
    CloseDisplayCore(d);
    return OpenDisplayCore(L, d, active != 0);
  }
  if (moved || windowWidth != old->width || windowHeight != old->height) {
    int32_t x, y;
    ResolveWindowPosition(d, d->x, d->y, &x, &y);
    // The size was judged above.
    code = MoveResizeWindow(d->window, x, y, windowWidth, windowHeight);
    if (code != 0) return code;
  }
  ScaleRegionsToWindow(d);
  CopyRegionsToWindow(d);
  if (std::strcmp(d->title, old->title) != 0) SetWindowTitle(d->window, d->title);
  if (keepShowing == nullptr) {
    RedrawDisplay(L, d, 0);
    return 0;
  }
  // The window keeps the picture it showed; one that changed size or strips needs it again.
  if (windowWidth != old->width || windowHeight != old->height ||
      d->borderLeft != old->borderLeft || d->borderTop != old->borderTop ||
      d->borderRight != old->borderRight || d->borderBottom != old->borderBottom) {
    FillDisplayBorders(d);
    RefreshDisplayRect(keepShowing, 0, 0, d, 0, 0, keepShowing->width, keepShowing->height,
                       kRefreshStretch | kRefreshWholePicture);
  }
  return 0;
}

}  // namespace qv
