// What other programs send the clipboard's X11 part: the list of targets an owner offers, and
// the pairs of a MULTIPLE request. Xlib gives format-32 data as longs, whatever their size, and an
// atom is a long too. Kept apart from the connection so that they can be checked on any bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qv {

using qvAtomWord = unsigned long;

// The atoms of a TARGETS answer of `size` bytes: whole words only; a stray tail is dropped.
inline std::vector<qvAtomWord> ReadAtomList(const uint8_t* data, size_t size) {
  std::vector<qvAtomWord> atoms(size / sizeof(qvAtomWord));
  if (!atoms.empty()) std::memcpy(atoms.data(), data, atoms.size() * sizeof(qvAtomWord));
  return atoms;
}

// The requestor's property of a MULTIPLE request, read as `items` items of `format` bits with
// `after` bytes left unread: false when it is no whole list of pairs of a target and a property.
// Otherwise `pairs` gets the answer: each pair whose target `serve(target, property)` cannot give,
// that names MULTIPLE again or no property keeps its target and gets None (0) for its property.
template <typename Serve>
bool AnswerMultiple(const unsigned char* data, int format, unsigned long items, unsigned long after,
                    qvAtomWord multiple, Serve serve, std::vector<qvAtomWord>* pairs) {
  if (data == nullptr || format != 32 || items % 2 != 0 || after != 0) return false;
  pairs->resize(items);
  if (items > 0) std::memcpy(pairs->data(), data, items * sizeof(qvAtomWord));
  for (size_t i = 0; i < items; i += 2) {
    qvAtomWord& property = (*pairs)[i + 1];
    if (property == 0 || (*pairs)[i] == multiple || !serve((*pairs)[i], property)) property = 0;
  }
  return true;
}

}  // namespace qv
