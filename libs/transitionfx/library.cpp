// The transitionfx library's table: its ten commands and the effect names.
#include <cstring>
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
const qvLibraryConstant* Constants() {
  static const std::vector<qvLibraryConstant> rows = [] {
    std::vector<qvLibraryConstant> r;
    r.reserve(FXEffectNames().size() + 3);  // one block, not nine that grow into each other
    auto add = [&r](const char* name, int32_t id) {
      qvLibraryConstant row{};
      std::strncpy(row.name, name, sizeof row.name - 1);
      row.number = id;
      r.push_back(row);
    };
    for (const qvFXName& n : FXEffectNames()) add(n.name, n.id);
    add("RANDOMEFFECT", kFXRandomEffect);
    add("RANDOMPARAMETER", kFXRandomParameter);
    r.emplace_back();
    return r;
  }();
  return rows.data();
}

}  // namespace

const qvLibrary kTransitionFxLibrary{"transitionfx", kCommands, Constants(), nullptr};

}  // namespace qv
