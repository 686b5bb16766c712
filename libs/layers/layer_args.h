// What the layer commands share in reading their arguments: a layer argument (a position or a
// name) and the guard with the display and the BGPic whose layers a command addresses.
#pragma once

#include "base/errors.h"
#include "display/displays.h"
#include "layers/layers.h"
#include "vm/vm.h"

namespace qv::cmd {

inline qvLayerArg ReadLayerArg(qvScriptState* L, int index) {
  qvLayerArg arg{qvLayerArg::kOther, 0.0, nullptr, index};
  switch (VmType(L, index)) {
    case kTypeNumber:
      arg.kind = qvLayerArg::kNumber;
      arg.number = VmToNumber(L, index);
      break;
    case kTypeString:
      arg.kind = qvLayerArg::kName;
      arg.name = VmToString(L, index);
      break;
    default:
      break;
  }
  return arg;
}

// The guard, with the display and the BGPic whose layers the command addresses.
inline int Guard(qvDisplay** display, qvBGPic** bgpic) {
  *display = CurrentDisplay();
  int code = CheckLayerGuard(*display);
  if (code != 0) return code;
  *bgpic = CurrentLayerBGPic(*display);
  return *bgpic != nullptr ? 0 : ERR_WRONGUSAGE;
}

// The guard, then the one layer that the argument names.
inline int GuardedLayer(const qvLayerArg& arg, qvBGPic** bgpic, qvLayer** layer) {
  qvDisplay* d = nullptr;
  int code = Guard(&d, bgpic);
  return code != 0 ? code : ResolveLayer(*bgpic, arg, layer);
}

}  // namespace qv::cmd
