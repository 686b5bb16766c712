// The plug of the videos, which stand above the display code: the video objects register one
// record at their library's open, and the display code asks through it whether a video covers a
// display or a point, and tells the videos when a display is redrawn, rescaled, closed, opened
// again or freed. Until one is registered no video plays anywhere and the calls do nothing.
#pragma once

#include <cstdint>

namespace qv {

struct qvDisplay;

struct qvVideoHooks {
  // A playing, paused or ended video shows on the display.
  bool (*isVideoOnDisplay)(const qvDisplay* display);
  // Such a video covers the window pixel (x, y) (its right and bottom edges excluded).
  bool (*isVideoAtPoint)(const qvDisplay* display, int32_t x, int32_t y);
  // The display goes: its videos are stopped and leave it.
  void (*detach)(qvDisplay* display);
  // Its scale changed: its videos take their window rectangles anew.
  void (*rescale)(qvDisplay* display);
  // Its window closed: its videos are suspended. Open again: they go on as they were.
  void (*suspend)(qvDisplay* display);
  void (*resume)(qvDisplay* display);
  // Its picture was drawn over its videos: their last frames are drawn again.
  void (*refresh)(qvDisplay* display);
};

// Null: back to the record that knows no video.
void SetVideoHooks(const qvVideoHooks* hooks);
const qvVideoHooks& VideoHooks();

}  // namespace qv
