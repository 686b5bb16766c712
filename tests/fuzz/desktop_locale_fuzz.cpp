// Fuzz target of the desktop entries and the locale variables: the input, cut at 0xFF bytes, is a
// locale text (LC_ALL), a desktop entry file read as a shortcut, and a program and a folder written
// into a shortcut. Checks: the language and country numbers are in range, the language hangs on
// the first two letters alone and the country on the territory alone; a shortcut written reads
// back as the program and folder written (up to the first zero byte of each).
// With QV_FUZZ_REPLAY the same entry function replays the committed corpus as a unit test.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/locale.h"
#include "tests/fuzz/fuzz_temp.h"

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

void Locale(const std::string& value, int* language, int* country) {
  setenv("LC_ALL", value.c_str(), 1);
  *language = qv::GetSystemLanguageCode();
  *country = qv::GetSystemCountryCode();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts = Split(std::string(reinterpret_cast<const char*>(data), size),
                                         '\xFF');
  parts.resize(std::max<size_t>(parts.size(), 4));

  // An empty LC_ALL leaves the choice to the others: none is set here.
  unsetenv("LC_MESSAGES");
  unsetenv("LANG");
  std::string locale = parts[0].c_str();
  int language = 0, country = 0;
  Locale(locale, &language, &country);
  if (language < 0 || language > qv::kLanguageUnknown) __builtin_trap();
  if (country < 0 || country > qv::kCountryUnknown) __builtin_trap();
  if (locale.size() >= 2) {
    int otherLanguage = 0, otherCountry = 0;
    Locale(locale.substr(0, 2) + "@x", &otherLanguage, &otherCountry);
    if (otherLanguage != language || otherCountry != qv::kCountryUnknown) __builtin_trap();
  }
  size_t under = locale.find('_');
  if (under != std::string::npos) {
    int otherLanguage = 0, otherCountry = 0;
    Locale("zz" + locale.substr(under), &otherLanguage, &otherCountry);
    if (otherCountry != country || otherLanguage != qv::kLanguageUnknown) __builtin_trap();
  }
  unsetenv("LC_ALL");

  // A desktop entry file from elsewhere.
  std::string entry = qv::fuzz::WriteTempFile("entry.desktop", parts[1]);
  std::string target, directory;
  (void)qv::ResolveShellLink(entry.c_str(), &target, &directory);

  // A shortcut written and read back.
  std::string program = parts[2].c_str(), folder = parts[3].c_str();
  std::string link = qv::fuzz::TempFolder() + "/made.desktop";
  if (qv::CreateShellLink(program.c_str(), link.c_str(), folder.c_str()) != 0 ||
      qv::ResolveShellLink(link.c_str(), &target, &directory) != 0 || target != program ||
      directory != folder) {
    __builtin_trap();
  }
  return 0;
}

#ifdef QV_FUZZ_REPLAY
#include "tests/fuzz/replay.h"

TEST(DesktopLocaleFuzz, ReplayCorpus) {
  int files = qv::fuzz::ReplayCorpus(QV_FUZZ_CORPUS, [](const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  });
  EXPECT_GT(files, 0);
}
#endif
