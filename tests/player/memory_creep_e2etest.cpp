// The heap of one player process over many rounds of a game applet (scenes shown through
// transitions, layers, text, a sample played): watched from inside through the heapuse test
// plugin, which answers the bytes the heap has handed out and not had back. A game that frees
// what it makes each round stays flat once the allocator's caches are warm; layers a game leaves
// on a scene's BGPic are kept with it (the scene can be shown again with them) until FreeLayers,
// which gives their memory back.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/player/player_fixture.h"

namespace qv {
namespace {

using testing::PlayerRun;
using testing::PlayerTest;

class MemoryCreepE2eTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    PlayerBesidePlugins(QV_TEST_PLUGIN_DIR, {"heapuse.qvp"});
    // Headless video and audio, as the applet tests run.
    unsetEnv_ = {"DISPLAY", "WAYLAND_DISPLAY"};
    env_ = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    std::filesystem::copy_file(std::string(QV_SOUND_DATA) + "/mono16.wav", Path("sound.wav"));
  }
  // Runs the script; the numbers it prints come back, one a line.
  std::vector<double> RunScript(const std::string& script) {
    WriteFile("main.qva", Applet(qvasm::TranslateOrFail(script)));
    PlayerRun r = Run({"main.qva", "-QUIET", "-DEBUGDEVICE", "::file" + Path("debug.txt")},
                      Path("quillvane"));
    EXPECT_EQ(r.status, 0) << r.out << r.err << ReadFile("debug.txt");
    std::istringstream in(ReadFile("debug.txt"));
    std::vector<double> numbers;
    for (double n; in >> n;) numbers.push_back(n);
    return numbers;
  }
  static std::string Show(const std::vector<double>& numbers) {
    std::string text;
    for (double n : numbers) text += std::to_string(static_cast<long long>(n)) + " ";
    return text;
  }
};

// Two scenes, a sample and the layer commands set up once; then `rounds` rounds of `round`,
// each followed by the heap in use.
std::string Game(int rounds, const std::string& round) {
  const std::string setUp = R"(
hs = GetConstant("#HSTRIPES4")
do CreateBGPic(1, 96, 64, 0x000080)
do CreateBGPic(2, 96, 64, 0x800000)
do LoadSample(1, "sound.wav")
do DisplayBGPic(1)
do EnableLayers()
)";
  // The round's number is the global n.
  return setUp + "function PlayRound()\n" + round + "end\nplayround = @PlayRound\n" +
         "for i = 1, " + std::to_string(rounds) + "\n" +
         "  n = i\n  do playround()\n  do DebugPrint(heapuse.inuse())\nend\n";
}

// Each round shows both scenes through a transition, puts a brush and a text on each as layers,
// plays the sample, and frees the layers and the brush before it leaves a scene.
TEST_F(MemoryCreepE2eTest, GameThatFreesWhatItMakesStaysFlat) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps the heap apart from mallinfo2";
#endif
  constexpr int kRounds = 24;
  constexpr int kWarm = 16;  // rounds after which the allocator's caches hold what a round needs
  std::string round;
  for (const char* scene : {"2", "1"}) {
    round += std::string("  do DisplayTransitionFX(") + scene + R"(, {type = hs, speed = 20})
  do CreateBrush(1, 32, 32, 0xFF0000)
  do DisplayBrush(1, 10, 10)
  do TextOut(4, 44, "Round")
  do PlaySample(1)
  do StopSample(1)
  do FreeLayers()
  do FreeBrush(1)
)";
  }
  const std::vector<double> heap = RunScript(Game(kRounds, round));
  ASSERT_EQ(heap.size(), size_t{kRounds}) << Show(heap);
  // A kept layer of either scene would add kilobytes a round; the allocator's own thread caches
  // move by some bytes.
  EXPECT_LT(heap[kRounds - 1] - heap[kWarm - 1], 4096) << Show(heap);
}

// Each round a new brush layer is left on scene 2 before scene 1 is shown: scene 2 keeps them
// all and shows them again when it comes back, until FreeLayers there gives their memory back.
TEST_F(MemoryCreepE2eTest, LayersLeftOnASceneAreKeptUntilFreeLayers) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps the heap apart from mallinfo2";
#endif
  constexpr int kRounds = 20;
  const std::vector<double> heap = RunScript(Game(kRounds, R"(
  do DisplayTransitionFX(2, {type = hs, speed = 20})
  do CreateBrush(1, 32, 32, 0xFF0000)
  do DisplayBrush(1, n, n)
  do FreeBrush(1)
  do DisplayTransitionFX(1, {type = hs, speed = 20})
)") + R"(
do DisplayBGPic(2)
do DebugPrint(GetAttribute(GetConstant("#DISPLAY"), 1, GetConstant("#ATTRLAYERS")))
do FreeLayers()
do DebugPrint(GetAttribute(GetConstant("#DISPLAY"), 1, GetConstant("#ATTRLAYERS")))
do DebugPrint(heapuse.inuse())
)");
  ASSERT_EQ(heap.size(), size_t{kRounds + 3}) << Show(heap);
  EXPECT_EQ(heap[kRounds], kRounds) << "layers on scene 2 when it is shown again";
  EXPECT_EQ(heap[kRounds + 1], 0) << "layers after FreeLayers";
  // A 32 x 32 layer holds at least its 3 kB of pixels: the heap grows by that a round...
  const double kept = heap[kRounds - 1] - heap[1];
  EXPECT_GT(kept, (kRounds - 2) * 3072.0) << Show(heap);
  // ...and gives nearly all of it back with the layers.
  EXPECT_LT(heap[kRounds + 2] - heap[1], kept / 8) << Show(heap);
}

}  // namespace
}  // namespace qv
