// A window's frames in memory shared with its X server: two pictures that the server is asked to
// put into the window in turn, so that the program writes one frame while the server reads the
// one before it. Built where the X extensions' library is found; main thread only.
#pragma once

#include <cstdint>

struct SDL_Window;
struct SDL_Rect;

namespace qv {

struct qvX11Frames;

// Two width x height pictures (0x00RRGGBB, rows without padding) for the SDL window, attached to
// its X server; null where the window is not on an X display, the server cannot share memory with
// the program (a remote server), the window's visual is not 24-bit 0xRRGGBB, or memory is short.
qvX11Frames* OpenX11Frames(SDL_Window* sdl, int32_t width, int32_t height);
void CloseX11Frames(qvX11Frames* frames);
uint32_t* X11FramePixels(qvX11Frames* frames, int index);
int32_t X11FramesWidth(const qvX11Frames* frames);
int32_t X11FramesHeight(const qvX11Frames* frames);
// Puts the rectangles of picture `index` into the window and returns once the server has read
// them: the picture may be written again from then on.
void PutX11Frame(qvX11Frames* frames, int index, const SDL_Rect* rects, int count);

}  // namespace qv
