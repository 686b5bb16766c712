// The user's desktop: memory, folders, xdg-open, .desktop shortcuts, environment variables, the
// country of the locale and the tray icon.
#include "platform/desktop.h"

#include <sys/utsname.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <new>
#include <sstream>
#include <vector>

#include "base/errors.h"
#include "base/support.h"
#include "platform/loop.h"
#include "platform/os/internal.h"
#include "platform/x11/x11_tray.h"

namespace qv {

namespace {

// The variable counts only when it holds an absolute path; unset, empty or relative values give
// the fallback.
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v == '/' ? std::string(v) : fallback;
}

// "" when HOME is unset, so the paths built on it become absolute paths under the root:
// ConfigHome() is then "/.config".
std::string Home() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? home : "";
}

std::string ConfigHome() { return EnvOr("XDG_CONFIG_HOME", Home() + "/.config"); }

// One directory of user-dirs.dirs: XDG_<NAME>_DIR="$HOME/Music" (only "$HOME/..." or an absolute
// path, as the file is written). "" when the file does not name it.
std::string UserDir(const char* name) {
  // A file that cannot be opened makes the first getline fail, so the result is "".
  std::ifstream in(ConfigHome() + "/user-dirs.dirs");
  std::string key = std::string("XDG_") + name + "_DIR=";
  std::string line;
  while (std::getline(in, line)) {
    // Only lines that begin with the exact key count, so comments and other names are skipped.
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    // The quotes are removed only when both ends have one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // "$HOME/Music" becomes Home() + "/Music".
    if (value.compare(0, 5, "$HOME") == 0) value = Home() + value.substr(5);
    // A value that is still not absolute is skipped, and the search goes on to later lines.
    if (!value.empty() && value[0] == '/') return value;
  }
  return "";
}

// Desktop entry values quote with backslashes: "\s", "\n", "\t", "\r", "\\".
std::string EscapeEntryValue(const std::string& text) {
  // Spaces are written as they are: only backslash, newline, tab and carriage return are escaped.
  // "a\b" becomes "a\\b".
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

std::string UnescapeEntryValue(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end of the text is kept as a plain character.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    // For an unknown escape the backslash is dropped and the character kept, so "\;" gives ";" and
    // "\\" gives "\".
    out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

// An Exec argument in double quotes, with the characters that must be escaped there escaped.
std::string QuoteExecArgument(const std::string& arg) {
  // The argument a"b becomes "a\"b", which FirstExecArgument reads back as a"b.
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The first argument of an Exec value (after the value's own escapes are undone).
std::string FirstExecArgument(const std::string& exec) {
  std::string arg;
  size_t i = 0;
  while (i < exec.size() && exec[i] == ' ') ++i;
  // Inside quotes a backslash takes the next character literally; a quote that is never closed
  // takes the rest of the text.
  if (i < exec.size() && exec[i] == '"') {
    for (++i; i < exec.size() && exec[i] != '"'; ++i) {
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      arg += exec[i];
    }
    return arg;
  }
  while (i < exec.size() && exec[i] != ' ') arg += exec[i++];
  return arg;
}

// setenv and unsetenv refuse an empty name or one that contains '=', so these never reach them.
bool ValidEnvName(const char* name) {
  return name != nullptr && *name != '\0' && std::strchr(name, '=') == nullptr;
}

}  // namespace

std::string GetMachineName() {
  struct utsname name {};
  // The machine field of uname, or "" when uname fails.
  return uname(&name) == 0 ? name.machine : "";
}

uint64_t GetAvailableMemory() {
  std::ifstream in("/proc/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    unsigned long long kb = 0;
    // The value is in kB: "MemAvailable: 2048 kB" gives 2097152. The result is 0 when the file or
    // the line is missing.
    if (std::sscanf(line.c_str(), "MemAvailable: %llu kB", &kb) == 1) return kb * 1024ULL;
  }
  return 0;
}

std::string GetSpecialFolder(int32_t folder) {
  // The fallback is used only when user-dirs.dirs does not give the directory.
  auto user = [](const char* name, const std::string& fallback) {
    std::string dir = UserDir(name);
    return dir.empty() ? fallback : dir;
  };
  switch (folder) {
    case kFolderDesktop:
      return user("DESKTOP", Home() + "/Desktop");
    case kFolderDocuments:
      // Documents, music, videos and pictures fall back to the home directory itself. The desktop
      // falls back to ~/Desktop.
      return user("DOCUMENTS", Home());
    case kFolderMusic:
      return user("MUSIC", Home());
    case kFolderVideos:
      return user("VIDEOS", Home());
    case kFolderPictures:
      return user("PICTURES", Home());
    case kFolderAppData:
      return ConfigHome();
    case kFolderLocalAppData:
      return EnvOr("XDG_DATA_HOME", Home() + "/.local/share");
    case kFolderSystem:
      return "/usr/share";
    case kFolderPrograms:
      return "/usr/local";
    default:
      return "";
  }
}

int32_t OpenUrlShell(const char* url) {
  int pid = 0;
  // A null url is passed as "". Only a failure to spawn is reported; the exit status of xdg-open
  // is handed to CollectInBackground and never reaches the caller.
  if (SpawnArgv({"xdg-open", url != nullptr ? url : ""}, -1, &pid) != 0) {
    SetErrorString("xdg-open");
    return ERR_FILEEXIST;
  }
  CollectInBackground(pid);
  return 0;
}

int32_t CreateShellLink(const char* target, const char* linkFile, const char* directory) {
  if (target == nullptr || linkFile == nullptr || *linkFile == '\0') return ERR_CREATESHORTCUT;
  std::string name = linkFile;
  // The entry's Name is the last part of the link path, whichever slash separates it:
  // "/home/u/Game.desktop" gives "Game". A name of just ".desktop" is kept as it is.
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0)
    name.resize(name.size() - 8);
  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + EscapeEntryValue(name) + "\n";
  // The value is escaped twice: first quoted as an Exec argument, then escaped as an entry value.
  // Given a"b, the line reads Exec="a\\"b", and ResolveShellLink undoes both.
  text += "Exec=" + EscapeEntryValue(QuoteExecArgument(target)) + "\n";
  if (directory != nullptr && *directory != '\0')
    text += "Path=" + EscapeEntryValue(directory) + "\n";
  // The "e" flag opens the file close-on-exec, a glibc extension.
  FILE* f = std::fopen(linkFile, "we");
  if (f == nullptr) return ERR_CREATESHORTCUT;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose runs even after a short write, and a failure of the final flush also makes the call
  // fail.
  ok = std::fclose(f) == 0 && ok;
  return ok ? 0 : ERR_CREATESHORTCUT;
}

int32_t ResolveShellLink(const char* linkFile, std::string* target, std::string* directory) {
  // The outputs are cleared first, so every failure leaves them empty.
  target->clear();
  directory->clear();
  std::ifstream in(linkFile != nullptr ? linkFile : "");
  if (!in) return ERR_GETSHORTCUT;
  std::string line;
  bool inEntry = false, haveExec = false;
  while (std::getline(in, line)) {
    // Files with CRLF line endings are handled by dropping the trailing carriage return.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only keys inside the [Desktop Entry] group count; any other group header turns them off
    // until the group appears again.
    if (!line.empty() && line[0] == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    // A later Exec or Path line replaces an earlier one.
    if (line.compare(0, 5, "Exec=") == 0) {
      *target = FirstExecArgument(UnescapeEntryValue(line.substr(5)));
      haveExec = true;
    } else if (line.compare(0, 5, "Path=") == 0) {
      *directory = UnescapeEntryValue(line.substr(5));
    }
  }
  // A readable file with no Exec line still fails.
  return haveExec ? 0 : ERR_GETSHORTCUT;
}

bool GetEnvVar(const char* name, std::string* value) {
  // A null name gives false and leaves *value untouched.
  const char* v = name != nullptr ? std::getenv(name) : nullptr;
  if (v == nullptr) return false;
  *value = v;
  return true;
}

int32_t SetEnvVar(const char* name, const char* value) {
  // A null value is set as an empty string, and an existing variable is always overwritten.
  if (!ValidEnvName(name) || setenv(name, value != nullptr ? value : "", 1) != 0) return ERR_SETENV;
  return 0;
}

int32_t UnsetEnvVar(const char* name) {
  if (!ValidEnvName(name) || unsetenv(name) != 0) return ERR_UNSETENV;
  return 0;
}

int GetSystemCountryCode() {
  const char* locale = nullptr;
  // The first variable that is set and not empty decides, even when it has no territory. With
  // LC_ALL=C the result is kCountryUnknown, and LANG is not consulted.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != '\0') {
      locale = v;
      break;
    }
  }
  if (locale == nullptr) return kCountryUnknown;
  // "ll_TT[.codeset][@modifier]": the territory after the "_".
  const char* under = std::strchr(locale, '_');
  if (under == nullptr || under[1] == '\0' || under[2] == '\0') return kCountryUnknown;
  // Both letters are uppercased, so "en_gb" matches "GB".
  const char territory[3] = {static_cast<char>(ToUpperChar(static_cast<unsigned char>(under[1]))),
                             static_cast<char>(ToUpperChar(static_cast<unsigned char>(under[2]))),
                             0};
  // The territory must be exactly two characters: "en_GB.UTF-8" gives "GB", while "es_419" is
  // unknown.
  if (under[3] != '\0' && under[3] != '.' && under[3] != '@') return kCountryUnknown;
  // Territories by their two-letter code, with the three-letter code the COUNTRY_ numbers were
  // first given by. Greece is GRC: the three-letter code of the older table, "GRE", is no ISO code
  // and matched no locale.
  static const struct {
    char alpha2[3];
    char alpha3[4];
    int code;
  } kTable[] = {
      {"AD", "AND", 36}, {"AU", "AUS", 2},  {"AT", "AUT", 34}, {"BE", "BEL", 3},  {"BG", "BGR", 4},
      {"BR", "BRA", 5},  {"CA", "CAN", 6},  {"CH", "CHE", 29}, {"CZ", "CZE", 7},  {"DK", "DNK", 8},
      {"DE", "DEU", 9},  {"ES", "ESP", 10}, {"FI", "FIN", 30}, {"FR", "FRA", 11}, {"GB", "GBR", 0},
      {"GR", "GRC", 12}, {"IT", "ITA", 13}, {"IE", "IRL", 33}, {"IS", "ISL", 35}, {"LI", "LIE", 14},
      {"LT", "LTU", 15}, {"LU", "LUX", 16}, {"HU", "HUN", 17}, {"MT", "MLT", 18}, {"MC", "MCO", 19},
      {"NL", "NLD", 20}, {"NO", "NOR", 21}, {"PL", "POL", 22}, {"PT", "PRT", 23}, {"RO", "ROU", 24},
      {"RU", "RUS", 25}, {"SM", "SMR", 26}, {"SE", "SWE", 31}, {"SK", "SVK", 27}, {"SI", "SVN", 28},
      {"TR", "TUR", 32}, {"UA", "UKR", 37}, {"US", "USA", 1},
  };
  // A linear search on the two-letter code; alpha3 plays no part in the lookup.
  for (const auto& row : kTable) {
    if (territory[0] == row.alpha2[0] && territory[1] == row.alpha2[1]) return row.code;
  }
  return kCountryUnknown;
}

namespace {

// The mutex guards every field. When set is false, the other fields describe no icon.
struct TrayIcon {
  std::mutex mutex;
  bool set = false;
  std::vector<uint32_t> pixels;
  int32_t width = 0, height = 0;
  std::string tooltip;
};
TrayIcon gTray;

// Atomic because the handler may be set on any thread while the main loop reads it.
std::atomic<void (*)()> gTrayClickHandler{nullptr};
std::atomic<int> gTrayClicks{0};

// The tray's thread saw a click: the main loop's next pass delivers it.
void PostTrayClick() {
  // Clicks are counted, not queued: three clicks between passes of the main loop become three
  // calls of the handler.
  gTrayClicks.fetch_add(1);
  WakeMainLoop();
}

// The icon is shown on the X display where the windows are: not where SDL was told to use a
// driver without a screen (dummy, offscreen), nor without Xlib.
bool TrayOnX11() {
#ifdef QV_NO_X11
  return false;
#else
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  return driver == nullptr || driver[0] == '\0' || std::strcmp(driver, "x11") == 0;
#endif
}

}  // namespace

int32_t SetTrayIconPicture(const uint32_t* argb, int32_t width, int32_t height,
                           const char* tooltip) {
  // A width or height below 1 is rejected with ERR_MEM.
  if (width < 1 || height < 1) return ERR_MEM;
  std::lock_guard<std::mutex> lock(gTray.mutex);
  try {
    // The pixels are copied, and the size is computed in size_t so that width times height cannot
    // overflow int32_t.
    gTray.pixels.assign(argb, argb + size_t(width) * size_t(height));
    gTray.tooltip = tooltip;
  } catch (const std::bad_alloc&) {
    // After a failed allocation the icon counts as unset, so GetTrayIcon then returns false.
    gTray.set = false;
    return ERR_MEM;
  }
  gTray.width = width;
  gTray.height = height;
  gTray.set = true;
#ifndef QV_NO_X11
  // Without an X display the icon is only kept.
  if (TrayOnX11()) X11ShowTrayIcon(argb, width, height, gTray.tooltip, PostTrayClick);
#endif
  return 0;
}

bool RemoveTrayIcon() {
  std::lock_guard<std::mutex> lock(gTray.mutex);
  bool was = gTray.set;
  gTray.set = false;
  gTray.pixels.clear();
  // shrink_to_fit releases the pixel memory instead of only emptying the vector.
  gTray.pixels.shrink_to_fit();
  gTray.tooltip.clear();
#ifndef QV_NO_X11
  if (was) X11RemoveTrayIcon();
#endif
  return was;
}

// With a null handler, the clicks are still drained by DeliverTrayClicks and dropped.
void SetTrayClickHandler(void (*handler)()) { gTrayClickHandler.store(handler); }

void DeliverTrayClicks() {
  // exchange takes every pending click at once, and clicks that arrive during delivery wait for
  // the next call. The handler is loaded again for each click, so a change takes effect between
  // calls.
  for (int n = gTrayClicks.exchange(0); n > 0; --n) {
    if (void (*handler)() = gTrayClickHandler.load()) handler();
  }
}

bool GetTrayIcon(int32_t* width, int32_t* height, std::string* tooltip) {
  std::lock_guard<std::mutex> lock(gTray.mutex);
  // Without an icon the outputs are left untouched, and a null output pointer is skipped.
  if (!gTray.set) return false;
  if (width) *width = gTray.width;
  if (height) *height = gTray.height;
  if (tooltip) *tooltip = gTray.tooltip;
  return true;
}

}  // namespace qv
