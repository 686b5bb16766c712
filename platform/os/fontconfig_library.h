// fontconfig, loaded on its first use (the font requester's list, the font folders, system
// fonts): linked directly it would be loaded, with its dependencies, by every run. One table
// serves every caller.
#pragma once

#include <fontconfig/fontconfig.h>

namespace qv {

// The fontconfig functions the player calls: X(function).
#define QV_FONTCONFIG_FUNCTIONS(X) \
  X(FcConfigGetFontDirs)           \
  X(FcConfigSubstitute)            \
  X(FcDefaultSubstitute)           \
  X(FcFontList)                    \
  X(FcFontMatch)                   \
  X(FcFontSetDestroy)              \
  X(FcInit)                        \
  X(FcObjectSetAdd)                \
  X(FcObjectSetCreate)             \
  X(FcObjectSetDestroy)            \
  X(FcPatternAddInteger)           \
  X(FcPatternAddString)            \
  X(FcPatternCreate)               \
  X(FcPatternDestroy)              \
  X(FcPatternGetInteger)           \
  X(FcPatternGetString)            \
  X(FcStrListDone)                 \
  X(FcStrListNext)

struct qvFontconfig {
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument names a member
#define QV_FONTCONFIG_MEMBER(name) decltype(&::name) name;
  QV_FONTCONFIG_FUNCTIONS(QV_FONTCONFIG_MEMBER)
#undef QV_FONTCONFIG_MEMBER
};

// The table, loaded and initialised (FcInit) on the first call; null when the library, one of its
// functions or its configuration is missing.
const qvFontconfig* LoadFontconfig();

}  // namespace qv
