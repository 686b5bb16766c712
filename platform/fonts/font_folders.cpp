// The font folders of fontconfig's configuration.
#include "platform/fonts.h"
#include "platform/os/fontconfig_library.h"

namespace qv {

std::vector<std::string> SystemFontDirectories() {
  std::vector<std::string> folders;
  // Without fontconfig the list stays empty rather than failing.
  const qvFontconfig* fc = LoadFontconfig();
  if (fc == nullptr) return folders;
  // A null configuration means fontconfig's current one.
  FcStrList* list = fc->FcConfigGetFontDirs(nullptr);
  if (list == nullptr) return folders;
  // FcStrListNext gives null after the last folder; each path is copied into a string before the
  // list is freed.
  while (FcChar8* dir = fc->FcStrListNext(list)) {
    folders.emplace_back(reinterpret_cast<const char*>(dir));
  }
  fc->FcStrListDone(list);
  return folders;
}

}  // namespace qv
