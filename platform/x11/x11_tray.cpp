// The tray icon over X11: one connection of its own, whose events one thread reads. Every Xlib
// call on the connection happens under one mutex; the click callback is called outside it.
#include "platform/x11/x11_tray.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/os/internal.h"

// Xlib's macros (None, Bool, Status) come last, so that they reach no other header.
#include <X11/Xatom.h>

#include "platform/x11/x11_library.h"

namespace qv {

namespace {

// The opcode of the tray's client message that asks it to embed a window.
constexpr long kRequestDock = 0;
// _XEMBED_INFO: protocol version 0, and the flag that asks the embedder to map the window.
constexpr long kXembedVersion = 0;
constexpr long kXembedMapped = 1;
// The window the icon asks for at first; the tray gives it the size it wants.
constexpr int kLargestRequest = 64;

enum AtomIndex {
  kTraySelection,  // "_NET_SYSTEM_TRAY_S<screen>"
  kTrayOpcode,
  kManager,
  kXembedInfo,
  kWmName,
  kUtf8,
  kAtomCount,
};

struct X11Tray {
  std::mutex mutex;  // the connection and everything below
  bool tried = false;
  Display* display = nullptr;
  Window root = None;
  Visual* visual = nullptr;
  int depth = 0;
  Atom atoms[kAtomCount] = {};
  int wake[2] = {-1, -1};
  qvThread* thread = nullptr;
  bool stop = false;
  void (*clicked)() = nullptr;
  // The icon while one is shown: its picture, and its window with the size that window has.
  std::vector<uint32_t> pixels;
  int pictureWidth = 0, pictureHeight = 0;
  std::string tooltip;
  Window icon = None;
  int width = 0, height = 0;
  // The tray the icon was handed to; None while it waits for one.
  Window tray = None;
};
X11Tray g;

XErrorHandler gPreviousErrorHandler = nullptr;

// A tray that goes away between our look-up and our request is no reason to end the program:
// errors on our connection are dropped, others go to the handler that was there before.
int OnXError(Display* display, XErrorEvent* event) {
  if (display == g.display) return 0;
  return gPreviousErrorHandler != nullptr ? gPreviousErrorHandler(display, event) : 0;
}

void WakeThread() {
  if (g.wake[1] < 0) return;
  const char byte = 1;
  ssize_t ignored = write(g.wake[1], &byte, 1);
  (void)ignored;
}

// One colour of a pixel as 0-255 by the visual's mask of it, and back.
uint32_t Channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = __builtin_ctzl(mask);
  unsigned long max = mask >> shift;
  return static_cast<uint32_t>(((pixel & mask) >> shift) * 255 / max);
}
unsigned long Place(uint32_t value, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = __builtin_ctzl(mask);
  unsigned long max = mask >> shift;
  return ((value * max + 127) / 255) << shift;
}

// Draws the picture into the icon's window, scaled (nearest pixel, its shape kept) and centred,
// blended by its alpha over what the window shows of the tray behind it. Mutex held.
void Paint() {
  if (g.icon == None || g.width < 1 || g.height < 1 || g.pixels.empty()) return;
  const auto w = static_cast<unsigned>(g.width), h = static_cast<unsigned>(g.height);
  XClearWindow(g.display, g.icon);
  XImage* image = XGetImage(g.display, g.icon, 0, 0, w, h, AllPlanes, ZPixmap);
  if (image == nullptr) {
    // Not viewable: an Expose comes when it is.
    return;
  }
  const Visual* v = g.visual;
  // The largest size with the picture's shape that fits, centred.
  int64_t scaledW = g.width, scaledH = int64_t{g.pictureHeight} * g.width / g.pictureWidth;
  if (scaledH > g.height) {
    scaledH = g.height;
    scaledW = int64_t{g.pictureWidth} * g.height / g.pictureHeight;
  }
  scaledW = std::max<int64_t>(scaledW, 1);
  scaledH = std::max<int64_t>(scaledH, 1);
  const int64_t left = (g.width - scaledW) / 2, top = (g.height - scaledH) / 2;
  for (int64_t y = 0; y < scaledH; ++y) {
    const int64_t sy = y * g.pictureHeight / scaledH;
    for (int64_t x = 0; x < scaledW; ++x) {
      const int64_t sx = x * g.pictureWidth / scaledW;
      const uint32_t argb = g.pixels[size_t(sy * g.pictureWidth + sx)];
      const uint32_t alpha = argb >> 24;
      if (alpha == 0) continue;
      const int px = static_cast<int>(left + x), py = static_cast<int>(top + y);
      const unsigned long under = XGetPixel(image, px, py);
      auto mix = [&](int shift, unsigned long mask) {
        uint32_t over = (argb >> shift) & 0xFF;
        uint32_t back = Channel(under, mask);
        return Place((over * alpha + back * (255 - alpha) + 127) / 255, mask);
      };
      XPutPixel(image, px, py, mix(16, v->red_mask) | mix(8, v->green_mask) | mix(0, v->blue_mask));
    }
  }
  GC gc = XCreateGC(g.display, g.icon, 0, nullptr);
  XPutImage(g.display, g.icon, gc, image, 0, 0, 0, 0, w, h);
  XFreeGC(g.display, gc);
  XDestroyImage(image);
}

// The tooltip is the window's name, for the tray to show. Mutex held.
void Name() {
  const auto* bytes = reinterpret_cast<const unsigned char*>(g.tooltip.data());
  const int length = static_cast<int>(g.tooltip.size());
  XChangeProperty(g.display, g.icon, XA_WM_NAME, XA_STRING, 8, PropModeReplace, bytes, length);
  XChangeProperty(g.display, g.icon, g.atoms[kWmName], g.atoms[kUtf8], 8, PropModeReplace, bytes,
                  length);
}

// Hands the icon to the tray that owns the selection now, if one does. Mutex held.
void Dock() {
  if (g.icon == None) return;
  Window tray = XGetSelectionOwner(g.display, g.atoms[kTraySelection]);
  g.tray = tray;
  if (tray == None) return;
  // Its end is told by its window's destruction.
  XSelectInput(g.display, tray, StructureNotifyMask);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = tray;
  e.xclient.message_type = g.atoms[kTrayOpcode];
  e.xclient.format = 32;
  e.xclient.data.l[0] = CurrentTime;
  e.xclient.data.l[1] = kRequestDock;
  e.xclient.data.l[2] = static_cast<long>(g.icon);
  XSendEvent(g.display, tray, False, NoEventMask, &e);
  XFlush(g.display);
}

// Makes the icon's window and hands it to the tray, if one runs. Mutex held.
void CreateIcon() {
  g.width = std::min(g.pictureWidth, kLargestRequest);
  g.height = std::min(g.pictureHeight, kLargestRequest);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = 0;
  attributes.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask;
  g.icon = XCreateWindow(g.display, g.root, 0, 0, static_cast<unsigned>(g.width),
                         static_cast<unsigned>(g.height), 0, CopyFromParent, InputOutput,
                         CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask,
                         &attributes);
  // The size the icon would like, which trays that embed it ask for.
  XSizeHints hints{};
  hints.flags = PMinSize | PBaseSize;
  hints.min_width = hints.base_width = g.width;
  hints.min_height = hints.base_height = g.height;
  XSetWMNormalHints(g.display, g.icon, &hints);
  const long info[2] = {kXembedVersion, kXembedMapped};
  XChangeProperty(g.display, g.icon, g.atoms[kXembedInfo], g.atoms[kXembedInfo], 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(info), 2);
  Name();
  Dock();
}

// The tray went away: its save-set hands the icon's window back to the root window, mapped. It
// waits there unseen for the next tray. Mutex held.
void Undocked() {
  g.tray = None;
  if (g.icon != None) XUnmapWindow(g.display, g.icon);
}

// The icon's window has a new parent: a tray's window that embeds it, or the root window that a
// tray's save-set handed it back to. Mutex held.
void Reparented(Window parent) {
  // The tray's background shows where the picture is transparent or does not reach (the tray may
  // give the icon another shape), where the windows are alike enough for the icon to take its
  // parent's background.
  XWindowAttributes attributes;
  if (parent != g.root && XGetWindowAttributes(g.display, parent, &attributes) != 0 &&
      attributes.depth == g.depth) {
    XSetWindowBackgroundPixmap(g.display, g.icon, ParentRelative);
  } else {
    XSetWindowBackground(g.display, g.icon, 0);
  }
  if (parent == g.root) {
    XUnmapWindow(g.display, g.icon);
  } else {
    XClearArea(g.display, g.icon, 0, 0, 0, 0, True);
  }
}

// Handles one event; true when it was a click on the icon.
bool HandleEvent(const XEvent& event) {
  switch (event.type) {
    case ClientMessage:
      // A tray announces itself on the root window (another may replace the one there was).
      if (event.xclient.window == g.root && event.xclient.message_type == g.atoms[kManager] &&
          static_cast<Atom>(event.xclient.data.l[1]) == g.atoms[kTraySelection] &&
          static_cast<Window>(event.xclient.data.l[2]) != g.tray) {
        Dock();
      }
      return false;
    case DestroyNotify:
      if (g.tray != None && event.xdestroywindow.window == g.tray) Undocked();
      // A tray that did not keep the icon's window in its save-set took it along: a new one
      // waits for the next tray.
      if (g.icon != None && event.xdestroywindow.window == g.icon) {
        g.icon = None;
        g.tray = None;
        CreateIcon();
      }
      return false;
    case ReparentNotify:
      if (g.icon != None && event.xreparent.window == g.icon) Reparented(event.xreparent.parent);
      return false;
    case ConfigureNotify:
      if (g.icon != None && event.xconfigure.window == g.icon) {
        g.width = event.xconfigure.width;
        g.height = event.xconfigure.height;
      }
      return false;
    case Expose:
      if (g.icon != None && event.xexpose.window == g.icon && event.xexpose.count == 0) Paint();
      return false;
    case ButtonRelease:
      return g.icon != None && event.xbutton.window == g.icon && event.xbutton.button == Button1;
    default:
      return false;
  }
}

void ThreadMain(void*) {
  const int connection = ConnectionNumber(g.display);
  for (;;) {
    int clicks = 0;
    void (*clicked)() = nullptr;
    {
      std::lock_guard<std::mutex> lock(g.mutex);
      if (g.stop) return;
      while (XPending(g.display) > 0) {
        XEvent event;
        XNextEvent(g.display, &event);
        clicks += HandleEvent(event) ? 1 : 0;
      }
      XFlush(g.display);
      clicked = g.clicked;
    }
    for (; clicks > 0 && clicked != nullptr; --clicks) clicked();
    pollfd fds[2] = {{connection, POLLIN, 0}, {g.wake[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) {
      char buffer[64];
      while (read(g.wake[0], buffer, sizeof buffer) > 0) {
      }
    }
    if (fds[0].revents & (POLLERR | POLLHUP)) {
      // The display went away: nothing will come any more.
      std::lock_guard<std::mutex> lock(g.mutex);
      g.stop = true;
      return;
    }
  }
}

bool OpenConnection() {
  Display* display = nullptr;
  if (!OpenOwnConnection(&display, g.wake)) return false;
  g.display = display;
  if (gPreviousErrorHandler == nullptr) gPreviousErrorHandler = XSetErrorHandler(OnXError);
  const int screen = DefaultScreen(display);
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  const char* names[kAtomCount] = {selection.c_str(), "_NET_SYSTEM_TRAY_OPCODE",
                                   "MANAGER",         "_XEMBED_INFO",
                                   "_NET_WM_NAME",    "UTF8_STRING"};
  XInternAtoms(display, const_cast<char**>(names), kAtomCount, False, g.atoms);
  g.root = RootWindow(display, screen);
  g.visual = DefaultVisual(display, screen);
  g.depth = DefaultDepth(display, screen);
  // A tray that starts later announces itself to the root window's structure listeners.
  XSelectInput(display, g.root, StructureNotifyMask);
  XFlush(display);
  g.stop = false;
  g.thread = StartThread("x11 tray", 0, ThreadMain, nullptr, nullptr);
  if (g.thread == nullptr) {
    XCloseDisplay(display);
    close(g.wake[0]);
    close(g.wake[1]);
    g.wake[0] = g.wake[1] = -1;
    g.display = nullptr;
    return false;
  }
  return true;
}

// Mutex held.
void DestroyIcon() {
  if (g.display != nullptr && g.icon != None) {
    XDestroyWindow(g.display, g.icon);
    XFlush(g.display);
  }
  g.icon = None;
  g.tray = None;
  g.tooltip.clear();
  g.pixels.clear();
  g.pixels.shrink_to_fit();
}

}  // namespace

bool X11ShowTrayIcon(const uint32_t* argb, int32_t width, int32_t height,
                     const std::string& tooltip, void (*clicked)()) {
  std::lock_guard<std::mutex> lock(g.mutex);
  if (!g.tried) {
    g.tried = true;
    OpenConnection();
  }
  if (g.display == nullptr || g.stop || width < 1 || height < 1) return false;
  try {
    g.pixels.assign(argb, argb + size_t(width) * size_t(height));
  } catch (const std::bad_alloc&) {
    DestroyIcon();
    return false;
  }
  // A picture without any alpha is opaque, as a bitmap without an alpha channel reads.
  if (std::none_of(g.pixels.begin(), g.pixels.end(), [](uint32_t p) { return p >> 24 != 0; })) {
    for (uint32_t& p : g.pixels) p |= 0xFF000000u;
  }
  g.pictureWidth = width;
  g.pictureHeight = height;
  g.clicked = clicked;
  g.tooltip = tooltip;
  if (g.icon == None) {
    CreateIcon();
  } else {
    Name();
    // The new picture is drawn when the window is next exposed: now, where it is shown.
    XClearArea(g.display, g.icon, 0, 0, 0, 0, True);
  }
  XFlush(g.display);
  WakeThread();
  return true;
}

void X11RemoveTrayIcon() {
  std::lock_guard<std::mutex> lock(g.mutex);
  DestroyIcon();
  g.clicked = nullptr;
  WakeThread();
}

void CloseX11Tray() {
  qvThread* thread = nullptr;
  {
    std::lock_guard<std::mutex> lock(g.mutex);
    DestroyIcon();
    g.clicked = nullptr;
    g.stop = true;
    thread = g.thread;
    g.thread = nullptr;
    WakeThread();
  }
  JoinThread(thread);
  std::lock_guard<std::mutex> lock(g.mutex);
  if (g.display != nullptr) XCloseDisplay(g.display);
  for (int& fd : g.wake) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  g.display = nullptr;
  g.root = None;
  g.tried = false;
  g.stop = false;
}

}  // namespace qv
