// Playing an anim on the display: frame after frame at its place, each over the background the
// anim covered, blocking until the end (or a break) or as an asynchronous drawing object that the
// script steps. Script thread only.
#pragma once

#include <cstdint>

#include "core/registry.h"

namespace qv {

struct qvScriptState;

struct qvAnimPlayRequest {
  qvObjectId id{0, nullptr};
  int32_t x = 0, y = 0;  // special positions allowed
  // NORMALSPEED (-1) 60 ms a frame, FASTSPEED (-2) none, SLOWSPEED (-3) 160 ms, DEFAULTSPEED (-4)
  // each frame's own delay, another negative value none, n: n x 20 ms.
  int32_t speed = 0;
  int32_t times = 1;  // 0: endless
  bool async = false;
};

// The wait after a frame in milliseconds, or -1 for the frames' own delays.
int32_t AnimPlayFrameMs(int32_t speed);

// Refused while drawing goes elsewhere than the display (ERR_SELECTBG, ERR_ENDDOUBLEBUFFER,
// ERR_SELECTANIM, ERR_SELECTBRUSH, ERR_SELECTMASK, ERR_SELECTALPHACHANNEL), by the finder
// (ERR_FINDANIM), for an anim without frames (ERR_ANIMFRAME). With layers on the anim plays as a
// new top layer, which stays on the last frame (an async play keeps it from being removed). The
// anim is in use (ERR_LOCKEDOBJ for changes) until the play ends. Async: *handle gets the drawing
// object's id. 0 or an error code; a break's code.
int32_t PlayAnimCore(qvScriptState* L, const qvAnimPlayRequest& request, qvObjectId* handle);

}  // namespace qv
