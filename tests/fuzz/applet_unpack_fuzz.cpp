// Fuzz target of the compressed applets' unpacking (UnpackFile with "QVZ" and a zero byte): the
// input as an applet file. When it unpacks, the size given is the file written and zlib's own
// one-shot inflation of the same stream gives the same bytes; when it fails, no destination is
// left. The input also goes through PackFile and back, which must give it unchanged.
// With QV_FUZZ_REPLAY the same entry function replays the committed corpus as a unit test.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "core/compress.h"
#include "tests/fuzz/fuzz_temp.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string applet = qv::fuzz::WriteTempFile("applet", input);
  std::string out = qv::fuzz::TempFolder() + "/unpacked";
  std::remove(out.c_str());
  uint64_t unpacked = 0;
  int code = qv::UnpackFile(qv::kAppletPackMagic, applet.c_str(), out.c_str(), 0, &unpacked);
  if (code == 0) {
    std::string bytes = ReadAll(out);
    if (bytes.size() != unpacked) __builtin_trap();
    // The same stream inflated in one go, with room for what UnpackFile wrote.
    std::string again(bytes.size() + 1, '\0');
    uLongf length = again.size();
    uLong streamLength = size - 8;
    int z = uncompress2(reinterpret_cast<Bytef*>(again.data()), &length,
                        reinterpret_cast<const Bytef*>(data + 8), &streamLength);
    again.resize(length);
    if (z != Z_OK || again != bytes) __builtin_trap();
  } else if (Exists(out)) {
    __builtin_trap();
  }

  std::string packed = qv::fuzz::TempFolder() + "/packed";
  std::string back = qv::fuzz::TempFolder() + "/back";
  uint64_t packedSize = 0;
  uint64_t backSize = 0;
  if (qv::PackFile(qv::kAppletPackMagic, applet.c_str(), packed.c_str(), &packedSize) != 0 ||
      qv::UnpackFile(qv::kAppletPackMagic, packed.c_str(), back.c_str(), 0, &backSize) != 0 ||
      backSize != size || ReadAll(back) != input) {
    __builtin_trap();
  }
  return 0;
}

#ifdef QV_FUZZ_REPLAY
#include "tests/fuzz/replay.h"

TEST(AppletUnpackFuzz, ReplayCorpus) {
  int files = qv::fuzz::ReplayCorpus(QV_FUZZ_CORPUS, [](const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  });
  EXPECT_GT(files, 0);
}
#endif
