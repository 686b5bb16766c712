// Xlib and its extensions by their versioned names, loaded once, never closed: the clipboard's
// connection may live until the process ends.
#define QV_XLIB_NO_REDIRECT
#include "platform/x11/x11_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/os/lazy_library.h"

namespace qv {

namespace {

// Builds the table that lookups start from, with each member a NothingFunction of that member's
// own type.
constexpr qvXlib MakeNothingTable() {
  qvXlib table;
#define QV_XLIB_NOTHING(name) table.name = NothingFunction<decltype(&::name)>();
  QV_XLIB_FUNCTIONS(QV_XLIB_NOTHING)
  QV_XFIXES_FUNCTIONS(QV_XLIB_NOTHING)
  QV_XSHAPE_FUNCTIONS(QV_XLIB_NOTHING)
  QV_XSHM_FUNCTIONS(QV_XLIB_NOTHING)
#undef QV_XLIB_NOTHING
  return table;
}

constexpr qvXlib kNothing = MakeNothingTable();
// constinit holds kNothing before any constructor runs, whichever thread asks first.
constinit qvLazyTable<qvXlib> gTable(&kNothing);

// Each function from the library that defines it; false when one is missing.
bool LoadInto(qvXlib* table) {
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (xlib == nullptr) return false;
  bool all = true;
// The call comes before "&& all", so every name is still looked up after one fails, and one
// missing symbol makes the result false.
#define QV_XLIB_FIND(name) all = FindFunction(library, #name, &table->name) && all;
  // The macro reads "library", which is rebound to each extension's handle before that extension's
  // functions are found.
  void* library = xlib;
  QV_XLIB_FUNCTIONS(QV_XLIB_FIND)
#ifdef QV_HAVE_XFIXES
  library = dlopen("libXfixes.so.3", RTLD_NOW | RTLD_LOCAL);
  // A missing extension fails the whole load, even when every Xlib function was found.
  if (library == nullptr) return false;
  QV_XFIXES_FUNCTIONS(QV_XLIB_FIND)
#endif
#ifdef QV_HAVE_XSHAPE
  library = dlopen("libXext.so.6", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  QV_XSHAPE_FUNCTIONS(QV_XLIB_FIND)
  QV_XSHM_FUNCTIONS(QV_XLIB_FIND)
#endif
#undef QV_XLIB_FIND
  return all;
}

}  // namespace

bool LoadXlib() { return gTable.Load(LoadInto); }

bool OpenOwnConnection(Display** display, int wake[2]) {
  // Checks DISPLAY before loading, so a run without a display never loads the libraries;
  // XOpenDisplay(nullptr) below reads the same variable.
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || name[0] == '\0') return false;
  if (!LoadXlib()) return false;
  Display* opened = XlibFunctions()->XOpenDisplay(nullptr);
  if (opened == nullptr) return false;
  // When the pipe fails, the display is closed and both ends are set to -1, so the caller finds
  // nothing left open.
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    XlibFunctions()->XCloseDisplay(opened);
    wake[0] = wake[1] = -1;
    return false;
  }
  *display = opened;
  return true;
}

const qvXlib* XlibFunctions() { return gTable.Get(); }

}  // namespace qv
