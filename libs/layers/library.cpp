// The layers library's table. Its open plugs the layer system into the core, which the display
// code and the image engine ask through, and makes the batch list its commands collect in.
#include "layers/layers.h"
#include "layers/move_lists.h"
#include "libs/layers/commands.h"
#include "libs/libraries.h"

namespace qv {

namespace {

// Maps each script name to its handler; SetLayerLight and SetLayerTint share one handler, and the
// row of two nulls ends the table.
const qvLibraryRow kCommands[] = {
    {"Undo", cmd::Undo},
    {"EnableLayers", cmd::EnableLayers},
    {"DisableLayers", cmd::DisableLayers},
    {"SwapLayers", cmd::SwapLayers},
    {"InsertLayer", cmd::InsertLayer},
    {"ShowLayer", cmd::ShowLayer},
    {"HideLayer", cmd::HideLayer},
    {"RemoveLayer", cmd::RemoveLayer},
    {"SetLayerTransparency", cmd::SetLayerTransparency},
    {"SetLayerLight", cmd::SetLayerTint},
    {"SetLayerTint", cmd::SetLayerTint},
    {"FreeLayers", cmd::FreeLayers},
    {"NextFrame", cmd::NextFrame},
    {"SetLayerName", cmd::SetLayerName},
    {"DumpLayers", cmd::DumpLayers},
    {"ScaleLayer", cmd::ScaleLayer},
    {"RotateLayer", cmd::RotateLayer},
    {"SetLayerStyle", cmd::SetLayerStyle},
    {"GetLayerStyle", cmd::GetLayerStyle},
    {"TransformLayer", cmd::TransformLayer},
    {"SetLayerAnchor", cmd::SetLayerAnchor},
    {"LayerExists", cmd::LayerExists},
    {"SetLayerZPos", cmd::SetLayerZPos},
    {"TranslateLayer", cmd::TranslateLayer},
    {"SelectLayer", cmd::SelectLayer},
    {"CreateLayer", cmd::CreateLayer},
    {"ModifyLayerFrames", cmd::ModifyLayerFrames},
    {"GetLayerAtPos", cmd::GetLayerAtPos},
    {"SetLayerShadow", cmd::SetLayerShadow},
    {"SetLayerFilter", cmd::SetLayerFilter},
    {"SetLayerBorder", cmd::SetLayerBorder},
    {"LayerToFront", cmd::LayerToFront},
    {"LayerToBack", cmd::LayerToBack},
    {"AddMove", cmd::AddMove},
    {"ClearMove", cmd::ClearMove},
    {"DoMove", cmd::DoMove},
    {"Collision", cmd::Collision},
    {nullptr, nullptr},
};

// The layer system opens first; move lists open only when that returned 0, and the first non-zero
// code is returned. The script state is not used.
int32_t OpenLayers(qvScriptState*) {
  int32_t code = OpenLayerSystem();
  return code != 0 ? code : OpenMoveLists();
}

}  // namespace

const qvLibrary kLayersLibrary{"layers", kCommands, nullptr, OpenLayers};

// Closes in the reverse order of OpenLayers: move lists are freed before the layer system closes.
void FreeLayersLibrary() {
  FreeAllMoveLists();
  CloseLayerSystem();
}

}  // namespace qv
