// A private folder for fuzz targets whose readers take file names: made once per process under
// $TMPDIR (else /tmp) and removed with its contents at exit.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::fuzz {

inline const std::string& TempFolder() {
  // Kept to the end: the removal at exit still needs the name.
  static const std::string* folder = [] {
    const char* base = std::getenv("TMPDIR");
    auto* pattern = new std::string(std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                                    "/qv-fuzz-XXXXXX");
    if (mkdtemp(pattern->data()) == nullptr) __builtin_trap();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(TempFolder(), ignored);
    });
    return pattern;
  }();
  return *folder;
}

// The file `name` in the folder, (re)written with the bytes.
inline std::string WriteTempFile(const char* name, std::string_view bytes) {
  std::string path = TempFolder() + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) __builtin_trap();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
    __builtin_trap();
  std::fclose(f);
  return path;
}

}  // namespace qv::fuzz
