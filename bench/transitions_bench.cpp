// Every built transition effect run offline (cmake --preset bench, one thread): at normal speed,
// layers off, on a headless 1920 x 1080 and 640 x 480 display, unpaced. An effect that can show
// objects shows an opaque brush of the display's size over it; one that moves or folds whole
// pictures (push, gates, turn down, ...) shows a BGPic of the display's size over another. An
// iteration is one whole transition; the counters give its frames, the set-up (the time to the
// first frame less one median frame), the frames a second over the frames alone and the median
// and 95th-percentile frame in ms. Each frame is the effect's step and the display's update (the
// window copy of what changed).
// Anchors in the same run: memcpy of one frame's bytes; an empty step (HSTRIPES of a brush that
// lies wholly outside the display: the loop, the break check, the update, nothing drawn); and
// FFmpeg's xfade filter (libavfilter, one thread) beside each effect it has a counterpart of, over
// as many frames as the effect takes at that size, with the same counters; beside ROLLTOP and
// WALLPAPERTOP, a plain row-remap loop over the lines the roll draws.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/player_state.h"
#include "core/registry.h"
#include "display/bgpics.h"
#include "display/brushes.h"
#include "display/displays.h"
#include "display/output.h"
#include "display/show.h"
#include "layers/layers.h"
#include "platform/loop.h"
#include "platform/window_services.h"
#include "transitions/transitions.h"
#include "vm/vm.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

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

void Paint(qvBitMap* b, uint32_t salt) {
  for (int32_t y = 0; y < b->height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(b->pixels + static_cast<ptrdiff_t>(y) * b->bytesPerRow);
    for (int32_t x = 0; x < b->width; ++x) {
      row[x] = 0xFF000000u | ((static_cast<uint32_t>((x * 7) ^ (y * 13)) << 4) ^ salt);
    }
  }
}

// A headless display of the size, current, with an opaque patterned brush 1 and BGPics 2 and 3
// of the same size, BGPic 2 shown; auto-scaled to a window of scaleWidth x scaleHeight when given.
qvScriptState* OpenDisplay(benchmark::State& state, int32_t width, int32_t height,
                           int32_t scaleWidth = 0, int32_t scaleHeight = 0) {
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
  if (scaleWidth > 0 && scaleHeight > 0) {
    tags.scaleMode = kScaleModeAuto;
    tags.scaleWidth = scaleWidth;
    tags.scaleHeight = scaleHeight;
  }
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
  Paint(brush->bitmap, 0);
  for (int32_t n : {2, 3}) {
    qvObjectId pid{n, nullptr};
    qvBGPic* bgpic = nullptr;
    if (CreateColorBGPic(&pid, false, width, height, 0, &bgpic) != 0) {
      state.SkipWithError("bgpic");
      return L;
    }
    Paint(bgpic->current.bitmap, n == 2 ? 0x00FF00u : 0x0000FFu);
  }
  if (DisplayBGPicCore(L, {2, nullptr}, kPositionNotGiven, kPositionNotGiven, nullptr) != 0) {
    state.SkipWithError("bgpic shown");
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

// The effect has a step function (the other helpers' families land one by one).
bool Built(int32_t effect) {
  const qvFXEffect& row = FXEffectRow(effect);
  return row.name != nullptr && row.step != nullptr && row.step != FXStepUnbuilt;
}

// One whole transition at normal speed: brush 1 at (x, y) for an effect that shows objects, else
// the BGPic not shown (2 or 3) over the one shown. 0 or the runner's code.
int32_t RunOnce(qvScriptState* L, int32_t effect, int32_t x, int32_t y) {
  qvFXContext r{};
  if (FXEffectRow(effect).objects) {
    r = MakeFXRequest(L, kFXBrush);
    r.objectId = {1, nullptr};
    r.x = x;
    r.y = y;
  } else {
    r = MakeFXRequest(L, kFXBGPic);
    const qvDisplay* d = CurrentDisplay();
    r.objectId = {d != nullptr && d->bgpic != nullptr && d->bgpic->header.id == 2 ? 3 : 2, nullptr};
  }
  r.effect = effect;
  r.parameter = 8;  // HSTRIPES and VSTRIPES: bands of 8 rather than a random size
  return RunTransition(&r, nullptr);
}

// One run's frame times into the iterations' lists: the first frame's time beyond the median
// counts as the set-up, and the median stands in for the first frame. The run's frame count.
int32_t AddRun(const FrameTimes& t, std::vector<double>* frames, std::vector<double>* setups) {
  if (!t.ms.empty()) {
    double p50 = Percentile(t.ms, 0.5);
    setups->push_back(std::max(t.ms.front() - p50, 0.0));
    frames->insert(frames->end(), t.ms.begin() + 1, t.ms.end());
    frames->push_back(p50);
  }
  return static_cast<int32_t>(t.ms.size());
}

void SetCounters(benchmark::State& state, int32_t frameCount, const std::vector<double>& frames,
                 const std::vector<double>& setups) {
  double total = 0.0;
  for (double f : frames) total += f;
  state.counters["frames"] = frameCount;
  state.counters["setup_ms"] = setups.empty() ? 0.0 : Percentile(setups, 0.5);
  state.counters["fps"] = total > 0.0 ? 1000.0 * static_cast<double>(frames.size()) / total : 0.0;
  state.counters["p50_ms"] = Percentile(frames, 0.5);
  state.counters["p95_ms"] = Percentile(frames, 0.95);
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
    Clock::time_point start = Clock::now();
    t.last = start;
    if (RunOnce(L, effect, x, y) != 0) {
      state.SkipWithError("transition");
      break;
    }
    frameCount = AddRun(t, &frames, &setups);
  }
  SetCounters(state, frameCount, frames, setups);
  CloseDisplay(L);
}

// ---- the xfade anchor ----

// Our effects and the xfade transition of the same kind and motion: wipes for the reveals, slides
// for push and the scrolls, opens and closes for the gates and curtains, squeezes for the
// stretches, zooms, fades, dissolve, pixelize, a circle for SUN and a radial wipe for CLOCKWIPE.
// A row appears once the effect is built.
struct XfadeAnchor {
  const char* effect;
  const char* transition;
};
const XfadeAnchor kXfade[] = {
    {"REVEALLEFT", "wiperight"},   {"REVEALRIGHT", "wipeleft"},    {"REVEALTOP", "wipedown"},
    {"REVEALBOTTOM", "wipeup"},    {"PUSHLEFT", "slideright"},     {"PUSHRIGHT", "slideleft"},
    {"PUSHTOP", "slidedown"},      {"PUSHBOTTOM", "slideup"},      {"SCROLLLEFT", "slideleft"},
    {"SCROLLRIGHT", "slideright"}, {"SCROLLTOP", "slideup"},       {"SCROLLBOTTOM", "slidedown"},
    {"HOPENGATE", "horzopen"},     {"HCLOSEGATE", "horzclose"},    {"VOPENGATE", "vertopen"},
    {"VCLOSEGATE", "vertclose"},   {"HOPENCURTAIN", "horzopen"},   {"HCLOSECURTAIN", "horzclose"},
    {"VOPENCURTAIN", "vertopen"},  {"VCLOSECURTAIN", "vertclose"}, {"STRETCHLEFT", "squeezeh"},
    {"STRETCHRIGHT", "squeezeh"},  {"VSTRETCHCENTER", "squeezeh"}, {"STRETCHTOP", "squeezev"},
    {"STRETCHBOTTOM", "squeezev"}, {"HSTRETCHCENTER", "squeezev"}, {"ZOOMCENTER", "zoomin"},
    {"ZOOMIN", "zoomin"},          {"CROSSFADE", "fade"},          {"FADE", "fadeblack"},
    {"DISSOLVE", "dissolve"},      {"PIXELZOOM1", "pixelize"},     {"PIXELZOOM2", "pixelize"},
    {"SUN", "circleopen"},         {"CLOCKWIPE", "radial"},
};

// The xfade graph of one transition: two sources of planar 8-bit RGB with alpha (four bytes a
// pixel, as ours; the filter takes no packed RGB), the filter on one thread, a sink.
struct XfadeGraph {
  AVFilterGraph* graph = nullptr;
  AVFilterContext *from = nullptr, *to = nullptr, *sink = nullptr;
  ~XfadeGraph() { avfilter_graph_free(&graph); }
  bool Build(const char* transition, int32_t width, int32_t height, int32_t frames) {
    graph = avfilter_graph_alloc();
    if (graph == nullptr) return false;
    graph->nb_threads = 1;
    // Frames of 1 ms, so that the filter's longest transition (60 s) holds any effect's frames.
    const std::string source = "video_size=" + std::to_string(width) + "x" +
                               std::to_string(height) +
                               ":pix_fmt=gbrap:time_base=1/1000:frame_rate=1000/1:pixel_aspect=1/1";
    // The transition from the first frame over the frames' time: one blended frame a pair.
    const std::string xfade = "transition=" + std::string(transition) +
                              ":offset=0:duration=" + std::to_string(frames / 1000.0);
    AVFilterContext* filter = nullptr;
    if (avfilter_graph_create_filter(&from, avfilter_get_by_name("buffer"), "from", source.c_str(),
                                     nullptr, graph) < 0 ||
        avfilter_graph_create_filter(&to, avfilter_get_by_name("buffer"), "to", source.c_str(),
                                     nullptr, graph) < 0 ||
        avfilter_graph_create_filter(&filter, avfilter_get_by_name("xfade"), "xfade", xfade.c_str(),
                                     nullptr, graph) < 0 ||
        avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "sink", nullptr,
                                     nullptr, graph) < 0) {
      return false;
    }
    return avfilter_link(from, 0, filter, 0) >= 0 && avfilter_link(to, 0, filter, 1) >= 0 &&
           avfilter_link(filter, 0, sink, 0) >= 0 && avfilter_graph_config(graph, nullptr) >= 0;
  }
};

AVFrame* XfadeFrame(int32_t width, int32_t height, uint8_t salt) {
  AVFrame* f = av_frame_alloc();
  if (f == nullptr) return nullptr;
  f->format = AV_PIX_FMT_GBRAP;
  f->width = width;
  f->height = height;
  if (av_frame_get_buffer(f, 0) < 0) {
    av_frame_free(&f);
    return nullptr;
  }
  for (int plane = 0; plane < 4; ++plane) {
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = f->data[plane] + static_cast<ptrdiff_t>(y) * f->linesize[plane];
      for (int32_t x = 0; x < width; ++x) {
        row[x] = plane == 3 ? 255 : static_cast<uint8_t>(((x * 7) ^ (y * 13) ^ salt) + plane);
      }
    }
  }
  return f;
}

// The frames our effect takes at the size (one transition run untimed).
int32_t EffectFrames(benchmark::State& state, int32_t effect, int32_t width, int32_t height) {
  qvScriptState* L = OpenDisplay(state, width, height);
  FrameTimes t;
  t.last = Clock::now();
  SetFXFrameObserver(OnFrame, &t);
  int32_t code = RunOnce(L, effect, 0, 0);
  CloseDisplay(L);
  return code == 0 ? static_cast<int32_t>(t.ms.size()) : 0;
}

// One xfade transition an iteration over as many frames as the effect: each frame is both
// pictures handed to the graph (by reference) and the blended frame taken from it.
void RunXfade(benchmark::State& state, int32_t effect, const char* transition, int32_t width,
              int32_t height) {
  const int32_t count = EffectFrames(state, effect, width, height);
  AVFrame* a = XfadeFrame(width, height, 0);
  AVFrame* b = XfadeFrame(width, height, 0x5A);
  AVFrame* out = av_frame_alloc();
  if (count < 1 || a == nullptr || b == nullptr || out == nullptr) {
    state.SkipWithError("xfade set-up");
  }
  std::vector<double> frames, setups;
  int32_t frameCount = 0;
  for (auto _ : state) {
    if (count < 1 || a == nullptr || b == nullptr || out == nullptr) break;
    Clock::time_point start = Clock::now();
    XfadeGraph g;
    if (!g.Build(transition, width, height, count)) {
      state.SkipWithError("xfade graph");
      break;
    }
    Clock::time_point last = Clock::now();
    setups.push_back(std::chrono::duration<double, std::milli>(last - start).count());
    int32_t got = 0;
    for (int32_t n = 0; n < count && got < count; ++n) {
      a->pts = b->pts = n;
      if (av_buffersrc_add_frame_flags(g.from, a, AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
          av_buffersrc_add_frame_flags(g.to, b, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) {
        break;
      }
      while (got < count && av_buffersink_get_frame(g.sink, out) >= 0) {
        av_frame_unref(out);
        Clock::time_point now = Clock::now();
        frames.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        ++got;
      }
    }
    // The frames the filter holds back until its inputs end.
    const bool ended = av_buffersrc_add_frame(g.from, nullptr) >= 0 &&
                       av_buffersrc_add_frame(g.to, nullptr) >= 0;
    while (ended && got < count && av_buffersink_get_frame(g.sink, out) >= 0) {
      av_frame_unref(out);
      Clock::time_point now = Clock::now();
      frames.push_back(std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
      ++got;
    }
    frameCount = got;
  }
  SetCounters(state, frameCount, frames, setups);
  av_frame_free(&a);
  av_frame_free(&b);
  av_frame_free(&out);
}

// ---- the row-remap anchor of the top rolls ----

// The lines a top roll draws, copied in a plain loop from one picture into another of the
// display's size: each frame the flat lines since the last one, then the band's D lines from
// the roll's position, line i taking the picture's line position + trunc(angle[i] / (2 / D)),
// one memcpy a line, lines past the picture skipped. D and the two lines a frame are the roll's
// at normal speed; as many frames as the effect takes at the size, with the same counters.
void RemapRows(benchmark::State& state, int32_t effect, int32_t diameter, int32_t width,
               int32_t height) {
  const int32_t count = EffectFrames(state, effect, width, height);
  if (count < 1) state.SkipWithError("remap set-up");
  constexpr int32_t kLines = 2;
  std::vector<double> angles(static_cast<size_t>(diameter));
  for (int32_t i = 0; i < diameter; ++i) {
    angles[static_cast<size_t>(i)] = std::asin(1.0 - 2.0 * i / diameter) + std::numbers::pi / 2;
  }
  const double divisor = 2.0 / diameter;
  const size_t row = size_t(width) * 4;
  std::vector<uint8_t> from(row * size_t(height)), to(row * size_t(height));
  for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
  std::vector<double> frames;
  for (auto _ : state) {
    if (count < 1) break;
    int32_t flatEdge = 0;
    Clock::time_point last = Clock::now();
    for (int32_t n = 0; n < count; ++n) {
      const int32_t p = std::min((n + 1) * kLines, height);
      int32_t first = height;
      for (int32_t i = 0; i < diameter && p + i < height; ++i) {
        const auto source = static_cast<int64_t>(angles[static_cast<size_t>(i)] / divisor) + p;
        if (source >= height) continue;
        first = std::min(first, p + i);
        std::memcpy(to.data() + size_t(p + i) * row, from.data() + size_t(source) * row, row);
      }
      for (; flatEdge < first; ++flatEdge) {
        std::memcpy(to.data() + size_t(flatEdge) * row, from.data() + size_t(flatEdge) * row, row);
      }
      benchmark::ClobberMemory();
      Clock::time_point now = Clock::now();
      frames.push_back(std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
    }
  }
  benchmark::DoNotOptimize(to.data());
  SetCounters(state, count, frames, {});
}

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
    for (int32_t effect = 0; effect < kFXRandomEffect; ++effect) {
      if (!Built(effect)) continue;
      const char* name = FXEffectRow(effect).name;
      benchmark::RegisterBenchmark(("transition/" + std::string(name) + "/" + size).c_str(),
                                   RunEffect, effect, s.width, s.height, 0, 0)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      for (const XfadeAnchor& x : kXfade) {
        if (std::strcmp(x.effect, name) != 0) continue;
        benchmark::RegisterBenchmark(
            ("xfade/" + std::string(x.transition) + "(" + name + ")/" + size).c_str(), RunXfade,
            effect, x.transition, s.width, s.height)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
      const bool rollTop = std::strcmp(name, "ROLLTOP") == 0;
      if (rollTop || std::strcmp(name, "WALLPAPERTOP") == 0) {
        const int32_t diameter = std::max(s.height / (rollTop ? 12 : 2), 20);
        benchmark::RegisterBenchmark(("remap/rows(" + std::string(name) + ")/" + size).c_str(),
                                     RemapRows, effect, diameter, s.width, s.height)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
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

// ---- the variants ----

// The same transitions under other conditions, one thread, the same counters: a 256 x 256 brush
// with a mask (a checkerboard of 16-pixel holes) and one with an alpha channel (a gradient of
// every level) in the middle of a 1920 x 1080 display, for the effects that show objects; layers
// on at 640 x 480 with every transition in real-time layer mode ("forcerealtimelayers"), the
// brush or BGPic coming in as a new layer, the layers freed after each; the same at 1920 x 1080,
// beside the effect with layers off on a display of that size in the same run (what the layer
// stack adds a frame there: the ratio of the two holds on a busy machine better than either); a
// 640 x 480 display auto-scaled to a 1920 x 1080 window, each frame scaled into the window.
enum class Variant {
  kMaskBrush,
  kAlphaBrush,
  kRealtimeLayers,
  kLayersOffFull,
  kRealtimeLayersFull,
  kAutoScaled
};

constexpr int32_t kVariantBrush = 4, kVariantBrushSide = 256;

// Brush 4, 256 x 256, the pattern with a mask or an alpha channel; false when it cannot be had.
bool MakeVariantBrush(bool alpha) {
  qvObjectId id{kVariantBrush, nullptr};
  qvBrush* brush = nullptr;
  if (AllocBrush(&id, false, kVariantBrushSide, kVariantBrushSide, 0, !alpha, alpha, false, false,
                 &brush) != 0) {
    return false;
  }
  Paint(brush->bitmap, 0x3C3C3Cu);
  if (alpha) {
    if (brush->alpha == nullptr) return false;
    for (int32_t y = 0; y < kVariantBrushSide; ++y) {
      uint8_t* row = brush->alpha->data + static_cast<ptrdiff_t>(y) * brush->alpha->bytesPerRow;
      for (int32_t x = 0; x < kVariantBrushSide; ++x) row[x] = static_cast<uint8_t>(x ^ y);
    }
    return true;
  }
  if (brush->mask == nullptr) return false;
  for (int32_t y = 0; y < kVariantBrushSide; y += 16) {
    for (int32_t x = (y / 16 % 2) * 16; x < kVariantBrushSide; x += 32) {
      FillPlaneRect(brush->mask, x, y, 16, 16, 1);
    }
  }
  return true;
}

void RunVariant(benchmark::State& state, int32_t effect, Variant variant) {
  const bool brushVariant = variant == Variant::kMaskBrush || variant == Variant::kAlphaBrush;
  const bool layers = variant == Variant::kRealtimeLayers ||
                      variant == Variant::kRealtimeLayersFull;
  const bool full = brushVariant || variant == Variant::kRealtimeLayersFull ||
                    variant == Variant::kLayersOffFull;
  const int32_t width = full ? 1920 : 640, height = full ? 1080 : 480;
  if (layers && OpenLayerSystem() != 0) {
    state.SkipWithError("layer system");
    return;
  }
  qvScriptState* L = variant == Variant::kAutoScaled ? OpenDisplay(state, width, height, 1920, 1080)
                                                     : OpenDisplay(state, width, height);
  qvDisplay* display = CurrentDisplay();
  if (brushVariant && !MakeVariantBrush(variant == Variant::kAlphaBrush)) {
    state.SkipWithError("variant brush");
  }
  if (layers && (display == nullptr || EnableLayersCore(L, display) != 0)) {
    state.SkipWithError("layers on");
  }
  FrameTimes t;
  std::vector<double> frames, setups;
  int32_t frameCount = 0;
  for (auto _ : state) {
    if (state.error_occurred()) break;
    qvFXContext r{};
    if (brushVariant) {
      r = MakeFXRequest(L, kFXBrush);
      r.objectId = {kVariantBrush, nullptr};
      r.x = (width - kVariantBrushSide) / 2;
      r.y = (height - kVariantBrushSide) / 2;
      r.effect = effect;
      r.parameter = 8;
    }
    t.ms.clear();
    SetFXFrameObserver(OnFrame, &t);
    Clock::time_point start = Clock::now();
    t.last = start;
    int32_t code = 0;
    if (brushVariant) {
      code = RunTransition(&r, nullptr);
    } else if (layers) {
      r = MakeFXRequest(L, FXEffectRow(effect).objects ? kFXBrush : kFXBGPic);
      if (FXEffectRow(effect).objects) {
        r.objectId = {1, nullptr};
      } else {
        r.objectId = {display->bgpic != nullptr && display->bgpic->header.id == 2 ? 3 : 2, nullptr};
      }
      r.effect = effect;
      r.parameter = 8;
      r.forceRealtimeLayers = 1;
      code = RunTransition(&r, nullptr);
    } else {
      code = RunOnce(L, effect, 0, 0);
    }
    SetFXFrameObserver(nullptr, nullptr);
    if (code != 0) {
      state.SkipWithError(("transition: code " + std::to_string(code)).c_str());
      break;
    }
    // Each transition adds a layer: start the next from none, untimed.
    if (layers) FreeLayersCore(L, display, false);
    frameCount = AddRun(t, &frames, &setups);
  }
  SetCounters(state, frameCount, frames, setups);
  CloseDisplay(L);
  if (layers) CloseLayerSystem();
}

// The floor of a frame that writes the whole picture twice (strange push copies the old picture
// into its work bitmap and the work bitmap into the display): two memcpy of one frame's bytes.
void TwoMemcpyFrame(benchmark::State& state, int32_t width, int32_t height) {
  const size_t bytes = size_t(width) * size_t(height) * 4;
  std::vector<uint8_t> from(bytes, 0x5A), work(bytes), to(bytes);
  for (auto _ : state) {
    std::memcpy(work.data(), from.data(), bytes);
    std::memcpy(to.data(), work.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes) *
                          2);
}

int RegisterVariants() {
  struct Family {
    Variant variant;
    const char* name;
    bool objectsOnly;
  };
  const Family families[] = {
      {Variant::kMaskBrush, "mask_brush256/1920x1080", true},
      {Variant::kAlphaBrush, "alpha_brush256/1920x1080", true},
      {Variant::kRealtimeLayers, "realtime_layers/640x480", false},
      {Variant::kAutoScaled, "autoscaled_640x480/1920x1080", false},
  };
  auto add = [](int32_t effect, const char* family, Variant variant) {
    const std::string name = FXEffectRow(effect).name;
    benchmark::RegisterBenchmark(("variant/" + name + "/" + family).c_str(), RunVariant, effect,
                                 variant)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  };
  for (const Family& f : families) {
    for (int32_t effect = 0; effect < kFXRandomEffect; ++effect) {
      if (!Built(effect) || (f.objectsOnly && !FXEffectRow(effect).objects)) continue;
      add(effect, f.name, f.variant);
    }
  }
  // Each effect's two runs one after the other, so that their ratio is taken under the same load.
  for (int32_t effect = 0; effect < kFXRandomEffect; ++effect) {
    if (!Built(effect)) continue;
    add(effect, "layers_off/1920x1080", Variant::kLayersOffFull);
    add(effect, "realtime_layers/1920x1080", Variant::kRealtimeLayersFull);
  }
  for (Size s : kSizes) {
    const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
    benchmark::RegisterBenchmark(("transition/two_memcpy_frame/" + size).c_str(), TwoMemcpyFrame,
                                 s.width, s.height)
        ->Unit(benchmark::kMicrosecond);
  }
  return 0;
}
const int kVariantsRegistered = RegisterVariants();

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
