// The font-file list: the faces of the font files in the font paths, fontconfig's font folders
// and "Fonts", read from the files' own name tables, collection headers and resource forks.
#include "text/font_files.h"

#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "base/support.h"
#include "core/vfile.h"
#include "platform/files.h"
#include "platform/fonts.h"
#include "text/fonts.h"

namespace qv {

// offset is checked before count is compared with size_ - offset, so offset + count is never
// formed and cannot overflow; a zero-byte read at the end succeeds.
bool qvMemoryFontBytes::Read(uint64_t offset, void* out, size_t count) {
  if (offset > size_ || count > size_ - offset) return false;
  if (count > 0) std::memcpy(out, data_ + offset, count);
  return true;
}

namespace {

// A font file read through the player's files.
class FileFontBytes final : public qvFontBytes {
 public:
  // A negative file length counts as 0, so every nonempty read on it fails.
  explicit FileFontBytes(qvFile* file) : file_(file), size_(file->length > 0 ? file->length : 0) {}
  uint64_t Size() const override { return static_cast<uint64_t>(size_); }
  // Each read seeks to offset first, so reads may come in any order; it succeeds only when all
  // count bytes arrive.
  bool Read(uint64_t offset, void* out, size_t count) override {
    if (offset > Size() || count > Size() - offset) return false;
    SeekFileQ(file_, static_cast<int64_t>(offset), kSeekStart);
    return ReadFileQ(file_, out, count) == count;
  }

 private:
  qvFile* file_;
  int64_t size_;
};

// Reads big-endian, the order font tables use; returns false when the bytes lie past the end.
bool U16At(qvFontBytes& f, uint64_t offset, uint32_t* value) {
  uint8_t b[2];
  if (!f.Read(offset, b, 2)) return false;
  *value = uint32_t{b[0]} << 8 | b[1];
  return true;
}
bool U32At(qvFontBytes& f, uint64_t offset, uint32_t* value) {
  uint8_t b[4];
  if (!f.Read(offset, b, 4)) return false;
  *value = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
  return true;
}
// Writes v big-endian, the inverse of U32At.
void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Windows English languages whose names count.
bool EnglishWindowsLanguage(uint32_t language) {
  static const uint32_t kLanguages[] = {1033, 2057, 3081, 4105, 5129, 6153, 7177, 16393};
  return std::find(std::begin(kLanguages), std::end(kLanguages), language) != std::end(kLanguages);
}

// One word of a style name: slant says whether value sets the slant or the weight.
struct StyleWord {
  const char* word;
  bool slant;
  int32_t value;
};
const StyleWord kStyleWords[] = {
    {"Thin", false, 0},          {"Extralight", false, 40},  {"Extra-light", false, 40},
    {"Ultralight", false, 40},   {"Ultra-light", false, 40}, {"Light", false, 50},
    {"Book", false, 75},         {"Normal", false, 80},      {"Regular", false, 80},
    {"Medium", false, 100},      {"Semibold", false, 180},   {"Semi-bold", false, 180},
    {"Semi", false, 180},        {"Demibold", false, 180},   {"Demi-bold", false, 180},
    {"Demi", false, 180},        {"Bold", false, 200},       {"Extrabold", false, 205},
    {"Extra-bold", false, 205},  {"Ultrabold", false, 205},  {"Ultra-bold", false, 205},
    {"Heavy", false, 210},       {"Black", false, 210},      {"Extrablack", false, 215},
    {"Extra-black", false, 215}, {"Ultrablack", false, 215}, {"Ultra-black", false, 215},
    {"Roman", true, 0},          {"Italic", true, 100},      {"Oblique", true, 110},
};

// The list ScanFontFolders fills and FontFileList and FindFontFileEntry read. gScanned makes the
// scan run once, until FreeFontFileList clears both.
std::vector<qvFontFileEntry> gList;
bool gScanned = false;

bool EndsWithNoCase(const char* name, const char* end) {
  const size_t n = std::strlen(name), m = std::strlen(end);
  return n >= m && StrCaseCmp(name + n - m, end) == 0;
}

// Appends an entry unless one of that full name is there already.
void AddEntry(std::vector<qvFontFileEntry>* list, qvFontFileEntry entry) {
  for (const qvFontFileEntry& e : *list) {
    // Names compare ignoring case and the first entry kept wins, so the order the folders are
    // scanned in decides which file a repeated name resolves to.
    if (StrCaseCmp(e.fullName.c_str(), entry.fullName.c_str()) == 0) return;
  }
  list->push_back(std::move(entry));
}

// The entries of one outline face, with the family-only entry of a regular face unless listing.
void AddFace(std::vector<qvFontFileEntry>* list, qvFontBytes& file, const std::string& path,
             uint64_t directory, uint64_t base, int64_t stretchLength, bool collection,
             bool listing) {
  std::string family, style;
  // A face with no family name adds nothing.
  if (!ReadFontNameTable(file, directory, base, &family, &style) || family.empty()) return;
  qvFontFileEntry entry;
  entry.family = family;
  // Example: family "Sans" with style "Bold" gives "Sans Bold"; with no style the full name is the
  // family alone.
  entry.fullName = style.empty() ? family : family + " " + style;
  entry.path = path;
  ApplyStyleWords(style, &entry.weight, &entry.slant);
  // The stretch fields are set only for resource-fork faces, whose data starts at base.
  if (stretchLength > 0) {
    entry.stretchOffset = static_cast<int64_t>(base);
    entry.stretchLength = stretchLength;
  }
  if (collection) entry.faceOffset = static_cast<int64_t>(directory);
  const bool regular = IsRegularStyleWord(style);
  AddEntry(list, entry);
  // A regular face such as "Sans Regular" also answers to the bare family "Sans" for lookups,
  // while a listing shows each face once.
  if (regular && !listing) {
    entry.fullName = family;
    AddEntry(list, std::move(entry));
  }
}

}  // namespace

bool ReadFontNameTable(qvFontBytes& file, uint64_t directory, uint64_t base, std::string* family,
                       std::string* style) {
  family->clear();
  style->clear();
  uint32_t high = 0, low = 0, tables = 0;
  if (!U16At(file, directory, &high) || !U16At(file, directory + 2, &low)) return false;
  // Only the three accepted version tags pass.
  const uint32_t version = high << 16 | low;
  if (version != 0x00010000 && version != 0x4F54544F /* OTTO */ && version != 0x74727565 /* true */)
    return false;
  if (!U16At(file, directory + 4, &tables)) return false;
  uint64_t nameOffset = 0;
  bool found = false;
  // Table records are 16 bytes from directory + 12, with the tag in bytes 0..3 and the table's
  // offset in bytes 8..11; the first "name" record is used.
  for (uint32_t i = 0; i < tables && !found; ++i) {
    uint8_t record[16];
    if (!file.Read(directory + 12 + uint64_t{i} * 16, record, 16)) return false;
    if (std::memcmp(record, "name", 4) == 0) {
      nameOffset = uint64_t{record[8]} << 24 | uint64_t{record[9]} << 16 |
                   uint64_t{record[10]} << 8 | record[11];
      found = true;
    }
  }
  if (!found) return false;
  // Table offsets count from base (the start of a resource-fork face, else 0), while directory is
  // absolute.
  const uint64_t table = nameOffset + base;
  uint32_t count = 0, stringOffset = 0;
  if (!U16At(file, table + 2, &count) || !U16At(file, table + 4, &stringOffset)) return false;
  // Name records are 12 bytes from table + 6: platform, encoding, language, name id, length and
  // offset, the offset counting from the table's string area.
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t r[12];
    if (!file.Read(table + 6 + uint64_t{i} * 12, r, 12)) return false;
    const uint32_t platform = uint32_t{r[0]} << 8 | r[1];
    const uint32_t language = uint32_t{r[4]} << 8 | r[5];
    const uint32_t id = uint32_t{r[6]} << 8 | r[7];
    const uint32_t length = uint32_t{r[8]} << 8 | r[9];
    const uint32_t offset = uint32_t{r[10]} << 8 | r[11];
    // Only name id 1 (family) and 2 (style) are read.
    if (id != 1 && id != 2) continue;
    // Platform 1 counts only language 0 and platform 3 only the English languages; any other
    // platform counts whatever its language.
    const bool counts = platform == 1   ? language == 0
                        : platform == 3 ? EnglishWindowsLanguage(language)
                                        : true;
    if (!counts) continue;
    // One counting name over 511 bytes fails the whole table, as bytes holds at most 512.
    if (length > 511) return false;
    char bytes[512];
    if (!file.Read(table + stringOffset + offset, bytes, length)) return false;
    std::string text;
    // Dropping zero bytes turns UTF-16BE ASCII names into plain text and leaves single-byte names
    // as they are.
    for (uint32_t k = 0; k < length; ++k) {
      if (bytes[k] != 0) text += bytes[k];
    }
    (id == 1 ? *family : *style) = text;
    if (!family->empty() && !style->empty()) break;
  }
  return true;
}

bool ReadCollectionOffsets(qvFontBytes& file, std::vector<uint64_t>* offsets) {
  offsets->clear();
  uint32_t tag = 0, count = 0;
  // count is read only when bytes 8..11 exist, so file.Size() is at least 12 in the check below.
  if (!U32At(file, 0, &tag) || tag != 0x74746366 /* ttcf */ || !U32At(file, 8, &count))
    return false;
  // Each face needs its offset word and at least a table directory's header.
  if (count > (file.Size() - 12) / 4) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset = 0;
    if (!U32At(file, 12 + uint64_t{i} * 4, &offset)) return false;
    // An offset at or past the end is dropped without failing the collection.
    if (offset < file.Size()) offsets->push_back(offset);
  }
  return true;
}

std::vector<std::pair<uint64_t, uint64_t>> ReadResourceForkFaces(qvFontBytes& file) {
  std::vector<std::pair<uint64_t, uint64_t>> faces;
  // From byte 256 the faces form a chain, each a 4-byte big-endian length followed by that many
  // bytes. The chain stops at a length running past the end, and zero lengths are skipped; each
  // pair is (data start, length).
  uint64_t position = 256;
  while (position + 4 <= file.Size()) {
    uint32_t length = 0;
    if (!U32At(file, position, &length)) break;
    const uint64_t start = position + 4;
    if (length > file.Size() - start) break;
    if (length > 0) faces.emplace_back(start, length);
    position = start + length;
  }
  return faces;
}

bool ReadBitmapFontSizes(qvFontBytes& file, bool* bitmap, std::vector<uint8_t>* sizes) {
  sizes->clear();
  uint32_t id = 0;
  if (!U16At(file, 0, &id)) return false;
  // This id marks an outline font: success with bitmap false and no sizes.
  if (id == 0x0F03) {
    *bitmap = false;
    return true;
  }
  if (id != 0x0F00 && id != 0x0F02) return false;
  *bitmap = true;
  uint32_t count = 0;
  if (!U16At(file, 2, &count)) return false;
  // The count is read as signed 16 bits, so a value with its top bit set gives no entries.
  const int32_t entries = static_cast<int16_t>(count);
  for (int32_t i = 0; i < entries; ++i) {
    uint32_t height = 0;
    // Entries are 260 bytes from offset 4, each holding a 16-bit height at its byte 256. Heights
    // are cut to 8 bits and each kept once, in the order first seen.
    if (!U16At(file, 4 + uint64_t(i) * 260 + 256, &height)) return false;
    const auto size = static_cast<uint8_t>(height);
    if (std::find(sizes->begin(), sizes->end(), size) == sizes->end()) sizes->push_back(size);
  }
  return true;
}

// Words split at single spaces are matched ignoring case, and each match overwrites, so the last
// weight word and the last slant word win. "Bold Italic" gives weight 200 and slant 100; with no
// match, weight stays 80 and slant 0.
void ApplyStyleWords(const std::string& style, int32_t* weight, int32_t* slant) {
  *weight = 80;
  *slant = 0;
  size_t from = 0;
  while (from < style.size()) {
    size_t end = style.find(' ', from);
    if (end == std::string::npos) end = style.size();
    const std::string word = style.substr(from, end - from);
    for (const StyleWord& w : kStyleWords) {
      if (StrCaseCmp(w.word, word.c_str()) == 0) (w.slant ? *slant : *weight) = w.value;
    }
    from = end + 1;
  }
}

// The whole style must equal one of the words, ignoring case: "Regular" passes, but "Regular
// Italic" and an empty style do not.
bool IsRegularStyleWord(const std::string& style) {
  static const char* const kRegular[] = {"regular", "plain", "normal", "book", "roman"};
  for (const char* word : kRegular) {
    if (StrCaseCmp(word, style.c_str()) == 0) return true;
  }
  return false;
}

// Copies one collection face into a standalone font: its directory header and records, then each
// table appended on a 4-byte boundary with its record's offset rewritten to the new place.
bool ExtractCollectionFace(qvFontBytes& file, uint64_t directory, std::vector<uint8_t>* out) {
  out->clear();
  uint32_t tables = 0;
  if (!U16At(file, directory + 4, &tables)) return false;
  const size_t headerSize = 12 + size_t{tables} * 16;
  // The directory must lie in the file before its room is taken, and one face's tables lie apart
  // in it: a face that claims more than the file (tables read over and over) is refused rather
  // than grown to tables times the file's size.
  if (directory > file.Size() || headerSize > file.Size() - directory) return false;
  std::vector<uint8_t> face(headerSize);
  if (!file.Read(directory, face.data(), headerSize)) return false;
  uint64_t claimed = 0;
  for (uint32_t i = 0; i < tables; ++i) {
    const size_t recordAt = 12 + size_t{i} * 16;
    const uint8_t* record = face.data() + recordAt;
    const uint32_t offset = uint32_t{record[8]} << 24 | uint32_t{record[9]} << 16 |
                            uint32_t{record[10]} << 8 | record[11];
    const uint32_t length = uint32_t{record[12]} << 24 | uint32_t{record[13]} << 16 |
                            uint32_t{record[14]} << 8 | record[15];
    // Every table must lie inside the file, and their lengths together may not exceed the file's
    // size.
    if (offset > file.Size() || length > file.Size() - offset) return false;
    claimed += length;
    if (claimed > file.Size()) return false;
    // Tables start on 4-byte boundaries, as the format asks.
    face.resize((face.size() + 3) & ~size_t{3});
    // Record offsets are 32-bit, so the face must stay addressable by them.
    if (face.size() > 0xFFFFFFFFu) return false;
    // Example: with 2 tables the header is 12 + 32 = 44 bytes, so the first table goes at 44; if
    // its length is 10 it ends at 54, and the next starts at 56.
    const size_t at = face.size();
    face.resize(at + length);
    if (!file.Read(offset, face.data() + at, length)) return false;
    // The face grew: the record is found again.
    PutU32(face.data() + recordAt + 8, static_cast<uint32_t>(at));
  }
  *out = std::move(face);
  return true;
}

// Returns ERR_LOCK2, with the folder's name as the error string, when the folder can't be opened
// or examined; otherwise 0, whatever the single files did.
int32_t ScanFontDirectory(const char* directory, bool listing, std::vector<qvFontFileEntry>* list) {
  qvDirHandle* dir = OpenDirQ(directory, 0);
  if (dir == nullptr || ExamineDirQ(dir) != 0) {
    if (dir != nullptr) CloseDirQ(dir);
    SetErrorString(directory);
    return ERR_LOCK2;
  }
  const char* name = nullptr;
  FileKind kind{};
  while (ReadDirQ(dir, &name, &kind, nullptr)) {
    // Names shorter than 6 characters are skipped before the extension tests.
    if (kind != FileKind::kFile || std::strlen(name) < 6) continue;
    const bool bitmapFont = EndsWithNoCase(name, ".font");
    const bool plain = EndsWithNoCase(name, ".ttf") || EndsWithNoCase(name, ".otf");
    const bool collection = EndsWithNoCase(name, ".ttc");
    const bool fork = EndsWithNoCase(name, ".dfont");
    if (!bitmapFont && !plain && !collection && !fork) continue;
    char path[kMaxPathLength + 1];
    std::snprintf(path, sizeof path, "%s", directory);
    // A path that doesn't fit the buffer is skipped.
    if (!JoinPath(path, sizeof path, name)) continue;
    qvFile* f = OpenFileQ(path, kFileRead);
    if (f == nullptr) continue;
    FileFontBytes bytes(f);
    if (plain) {
      // A single font's table directory sits at 0, with table offsets counted from 0.
      AddFace(list, bytes, path, 0, 0, 0, false, listing);
    } else if (collection) {
      std::vector<uint64_t> offsets;
      if (ReadCollectionOffsets(bytes, &offsets)) {
        for (uint64_t offset : offsets) AddFace(list, bytes, path, offset, 0, 0, true, listing);
      }
    } else if (fork) {
      for (const auto& [offset, length] : ReadResourceForkFaces(bytes)) {
        // A fork face uses its data start as both directory and base, since its offsets count from
        // the face's own start.
        AddFace(list, bytes, path, offset, offset, static_cast<int64_t>(length), false, listing);
      }
    } else {
      qvFontFileEntry entry;
      if (ReadBitmapFontSizes(bytes, &entry.bitmap, &entry.sizes)) {
        // The family is the file name without its 5-character ".font".
        entry.family = std::string(name, std::strlen(name) - 5);
        entry.fullName = entry.family;
        entry.path = path;
        AddEntry(list, std::move(entry));
      }
    }
    CloseFileQ(f);
  }
  CloseDirQ(dir);
  return 0;
}

// listing takes effect only on the scan that fills the list; later calls return at once until
// FreeFontFileList. Folder errors are ignored, so one missing folder doesn't stop the rest.
void ScanFontFolders(bool listing) {
  if (gScanned) return;
  gScanned = true;
  for (const std::string& path : FontPaths()) ScanFontDirectory(path.c_str(), listing, &gList);
  // fontconfig's folders stand where the system's fonts folder would.
  for (const std::string& dir : SystemFontDirectories()) {
    ScanFontDirectory(dir.c_str(), listing, &gList);
  }
  ScanFontDirectory("Fonts", listing, &gList);
}

// shrink_to_fit also releases the storage, and clearing gScanned makes the next lookup scan again.
void FreeFontFileList() {
  gList.clear();
  gList.shrink_to_fit();
  gScanned = false;
}

const std::vector<qvFontFileEntry>& FontFileList() { return gList; }

bool FindFontFileEntry(const char* name, int32_t weight, int32_t slant, bool plainFiles,
                       qvFontFileMatch* out) {
  ScanFontFolders(false);
  for (const qvFontFileEntry& e : gList) {
    if (e.bitmap) continue;
    // weight -1 asks for an exact full name; otherwise the family must match with exactly that
    // weight and slant, e.g. ("Sans", 200, 0) finds "Sans Bold". Bitmap fonts are never returned.
    const bool match = weight == -1 ? StrCaseCmp(e.fullName.c_str(), name) == 0
                                    : StrCaseCmp(e.family.c_str(), name) == 0 &&
                                          e.weight == weight && e.slant == slant;
    if (!match) continue;
    // plainFiles passes over fork and collection faces, leaving them to later entries.
    if (plainFiles && (e.stretchLength != 0 || e.faceOffset != 0)) continue;
    *out = {};
    out->stretchOffset = e.stretchOffset;
    out->stretchLength = e.stretchLength;
    // A face offset of 0 means a whole file, whose path is returned directly.
    if (e.faceOffset == 0) {
      out->path = e.path;
      return true;
    }
    qvFile* f = OpenFileQ(e.path.c_str(), kFileRead);
    if (f == nullptr) return false;
    FileFontBytes bytes(f);
    std::vector<uint8_t> face;
    // A collection face is copied into a temporary file whose path is returned with temporary set.
    // A failure here returns false without trying further entries.
    const bool copied = ExtractCollectionFace(bytes, static_cast<uint64_t>(e.faceOffset), &face);
    CloseFileQ(f);
    char temp[kMaxPathLength + 1];
    if (!copied || CreateTempName(temp, sizeof temp) != 0 ||
        WriteWholeFile(temp, face.data(), face.size()) != 0) {
      return false;
    }
    out->path = temp;
    out->temporary = true;
    return true;
  }
  return false;
}

}  // namespace qv
