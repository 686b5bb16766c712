// The transitionfx library's table: its ten commands and the effect names.
#include <vector>

#include "libs/libraries.h"
#include "libs/transitionfx/commands.h"
#include "transitions/transitions.h"

namespace qv {

namespace {

const qvLibraryRow kCommands[] = {
    {"DisplayTransitionFX", cmd::DisplayTransitionFX},
    {"DisplayBrushFX", cmd::DisplayBrushFX},
    {"DisplayTextObjectFX", cmd::DisplayTextObjectFX},
    {"DisplayBGPicPartFX", cmd::DisplayBGPicPartFX},
    {"ShowLayerFX", cmd::ShowLayerFX},
    {"HideLayerFX", cmd::HideLayerFX},
    {"RemoveLayerFX", cmd::RemoveLayerFX},
    {"ClearScreen", cmd::ClearScreen},
    {"UndoFX", cmd::UndoFX},
    {"GetRandomFX", cmd::GetRandomFX},
    {nullptr, nullptr},
};

// The 139 effect names, the four scroll aliases, RANDOMEFFECT and RANDOMPARAMETER: built once
// from the effect table, so that the names live in one place.
const qvConstantRow* Constants() {
  static const std::vector<qvConstantRow> rows = [] {
    std::vector<qvConstantRow> r;
    r.reserve(FXEffectNames().size() + 3);  // one block, not nine that grow into each other
    for (const qvFXName& n : FXEffectNames()) r.push_back({n.name, nullptr, double(n.id)});
    r.push_back({"RANDOMEFFECT", nullptr, double(kFXRandomEffect)});
    r.push_back({"RANDOMPARAMETER", nullptr, double(kFXRandomParameter)});
    r.push_back({nullptr, nullptr, 0});
    return r;
  }();
  return rows.data();
}

}  // namespace

const qvLibrary kTransitionFxLibrary{"transitionfx", kCommands, Constants(), nullptr};

}  // namespace qv
