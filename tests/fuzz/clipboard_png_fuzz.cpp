// Fuzz target of the clipboard's PNG reader: the input is a whole file as another program would
// offer it. A file that reads gives a 32-bit top-down bitmap of exactly its pixels, which written
// as PNG again and read back gives the same bitmap.
// With QV_FUZZ_REPLAY the same entry function replays the committed corpus as a unit test.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/os/clipboard_png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> dib;
  if (!qv::PngToDib(data, size, &dib)) {
    if (!dib.empty()) std::abort();
    return 0;
  }
  if (dib.size() < 40) std::abort();
  auto word = [&](size_t at) {
    return uint32_t{dib[at]} | uint32_t{dib[at + 1]} << 8 | uint32_t{dib[at + 2]} << 16 |
           uint32_t{dib[at + 3]} << 24;
  };
  auto width = static_cast<int32_t>(word(4)), height = static_cast<int32_t>(word(8));
  if (width < 1 || height >= 0 || dib[14] != 32) std::abort();
  if (dib.size() != 40 + size_t(width) * size_t(-int64_t{height}) * 4) std::abort();
  std::vector<uint8_t> png, again;
  if (!qv::DibToPng(dib.data(), dib.size(), &png)) std::abort();
  if (!qv::PngToDib(png.data(), png.size(), &again) || again != dib) std::abort();
  return 0;
}

#ifdef QV_FUZZ_REPLAY
#include "tests/fuzz/replay.h"

TEST(ClipboardPngFuzz, ReplayCorpus) {
  int files = qv::fuzz::ReplayCorpus(QV_FUZZ_CORPUS, [](const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  });
  EXPECT_GT(files, 0);
}
#endif
