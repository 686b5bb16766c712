// The plugin host's service table: the player's services in the fixed slot order of
// include/qv_plugin.h. The runtime's and FreeType's slots hold those libraries' own functions
// (FreeType's the copy linked into the player, which draws its own outline fonts with it), the
// machine's slots the VM interface itself; the Api* services adapt the player's records to the
// plain ones of the interface.
#include "player/plugin_host.h"

#include <ft2build.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include "base/support.h"
#include "core/args.h"
#include "core/dates.h"
#include "core/error_table.h"
#include "core/events.h"
#include "core/player_state.h"
#include "core/plugins.h"
#include "core/registry.h"
#include "core/requesters.h"
#include "core/vfile.h"
#include "display/brushes.h"
#include "display/displays.h"
#include "display/picture_files.h"
#include "image/picture.h"
#include "media/audio_channels.h"
#include "media/pcm_sample.h"
#include "media/sound_objects.h"
#include "platform/platform.h"
#include "text/font_files.h"
#include "text/outline_font.h"
#include "vm/auxlib.h"
#include "vm/vm.h"

namespace qv {

namespace {

// The requester services copy at most this many bytes, terminator included, into the plugin's
// buffer, so that buffer must be at least this large.
constexpr size_t kRequesterBufferSize = 1024;  // what the requester services may write
// ApiAllocVec tests this bit of its flags to choose calloc over malloc; all other bits are
// ignored.
constexpr uint32_t kAllocClear = 0x10000;
// ApiFindFontFileEntry refuses any path of this length or longer, so the longest path written is
// 1023 characters plus its terminator.
constexpr size_t kFontPathBufferSize = 1024;  // what FindFontFileEntry may write

// ---- runtime and strings ----

char* Strdup(const char* text) { return text != nullptr ? strdup(text) : nullptr; }
// Fills none of its outputs and returns 0, which the caller reads as zero conversions, after
// writing a note to standard error.
int UnsupportedVsscanf(const char*, const char*, va_list) {
  std::fputs("Plugin called vsscanf, which the player does not offer.\n", stderr);
  return 0;
}
// These wrap the player's own case helpers so each slot has one fixed signature to hand out.
int ApiStrCaseCmp(const char* a, const char* b) { return StrCaseCmp(a, b); }
int ApiStrNCaseCmp(const char* a, const char* b, size_t n) { return StrNCaseCmp(a, b, n); }
// The cast maps a negative char to 0..255 before the lookup, so a signed byte such as -23 is
// looked up as 233.
int ApiToLowerChar(int c) { return ToLowerChar(static_cast<unsigned char>(c)); }
int ApiToUpperChar(int c) { return ToUpperChar(static_cast<unsigned char>(c)); }
// Returns 0 without writing to either argument.
int UnsupportedGettimeofday(void*, void*) {
  std::fputs("Plugin called gettimeofday, which the player does not offer.\n", stderr);
  return 0;
}
time_t ApiTime(time_t* out) { return std::time(out); }
// Upper-cases in place and returns the same pointer; a null text is passed straight back.
char* UpperCaseString(char* text) {
  for (char* c = text; c != nullptr && *c != '\0'; ++c) {
    *c = static_cast<char>(ToUpperChar(static_cast<unsigned char>(*c)));
  }
  return text;
}

// ---- attributes, errors, time, memory ----

int32_t ApiGetPlayerAttrs(qvPluginTag* tags) {
  // Counts only the tags it filled, so the plugin can compare the result with the number it asked
  // for.
  int32_t answered = 0;
  const qvAppletSettings* settings = GetAppletSettings(nullptr);
  // The list ends at a tag of 0, and a null list answers nothing.
  for (qvPluginTag* t = tags; t != nullptr && t->tag != 0; ++t) {
    // Tag 25 is always answered with 0.
    if (t->tag == 25) {
      t->value = 0;
      ++answered;
    } else if (t->tag >= 26 && t->tag <= 30 && t->value != 0) {
      // Before the applet settings exist every one of these tags gets an empty text instead.
      const char* text = settings != nullptr ? settings->headerTexts[t->tag - 26] : "";
      *reinterpret_cast<const char**>(t->value) = text;
      ++answered;
    }
  }
  return answered;
}
void ApiFormatErrorText(int32_t code, char* out, size_t size) { FormatErrorText(code, out, size); }
void FormatDateText(char* out) {
  // Zero-initialised so fields GetLocalTime does not set still hold defined values.
  qvLocalTime now{};
  GetLocalTime(&now);
  FormatLongDate(now, out);
}
void* ApiAllocVec(size_t size, uint32_t flags) {
  return (flags & kAllocClear) ? std::calloc(1, size) : std::malloc(size);
}
void FreeBlock(void* block) { std::free(block); }
int32_t ApiRegisterEventType(const char* name, void (*push)(qvPluginState*, void*)) {
  return RegisterEventType(name, reinterpret_cast<qvPushEventFields>(push));
}

// The services a later interface revision fills: a clear "not implemented" for now.
// ---- font files ----

int32_t ApiFindFontFileEntry(const char* name, int32_t weight, int32_t slant, int32_t plainFiles,
                             char* path, int64_t* stretchOffset, int64_t* stretchLength,
                             int32_t* temporary) {
  // A null name or null output buffer counts as not found.
  if (name == nullptr || path == nullptr) return 0;
  qvFontFileMatch match;
  if (!FindFontFileEntry(name, weight, slant, plainFiles != 0, &match)) return 0;
  // Compares the length without the terminator, so a 1024-character path is refused while 1023
  // characters plus the terminator fit exactly.
  if (match.path.size() >= kFontPathBufferSize) {
    // The path does not fit the plugin's buffer: the face is as good as not found.
    if (match.temporary) DeleteFileOrDir(match.path.c_str());
    return 0;
  }
  // Copies the terminator too, which the length check above has left room for.
  std::memcpy(path, match.path.c_str(), match.path.size() + 1);
  // Each optional output is written only when its pointer is non-null.
  if (stretchOffset != nullptr) *stretchOffset = match.stretchOffset;
  if (stretchLength != nullptr) *stretchLength = match.stretchLength;
  if (temporary != nullptr) *temporary = match.temporary ? 1 : 0;
  return 1;
}

// ---- requesters ----

void CopyAnswer(char* buffer, const std::string& text) {
  // snprintf truncates, so a 1500-character path comes back as its first 1023 characters with a
  // terminator.
  std::snprintf(buffer, kRequesterBufferSize, "%s", text.c_str());
}
int32_t ApiSystemRequest(const char* title, const char* text, const char* buttons) {
  int32_t answer = 0;
  // A requester that fails returns 0, the same value as an answer of 0.
  if (MessageRequest(title, text, buttons, 0, 1, 0, &answer) != 0) return 0;
  return answer;
}
int32_t ApiFileRequest(const char* title, char* buffer) {
  std::vector<std::string> paths;
  // The requester's status is not checked; an empty list of paths is the only failure seen.
  FileRequest(title, "#?", kFileOpen, "", "", &paths);
  if (paths.empty() || buffer == nullptr) return 0;
  // Only the first chosen path reaches the plugin.
  CopyAnswer(buffer, paths.front());
  return 1;
}
int32_t ApiPathRequest(const char* title, char* buffer) {
  std::string path;
  PathRequest(title, "", &path);
  // An empty path counts as cancelled, as does a null buffer.
  if (path.empty() || buffer == nullptr) return 0;
  CopyAnswer(buffer, path);
  return 1;
}

// ---- files ----

int64_t ApiSeekFile(qvFile* file, int64_t offset, int mode) {
  return SeekFileQ(file, offset, mode);
}
int NextDirEntryQ(qvDirHandle* dir, const char** name) {
  // Only the name is asked for; the kind and entry outputs are null.
  return ReadDirQ(dir, name, nullptr, nullptr) ? 1 : 0;
}
void FillFileInfo(const qvDirEntry& entry, qvPluginFileInfo* info) {
  info->isDirectory = entry.kind == FileKind::kDirectory ? 1 : 0;
  info->size = entry.size;
  info->modified = entry.times[QV_TIME_WRITE].seconds;
}
int32_t ApiExamineFile(const char* name, qvPluginFileInfo* info) {
  // The file is opened through the directory interface so that ExamineFileQ can describe it.
  qvDirHandle* dir = OpenDirQ(name, kFileRead);
  if (dir == nullptr) return 0;
  qvDirEntry entry{};
  int code = ExamineFileQ(dir, &entry);
  // Closed before the status is checked, so the handle is released on both paths.
  CloseDirQ(dir);
  if (code != 0) return 0;
  // A single file has no name to report here, unlike the entries from ApiNextDirEntry.
  info->name = nullptr;
  FillFileInfo(entry, info);
  return 1;
}
int ExamineDir(qvDirHandle* dir) { return ExamineDirQ(dir); }
int32_t ApiNextDirEntry(qvDirHandle* dir, void*, qvPluginFileInfo* info) {
  const char* name = nullptr;
  FileKind kind = FileKind::kFile;
  qvDirEntry entry{};
  // Returns 0 at the end of the directory or on a failed read, leaving info untouched.
  if (!ReadDirQ(dir, &name, &kind, &entry)) return 0;
  // FillFileInfo reads the kind from the entry, so the separately returned kind must be copied in
  // first.
  entry.kind = kind;
  info->name = name;
  FillFileInfo(entry, info);
  return 1;
}
int32_t GetCurrentDirName(char* buffer, size_t size) { return GetCurrentDir(buffer, size) ? 1 : 0; }

// ---- pictures and brushes ----

int32_t ApiGetPictureInfo(const char* file, int32_t* width, int32_t* height, int32_t* alpha) {
  qvPictureFacts facts;
  // Only the facts are requested: the pixel and palette outputs are null.
  if (LoadPicture(file, nullptr, nullptr, &facts) != 0) return 0;
  if (width != nullptr) *width = facts.width;
  if (height != nullptr) *height = facts.height;
  if (alpha != nullptr) *alpha = facts.alpha;
  return 1;
}
// A loaded picture is one block: its pixels follow this header, so ApiFreeVec frees it whole.
struct PictureBlock {
  // The pixels pointer aims just past this header inside the same allocation, so the header must
  // stay the first thing in the block.
  int32_t width, height;
  uint32_t* pixels;
};
void* ApiLoadPictureARGB(const char* file, void*, int32_t* width, int32_t* height, int32_t* alpha) {
  qvPictureFacts facts;
  uint32_t* pixels = nullptr;
  // On failure nothing is allocated and no output is written.
  if (LoadPicture(file, nullptr, &pixels, &facts) != 0) return nullptr;
  // The product is taken in size_t so large pictures are not multiplied in 32 bits.
  const size_t count = static_cast<size_t>(facts.width) * static_cast<size_t>(facts.height);
  auto* block = static_cast<PictureBlock*>(std::malloc(sizeof(PictureBlock) + count * 4));
  if (block != nullptr) {
    block->width = facts.width;
    block->height = facts.height;
    // block + 1 is the first byte after the header, where the pixel area begins.
    block->pixels = reinterpret_cast<uint32_t*>(block + 1);
    for (size_t i = 0; i < count; ++i) {
      const uint32_t p = pixels[i];
      // Bytes are stored in memory order R, G, B, A regardless of the host's byte order: with
      // alpha, 0x80112233 becomes 11 22 33 80; without alpha, the top byte is replaced by FF,
      // giving 11 22 33 FF.
      const uint8_t bytes[4] = {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                                static_cast<uint8_t>(p),
                                facts.alpha ? static_cast<uint8_t>(p >> 24) : uint8_t{255}};
      std::memcpy(block->pixels + i, bytes, 4);
    }
    // Sizes are reported only once the block exists, so a failed allocation leaves them untouched.
    if (width != nullptr) *width = facts.width;
    if (height != nullptr) *height = facts.height;
    if (alpha != nullptr) *alpha = facts.alpha;
  }
  // The loader's pixel buffer and palette are released on both paths, since the block holds its
  // own copy.
  std::free(pixels);
  std::free(facts.palette);
  // The slot after ApiGetPicturePixels in the table is FreeBlock, which releases this whole block
  // with std::free.
  return block;
}
uint32_t* ApiGetPicturePixels(void* picture) {
  // Reads the pointer stored in the header, so it works only on a block from ApiLoadPictureARGB.
  return picture != nullptr ? static_cast<PictureBlock*>(picture)->pixels : nullptr;
}

// Translates the plugin's id into the core's object id and looks it up in the process's machine,
// which PlayerMain registered.
qvBrush* PluginBrush(qvPluginObjectId id) {
  qvBrush* brush = nullptr;
  // kFindNoCopy is passed to FindBrush; any nonzero status makes the brush count as missing.
  if (FindBrush(GetProcessVm(), {id.number, id.handle}, &brush, kFindNoCopy) != 0) return nullptr;
  return brush;
}
// Returns 0 for a missing brush, a brush without a bitmap, or a null lock record.
int32_t ApiLockBrush(qvPluginObjectId id, void*, qvBrushLock* lock) {
  qvBrush* brush = PluginBrush(id);
  if (brush == nullptr || brush->bitmap == nullptr || lock == nullptr) return 0;
  qvBitMapLock view{};
  // The lock is taken only to confirm the bitmap can be locked and is released at once; the fields
  // are then read straight from the bitmap.
  if (!LockBitMap(brush->bitmap, &view)) return 0;
  UnLockBitMap(&view);
  const qvBitMap* b = brush->bitmap;
  *lock = {b->pixels,
           b->bytesPerRow,
           brush->alpha != nullptr ? brush->alpha->data : nullptr,
           brush->alpha != nullptr ? brush->alpha->bytesPerRow : 0,
           brush->mask != nullptr ? brush->mask->data : nullptr,
           brush->mask != nullptr ? brush->mask->bytesPerRow : 0,
           b->format,
           b->bytesPerPixel,
           b->width,
           b->height};
  return 1;
}
// The image engine's bitmaps need no lock held: the pixels stay where they are while the
// script waits for the plugin.
void ApiUnLockBrush(qvPluginObjectId) {}
void UnLockPluginBitMap(void*) {}
uint32_t* ApiGetBrushARGB(qvPluginObjectId id, qvPluginTag* tags) {
  qvBrush* brush = PluginBrush(id);
  if (brush == nullptr || brush->bitmap == nullptr) return nullptr;
  // The slot after this one in the table is FreeBlock, which releases the returned buffer with
  // std::free.
  uint32_t* pixels = BuildARGBPixels(brush->bitmap, brush->width, brush->height, brush->mask,
                                     brush->alpha, 0, true);
  // Tags are answered only when pixels were built; a tag whose value is null is skipped.
  for (qvPluginTag* t = tags; pixels != nullptr && t != nullptr && t->tag != 0; ++t) {
    auto* out = reinterpret_cast<int32_t*>(t->value);
    if (out == nullptr) continue;
    if (t->tag == 1) *out = brush->width;
    if (t->tag == 2) *out = brush->height;
    // Tag 3 is 1 only when the brush has neither a mask nor an alpha plane.
    if (t->tag == 3) *out = brush->mask == nullptr && brush->alpha == nullptr ? 1 : 0;
  }
  return pixels;
}

// ---- display satellites ----

qvSatellite* Node(qvPluginSatellite* satellite) {
  // The plugin's satellite handle is the core's node pointer itself, so converting it back needs
  // no lookup.
  return reinterpret_cast<qvSatellite*>(satellite);
}
qvPluginSatellite* ApiAttachSatellite(qvPluginObjectId display, qvSatelliteFunc func, void* data,
                                      qvPluginTag* tags) {
  int32_t width = 0, height = 0;
  qvSatellite* node = AttachSatellite({display.number, display.handle}, func, data, &width,
                                      &height);
  // Tags 1 and 2 receive the size AttachSatellite reported, and only when the attach succeeded.
  for (qvPluginTag* t = tags; node != nullptr && t != nullptr && t->tag != 0; ++t) {
    auto* out = reinterpret_cast<int32_t*>(t->value);
    if (out == nullptr) continue;
    if (t->tag == 1) *out = width;
    if (t->tag == 2) *out = height;
  }
  return reinterpret_cast<qvPluginSatellite*>(node);
}
void ApiDetachSatellite(qvPluginSatellite* satellite) { DetachSatellite(Node(satellite)); }
int32_t ApiRedrawSatellite(qvPluginSatellite* satellite) {
  return RedrawSatellite(GetProcessVm(), Node(satellite));
}
int32_t ApiResizeSatellite(qvPluginSatellite* satellite, int32_t width, int32_t height) {
  return ResizeSatellite(GetProcessVm(), Node(satellite), width, height);
}
int32_t ApiSatelliteInput(qvPluginSatellite* satellite, int32_t kind,
                          const qvSatelliteEvent* event) {
  qvSatelliteInput input;
  // A null event passes the input as qvSatelliteInput's default leaves it.
  if (event != nullptr) {
    input.x = event->x;
    input.y = event->y;
    input.pressed = event->pressed;
    input.code = event->code;
    input.qualifiers = event->qualifiers;
  }
  return SatelliteInput(Node(satellite), kind, input);
}

// ---- samples ----

struct SampleHandle {
  // The id is kept so that ApiFreeSampleData can check the sample still exists, and pcm so it can
  // check the sample still owns the same PCM record.
  qvObjectId id;
  qvPcmSample* pcm;
  void* data;
  uint32_t frames;
  // True when the plugin works on a private copy rather than the sample's own buffer.
  bool copy;
};
void* ApiGetSampleData(qvPluginObjectId id, int32_t direct, void*, qvSampleData* out) {
  qvSample* sample = FindSample({id.number, id.handle});
  // A sample currently on a channel is refused, as are an unknown id and a null output.
  if (sample == nullptr || out == nullptr || IsSampleOnChannel(sample->pcm)) return nullptr;
  qvPcmSample* pcm = sample->pcm;
  // For example 1000 frames of 4 bytes each give 4000 bytes.
  const size_t bytes = size_t{pcm->frames} * static_cast<size_t>(pcm->frameSize);
  auto* handle = new (std::nothrow)
      SampleHandle{{id.number, id.handle}, pcm, pcm->data, pcm->frames, direct == 0};
  if (handle == nullptr) return nullptr;
  if (handle->copy) {
    // At least one byte is requested, so an empty sample still gets a distinct buffer from malloc.
    handle->data = std::malloc(bytes != 0 ? bytes : 1);
    if (handle->data == nullptr) {
      delete handle;
      return nullptr;
    }
    std::memcpy(handle->data, pcm->data, bytes);
  }
  *out = {handle->data,
          static_cast<uint32_t>(bytes),
          pcm->frames,
          static_cast<uint32_t>(pcm->channels),
          static_cast<uint32_t>(pcm->bits),
          static_cast<uint32_t>(pcm->frequency),
          pcm->flags};
  // The plugin gets the handle as an opaque pointer and must pass it back to ApiFreeSampleData.
  return handle;
}
void ApiFreeSampleData(void* opaque) {
  // A direct handle only deletes itself here; it owns no buffer.
  auto* handle = static_cast<SampleHandle*>(opaque);
  if (handle == nullptr) return;
  // A copy goes back to the sample as its new data, when the sample is still there.
  qvSample* sample = FindSample(handle->id);
  if (handle->copy) {
    // The copy becomes the sample's data only if the id still finds a sample using the same PCM
    // record, with the frame count taken when the copy was made.
    if (sample != nullptr && sample->pcm == handle->pcm) {
      ReplaceSampleData(handle->pcm, static_cast<uint8_t*>(handle->data), handle->frames,
                        handle->pcm->frequency);
    } else {
      // A sample that was freed or given new PCM data meanwhile does not receive the copy, which
      // is discarded.
      std::free(handle->data);
    }
  }
  delete handle;
}

// ---- the machine ----

int32_t ApiRaiseError(qvPluginState* L, int32_t code) {
  // A raised code is an error whatever its value: 0 or a count of results would otherwise end
  // the script as if it had finished, and -1 or -2 would ask for a jump.
  if (code < kFirstErrorCode && (code >= 0 || code == -1 || code == -2)) code = ERR_UNKNOWN;
  // The plugin's state pointer is the script state itself, reinterpreted.
  return VmHostRaise(reinterpret_cast<qvScriptState*>(L), code);
}
void ApiGetObjectId(qvPluginState* L, int index, qvPluginObjectId* out) {
  // CheckObjectId raises a script error itself when the value at index is not an object id.
  qvObjectId id = CheckObjectId(reinterpret_cast<qvScriptState*>(L), index);
  out->number = id.number;
  out->handle = id.handle;
}
// These wrappers give the two string checks the exact parameter lists their slots carry.
const char* CheckString(qvScriptState* L, int index, size_t* len) {
  return VmCheckString(L, index, len);
}
const char* OptString(qvScriptState* L, int index, const char* def, size_t* len) {
  return VmOptString(L, index, def, len);
}

template <typename F>
void* Slot(F f) {
  // The table stores each service as an untyped pointer, so its position alone identifies it.
  return reinterpret_cast<void*>(f);
}

// Runtime library and strings.
void FillRuntimeSlots(void** t) {
  void* const runtime[] = {Slot(&malloc),
                           Slot(&calloc),
                           Slot(&realloc),
                           Slot(&free),
                           Slot(&Strdup),
                           Slot(&fopen),
                           Slot(&fclose),
                           Slot(&fseek),
                           Slot(&ftell),
                           Slot(&fread),
                           Slot(&fwrite),
                           Slot(&fgetc),
                           Slot(&fputc),
                           Slot(&ferror),
                           Slot(&feof),
                           Slot(&vfprintf),
                           Slot(&vsnprintf),
                           Slot(&vprintf),
                           Slot(&qsort),
                           Slot(&UnsupportedVsscanf),
                           Slot(&strtod),
                           Slot(&strtol),
                           Slot(&strtoul),
                           Slot(&ApiStrCaseCmp),
                           Slot(&ApiStrNCaseCmp),
                           Slot(&ApiToLowerChar),
                           Slot(&ApiToUpperChar),
                           Slot(&LowerCaseString),
                           Slot(&UpperCaseString),
                           Slot(&UnsupportedGettimeofday),
                           Slot(&ApiTime),
                           Slot(&RoundToInt)};
  // Each static_assert ties a group's length to the gap between its first slot and the next
  // group's, so a service added or removed without moving the interface's slot constants fails to
  // compile.
  static_assert(std::size(runtime) == QV_SLOT_APIGETPLAYERATTRS);
  // Fills from slot 0 onward; the later groups start where this one ends.
  std::memcpy(t, runtime, sizeof runtime);
}

// Player attributes, errors, times, events and requesters.
void FillPlayerSlots(void** t) {
  void* const attributes[] = {
      Slot(&ApiGetPlayerAttrs), Slot(&RegisterErrorName),  Slot(&SetErrorString),
      Slot(&SetErrorNumber),    Slot(&ApiFormatErrorText), Slot(&GetSysTime),
      Slot(&SubTimeVal),        Slot(&AddTimeVal),         Slot(&CmpTimeVal),
      Slot(&DelayMs),           Slot(&FormatDateText),     Slot(&ApiAllocVec),
      Slot(&FreeBlock),         Slot(&AddUserResource),    Slot(&ApiRegisterEventType),
      Slot(&PostCustomEvent),   Slot(&ApiSatelliteInput),  Slot(&ApiSystemRequest),
      Slot(&ApiFileRequest),    Slot(&ApiPathRequest)};
  static_assert(std::size(attributes) == QV_SLOT_OPENFILEQ - QV_SLOT_APIGETPLAYERATTRS);
  // Each group writes only its own range, so the fill functions touch disjoint slots and their
  // call order does not matter.
  std::memcpy(t + QV_SLOT_APIGETPLAYERATTRS, attributes, sizeof attributes);
}

// Files, directories and paths.
void FillFileSlots(void** t) {
  void* const files[] = {
      Slot(&OpenFileQ),         Slot(&CloseFileQ),        Slot(&ApiSeekFile),
      Slot(&ReadFileQ),         Slot(&WriteFileQ),        Slot(&ReadByteQ),
      Slot(&WriteByteQ),        Slot(&EofFileQ),          Slot(&DeleteFileOrDir),
      Slot(&OpenDirQ),          Slot(&CloseDirQ),         Slot(&NextDirEntryQ),
      Slot(&ApiExamineFile),    Slot(&ExamineDir),        Slot(&UnLockPluginBitMap),
      Slot(&ApiNextDirEntry),   Slot(&MakeDirectoryCore), Slot(&RenameFile),
      Slot(&GetCurrentDirName), Slot(&CreateTempName),    Slot(&JoinPath),
      Slot(&GetFilePart),       Slot(&GetDisplayName)};
  static_assert(std::size(files) == QV_SLOT_APIGETPICTUREINFO - QV_SLOT_OPENFILEQ);
  std::memcpy(t + QV_SLOT_OPENFILEQ, files, sizeof files);
}

// Pictures, brushes, satellites, samples and font files.
void FillPictureSlots(void** t) {
  void* const pictures[] = {
      Slot(&ApiGetPictureInfo),  Slot(&ApiLoadPictureARGB), Slot(&ApiGetPicturePixels),
      Slot(&FreeBlock),          Slot(&ApiLockBrush),       Slot(&ApiUnLockBrush),
      Slot(&ApiGetBrushARGB),    Slot(&FreeBlock),          Slot(&ApiAttachSatellite),
      Slot(&ApiDetachSatellite), Slot(&ApiRedrawSatellite), Slot(&ApiResizeSatellite),
      Slot(&ApiGetSampleData),   Slot(&ApiFreeSampleData),  Slot(&ApiFindFontFileEntry)};
  static_assert(std::size(pictures) == QV_SLOT_FT_INIT_FREETYPE - QV_SLOT_APIGETPICTUREINFO);
  std::memcpy(t + QV_SLOT_APIGETPICTUREINFO, pictures, sizeof pictures);
}

// The font library's calls.
void FillFreeTypeSlots(void** t) {
  void* const freetype[] = {Slot(&FT_Init_FreeType),      Slot(&FT_Done_FreeType),
                            Slot(&FT_New_Face),           Slot(&FT_New_Memory_Face),
                            Slot(&FT_Load_Glyph),         Slot(&FT_Render_Glyph),
                            Slot(&FT_Get_Glyph),          Slot(&FT_Done_Glyph),
                            Slot(&FT_Outline_Transform),  Slot(&FT_Outline_Translate),
                            Slot(&FT_Outline_Get_Bitmap), Slot(&FT_Outline_Get_CBox),
                            Slot(&FT_Outline_Decompose),  Slot(&FT_Done_Face),
                            Slot(&FT_Get_Char_Index),     Slot(&FT_Get_First_Char),
                            Slot(&FT_Get_Next_Char),      Slot(&FT_Glyph_Transform),
                            Slot(&FT_Set_Charmap),        Slot(&FT_Set_Pixel_Sizes),
                            Slot(&FT_Set_Char_Size),      Slot(&FT_MulFix),
                            Slot(&FT_Vector_Transform),   Slot(&FT_Get_Kerning),
                            Slot(&FT_Get_Sfnt_Table),     Slot(&FT_Load_Sfnt_Table)};
  static_assert(std::size(freetype) == QV_SLOT_VMGETTOP - QV_SLOT_FT_INIT_FREETYPE);
  std::memcpy(t + QV_SLOT_FT_INIT_FREETYPE, freetype, sizeof freetype);
}

// The script machine.
void FillMachineSlots(void** t) {
  void* const machine[] = {Slot(&VmGetTop),
                           Slot(&VmSetTop),
                           Slot(&VmPushValue),
                           Slot(&VmRemove),
                           Slot(&VmInsert),
                           Slot(&VmReplace),
                           Slot(&VmIsCFunction),
                           Slot(&VmIsNumber),
                           Slot(&VmIsString),
                           Slot(&VmIsUserdata),
                           Slot(&VmType),
                           Slot(&VmEqual),
                           Slot(&VmRawEqual),
                           Slot(&VmLessThan),
                           Slot(&VmToNumber),
                           Slot(&VmToString),
                           Slot(&VmStrLen),
                           Slot(&VmToCFunction),
                           Slot(&VmToUserdata),
                           Slot(&VmToPointer),
                           Slot(&VmPushNil),
                           Slot(&VmPushNumber),
                           Slot(&VmPushLString),
                           Slot(&VmPushString),
                           Slot(&VmPushLightUserdata),
                           Slot(&VmPushCClosure),
                           Slot(&VmGetTable),
                           Slot(&VmRawGet),
                           Slot(&VmRawGetI),
                           Slot(&VmNewTable),
                           Slot(&VmGetFEnv),
                           Slot(&VmSetTable),
                           Slot(&VmRawSet),
                           Slot(&VmRawSetI),
                           Slot(&VmSetFEnv),
                           Slot(&VmPCall),
                           Slot(&VmNext),
                           Slot(&VmConcat),
                           Slot(&VmPushUpvalues),
                           Slot(&VmGetUpvalue),
                           Slot(&VmSetUpvalue),
                           Slot(&VmNewUserdata),
                           Slot(&VmSetMetaTable),
                           Slot(&VmGetMetaTable),
                           Slot(&ApiRaiseError),
                           Slot(&CheckString),
                           Slot(&OptString),
                           Slot(&VmCheckNumber),
                           Slot(&VmOptNumber),
                           Slot(&VmCheckInt),
                           Slot(&VmOptInt),
                           Slot(&VmCheckTable),
                           Slot(&VmCheckFunction),
                           Slot(&VmCheckType),
                           Slot(&VmRef),
                           Slot(&VmUnref),
                           Slot(&ApiGetObjectId),
                           Slot(&VmNewMetaTable),
                           Slot(&VmGetNamedMetaTable),
                           Slot(&VmCheckUdata),
                           Slot(&VmBufferInit),
                           Slot(&VmBufferFlush),
                           Slot(&VmBufferAddLString),
                           Slot(&VmBufferAddString),
                           Slot(&VmBufferAddValue),
                           Slot(&VmBufferPushResult),
                           Slot(&VmFindString),
                           Slot(&VmCheckStack)};
  static_assert(std::size(machine) == QV_SLOT_FONT_VERASANS - QV_SLOT_VMGETTOP);
  std::memcpy(t + QV_SLOT_VMGETTOP, machine, sizeof machine);
}

// The faces compiled into the player, in the interface's order.
void FillFaceSlots(void** t) {
  const char* const faces[] = {"Bitstream Vera Sans", "Bitstream Vera Sans Mono",
                               "Bitstream Vera Serif"};
  static_assert(std::size(faces) == QV_SLOT_FONTSIZE_VERASANS - QV_SLOT_FONT_VERASANS);
  for (size_t i = 0; i < std::size(faces); ++i) {
    const qvBuiltinFace* face = FindBuiltinFace(faces[i]);
    // The face data is handed out read-only in spirit; const is removed only to fit the untyped
    // slot.
    t[QV_SLOT_FONT_VERASANS + i] = const_cast<unsigned char*>(face->data);
    // The size is stored in the pointer slot as an integer, not as an address.
    t[QV_SLOT_FONTSIZE_VERASANS + i] = reinterpret_cast<void*>(face->size);
  }
}

}  // namespace

// The array must have QV_SLOT_COUNT entries, which the seven group ranges cover end to end.
void FillPluginServices(void* t[QV_SLOT_COUNT]) {
  FillRuntimeSlots(t);
  FillPlayerSlots(t);
  FillFileSlots(t);
  FillPictureSlots(t);
  FillFreeTypeSlots(t);
  FillMachineSlots(t);
  FillFaceSlots(t);
}

int32_t StartPluginManager(qvScriptState* L, const qvPlayerState* state) {
  // The table is filled when the first plugin is loaded: a start without plugins pays nothing.
  SetPluginServiceFiller(FillPluginServices);
  // Runs from InitPlayer after OpenLibraries, by which time InitPlayer has set the program
  // directory; the plugins named in skipPlugins are passed on to StartPlugins.
  return StartPlugins(L, GetProgramDir(), state->skipPlugins);
}

}  // namespace qv
