// The video library's command handlers.
#pragma once

#include <cstdint>

namespace qv {
// Declared without its definition: every handler below takes only a pointer to it, so this header
// needs nothing more.
struct qvScriptState;
}

namespace qv::cmd {

// Each handler takes the script state and returns an int32_t; library.cpp binds every one to a
// script name of the same spelling.
int32_t OpenVideo(qvScriptState* L);
int32_t CloseVideo(qvScriptState* L);
int32_t PlayVideo(qvScriptState* L);
int32_t StopVideo(qvScriptState* L);
int32_t PauseVideo(qvScriptState* L);
int32_t ResumeVideo(qvScriptState* L);
int32_t SeekVideo(qvScriptState* L);
int32_t IsVideo(qvScriptState* L);
int32_t SetVideoVolume(qvScriptState* L);
int32_t IsVideoPlaying(qvScriptState* L);
int32_t ForceVideoDriver(qvScriptState* L);
int32_t DumpVideo(qvScriptState* L);
int32_t SetVideoSize(qvScriptState* L);
int32_t SetVideoPosition(qvScriptState* L);
int32_t GetVideoFrame(qvScriptState* L);

}  // namespace qv::cmd
