// The font-file list: every face found in the font paths, in fontconfig's font folders and in
// "Fonts", with its names, weight and slant, read from the files themselves. Outline fonts are
// found through it by full name, and GetAvailableFonts lists it. Font files are untrusted: every
// count, offset and length is checked against the file, and a file that does not read is passed
// over. Script thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// One face found.
struct qvFontFileEntry {
  std::string fullName;  // the family, then a blank and the style when there is one
  std::string family;
  std::string path;
  int32_t weight = 80;  // from the style words; 80 when none names one
  int32_t slant = 0;
  int64_t stretchOffset = 0;  // inside a resource-fork file: where the face's data starts
  int64_t stretchLength = 0;
  int64_t faceOffset = 0;      // inside a collection: the face's table directory
  bool bitmap = false;         // a ".font" bitmap font
  std::vector<uint8_t> sizes;  // a bitmap font's heights, in the order first found
};

// Reads bytes of a font file at an offset: false when they are not all there.
class qvFontBytes {
 public:
  virtual ~qvFontBytes() = default;
  virtual uint64_t Size() const = 0;
  virtual bool Read(uint64_t offset, void* out, size_t count) = 0;
};
class qvMemoryFontBytes final : public qvFontBytes {
 public:
  qvMemoryFontBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool Read(uint64_t offset, void* out, size_t count) override;

 private:
  const uint8_t* data_;
  size_t size_;
};

// Family and style of the face whose table directory is at `directory`, its tables at their
// offsets plus `base`: version 0x00010000, "OTTO" or "true"; the "name" table's records of ids 1
// and 2 for Macintosh English, Windows English or any other platform; a record of more than 511
// bytes fails. Zero bytes are dropped (UTF-16 of ASCII text becomes plain text). False when the
// names cannot be read.
bool ReadFontNameTable(qvFontBytes& file, uint64_t directory, uint64_t base, std::string* family,
                       std::string* style);
// The faces' directories of a "ttcf" collection (the offsets the file has room for).
bool ReadCollectionOffsets(qvFontBytes& file, std::vector<uint64_t>* offsets);
// The stretches {offset, length} of a resource-fork file's faces, walked from offset 256.
std::vector<std::pair<uint64_t, uint64_t>> ReadResourceForkFaces(qvFontBytes& file);
// A ".font" contents file: whether it is one (0x0F00, 0x0F02 or 0x0F03), its bitmap flag and its
// distinct heights.
bool ReadBitmapFontSizes(qvFontBytes& file, bool* bitmap, std::vector<uint8_t>* sizes);
// The weight and slant that the words of a style name give (80 and 0 when none does).
void ApplyStyleWords(const std::string& style, int32_t* weight, int32_t* slant);
// "regular", "plain", "normal", "book" or "roman", any case.
bool IsRegularStyleWord(const std::string& style);
// The face of a collection at `directory` as a font file of its own: its header and table records
// with each table copied behind them and its offset rewritten. False when the directory or a
// table lies outside the file, or the tables together are longer than the file.
bool ExtractCollectionFace(qvFontBytes& file, uint64_t directory, std::vector<uint8_t>* out);

// The entries of one folder's font files appended to `list` (the listing flag leaves out the
// family-only entries of regular faces). 0, or ERR_LOCK2 with the name for a folder that does
// not open.
int32_t ScanFontDirectory(const char* directory, bool listing, std::vector<qvFontFileEntry>* list);
// The list built once from the font paths, fontconfig's font folders and "Fonts".
void ScanFontFolders(bool listing);
void FreeFontFileList();
const std::vector<qvFontFileEntry>& FontFileList();

// Where a face is found: the file to open and the stretch inside it.
struct qvFontFileMatch {
  std::string path;
  int64_t stretchOffset = 0;
  int64_t stretchLength = 0;
  bool temporary = false;  // a collection's face copied into a temporary file: delete it after
};
// The first outline face whose full name is `name` (weight -1), or whose family is `name` with
// that weight and slant, any case; with `plainFiles` faces inside collections and resource forks
// are passed over. A collection's face is copied alone into a private temporary file. False when
// nothing matches or the copy fails.
bool FindFontFileEntry(const char* name, int32_t weight, int32_t slant, bool plainFiles,
                       qvFontFileMatch* out);

}  // namespace qv
