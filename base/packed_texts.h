// Texts packed at compile time into one block of characters with a table of offsets into it.
// A table of `const char*` in a position-independent program is written all over by the loader
// at every start (a page fault for each of its pages, whether or not a text is ever read); a
// block of characters and offsets holds no pointer, so it lies in read-only data, untouched
// until it is read.
//
//   constexpr Row kRows[] = {...};  // read only while compiling
//   constexpr auto text = [](const Row& r) { return r.text; };
//   constexpr auto kTexts = PackTexts<PackedChars(kRows, text)>(kRows, text);
//   const char* t = kTexts[i];
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

template <size_t Count, size_t Chars>
struct PackedTexts {
  uint32_t offsets[Count]{};
  char chars[Chars]{};

  static constexpr size_t size() { return Count; }
  constexpr const char* operator[](size_t i) const { return chars + offsets[i]; }
};

// The characters the rows' texts take in a block, each with its terminating zero.
template <typename Row, size_t Count, typename Text>
constexpr size_t PackedChars(const Row (&rows)[Count], Text text) {
  size_t chars = 0;
  for (const Row& row : rows) {
    for (const char* c = text(row); *c != '\0'; ++c) ++chars;
    ++chars;
  }
  return chars;
}

template <size_t Chars, typename Row, size_t Count, typename Text>
constexpr PackedTexts<Count, Chars> PackTexts(const Row (&rows)[Count], Text text) {
  PackedTexts<Count, Chars> packed;
  size_t at = 0;
  for (size_t i = 0; i < Count; ++i) {
    packed.offsets[i] = static_cast<uint32_t>(at);
    for (const char* c = text(rows[i]); *c != '\0'; ++c) packed.chars[at++] = *c;
    packed.chars[at++] = '\0';
  }
  return packed;
}

}  // namespace qv
