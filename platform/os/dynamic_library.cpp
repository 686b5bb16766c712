#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <cstdio>

namespace qv {

qvDynamicLibrary* OpenDynamicLibrary(const char* path, const char** reason) {
  // dlopen of a name without a slash searches the library path: a plugin is a file we name.
  thread_local char text[512];
  if (path == nullptr || path[0] != '/') {
    std::snprintf(text, sizeof text, "%s: not a full path", path != nullptr ? path : "");
    if (reason != nullptr) *reason = text;
    return nullptr;
  }
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    std::snprintf(text, sizeof text, "%s", error != nullptr ? error : "");
    if (reason != nullptr) *reason = text;
  }
  return static_cast<qvDynamicLibrary*>(handle);
}

void* FindLibrarySymbol(qvDynamicLibrary* library, const char* name) {
  if (library == nullptr) return nullptr;
  return dlsym(library, name);
}

void CloseDynamicLibrary(qvDynamicLibrary* library) {
  if (library != nullptr) dlclose(library);
}

}  // namespace qv
