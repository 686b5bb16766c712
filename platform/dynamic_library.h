// Dynamic libraries: plugins opened by path with every symbol bound at once and kept to
// themselves, their entry points found by name. Any thread.
#pragma once

#include <cstddef>

namespace qv {

struct qvDynamicLibrary;

// Opens the shared object (dlopen with RTLD_NOW | RTLD_LOCAL): the library, or null when it is
// not one, cannot be bound, or does not exist. *reason (when given) gets the loader's text (a
// static buffer of the calling thread, valid until its next call).
qvDynamicLibrary* OpenDynamicLibrary(const char* path, const char** reason = nullptr);
// The address of the exported symbol, or null.
void* FindLibrarySymbol(qvDynamicLibrary* library, const char* name);
// Closes the library (null is ignored).
void CloseDynamicLibrary(qvDynamicLibrary* library);

}  // namespace qv
