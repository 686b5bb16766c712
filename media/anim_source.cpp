// Anim sources: the type told by the file's first bytes, the reader of each type.
#include "media/anim_source.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "base/errors.h"
#include "core/plugins.h"
#include "core/vfile.h"
#include "image/gif_io.h"
#include "media/avi_reader.h"
#include "media/iff_anim.h"

namespace qv {

namespace {

// ---- GIF ----

int OpenGifSource(const char* name, void** state, int32_t* width, int32_t* height,
                  int32_t* frames) {
  qvGifInfo info;
  qvGifDecoder* gif = nullptr;
  int code = LoadGif(name, false, &info, &gif);
  if (code != 0) return code;
  *state = gif;
  *width = info.width;
  *height = info.height;
  *frames = info.frames;
  return 0;
}

uint32_t* GifSourceFrame(void* state, int32_t n) {
  return LoadGifFrame(static_cast<qvGifDecoder*>(state), n);
}

int32_t GifSourceDelay(const void* state, int32_t n) {
  return GetGifFrameDelay(static_cast<const qvGifDecoder*>(state), n);
}

void FreeHeapFrame(void*, uint32_t* frame) { std::free(frame); }

void CloseGifSource(void* state) { FreeGif(static_cast<qvGifDecoder*>(state)); }

const qvAnimSourceReader kGifReader = {OpenGifSource, GifSourceFrame, GifSourceDelay, FreeHeapFrame,
                                       CloseGifSource};

// ---- IFF ANIM ----

int OpenIffSource(const char* name, void** state, int32_t* width, int32_t* height,
                  int32_t* frames) {
  qvIffAnim* anim = nullptr;
  const int code = LoadIffAnim(name, &anim, width, height, frames);
  *state = anim;
  return code;
}

uint32_t* IffSourceFrame(void* state, int32_t n) {
  return LoadIffAnimFrame(static_cast<qvIffAnim*>(state), n);
}

int32_t IffSourceDelay(const void* state, int32_t n) {
  return GetIffAnimFrameDelay(static_cast<const qvIffAnim*>(state), n);
}

void CloseIffSource(void* state) { FreeIffAnim(static_cast<qvIffAnim*>(state)); }

const qvAnimSourceReader kIffReader = {OpenIffSource, IffSourceFrame, IffSourceDelay, FreeHeapFrame,
                                       CloseIffSource};

// ---- AVI ----

int OpenAviSource(const char* name, void** state, int32_t* width, int32_t* height,
                  int32_t* frames) {
  qvAviReader* avi = nullptr;
  const int code = OpenAviFile(name, &avi, width, height, frames);
  *state = avi;
  return code;
}

uint32_t* AviSourceFrame(void* state, int32_t n) {
  return ReadAviFrame(static_cast<qvAviReader*>(state), n);
}

int32_t AviSourceDelay(const void*, int32_t) { return 0; }  // AVI frames carry no delays

void FreeAviSourceFrame(void* state, uint32_t* frame) {
  FreeAviFrame(static_cast<qvAviReader*>(state), frame);
}

void CloseAviSource(void* state) { CloseAviFile(static_cast<qvAviReader*>(state)); }

const qvAnimSourceReader kAviReader = {OpenAviSource, AviSourceFrame, AviSourceDelay,
                                       FreeAviSourceFrame, CloseAviSource};

// ---- anim plugins ----

// A plugin's open anim: the handle its OpenAnim gave and the entries to ask about it.
struct PluginAnim {
  const qvPluginInfo* info;
  void* handle;
};

// The most frames a plugin's anim may claim: a disk anim keeps a delay word per frame from the
// start, so a count from a plugin must not ask for gigabytes before any frame is read.
constexpr int32_t kMaxPluginFrames = 1 << 24;
// A frame's bytes must stay below 2 GiB, as the built-in readers' do.
constexpr int64_t kMaxFrameBytes = int64_t{1} << 31;

bool PluginFactsUsable(const qvAnimFacts& f) {
  // The pixel count of two 31-bit sides fits 64 bits; four bytes each may not.
  return f.width > 0 && f.height > 0 && f.frames > 0 && f.frames <= kMaxPluginFrames &&
         int64_t{f.width} * f.height < kMaxFrameBytes / 4;
}

// Asks every anim plugin in list order to open the file; the first handle with usable facts
// wins. A plugin whose facts describe no anim the player can hold is closed again and counts as a
// refusal, so the next plugin or a built-in reader may still take the file.
bool OpenViaPlugins(const char* name, PluginAnim* out, qvAnimFacts* facts) {
  for (const qvPluginRecord* r = FirstPluginRecord(); r != nullptr; r = r->next) {
    if (r->handle == nullptr || (r->handle->capabilities & QV_CAP_ANIM) == 0) continue;
    const qvPluginInfo* info = r->handle->info;
    qvAnimFacts f{};
    void* handle = info->openAnim(name, &f);
    if (handle == nullptr) continue;
    if (!PluginFactsUsable(f)) {
      info->closeAnim(handle);
      continue;
    }
    *out = {info, handle};
    *facts = f;
    return true;
  }
  return false;
}

uint32_t* PluginSourceFrame(void* state, int32_t n) {
  auto* p = static_cast<PluginAnim*>(state);
  return p->info->loadFrame(p->handle, n);
}

int32_t PluginSourceDelay(const void* state, int32_t n) {
  const auto* p = static_cast<const PluginAnim*>(state);
  return std::max(p->info->getFrameDelay(p->handle, n), 0);
}

void FreePluginFrame(void* state, uint32_t* frame) {
  auto* p = static_cast<PluginAnim*>(state);
  p->info->freeFrame(p->handle, frame);
}

void ClosePluginSource(void* state) {
  auto* p = static_cast<PluginAnim*>(state);
  p->info->closeAnim(p->handle);
  delete p;
}

// The plugin's handle is taken when the file is identified, so the reader opens nothing.
const qvAnimSourceReader kPluginReader = {nullptr, PluginSourceFrame, PluginSourceDelay,
                                          FreePluginFrame, ClosePluginSource};

// The reader of each type (kAnimFile* order); null for a type without one.
const qvAnimSourceReader* const kReaders[] = {nullptr,     &kIffReader, &kGifReader,
                                              &kAviReader, nullptr,     &kPluginReader};

const qvAnimSourceReader* ReaderOf(int32_t type) {
  if (type < 0 || type >= static_cast<int32_t>(std::size(kReaders))) return nullptr;
  return kReaders[type];
}

constexpr size_t kHeadBytes = 64;

// The type by the file's first bytes alone.
int32_t IdentifyAnimBytes(const char* name) {
  qvFile* file = OpenFileQ(name, kFileRead);
  if (file == nullptr) return kAnimFileNone;
  uint8_t head[kHeadBytes] = {};
  ReadFileQ(file, head, sizeof head);
  CloseFileQ(file);
  if (std::memcmp(head, "FORM", 4) == 0 && std::memcmp(head + 8, "ANIM", 4) == 0) {
    return kAnimFileIff;
  }
  if (std::memcmp(head, "GIF87", 5) == 0 || std::memcmp(head, "GIF89", 5) == 0) {
    return kAnimFileGif;
  }
  if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0) {
    return kAnimFileAvi;
  }
  return kAnimFileNone;
}

// Opens a plugin's anim as a source: 0, or ERR_MEM with the handle closed.
int OpenPluginSource(const PluginAnim& plugin, const qvAnimFacts& facts, qvAnimSource** out) {
  auto* state = new (std::nothrow) PluginAnim(plugin);
  auto* source = static_cast<qvAnimSource*>(std::calloc(1, sizeof(qvAnimSource)));
  if (state == nullptr || source == nullptr) {
    plugin.info->closeAnim(plugin.handle);
    delete state;
    std::free(source);
    return ERR_MEM;
  }
  *source = {state,        kAnimFilePlugin, &kPluginReader,  facts.width,
             facts.height, facts.frames,    facts.alpha != 0};
  *out = source;
  return 0;
}

// Opens the file with the built-in reader of its type (by its first bytes).
int OpenBuiltInSource(const char* name, int32_t type, qvAnimSource** out) {
  const qvAnimSourceReader* reader = ReaderOf(type);
  if (reader == nullptr || reader->open == nullptr) return ERR_OPENANIM2;
  auto* source = static_cast<qvAnimSource*>(std::calloc(1, sizeof(qvAnimSource)));
  if (source == nullptr) return ERR_MEM;
  source->type = type;
  source->reader = reader;
  int code = reader->open(name, &source->state, &source->width, &source->height, &source->frames);
  if (code != 0 || source->frames < 1) {
    if (code == 0) reader->close(source->state);
    std::free(source);
    // The file's name stays the error's text, whatever the reader stored.
    SetErrorString(name);
    return code == ERR_MEM ? ERR_MEM : ERR_OPENANIM2;
  }
  *out = source;
  return 0;
}

// The anim plugins come before the built-in readers, whatever the file's first bytes say; the
// handle the plugin that takes the file gives is the source (asking again would open it twice).
// False when no plugin takes it.
bool OpenPluginAnim(const char* name, qvAnimSource** out, int* code) {
  PluginAnim plugin{};
  qvAnimFacts facts{};
  if (!OpenViaPlugins(name, &plugin, &facts)) return false;
  *code = OpenPluginSource(plugin, facts, out);
  SetErrorString(name);
  return true;
}

}  // namespace

int32_t IdentifyAnim(const char* name) {
  PluginAnim plugin{};
  qvAnimFacts facts{};
  if (OpenViaPlugins(name, &plugin, &facts)) {
    plugin.info->closeAnim(plugin.handle);
    return kAnimFilePlugin;
  }
  return IdentifyAnimBytes(name);
}

int OpenAnimSource(const char* name, qvAnimSource** out) {
  *out = nullptr;
  SetErrorString(name);
  qvFile* file = OpenFileQ(name, kFileRead);
  if (file == nullptr) return ERR_READFILE;
  CloseFileQ(file);
  int code = 0;
  if (OpenPluginAnim(name, out, &code)) return code;
  return OpenBuiltInSource(name, IdentifyAnimBytes(name), out);
}

int OpenAnimSourceIfAnim(const char* name, qvAnimSource** out) {
  *out = nullptr;
  int code = 0;
  if (OpenPluginAnim(name, out, &code)) return code;
  const int32_t type = IdentifyAnimBytes(name);
  if (type == kAnimFileNone) return 0;
  SetErrorString(name);
  return OpenBuiltInSource(name, type, out);
}

uint32_t* LoadAnimSourceFrame(qvAnimSource* source, int32_t n) {
  if (source == nullptr || n < 0 || n >= source->frames) return nullptr;
  return source->reader->frame(source->state, n);
}

int32_t GetAnimSourceFrameDelay(const qvAnimSource* source, int32_t n) {
  if (source == nullptr || n < 0 || n >= source->frames) return 0;
  return source->reader->delay(source->state, n);
}

void FreeAnimSourceFrame(qvAnimSource* source, uint32_t* frame) {
  if (source == nullptr || frame == nullptr) return;
  source->reader->freeFrame(source->state, frame);
}

void CloseAnimSource(qvAnimSource* source) {
  if (source == nullptr) return;
  source->reader->close(source->state);
  std::free(source);
}

bool IsAnimFile(const char* name) {
  qvAnimSource* source = nullptr;
  if (OpenAnimSource(name, &source) != 0) return false;
  const bool many = source->frames > 1;
  CloseAnimSource(source);
  return many;
}

}  // namespace qv
