/* A library plugin for the memory tests: heapuse.inuse() gives the bytes the process's heap has
 * handed out and not had back, the small blocks of every arena (mallinfo2's uordblks) and the
 * large ones the allocator maps on their own (hblkhd), so that a script can watch its memory
 * from round to round whichever way a block was made. */
#define _GNU_SOURCE
#include <malloc.h>

#include "qv_plugin.h"

static const qvPluginApi* api;

#define SERVICE(SLOT, Name) QV_SERVICE(api, SLOT, qvFn_##Name)

static int32_t InUse(qvPluginState* L) {
  struct mallinfo2 info = mallinfo2();
  SERVICE(VMPUSHNUMBER, VmPushNumber)(L, (double)(info.uordblks + info.hblkhd));
  return 1;
}

static const qvPluginCommand commands[] = {{"InUse", InUse}, {NULL, NULL}};
static const qvPluginConstant constants[] = {{NULL, NULL, 0}};

QV_PLUGIN_EXPORT int32_t InitPlugin(qvPluginInit* init, const qvPluginApi* host, const char* path) {
  (void)path;
  api = host;
  if (host->version != QV_PLUGIN_VERSION) return 0;
  init->capabilities = QV_CAP_LIBRARY;
  init->version = 1;
  init->revision = 0;
  init->name = "Heap use";
  init->moduleName = "heapuse";
  init->description = "The heap in use, for memory tests";
  return 1;
}
QV_PLUGIN_EXPORT void ClosePlugin(void) {}
QV_PLUGIN_EXPORT const char* GetBaseTable(void) { return "heapuse"; }
QV_PLUGIN_EXPORT const qvPluginCommand* GetCommands(void) { return commands; }
QV_PLUGIN_EXPORT const qvPluginConstant* GetConstants(void) { return constants; }
QV_PLUGIN_EXPORT int32_t InitLibrary(qvPluginState* L) {
  (void)L;
  return 0;
}
QV_PLUGIN_EXPORT void FreeLibrary(qvPluginState* L) { (void)L; }
