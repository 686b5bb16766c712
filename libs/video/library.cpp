// The video library's table: the commands and the driver constants.
#include "libs/libraries.h"
#include "libs/video/commands.h"
#include "media/videos.h"

namespace qv {

namespace {

// Script names paired with their handlers; the {nullptr, nullptr} row ends the table, so a new
// command belongs above it.
const qvLibraryRow kCommands[] = {
    {"OpenVideo", cmd::OpenVideo},
    {"CloseVideo", cmd::CloseVideo},
    {"PlayVideo", cmd::PlayVideo},
    {"StopVideo", cmd::StopVideo},
    {"PauseVideo", cmd::PauseVideo},
    {"ResumeVideo", cmd::ResumeVideo},
    {"SeekVideo", cmd::SeekVideo},
    {"IsVideo", cmd::IsVideo},
    {"SetVideoVolume", cmd::SetVideoVolume},
    {"IsVideoPlaying", cmd::IsVideoPlaying},
    {"ForceVideoDriver", cmd::ForceVideoDriver},
    {"DumpVideo", cmd::DumpVideo},
    {"SetVideoSize", cmd::SetVideoSize},
    {"SetVideoPosition", cmd::SetVideoPosition},
    {"GetVideoFrame", cmd::GetVideoFrame},
    {nullptr, nullptr},
};

// The two driver values as script constants; the empty row ends the list, so new constants go
// before it.
constexpr qvLibraryConstant kConstants[] = {
    {"VIDDRV_OS", nullptr, kVideoDriverOs},
    {"VIDDRV_QUILLVANE", nullptr, kVideoDriverInternal},
    {},
};

// The library's open hook: it ignores the script state and returns what OpenVideoObjects reports.
int32_t OpenVideo(qvScriptState*) { return OpenVideoObjects(); }

}  // namespace

const qvLibrary kVideoLibrary{"video", kCommands, kConstants, OpenVideo};

// Frees every video object held for the given script state.
void FreeVideoLibrary(qvScriptState* L) { FreeAllVideos(L); }

}  // namespace qv
