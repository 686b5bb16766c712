// The transition effects of the curtains, lines, reveals, rectangles, flows, push and gates at
// 1920 x 1080: one BGPic shown over another through each effect at normal speed on a headless
// display, the whole transition an iteration (BGPic transitions set the display's picture up
// again each time, as the command does). items/s is frames a second; the counter "frames" is the
// frames of one transition. Unpaced: a headless window has no refresh rate to wait for.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "display/display.h"
#include "platform/loop.h"
#include "platform/window_services.h"
#include "transitions/transitions.h"

namespace qv {
namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;

struct Scene {
  qvDisplay* display = nullptr;
  bool ready = false;
};

Scene& OpenScene() {
  static Scene scene = [] {
    Scene s;
    ConfigureHeadlessScreen(qvScreenSetup{});
    if (OpenDisplaySubsystem() != 0 || OpenDrawAttributes() != 0) return s;
    ResetDisplayOptionDefaults();
    qvDisplayTags tags;
    tags.width = kWidth;
    tags.height = kHeight;
    qvObjectId id{1, nullptr};
    if (CreateDisplayCore(nullptr, &id, false, &tags, &s.display) != 0 ||
        OpenDisplayCore(nullptr, s.display, true) != 0) {
      return s;
    }
    SetCurrentDisplay(s.display);
    SetOutputTarget(s.display->bgpic);
    SetPlatformAttr(PlatformAttr::kFrameLimit, -1);
    for (int32_t number : {2, 3}) {
      qvObjectId bgpic{number, nullptr};
      qvBGPic* b = nullptr;
      if (CreateColorBGPic(&bgpic, false, kWidth, kHeight, 0, &b) != 0) return s;
      qvBitMap* bitmap = b->current.bitmap;
      for (int32_t y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bitmap->pixels +
                                                static_cast<ptrdiff_t>(y) * bitmap->bytesPerRow);
        for (int32_t x = 0; x < kWidth; ++x) {
          row[x] = 0xFF000000u | static_cast<uint32_t>(x * 0x0103 + y * 0x010000 * number);
        }
      }
    }
    s.ready = true;
    return s;
  }();
  return scene;
}

void CountFrame(const qvFXContext*, void* data) { ++*static_cast<int64_t*>(data); }

void BM_Effect(benchmark::State& state) {
  Scene& scene = OpenScene();
  if (!scene.ready) {
    state.SkipWithError("display");
    return;
  }
  const auto effect = static_cast<int32_t>(state.range(0));
  int64_t frames = 0, transitions = 0;
  SetFXFrameObserver(CountFrame, &frames);
  for (auto _ : state) {
    qvFXContext r = MakeFXRequest(nullptr, kFXBGPic);
    r.objectId = {2 + static_cast<int32_t>(transitions % 2), nullptr};
    r.effect = effect;
    if (RunTransition(&r, nullptr) != 0) {
      state.SkipWithError("transition");
      break;
    }
    ++transitions;
  }
  SetFXFrameObserver(nullptr, nullptr);
  state.SetLabel(FXEffectRow(effect).name);
  state.SetItemsProcessed(frames);
  if (transitions > 0) state.counters["frames"] = static_cast<double>(frames) / transitions;
}

void Effects(benchmark::internal::Benchmark* b) {
  for (int32_t id = 24; id <= 27; ++id) b->Arg(id);
  for (int32_t id = 30; id <= 46; ++id) b->Arg(id);  // reveals, lines, rectangles
  for (int32_t id = 70; id <= 81; ++id) b->Arg(id);
  for (int32_t id = 88; id <= 96; ++id) b->Arg(id);
}

BENCHMARK(BM_Effect)->Apply(Effects)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
