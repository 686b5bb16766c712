// A window's frames in memory shared with its X server, on SDL's connection to it (so that the
// puts keep their order with SDL's own requests on the window). Built where the X extensions'
// library is found.
// clang-format off
#include <SDL_syswm.h>  // before the SDL table renames its functions
#include <sys/ipc.h>
#include <sys/shm.h>

#include <new>

#include "platform/sdl/sdl_internal.h"
#include "platform/x11/x11_frames.h"
#include "platform/x11/x11_library.h"
// clang-format on

namespace qv {

struct qvX11Frames {
  ::Display* display = nullptr;
  ::Window window = 0;
  GC gc = nullptr;
  int32_t width = 0, height = 0;
  XImage* images[2] = {};
  XShmSegmentInfo segments[2] = {};
  bool attached[2] = {};
};

namespace {

// An attach that the server refuses comes back as an error, which must not end the program.
bool gRefused = false;
int NoteRefusal(::Display*, XErrorEvent*) {
  gRefused = true;
  return 0;
}

// The window's visual keeps a pixel as the front buffer does: 32 bits, 0x00RRGGBB, in the byte
// order of this machine.
bool LaidOutAsFront(const XImage* image, int32_t width) {
  const bool littleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
  return image->bits_per_pixel == 32 && image->bytes_per_line == width * 4 &&
         image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF &&
         image->byte_order == (littleEndian ? LSBFirst : MSBFirst);
}

// Makes picture i of the frames: an image in a new shared segment, attached to the server.
bool MakePicture(qvX11Frames* f, int i, Visual* visual, int depth) {
  XShmSegmentInfo& segment = f->segments[i];
  segment.shmid = -1;
  XImage* image = XShmCreateImage(f->display, visual, static_cast<unsigned>(depth), ZPixmap,
                                  nullptr, &segment, static_cast<unsigned>(f->width),
                                  static_cast<unsigned>(f->height));
  if (image == nullptr) return false;
  f->images[i] = image;
  if (!LaidOutAsFront(image, f->width)) return false;
  size_t bytes = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(f->height);
  // Readable by the program's own user only (a server run by root reads it all the same).
  segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (segment.shmid < 0) return false;
  void* at = shmat(segment.shmid, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    shmctl(segment.shmid, IPC_RMID, nullptr);
    segment.shmid = -1;
    return false;
  }
  segment.shmaddr = static_cast<char*>(at);
  image->data = segment.shmaddr;
  segment.readOnly = False;
  gRefused = false;
  auto before = XSetErrorHandler(NoteRefusal);
  bool sent = XShmAttach(f->display, &segment) != 0;
  XSync(f->display, False);
  XSetErrorHandler(before);
  f->attached[i] = sent && !gRefused;
  // Marked for removal now: the segment goes once both sides let go, even if the program ends
  // without closing the frames.
  shmctl(segment.shmid, IPC_RMID, nullptr);
  return f->attached[i];
}

}  // namespace

qvX11Frames* OpenX11Frames(SDL_Window* sdl, int32_t width, int32_t height) {
  if (sdl == nullptr || width < 1 || height < 1) return nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  if (!LoadXlib()) return nullptr;
  ::Display* display = info.info.x11.display;
  if (display == nullptr || XShmQueryExtension(display) == 0) return nullptr;
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, info.info.x11.window, &attributes) == 0) return nullptr;
  auto* f = new (std::nothrow) qvX11Frames;
  if (f == nullptr) return nullptr;
  f->display = display;
  f->window = info.info.x11.window;
  f->width = width;
  f->height = height;
  f->gc = XCreateGC(display, f->window, 0, nullptr);
  bool made = f->gc != nullptr;
  for (int i = 0; i < 2 && made; ++i) made = MakePicture(f, i, attributes.visual, attributes.depth);
  if (!made) {
    CloseX11Frames(f);
    return nullptr;
  }
  return f;
}

void CloseX11Frames(qvX11Frames* f) {
  if (f == nullptr) return;
  bool detached = false;
  for (int i = 0; i < 2; ++i) {
    if (f->attached[i]) {
      XShmDetach(f->display, &f->segments[i]);
      detached = true;
    }
  }
  // The server lets go of the segments before the program unmaps them.
  if (detached) XSync(f->display, False);
  for (int i = 0; i < 2; ++i) {
    if (f->segments[i].shmaddr != nullptr) shmdt(f->segments[i].shmaddr);
    if (f->images[i] != nullptr) {
      f->images[i]->data = nullptr;  // the segment's, not Xlib's to free
      XDestroyImage(f->images[i]);
    }
  }
  if (f->gc != nullptr) XFreeGC(f->display, f->gc);
  delete f;
}

uint32_t* X11FramePixels(qvX11Frames* f, int index) {
  return reinterpret_cast<uint32_t*>(f->segments[index].shmaddr);
}

int32_t X11FramesWidth(const qvX11Frames* f) { return f->width; }

int32_t X11FramesHeight(const qvX11Frames* f) { return f->height; }

void PutX11Frame(qvX11Frames* f, int index, const SDL_Rect* rects, int count) {
  for (int i = 0; i < count; ++i) {
    const SDL_Rect& r = rects[i];
    XShmPutImage(f->display, f->window, f->gc, f->images[index], r.x, r.y, r.x, r.y,
                 static_cast<unsigned>(r.w), static_cast<unsigned>(r.h), False);
  }
  // The picture is read by the server when the request is handled, not when it is sent.
  XSync(f->display, False);
}

}  // namespace qv
