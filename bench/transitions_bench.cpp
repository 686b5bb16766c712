// Every built transition effect run offline (cmake --preset bench, one thread): an opaque brush of
// the display's size shown over it through the effect at normal speed, layers off, on a headless
// 1920 x 1080 and 640 x 480 display, unpaced. An iteration is one whole transition; the counters
// give its frames, the set-up (the time to the first frame less one median frame), the frames a
// second over the frames alone and the median and 95th-percentile frame in ms. Each frame is
// the effect's step and the display's update (the window copy of what changed).
// Anchors in the same run: memcpy of one frame's bytes, and an empty step (HSTRIPES of a brush
// that lies wholly outside the display: the loop, the break check, the update, nothing drawn).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/player_state.h"
#include "core/registry.h"
#include "display/display.h"
#include "platform/loop.h"
#include "platform/window_services.h"
#include "transitions/transitions.h"
#include "vm/vm.h"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

struct FrameTimes {
  Clock::time_point last;
  std::vector<double> ms;  // one a frame
};

void OnFrame(const qvFXContext*, void* data) {
  auto* t = static_cast<FrameTimes*>(data);
  Clock::time_point now = Clock::now();
  t->ms.push_back(std::chrono::duration<double, std::milli>(now - t->last).count());
  t->last = now;
}

// A headless display of the size, current, with an opaque patterned brush 1 of the same size.
qvScriptState* OpenDisplay(benchmark::State& state, int32_t width, int32_t height) {
  ConfigureHeadlessScreen(qvScreenSetup{});
  qvScriptState* L = VmOpenState(CoreVmHost());
  SetProcessVm(L);
  if (OpenDisplaySubsystem() != 0 || OpenDrawAttributes() != 0) {
    state.SkipWithError("display subsystem");
    return L;
  }
  ResetDisplayOptionDefaults();
  qvDisplayTags tags;
  tags.width = width;
  tags.height = height;
  tags.switchesGiven = tags.switchesOn = kDisplayBorderless;
  qvObjectId id{1, nullptr};
  qvDisplay* display = nullptr;
  if (CreateDisplayCore(L, &id, false, &tags, &display) != 0 ||
      OpenDisplayCore(L, display, true) != 0) {
    state.SkipWithError("display");
    return L;
  }
  SetCurrentDisplay(display);
  SetOutputTarget(display->bgpic);
  SetPlatformAttr(PlatformAttr::kFrameLimit, -1);
  qvBrush* brush = nullptr;
  qvObjectId bid{1, nullptr};
  if (AllocBrush(&bid, false, width, height, 0, false, false, false, false, &brush) != 0) {
    state.SkipWithError("brush");
    return L;
  }
  for (int32_t y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(brush->bitmap->pixels +
                                            static_cast<ptrdiff_t>(y) * brush->bitmap->bytesPerRow);
    for (int32_t x = 0; x < width; ++x) {
      row[x] = 0xFF000000u | static_cast<uint32_t>((x * 7) ^ (y * 13)) << 4;
    }
  }
  return L;
}

void CloseDisplay(qvScriptState* L) {
  SetFXFrameObserver(nullptr, nullptr);
  SetPlatformAttr(PlatformAttr::kFrameLimit, 0);
  FreeDisplaySubsystem(L);
  FreeRegistries();
  SetProcessVm(nullptr);
  VmCloseState(L);
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  auto i = static_cast<size_t>(std::lround(p * static_cast<double>(v.size() - 1)));
  return v[std::min(i, v.size() - 1)];
}

// One transition an iteration; x and y place the brush (outside the display: the empty step).
void RunEffect(benchmark::State& state, int32_t effect, int32_t width, int32_t height, int32_t x,
               int32_t y) {
  qvScriptState* L = OpenDisplay(state, width, height);
  FrameTimes t;
  std::vector<double> frames, setups;
  int32_t frameCount = 0;
  for (auto _ : state) {
    t.ms.clear();
    SetFXFrameObserver(OnFrame, &t);
    qvFXContext r = MakeFXRequest(L, kFXBrush);
    r.objectId = {1, nullptr};
    r.x = x;
    r.y = y;
    r.effect = effect;
    r.parameter = 8;  // HSTRIPES and VSTRIPES: bands of 8 rather than a random size
    Clock::time_point start = Clock::now();
    t.last = start;
    if (RunTransition(&r, nullptr) != 0) {
      state.SkipWithError("transition");
      break;
    }
    frameCount = static_cast<int32_t>(t.ms.size());
    if (!t.ms.empty()) {
      double p50 = Percentile(t.ms, 0.5);
      setups.push_back(std::max(t.ms.front() - p50, 0.0));
      frames.insert(frames.end(), t.ms.begin() + 1, t.ms.end());
      frames.push_back(p50);
    }
  }
  double total = 0.0;
  for (double f : frames) total += f;
  state.counters["frames"] = frameCount;
  state.counters["setup_ms"] = setups.empty() ? 0.0 : Percentile(setups, 0.5);
  state.counters["fps"] = total > 0.0 ? 1000.0 * static_cast<double>(frames.size()) / total : 0.0;
  state.counters["p50_ms"] = Percentile(frames, 0.5);
  state.counters["p95_ms"] = Percentile(frames, 0.95);
  CloseDisplay(L);
}

const int32_t kBuilt[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                          13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 28, 29};

struct Size {
  int32_t width, height;
};
const Size kSizes[] = {{1920, 1080}, {640, 480}};

void MemcpyFrame(benchmark::State& state, int32_t width, int32_t height) {
  const size_t bytes = size_t(width) * size_t(height) * 4;
  std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

int Register() {
  for (Size s : kSizes) {
    const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
    for (int32_t effect : kBuilt) {
      std::string name = std::string("transition/") + FXEffectRow(effect).name + "/" + size;
      benchmark::RegisterBenchmark(name.c_str(), RunEffect, effect, s.width, s.height, 0, 0)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
    benchmark::RegisterBenchmark(("transition/empty_step/" + size).c_str(), RunEffect, 0, s.width,
                                 s.height, -2 * s.width, 0)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("transition/memcpy_frame/" + size).c_str(), MemcpyFrame, s.width,
                                 s.height)
        ->Unit(benchmark::kMicrosecond);
  }
  return 0;
}
const int kRegistered = Register();

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
