// Snapshots of a display's window, its picture or the desktop.
#include "base/errors.h"
#include "core/vfile.h"
#include "display/displays.h"
#include "display/internal.h"
#include "display/picture_files.h"

namespace qv {

namespace {

// A bitmap of width x height from the screen at (x, y).
qvBitMap* GrabScreenBitMap(int32_t x, int32_t y, int32_t width, int32_t height) {
  qvBitMap* bitmap = AllocBitMap(width, height);
  if (bitmap != nullptr) {
    GrabScreen(x, y, width, height, reinterpret_cast<uint32_t*>(bitmap->pixels),
               bitmap->bytesPerRow / 4);
  }
  return bitmap;
}

}  // namespace

int GrabSnapshot(qvScriptState* L, int32_t type, qvBitMap** out, bool* owned) {
  *out = nullptr;
  *owned = false;
  qvDisplay* d = CurrentDisplay();
  switch (type) {
    case kSnapWindow: {
      if (d == nullptr || d->state != kDisplayOpen) return ERR_CLOSEDDISPDRAW;
      // The frame as it is now: the window manager puts it around the window only after the
      // window opened, and may change it later.
      int32_t x = 0, y = 0;
      qvWindowFrame frame{};
      if (!ReadWindowFrame(d->window, &x, &y, &frame)) return ERR_CLOSEDDISPDRAW;
      *out = GrabScreenBitMap(x, y, d->width + frame.totalWidth, d->height + frame.totalHeight);
      *owned = true;
      break;
    }
    case kSnapDisplay:
      if (d == nullptr) return ERR_WRONGUSAGE;
      SettleDisplayBitmap(d);
      if (d->doubleBuffer) {
        *out = d->backBuffer;
      } else {
        qvBitMap* composite = GetBGPicComposite(L, d, d->bgpic);
        if (composite == nullptr) return ERR_MEM;
        *out = CopyBitMap(composite, d->bgpic->width, d->bgpic->height);
        *owned = true;
      }
      break;
    case kSnapDesktop:
      *out = GrabScreenBitMap(0, 0, GetScreenAttr(ScreenAttr::kWidth),
                              GetScreenAttr(ScreenAttr::kHeight));
      *owned = true;
      break;
    default:
      return ERR_WRONGUSAGE;
  }
  return *out != nullptr ? 0 : ERR_MEM;
}

}  // namespace qv
