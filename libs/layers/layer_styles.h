// The style application of the layers library, for its commands and its move lists: (layer,
// style table) pairs applied as SetLayerStyle applies them, a layer moved to a place and frame,
// and a layer's filter slots as the list GetLayerStyle gives.
#pragma once

#include <cstdint>

#include "display/show.h"
#include "layers/layers.h"

namespace qv::cmd {

// The pairs at stack indices 1 and 2, 3 and 4 .. count: the guard, each layer (or member of a
// group) restyled until the first error, what changed recorded in the batch list and refreshed
// once. fromMove: the batch list belongs to a move list, which resets and flushes it itself.
// 0 or an error code.
int ApplyLayerStyle(qvScriptState* L, int count, bool fromMove);

}  // namespace qv::cmd
