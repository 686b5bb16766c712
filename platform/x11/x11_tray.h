// The tray icon on an X display, by the freedesktop system tray protocol: a small window of the
// player's own shows the picture (scaled to the size the tray gives it, over the tray's
// background), carries the tooltip as its name, and is handed to the tray that owns the
// "_NET_SYSTEM_TRAY_S<screen>" selection, which embeds it (XEmbed). Without a tray the icon waits
// unshown and docks when a tray announces itself; a tray that goes away leaves it waiting again.
// One connection of its own, whose events one thread reads. Built where Xlib is found. Any thread.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

// Shows the picture (width x height ARGB words, top row first, copied) as the tray icon with the
// tooltip, in place of the one shown before. `clicked` is called on the tray's thread for every
// release of the left button on the icon. False when no X display opens (DISPLAY unset, no
// server): then nothing is shown.
bool X11ShowTrayIcon(const uint32_t* argb, int32_t width, int32_t height,
                     const std::string& tooltip, void (*clicked)());
// Takes the icon away (the tray sees its window go). Nothing when none is shown.
void X11RemoveTrayIcon();
// Takes the icon away, ends the thread and closes the connection (platform shutdown).
void CloseX11Tray();

}  // namespace qv
