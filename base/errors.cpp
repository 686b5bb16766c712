#include "base/errors.h"

#include <cstring>

namespace qv {

namespace {

char gErrorString[kErrorStringSize];
int32_t gErrorNumber;

}  // namespace

void SetErrorString(const char* text) {
  if (text == nullptr) text = "";
  constexpr size_t kRoom = sizeof gErrorString - 1;
  size_t n = std::strlen(text);
  if (n <= kRoom) {
    std::memcpy(gErrorString, text, n + 1);
    return;
  }
  // A path too long to keep whole keeps its start and its last part: the messages about files
  // name the file by that part, which a plain cut would drop.
  const char* slash = std::strrchr(text, '/');
  const char* back = std::strrchr(text, '\\');
  const char* last = slash > back ? slash : back;
  size_t tail = last != nullptr ? n - static_cast<size_t>(last - text) : 0;
  if (tail == 0 || tail >= kRoom) tail = 0;
  const size_t head = kRoom - tail;
  std::memcpy(gErrorString, text, head);
  if (tail != 0) std::memcpy(gErrorString + head, last, tail);
  gErrorString[kRoom] = '\0';
}
void SetErrorNumber(int32_t n) { gErrorNumber = n; }
const char* GetErrorString() { return gErrorString; }
int32_t GetErrorNumber() { return gErrorNumber; }

}  // namespace qv
