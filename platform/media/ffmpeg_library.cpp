// FFmpeg's libraries by their versioned names, the ones the headers were compiled against.
#include "platform/media/ffmpeg_library.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace qv {

namespace {

// Builds the versioned file name from the major version in the compiled headers, so a library is
// loaded only if its ABI matches those headers; a major of 58 for avutil gives "libavutil.so.58".
#define QV_SONAME(lib, major) "lib" #lib ".so." AV_STRINGIFY(major)

// RTLD_NOW resolves every symbol when the library is opened, so a missing dependency fails here
// rather than at the first call; RTLD_LOCAL keeps the symbols out of the global scope, which is
// why lookups go through the handles.
void* Open(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }

// Loaded in dependency order; never closed, as the decoders may run until the process ends.
bool LoadInto(qvFfmpeg* f) {
  static const char* const kLibraries[] = {QV_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR),
                                           QV_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR),
                                           QV_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
                                           QV_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR)};
  void* handles[4];
  int i = 0;
  for (const char* name : kLibraries) {
    handles[i] = Open(name);
    if (handles[i] == nullptr) return false;
    ++i;
  }
  // Each function from whichever library defines it.
  auto find = [&](const char* name) -> void* {
    // Handles are searched in load order, and the first library that defines the name wins.
    for (void* h : handles)
      if (void* p = dlsym(h, name)) return p;
    return nullptr;
  };
  bool all = true;
// Expands once per listed function and casts to the exact pointer type the header declares; a miss
// leaves that member null but the loop goes on.
#define QV_FFMPEG_FIND(name)                                  \
  f->name = reinterpret_cast<decltype(&::name)>(find(#name)); \
  all = all && f->name != nullptr;
  QV_FFMPEG_FUNCTIONS(QV_FFMPEG_FIND)
#undef QV_FFMPEG_FIND
  return all;
}

// The scaler's library with its own functions (it needs only avutil, loaded before).
bool LoadScalerInto(qvFfmpeg* f) {
  void* handle = Open(QV_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR));
  if (handle == nullptr) return false;
  bool all = true;
#define QV_FFMPEG_FIND(name)                                           \
  f->name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
  all = all && f->name != nullptr;
  QV_FFMPEG_SCALER_FUNCTIONS(QV_FFMPEG_FIND)
#undef QV_FFMPEG_FIND
  return all;
}

// Both loaders fill this one table, and the scaler members stay null until LoadScalerInto
// succeeds.
qvFfmpeg gFunctions;

#undef QV_SONAME

}  // namespace

const qvFfmpeg* LoadFfmpeg() {
  // A function-local static is initialised once, even with several threads, so a failed load is
  // cached and never retried.
  static const bool loaded = LoadInto(&gFunctions);
  return loaded ? &gFunctions : nullptr;
}

const qvFfmpeg* LoadFfmpegVideo() {
  // swscale needs avutil, so the base libraries must be loaded first.
  if (LoadFfmpeg() == nullptr) return nullptr;
  static const bool loaded = LoadScalerInto(&gFunctions);
  return loaded ? &gFunctions : nullptr;
}

namespace {

constexpr int kIoBufferSize = 32768;

int ReadIo(void* opaque, uint8_t* buf, int size) {
  auto* io = static_cast<qvDecoderIo*>(opaque);
  int32_t n = io->read(io->handle, buf, size);
  // FFmpeg expects AVERROR_EOF at the end of the data, not 0.
  if (n < 0) return AVERROR(EIO);
  if (n == 0) return AVERROR_EOF;
  return n;
}

int64_t SeekIo(void* opaque, int64_t offset, int whence) {
  auto* io = static_cast<qvDecoderIo*>(opaque);
  // AVSEEK_SIZE asks for the total size without moving; a negative io->size reports it as unknown.
  if (whence & AVSEEK_SIZE) return io->size >= 0 ? io->size : -1;
  whence &= ~AVSEEK_FORCE;
  // Any whence other than SEEK_SET or SEEK_CUR is treated as end-relative.
  int w = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? 1 : 2;
  return io->seek(io->handle, offset, w);
}

int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

}  // namespace

FfmpegInput OpenFfmpegInput(qvDecoderIo* io, const char* formats, AVIOContext** avio,
                            AVFormatContext** format) {
  const qvFfmpeg& av = *LoadFfmpeg();
  auto* buffer = static_cast<uint8_t*>(av.av_malloc(kIoBufferSize));
  if (buffer == nullptr) return FfmpegInput::kNoMemory;
  *avio = av.avio_alloc_context(buffer, kIoBufferSize, 0, io, ReadIo, nullptr, SeekIo);
  if (*avio == nullptr) {
    av.av_free(buffer);
    return FfmpegInput::kNoIo;
  }
  *format = av.avformat_alloc_context();
  // *avio stays set here, so the caller frees it.
  if (*format == nullptr) return FfmpegInput::kNoIo;
  (*format)->pb = *avio;
  (*format)->flags |= AVFMT_FLAG_CUSTOM_IO;
  (*format)->io_open = RefuseNestedOpen;
  // Freed with the context, as every string option is.
  (*format)->format_whitelist = av.av_strdup(formats);
  if ((*format)->format_whitelist == nullptr) return FfmpegInput::kNoMemory;
  if (av.avformat_open_input(format, nullptr, nullptr, nullptr) < 0) {
    *format = nullptr;  // freed by the failed open
    return FfmpegInput::kUnknown;
  }
  return FfmpegInput::kOpen;
}

}  // namespace qv
