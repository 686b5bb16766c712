// Fuzz target of the font-file readers that the font scan runs over every file in the font
// folders: the first byte picks the reader (0: a face's name table, 1: a "ttcf" collection with
// each face's names and its extraction, 2: a resource fork's faces with their names, 3: a
// ".font" contents file's sizes), the rest is the file. Nothing may be read outside the file, and
// an extracted face must hold its whole table directory.
// With QV_FUZZ_REPLAY the same entry function replays the committed corpus as a unit test.
#include <cstdint>
#include <string>
#include <vector>

#include "text/font_files.h"

volatile size_t g_fontFilesSum;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  if (size < 1) return 0;
  qvMemoryFontBytes file(data + 1, size - 1);
  std::string family, style;
  size_t sum = 0;
  switch (data[0] % 4) {
    case 0:
      if (ReadFontNameTable(file, 0, 0, &family, &style)) sum += family.size() + style.size();
      break;
    case 1: {
      std::vector<uint64_t> offsets;
      if (!ReadCollectionOffsets(file, &offsets)) break;
      for (uint64_t offset : offsets) {
        if (offset >= file.Size()) __builtin_trap();
        if (ReadFontNameTable(file, offset, 0, &family, &style)) sum += family.size();
        std::vector<uint8_t> face;
        if (ExtractCollectionFace(file, offset, &face)) {
          const size_t tables = size_t{face[4]} << 8 | face[5];
          if (face.size() < 12 + tables * 16) __builtin_trap();
          sum += face.size();
        }
      }
      break;
    }
    case 2:
      for (const auto& [offset, length] : ReadResourceForkFaces(file)) {
        if (offset > file.Size() || length > file.Size() - offset) __builtin_trap();
        if (ReadFontNameTable(file, offset, offset, &family, &style)) sum += family.size();
      }
      break;
    default: {
      bool bitmap = false;
      std::vector<uint8_t> sizes;
      if (ReadBitmapFontSizes(file, &bitmap, &sizes)) sum += sizes.size();
      break;
    }
  }
  if (family.size() > 511 || style.size() > 511) __builtin_trap();
  g_fontFilesSum = sum;
  return 0;
}

#ifdef QV_FUZZ_REPLAY
#include "tests/fuzz/replay.h"

TEST(FontFilesFuzz, ReplayCorpus) {
  int files = qv::fuzz::ReplayCorpus(QV_FUZZ_CORPUS, [](const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  });
  EXPECT_GT(files, 0);
}
#endif
