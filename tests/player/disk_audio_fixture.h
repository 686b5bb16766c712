// Runs the real player with SDL's disk audio driver: the mix the device received is captured in
// mix.raw (16-bit stereo at 48000 Hz) in the test's directory and read back as values.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/player/player_fixture.h"

namespace qv::testing {

// 16-bit host-order values of raw bytes.
inline std::vector<int16_t> PcmValues(const std::string& raw) {
  std::vector<int16_t> v(raw.size() / 2);
  std::memcpy(v.data(), raw.data(), v.size() * 2);
  return v;
}

class DiskAudioTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    // The child inherits these: the mix goes to a file, no sound card is needed.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", Path("mix.raw").c_str(), 1);
    // Real time: the music's refill thread keeps pace with the device.
    unsetenv("SDL_DISKAUDIODELAY");
  }
  void TearDown() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");
    PlayerTest::TearDown();
  }

  // The captured mix, interleaved left and right.
  std::vector<int16_t> Mix() const { return PcmValues(ReadFile("mix.raw")); }
};

// Index of the first frame (pair) from `from` on with a nonzero value.
inline size_t FirstSound(const std::vector<int16_t>& v, size_t from) {
  size_t i = from;
  while (i + 1 < v.size() && v[i] == 0 && v[i + 1] == 0) i += 2;
  return i;
}

// The silent gaps a capture has where the audio it plays stopped for a while.
struct Gaps {
  size_t values = 0;  // 16-bit values, both sides counted
  int count = 0;
};

// Compares the capture with the audio `heard` from the first sound of each on: the capture holds
// every value of it in order, with silent gaps (counted into *gaps) where the audio was not
// silent, then silence only. Stops at the first difference.
inline void CompareAcrossGaps(const std::vector<int16_t>& mix, const std::vector<int16_t>& heard,
                              Gaps* gaps) {
  size_t d = FirstSound(heard, 0);
  size_t m = FirstSound(mix, 0);
  while (d < heard.size()) {
    ASSERT_LT(m + 1, mix.size()) << "the capture ends at " << d << " of " << heard.size();
    if (mix[m] == 0 && mix[m + 1] == 0 && (heard[d] != 0 || heard[d + 1] != 0)) {
      size_t next = FirstSound(mix, m);
      gaps->values += next - m;
      gaps->count++;
      m = next;
      continue;
    }
    ASSERT_EQ(mix[m], heard[d]) << "value " << d << " gap " << gaps->values << " at " << m;
    m++;
    d++;
  }
  for (; m < mix.size(); m++) ASSERT_EQ(mix[m], 0) << m;
}

}  // namespace qv::testing
