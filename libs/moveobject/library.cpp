// The moveobject library's table: its five commands and the effects of a move.
#include "display/move_steps.h"
#include "libs/libraries.h"
#include "libs/moveobject/commands.h"

namespace qv {

namespace {

// Names MoveBrush, MoveTextObject, MoveLayer, MoveAnim and MoveSprite to their commands; the
// all-null row ends the table.
const qvLibraryRow kCommands[] = {
    {"MoveBrush", cmd::MoveBrush},   {"MoveTextObject", cmd::MoveTextObject},
    {"MoveLayer", cmd::MoveLayer},   {"MoveAnim", cmd::MoveAnim},
    {"MoveSprite", cmd::MoveSprite}, {nullptr, nullptr},
};

// Exposes the move effects by name with their kMove values; the empty row ends the list.
constexpr qvLibraryConstant kConstants[] = {
    {"BOUNCE", nullptr, kMoveBounce},         {"SMOOTHOUT", nullptr, kMoveSmoothOut},
    {"DAMPED", nullptr, kMoveDamped},         {"SINE", nullptr, kMoveSine},
    {"BIGSINE", nullptr, kMoveBigSine},       {"LOWERCURVE", nullptr, kMoveLowerCurve},
    {"UPPERCURVE", nullptr, kMoveUpperCurve}, {},
};

}  // namespace

// No open function is given, so loading this library needs no setup step.
const qvLibrary kMoveObjectLibrary{"moveobject", kCommands, kConstants, nullptr};

}  // namespace qv
