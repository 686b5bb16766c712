// The command handlers of the layers library; library.cpp lists them.
#pragma once

#include <cstdint>

namespace qv {
struct qvScriptState;
}

namespace qv::cmd {

// layer_commands.cpp: switching layers, adding, reordering, removing and inspecting them
int32_t EnableLayers(qvScriptState* L);
int32_t DisableLayers(qvScriptState* L);
int32_t InsertLayer(qvScriptState* L);
int32_t ShowLayer(qvScriptState* L);
int32_t HideLayer(qvScriptState* L);
int32_t RemoveLayer(qvScriptState* L);
int32_t SwapLayers(qvScriptState* L);
int32_t LayerToFront(qvScriptState* L);
int32_t LayerToBack(qvScriptState* L);
int32_t SetLayerZPos(qvScriptState* L);
int32_t TranslateLayer(qvScriptState* L);
int32_t FreeLayers(qvScriptState* L);
int32_t SetLayerName(qvScriptState* L);
int32_t LayerExists(qvScriptState* L);
int32_t GetLayerAtPos(qvScriptState* L);
int32_t DumpLayers(qvScriptState* L);
int32_t SetLayerShadow(qvScriptState* L);
int32_t SetLayerBorder(qvScriptState* L);
int32_t Undo(qvScriptState* L);

// collision_move_commands.cpp: collision tests and move lists
int32_t Collision(qvScriptState* L);
int32_t AddMove(qvScriptState* L);
int32_t ClearMove(qvScriptState* L);
int32_t DoMove(qvScriptState* L);

// style_commands.cpp: layer styles and the commands that restyle layers, CreateLayer, frames
int32_t SetLayerTransparency(qvScriptState* L);
int32_t SetLayerTint(qvScriptState* L);  // SetLayerLight too
int32_t ScaleLayer(qvScriptState* L);
int32_t RotateLayer(qvScriptState* L);
int32_t TransformLayer(qvScriptState* L);
int32_t SetLayerAnchor(qvScriptState* L);
int32_t SetLayerStyle(qvScriptState* L);
int32_t GetLayerStyle(qvScriptState* L);
int32_t SetLayerFilter(qvScriptState* L);
int32_t NextFrame(qvScriptState* L);
int32_t ModifyLayerFrames(qvScriptState* L);
int32_t CreateLayer(qvScriptState* L);
int32_t SelectLayer(qvScriptState* L);

}  // namespace qv::cmd
