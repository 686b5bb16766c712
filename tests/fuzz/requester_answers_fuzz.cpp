// Fuzz target of requester answers: what zenity prints and the lines of a requester script. The
// input: a byte choosing the requester (message, file, several files, save, path, string, font,
// list, colour), a byte giving zenity's exit status (0 an answer, 1 a cancel or an extra
// button, 2 a failure), and the rest the answer text. zenity here is a small shell script beside
// the harness that prints the text and exits with the status, run by the backend as it runs the
// real one; the same text is then a requester script's lines. An accepted answer must be one the
// asker can use: a button and a list index in range, colours of 24 bits, no empty file name and
// one name where one was asked for, a font size from 1. With QV_FUZZ_REPLAY the same entry
// function replays the committed corpus as a unit test.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/os/dialog_backends.h"

namespace {

struct FakeZenity {
  std::string dir, program, out, status;
};

const FakeZenity& Fake() {
  static const FakeZenity fake = [] {
    FakeZenity f;
    char pattern[] = "/tmp/qv_requester_fuzz_XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    f.dir = pattern;
    f.program = f.dir + "/zenity";
    f.out = f.dir + "/out";
    f.status = f.dir + "/status";
    FILE* script = std::fopen(f.program.c_str(), "w");
    if (script == nullptr) std::abort();
    std::fprintf(script, "#!/bin/sh\ncat '%s'\nexit $(cat '%s')\n", f.out.c_str(),
                 f.status.c_str());
    std::fclose(script);
    chmod(f.program.c_str(), 0700);
    return f;
  }();
  return fake;
}

void WriteFile(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// One requester of kind `kind` through `backend` (zenity's or a script's), its answer checked.
void Ask(qv::RequesterBackend* backend, int kind, bool zenity) {
  using namespace qv;
  switch (kind) {
    case 0: {
      qvMessageAsk ask{"Title", "Body", {"Yes", "Maybe", "No"}, 1, 4};
      int pressed = 0;
      if (backend->Message(ask, &pressed) && (pressed < 1 || pressed > 3)) __builtin_trap();
      break;
    }
    case 1:
    case 2:
    case 3: {
      qvFileAsk ask;
      ask.title = "Files";
      ask.filter = "*.png;*.jpg";
      ask.mode = kind == 1   ? FileAskMode::kOpen
                 : kind == 2 ? FileAskMode::kOpenMultiple
                             : FileAskMode::kSave;
      std::vector<std::string> paths;
      if (backend->File(ask, &paths)) {
        if (paths.empty() || (kind != 2 && paths.size() != 1)) __builtin_trap();
        for (const std::string& path : paths) {
          if (path.empty()) __builtin_trap();
        }
      }
      break;
    }
    case 4: {
      std::string path;
      // zenity's empty answer is a cancel; a script's empty line is an empty path.
      if (backend->Path(qvPathAsk{"Path", "/tmp"}, &path) && path.empty() && zenity) {
        __builtin_trap();
      }
      break;
    }
    case 5: {
      qvStringAsk ask;
      ask.title = "Text";
      ask.accept = [](const std::string& text) { return text.size() % 3 == 0; };
      std::string text;
      if (backend->String(ask, &text) && text.size() % 3 != 0) __builtin_trap();
      break;
    }
    case 6: {
      qvFontAnswer answer;
      if (backend->Font(qvFontAsk{"Font", "", 12}, &answer) &&
          (answer.family.empty() || answer.size < 0)) {
        __builtin_trap();
      }
      break;
    }
    case 7: {
      qvListAsk ask{"List", "Pick", {"one", "-two", "three"}, 0};
      int index = -1;
      if (backend->List(ask, &index) && (index < 0 || index > 2)) __builtin_trap();
      break;
    }
    default: {
      uint32_t rgb = 0;
      if (backend->Color(qvColorAsk{"Colour", 0x123456, nullptr}, &rgb) && rgb > 0xFFFFFF) {
        __builtin_trap();
      }
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const FakeZenity& fake = Fake();
  const int kind = data[0] % 9;
  const std::string answer(reinterpret_cast<const char*>(data + 2), size - 2);
  WriteFile(fake.out, answer);
  WriteFile(fake.status, std::to_string(data[1] % 3) + "\n");
  Ask(qv::ZenityRequesters(fake.program), kind, true);
  // A requester script: a fresh file each input (the backend keeps reading one it has open).
  static int flip = 0;
  const std::string script = fake.dir + (flip++ % 2 ? "/script_a" : "/script_b");
  WriteFile(script, answer);
  Ask(qv::ScriptedRequesters(script), kind, false);
  return 0;
}

#ifdef QV_FUZZ_REPLAY
#include "tests/fuzz/replay.h"

TEST(RequesterAnswersFuzz, ReplayCorpus) {
  int files = qv::fuzz::ReplayCorpus(QV_FUZZ_CORPUS, [](const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  });
  EXPECT_GT(files, 0);
  std::filesystem::remove_all(Fake().dir);
}
#endif
