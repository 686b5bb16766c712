// Video playback beside ffmpeg (cmake --preset bench): a 1920 x 1080 H.264 video at 30 frames a
// second with AAC sound, made by ffmpeg, played to its end
//   - by the quillvane program on a headless display with SDL's dummy audio (decode, convert,
//     present into the window, the sound mixed), its CPU time beside that of
//     `ffmpeg -i v.mp4 -pix_fmt bgr0 -f null -` on the same file, which decodes both streams
//     and converts the pictures to the same pixels; the counter `cpu_ratio` is the player's CPU
//     time over ffmpeg's, `wall_s` the player's time against the video's length;
//   - by the engine in process over the FFmpeg source at real-time pace, each frame copied as a
//     window's picture would be, with the frames shown and dropped counted.
// The CPU times are those of the children waited for (getrusage), so both sides pay their
// start-up.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/picture_bench.h"
#include "media/platform_video_source.h"
#include "media/video_player.h"
#include "tools/qvasm/qvasm.h"

namespace {

constexpr int kSeconds = 5;

const qv::bench::BenchFolder& Folder() {
  static const qv::bench::BenchFolder folder("qvvideobench");
  return folder;
}

const std::string& VideoFile() {
  static std::string name = [] {
    std::string n = Folder().File("v.mp4");
    std::string command =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000 -t " +
        std::to_string(kSeconds) +
        " -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -ac 2 " + n;
    if (std::system(command.c_str()) != 0) std::abort();
    return n;
  }();
  return name;
}

const std::string& AppletFile() {
  static std::string name = [] {
    std::string n = Folder().File("play.qva");
    const std::string script =
        ".display size 1920 1080\n"
        "function onend(msg)\n"
        "  return 0\n"
        "end\n"
        "do OpenVideo(1, \"" +
        VideoFile() +
        "\")\n"
        "do InstallEventHandler({onvideoend = @onend})\n"
        "do PlayVideo(1)\n"
        "do WaitEvent()\n"
        "do CloseVideo(1)\n";
    qv::qvasm::ScriptText text = qv::qvasm::TranslateScript(script, {});
    if (!text.diags.empty()) std::abort();
    qv::qvasm::Result applet = qv::qvasm::AssembleApplet(text.text);
    if (!applet.ok()) std::abort();
    std::ofstream(n, std::ios::binary)
        .write(reinterpret_cast<const char*>(applet.bytes.data()),
               std::streamsize(applet.bytes.size()));
    return n;
  }();
  return name;
}

double ChildrenCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The command's CPU time in seconds (its wall time in *wall); aborts when it fails.
double RunTimed(const std::string& command, double* wall) {
  const double before = ChildrenCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) std::abort();
  *wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ChildrenCpuSeconds() - before;
}

void BM_PlayerBesideFfmpeg(benchmark::State& state) {
  const std::string player =
      "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "
      "SDL_AUDIODRIVER=dummy " QV_PLAYER_PATH " " +
      AppletFile() + " -QUIET";
  const std::string ffmpeg = "ffmpeg -v error -i " + VideoFile() + " -pix_fmt bgr0 -f null -";
  double ours = 0, theirs = 0, wall = 0;
  for (auto _ : state) {
    double w = 0;
    ours += RunTimed(player, &w);
    wall += w;
    theirs += RunTimed(ffmpeg, &w);
    state.SetIterationTime(w);
  }
  const double n = double(state.iterations());
  state.counters["player_cpu_s"] = ours / n;
  state.counters["ffmpeg_cpu_s"] = theirs / n;
  state.counters["cpu_ratio"] = ours / theirs;
  state.counters["wall_s"] = wall / n;
  state.counters["video_s"] = kSeconds;
}
BENCHMARK(BM_PlayerBesideFfmpeg)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

// Copies each frame as the window's picture would take it.
class CopySink : public qv::qvVideoFrameSink {
 public:
  void ShowFrame(const uint32_t* pixels, int32_t width, int32_t height, int64_t, bool) override {
    window_.resize(size_t(width) * size_t(height));
    std::memcpy(window_.data(), pixels, window_.size() * 4);
  }
  void VideoEnded() override { ended = true; }
  std::atomic<bool> ended{false};

 private:
  std::vector<uint32_t> window_;
};

void BM_EngineRealTime(benchmark::State& state) {
  int64_t shown = 0, dropped = 0;
  for (auto _ : state) {
    std::unique_ptr<qv::qvVideoSource> source;
    if (qv::OpenPlatformVideoSource(VideoFile().c_str(), &source) != 0) std::abort();
    CopySink sink;
    auto player = qv::qvVideoPlayer::Create(std::move(source), &sink, nullptr);
    if (player == nullptr || player->Start(false) != 0) std::abort();
    while (!sink.ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    shown += player->FramesShown();
    dropped += player->FramesDropped();
    player->Stop();
  }
  const double n = double(state.iterations());
  state.counters["frames_shown"] = double(shown) / n;
  state.counters["frames_dropped"] = double(dropped) / n;
}
BENCHMARK(BM_EngineRealTime)->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
