// A display's window on an X display, where SDL leaves something out: the functions the window
// manager offers for it, a bounded wait for its map, and its frame read when asked for. Built
// where Xlib is found.
// clang-format off
#include <SDL_syswm.h>  // before the SDL table renames its functions
#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <chrono>

#include "platform/loop.h"
#include "platform/sdl/sdl_internal.h"
#include "platform/x11/x11_windows.h"
#include "platform/x11/x11_library.h"
// clang-format on

namespace qv {

namespace {

// The display flags that take something from the window manager's offer.
constexpr uint32_t kSizeable = 2, kFixed = 4, kNoMinimise = 32, kNoClose = 0x4000;

// The Motif window-manager hints: which of the fields below hold, and what the functions and
// decorations are. Without the "all" bit the functions name what is allowed.
constexpr unsigned long kHintFunctions = 1, kHintDecorations = 2;
constexpr unsigned long kFunctionResize = 2, kFunctionMove = 4, kFunctionMinimise = 8,
                        kFunctionMaximise = 16, kFunctionClose = 32;
constexpr long kHintFields = 5;  // flags, functions, decorations, input mode, status

bool X11Window(SDL_Window* sdl, ::Display** display, ::Window* window) {
  if (sdl == nullptr) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  if (!LoadXlib() || info.info.x11.display == nullptr) return false;
  *display = info.info.x11.display;
  *window = info.info.x11.window;
  return true;
}

Atom AtomNamed(::Display* display, const char* name) {
  Atom atom = 0;
  char* names[] = {const_cast<char*>(name)};
  if (XInternAtoms(display, names, 1, False, &atom) == 0) return 0;
  return atom;
}

// Reads a 32-bit property of up to `count` values into `values`; how many it had.
unsigned long ReadLongs(::Display* display, ::Window window, Atom property, Atom type, long* values,
                        long count) {
  Atom actual = 0;
  int format = 0;
  unsigned long got = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, count, False, type, &actual, &format, &got,
                         &after, &data) != Success) {
    return 0;
  }
  if (data != nullptr && format == 32) {
    // Xlib hands 32-bit values out as longs.
    std::copy_n(reinterpret_cast<const long*>(data), std::min<unsigned long>(got, count), values);
  } else {
    got = 0;
  }
  if (data != nullptr) XFree(data);
  return got;
}

struct MapWait {
  ::Window window;
};

Bool IsMapOf(::Display*, XEvent* event, XPointer arg) {
  const auto* wait = reinterpret_cast<const MapWait*>(arg);
  return event->type == MapNotify && event->xmap.window == wait->window ? True : False;
}

}  // namespace

void SetX11WindowFunctions(SDL_Window* sdl, uint32_t displayFlags) {
  ::Display* display = nullptr;
  ::Window window = 0;
  if (!X11Window(sdl, &display, &window)) return;
  Atom hints = AtomNamed(display, "_MOTIF_WM_HINTS");
  if (hints == 0) return;
  long values[kHintFields] = {};
  // SDL keeps its frame in the decorations: they stay as they are.
  unsigned long had = ReadLongs(display, window, hints, hints, values, kHintFields);
  if (had < 3) values[0] = values[2] = 0;
  unsigned long functions = kFunctionClose | kFunctionMove | kFunctionMinimise;
  if (displayFlags & kFixed) functions &= ~kFunctionMove;
  if (displayFlags & kNoMinimise) functions &= ~kFunctionMinimise;
  if (displayFlags & kNoClose) functions &= ~kFunctionClose;
  if (displayFlags & kSizeable) functions |= kFunctionResize | kFunctionMaximise;
  values[0] = static_cast<long>(static_cast<unsigned long>(values[0]) | kHintFunctions);
  values[1] = static_cast<long>(functions);
  XChangeProperty(display, window, hints, hints, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(values), kHintFields);
  XFlush(display);
}

X11MapResult MapX11Window(SDL_Window* sdl, int32_t limitMs) {
  ::Display* display = nullptr;
  ::Window window = 0;
  if (!X11Window(sdl, &display, &window)) return X11MapResult::kNotX11;
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) != 0 &&
      attributes.map_state != IsUnmapped) {
    return X11MapResult::kMapped;
  }
  XMapRaised(display, window);
  XFlush(display);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  MapWait wait{window};
  for (;;) {
    // The map's notice is taken from the queue, as SDL takes it when it maps a window itself.
    XEvent event;
    if (XCheckIfEvent(display, &event, IsMapOf, reinterpret_cast<XPointer>(&wait)) != 0) {
      return X11MapResult::kMapped;
    }
    if (QuitRequested()) return X11MapResult::kQuit;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    end - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return X11MapResult::kTimedOut;
    // Woken by the server's next events; a quit is seen within a tenth of a second.
    pollfd ready{ConnectionNumber(display), POLLIN, 0};
    poll(&ready, 1, static_cast<int>(std::min<long long>(left, 100)));
  }
}

bool ReadX11Frame(SDL_Window* sdl, int32_t* x, int32_t* y, int32_t* left, int32_t* top,
                  int32_t* right, int32_t* bottom) {
  ::Display* display = nullptr;
  ::Window window = 0;
  if (!X11Window(sdl, &display, &window)) return false;
  int cx = 0, cy = 0;
  ::Window child = 0;
  if (XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &cx, &cy, &child) ==
      0) {
    return false;
  }
  long extents[4] = {};  // left, right, top, bottom
  Atom property = AtomNamed(display, "_NET_FRAME_EXTENTS");
  if (property == 0 || ReadLongs(display, window, property, XA_CARDINAL, extents, 4) != 4) {
    std::fill_n(extents, 4, 0L);
  }
  *left = static_cast<int32_t>(extents[0]);
  *right = static_cast<int32_t>(extents[1]);
  *top = static_cast<int32_t>(extents[2]);
  *bottom = static_cast<int32_t>(extents[3]);
  *x = cx - *left;
  *y = cy - *top;
  return true;
}

}  // namespace qv
