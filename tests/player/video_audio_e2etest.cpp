// The sound of a video through the real player with SDL's disk audio driver: the mix the device
// received, measured by sox and compared with the track the video carries.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/player/disk_audio_fixture.h"

namespace qv::testing {

namespace {

// Plays video 1 of v.mkv to its end on a headless display, with @BEFORE@ done before it plays
// and @AFTER@ right after, then gives the device half a second to write out the last of the mix:
// the end is reported while the output still holds the last of the sound, which CloseVideo cuts
// off where it stands, and a busy machine runs the device late (at a load of 35 over 8 cores,
// 100 ms of it was once still unheard 200 ms after the end).
constexpr char kPlayVideo[] = R"(.display size 64 48
function onend(msg)
  do DebugPrint(msg.action, msg.id)
  return 0
end
do OpenVideo(1, "v.mkv")
do InstallEventHandler({onvideoend = @onend})
@BEFORE@
do PlayVideo(1)
@AFTER@
do WaitEvent()
do Wait(25)
do CloseVideo(1)
)";

std::string PlayVideoScript(const std::string& before, const std::string& after) {
  std::string text = kPlayVideo;
  text.replace(text.find("@BEFORE@"), 8, before);
  text.replace(text.find("@AFTER@"), 7, after);
  return text;
}

class VideoAudioTest : public DiskAudioTest {
 protected:
  // v.mkv: `frames` frames of ffmpeg's test pattern at 25 a second (MPEG-4) with a sweep of
  // 16-bit stereo PCM at 48000 Hz and half the full level, a sound that never repeats itself. The
  // track as ffmpeg decodes it from the file, interleaved, in *track.
  void MakeVideo(std::vector<int16_t>* track, int frames = 20) {
    std::string dir = Path("");
    std::string seconds = std::to_string(frames / 25.0);
    std::string cmd = "cd \"" + dir + "\" && sox -n -r 48000 -c 2 -b 16 sweep.wav synth " +
                      seconds + " sine 300-3000 vol 0.5 && ffmpeg -loglevel error -y -f lavfi " +
                      "-i testsrc=size=32x24:rate=25 -i sweep.wav -frames:v " +
                      std::to_string(frames) + " -c:v mpeg4 -c:a pcm_s16le v.mkv && " +
                      "ffmpeg -loglevel error -y -i v.mkv -map 0:a -f s16le track.raw";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    *track = PcmValues(ReadFile("track.raw"));
    ASSERT_GT(track->size(), 2u * 48000 * frames / 25 * 9 / 10);
  }

  // Runs the script and checks that the video ended once.
  void Play(const std::string& before, const std::string& after) {
    WriteFile("main.qva", Applet(qvasm::TranslateOrFail(PlayVideoScript(before, after))));
    // The last run's capture must not stand in for this one's.
    std::filesystem::remove(Path("mix.raw"));
    PlayerRun r = Run({"main.qva", "-QUIET"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "OnVideoEnd 1\n");
    EXPECT_TRUE(Exists("mix.raw")) << "the video opened no sound device";
  }

  // sox's peak of the captured mix from `fromMs` after its first sound on, as a fraction of the
  // full level.
  double MixPeak(int fromMs = 0) {
    std::string trim;
    if (fromMs > 0) {
      const size_t frame = FirstSound(Mix(), 0) / 2;
      const double from = double(frame) / 48000.0 + fromMs / 1000.0;
      trim = " trim " + std::to_string(from);
    }
    std::string cmd = "sox -t raw -r 48000 -e signed -b 16 -c 2 \"" + Path("mix.raw") + "\" -n" +
                      trim + " stat 2>&1 | sed -n 's/^Maximum amplitude: *//p'";
    std::string out = Shell(cmd);
    char* end = nullptr;
    double peak = std::strtod(out.c_str(), &end);
    EXPECT_NE(end, out.c_str()) << out;
    return peak;
  }
};

// The scheduling delay of the machine while it runs: a thread at the player's priority sleeps
// 5 ms over and over and keeps the latest it woke. A busy machine wakes the player's tasks that
// late too.
class LateWakeProbe {
 public:
  LateWakeProbe()
      : thread_([this] {
          while (!stop_.load()) {
            const auto t0 = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const auto late = std::chrono::steady_clock::now() - t0 - std::chrono::milliseconds(5);
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(late).count();
            if (us > latestUs_.load()) latestUs_.store(us);
          }
        }) {}
  ~LateWakeProbe() { Stop(); }
  LateWakeProbe(const LateWakeProbe&) = delete;
  LateWakeProbe& operator=(const LateWakeProbe&) = delete;
  // Stops the probe; the latest wake-up it saw, in ms (rounded up).
  int Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    return int((latestUs_.load() + 999) / 1000);
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> latestUs_{0};
  std::thread thread_;
};

}  // namespace

TEST_F(VideoAudioTest, FullVolumeMixHoldsTheTrackWhole) {
  std::vector<int16_t> track;
  ASSERT_NO_FATAL_FAILURE(MakeVideo(&track));
  Play("", "");
  Gaps gaps;
  ASSERT_NO_FATAL_FAILURE(CompareAcrossGaps(Mix(), track, &gaps));
  EXPECT_EQ(gaps.count, 0) << gaps.values;
}

TEST_F(VideoAudioTest, VolumeScalesTheHeardLevelAsTheSoundLibraryDoes) {
  std::vector<int16_t> track;
  ASSERT_NO_FATAL_FAILURE(MakeVideo(&track));
  Play("", "");
  const double full = MixPeak();
  ASSERT_NEAR(full, 0.5, 0.01);
  // 32 of 64 is 50 % of the level, which the sound library hears as -6.93 dB: 0.45 of it.
  struct Case {
    const char* before;
    const char* after;
    double ratio;
    int fromMs;  // where the level is measured, after the first sound
  };
  const Case cases[] = {
      {"do SetVideoVolume(1, 32)", "", 0.45, 0},
      {"do SetVideoVolume(1, \"50%\")", "", 0.45, 0},
      {"do SetVideoVolume(1, 48)", "", 0.7186, 0},  // 75 %: -2.87 dB
      // Set while the engine's audio server starts: the change is never lost. A busy machine
      // may hold the script back until the sound has begun, which is then heard at the level
      // before for a while: the level is measured after that.
      {"", "do SetVideoVolume(1, 32)", 0.45, 300},
      {"do SetVideoVolume(1, 0)", "", 0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + "|" + c.after);
    Play(c.before, c.after);
    EXPECT_NEAR(MixPeak(c.fromMs) / full, c.ratio, 0.005);
  }
}

TEST_F(VideoAudioTest, StalledFeedsUnderrunIntoSilenceNeverIntoStaleSound) {
  // Three seconds: the decoder reads about half a second ahead into its queue, and the output
  // holds half a second more, so a stalled feed runs dry only after both.
  std::vector<int16_t> track;
  ASSERT_NO_FATAL_FAILURE(MakeVideo(&track, 75));
  struct Case {
    const char* stall;  // which task stalls, after how much sound heard, for how long
    bool covered;       // what lies ahead rides it out
    int boundMs;        // the longest silence it may leave when every task wakes on time
  };
  const Case cases[] = {
      {"audio:500:150", true, 0},
      {"audio:500:900", false, 900},
      {"feed:300:1800", false, 1800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stall);
    setenv("QV_TEST_VIDEO_STALL", c.stall, 1);
    LateWakeProbe probe;
    Play("", "");
    const int lateMs = probe.Stop();
    unsetenv("QV_TEST_VIDEO_STALL");
    // The capture is the track whole, with at most one silent gap, then silence only.
    Gaps gaps;
    ASSERT_NO_FATAL_FAILURE(CompareAcrossGaps(Mix(), track, &gaps));
    if (c.covered) {
      EXPECT_EQ(gaps.count, 0) << gaps.values;
    } else {
      EXPECT_EQ(gaps.count, 1);
      EXPECT_GT(gaps.values, 0u);
      // The silence ends once the output holds half its ring again (12000 frames, six chunks of
      // 2048 read as the decoder gives them): beyond the stall, the stalled task's late wake and
      // for each chunk a 5 ms wait for sound and a late wake, at the latest the probe saw.
      const int resumeMs = lateMs + 6 * (5 + lateMs);
      EXPECT_LE(gaps.values, size_t{2} * 48 * size_t(c.boundMs + resumeMs))
          << "a wake-up as late as " << lateMs << " ms";
    }
  }
}

}  // namespace qv::testing
