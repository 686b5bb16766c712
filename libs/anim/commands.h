// The command handlers of the anim library; library.cpp lists them.
#pragma once

#include <cstdint>

namespace qv {
struct qvScriptState;
}

namespace qv::cmd {

// anim_commands.cpp: making, copying, freeing, editing and showing anims
int32_t LoadAnim(qvScriptState* L);
int32_t CreateAnim(qvScriptState* L);
int32_t CopyAnim(qvScriptState* L);
int32_t FreeAnim(qvScriptState* L);
int32_t IsAnim(qvScriptState* L);
int32_t ScaleAnim(qvScriptState* L);
int32_t ModifyAnimFrames(qvScriptState* L);
int32_t SetAnimFrameDelay(qvScriptState* L);
int32_t DisplayAnimFrame(qvScriptState* L);
int32_t GetAnimFrame(qvScriptState* L);
int32_t LoadAnimFrame(qvScriptState* L);
int32_t SelectAnim(qvScriptState* L);

// play_commands.cpp: playing
int32_t PlayAnim(qvScriptState* L);
int32_t PlayAnimDisk(qvScriptState* L);

// save_commands.cpp: anim files written whole or frame by frame
int32_t SaveAnim(qvScriptState* L);
int32_t BeginAnimStream(qvScriptState* L);
int32_t WriteAnimFrame(qvScriptState* L);
int32_t FinishAnimStream(qvScriptState* L);

}  // namespace qv::cmd
