// Anim commands that play anims on the display.
#include "base/errors.h"
#include "base/support.h"
#include "core/args.h"
#include "libs/anim/commands.h"
#include "media/anim_play.h"
#include "media/anims.h"
#include "vm/auxlib.h"
#include "vm/vm.h"

namespace qv::cmd {

// Argument 4 is either a table of speed, times and async, or the speed as a number, with argument
// 5 as times. With a table, missing keys keep the request's own values.
int32_t PlayAnim(qvScriptState* L) {
  CheckArgCount(L, 1, 5);
  qvAnimPlayRequest r;
  r.id = CheckObjectId(L, 1);
  r.x = VmOptInt(L, 2, 0);
  r.y = VmOptInt(L, 3, 0);
  if (VmGetTop(L) >= 4 && VmType(L, 4) == kTypeTable) {
    GetFieldInt(L, 4, "speed", &r.speed, nullptr);
    GetFieldInt(L, 4, "times", &r.times, nullptr);
    GetFieldFlag(L, 4, "async", &r.async, nullptr);
  } else {
    r.speed = VmOptInt(L, 4, 0);
    r.times = VmOptInt(L, 5, 1);
  }
  qvObjectId handle{0, nullptr};
  int32_t code = PlayAnimCore(L, r, &handle);
  if (code != 0) return code;
  // Only an async play gives the script a result: the play's handle as light userdata. Other plays
  // return no results.
  if (!r.async) return 0;
  VmPushLightUserdata(L, handle.handle);
  return 1;
}

// Loads the file under an automatic id, plays it once it is fully loaded, then frees it. The anim
// is freed even when playing fails; the play's error takes precedence over the free's code.
int32_t PlayAnimDisk(qvScriptState* L) {
  CheckArgCount(L, 1, 7);
  const char* file = ResolveLinkedFileArg(L, 1, kLinkedFileFile, nullptr);
  qvAnimPlayRequest r;
  r.x = VmOptInt(L, 2, 0);
  r.y = VmOptInt(L, 3, 0);
  r.speed = VmOptInt(L, 5, 0);
  qvAnimLoadOptions o;
  o.fromDisk = true;
  if (VmGetTop(L) >= 6 && VmType(L, 6) != kTypeNil) {
    const auto word = static_cast<uint32_t>(DoubleToInt32(VmCheckNumber(L, 6)));
    // All 32 bits set means no transparent colour; otherwise only the low 24 bits are kept.
    o.transparentColour = word == 0xFFFFFFFFu ? -1 : int64_t{word & 0xFFFFFF};
  }
  r.times = VmOptInt(L, 7, 1);
  qvAnim* anim = nullptr;
  int32_t code = LoadAnimFile(L, {0, 1}, file, o, &anim);
  if (code != 0) return code;
  r.id = {0, anim->header.handle};
  code = PlayAnimCore(L, r, nullptr);
  const int32_t freed = FreeAnimById(L, r.id, false);
  return code != 0 ? code : freed;
}

}  // namespace qv::cmd
