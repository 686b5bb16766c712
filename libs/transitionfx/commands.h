// The transitionfx library's commands: objects shown, layers hidden or removed, the screen
// cleared and objects undone through a transition effect.
#pragma once

#include <cstdint>

namespace qv {

struct qvScriptState;

namespace cmd {

int32_t DisplayTransitionFX(qvScriptState* L);
int32_t DisplayBrushFX(qvScriptState* L);
int32_t DisplayTextObjectFX(qvScriptState* L);
int32_t DisplayBGPicPartFX(qvScriptState* L);
int32_t ShowLayerFX(qvScriptState* L);
int32_t HideLayerFX(qvScriptState* L);
int32_t RemoveLayerFX(qvScriptState* L);
int32_t ClearScreen(qvScriptState* L);
int32_t UndoFX(qvScriptState* L);
int32_t GetRandomFX(qvScriptState* L);

}  // namespace cmd

}  // namespace qv
