// Fuzz target of the virtual names (":::chunk<offset>:<length>*<display>/<container>" and the
// ":::chunkS" memory names): the input up to a 0xFF byte is a name for every path helper, and,
// when it is virtual, is opened with its container replaced by a file of known bytes; what it
// reads must be that file's stretch. The rest of the input gives a display source and a stretch
// for MakeChunkName, whose name must give back its container, display name and bytes.
// With QV_FUZZ_REPLAY the same entry function replays the committed corpus as a unit test.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/vfile.h"
#include "tests/fuzz/fuzz_temp.h"

namespace {

constexpr size_t kContainerSize = 300;

uint8_t ContainerByte(int64_t at) { return uint8_t(at * 7 + 3); }

const std::string& Container() {
  static const std::string path = [] {
    std::string bytes(kContainerSize, '\0');
    for (size_t i = 0; i < kContainerSize; ++i) bytes[i] = char(ContainerByte(int64_t(i)));
    return qv::fuzz::WriteTempFile("container", bytes);
  }();
  return path;
}

// Reads the whole stretch (at most a few hundred bytes) and checks it against the container.
void CheckOpened(const char* name, uint64_t first, uint64_t length) {
  qv::qvFile* file = qv::OpenFileQ(name, qv::kFileRead);
  if (file == nullptr) return;
  uint8_t buffer[kContainerSize + 16];
  size_t n = qv::ReadFileQ(file, buffer, sizeof buffer);
  if (n > length) __builtin_trap();
  for (size_t i = 0; i < n; ++i) {
    if (buffer[i] != ContainerByte(int64_t(first + i))) __builtin_trap();
  }
  qv::CloseFileQ(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto* text = reinterpret_cast<const char*>(data);
  const void* cut = std::memchr(data, 0xFF, size);
  size_t split = cut != nullptr ? size_t(static_cast<const uint8_t*>(cut) - data) : size;
  std::string name(text, split);
  name = name.c_str();
  const std::string rest = split < size ? std::string(text + split + 1, size - split - 1) : "";

  char out[qv::kMaxPathLength + 1];
  (void)qv::IsMemoryFileName(name.c_str());
  if (std::strlen(qv::GetDisplayName(name.c_str())) > name.size()) __builtin_trap();
  if (std::strlen(qv::GetFilePart(name.c_str())) > name.size()) __builtin_trap();
  if (qv::MakeNativePath(name.c_str(), out, sizeof out) != nullptr &&
      std::strlen(out) > qv::kMaxPathLength) {
    __builtin_trap();
  }
  if (qv::ParseChunkName(name.c_str(), out, sizeof out) && std::strlen(out) > name.size())
    __builtin_trap();
  char extension[8] = "x";
  (void)qv::GetChunkExtension(name.c_str(), extension, sizeof extension);
  if (extension[sizeof extension - 1] != '\0') __builtin_trap();
  char joined[16] = "dir";
  (void)qv::JoinPath(joined, sizeof joined, name.c_str());
  if (std::strlen(joined) >= sizeof joined) __builtin_trap();
  (void)qv::ComparePaths(name.c_str(), rest.c_str());

  // The name opened over the container of known bytes.
  if (qv::IsVirtualName(name.c_str()) && !qv::IsMemoryFileName(name.c_str())) {
    size_t star = name.find('*');
    size_t slash = star != std::string::npos ? name.find('/', star) : std::string::npos;
    size_t colon = name.find(':', 8);
    if (slash != std::string::npos && colon < star) {
      std::string opened = name.substr(0, slash + 1) + Container();
      uint64_t first = std::strtoull(name.c_str() + 8, nullptr, 10);
      uint64_t length = std::strtoull(name.c_str() + colon + 1, nullptr, 10);
      CheckOpened(opened.c_str(), first, length);
    }
  } else if (qv::IsMemoryFileName(name.c_str())) {
    if (qv::qvFile* file = qv::OpenFileQ(name.c_str(), qv::kFileRead)) {
      // No memory file is registered: no such name may open.
      qv::CloseFileQ(file);
      __builtin_trap();
    }
  }

  // A name made for a stretch of the container: a display source and the stretch from the rest.
  if (rest.size() >= 2) {
    uint64_t first = uint8_t(rest[0]) % (kContainerSize + 1);
    uint64_t length = uint8_t(rest[1]) % (kContainerSize + 1 - first);
    std::string source = std::string(rest.c_str() + 2);
    char made[qv::kMaxPathLength + 1];
    if (qv::MakeChunkName(source.c_str(), made, sizeof made, first, length, 0,
                          Container().c_str())) {
      std::string display = qv::GetDisplayName(source.c_str());
      if (display.size() > qv::kMaxDisplayName) display.resize(qv::kMaxDisplayName);
      if (!qv::IsVirtualName(made) || qv::IsMemoryFileName(made)) __builtin_trap();
      // A display part holding "/" (a source of one character) moves where the container starts.
      if (display.find('/') == std::string::npos) {
        if (!qv::ParseChunkName(made, out, sizeof out) || Container() != out) __builtin_trap();
        if (display != qv::GetDisplayName(made)) __builtin_trap();
        qv::qvFile* file = qv::OpenFileQ(made, qv::kFileRead);
        if (file == nullptr) __builtin_trap();
        uint8_t buffer[kContainerSize + 16];
        size_t n = qv::ReadFileQ(file, buffer, sizeof buffer);
        qv::CloseFileQ(file);
        if (n != length) __builtin_trap();
        for (size_t i = 0; i < n; ++i) {
          if (buffer[i] != ContainerByte(int64_t(first + i))) __builtin_trap();
        }
      }
    }
  }
  return 0;
}

#ifdef QV_FUZZ_REPLAY
#include "tests/fuzz/replay.h"

TEST(ChunkNamesFuzz, ReplayCorpus) {
  int files = qv::fuzz::ReplayCorpus(QV_FUZZ_CORPUS, [](const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  });
  EXPECT_GT(files, 0);
}
#endif
