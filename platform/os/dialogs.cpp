// Requesters: the choice of backend for each call, the log of requesters, the modal flag, and
// the scripted and headless backends.
#include "platform/dialogs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/os/dialog_backends.h"
#include "platform/os/internal.h"
#include "platform/textout.h"

namespace qv {

namespace {

// Returns the variable only when it is set and not empty, so every check below treats an empty
// value as unset.
const char* NonEmptyEnv(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

// The executable `name` in a directory of PATH, or "".
std::string FindOnPath(const char* name) {
  const char* path = NonEmptyEnv("PATH");
  if (path == nullptr) return "";
  std::string dirs = path;
  size_t start = 0;
  // The test uses `<=` so that a trailing colon still yields a last, empty entry. For example,
  // PATH "/usr/bin:" gives "/usr/bin", then start 9 equals the size, so it gives "." and the loop
  // stops at start 10.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    // An empty PATH entry, as in "a::b" or a leading or trailing colon, stands for the current
    // directory.
    std::string candidate = end > start ? dirs.substr(start, end - start) : std::string(".");
    candidate.append("/").append(name);
    struct stat st {};
    // The candidate must be a regular file that this process may execute, so a directory or an
    // unexecutable file of that name is passed over.
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return "";
}

bool HaveDisplay() {
  return NonEmptyEnv("DISPLAY") != nullptr || NonEmptyEnv("WAYLAND_DISPLAY") != nullptr;
}

// The backend for a requester, by the environment now; null with the reason why no requester
// program can be run. Message requesters may use SDL's box.
RequesterBackend* ChooseBackend(std::string* reason) {
  // A script wins over everything else, even with no display, so scripted runs need neither a
  // display nor zenity.
  if (const char* script = NonEmptyEnv("QUILLVANE_REQUESTER_SCRIPT")) {
    return ScriptedRequesters(script);
  }
  if (!HaveDisplay()) {
    *reason = "no display";
    return nullptr;
  }
  std::string zenity = FindOnPath("zenity");
  if (!zenity.empty()) return ZenityRequesters(zenity);
  *reason = "zenity, which shows requesters, was not found on PATH";
  return nullptr;
}

// ---- the log ----

// Texts of the log stay on one line and apart from the tabs that separate them.
std::string LogText(const std::string& text) {
  // Only newline, carriage return and tab are escaped, which keeps one requester per line and one
  // field per tab.
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// The path is read on each call, and nothing is logged while QUILLVANE_REQUESTER_LOG is unset or
// empty.
void Log(std::initializer_list<std::string> fields) {
  const char* path = NonEmptyEnv("QUILLVANE_REQUESTER_LOG");
  if (path == nullptr) return;
  std::string line;
  for (const std::string& f : fields) {
    if (!line.empty()) line += '\t';
    line += LogText(f);
  }
  line += '\n';
  // The mutex keeps lines written from several threads whole. The file is reopened in append mode
  // for each line, with "e" asking glibc for close-on-exec, so spawned programs do not inherit it.
  static std::mutex logMutex;
  std::lock_guard<std::mutex> lock(logMutex);
  if (FILE* f = std::fopen(path, "ae")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
}

// ---- scripted ----

class Scripted : public RequesterBackend {
 public:
  // The script is opened once. If the open fails, file_ stays null and every answer reads as a
  // cancel.
  explicit Scripted(std::string path) : path_(std::move(path)) {
    file_ = std::fopen(path_.c_str(), "re");
  }
  ~Scripted() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  const std::string& path() const { return path_; }

  bool Message(const qvMessageAsk& ask, int* pressed) override {
    std::string line;
    if (!Next(&line)) return false;
    int n = 0;
    // The line is a 1-based button number: with buttons {"Yes", "No"}, "2" presses "No", while "0"
    // or "3" cancels.
    if (!ParseIndex(line, &n) || n < 1 || n > static_cast<int>(ask.buttons.size())) return false;
    *pressed = n;
    return true;
  }
  bool File(const qvFileAsk& ask, std::vector<std::string>* paths) override {
    std::string line;
    if (!Next(&line)) return false;
    paths->clear();
    size_t start = 0;
    while (start <= line.size()) {
      size_t end = line.find('\t', start);
      if (end == std::string::npos) end = line.size();
      // Empty fields are dropped, so "a\t\tb" gives {"a", "b"}, and a line of only tabs cancels.
      if (end > start) paths->push_back(line.substr(start, end - start));
      start = end + 1;
    }
    if (paths->empty()) return false;
    // Outside multiple-open mode, only the first path is kept.
    if (ask.mode != FileAskMode::kOpenMultiple) paths->resize(1);
    return true;
  }
  bool Path(const qvPathAsk&, std::string* path) override { return Next(path); }
  bool String(const qvStringAsk& ask, std::string* text) override {
    // Each line the accept check rejects is used up and the next one is tried, so a script can
    // give bad input before good input. The end of the script or "!cancel" cancels.
    while (Next(text)) {
      if (ask.accept == nullptr || ask.accept(*text)) return true;
    }
    return false;
  }
  bool Font(const qvFontAsk&, qvFontAnswer* answer) override {
    std::string line;
    if (!Next(&line)) return false;
    std::vector<std::string> f;
    size_t start = 0;
    while (start <= line.size()) {
      size_t end = line.find('\t', start);
      if (end == std::string::npos) end = line.size();
      // Unlike File, empty fields are kept here so that the four fields keep their places. For
      // example, "Sans\t12\t1\t0" gives face Sans, size 12, bold and not italic.
      f.push_back(line.substr(start, end - start));
      start = end + 1;
    }
    int size = 0, bold = 0, italic = 0;
    if (f.size() != 4 || f[0].empty() || !ParseIndex(f[1], &size) || !ParseIndex(f[2], &bold) ||
        !ParseIndex(f[3], &italic) || bold > 1 || italic > 1) {
      return false;
    }
    *answer = qvFontAnswer{f[0], size, bold == 1, italic == 1};
    return true;
  }
  bool List(const qvListAsk& ask, int* index) override {
    std::string line;
    int n = 0;
    // List answers are 0-based, unlike Message's, so "0" picks the first entry and "3" with three
    // entries cancels.
    if (!Next(&line) || !ParseIndex(line, &n) || n >= static_cast<int>(ask.entries.size())) {
      return false;
    }
    *index = n;
    return true;
  }
  bool Color(const qvColorAsk&, uint32_t* rgb) override {
    std::string line;
    return Next(&line) && ParseColorText(line, rgb);
  }

 private:
  // The next line without its line end: false for "!cancel" and at the end of the file.
  bool Next(std::string* line) {
    line->clear();
    if (file_ == nullptr) return false;
    int c;
    bool any = false;
    // The file is read one byte at a time. A last line without a newline still counts.
    while ((c = std::fgetc(file_)) != EOF) {
      any = true;
      if (c == '\n') break;
      *line += static_cast<char>(c);
    }
    // `any` tells an empty line, which is an answer, from the end of the file, which is a cancel.
    if (!any) return false;
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return *line != "!cancel";
  }
  // A whole decimal number from 0 up.
  static bool ParseIndex(const std::string& text, int* out) {
    // A limit of nine digits keeps n at or below 999999999, so the sum cannot overflow an int.
    if (text.empty() || text.size() > 9) return false;
    int n = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + (c - '0');
    }
    *out = n;
    return true;
  }

  std::string path_;
  FILE* file_ = nullptr;
};

// ---- headless ----

class Headless : public RequesterBackend {
 public:
  void SetReason(std::string reason) { reason_ = std::move(reason); }

  bool Message(const qvMessageAsk& ask, int*) override { return Say(ask.title, ask.body); }
  bool File(const qvFileAsk& ask, std::vector<std::string>*) override { return Say(ask.title, ""); }
  bool Path(const qvPathAsk& ask, std::string*) override { return Say(ask.title, ""); }
  bool String(const qvStringAsk& ask, std::string*) override { return Say(ask.title, ask.body); }
  bool Font(const qvFontAsk& ask, qvFontAnswer*) override { return Say(ask.title, ""); }
  bool List(const qvListAsk& ask, int*) override { return Say(ask.title, ask.body); }
  bool Color(const qvColorAsk& ask, uint32_t*) override { return Say(ask.title, ""); }

 private:
  // Nobody could answer: the text goes where a person may read it, with the reason, and the
  // requester is cancelled at once rather than waiting for ever.
  bool Say(const std::string& title, const std::string& body) const {
    // For example, title "Save", body "Overwrite?" and reason "no display" print: Requester
    // "Save": Overwrite? (no display: cancelled).
    std::string text = "Requester \"" + title + "\"";
    if (!body.empty()) text += ": " + body;
    text += " (" + reason_ + ": cancelled)\n";
    WriteErrorText(text.c_str());
    return false;
  }

  // This reason is used until a non-empty one is set.
  std::string reason_ = "no display";
};

// One requester runs at a time across all threads. The mutex also guards the shared scripted and
// headless objects while they answer.
std::mutex gBackendMutex;

struct MessageBoxCall {
  const qvMessageAsk* ask;
  int* pressed;
};
// The result is an int to fit RunOnMainThread's callback, where 1 means a button was pressed.
int ShowMessageBoxOnMain(void* arg) {
  auto* call = static_cast<MessageBoxCall*>(arg);
  return ShowSdlMessageBox(*call->ask, call->pressed) ? 1 : 0;
}

template <typename Fn>
bool WithBackend(Fn fn) {
  std::lock_guard<std::mutex> lock(gBackendMutex);
  std::string reason;
  // The backend is chosen again for each requester, so a change of environment takes effect on the
  // next one.
  RequesterBackend* backend = ChooseBackend(&reason);
  if (backend == nullptr) backend = HeadlessRequesters(reason);
  return fn(backend);
}

}  // namespace

// Only the low 24 bits are written, as six uppercase hex digits: 0x12ABCDEF gives "ABCDEF".
std::string ColorText(uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "%06X", rgb & 0xFFFFFF);
  return text;
}

bool ParseColorText(const std::string& text, uint32_t* rgb) {
  // One leading '#' is allowed and either case of hex digit is accepted: "#00ff80" gives 0x00FF80,
  // while "00ff8" or "#00ff8g" fails.
  size_t start = !text.empty() && text[0] == '#' ? 1 : 0;
  if (text.size() - start != 6) return false;
  uint32_t v = 0;
  for (size_t i = start; i < text.size(); ++i) {
    char c = text[i];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  *rgb = v;
  return true;
}

RequesterBackend* ScriptedRequesters(const std::string& scriptPath) {
  // One open script at a time: naming another file starts that one from its first line.
  static std::unique_ptr<Scripted> scripted;
  if (!scripted || scripted->path() != scriptPath)
    scripted = std::make_unique<Scripted>(scriptPath);
  return scripted.get();
}

RequesterBackend* HeadlessRequesters(const std::string& reason) {
  static Headless headless;
  // An empty reason leaves the previous one in place. Every call returns the same object, which
  // lets AskMessage recognise the headless backend by its address.
  if (!reason.empty()) headless.SetReason(reason);
  return &headless;
}

bool AskMessage(const qvMessageAsk& ask, int* pressed) {
  // The log is written before a backend is chosen, so requesters that are cancelled are logged
  // too.
  Log({"message", ask.title, ask.body, Joined(ask.buttons, "|")});
  return WithBackend([&](RequesterBackend* b) {
    // SDL's box stands in for zenity, for messages only; SDL wants it on the main thread, which
    // stops pumping the windows' events while the box is up.
    if (b == HeadlessRequesters() && SdlVideoRunning()) {
      MessageBoxCall call{&ask, pressed};
      // The caller's stack holds the call block, and this is safe only because RunOnMainThread
      // returns fn's result after it has run.
      return RunOnMainThread(ShowMessageBoxOnMain, &call) != 0;
    }
    return b->Message(ask, pressed);
  });
}

bool AskFile(const qvFileAsk& ask, std::vector<std::string>* paths) {
  // The mode is logged as its integer value.
  Log({"file", ask.title, ask.filter, std::to_string(static_cast<int>(ask.mode)), ask.directory,
       ask.file});
  return WithBackend([&](RequesterBackend* b) { return b->File(ask, paths); });
}

bool AskPath(const qvPathAsk& ask, std::string* path) {
  Log({"path", ask.title, ask.initialPath});
  return WithBackend([&](RequesterBackend* b) { return b->Path(ask, path); });
}

bool AskString(const qvStringAsk& ask, std::string* text) {
  Log({"string", ask.title, ask.body, ask.text, std::to_string(ask.kind),
       std::to_string(ask.maximum), ask.password ? "1" : "0"});
  return WithBackend([&](RequesterBackend* b) { return b->String(ask, text); });
}

bool AskFont(const qvFontAsk& ask, qvFontAnswer* answer) {
  Log({"font", ask.title, ask.face, std::to_string(ask.size)});
  return WithBackend([&](RequesterBackend* b) { return b->Font(ask, answer); });
}

bool AskList(const qvListAsk& ask, int* index) {
  Log({"list", ask.title, ask.body, Joined(ask.entries, "|"), std::to_string(ask.initial)});
  return WithBackend([&](RequesterBackend* b) { return b->List(ask, index); });
}

bool AskColor(const qvColorAsk& ask, uint32_t* rgb) {
  // A negative initial value is logged as "-1" rather than being masked into a colour.
  Log({"color", ask.title,
       ask.initial < 0 ? std::string("-1") : ColorText(static_cast<uint32_t>(ask.initial))});
  return WithBackend([&](RequesterBackend* b) { return b->Color(ask, rgb); });
}

}  // namespace qv
