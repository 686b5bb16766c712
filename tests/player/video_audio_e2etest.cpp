// The sound of a video through the real player with SDL's disk audio driver: the mix the device
// received, measured by sox and compared with the track the video carries.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/cdxl_builder.h"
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

// A wake-up this late (ms) marks a machine too busy for the player's tasks to keep the pace
// they keep otherwise: the sound's start may lag and an output may run dry. Silence, never
// stale sound, is what the player gives then, and the comparisons below still check that.
constexpr int kBusyLateMs = 100;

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

// Two videos play side by side, the one at (0, 0) silent, the one at (32, 0) with sound, and are
// paused, resumed and sought together: the snapshots of the window after each step show the
// frame each stands at, and the position of the one with sound shortly after the seek.
constexpr char kTwins[] = R"(.display size 64 24
do OpenVideo(1, "silent.@EXT@")
do OpenVideo(2, "sound.@EXT@")
do PlayVideo(1, 0, 0)
do PlayVideo(2, 32, 0)
do Wait(25)
do SaveSnapshot("s1.png", 0, 1)
do PauseVideo(1)
do PauseVideo(2)
do Wait(25)
do SaveSnapshot("s2.png", 0, 1)
do ResumeVideo(1)
do ResumeVideo(2)
do Wait(25)
do SaveSnapshot("s3.png", 0, 1)
do SeekVideo(1, 500)
do SeekVideo(2, 500)
do Wait(15)
GetAttribute(GetConstant("#VIDEO"), 2, GetConstant("#ATTRPOSITION"))
do Wait(10)
do SaveSnapshot("s4.png", 0, 1)
do Wait(25)
do SaveSnapshot("s5.png", 0, 1)
do CloseVideo(1)
do CloseVideo(2)
do LoadBrush(11, "s1.png")
do LoadBrush(12, "s2.png")
do LoadBrush(13, "s3.png")
do LoadBrush(14, "s4.png")
do LoadBrush(15, "s5.png")
for i = 11, 15
  do DebugPrint(ReadBrushPixel(i, 4, 4))
  do DebugPrint(ReadBrushPixel(i, 36, 4))
end
)";

// Two seconds at 12 frames a second, each frame one colour that carries its number: a CDXL
// video (chunks of 12800 bytes), with 1000 bytes of sound a frame (12000 Hz) or none.
std::vector<uint8_t> NumberedCdxl(bool sound) {
  qvtest::CdxlLayout l;
  l.width = 32;
  l.height = 24;
  l.planes = 1;
  l.paletteBytes = 4;
  l.soundBytes = sound ? 1000 : 0;
  l.padding = 12800 - (32 + 4 + 4 * 24 + l.soundBytes);
  std::vector<uint8_t> out;
  std::vector<uint8_t> samples(l.soundBytes);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t((i * 7) & 0x7F);
  for (uint32_t f = 0; f < 24; ++f) {
    const uint16_t colour = uint16_t((f & 15) << 8 | (f >> 4) << 4 | 0xF);
    qvtest::AppendCdxlChunk(&out, l, f, std::vector<uint8_t>(32 * 24, 0), {colour, 0}, samples);
  }
  return out;
}

}  // namespace

// With sound the frames keep step with the sound heard, which a pause must stop and a seek
// start again at its target: a video with sound shows, at every step, the frame its silent twin
// shows (within one), and its position reads the new timeline soon after the seek.
TEST_F(VideoAudioTest, PauseResumeAndSeekWithSoundShowWhatASilentTwinShows) {
  struct Case {
    const char* ext;
    int (*frame)(uint32_t colour);  // -1: no frame there
  };
  const Case cases[] = {
      {"cdxl",
       [](uint32_t c) {
         if ((c & 0xFF) != 0xFF) return -1;
         return int((c >> 16) & 0xFF) / 17 + 16 * (int((c >> 8) & 0xFF) / 17);
       }},
      // Luma 16 + 9 x frame, neutral chroma: grey levels 10.48 apart.
      {"mp4",
       [](uint32_t c) {
         if (c == 0) return -1;
         return int(std::lround(double(c & 0xFF) / (1.164 * 9)));
       }},
  };
  WriteFile("silent.cdxl", NumberedCdxl(false));
  WriteFile("sound.cdxl", NumberedCdxl(true));
  const std::string make =
      "cd \"" + Path("") +
      "\" && ffmpeg -loglevel error -y -f lavfi -i "
      "\"color=c=black:s=32x24:r=12:d=2,format=yuv420p,geq=lum='16+9*N':cb=128:cr=128\" "
      "-c:v libx264 -qp 0 -pix_fmt yuv420p silent.mp4 && "
      "ffmpeg -loglevel error -y -i silent.mp4 -f lavfi -i sine=frequency=440:sample_rate=48000 "
      "-t 2 -c:v copy -c:a aac -shortest sound.mp4";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    std::string script = kTwins;
    for (size_t at; (at = script.find("@EXT@")) != std::string::npos;) script.replace(at, 5, c.ext);
    WriteFile("main.qva", Applet(qvasm::TranslateOrFail(script)));
    LateWakeProbe probe;
    PlayerRun r = Run({"main.qva", "-QUIET"});
    const int lateMs = probe.Stop();
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    const std::string positionLine = line;
    std::vector<int> silent, sound;
    while (std::getline(lines, line)) {
      const uint32_t colour = uint32_t(std::stoul(line));
      (silent.size() == sound.size() ? silent : sound).push_back(c.frame(colour));
    }
    ASSERT_EQ(silent.size(), 5u) << r.out;
    ASSERT_EQ(sound.size(), 5u) << r.out;
    std::string shown;
    for (size_t i = 0; i < 5; ++i) {
      shown += std::to_string(silent[i]) + "/" + std::to_string(sound[i]) + " ";
    }
    SCOPED_TRACE(shown + positionLine);
    // The silent one is timed by the wall clock alone: it paused (a frame may have come between
    // the snapshot and the pause, and on a busy machine the picture it showed may have stood a
    // few late wake-ups behind the clock the pause is taken from) and went on.
    EXPECT_GE(silent[1], silent[0]);
    EXPECT_LE(silent[1], silent[0] + 1 + 4 * lateMs / 83)
        << "a wake-up as late as " << lateMs << " ms";
    EXPECT_GT(silent[2], silent[1]);
    EXPECT_GT(silent[4], silent[3]);
    // Within a frame, and one more for the sound's start: it starts, and starts again after the
    // seek, once the output holds a quarter of a second of it, a few tasks' wake-ups later, and
    // the pictures wait for it. On a busy machine each of those wakes late, at worst as late as
    // the probe saw, and the one with sound stands that much further behind. (Before the mend the
    // pause ran its sound on and the seek left it half a second behind: 0.5 s after the seek the
    // two stood four to six frames apart.)
    const int allowed = 2 + 4 * lateMs / 83;
    for (size_t i = 0; i < 5; ++i) {
      // Its first start also opens the sound device and decodes the sound's first quarter of a
      // second, more tasks than a resume wakes: on a machine busy enough to wake a task a tenth
      // of a second late it once had shown no frame yet a second into the play. Not started
      // (no frame) before the first resume is then no fault; a frame it shows is still compared.
      const bool startLate = i < 2 && sound[i] < 0 && lateMs >= kBusyLateMs;
      if (startLate) continue;
      EXPECT_LE(std::abs(sound[i] - silent[i]), allowed)
          << "step " << i << ", a wake-up as late as " << lateMs << " ms";
    }
    // 300 ms after the seek to 500 ms.
    const double position = std::stod(positionLine.substr(positionLine.rfind(' ') + 1));
    EXPECT_GE(position, 500.0);
    EXPECT_LT(position, 1000.0);
  }
}

TEST_F(VideoAudioTest, FullVolumeMixHoldsTheTrackWhole) {
  std::vector<int16_t> track;
  ASSERT_NO_FATAL_FAILURE(MakeVideo(&track));
  LateWakeProbe probe;
  Play("", "");
  const int lateMs = probe.Stop();
  // Every value of the track in order, nothing else heard; a silent gap only where a busy machine
  // kept the feed from the output long enough for it to run dry.
  Gaps gaps;
  ASSERT_NO_FATAL_FAILURE(CompareAcrossGaps(Mix(), track, &gaps));
  if (lateMs < kBusyLateMs) {
    EXPECT_EQ(gaps.count, 0) << gaps.values << " values of silence, a wake-up as late as " << lateMs
                             << " ms";
  }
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
    // A busy machine may add a gap of its own to the stall's (see kBusyLateMs).
    const bool busy = lateMs >= kBusyLateMs;
    if (c.covered) {
      if (!busy) {
        EXPECT_EQ(gaps.count, 0) << gaps.values;
      }
    } else {
      EXPECT_GE(gaps.count, 1);
      if (!busy) {
        EXPECT_EQ(gaps.count, 1);
      }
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
