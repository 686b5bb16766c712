// The entry points of the vector graphics plugin (vectorgfx.qvp). The player loads every plugin
// when it starts; this one opens its geometry engine, beside it, at the first request that needs
// it, so that an applet that draws no path never loads cairo or the window system's libraries.
// The plugin itself uses nothing of the C++ runtime (no strings, no exceptions, no std::call_once)
// and is linked only against what it uses: loading it at every start then maps this one small
// file instead of the C++ runtime and the unwinder as well.
#include <dlfcn.h>
#include <pthread.h>

#include <climits>
#include <cstring>

#include "engine.h"
#include "qv_plugin.h"

namespace {

constexpr char kEngineFile[] = "vectorgfx-engine.so";

pthread_once_t gOnce = PTHREAD_ONCE_INIT;
const vgfx::EngineTable* gEngine = nullptr;

const vgfx::EngineTable* Engine();

// Opens the engine that lies beside this plugin's file; gEngine stays null when that fails.
void OpenEngine() {
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&Engine), &self) == 0 || self.dli_fname == nullptr) return;
  const char* slash = std::strrchr(self.dli_fname, '/');
  const size_t dirLength = slash == nullptr ? 0 : size_t(slash - self.dli_fname) + 1;
  char path[PATH_MAX];
  if (dirLength + sizeof kEngineFile > sizeof path) return;
  std::memcpy(path, self.dli_fname, dirLength);
  std::memcpy(path + dirLength, kEngineFile, sizeof kEngineFile);
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return;
  auto get = reinterpret_cast<const vgfx::EngineTable* (*)()>(
      dlsym(handle, "VectorGraphicsEngine"));
  if (get != nullptr) gEngine = get();
}

// The engine, or null when it cannot be opened (every request then fails as a refused one).
const vgfx::EngineTable* Engine() {
  pthread_once(&gOnce, OpenEngine);
  return gEngine;
}

}  // namespace

QV_PLUGIN_EXPORT int32_t InitPlugin(qvPluginInit* init, const qvPluginApi* api, const char*) {
  if (api == nullptr || api->version < QV_PLUGIN_VERSION) return 0;
  init->capabilities = QV_CAP_VECTOR;
  init->version = 1;
  init->revision = 0;
  init->name = "Vector graphics";
  init->moduleName = "vectorgfx";
  init->author = "The Quillvane project";
  init->description = "Vector paths filled, stroked and measured through cairo";
  init->copyright = "";
  init->url = "";
  init->date = "";
  init->settings = "";
  init->helpFile = "";
  return 1;
}

// Fonts exist only once the engine is open; closing opens nothing.
QV_PLUGIN_EXPORT void ClosePlugin() {
  if (gEngine != nullptr) gEngine->freeAllFonts();
}

QV_PLUGIN_EXPORT int32_t GetPathExtents(qvPathExtentsRequest* request) {
  const vgfx::EngineTable* e = Engine();
  return e != nullptr ? e->pathExtents(request) : 0;
}
QV_PLUGIN_EXPORT int32_t DrawPath(qvDrawPathRequest* request) {
  const vgfx::EngineTable* e = Engine();
  return e != nullptr ? e->drawPathCoverage(request) : 0;
}
QV_PLUGIN_EXPORT int32_t TranslatePath(qvTranslatePathRequest* request) {
  const vgfx::EngineTable* e = Engine();
  return e != nullptr ? e->translateStream(request) : 0;
}
QV_PLUGIN_EXPORT int32_t GetCurrentPoint(qvCurrentPointRequest* request) {
  const vgfx::EngineTable* e = Engine();
  return e != nullptr ? e->currentPoint(request) : 0;
}
QV_PLUGIN_EXPORT int32_t CreateVectorFont(const qvVectorFontFace* face) {
  const vgfx::EngineTable* e = Engine();
  return e != nullptr ? e->createFont(face) : 0;
}
QV_PLUGIN_EXPORT void FreeVectorFont(int32_t font) {
  if (gEngine != nullptr) gEngine->freeFont(font);
}
QV_PLUGIN_EXPORT int32_t OpenFont() { return 0; }
QV_PLUGIN_EXPORT int32_t CloseFont() { return 0; }
