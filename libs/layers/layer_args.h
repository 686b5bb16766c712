// The layer argument that the layers library's commands share: a layer named by its position or
// its name.
#pragma once

#include "layers/layers.h"

namespace qv::cmd {

// The argument at the index as a position (a number), a name (a text) or neither; nothing is
// looked up yet.
qvLayerArg ReadLayerArg(qvScriptState* L, int index);

}  // namespace qv::cmd
