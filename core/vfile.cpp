// Buffered files over plain files, stretches of containers and in-memory files; the table of
// in-memory files; linked-file lookup and block copies.
#include "core/vfile.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/support.h"
#include "core/error_table.h"
#include "core/errors.h"

namespace qv {

struct qvMemoryFile {
  const uint8_t* data;
  uint64_t length;
  int32_t ref;
  std::function<void()> release;
  ~qvMemoryFile() {
    if (release) release();
  }
};

namespace {

constexpr size_t kCopyBlock = 16384;

// The parts of a virtual name.
struct VirtualName {
  // True for a ":::chunkS" memory name, false for a ":::chunk" stretch of a container.
  bool memory = false;
  int64_t first = 0;  // offset of a stretch, or the reference of a memory file
  uint64_t length = 0;
  std::string tail;  // container path, or the memory address in hexadecimal
};

// Needs at least one digit and leaves `p` on the first non-digit. Before each step it checks that
// v * 10 + digit still fits: "18446744073709551615" parses, while "18446744073709551616" returns
// false with `*value` untouched.
bool ParseDecimal(const char*& p, uint64_t* value) {
  if (*p < '0' || *p > '9') return false;
  uint64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (v > (UINT64_MAX - uint64_t(*p - '0')) / 10) return false;
    v = v * 10 + uint64_t(*p - '0');
  }
  *value = v;
  return true;
}

// Reads ":::chunk<n>:<len>*<display>/<tail>" or ":::chunkS<ref>:<len>*<display>/<tail>"; every
// number must fit, so a damaged name opens nothing.
bool ParseVirtualName(const char* name, VirtualName* out) {
  // Offset 8 is just past ":::chunk", which IsVirtualName has already required.
  if (!IsVirtualName(name)) return false;
  const char* p = name + 8;
  uint64_t first = 0;
  // A memory reference may carry a "-" sign, but its magnitude is limited to INT32_MAX. Every
  // accepted value therefore survives the int32_t cast that the table lookups apply.
  if (*p == 'S') {
    out->memory = true;
    ++p;
    bool negative = *p == '-';
    if (negative) ++p;
    if (!ParseDecimal(p, &first) || first > uint64_t(INT32_MAX)) return false;
    out->first = negative ? -int64_t(first) : int64_t(first);
  } else {
    // A stretch offset must fit int64_t, because it becomes qvFile::start.
    if (!ParseDecimal(p, &first) || first > uint64_t(INT64_MAX)) return false;
    out->first = int64_t(first);
  }
  // The number must be followed by ":", the length and then "*". Any other character there refuses
  // the name.
  if (*p++ != ':' || !ParseDecimal(p, &out->length) || *p != '*') return false;
  // Offset plus length must fit int64_t, so start + length in SeekFileQ cannot overflow. With
  // offset INT64_MAX - 10, a length of 10 passes and a length of 11 is refused. A memory name's
  // length is checked instead against the registered entry.
  if (!out->memory && out->length > uint64_t(INT64_MAX) - first) return false;
  // The tail is everything after the first "/" that follows the "*". For a memory name it is
  // compared verbatim with HexAddress.
  const char* slash = std::strchr(p, '/');
  if (!slash) return false;
  out->tail = slash + 1;
  return true;
}

// ---- the table of in-memory files ----

std::mutex& MemoryTableLock() {
  static std::mutex lock;
  return lock;
}
std::map<int32_t, std::shared_ptr<qvMemoryFile>>& MemoryTable() {
  static std::map<int32_t, std::shared_ptr<qvMemoryFile>> table;
  return table;
}

// Lower-case hexadecimal without "0x" or padding. Registration writes it this way and
// FindMemoryFile compares it as text, so a name with upper-case digits or leading zeros for the
// same address matches nothing.
std::string HexAddress(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
  return buf;
}

// The registered memory file that a parsed name denotes: reference, length and address must
// all match a live entry.
std::shared_ptr<qvMemoryFile> FindMemoryFile(const VirtualName& v) {
  // The returned shared_ptr copy keeps the entry alive after the lock is released, even if it is
  // unregistered meanwhile.
  std::lock_guard<std::mutex> guard(MemoryTableLock());
  auto it = MemoryTable().find(int32_t(v.first));
  if (it == MemoryTable().end()) return nullptr;
  const auto& entry = it->second;
  if (entry->length != v.length || HexAddress(entry->data) != v.tail) return nullptr;
  return entry;
}

// Clamps instead of wrapping. Overflow can only go in the direction of b's sign, so (INT64_MAX, 1)
// gives INT64_MAX and (INT64_MIN, -1) gives INT64_MIN.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

// Case-insensitive suffix test: "Logo.TTF" ends with ".ttf". A text shorter than the suffix never
// matches.
bool EndsWithNoCase(const char* text, const char* suffix) {
  size_t n = std::strlen(text), m = std::strlen(suffix);
  return n >= m && StrCaseCmp(text + n - m, suffix) == 0;
}

}  // namespace

bool RegisterMemoryFile(const char* displaySource, const void* data, uint64_t length, int32_t ref,
                        std::function<void()> release, char* out, size_t size) {
  // The reference is printed signed, which is the form ParseVirtualName reads back with its
  // optional "-". The length is printed unsigned.
  int n = std::snprintf(out, size, ":::chunkS%" PRId32 ":%" PRIu64 "*%s/%s", ref, length,
                        GetDisplayName(displaySource), HexAddress(data).c_str());
  // Refused when formatting fails, when the name was cut to `size`, or when it exceeds
  // kMaxPathLength, which the file routines would reject anyway.
  if (n < 0 || size_t(n) >= size || size_t(n) > kMaxPathLength) return false;
  auto entry = std::make_shared<qvMemoryFile>();
  entry->data = static_cast<const uint8_t*>(data);
  entry->length = length;
  entry->ref = ref;
  std::lock_guard<std::mutex> guard(MemoryTableLock());
  // A duplicate reference keeps the existing entry and returns false.
  if (!MemoryTable().emplace(ref, entry).second) return false;
  // The callback is moved in only after the insertion succeeds. On a refused registration the
  // `release` parameter is destroyed without being called, and the new entry's destructor has
  // nothing to run.
  entry->release = std::move(release);
  return true;
}

// The lookup goes by reference alone; the length and address in the name are not compared here.
bool UnregisterMemoryFile(const char* name) {
  VirtualName v;
  if (!IsMemoryFileName(name) || !ParseVirtualName(name, &v)) return false;
  // Declared before the guard, so it is destroyed after the guard unlocks. The release callback,
  // if this was the last owner, thus runs without the table lock held. If a qvFile still holds the
  // entry, release waits until CloseFileQ deletes that record.
  std::shared_ptr<qvMemoryFile> dropped;  // released outside the lock
  std::lock_guard<std::mutex> guard(MemoryTableLock());
  auto it = MemoryTable().find(int32_t(v.first));
  if (it == MemoryTable().end()) return false;
  dropped = std::move(it->second);
  MemoryTable().erase(it);
  return true;
}

// ---- buffered files ----

qvFile* OpenFileQ(const char* name, int mode) {
  // This check also keeps `mode` a valid index into kModes below.
  if (mode != kFileRead && mode != kFileWrite && mode != kFileReadWrite) return nullptr;
  // Held by unique_ptr so every early return frees the record; release() hands it to the caller on
  // success.
  auto file = std::make_unique<qvFile>();
  if (IsVirtualName(name)) {
    VirtualName v;
    // Virtual names open only for reading.
    if (mode != kFileRead || !ParseVirtualName(name, &v)) return nullptr;
    file->chunk = true;
    file->length = int64_t(v.length);
    // A memory file has no stream and start 0, so reads copy straight from `memory` at the
    // relative position.
    if (v.memory) {
      file->memoryEntry = FindMemoryFile(v);
      if (!file->memoryEntry) return nullptr;
      file->memory = file->memoryEntry->data;
      return file.release();
    }
    char container[kMaxPathLength + 1];
    if (!MakeNativePath(v.tail.c_str(), container, sizeof(container))) return nullptr;
    file->start = v.first;
    file->stream = OpenDiskFile(container, qvDiskFileMode::kRead);
    if (!file->stream) return nullptr;
    // The container is positioned at the stretch's first byte. On failure the stream is closed by
    // hand, since freeing the record does not close it.
    if (!SeekDiskFile(file->stream, file->start, qvSeekFrom::kStart)) {
      CloseDiskFile(file->stream);
      return nullptr;
    }
    return file.release();
  }
  char path[kMaxPathLength + 1];
  if (!MakeNativePath(name, path, sizeof(path))) return nullptr;
  static const qvDiskFileMode kModes[] = {qvDiskFileMode::kRead, qvDiskFileMode::kWrite,
                                          qvDiskFileMode::kUpdate};
  file->stream = OpenDiskFile(path, kModes[mode]);
  // For read-write, a file that does not open is created with a write open, then opened for update
  // again.
  if (!file->stream && mode == kFileReadWrite) {
    // A missing file is made first, then opened once more.
    if (qvDiskFile* made = OpenDiskFile(path, qvDiskFileMode::kWrite)) {
      CloseDiskFile(made);
      file->stream = OpenDiskFile(path, qvDiskFileMode::kUpdate);
    }
  }
  if (!file->stream) return nullptr;
  // Write modes keep the length unknown (-1). EofFileQ then always reports the end, and
  // SeekFileQ's kSeekEnd takes its stream path.
  file->length = -1;
  if (mode == kFileRead) {
    // Read mode measures the length by seeking to the end, telling, and seeking back to the start.
    // A failure at any step closes the stream and returns null.
    if (!SeekDiskFile(file->stream, 0, qvSeekFrom::kEnd) ||
        (file->length = TellDiskFile(file->stream)) < 0 ||
        !SeekDiskFile(file->stream, 0, qvSeekFrom::kStart)) {
      CloseDiskFile(file->stream);
      return nullptr;
    }
  }
  return file.release();
}

int CloseFileQ(qvFile* file) {
  // A null file counts as a successful close. Deleting the record drops memoryEntry, which may run
  // a memory file's release.
  if (!file) return 1;
  int ok = 1;
  if (file->stream && !CloseDiskFile(file->stream)) ok = 0;
  delete file;
  return ok;
}

// Targets are computed in container coordinates and stored relative to start. For a stretch with
// start 1000 and length 500, offset 600 from kSeekStart gives 1600, which is clamped to 1500,
// leaving position 500. Any other mode takes the offset as an absolute container offset.
int64_t SeekFileQ(qvFile* file, int64_t offset, int mode) {
  int64_t old = file->position;
  int64_t target;
  switch (mode) {
    case kSeekCurrent:
      target = SaturatingAdd(SaturatingAdd(file->start, file->position), offset);
      break;
    case kSeekStart:
      target = SaturatingAdd(file->start, offset);
      break;
    case kSeekEnd:
      // With an unknown length the stream itself seeks from its end. Position changes only if both
      // the seek and the tell succeed, and no clamping applies.
      if (file->length < 0) {
        // A file being written: its end is wherever the stream's end is now.
        if (file->stream && SeekDiskFile(file->stream, offset, qvSeekFrom::kEnd)) {
          int64_t at = TellDiskFile(file->stream);
          if (at >= 0) file->position = at - file->start;
        }
        file->lastWasWrite = false;
        return old;
      }
      target = SaturatingAdd(SaturatingAdd(file->start, file->length), offset);
      break;
    default:
      target = offset;
      break;
  }
  // Only stretches and memory files are capped at their end. A plain file may be positioned past
  // its measured length, but never before start.
  if (file->chunk) target = std::min(target, file->start + file->length);
  target = std::max(target, file->start);
  if (file->stream) SeekDiskFile(file->stream, target, qvSeekFrom::kStart);
  file->position = target - file->start;
  // The stream now sits at the new position, so the next read need not seek, while the next write
  // seeks first.
  file->lastWasWrite = false;
  return old;
}

size_t ReadFileQ(qvFile* file, void* buffer, size_t count) {
  if (count == 0) return 0;
  if (file->chunk) {
    if (file->position >= file->length) return 0;
    // Reads are capped to the bytes left: with length 500, position 490 and count 100, only 10
    // bytes are read.
    count = size_t(std::min<uint64_t>(count, uint64_t(file->length - file->position)));
  }
  if (file->memory) {
    std::memcpy(buffer, file->memory + file->position, count);
    file->position += int64_t(count);
    return count;
  }
  if (!file->stream) return 0;
  // After writes, the stream is repositioned to the recorded position before reading.
  if (file->lastWasWrite) {
    SeekDiskFile(file->stream, file->start + file->position, qvSeekFrom::kStart);
    file->lastWasWrite = false;
  }
  size_t n = ReadDiskFile(file->stream, buffer, count);
  file->position += int64_t(n);
  return n;
}

size_t ReadUntilQ(qvFile* file, void* buffer, size_t count, int delimiter) {
  if (count == 0) return 0;
  if (file->chunk) {
    if (file->position >= file->length) return 0;
    count = size_t(std::min<uint64_t>(count, uint64_t(file->length - file->position)));
  }
  if (file->memory) {
    const uint8_t* from = file->memory + file->position;
    const void* hit = std::memchr(from, delimiter, count);
    // The delimiter is included in the count: "ab\ncd" with count 10 returns 3 bytes, "ab\n". With
    // no delimiter found, all `count` bytes are copied.
    if (hit) count = size_t(static_cast<const uint8_t*>(hit) - from) + 1;
    std::memcpy(buffer, from, count);
    file->position += int64_t(count);
    return count;
  }
  if (!file->stream) return 0;
  if (file->lastWasWrite) {
    SeekDiskFile(file->stream, file->start + file->position, qvSeekFrom::kStart);
    file->lastWasWrite = false;
  }
  size_t n = ReadDiskFileUntil(file->stream, buffer, count, delimiter);
  file->position += int64_t(n);
  return n;
}

int ReadByteQ(qvFile* file) {
  uint8_t byte;
  return ReadFileQ(file, &byte, 1) == 1 ? byte : -1;
}

size_t WriteFileQ(qvFile* file, const void* buffer, size_t count) {
  // Stretches and memory files are never written. A zero count writes nothing and returns 0.
  if (!file->stream || file->chunk || count == 0) return 0;
  // When switching from reading to writing, the stream is positioned at start + position first.
  if (!file->lastWasWrite) {
    SeekDiskFile(file->stream, file->start + file->position, qvSeekFrom::kStart);
    file->lastWasWrite = true;
  }
  size_t n = WriteDiskFile(file->stream, buffer, count);
  file->position += int64_t(n);
  return n;
}

int WriteByteQ(qvFile* file, int byte) {
  uint8_t b = uint8_t(byte);
  return WriteFileQ(file, &b, 1) == 1 ? b : -1;
}

int FlushFileQ(qvFile* file) {
  // The flush result is ignored; the function always reports 1.
  if (file->stream) FlushDiskFile(file->stream);
  return 1;
}

int EofFileQ(const qvFile* file) {
  return file->length < 0 || file->position >= file->length ? 1 : 0;
}

int32_t ShortReadError(const qvFile* file) {
  // A memory file has no stream and so always reports ERR_READ.
  return file->stream != nullptr && DiskFileAtEnd(file->stream) ? ERR_READRANGE : ERR_READ;
}

uint32_t ReadU32BE(qvFile* file) {
  uint32_t v = 0;
  // A missing byte contributes 0xFFFFFFFF shifted into place. A missing first byte alone sets
  // 0xFF000000, and a missing last byte sets every bit.
  for (int shift = 24; shift >= 0; shift -= 8) v |= uint32_t(ReadByteQ(file)) << shift;
  return v;
}

uint32_t ReadU32LE(qvFile* file) {
  uint32_t v = 0;
  for (int shift = 0; shift <= 24; shift += 8) v |= uint32_t(ReadByteQ(file)) << shift;
  return v;
}

uint16_t ReadU16BE(qvFile* file) {
  // The two initialisers run in order, so the high byte is read before the low one.
  uint32_t hi = uint32_t(ReadByteQ(file)), lo = uint32_t(ReadByteQ(file));
  return uint16_t(hi << 8 | lo);
}

uint16_t ReadU16LE(qvFile* file) {
  uint32_t lo = uint32_t(ReadByteQ(file)), hi = uint32_t(ReadByteQ(file));
  return uint16_t(hi << 8 | lo);
}

int WriteU32BE(qvFile* file, uint32_t value) {
  int r = 0;
  for (int shift = 24; shift >= 0; shift -= 8) r = WriteByteQ(file, int(value >> shift & 0xFF));
  return r;
}

int WriteU32LE(qvFile* file, uint32_t value) {
  int r = 0;
  for (int shift = 0; shift <= 24; shift += 8) r = WriteByteQ(file, int(value >> shift & 0xFF));
  return r;
}

int WriteU16BE(qvFile* file, uint16_t value) {
  WriteByteQ(file, value >> 8);
  return WriteByteQ(file, value & 0xFF);
}

int WriteU16LE(qvFile* file, uint16_t value) {
  WriteByteQ(file, value & 0xFF);
  return WriteByteQ(file, value >> 8);
}

bool IsSameFile(const char* source, const char* target) {
  // A memory file has no disk file, and a virtual target cannot be written, so neither can be
  // overwritten.
  if (IsMemoryFileName(source) || IsVirtualName(target)) return false;
  char underlying[kMaxPathLength + 1], container[kMaxPathLength + 1], dest[kMaxPathLength + 1];
  // ParseChunkName yields a stretch's container, or a plain name unchanged. Both paths are made
  // native and the platform compares the files.
  if (!ParseChunkName(source, container, sizeof(container)) ||
      !MakeNativePath(container, underlying, sizeof(underlying)) ||
      !MakeNativePath(target, dest, sizeof(dest))) {
    return false;
  }
  return IsSameDiskFile(underlying, dest);
}

int32_t BeginBeside(const char* name, qvBesideFile* out) {
  char native[kMaxPathLength + 1];
  // Stored first, so every failure below carries the target's name.
  SetErrorString(name);
  if (IsVirtualName(name) || MakeNativePath(name, native, sizeof native) == nullptr) {
    return ERR_WRITEFILE;
  }
  out->exists = out->inPlace = false;
  int32_t code = PrepareFileReplace(native, out->path, sizeof out->path, &out->exists,
                                    &out->inPlace);
  if (code != 0) return code;
  // Where no new file can be made beside it (a folder the user may not write) or take its owner,
  // an existing file is written into, as opening it for writing would.
  if (!out->inPlace &&
      !CreateReplacementFile(out->path, out->exists, out->temp, sizeof out->temp)) {
    if (!out->exists) return ERR_WRITEFILE;
    out->inPlace = true;
  }
  return 0;
}

int32_t EndBeside(qvBesideFile* file, int32_t code) {
  // An in-place write has nothing to rename or remove.
  if (file->inPlace) return code;
  if (code == 0) {
    if (file->exists) CopyPermissions(file->path, file->temp);
    if (!ReplaceFile(file->temp, file->path)) code = ERR_WRITE;
  }
  // The new file is deleted after the writer's failure or a failed rename, so the old file stays
  // as it was.
  if (code != 0) DeleteFileOrDir(file->temp);
  return code;
}

int32_t WriteBeside(const char* name, const std::function<int32_t(const char* temp)>& write) {
  // The record, with its two path buffers, lives on the heap instead of the stack.
  auto file = std::make_unique<qvBesideFile>();
  int32_t code = BeginBeside(name, file.get());
  if (code != 0) return code;
  code = EndBeside(file.get(), write(file->WriteName()));
  // Stored again after the writer runs, so any text the writer stored is replaced by the target's
  // name.
  SetErrorString(name);
  return code;
}

int32_t WriteWholeFile(const char* name, const void* data, size_t size) {
  return WriteBeside(name, [&](const char* temp) -> int32_t {
    qvFile* file = OpenFileQ(temp, kFileWrite);
    if (file == nullptr) return ERR_WRITEFILE;
    // WriteFileQ returns 0 for zero bytes, so an empty body counts as success. The file is still
    // created or replaced.
    bool ok = size == 0 || WriteFileQ(file, data, size) == size;
    // The file is always closed, and a failed close fails the write even when every byte was
    // written.
    ok = CloseFileQ(file) != 0 && ok;
    return ok ? 0 : ERR_WRITE;
  });
}

int CopyFileBlocks(const char* source, const char* target) {
  std::vector<uint8_t> buffer;
  // If the copy buffer cannot be allocated, ERR_MEM is returned before either file is opened.
  try {
    buffer.resize(kCopyBlock);
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
  SetErrorString(source);
  qvFile* in = OpenFileQ(source, kFileRead);
  if (!in) return ERR_READFILE;
  // Opening the target for writing empties it: never when it is the source's own file.
  if (IsSameFile(source, target)) {
    CloseFileQ(in);
    return ERR_WRONGUSAGE;
  }
  SetErrorString(target);
  qvFile* out = OpenFileQ(target, kFileWrite);
  if (!out) {
    CloseFileQ(in);
    return ERR_WRITEFILE;
  }
  // Seeking to the end and then back to the start returns the end position, which is the byte
  // count: a stretch gives its length, a plain file its size. 40000 bytes are copied as 16384,
  // 16384 and 7232.
  SeekFileQ(in, 0, kSeekEnd);
  int64_t left = SeekFileQ(in, 0, kSeekStart);
  int result = 0;
  while (left > 0 && result == 0) {
    size_t want = size_t(std::min<int64_t>(left, int64_t(kCopyBlock)));
    size_t got = ReadFileQ(in, buffer.data(), want);
    // A short read records its error, but the bytes that did come are still written before the
    // loop stops.
    if (got < want) result = ShortReadError(in);
    if (got > 0 && WriteFileQ(out, buffer.data(), got) != got) result = ERR_WRITEFILE;
    left -= int64_t(got);
  }
  CloseFileQ(in);
  // A failed close of the target is reported only when no earlier error was recorded.
  if (!CloseFileQ(out) && result == 0) result = ERR_WRITEFILE;
  return result;
}

int MakeTempNameForChunk(char* out, size_t size, const char* virtualName) {
  int result = CreateTempName(out, size);
  if (result != 0) return result;
  // A fresh temporary name gets the extension of the virtual name's display name appended.
  return GetChunkExtension(virtualName, out, size) ? 0 : ERR_NAMETOOLONG;
}

// ---- linked files ----

const char* ResolveLinkedFile(std::span<const qvLinkedFile> files, uint64_t appletOffset,
                              const char* scriptPath, const char* name, bool fontFlag, bool* isFont,
                              char* out, size_t size) {
  // "::font:" marks font records; its 7 characters are skipped before comparing.
  static constexpr char kFontPrefix[] = "::font:";
  constexpr size_t kPrefixLength = sizeof(kFontPrefix) - 1;
  if (isFont) *isFont = false;
  std::string wanted = name;
  if (fontFlag) {
    // With the font flag, "x.ttf" and "x.otf" search ordinary records, while "Title.font" searches
    // the font record "Title".
    if (EndsWithNoCase(name, ".ttf") || EndsWithNoCase(name, ".otf")) {
      fontFlag = false;
    } else if (EndsWithNoCase(name, ".font")) {
      wanted.resize(wanted.size() - 5);
    }
  }
  for (const qvLinkedFile& rec : files) {
    bool fontRecord = rec.name.compare(0, kPrefixLength, kFontPrefix) == 0;
    if (fontRecord != fontFlag) continue;
    const char* recName = rec.name.c_str() + (fontRecord ? kPrefixLength : 0);
    // Font names compare case-insensitively; other names go through ComparePaths, where "/" equals
    // "\". The first matching record wins.
    bool match = fontRecord ? StrCaseCmp(recName, wanted.c_str()) == 0
                            : ComparePaths(recName, wanted.c_str()) == 0;
    if (!match) continue;
    // A record without its own container path is read from the script's file.
    const char* container = rec.containerPath.empty() ? scriptPath : rec.containerPath.c_str();
    if (!MakeChunkName(recName, out, size, rec.offset, rec.length, appletOffset, container)) {
      // If the chunk name does not fit, the request stays unresolved, and `isFont` stays false.
      return name;
    }
    if (isFont) *isFont = fontFlag;
    return out;
  }
  return name;
}

}  // namespace qv
