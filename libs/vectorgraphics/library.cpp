// The vectorgraphics library's table: paths built segment by segment, the path style, and the
// geometry and drawing that the vector graphics plugin does for them.
#include "display/path_render.h"
#include "display/paths.h"
#include "libs/libraries.h"
#include "libs/vectorgraphics/commands.h"

namespace qv {

namespace {

// Script name to command function. The null row marks the end.
const qvLibraryRow kCommands[] = {
    {"MoveTo", cmd::MoveTo},
    {"LineTo", cmd::LineTo},
    {"CurveTo", cmd::CurveTo},
    {"RelMoveTo", cmd::RelMoveTo},
    {"RelLineTo", cmd::RelLineTo},
    {"RelCurveTo", cmd::RelCurveTo},
    {"DrawPath", cmd::DrawPath},
    {"StartPath", cmd::StartPath},
    {"StartSubPath", cmd::StartSubPath},
    {"ClosePath", cmd::ClosePath},
    {"AddArcToPath", cmd::AddArcToPath},
    {"AddCircleToPath", cmd::AddCircleToPath},
    {"AddEllipseToPath", cmd::AddEllipseToPath},
    {"AddBoxToPath", cmd::AddBoxToPath},
    {"SetLineJoin", cmd::SetLineJoin},
    {"SetLineCap", cmd::SetLineCap},
    {"SetDash", cmd::SetDash},
    {"SetFillRule", cmd::SetFillRule},
    {"FreePath", cmd::FreePath},
    {"ClearPath", cmd::ClearPath},
    {"IsPathEmpty", cmd::IsPathEmpty},
    {"GetCurrentPoint", cmd::GetCurrentPoint},
    {"GetPathExtents", cmd::GetPathExtents},
    {"CopyPath", cmd::CopyPath},
    {"AppendPath", cmd::AppendPath},
    {"AddTextToPath", cmd::AddTextToPath},
    {"TranslatePath", cmd::TranslatePath},
    {"NormalizePath", cmd::NormalizePath},
    {"ForcePathUse", cmd::ForcePathUse},
    {nullptr, nullptr},
};

// Each group's numbers start at 0, and these are the values that SetLineJoin, SetLineCap and
// SetFillRule receive. The empty row ends the table.
constexpr qvLibraryConstant kConstants[] = {
    {"JOINMITER", nullptr, 0},       {"JOINROUND", nullptr, 1},       {"JOINBEVEL", nullptr, 2},
    {"CAPBUTT", nullptr, 0},         {"CAPROUND", nullptr, 1},        {"CAPSQUARE", nullptr, 2},
    {"FILLRULEWINDING", nullptr, 0}, {"FILLRULEEVENODD", nullptr, 1}, {},
};

// Resets the shared path style and turns forced path use off before the paths are registered. The
// result is RegisterPaths' code.
int32_t OpenVectorGraphics(qvScriptState*) {
  ResetPathStyle();
  SetForcePathUse(false);
  return RegisterPaths();
}

}  // namespace

const qvLibrary kVectorGraphicsLibrary{"vectorgraphics", kCommands, kConstants, OpenVectorGraphics};

// Turns forced path use off and frees every path held for this state.
void FreeVectorGraphicsLibrary(qvScriptState* L) {
  SetForcePathUse(false);
  FreeAllPaths(L);
}

}  // namespace qv
