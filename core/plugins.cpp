/*
 * Finds, loads and registers plugin libraries and answers later questions about them from one
 * linked list of records. ScanPluginDirectory records each ".qvp" file, loading it through
 * LoadPlugin unless the filter holds it back. StartPlugins then passes every record to
 * RegisterPluginLibrary, which wires commands, constants and saver format numbers into the
 * machine. RequirePlugin can load a held-back record later. The lookups, the listing and the image
 * probe read the same list. FreePlugins unloads everything and resets the module's globals, so the
 * list must not be walked by other threads while it runs.
 */
#include "core/plugins.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/support.h"
#include "core/error_table.h"
#include "core/errors.h"
#include "core/vfile.h"
#include "platform/dynamic_library.h"
#include "platform/files.h"
#include "vm/auxlib.h"
#include "vm/vm.h"

namespace qv {

// A library plugin's registration: the rows the machine and the library list read, alive until
// the plugin is unloaded.
struct qvPluginLibrary {
  qvLibrary library;
  // Lower-cased copy of the base table name; the library entry and the machine registration keep
  // its c_str(), so it must not change while the plugin stays loaded.
  std::string name;
  // Ends with a null row; once registration has taken data() this vector must not grow again, or
  // those pointers would dangle.
  std::vector<qvLibraryRow> rows;
};

namespace {

constexpr uint32_t kHostVersion = QV_PLUGIN_VERSION;
constexpr uint32_t kHostRevision = QV_PLUGIN_REVISION;
// Size of full-path and joined-path buffers; a longer path fails GetFullPath or JoinPath instead
// of being cut short.
constexpr size_t kPluginPathSize = 1024;

// Service pointers in slot order. gApi holds addresses inside this array, so filling it after gApi
// is built still reaches the plugins through the same group pointers.
void* gServices[QV_SLOT_COUNT];
void (*gFiller)(void* services[QV_SLOT_COUNT]) = nullptr;
// Cleared by SetPluginServiceFiller, so installing a new filler makes the next PluginHostApi call
// fill the table again.
bool gServicesFilled = false;
// Group pointers in the order of the interface: runtime, attributes, files, pictures, samples,
// requesters, font files, FreeType, the machine, embedded fonts.
const qvPluginApi gApi = {
    kHostVersion,
    kHostRevision,
    {gServices + QV_SLOT_MALLOC, gServices + QV_SLOT_APIGETPLAYERATTRS,
     gServices + QV_SLOT_OPENFILEQ, gServices + QV_SLOT_APIGETPICTUREINFO,
     gServices + QV_SLOT_APIGETSAMPLEDATA, gServices + QV_SLOT_APISYSTEMREQUEST,
     gServices + QV_SLOT_FINDFONTFILEENTRY, gServices + QV_SLOT_FT_INIT_FREETYPE,
     gServices + QV_SLOT_VMGETTOP, gServices + QV_SLOT_FONT_VERASANS},
    {1, 1}};

// Head and tail of the record list; appending at the tail keeps discovery order, which
// registration, demands and lookups all follow.
qvPluginRecord* gHead = nullptr;
qvPluginRecord* gTail = nullptr;
// The first registered plugin with the vector bit; later vector plugins are loaded but never take
// its place.
const qvPluginInfo* gVectorPlugin = nullptr;
bool gDemandLoaded = false;  // a demand has printed its line break

// Every entry point by capability, in the order the bits are checked.
struct EntryRow {
  uint32_t bit;
  const char* name;
  // Byte offset inside qvPluginInfo where the resolved symbol is copied.
  size_t offset;
};
#define QV_ENTRY(bit, name, member) \
  { bit, name, offsetof(qvPluginInfo, member) }
// For array members, each index lies one pointer further on; for example "DrawPath" lands at
// offset(vector) plus one sizeof(void*), that is vector[1].
#define QV_ENTRY_AT(bit, name, array, i) \
  { bit, name, offsetof(qvPluginInfo, array) + (i) * sizeof(void*) }
// LoadPlugin looks up every row whose bit the plugin claims, so one missing symbol of a claimed
// capability fails the whole load.
const EntryRow kEntries[] = {
    QV_ENTRY_AT(QV_CAP_VECTOR, "GetPathExtents", vector, 0),
    QV_ENTRY_AT(QV_CAP_VECTOR, "DrawPath", vector, 1),
    QV_ENTRY_AT(QV_CAP_VECTOR, "TranslatePath", vector, 2),
    QV_ENTRY_AT(QV_CAP_VECTOR, "GetCurrentPoint", vector, 3),
    QV_ENTRY_AT(QV_CAP_VECTOR, "CreateVectorFont", vector, 4),
    QV_ENTRY_AT(QV_CAP_VECTOR, "FreeVectorFont", vector, 5),
    QV_ENTRY_AT(QV_CAP_VECTOR, "OpenFont", vector, 6),
    QV_ENTRY_AT(QV_CAP_VECTOR, "CloseFont", vector, 7),
    QV_ENTRY(QV_CAP_VIDEO, "OpenVideo", openVideo),
    QV_ENTRY(QV_CAP_VIDEO, "CloseVideo", closeVideo),
    QV_ENTRY(QV_CAP_VIDEO, "NextPacket", nextPacket),
    QV_ENTRY(QV_CAP_VIDEO, "FreePacket", freePacket),
    QV_ENTRY(QV_CAP_VIDEO, "DecodeVideoFrame", decodeVideoFrame),
    QV_ENTRY(QV_CAP_VIDEO, "DecodeAudioFrame", decodeAudioFrame),
    QV_ENTRY(QV_CAP_VIDEO, "SeekVideo", seekVideo),
    QV_ENTRY(QV_CAP_VIDEO, "FlushAudio", flushAudio),
    QV_ENTRY(QV_CAP_VIDEO, "FlushVideo", flushVideo),
    QV_ENTRY(QV_CAP_VIDEO, "GetVideoFrames", getVideoFrames),
    QV_ENTRY(QV_CAP_VIDEO, "GetVideoFormat", getVideoFormat),
    QV_ENTRY(QV_CAP_LIBRARY, "GetBaseTable", getBaseTable),
    QV_ENTRY(QV_CAP_LIBRARY, "GetCommands", getCommands),
    QV_ENTRY(QV_CAP_LIBRARY, "GetConstants", getConstants),
    QV_ENTRY(QV_CAP_LIBRARY, "InitLibrary", initLibrary),
    QV_ENTRY(QV_CAP_LIBRARY, "FreeLibrary", freeLibrary),
    QV_ENTRY_AT(QV_CAP_SCRIPT, "GetScript", script, 0),
    QV_ENTRY_AT(QV_CAP_SCRIPT, "FreeScript", script, 1),
    QV_ENTRY(QV_CAP_IMAGE, "IsImage", isImage),
    QV_ENTRY(QV_CAP_IMAGE, "LoadImage", loadImage),
    QV_ENTRY(QV_CAP_IMAGE, "GetImage", getImage),
    QV_ENTRY(QV_CAP_IMAGE, "FreeImage", freeImage),
    QV_ENTRY(QV_CAP_IMAGE, "TransformImage", transformImage),
    QV_ENTRY(QV_CAP_ANIM, "OpenAnim", openAnim),
    QV_ENTRY(QV_CAP_ANIM, "LoadFrame", loadFrame),
    QV_ENTRY(QV_CAP_ANIM, "FreeFrame", freeFrame),
    QV_ENTRY(QV_CAP_ANIM, "GetFrameDelay", getFrameDelay),
    QV_ENTRY(QV_CAP_ANIM, "CloseAnim", closeAnim),
    QV_ENTRY(QV_CAP_SOUND, "OpenStream", openStream),
    QV_ENTRY(QV_CAP_SOUND, "CloseStream", closeStream),
    QV_ENTRY(QV_CAP_SOUND, "SeekStream", seekStream),
    QV_ENTRY(QV_CAP_SOUND, "StreamSamples", streamSamples),
    QV_ENTRY(QV_CAP_SOUND, "GetFormatName", getFormatName),
    QV_ENTRY(QV_CAP_IMAGESAVER, "RegisterImageSaver", registerImageSaver),
    QV_ENTRY(QV_CAP_IMAGESAVER, "SaveImage", saveImage),
    QV_ENTRY_AT(QV_CAP_ANIMSAVER, "RegisterAnimSaver", animSaver, 0),
    QV_ENTRY_AT(QV_CAP_ANIMSAVER, "BeginAnimStream", animSaver, 1),
    QV_ENTRY_AT(QV_CAP_ANIMSAVER, "WriteAnimFrame", animSaver, 2),
    QV_ENTRY_AT(QV_CAP_ANIMSAVER, "FinishAnimStream", animSaver, 3),
    QV_ENTRY(QV_CAP_SAMPLESAVER, "RegisterSampleSaver", registerSampleSaver),
    QV_ENTRY(QV_CAP_SAMPLESAVER, "SaveSample", saveSample),
};
#undef QV_ENTRY
#undef QV_ENTRY_AT
// A plugin whose capabilities share no bit with this mask is refused with ERR_PLUGINTYPE, even
// though all its claimed entries resolved.
constexpr uint32_t kKnownCapabilities = 0x3FF;

bool EndsWithQvp(const char* name) {
  size_t n = std::strlen(name);
  // The length check keeps the pointer inside the string for names shorter than the extension.
  return n >= 4 && StrCaseCmp(name + n - 4, ".qvp") == 0;
}

// The name without a ".qvp" ending.
std::string StripQvp(const char* name) {
  std::string s = name;
  if (EndsWithQvp(name)) s.resize(s.size() - 4);
  return s;
}

// Sets the display name of the path as the error text, so every ERR_LOADPLUGIN failure of
// LoadPlugin carries the file it concerns.
int32_t LoadFailed(const char* path) {
  SetErrorString(GetDisplayName(path));
  return ERR_LOADPLUGIN;
}

void PrintReason(int32_t code) {
  char message[kErrorStringSize];
  // Turns the code, with whatever text argument was set, into a message, then places that message
  // into the plugin-reason template as one status line.
  FormatErrorText(code, message, sizeof message);
  char line[kErrorStringSize + 32];
  FormatTextArgument(GetErrorText(kTextPluginReason), message, line, sizeof line);
  PrintStatusMessage(line, nullptr, false);
}

qvPluginRecord* NewRecord(const char* name, const char* path) {
  // calloc leaves next, capabilities and handle zeroed, so a new record starts unlinked and
  // unloaded; snprintf cuts names or paths longer than the fixed buffers.
  auto* r = static_cast<qvPluginRecord*>(std::calloc(1, sizeof(qvPluginRecord)));
  if (r == nullptr) return nullptr;
  std::snprintf(r->name, sizeof r->name, "%s", name);
  std::snprintf(r->path, sizeof r->path, "%s", path);
  return r;
}

void AppendRecord(qvPluginRecord* r) {
  if (gTail != nullptr) {
    gTail->next = r;
  } else {
    gHead = r;
  }
  gTail = r;
}

// Registers a library plugin's commands and constants, then runs its InitLibrary.
int32_t RegisterCommands(qvScriptState* L, qvPluginHandle* handle) {
  const qvPluginInfo* info = handle->info;
  const char* base = info->getBaseTable();
  const qvPluginCommand* commands = info->getCommands();
  const qvPluginConstant* constants = info->getConstants();
  // The check on handle->commands keeps the rows from being registered twice. A second call for
  // the same handle still registers the constants and runs InitLibrary again.
  if (commands != nullptr && handle->commands == nullptr) {
    auto* lib = new (std::nothrow) qvPluginLibrary{};
    if (lib == nullptr) return ERR_MEM;
    try {
      for (const qvPluginCommand* c = commands; c->name != nullptr; ++c) {
        // The plugin's handler takes the machine's state under the interface's opaque name.
        lib->rows.push_back({c->name, reinterpret_cast<qvCFunction>(c->handler)});
      }
      // The machine reads rows up to this null name.
      lib->rows.push_back({nullptr, nullptr});
      if (base != nullptr) {
        char lower[kNameBufferSize];
        std::snprintf(lower, sizeof lower, "%s", base);
        lib->name = LowerCaseString(lower);
      }
    } catch (const std::bad_alloc&) {
      delete lib;
      return ERR_MEM;
    }
    // The name pointer and rows pointer are taken only after the vector and string are final;
    // without a base table the library is listed under "plugin".
    lib->library = {base != nullptr ? lib->name.c_str() : "plugin", lib->rows.data(), nullptr,
                    nullptr};
    // Stored before registration, so UnloadPlugin deletes the library even if AppendLibrary fails
    // below.
    handle->commands = lib;
    // Registration can leave values on the machine's stack (the pushed globals table in the else
    // branch); restoring the top afterwards leaves the caller's stack depth as it was.
    int top = VmGetTop(L);
    if (base != nullptr) {
      VmRegisterLibrary(L, lib->name.c_str(), lib->rows.data(), 0);
    } else {
      // With no base table the rows go into the globals table, so the plugin's commands become
      // global functions.
      VmPushValue(L, kGlobalsIndex);
      VmRegisterLibrary(L, nullptr, lib->rows.data(), 0);
    }
    VmSetTop(L, top);
    int32_t code = AppendLibrary(lib->library);
    if (code != 0) return code;
  }
  if (constants != nullptr) {
    // The plugin's constant rows are passed to the machine unchanged; this check guarantees at
    // compile time that both row types have the same size.
    static_assert(sizeof(qvPluginConstant) == sizeof(qvConstantRow));
    VmRegisterConstants(L, reinterpret_cast<const qvConstantRow*>(constants), 0);
  }
  return info->initLibrary(reinterpret_cast<qvPluginState*>(L));
}

void RegisterFormatConstant(qvScriptState* L, const char* pattern, const qvSaverRecord& saver) {
  char name[kNameBufferSize];
  // For example a saver named "png" with pattern "imgfmt_%s" becomes the constant "imgfmt_png"
  // holding its format number; a null name yields "imgfmt_".
  std::snprintf(name, sizeof name, pattern, saver.name != nullptr ? saver.name : "");
  const qvConstantRow rows[] = {{name, nullptr, static_cast<double>(saver.format)},
                                {nullptr, nullptr, 0}};
  VmRegisterConstants(L, rows, 0);
}

void FreeRecordHandle(qvPluginRecord* r) {
  UnloadPlugin(r->handle);
  // Resets the record to the unloaded state the rest of the module checks for: null handle and no
  // capabilities.
  r->handle = nullptr;
  r->capabilities = 0;
}

}  // namespace

const qvPluginApi* PluginHostApi() {
  // The filler runs lazily, at most once per installed filler, and before the first plugin
  // receives the interface.
  if (!gServicesFilled && gFiller != nullptr) {
    gFiller(gServices);
    gServicesFilled = true;
  }
  return &gApi;
}

void SetPluginServiceFiller(void (*fill)(void* services[QV_SLOT_COUNT])) {
  gFiller = fill;
  gServicesFilled = false;
}

int32_t LoadPlugin(const char* path, qvPluginHandle** out) {
  // calloc zeroes the handle, so commands starts null until RegisterCommands sets it.
  auto* handle = static_cast<qvPluginHandle*>(std::calloc(1, sizeof(qvPluginHandle)));
  if (handle == nullptr) return ERR_MEM;
  handle->library = OpenDynamicLibrary(path);
  if (handle->library == nullptr) {
    std::free(handle);
    return LoadFailed(path);
  }
  // Zeroed so every entry point of an unclaimed capability stays null. If this allocation fails,
  // the cleanup below frees a null info, which free ignores.
  auto* info = static_cast<qvPluginInfo*>(std::calloc(1, sizeof(qvPluginInfo)));
  handle->info = info;
  int32_t code = 0;
  bool initialised = false;
  char full[kPluginPathSize];
  if (info == nullptr) {
    code = ERR_MEM;
  } else {
    info->initPlugin = reinterpret_cast<decltype(info->initPlugin)>(
        FindLibrarySymbol(handle->library, "InitPlugin"));
    info->closePlugin = reinterpret_cast<decltype(info->closePlugin)>(
        FindLibrarySymbol(handle->library, "ClosePlugin"));
    // The resolved full path is needed both as InitPlugin's third argument and for the module name
    // check below.
    if (info->initPlugin == nullptr || info->closePlugin == nullptr ||
        !GetFullPath(path, full, sizeof full)) {
      code = LoadFailed(path);
    }
  }
  qvPluginInit init{};
  if (code == 0) {
    // The host's own version goes in first; the plugin may raise it to state what it needs, and
    // the comparison after InitPlugin catches a host that is too old.
    init.requiredVersion = kHostVersion;
    init.requiredRevision = kHostRevision;
    if (info->initPlugin(&init, PluginHostApi(), full) == 0) {
      code = LoadFailed(path);
    } else {
      initialised = true;
    }
  }
  if (code == 0) {
    // For example, for ".../Foo.QVP" the module name must equal "Foo" in any letter case, or the
    // load fails.
    std::string module = StripQvp(GetFilePart(full));
    if (init.moduleName == nullptr || StrCaseCmp(init.moduleName, module.c_str()) != 0) {
      code = LoadFailed(path);
    }
  }
  if (code == 0) {
    handle->capabilities = init.capabilities;
    if (init.requiredVersion > kHostVersion ||
        (init.requiredVersion == kHostVersion && init.requiredRevision > kHostRevision)) {
      char text[32];
      std::snprintf(text, sizeof text, "%u.%u", init.requiredVersion, init.requiredRevision);
      SetErrorString(text);
      code = ERR_NEWQVPLUGIN;
    }
  }
  if (code == 0) {
    // Stored only after the checks pass, so the lookups, the listing and RequirePlugin read the
    // plugin's own answers.
    info->init = init;
    for (const EntryRow& row : kEntries) {
      if ((init.capabilities & row.bit) == 0) continue;
      void* entry = FindLibrarySymbol(handle->library, row.name);
      if (entry == nullptr) {
        code = LoadFailed(path);
        break;
      }
      // Copied byte-wise into the field at the row's offset, because a data pointer from the
      // symbol lookup is stored into a function-pointer or void* slot.
      std::memcpy(reinterpret_cast<char*>(info) + row.offset, &entry, sizeof entry);
    }
  }
  if (code == 0 && (init.capabilities & kKnownCapabilities) == 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(init.capabilities));
    SetErrorString(text);
    code = ERR_PLUGINTYPE;
  }
  if (code != 0) {
    // ClosePlugin is called only when InitPlugin had succeeded; the library is closed and both
    // blocks freed on every failure path.
    if (initialised) info->closePlugin();
    CloseDynamicLibrary(handle->library);
    std::free(info);
    std::free(handle);
    return code;
  }
  *out = handle;
  return 0;
}

void UnloadPlugin(qvPluginHandle* handle) {
  if (handle == nullptr) return;
  handle->info->closePlugin();
  CloseDynamicLibrary(handle->library);
  // Deletes the registered library rows, if any, after the library is closed.
  delete handle->commands;
  std::free(handle->info);
  std::free(handle);
}

bool PluginFilterHolds(const std::vector<std::string>& filter, const char* fileName) {
  for (const std::string& entry : filter) {
    if (entry == "*") return true;
    std::string name = entry;
    // A filter entry without the extension gets one, so "foo" holds back "FOO.qvp"; "*" holds back
    // every file.
    if (!EndsWithQvp(name.c_str())) name += ".qvp";
    if (StrCaseCmp(name.c_str(), fileName) == 0) return true;
  }
  return false;
}

void ScanPluginDirectory(const std::vector<std::string>& filter, const char* directory) {
  qvDirHandle* dir = OpenDirQ(directory, kFileRead);
  if (dir == nullptr) return;
  // A directory that cannot be examined is skipped quietly, like one that cannot be opened.
  if (ExamineDirQ(dir) != 0) {
    CloseDirQ(dir);
    return;
  }
  const char* entry = nullptr;
  FileKind kind = FileKind::kFile;
  while (ReadDirQ(dir, &entry, &kind, nullptr)) {
    if (kind == FileKind::kDirectory || !EndsWithQvp(entry)) continue;
    char path[kPluginPathSize];
    std::snprintf(path, sizeof path, "%s", directory);
    // A joined path that does not fit the buffer skips the entry.
    if (!JoinPath(path, sizeof path, entry)) continue;
    if (PluginFilterHolds(filter, entry)) {
      // A held-back file is only recorded, with no handle, so RequirePlugin can load it later by
      // name.
      if (qvPluginRecord* r = NewRecord(entry, path)) AppendRecord(r);
      continue;
    }
    bool known = false;
    // A name counts as known only once it has a record; a failed load adds none, so a later file
    // of that name is still tried.
    for (const qvPluginRecord* r = gHead; r != nullptr && !known; r = r->next) {
      known = StrCaseCmp(r->name, entry) == 0;
    }
    if (known) continue;
    PrintStatusMessage(GetErrorText(kTextLoadingPlugin), entry, true);
    qvPluginHandle* handle = nullptr;
    int32_t code = LoadPlugin(path, &handle);
    if (code != 0) {
      PrintFailedMessage();
      PrintReason(code);
      continue;
    }
    qvPluginRecord* r = NewRecord(entry, path);
    // Without a record nothing could unload the plugin later, so it is unloaded at once.
    if (r == nullptr) {
      UnloadPlugin(handle);
      PrintFailedMessage();
      continue;
    }
    r->capabilities = handle->capabilities;
    r->handle = handle;
    AppendRecord(r);
    PrintDoneMessage();
  }
  CloseDirQ(dir);
}

int32_t RegisterPluginLibrary(qvScriptState* L, qvPluginRecord* record) {
  qvPluginHandle* handle = record->handle;
  if (handle == nullptr) return 0;
  qvPluginInfo* info = handle->info;
  const uint32_t caps = handle->capabilities;
  // Records the info itself; registration does nothing else for the vector capability.
  if ((caps & QV_CAP_VECTOR) && gVectorPlugin == nullptr) gVectorPlugin = info;
  if (caps & QV_CAP_LIBRARY) {
    int32_t code = RegisterCommands(L, handle);
    if (code != 0) return code;
  }
  if (caps & QV_CAP_IMAGESAVER) {
    info->registerImageSaver(&info->imageSaver);
    RegisterFormatConstant(L, "imgfmt_%s", info->imageSaver);
  }
  if (caps & QV_CAP_ANIMSAVER) {
    // The anim saver entries live in an untyped array; slot 0 is RegisterAnimSaver and is cast to
    // its signature here.
    reinterpret_cast<void (*)(qvSaverRecord*)>(info->animSaver[0])(&info->animSaverRecord);
    RegisterFormatConstant(L, "anmfmt_%s", info->animSaverRecord);
  }
  if (caps & QV_CAP_SAMPLESAVER) {
    info->registerSampleSaver(&info->sampleSaver);
    RegisterFormatConstant(L, "smpfmt_%s", info->sampleSaver);
  }
  return 0;
}

int32_t StartPlugins(qvScriptState* L, const char* programDirectory,
                     const std::vector<std::string>& filter) {
  // With no program directory only records already in the list are registered.
  if (programDirectory != nullptr && programDirectory[0] != '\0') {
    ScanPluginDirectory(filter, programDirectory);
  }
  for (qvPluginRecord* r = gHead; r != nullptr; r = r->next) {
    // Stops at the first error; records after it stay unregistered.
    int32_t code = RegisterPluginLibrary(L, r);
    if (code != 0) return code;
  }
  return 0;
}

int32_t RequirePlugin(qvScriptState* L, const char* name, int32_t version, int32_t revision) {
  // The ending is stripped from both sides, so "foo", "Foo.qvp" and "FOO.QVP" all match the same
  // file stem.
  const std::string wanted = StripQvp(name != nullptr ? name : "");
  for (qvPluginRecord* r = gHead; r != nullptr; r = r->next) {
    if (r->handle == nullptr && StrCaseCmp(StripQvp(r->name).c_str(), wanted.c_str()) == 0) {
      // Prints one line break before the first demand's status line, so it begins on a fresh line;
      // FreePlugins clears the flag.
      if (!gDemandLoaded) {
        gDemandLoaded = true;
        PrintStatusMessage("\n", nullptr, false);
      }
      PrintStatusMessage(GetErrorText(kTextLoadingPlugin), r->name, true);
      qvPluginHandle* handle = nullptr;
      int32_t code = LoadPlugin(r->path, &handle);
      if (code == 0) {
        r->handle = handle;
        r->capabilities = handle->capabilities;
        // A held-back record gets the same registration that StartPlugins gives loaded ones.
        code = RegisterPluginLibrary(L, r);
      }
      if (code != 0) {
        PrintFailedMessage();
        return code;
      }
      PrintDoneMessage();
    }
    if (r->handle == nullptr) continue;
    const qvPluginInit& init = r->handle->info->init;
    // Records of other modules are passed over; the first loaded record of this module decides the
    // outcome.
    if (init.moduleName == nullptr || StrCaseCmp(init.moduleName, wanted.c_str()) != 0) continue;
    // Versions compare as the signed words the applet declares.
    const auto v = static_cast<int32_t>(init.version);
    const auto rev = static_cast<int32_t>(init.revision);
    // For example, a demand for 2.5 succeeds for 2.7 or 3.0 but not for 2.4; a too-low version
    // ends the search at once, even if later records exist.
    if (v > version || (v == version && rev >= revision)) return 0;
    break;
  }
  std::string text = wanted + ".qvp";
  if (version != 0 || revision != 0) {
    // For example "foo" with 2.5 gives "foo.qvp 2.5", while 0.0 gives just "foo.qvp".
    text += " " + std::to_string(version) + "." + std::to_string(revision);
  }
  SetErrorString(text.c_str());
  return ERR_REQUIREPLUGIN;
}

int ListPlugins(const char* fileName) {
  qvFile* file = OpenFileQ(fileName, kFileWrite);
  if (file == nullptr) return 0;
  bool ok = true;
  // A null field still writes an empty line, so each plugin's block always has the same number of
  // lines before its optional command section.
  auto line = [&](const char* text) {
    const char* t = text != nullptr ? text : "";
    size_t n = std::strlen(t);
    if (WriteStringQ(file, t) != n || WriteByteQ(file, '\n') != '\n') ok = false;
  };
  for (const qvPluginRecord* r = gHead; r != nullptr; r = r->next) {
    if (r->handle == nullptr) continue;
    const qvPluginInfo* info = r->handle->info;
    const qvPluginInit& init = info->init;
    char number[48];
    line("::plugin");
    std::snprintf(number, sizeof number, "%d.%d", static_cast<int32_t>(init.version),
                  static_cast<int32_t>(init.revision));
    line(number);
    // Eight zero-padded hex digits, for example capabilities 0x41 print as "0x00000041".
    std::snprintf(number, sizeof number, "0x%.8x", init.capabilities);
    line(number);
    for (const char* text : {init.name, init.author, init.description, init.copyright, init.url,
                             init.date, init.settings, init.helpFile}) {
      line(text);
    }
    if (r->handle->capabilities & QV_CAP_LIBRARY) {
      const char* base = info->getBaseTable();
      const qvPluginCommand* commands = info->getCommands();
      const qvPluginConstant* constants = info->getConstants();
      line("::commands");
      for (const qvPluginCommand* c = commands; c != nullptr && c->name != nullptr; ++c) {
        std::string text = base != nullptr ? std::string(base) + "." + c->name : c->name;
        line(text.c_str());
      }
      line("::constants");
      for (const qvPluginConstant* c = constants; c != nullptr && c->name != nullptr; ++c) {
        line(c->name);
      }
    }
  }
  line("::end");
  // CloseFileQ runs before ok is read, so the file is closed even after a failed write; both must
  // succeed for 1.
  return CloseFileQ(file) && ok ? 1 : 0;
}

void FreePluginLibraries(qvScriptState* L) {
  for (qvPluginRecord* r = gHead; r != nullptr; r = r->next) {
    // Only loaded library plugins get FreeLibrary, each with the machine's state under the
    // interface's opaque name.
    if (r->handle != nullptr && (r->handle->capabilities & QV_CAP_LIBRARY)) {
      r->handle->info->freeLibrary(reinterpret_cast<qvPluginState*>(L));
    }
  }
}

void FreePlugins() {
  while (gHead != nullptr) {
    qvPluginRecord* r = gHead;
    gHead = r->next;
    FreeRecordHandle(r);
    std::free(r);
  }
  // Clearing the tail and the flags along with the head lets a later scan rebuild the list from
  // scratch.
  gTail = nullptr;
  gVectorPlugin = nullptr;
  gDemandLoaded = false;
}

qvPluginRecord* FirstPluginRecord() { return gHead; }

const qvPluginInfo* VectorGraphicsPlugin() { return gVectorPlugin; }

const qvPluginInfo* FindSaverPlugin(uint32_t capability, uint32_t format) {
  for (const qvPluginRecord* r = gHead; r != nullptr; r = r->next) {
    if (r->handle == nullptr || (r->handle->capabilities & capability) == 0) continue;
    const qvPluginInfo* info = r->handle->info;
    const qvSaverRecord& saver = capability == QV_CAP_IMAGESAVER  ? info->imageSaver
                                 : capability == QV_CAP_ANIMSAVER ? info->animSaverRecord
                                                                  : info->sampleSaver;
    // The capability bit selects which saver record is compared: image, anim, or otherwise the
    // sample record.
    if (saver.format == format) return info;
  }
  return nullptr;
}

bool GetImageInfoViaPlugins(const char* file, qvImageFacts* facts) {
  for (const qvPluginRecord* r = gHead; r != nullptr; r = r->next) {
    if (r->handle == nullptr || (r->handle->capabilities & QV_CAP_IMAGE) == 0) continue;
    *facts = {};
    if (r->handle->info->isImage(file, facts) != 0) return true;
  }
  return false;
}

std::vector<std::string> LoadedPluginNames() {
  std::vector<std::string> names;
  for (const qvPluginRecord* r = gHead; r != nullptr; r = r->next) {
    if (r->handle == nullptr) continue;
    const char* name = r->handle->info->init.name;
    // Uses the init record's name when the plugin gave one, else the recorded file name.
    names.emplace_back(name != nullptr ? name : r->name);
  }
  return names;
}

}  // namespace qv
