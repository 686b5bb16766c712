// What SDL leaves out for a display's window on an X display: telling the window manager what the
// user may do with the window, mapping it without waiting for ever, and reading its frame at the
// moment it is asked for. On SDL's own connection, main thread only. Built where Xlib is found.
#pragma once

#include <cstdint>

struct SDL_Window;

namespace qv {

// Tells the window manager what the display's flags allow (the Motif window-manager hints, which
// SDL writes for the frame alone): moving unless the display is fixed (4), minimising unless it
// has no minimise box (32), closing unless its close item is greyed (0x4000), resizing and
// maximising when it is sizeable (2). The frame stays as SDL set it. Nothing off X11.
void SetX11WindowFunctions(SDL_Window* sdl, uint32_t displayFlags);

enum class X11MapResult { kNotX11, kMapped, kTimedOut, kQuit };
// Maps the window and waits until the X server has mapped it, at most `limitMs` and only while
// no quit is requested: a window manager that holds the map request (or never runs its loop)
// cannot hang the program. kNotX11 where the window is not on an X display (nothing was done).
X11MapResult MapX11Window(SDL_Window* sdl, int32_t limitMs);

// The window's outer corner on the screen and its frame, as the X server and the window manager
// have them now (the client area's place and the _NET_FRAME_EXTENTS property; none: no frame).
// False where the window is not on an X display.
bool ReadX11Frame(SDL_Window* sdl, int32_t* x, int32_t* y, int32_t* left, int32_t* top,
                  int32_t* right, int32_t* bottom);

}  // namespace qv
