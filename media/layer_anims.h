// The anims CreateLayer makes: frames of one colour shown as a new anim layer, the anim hidden
// from the script and living exactly as long as the layer that shows it. Script thread only.
#pragma once

#include <cstdint>

namespace qv {

struct qvScriptState;

struct qvLayerAnimRequest {
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t frames = 1;
  uint32_t colour = 0;
  bool mask = false, alpha = false;  // all visible, or all transparent with `clear`
  bool clear = false;
};

// The anim made and shown at x, y on frame 1 (a masked one keyed by 0xAFC0DE). ERR_BADDIMENSIONS
// for a size below 1, ERR_WRONGUSAGE for no frames or a mask with an alpha channel, ERR_MEM and
// the showing's codes, with nothing left behind.
int32_t CreateLayerAnim(qvScriptState* L, const qvLayerAnimRequest& request);

}  // namespace qv
