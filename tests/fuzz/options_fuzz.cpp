// Fuzz target of the player's options: the input, cut at 0xFF bytes, is a command line (words
// separated by zero bytes), an INI file beside the script, and a link database read as files and
// as fonts. The command line and the INI file are applied as the player does. Checks: every
// option slot the INI file sets came from a known option, and the link database lists no name
// twice, none empty and none longer than a path.
// With QV_FUZZ_REPLAY the same entry function replays the committed corpus as a unit test.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/vfile.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts = Split(std::string(reinterpret_cast<const char*>(data), size),
                                         '\xFF');
  parts.resize(std::max<size_t>(parts.size(), 3));

  // The command line, with a program name in front.
  std::vector<std::string> words = Split(parts[0], '\0');
  std::vector<const char*> argv{"quillvane"};
  for (const auto& w : words) argv.push_back(w.c_str());
  qv::qvPlayerState state;
  qv::qvOptionSlots slots;
  qv::qvAppletSettings settings;
  if (qv::ParseArguments(int(argv.size()), argv.data(), &state, &slots) == 0) {
    (void)qv::ApplyOptions(slots, &state, &settings);
  }

  // The INI file of a script in the private folder, over a fresh set of slots.
  std::string script = qv::fuzz::TempFolder() + "/main.qvs";
  qv::fuzz::WriteTempFile("main.ini", parts[1]);
  qv::qvPlayerState iniState;
  std::strcpy(iniState.scriptPath, script.c_str());
  qv::qvOptionSlots iniSlots;
  if (qv::ReadIniFile(&iniSlots, &iniState) == 0) {
    for (int slot = 1; slot < qv::kOptionSlotCount; ++slot) {
      const qv::qvOptionValue& value = iniSlots.slot[slot];
      if (value.flag == 0 && !value.text) continue;
      bool known = false;
      for (const qv::qvOption& option : qv::kOptionTable) known |= option.slot == slot;
      if (!known) __builtin_trap();
    }
    qv::qvAppletSettings iniSettings;
    (void)qv::ApplyOptions(iniSlots, &iniState, &iniSettings);
  }

  // The link database, as files and then as fonts into the same settings.
  std::string database = qv::fuzz::WriteTempFile("links.txt", parts[2]);
  qv::qvAppletSettings linked;
  for (bool fonts : {false, true}) {
    if (qv::ReadLinkDatabase(database.c_str(), &linked, fonts) != 0) break;
  }
  for (size_t i = 0; i < linked.linkedFiles.size(); ++i) {
    const std::string& name = linked.linkedFiles[i].name;
    // The file routines read names up to their first zero byte.
    if (std::strlen(name.c_str()) == 0 || name.size() >= qv::kPathSize) __builtin_trap();
    for (size_t j = 0; j < i; ++j) {
      if (qv::ComparePaths(linked.linkedFiles[j].name.c_str(), name.c_str()) == 0) __builtin_trap();
    }
  }
  return 0;
}

#ifdef QV_FUZZ_REPLAY
#include "tests/fuzz/replay.h"

TEST(OptionsFuzz, ReplayCorpus) {
  int files = qv::fuzz::ReplayCorpus(QV_FUZZ_CORPUS, [](const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  });
  EXPECT_GT(files, 0);
}
#endif
