// fontconfig's table of functions, filled on the first use.
#include "platform/os/fontconfig_library.h"

#include <dlfcn.h>

#include "platform/os/lazy_library.h"

namespace qv {

namespace {

// Each function from the library; false when one is missing.
bool LoadFontconfigInto(qvFontconfig* functions) {
  void* library = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  bool all = true;
#define QV_FONTCONFIG_FIND(name) all = FindFunction(library, #name, &functions->name) && all;
  QV_FONTCONFIG_FUNCTIONS(QV_FONTCONFIG_FIND)
#undef QV_FONTCONFIG_FIND
  return all && functions->FcInit();
}

constinit qvLazyTable<qvFontconfig> gFontconfig(nullptr);

}  // namespace

const qvFontconfig* LoadFontconfig() {
  return gFontconfig.Load(LoadFontconfigInto) ? gFontconfig.Get() : nullptr;
}

}  // namespace qv
