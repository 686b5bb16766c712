// The anim library's table.
#include "libs/anim/commands.h"
#include "libs/libraries.h"
#include "media/anims.h"

namespace qv {

namespace {

// Each row pairs a script command name with its handler, and the null row ends the table.
const qvLibraryRow kCommands[] = {
    {"LoadAnim", cmd::LoadAnim},
    {"CreateAnim", cmd::CreateAnim},
    {"CopyAnim", cmd::CopyAnim},
    {"FreeAnim", cmd::FreeAnim},
    {"IsAnim", cmd::IsAnim},
    {"PlayAnim", cmd::PlayAnim},
    {"PlayAnimDisk", cmd::PlayAnimDisk},
    {"DisplayAnimFrame", cmd::DisplayAnimFrame},
    {"GetAnimFrame", cmd::GetAnimFrame},
    {"LoadAnimFrame", cmd::LoadAnimFrame},
    {"ScaleAnim", cmd::ScaleAnim},
    {"ModifyAnimFrames", cmd::ModifyAnimFrames},
    {"SetAnimFrameDelay", cmd::SetAnimFrameDelay},
    {"SelectAnim", cmd::SelectAnim},
    {"SaveAnim", cmd::SaveAnim},
    {"BeginAnimStream", cmd::BeginAnimStream},
    {"WriteAnimFrame", cmd::WriteAnimFrame},
    {"FinishAnimStream", cmd::FinishAnimStream},
    {nullptr, nullptr},
};

// Opening the library registers the anim object list and returns that step's code.
int32_t OpenAnim(qvScriptState*) { return OpenAnimObjects(); }

}  // namespace

const qvLibrary kAnimLibrary{"anim", kCommands, nullptr, OpenAnim};

// Teardown frees every anim that is still loaded.
void FreeAnimLibrary(qvScriptState* L) { FreeAllAnims(L); }

}  // namespace qv
