// The window services: per open window a front buffer of its client area, guarded by the
// window's lock, so that any thread may draw and a test may read while the script thread draws.
// Open, close and activate run on the main thread as window requests 1-3. Headless, a desktop
// picture of the configured size stands for the screen; with a window system installed
// (window_native.h) the operations go to it on the main thread and every write marks a dirty
// rectangle that the main thread presents after its next pump.
#include "platform/window_services.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "base/errors.h"
#include "platform/loop.h"
#include "platform/os/front_buffer.h"
#include "platform/os/internal.h"
#include "platform/os/window_native.h"
#include "platform/time.h"

namespace qv {

// Decides, in WaitForPresent and AfterWrite, whether a running pump will present later or whether
// the main thread has to present in place.
bool MainLoopRunning();  // main_loop.cpp

namespace {

// The refresh rate of a screen that reports none.
constexpr int kDefaultRefreshRate = 60;

std::mutex gScreenMutex;  // the set-up, the window list and the call log
// The headless screen. A mode switch changes its width and height, and gDesktopSize keeps the
// configured size so that RestoreDisplayMode can put it back.
qvScreenSetup gSetup;
// Stands until ConfigureHeadlessScreen sets the configured size.
std::pair<int32_t, int32_t> gDesktopSize{1920, 1080};
// Set by FindBestDisplayMode and cleared by RestoreDisplayMode and ConfigureHeadlessScreen. While
// it is set, GetPlacementArea reports the whole screen instead of the work area.
bool gModeChanged = false;
// Every attached record, open or closed, in the order of attachment. GrabScreen sorts a copy of it
// by openOrder.
std::vector<qvWindow*> gWindows;
// Windows presented whose window system still has to put what was taken on the screen
// (FinishWindowPresents); main thread, under gScreenMutex.
std::vector<qvWindow*> gFinishing;
// Filled by Log while recording. TakeWindowCalls empties it, and so does turning recording off.
std::vector<qvWindowCallRecord> gCalls;
// Incremented only when a closed window opens. The result becomes its openOrder, so GrabScreen
// draws later-opened windows over earlier ones.
uint64_t gOpenCounter = 0;
// Read without the lock first: every window write logs, and nearly always nothing records.
std::atomic<bool> gRecording{false};
// Only true while gRecording is (RecordWindowCalls sets both together).
std::atomic<bool> gRecordingPictures{false};
// Null means headless. Each function loads it once and uses that one pointer throughout.
std::atomic<NativeWindows*> gNative{nullptr};
std::atomic<const qvWindowEvents*> gEvents{nullptr};
std::atomic<bool> gDropTarget{false};
// Null lets every mode switch through (ModeSwitchAllowed).
std::atomic<bool (*)(const qvWindow*)> gModeSwitchGate{nullptr};

// Adds the rectangle to the window's dirty list; the caller holds its lock. True when the window
// was clean (the main loop has to be woken to present it).
// Every write to a front buffer marks what it wrote.
bool MarkDirty(qvWindow* window, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Cleared so that a later resize copies the old pixels instead of taking the buffer for all
  // zeros.
  window->frontBlank = false;
  // The result travels to AfterWrite as wasClean, so only the first write into a clean window
  // wakes the main loop.
  return AddDirtyRect(&window->dirty, {x1, y1, x2, y2});
}

// A write that covers the whole window is a new frame. While the frame before it has not been
// presented yet, the writer waits for that present (a frame at most, and only where a window
// system presents on the running main loop): else a program drawing frames faster than they
// reach the screen overwrites most of them unseen, and spends its time on frames nobody sees.
// Smaller writes never wait: hundreds of them make one frame.
constexpr auto kFrameWait = std::chrono::milliseconds(50);

// The caller holds `guard`; wait_for releases it while waiting, so a caller must check `open` and
// the client size again afterwards.
void WaitForPresent(qvWindow* window, std::unique_lock<std::mutex>& guard) {
  // No wait when nothing is pending, when headless, when no pump runs to present, or on the main
  // thread itself, which would only be waiting on its own present.
  if (window->dirty.count == 0 || gNative.load() == nullptr || !MainLoopRunning() ||
      IsMainThread()) {
    return;
  }
  // Ends when BeginWindowPresents has taken the rectangles, when CloseRequest closed the window
  // (both notify), or after 50 ms. A spurious wake-up re-checks the predicate.
  window->presented.wait_for(guard, kFrameWait,
                             [window] { return window->dirty.count == 0 || !window->open; });
}

// After a write: a window system has to present it. The main loop's pump does, so it passes
// once; before it runs (start-up) or after it (shutdown) the main thread presents in place.
void AfterWrite(bool wasClean) {
  // A write into a window that already had dirty rectangles adds nothing to do: the wake or
  // present for the first one covers it.
  if (!wasClean || gNative.load() == nullptr) return;
  if (MainLoopRunning()) {
    WakeMainLoop();
  } else if (IsMainThread()) {
    // Off the main thread with no loop running, nothing happens here; the rectangles wait for a
    // later present.
    PresentDirtyWindows();
  }
}

// Used only when the set-up lists no modes. SelectDisplayMode treats each of them as 32-bit.
const std::pair<int32_t, int32_t> kBuiltInModes[] = {{640, 480},  {800, 600},   {1024, 768},
                                                     {1280, 720}, {1280, 1024}, {1920, 1080}};

// The cheap atomic test comes first, because every window write calls this.
void Log(qvWindowCallRecord record) {
  if (!gRecording.load()) return;
  // Only the five drawing calls carry a picture; open, close, activate and present do not.
  const bool write = record.call == WindowCall::kBlit || record.call == WindowCall::kStretch ||
                     record.call == WindowCall::kFill || record.call == WindowCall::kPlot ||
                     record.call == WindowCall::kLine;
  // Read before the log's lock: the window's own lock is never taken under it.
  if (write && gRecordingPictures.load()) {
    // The picture is read after the write, so it shows the front buffer with this call's pixels in
    // it. ReadWindowPixels takes the window lock and settles stale rectangles.
    ReadWindowPixels(record.window, &record.picture, &record.pictureWidth, nullptr);
  }
  std::lock_guard<std::mutex> guard(gScreenMutex);
  // Checked again under the lock: recording may have been turned off meanwhile, and
  // RecordWindowCalls then cleared the log.
  if (gRecording.load()) gCalls.push_back(std::move(record));
}

std::vector<std::pair<int32_t, int32_t>> Modes() {
  // The caller holds gScreenMutex.
  if (!gSetup.modes.empty()) return gSetup.modes;
  return {std::begin(kBuiltInModes), std::end(kBuiltInModes)};
}

// Whether a plane's pixel at (x, y) of a width x height window is solid; a plane of another size
// is read at the nearest pixel.
bool PlaneSolid(const qvShapePlane& plane, bool bits, int64_t x, int64_t y, int32_t width,
                int32_t height) {
  // Nearest pixel by integer scaling. For example, with a plane 50 wide and a window 100 wide, x =
  // 99 reads plane column 99*50/100 = 49.
  int64_t px = plane.width == width ? x : x * plane.width / width;
  int64_t py = plane.height == height ? y : y * plane.height / height;
  const uint8_t* row = plane.data + py * plane.bytesPerRow;
  // A bit plane has 8 pixels per byte, most significant bit first. Column 10 reads byte 1 with
  // mask 0x80 >> 2 = 0x20.
  if (bits) return (row[px >> 3] & (0x80 >> (px & 7))) != 0;
  return row[px] != 0;
}

// A plane with no data or a non-positive size is treated as absent.
bool UsablePlane(const qvShapePlane& plane) {
  return plane.data != nullptr && plane.width > 0 && plane.height > 0 && plane.bytesPerRow > 0;
}

// The binary shape of a width x height window: empty when the source holds no plane.
int BuildWindowShape(const qvWindowShapeSource* source, int32_t width, int32_t height,
                     std::vector<uint8_t>* solid) {
  // Cleared first, so every early return leaves an empty shape, which means a whole window.
  solid->clear();
  if (source == nullptr || width < 1 || height < 1) return 0;
  bool mask = UsablePlane(source->mask), alpha = UsablePlane(source->alpha);
  if (!mask && !alpha) return 0;
  try {
    // Computed in size_t so that the byte count of a large window does not overflow int.
    solid->assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* out = solid->data() + int64_t{y} * width;
    for (int32_t x = 0; x < width; ++x) {
      // A missing mask counts as solid everywhere. With both planes present, a pixel is solid only
      // where the mask bit is set and the alpha byte is non-zero.
      bool on = !mask || PlaneSolid(source->mask, true, x, y, width, height);
      out[x] = on && (!alpha || PlaneSolid(source->alpha, false, x, y, width, height)) ? 1 : 0;
    }
  }
  return 0;
}

// Request handlers: main thread.
int OpenRequest(intptr_t a0, intptr_t a1, intptr_t a2, intptr_t) {
  // The three arguments are the addresses of OpenDisplayWindow's locals. That caller takes the
  // returned code from RunWindowRequest.
  auto* window = reinterpret_cast<qvWindow*>(a0);
  const auto* placement = reinterpret_cast<const qvWindowPlacement*>(a1);
  auto* shape = reinterpret_cast<std::vector<uint8_t>*>(a2);
  // Negative sizes count as 0 pixels.
  size_t size = static_cast<size_t>(std::max(placement->width, 0)) *
                static_cast<size_t>(std::max(placement->height, 0));
  {
    std::lock_guard<std::mutex> guard(window->lock);
    // If allocation fails, the record is left untouched and the error goes back to the caller.
    if (!window->front.Reset(size)) return ERR_MEM;
    // The fresh buffer is the record's own block, so any kept spare from a lent surface is
    // dropped.
    window->spare.Release();
    // Per the field's rule a new buffer is all 0; MoveResizeWindow skips the copy of a blank
    // buffer.
    window->frontBlank = true;
    window->placement = *placement;
    // The caller's title pointer does not outlive the request. The text itself is copied into
    // `title` below.
    window->placement.title = nullptr;
    // Rectangles pending for the old buffer mean nothing for the new one, so pending and stale
    // rectangles are both forgotten.
    window->dirty.count = 0;
    window->stale.count = 0;
    // The swap hands the built shape over without copying it. The caller's vector receives the old
    // shape and frees it.
    window->shape.swap(*shape);
    // Keeps the size the shape was built for, which GetWindowShape reports.
    window->shapeWidth = window->shape.empty() ? 0 : placement->width;
    window->shapeHeight = window->shape.empty() ? 0 : placement->height;
  }
  // The window system's calls may wait for the window system; the record's lock is not held.
  if (NativeWindows* native = gNative.load()) {
    // The header allows this to wait seconds for the window manager, which is why the record's
    // lock is let go first.
    int code = native->Open(window, *placement);
    // On failure the record ends closed and without a buffer, even if it had been open and was
    // only being placed anew.
    if (code != 0) {
      std::lock_guard<std::mutex> guard(window->lock);
      window->front.Release();
      window->spare.Release();
      window->shape.clear();
      window->open = false;
      return code;
    }
  }
  std::lock_guard<std::mutex> guard(window->lock);
  // Re-placing an open window keeps its openOrder. Only a window that was closed gets the next
  // number, which puts it on top in GrabScreen.
  bool wasOpen = window->open;
  window->placement = *placement;
  window->placement.title = nullptr;
  window->title = placement->title != nullptr ? placement->title : "";
  window->open = true;
  window->active = placement->activate;
  if (!wasOpen) {
    // gOpenCounter is guarded by the screen mutex; here it is taken inside the window lock.
    std::lock_guard<std::mutex> screen(gScreenMutex);
    window->openOrder = ++gOpenCounter;
  }
  return 0;
}

int CloseRequest(intptr_t a0, intptr_t, intptr_t, intptr_t) {
  auto* window = reinterpret_cast<qvWindow*>(a0);
  // The window system closes its window first, while the record still holds its buffers.
  if (NativeWindows* native = gNative.load()) native->Close(window);
  {
    std::lock_guard<std::mutex> guard(window->lock);
    // A closed window has nothing left to present or settle.
    window->dirty.count = 0;
    window->stale.count = 0;
    window->open = false;
    window->active = false;
    window->front.Release();
    window->spare.Release();
    window->shape.clear();
    // clear() alone would keep the shape's capacity; shrink_to_fit gives the memory back.
    window->shape.shrink_to_fit();
  }
  window->presented.notify_all();  // a writer waiting for a present writes nowhere now
  return 0;
}

int ActivateRequest(intptr_t a0, intptr_t a1, intptr_t, intptr_t) {
  auto* window = reinterpret_cast<qvWindow*>(a0);
  if (NativeWindows* native = gNative.load()) native->Activate(window, a1 != 0);
  std::lock_guard<std::mutex> guard(window->lock);
  // Only activation changes the flag. A deactivate request (a1 == 0) leaves `active` as it was.
  if (window->open && a1 != 0) window->active = true;
  return 0;
}

// Called by attach and by every request entry point, so the handlers are registered before any
// request runs. Registering them again sets the same handlers.
void InstallHandlers() {
  SetRequestHandler(WindowRequest::kOpen, OpenRequest);
  SetRequestHandler(WindowRequest::kClose, CloseRequest);
  SetRequestHandler(WindowRequest::kActivate, ActivateRequest);
}

// Clips a rectangle at (x, y) to a w x h area; false when nothing is left.
bool Clip(int32_t* x, int32_t* y, int32_t* width, int32_t* height, int32_t* sx, int32_t* sy,
          int32_t areaWidth, int32_t areaHeight) {
  // A left overhang shrinks the width and moves the source origin along with it. For example, x =
  // -5, width 20, sx 0 becomes x 0, width 15, sx 5.
  if (*x < 0) {
    *width += *x;
    *sx -= *x;
    *x = 0;
  }
  if (*y < 0) {
    *height += *y;
    *sy -= *y;
    *y = 0;
  }
  *width = static_cast<int32_t>(std::min<int64_t>(*width, int64_t{areaWidth} - *x));
  *height = static_cast<int32_t>(std::min<int64_t>(*height, int64_t{areaHeight} - *y));
  // False when the rectangle lies wholly outside the area, or was empty or negative to begin with.
  return *width > 0 && *height > 0;
}

}  // namespace

// Resets the desktop size and the mode flag, and clears the call log, so that each configuration
// starts afresh.
void ConfigureHeadlessScreen(const qvScreenSetup& setup) {
  std::lock_guard<std::mutex> guard(gScreenMutex);
  gSetup = setup;
  gDesktopSize = {setup.width, setup.height};
  gModeChanged = false;
  gCalls.clear();
}

qvWindowFrame ComputeWindowBorders(uint32_t displayFlags) {
  if (NativeWindows* native = gNative.load()) {
    // Display flag 1 gives a frame of 0 on both paths, without asking the window system.
    if (displayFlags & 1) return {0, 0, 0, 0};
    return native->Borders(displayFlags);
  }
  std::lock_guard<std::mutex> guard(gScreenMutex);
  if (displayFlags & 1) return {0, 0, 0, 0};
  // The third and fourth members are sums, not right and bottom widths. Borders of 4, 20, 4, 4
  // (left, top, right, bottom) give {4, 20, 8, 24}.
  return {gSetup.borderLeft, gSetup.borderTop, gSetup.borderLeft + gSetup.borderRight,
          gSetup.borderTop + gSetup.borderBottom};
}

int32_t GetScreenAttr(ScreenAttr attr, int32_t* rect) {
  // Neither SDL nor a headless screen tells the size of its pointers: X11's cursor themes draw
  // the standard ones 32 pixels square at the usual resolution.
  if (attr == ScreenAttr::kPointerWidth || attr == ScreenAttr::kPointerHeight) return 32;
  if (NativeWindows* native = gNative.load()) {
    qvNativeScreen screen = native->Screen();
    switch (attr) {
      case ScreenAttr::kDepth:
        return screen.depth;
      case ScreenAttr::kWidth:
        return screen.width;
      case ScreenAttr::kHeight:
        return screen.height;
      case ScreenAttr::kFrameRate:
        // A frame limit set by the program takes precedence over the screen's refresh rate.
        return GetFrameLimit() > 0 ? GetFrameLimit() : screen.refresh;
      case ScreenAttr::kWorkArea:
        // The work area is written as x, y, width, height into rect[0..3]. The return value is 0.
        if (rect != nullptr) GetPlacementArea(false, &rect[0], &rect[1], &rect[2], &rect[3]);
        return 0;
      default:
        return 0;
    }
  }
  switch (attr) {
    case ScreenAttr::kDepth: {
      std::lock_guard<std::mutex> guard(gScreenMutex);
      return gSetup.depth;
    }
    case ScreenAttr::kWidth: {
      std::lock_guard<std::mutex> guard(gScreenMutex);
      return gSetup.width;
    }
    case ScreenAttr::kHeight: {
      std::lock_guard<std::mutex> guard(gScreenMutex);
      return gSetup.height;
    }
    case ScreenAttr::kFrameRate:
      // Headless, the frame rate is only the frame limit, which may be 0.
      return GetFrameLimit();
    case ScreenAttr::kWorkArea:
      if (rect != nullptr) GetPlacementArea(false, &rect[0], &rect[1], &rect[2], &rect[3]);
      return 0;
    default:
      return 0;
  }
}

void GetPlacementArea(bool wholeScreen, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  if (NativeWindows* native = gNative.load()) {
    qvNativeScreen screen = native->Screen();
    // The whole screen is used when it is asked for, when no usable work area is reported, or
    // after a mode switch (checked next).
    bool whole = wholeScreen || screen.workWidth < 1 || screen.workHeight < 1;
    {
      std::lock_guard<std::mutex> guard(gScreenMutex);
      whole = whole || gModeChanged;
    }
    *x = whole ? 0 : screen.workX;
    *y = whole ? 0 : screen.workY;
    *width = whole ? screen.width : screen.workWidth;
    *height = whole ? screen.height : screen.workHeight;
    return;
  }
  std::lock_guard<std::mutex> guard(gScreenMutex);
  if (wholeScreen || gSetup.workWidth < 1 || gSetup.workHeight < 1 || gModeChanged) {
    *x = 0;
    *y = 0;
    *width = gSetup.width;
    *height = gSetup.height;
    return;
  }
  *x = gSetup.workX;
  *y = gSetup.workY;
  *width = gSetup.workWidth;
  *height = gSetup.workHeight;
}

// The position is ignored. For example, an 800x600 window fits a 1920x1040 work area even at x =
// 1500.
bool WindowFits(int32_t x, int32_t y, int32_t totalWidth, int32_t totalHeight, bool wholeScreen) {
  int32_t ax, ay, aw, ah;
  GetPlacementArea(wholeScreen, &ax, &ay, &aw, &ah);
  (void)x;
  (void)y;
  // Only the size decides: a window may be placed partly off the area, as users drag them.
  return int64_t{totalWidth} <= aw && int64_t{totalHeight} <= ah;
}

qvWindow* AttachPlatformDisplay() {
  // nothrow, so that a failed allocation returns null instead of throwing.
  auto* window = new (std::nothrow) qvWindow;
  if (window == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(gScreenMutex);
  try {
    gWindows.push_back(window);
  } catch (const std::bad_alloc&) {
    // The record never reached the list, so it is deleted here and null is returned.
    delete window;
    return nullptr;
  }
  InstallHandlers();
  return window;
}

// Detaching closes the window first, then removes it from both lists under gScreenMutex, and only
// then deletes it. BeginWindowPresents walks those lists under the same lock, so it never reaches
// a deleted record.
void DetachPlatformDisplay(qvWindow* window) {
  if (window == nullptr) return;
  CloseDisplayWindow(window);
  {
    std::lock_guard<std::mutex> guard(gScreenMutex);
    gWindows.erase(std::remove(gWindows.begin(), gWindows.end(), window), gWindows.end());
    gFinishing.erase(std::remove(gFinishing.begin(), gFinishing.end(), window), gFinishing.end());
  }
  delete window;
}

int OpenDisplayWindow(qvWindow* window, const qvWindowPlacement& asked,
                      const qvWindowShapeSource* shapeSource) {
  if (window == nullptr) return ERR_MEM;
  InstallHandlers();
  std::vector<uint8_t> shape;
  // Built on the calling thread from the asked size, before the request. Memory failure returns
  // ERR_MEM with nothing changed.
  int code = BuildWindowShape(shapeSource, asked.width, asked.height, &shape);
  if (code != 0) return code;
  qvWindowPlacement placement = asked;
  // Tells the window system whether a shape comes with the placement.
  placement.shaped = !shape.empty();
  // Read before the request. Re-placing an already open window therefore leaves the frame limit
  // alone.
  bool opening = !IsWindowOpen(window);
  code = RunWindowRequest(WindowRequest::kOpen, reinterpret_cast<intptr_t>(window),
                          reinterpret_cast<intptr_t>(&placement),
                          reinterpret_cast<intptr_t>(&shape));
  if (code == 0 && opening) {
    // A window that opens paces VWait at the screen's refresh rate (60 where none is known,
    // as headless): a limit set earlier gives way to it.
    NativeWindows* native = gNative.load();
    int refresh = native != nullptr ? native->Screen().refresh : 0;
    // A screen reporting refresh 0, or no window system at all, gives a limit of 60.
    SetPlatformAttr(PlatformAttr::kFrameLimit, refresh > 0 ? refresh : kDefaultRefreshRate);
  }
  if (code == 0) {
    // Logged only on success, with the placement and activate as 1 or 0.
    Log({WindowCall::kOpen, window, 0, 0, placement.x, placement.y, placement.width,
         placement.height, placement.activate ? 1u : 0u});
  }
  return code;
}

void CloseDisplayWindow(qvWindow* window) {
  // Closing a closed window returns at once and logs nothing.
  if (window == nullptr || !IsWindowOpen(window)) return;
  InstallHandlers();
  // The close request always returns 0, so the result is not read.
  RunWindowRequest(WindowRequest::kClose, reinterpret_cast<intptr_t>(window));
  Log({WindowCall::kClose, window, 0, 0, 0, 0, 0, 0, 0});
}

void ActivateDisplayWindow(qvWindow* window, bool activate) {
  if (window == nullptr || !IsWindowOpen(window)) return;
  InstallHandlers();
  RunWindowRequest(WindowRequest::kActivate, reinterpret_cast<intptr_t>(window), activate ? 1 : 0);
  Log({WindowCall::kActivate, window, 0, 0, 0, 0, 0, 0, activate ? 1u : 0u});
}

bool GetWindowShape(const qvWindow* window, std::vector<uint8_t>* solid, int32_t* width,
                    int32_t* height) {
  if (window == nullptr) return false;
  // The lock is a mutable member in effect; const_cast only lets it be taken through the const
  // pointer.
  std::lock_guard<std::mutex> guard(const_cast<qvWindow*>(window)->lock);
  // False for a closed window and for a whole (unshaped) one.
  if (!window->open || window->shape.empty()) return false;
  if (solid != nullptr) *solid = window->shape;
  if (width != nullptr) *width = window->shapeWidth;
  if (height != nullptr) *height = window->shapeHeight;
  return true;
}

void CopyDragZones(qvWindow* window, const qvWindowZone* drag, int32_t dragCount,
                   const qvWindowZone* size, int32_t sizeCount) {
  if (window == nullptr) return;
  // Counts are clamped to [0, kMaxWindowZones]. A null array counts as 0 zones, so copy_n copies
  // nothing from it.
  dragCount = drag != nullptr ? std::clamp(dragCount, 0, kMaxWindowZones) : 0;
  sizeCount = size != nullptr ? std::clamp(sizeCount, 0, kMaxWindowZones) : 0;
  std::lock_guard<std::mutex> guard(window->lock);
  std::copy_n(drag, dragCount, window->drag);
  std::copy_n(size, sizeCount, window->size);
  window->dragCount = dragCount;
  window->sizeCount = sizeCount;
}

namespace {

constexpr int32_t kBorderBand = 10;  // the width of the bands along a window's edges

// Half-open overlap, compared in 64 bits so that x + width cannot overflow.
bool Overlaps(const qvWindowZone& zone, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  return int64_t{zone.x} < x2 && int64_t{zone.x} + zone.width > x1 && int64_t{zone.y} < y2 &&
         int64_t{zone.y} + zone.height > y1;
}

// The right and bottom edges are exclusive. For example, a zone at x 10, width 5 contains x 10
// through 14.
bool Contains(const qvWindowZone& zone, int32_t x, int32_t y) {
  return x >= zone.x && int64_t{x} < int64_t{zone.x} + zone.width && y >= zone.y &&
         int64_t{y} < int64_t{zone.y} + zone.height;
}

}  // namespace

// Returns the index of the first band the zone touches: corners first (top-left, bottom-left,
// top-right, bottom-right), then the left, right, top and bottom edges. An empty zone or one
// touching no band gives 8. In a 200x100 window the zone {190, 40, 10, 20} misses every corner and
// the left band, and hits the right band: 5.
int32_t HitTestSizeEdge(const qvWindowZone& zone, int32_t width, int32_t height) {
  if (zone.width < 1 || zone.height < 1) return 8;
  const int64_t w = width, h = height, b = kBorderBand;
  // {x1, y1, x2, y2} of each band, in the order the zones are numbered.
  const int64_t bands[8][4] = {
      {0, 0, b, b}, {0, h - b, b, h}, {w - b, 0, w, b}, {w - b, h - b, w, h},
      {0, 0, b, h}, {w - b, 0, w, h}, {0, 0, w, b},     {0, h - b, w, h},
  };
  for (int32_t i = 0; i < 8; ++i) {
    if (Overlaps(zone, bands[i][0], bands[i][1], bands[i][2], bands[i][3])) return i;
  }
  return 8;
}

WindowHit HitTestWindow(qvWindow* window, int32_t x, int32_t y) {
  if (window == nullptr) return WindowHit::kNormal;
  std::lock_guard<std::mutex> guard(window->lock);
  uint32_t flags = window->placement.flags;
  // Without display flag 1 the window is never hit-tested for drag or size.
  if (!window->open || !(flags & 1)) return WindowHit::kNormal;
  // Flag 4 turns drag areas off. Drag areas are tried before size zones, so a point in both drags.
  if (!(flags & 4)) {
    for (int32_t i = 0; i < window->dragCount; ++i) {
      if (Contains(window->drag[i], x, y)) return WindowHit::kDrag;
    }
  }
  // Size zones count only with flag 2. Each zone is measured against the whole client area, not
  // against the point.
  if (flags & 2) {
    for (int32_t i = 0; i < window->sizeCount; ++i) {
      if (!Contains(window->size[i], x, y)) continue;
      int32_t edge = HitTestSizeEdge(window->size[i], window->placement.width,
                                     window->placement.height);
      // A zone touching no edge band is skipped, and the zones after it are still tried.
      if (edge < 8)
        return static_cast<WindowHit>(static_cast<int32_t>(WindowHit::kSizeTopLeft) + edge);
    }
  }
  return WindowHit::kNormal;
}

bool IsWindowOpen(const qvWindow* window) {
  if (window == nullptr) return false;
  std::lock_guard<std::mutex> guard(const_cast<qvWindow*>(window)->lock);
  return window->open;
}

void SetWindowTitle(qvWindow* window, const char* title) {
  if (window == nullptr) return;
  {
    std::lock_guard<std::mutex> guard(window->lock);
    // The title is stored even for a closed window or when headless; GetWindowPlacement reports
    // it.
    window->title = title != nullptr ? title : "";
  }
  // Only an open window under a window system hears of the change.
  if (gNative.load() == nullptr || !IsWindowOpen(window)) return;
  struct Call {
    qvWindow* window;
    std::string title;
  } call{window, title != nullptr ? title : ""};
  RunOnMainThread(
      [](void* p) {
        auto* c = static_cast<Call*>(p);
        if (NativeWindows* native = gNative.load()) native->SetTitle(c->window, c->title.c_str());
        return 0;
      },
      &call);
}

void ShowDisplayWindow(qvWindow* window, bool hide) {
  if (window == nullptr || !IsWindowOpen(window)) return;
  {
    std::lock_guard<std::mutex> guard(window->lock);
    // The flag is recorded before the window system is told, and the window system is told only
    // when one is installed.
    window->hidden = hide;
  }
  struct Call {
    qvWindow* window;
    bool hide;
  } call{window, hide};
  RunOnMainThread(
      [](void* p) {
        auto* c = static_cast<Call*>(p);
        if (NativeWindows* native = gNative.load()) native->Show(c->window, c->hide);
        return 0;
      },
      &call);
}

int MoveResizeWindow(qvWindow* window, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (window == nullptr || !IsWindowOpen(window)) return 0;
  // Sizes below 1 become 1, so the buffer is never empty.
  width = std::max(width, 1);
  height = std::max(height, 1);
  {
    std::lock_guard<std::mutex> guard(window->lock);
    int32_t oldWidth = window->placement.width, oldHeight = window->placement.height;
    // The buffer is remade only when the size changes; a move alone keeps the pixels and the dirty
    // rectangles.
    if (width != oldWidth || height != oldHeight) {
      // Stale rectangles are brought over first, so the part that is kept carries the newest
      // pixels.
      SettleFront(window);
      qvFrontPixels front;
      // Without memory, nothing changes, not even the position.
      if (!front.Reset(static_cast<size_t>(width) * static_cast<size_t>(height))) return ERR_MEM;
      // What a blank buffer keeps is 0 already (and it stays blank).
      for (int32_t row = 0; !window->frontBlank && row < std::min(height, oldHeight); ++row) {
        std::copy_n(window->front.data() + int64_t{row} * oldWidth, std::min(width, oldWidth),
                    front.data() + int64_t{row} * width);
      }
      window->front.swap(front);
      window->spare.Release();  // a surface lent as the front buffer is left as it was
      // The old rectangles refer to the old layout. Under a window system, MarkWindowExposed marks
      // the whole new client after the move.
      window->dirty.count = 0;
    }
    // The position is taken even when the size stays.
    window->placement.x = x;
    window->placement.y = y;
    window->placement.width = width;
    window->placement.height = height;
  }
  struct Call {
    qvWindow* window;
    int32_t x, y, width, height;
  } call{window, x, y, width, height};
  RunOnMainThread(
      [](void* p) {
        auto* c = static_cast<Call*>(p);
        if (NativeWindows* native = gNative.load()) {
          native->MoveResize(c->window, c->x, c->y, c->width, c->height);
          MarkWindowExposed(c->window);
        }
        return 0;
      },
      &call);
  return 0;
}

void BlitToWindow(const uint32_t* pixels, int32_t pixelsPerRow, int32_t sx, int32_t sy,
                  qvWindow* window, int32_t dx, int32_t dy, int32_t width, int32_t height,
                  int32_t stretchWidth, int32_t stretchHeight) {
  if (window == nullptr || pixels == nullptr || width < 1 || height < 1) return;
  // Both stretch sizes must be positive; otherwise width x height is copied as it is.
  bool stretch = stretchWidth > 0 && stretchHeight > 0;
  bool wasClean = false;
  {
    std::unique_lock<std::mutex> guard(window->lock);
    if (!window->open) return;
    int32_t cw = window->placement.width, ch = window->placement.height;
    int32_t coverWidth = stretch ? stretchWidth : width,
            coverHeight = stretch ? stretchHeight : height;
    // A write covering the whole client starts a new frame. For example, in a 640x480 window, dx =
    // dy = 0 with 640x480 waits for the previous frame's present.
    if (dx <= 0 && dy <= 0 && int64_t{dx} + coverWidth >= cw && int64_t{dy} + coverHeight >= ch) {
      WaitForPresent(window, guard);
      // The lock was let go while waiting: the window may have closed or changed size.
      if (!window->open) return;
      cw = window->placement.width;
      ch = window->placement.height;
    }
    if (!stretch) {
      int32_t x = dx, y = dy, w = width, h = height, ox = sx, oy = sy;
      // Clip moves the source origin (ox, oy) along with any clipped left or top edge.
      if (Clip(&x, &y, &w, &h, &ox, &oy, cw, ch)) {
        const qvDirtyRect cover{x, y, x + w, y + h};
        // Stale rectangles lying inside what is about to be written whole are skipped, because
        // they would only be overwritten.
        SettleFront(window, &cover);
        CopyToFront(pixels + int64_t{oy} * pixelsPerRow + ox, pixelsPerRow,
                    window->front.data() + int64_t{y} * cw + x, cw, w, h, window->frontBlank);
        wasClean = MarkDirty(window, x, y, x + w, y + h);
      }
    } else {
      // The dirty and cover rectangle is the destination clipped to the client. StretchToFront
      // receives the unclipped destination together with the client size.
      int64_t x1 = std::max<int64_t>(dx, 0), y1 = std::max<int64_t>(dy, 0);
      int64_t x2 = std::min<int64_t>(int64_t{dx} + stretchWidth, cw);
      int64_t y2 = std::min<int64_t>(int64_t{dy} + stretchHeight, ch);
      if (x1 < x2 && y1 < y2) {
        const qvDirtyRect cover{static_cast<int32_t>(x1), static_cast<int32_t>(y1),
                                static_cast<int32_t>(x2), static_cast<int32_t>(y2)};
        SettleFront(window, &cover);
        StretchToFront(pixels, pixelsPerRow, sx, sy, width, height, window->front.data(), cw, ch,
                       dx, dy, stretchWidth, stretchHeight);
        wasClean = MarkDirty(window, static_cast<int32_t>(x1), static_cast<int32_t>(y1),
                             static_cast<int32_t>(x2), static_cast<int32_t>(y2));
      }
    }
  }
  // Called after the lock is released, because presenting in place takes the window locks.
  AfterWrite(wasClean);
  if (stretch) {
    Log({WindowCall::kStretch, window, sx, sy, dx, dy, stretchWidth, stretchHeight, 0});
  } else {
    Log({WindowCall::kBlit, window, sx, sy, dx, dy, width, height, 0});
  }
}

void BlitRowsToWindow(const uint32_t* const* rows, int32_t count, int32_t width, qvWindow* window,
                      int32_t dx, int32_t dy) {
  if (window == nullptr || rows == nullptr || width < 1 || count < 1) return;
  bool wasClean = false;
  {
    std::unique_lock<std::mutex> guard(window->lock);
    if (!window->open) return;
    int32_t cw = window->placement.width, ch = window->placement.height;
    // The same new-frame test as a blit, with the row count as the height.
    if (dx <= 0 && dy <= 0 && int64_t{dx} + width >= cw && int64_t{dy} + count >= ch) {
      WaitForPresent(window, guard);
      if (!window->open) return;
      cw = window->placement.width;
      ch = window->placement.height;
    }
    int32_t x = dx, y = dy, w = width, h = count, ox = 0, oy = 0;
    if (Clip(&x, &y, &w, &h, &ox, &oy, cw, ch)) {
      const qvDirtyRect cover{x, y, x + w, y + h};
      SettleFront(window, &cover);
      for (int32_t i = 0; i < h; ++i) {
        // oy skips the rows clipped off the top and ox the clipped columns. Each row is copied on
        // its own, with width as its source stride.
        CopyToFront(rows[oy + i] + ox, width, window->front.data() + int64_t{y + i} * cw + x, cw, w,
                    1, window->frontBlank);
      }
      wasClean = MarkDirty(window, x, y, x + w, y + h);
    }
  }
  AfterWrite(wasClean);
  Log({WindowCall::kBlit, window, 0, 0, dx, dy, width, count, 0});
}

void FillWindowRect(qvWindow* window, int32_t x, int32_t y, int32_t width, int32_t height,
                    uint32_t colour) {
  if (window == nullptr) return;
  bool wasClean = false;
  {
    std::lock_guard<std::mutex> guard(window->lock);
    if (!window->open) return;
    // ox and oy are only there for Clip; a fill has no source.
    int32_t ox = 0, oy = 0, w = width, h = height, cx = x, cy = y;
    int32_t cw = window->placement.width, ch = window->placement.height;
    if (Clip(&cx, &cy, &w, &h, &ox, &oy, cw, ch)) {
      const qvDirtyRect cover{cx, cy, cx + w, cy + h};
      SettleFront(window, &cover);
      for (int32_t row = 0; row < h; ++row) {
        uint32_t* dst = window->front.data() + int64_t{cy + row} * cw + cx;
        // The top byte is dropped: the front buffer holds 0x00RRGGBB.
        std::fill(dst, dst + w, colour & 0x00FFFFFFu);
      }
      wasClean = MarkDirty(window, cx, cy, cx + w, cy + h);
    }
  }
  AfterWrite(wasClean);
  // The log keeps the arguments as given, not the clipped ones.
  Log({WindowCall::kFill, window, 0, 0, x, y, width, height, colour});
}

void PlotWindowPixel(qvWindow* window, int32_t x, int32_t y, uint32_t colour) {
  if (window == nullptr) return;
  bool wasClean = false;
  {
    std::lock_guard<std::mutex> guard(window->lock);
    if (!window->open) return;
    int32_t cw = window->placement.width, ch = window->placement.height;
    if (x >= 0 && y >= 0 && x < cw && y < ch) {
      // One pixel: no cover, so every stale rectangle is settled.
      SettleFront(window);
      window->front[static_cast<size_t>(y) * cw + x] = colour & 0x00FFFFFFu;
      wasClean = MarkDirty(window, x, y, x + 1, y + 1);
    }
  }
  AfterWrite(wasClean);
  Log({WindowCall::kPlot, window, 0, 0, x, y, 1, 1, colour});
}

void DrawWindowLine(qvWindow* window, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    uint32_t colour) {
  if (window == nullptr) return;
  bool wasClean = false;
  {
    std::lock_guard<std::mutex> guard(window->lock);
    if (!window->open) return;
    int32_t cw = window->placement.width, ch = window->placement.height;
    // The bounding box of the line, clipped: what has to be presented.
    int64_t bx1 = std::max<int64_t>(std::min(x1, x2), 0);
    int64_t by1 = std::max<int64_t>(std::min(y1, y2), 0);
    int64_t bx2 = std::min<int64_t>(int64_t{std::max(x1, x2)} + 1, cw);
    int64_t by2 = std::min<int64_t>(int64_t{std::max(y1, y2)} + 1, ch);
    if (bx1 < bx2 && by1 < by2) {
      // Settled before any pixel is written, since the line's pixels spread over many stale
      // rectangles.
      SettleFront(window);
      wasClean = MarkDirty(window, static_cast<int32_t>(bx1), static_cast<int32_t>(by1),
                           static_cast<int32_t>(bx2), static_cast<int32_t>(by2));
    }
    // Bresenham over 64-bit steps, so far-off end points cannot overflow.
    int64_t x = x1, y = y1;
    // ddy is kept negative, so err = ddx + ddy starts the error term.
    int64_t ddx = std::llabs(int64_t{x2} - x1), ddy = -std::llabs(int64_t{y2} - y1);
    int64_t stepX = x1 < x2 ? 1 : -1, stepY = y1 < y2 ? 1 : -1;
    int64_t err = ddx + ddy;
    for (;;) {
      // Every step of the line is walked; only the steps inside the client are written.
      if (x >= 0 && y >= 0 && x < cw && y < ch) {
        window->front[static_cast<size_t>(y) * cw + x] = colour & 0x00FFFFFFu;
      }
      if (x == x2 && y == y2) break;
      int64_t e2 = 2 * err;
      // One test steps x, the other y, and both step on a diagonal. (0,0) to (3,1) starts with err
      // 2 and plots (0,0), (1,0), (2,1), (3,1).
      if (e2 >= ddy) {
        err += ddy;
        x += stepX;
      }
      if (e2 <= ddx) {
        err += ddx;
        y += stepY;
      }
    }
  }
  AfterWrite(wasClean);
  Log({WindowCall::kLine, window, x1, y1, x2, y2, 0, 0, colour});
}

namespace {

// The frame length under the frame limit in microseconds: 0 without a limit (headless there is no
// refresh rate to follow; a window system paces to its screen's).
int64_t FrameMicros() {
  int limit = GetFrameLimit();
  if (limit <= 0) {
    if (NativeWindows* native = gNative.load()) limit = native->Screen().refresh;
  }
  // For example, 60 frames per second gives 1000000 / 60 = 16666 microseconds.
  return limit > 0 ? 1000000 / limit : 0;
}

}  // namespace

void WaitVerticalFrame(qvWindow* window) {
  if (window == nullptr) return;
  // Logged on every call, whether or not it waits.
  Log({WindowCall::kPresent, window, 0, 0, 0, 0, 0, 0, 0});
  int64_t frame = FrameMicros();
  if (frame <= 0) return;
  int64_t now = PlatformClock()->NowMicros();
  int64_t due;
  {
    std::lock_guard<std::mutex> guard(window->lock);
    due = window->lastPresent + frame;
    // A caller that is late restarts the schedule from now instead of catching up. For example,
    // last 1000000, frame 16666, now 1010000: due 1016666, wait 7 ms. With now 1050000 there is no
    // wait, and last becomes 1050000.
    window->lastPresent = due > now ? due : now;
  }
  // Rounded up, so the delay never ends before the frame is due. It is taken outside the lock.
  if (due > now) DelayMs(static_cast<int>((due - now + 999) / 1000));
}

void PresentDueFrame(qvWindow* window) {
  if (window == nullptr) return;
  int64_t frame = FrameMicros();
  if (frame > 0) {
    int64_t now = PlatformClock()->NowMicros();
    std::lock_guard<std::mutex> guard(window->lock);
    // A frame that is not yet due is dropped without logging; with no limit every call logs.
    if (now < window->lastPresent + frame) return;
    window->lastPresent = now;
  }
  Log({WindowCall::kPresent, window, 0, 0, 0, 0, 0, 0, 0});
}

void GrabScreen(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out,
                int32_t pixelsPerRow) {
  if (out == nullptr || width < 1 || height < 1) return;
  std::vector<qvWindow*> windows;
  int32_t screenWidth, screenHeight;
  if (NativeWindows* native = gNative.load()) {
    // What the window system can read of the screen, with the windows' front buffers on it: a
    // screen that cannot be read still shows the player's own windows.
    struct Call {
      NativeWindows* native;
      int32_t x, y, width, height;
      uint32_t* out;
      int32_t pixelsPerRow;
    } call{native, x, y, width, height, out, pixelsPerRow};
    // Runs on the main thread, so pending drawing is presented before the screen is read.
    int read = RunOnMainThread(
        [](void* p) {
          auto* c = static_cast<Call*>(p);
          // What was drawn before the grab reaches the screen first: the pump that would present
          // it may come after this call.
          if (IsMainThread()) PresentDirtyWindows();
          return c->native->Grab(c->x, c->y, c->width, c->height, c->out, c->pixelsPerRow) ? 1 : 0;
        },
        &call);
    // The grab already shows the windows, so nothing is pasted over it.
    if (read != 0) return;  // the screen as it is, the windows on it
    // The window system filled `out` with black; the windows' front buffers are pasted over that
    // below.
    qvNativeScreen screen = native->Screen();
    screenWidth = screen.width;
    screenHeight = screen.height;
    std::lock_guard<std::mutex> guard(gScreenMutex);
    windows = gWindows;
  } else {
    uint32_t desktop;
    {
      std::lock_guard<std::mutex> guard(gScreenMutex);
      windows = gWindows;
      screenWidth = gSetup.width;
      screenHeight = gSetup.height;
      desktop = gSetup.desktopColour & 0x00FFFFFFu;
    }
    for (int32_t row = 0; row < height; ++row) {
      int64_t sy = int64_t{y} + row;
      for (int32_t col = 0; col < width; ++col) {
        int64_t sx = int64_t{x} + col;
        bool on = sx >= 0 && sy >= 0 && sx < screenWidth && sy < screenHeight;
        // Headless, the desktop colour fills the screen and points off the screen stay 0.
        out[int64_t{row} * pixelsPerRow + col] = on ? desktop : 0;
      }
    }
  }
  // Ascending openOrder, so later-opened windows are pasted last and lie on top.
  std::sort(windows.begin(), windows.end(),
            [](const qvWindow* a, const qvWindow* b) { return a->openOrder < b->openOrder; });
  for (qvWindow* window : windows) {
    std::lock_guard<std::mutex> guard(window->lock);
    if (!window->open) continue;
    // Stale rectangles are brought over so the grab shows the newest frame.
    SettleFront(window);
    qvWindowFrame frame = ComputeWindowBorders(window->placement.flags);
    int32_t cw = window->placement.width, ch = window->placement.height;
    // The client's corner is the outer corner moved by the left and top frame widths.
    int64_t left = int64_t{window->placement.x} + frame.left;
    int64_t top = int64_t{window->placement.y} + frame.top;
    for (int32_t row = 0; row < ch; ++row) {
      int64_t sy = top + row, oy = sy - y;
      // Skips pixels outside the requested rectangle and pixels off the screen.
      if (oy < 0 || oy >= height || sy < 0 || sy >= screenHeight) continue;
      for (int32_t col = 0; col < cw; ++col) {
        int64_t sx = left + col, ox = sx - x;
        if (ox < 0 || ox >= width || sx < 0 || sx >= screenWidth) continue;
        out[oy * pixelsPerRow + ox] = window->front[static_cast<size_t>(row) * cw + col];
      }
    }
  }
}

int32_t SelectDisplayMode(const std::pair<int32_t, int32_t>* modes, int32_t count, int32_t width,
                          int32_t height, int32_t depth) {
  // A request deeper than 32 finds no mode.
  if (depth > 32) return -1;  // every mode is a 32-bit one
  int32_t best = -1;
  // The starting best is larger than any real mode, so the first mode that fits becomes the best.
  int32_t bestWidth = 100000, bestHeight = 100000;
  for (int32_t i = 0; i < count; ++i) {
    const auto& m = modes[i];
    if (m.first < width || m.second < height) continue;
    // A mode replaces the best only when it is smaller in both dimensions. With 1280x720 chosen,
    // 1024x768 does not replace it (768 is not below 720). Asking 800x600 of the built-in list
    // gives 800x600.
    if (m.first < bestWidth && m.second < bestHeight) {
      best = i;
      bestWidth = m.first;
      bestHeight = m.second;
    }
  }
  return best;
}

int FindBestDisplayMode(int32_t width, int32_t height, int32_t depth) {
  NativeWindows* native = gNative.load();
  std::vector<std::pair<int32_t, int32_t>> modes;
  if (native != nullptr) {
    struct Call {
      NativeWindows* native;
      std::vector<std::pair<int32_t, int32_t>>* modes;
    } call{native, &modes};
    RunOnMainThread(
        [](void* p) {
          auto* c = static_cast<Call*>(p);
          *c->modes = c->native->Modes();
          return 0;
        },
        &call);
  } else {
    std::lock_guard<std::mutex> guard(gScreenMutex);
    modes = Modes();
  }
  // No list at all gives ERR_NODISPMODES; a list with nothing large enough gives ERR_SCREEN.
  if (modes.empty()) return ERR_NODISPMODES;
  int32_t best = SelectDisplayMode(modes.data(), static_cast<int32_t>(modes.size()), width, height,
                                   depth);
  if (best < 0) return ERR_SCREEN;
  if (native != nullptr) {
    struct Call {
      NativeWindows* native;
      std::pair<int32_t, int32_t> mode;
    } call{native, modes[static_cast<size_t>(best)]};
    int code = RunOnMainThread(
        [](void* p) {
          auto* c = static_cast<Call*>(p);
          return c->native->SwitchMode(c->mode.first, c->mode.second);
        },
        &call);
    // A failed switch returns before gModeChanged is set.
    if (code != 0) return code;
  }
  std::lock_guard<std::mutex> guard(gScreenMutex);
  // Headless, the switch is only the new size of the simulated screen.
  if (native == nullptr) {
    gSetup.width = modes[static_cast<size_t>(best)].first;
    gSetup.height = modes[static_cast<size_t>(best)].second;
  }
  gModeChanged = true;
  return 0;
}

int RestoreDisplayMode() {
  if (NativeWindows* native = gNative.load()) {
    RunOnMainThread(
        [](void* p) {
          static_cast<NativeWindows*>(p)->RestoreMode();
          return 0;
        },
        native);
    // Under a window system, the desktop mode comes back from the window system and gSetup is left
    // alone.
    std::lock_guard<std::mutex> guard(gScreenMutex);
    gModeChanged = false;
    return 0;
  }
  std::lock_guard<std::mutex> guard(gScreenMutex);
  // Headless, the configured desktop size comes back.
  gSetup.width = gDesktopSize.first;
  gSetup.height = gDesktopSize.second;
  gModeChanged = false;
  return 0;
}

int32_t ListDisplayModes(std::pair<int32_t, int32_t>* out, int32_t max) {
  std::vector<std::pair<int32_t, int32_t>> modes;
  if (NativeWindows* native = gNative.load()) {
    struct Call {
      NativeWindows* native;
      std::vector<std::pair<int32_t, int32_t>>* modes;
    } call{native, &modes};
    RunOnMainThread(
        [](void* p) {
          auto* c = static_cast<Call*>(p);
          *c->modes = c->native->Modes();
          return 0;
        },
        &call);
  } else {
    std::lock_guard<std::mutex> guard(gScreenMutex);
    modes = Modes();
  }
  if (out != nullptr) {
    // Copies at most `max` modes; the return value is always the full count, so a call with null
    // out gives the size to allocate.
    for (int32_t i = 0; i < max && i < static_cast<int32_t>(modes.size()); ++i) out[i] = modes[i];
  }
  return static_cast<int32_t>(modes.size());
}

int CreatePointerImage(const uint32_t* pixels, int32_t width, int32_t height, int32_t hotX,
                       int32_t hotY, qvPointerImage** out) {
  *out = nullptr;
  // The hot spot must lie inside the picture: a 16x16 pointer takes hot spots 0 to 15.
  if (pixels == nullptr || width < 1 || height < 1 || hotX < 0 || hotY < 0 || hotX >= width ||
      hotY >= height) {
    return ERR_CREATEICON;
  }
  auto* image = new (std::nothrow) qvPointerImage;
  if (image == nullptr) return ERR_MEM;
  try {
    // The pixels are copied, so the caller may free its own array afterwards.
    image->pixels.assign(pixels, pixels + int64_t{width} * height);
  } catch (const std::bad_alloc&) {
    delete image;
    return ERR_MEM;
  }
  image->width = width;
  image->height = height;
  image->hotX = hotX;
  image->hotY = hotY;
  *out = image;
  return 0;
}

void FreePointerImage(qvPointerImage* image) {
  if (image == nullptr) return;
  // The window system's side exists only once a pointer has been made from the picture, so only
  // then is it freed, on the main thread.
  if (NativeWindows* native = gNative.load(); native != nullptr && image->native != nullptr) {
    struct Call {
      NativeWindows* native;
      qvPointerImage* image;
    } call{native, image};
    RunOnMainThread(
        [](void* p) {
          auto* c = static_cast<Call*>(p);
          c->native->FreePointer(c->image);
          return 0;
        },
        &call);
  }
  delete image;
}

namespace {

// Changes the window's pointer; the main thread applies it after its next pump.
template <typename Change>
void ChangePointer(qvWindow* window, Change change) {
  if (window == nullptr) return;
  {
    std::lock_guard<std::mutex> guard(window->lock);
    change(window);
  }
  // Headless there is no loop to wake; GetWindowPointer reports the change directly.
  if (gNative.load() != nullptr) WakeMainLoop();
}

}  // namespace

void SetPointerImage(qvWindow* window, qvPointerImage* image, bool busy) {
  ChangePointer(window, [&](qvWindow* w) {
    w->pointerImage = image;
    // Busy counts only without a picture, and setting a pointer also shows it again.
    w->pointerBusy = image == nullptr && busy;
    w->pointerHidden = false;
  });
}

void ShowDisplayPointer(qvWindow* window) {
  ChangePointer(window, [](qvWindow* w) { w->pointerHidden = false; });
}

void HideDisplayPointer(qvWindow* window) {
  ChangePointer(window, [](qvWindow* w) { w->pointerHidden = true; });
}

PointerShape GetWindowPointer(qvWindow* window, qvPointerImage** image) {
  if (image != nullptr) *image = nullptr;
  if (window == nullptr) return PointerShape::kArrow;
  std::lock_guard<std::mutex> guard(window->lock);
  // Hidden wins over a picture, a picture over busy, and busy over the arrow.
  if (window->pointerHidden) return PointerShape::kHidden;
  if (window->pointerImage != nullptr) {
    if (image != nullptr) *image = window->pointerImage;
    return PointerShape::kImage;
  }
  return window->pointerBusy ? PointerShape::kBusy : PointerShape::kArrow;
}

void MovePointerTo(qvWindow* window, int32_t x, int32_t y) {
  NativeWindows* native = gNative.load();
  // Headless, or for a closed window, the pointer does not move.
  if (window == nullptr || native == nullptr || !IsWindowOpen(window)) return;
  struct Call {
    NativeWindows* native;
    qvWindow* window;
    int32_t x, y;
  } call{native, window, x, y};
  RunOnMainThread(
      [](void* p) {
        auto* c = static_cast<Call*>(p);
        c->native->WarpPointer(c->window, c->x, c->y);
        return 0;
      },
      &call);
}

bool ReadWindowPixels(const qvWindow* window, std::vector<uint32_t>* pixels, int32_t* width,
                      int32_t* height) {
  if (window == nullptr) return false;
  std::lock_guard<std::mutex> guard(const_cast<qvWindow*>(window)->lock);
  if (!window->open) return false;
  // Stale rectangles are settled first, so the copy shows the last pixels written.
  SettleFront(const_cast<qvWindow*>(window));
  if (pixels != nullptr)
    pixels->assign(window->front.data(), window->front.data() + window->front.size());
  if (width != nullptr) *width = window->placement.width;
  if (height != nullptr) *height = window->placement.height;
  return true;
}

bool GetWindowPlacement(const qvWindow* window, qvWindowPlacement* out) {
  if (window == nullptr) return false;
  std::lock_guard<std::mutex> guard(const_cast<qvWindow*>(window)->lock);
  if (!window->open) return false;
  *out = window->placement;
  // Points into the record's title string, which stays valid until the title or the window
  // changes.
  out->title = window->title.c_str();
  // Reports whether the window is active now, not what was asked when it opened.
  out->activate = window->active;
  return true;
}

bool ReadWindowFrame(qvWindow* window, int32_t* x, int32_t* y, qvWindowFrame* frame) {
  if (window == nullptr || !IsWindowOpen(window)) return false;
  if (NativeWindows* native = gNative.load()) {
    struct Call {
      NativeWindows* native;
      qvWindow* window;
      int32_t *x, *y;
      qvWindowFrame* frame;
    } call{native, window, x, y, frame};
    int read = RunOnMainThread(
        [](void* p) {
          auto* c = static_cast<Call*>(p);
          return c->native->ReadFrame(c->window, c->x, c->y, c->frame) ? 1 : 0;
        },
        &call);
    // When the window system cannot tell, the stored placement and the frame computed for its
    // flags are used.
    if (read != 0) return true;
  }
  qvWindowPlacement placement{};
  if (!GetWindowPlacement(window, &placement)) return false;
  *x = placement.x;
  *y = placement.y;
  *frame = ComputeWindowBorders(placement.flags);
  return true;
}

bool ReadShownPixels(qvWindow* window, std::vector<uint32_t>* pixels, int32_t* width,
                     int32_t* height) {
  NativeWindows* native = gNative.load();
  // Headless, what is shown is the front buffer itself.
  if (native == nullptr) return ReadWindowPixels(window, pixels, width, height);
  if (window == nullptr || !IsWindowOpen(window)) return false;
  struct Call {
    NativeWindows* native;
    qvWindow* window;
    std::vector<uint32_t>* pixels;
    int32_t *width, *height;
  } call{native, window, pixels, width, height};
  return RunOnMainThread(
             [](void* p) {
               auto* c = static_cast<Call*>(p);
               std::vector<uint32_t> shown;
               int32_t w = 0, h = 0;
               if (!c->native->ReadShown(c->window, &shown, &w, &h)) return 0;
               // The outputs change only when the window system could read the window.
               if (c->pixels != nullptr) c->pixels->swap(shown);
               if (c->width != nullptr) *c->width = w;
               if (c->height != nullptr) *c->height = h;
               return 1;
             },
             &call) != 0;
}

void RecordWindowCalls(bool on, bool pictures) {
  std::lock_guard<std::mutex> guard(gScreenMutex);
  gRecording = on;
  // Pictures are recorded only while recording is on.
  gRecordingPictures = on && pictures;
  // Turning recording off also throws away whatever was logged.
  if (!on) gCalls.clear();
}

std::vector<qvWindowCallRecord> TakeWindowCalls() {
  std::lock_guard<std::mutex> guard(gScreenMutex);
  std::vector<qvWindowCallRecord> calls;
  // Hands the log over and leaves an empty one in its place.
  calls.swap(gCalls);
  return calls;
}

void SetWindowEvents(const qvWindowEvents* events) { gEvents.store(events); }

const qvWindowEvents* InstalledWindowEvents() { return gEvents.load(); }

void SetModeSwitchGate(bool (*gate)(const qvWindow* window)) { gModeSwitchGate.store(gate); }

bool ModeSwitchAllowed(const qvWindow* window) {
  auto gate = gModeSwitchGate.load();
  // With no gate set, every switch is allowed.
  return gate == nullptr || gate(window);
}

void SetDropTargetFlag(bool on) { gDropTarget.store(on); }

bool DropTargetOn() { return gDropTarget.load(); }

void InstallNativeWindows(NativeWindows* native) { gNative.store(native); }

void PresentDirtyWindows() {
  BeginWindowPresents();
  FinishWindowPresents();
}

void BeginWindowPresents() {
  NativeWindows* native = gNative.load();
  if (native == nullptr) return;
  // Finishing first leaves at most one unfinished present per window.
  FinishWindowPresents();
  // The list stays locked: a window detached meanwhile is deleted only after it left the list
  // (and the list of those to finish).
  std::lock_guard<std::mutex> screen(gScreenMutex);
  for (qvWindow* window : gWindows) {
    {
      std::lock_guard<std::mutex> guard(window->lock);
      if (!window->open || window->dirty.count == 0) continue;
      // Presented under the window's lock, then the dirty list is emptied, so the next write
      // starts a fresh list and wakes the loop again.
      native->Present(window, window->dirty.rects, window->dirty.count);
      window->dirty.count = 0;
    }
    // Notified after the window lock is released; this wakes writers waiting in WaitForPresent.
    window->presented.notify_all();
    try {
      gFinishing.push_back(window);
    } catch (const std::bad_alloc&) {
      // If the window cannot be queued, its present is finished at once instead of later.
      native->FinishPresent(window);
    }
  }
}

void FinishWindowPresents() {
  NativeWindows* native = gNative.load();
  std::lock_guard<std::mutex> screen(gScreenMutex);
  // The native side closes windows on this thread only: a window closed since its present has
  // nothing left to finish.
  if (native != nullptr) {
    for (qvWindow* window : gFinishing) native->FinishPresent(window);
  }
  // Emptied headless as well, where no present could have been queued.
  gFinishing.clear();
}

void SettleFront(qvWindow* window, const qvDirtyRect* cover) {
  // Nothing stale: nothing to copy and nothing to forget.
  if (window->stale.count == 0) return;
  int32_t cw = window->placement.width, ch = window->placement.height;
  // Copies only from a known picture whose size matches the front buffer; otherwise the stale
  // rectangles are forgotten without copying.
  bool sized = window->staleFrom != nullptr &&
               window->front.size() == static_cast<size_t>(cw) * static_cast<size_t>(ch);
  for (int32_t i = 0; sized && i < window->stale.count; ++i) {
    const qvDirtyRect& r = window->stale.rects[i];
    // A rectangle wholly inside `cover` is skipped. A cover of the whole 640x480 client skips
    // every one.
    if (cover != nullptr && r.x1 >= cover->x1 && r.y1 >= cover->y1 && r.x2 <= cover->x2 &&
        r.y2 <= cover->y2) {
      continue;
    }
    // Clamped to the client, in case a rectangle reaches past it.
    int32_t x1 = std::max(r.x1, 0), y1 = std::max(r.y1, 0);
    int32_t x2 = std::min(r.x2, cw), y2 = std::min(r.y2, ch);
    for (int32_t y = y1; y < y2 && x1 < x2; ++y) {
      size_t at = static_cast<size_t>(y) * static_cast<size_t>(cw) + static_cast<size_t>(x1);
      std::copy_n(window->staleFrom + at, x2 - x1, window->front.data() + at);
    }
  }
  // Forgotten in every case, copied or not.
  window->stale.count = 0;
}

void MarkWindowExposed(qvWindow* window) {
  std::lock_guard<std::mutex> guard(window->lock);
  // The whole client is marked. The main thread presents this itself, so there is nothing to wake.
  if (window->open) MarkDirty(window, 0, 0, window->placement.width, window->placement.height);
}

}  // namespace qv
