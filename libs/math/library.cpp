// The math library's table: its commands, PI, and the seeding of both random generators.
#include <cstdlib>
#include <ctime>
#include <string>

#include "base/random.h"
#include "base/support.h"
#include "libs/libraries.h"
#include "libs/math/commands.h"
#include "platform/desktop.h"

namespace qv {

namespace {

// Each row pairs the name a script calls with its command function, and the all-null row marks the
// end of the table.
const qvLibraryRow kCommands[] = {
    {"Abs", cmd::Abs},         {"Sin", cmd::Sin},
    {"Cos", cmd::Cos},         {"Tan", cmd::Tan},
    {"ASin", cmd::ASin},       {"ACos", cmd::ACos},
    {"ATan", cmd::ATan},       {"ATan2", cmd::ATan2},
    {"Ceil", cmd::Ceil},       {"Floor", cmd::Floor},
    {"Mod", cmd::Mod},         {"FrExp", cmd::FrExp},
    {"LdExp", cmd::LdExp},     {"Sqrt", cmd::Sqrt},
    {"Min", cmd::Min},         {"Max", cmd::Max},
    {"Log", cmd::Log},         {"Ld", cmd::Ld},
    {"Ln", cmd::Ln},           {"Exp", cmd::Exp},
    {"Deg", cmd::Deg},         {"Pow", cmd::Pow},
    {"Rad", cmd::Rad},         {"Rnd", cmd::Rnd},
    {"RndF", cmd::RndF},       {"Add", cmd::Add},
    {"Sub", cmd::Sub},         {"Div", cmd::Div},
    {"Mul", cmd::Mul},         {"Round", cmd::Round},
    {"Int", cmd::Int},         {"Frac", cmd::Frac},
    {"Shr", cmd::Shr},         {"Shl", cmd::Shl},
    {"Rt", cmd::Rt},           {"Wrap", cmd::Wrap},
    {"Limit", cmd::Limit},     {"BitSet", cmd::BitSet},
    {"BitTest", cmd::BitTest}, {"BitClear", cmd::BitClear},
    {"BitXor", cmd::BitXor},   {"BitComplement", cmd::BitComplement},
    {"Sgn", cmd::Sgn},         {"Sar", cmd::Sar},
    {"Ror", cmd::Ror},         {"Rol", cmd::Rol},
    {"Cast", cmd::Cast},       {"Hypot", cmd::Hypot},
    {nullptr, nullptr},
};

// PI is the library's only named constant, and the empty row ends the list.
constexpr qvLibraryConstant kConstants[] = {
    {"PI", nullptr, 3.141592653589793},
    {},
};

// Both generators start from the time, so runs differ; QV_RANDOM_SEED (a number) fixes the seed,
// so that a test can replay the draws.
int32_t Open(qvScriptState*) {
  // The current time, cut to 32 bits, is the seed unless the environment gives a usable one.
  auto seed = static_cast<uint32_t>(std::time(nullptr));
  std::string given;
  if (GetEnvVar("QV_RANDOM_SEED", &given) && !given.empty()) {
    char* end = nullptr;
    // The number is read in base 10 and accepted only when every character was used, so "12x" or a
    // trailing space keeps the time seed. Values wider than 32 bits are cut to their low 32 bits,
    // so 4294967297 seeds with 1.
    unsigned long long value = std::strtoull(given.c_str(), &end, 10);
    if (end != nullptr && *end == '\0') seed = static_cast<uint32_t>(value);
  }
  // Both generators get the same seed, so the one variable replays the draws of both.
  SeedRandom(seed);
  SeedRandom48(seed);
  return 0;
}

}  // namespace

// Binds the name "math" to the command table, the constant table and Open.
const qvLibrary kMathLibrary{"math", kCommands, kConstants, Open};

}  // namespace qv
