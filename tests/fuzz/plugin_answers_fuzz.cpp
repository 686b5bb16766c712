// Fuzz target of what picture, sound and anim plugins hand back to the player: a stand-in plugin
// (answer_plugin.c) whose every answer comes from the input, loaded by the directory scan as any
// plugin is. The first bytes steer this side (whether to load pictures with alpha, the transform
// sizes, how much of a stream to read and where to seek); the rest are the plugin's answers in
// the order it is asked: its init record (capabilities, versions, module name, texts), then the
// facts of IsImage, a picture load and its pixels, transforms, a sample load and a music stream
// with each read, an anim with its frames and delays. The host reads them as the engine does
// and must refuse what it cannot use, read no pixel or sample outside what the plugin handed
// over and give back every handle, picture and frame it took. With QV_FUZZ_REPLAY the same entry
// function replays the committed corpus as a unit test.
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/plugins.h"
#include "core/registry.h"
#include "display/picture_files.h"
#include "display/records.h"
#include "image/image.h"
#include "media/anim_source.h"
#include "media/pcm_sample.h"
#include "media/sound_stream.h"
#include "tests/fuzz/byte_reader.h"
#include "tests/fuzz/fuzz_temp.h"

namespace {

constexpr size_t kControlBytes = 8;

struct AnswerPlugin {
  void (*feed)(const uint8_t*, size_t);
  int (*openHandles)();
  std::string folder;  // holds the plugin alone, for the scan
  std::string file;    // the file every loader is asked about
};

// The plugin copied into a folder of its own, opened here once so that it stays loaded between
// the scans (its feed then survives the host's unloading).
const AnswerPlugin& Plugin() {
  static const AnswerPlugin plugin = [] {
    const qv::qvAttrSetItem quiet[] = {{qv::kAttrQuiet, 1}, {0, 0}};
    qv::SetRuntimeAttrs(nullptr, quiet);
    AnswerPlugin p{};
    p.folder = qv::fuzz::TempFolder() + "/plugins";
    std::filesystem::create_directory(p.folder);
    const std::string path = p.folder + "/answer.qvp";
    std::filesystem::copy_file(QV_ANSWER_PLUGIN, path,
                               std::filesystem::copy_options::overwrite_existing);
    void* library = dlopen(path.c_str(), RTLD_NOW);
    if (library == nullptr) __builtin_trap();
    p.feed = reinterpret_cast<void (*)(const uint8_t*, size_t)>(dlsym(library, "AnswerFeed"));
    p.openHandles = reinterpret_cast<int (*)()>(dlsym(library, "AnswerOpenHandles"));
    if (p.feed == nullptr || p.openHandles == nullptr) __builtin_trap();
    p.file = qv::fuzz::WriteTempFile("answer.dat", "not a picture, a sound or an anim of any kind");
    return p;
  }();
  return plugin;
}

// Reads every word the host says it holds, so that a size it believes wrongly shows as a read
// outside the plugin's pixels.
uint32_t Sum(const uint32_t* pixels, int32_t width, int32_t height, int32_t perRow) {
  uint32_t sum = 0;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) sum += pixels[size_t(y) * size_t(perRow) + size_t(x)];
  }
  return sum;
}

int32_t TransformSize(uint8_t b) {
  static const int32_t kSizes[] = {1, 2, 16, 33, 0, -4, 100, 1000};
  return kSizes[b % 8];
}

void Pictures(const AnswerPlugin& plugin, qv::fuzz::ByteReader& control) {
  using namespace qv;
  qvImageFacts facts{};
  GetImageInfoViaPlugins(plugin.file.c_str(), &facts);
  const uint8_t how = control.Byte();
  qvLoadedPicture picture{};
  if (LoadPictureWithPlugins(plugin.file.c_str(), nullptr, (how & 1) != 0, &picture, nullptr) !=
      0) {
    return;
  }
  if (picture.width <= 0 || picture.height <= 0 || picture.rowWidth < picture.width) {
    __builtin_trap();
  }
  volatile uint32_t seen = Sum(picture.buffer->pixels, picture.width, picture.height,
                               picture.buffer->rowWidth);
  (void)seen;
  if (picture.alpha != nullptr &&
      (picture.alpha->width != picture.width || picture.alpha->height != picture.height)) {
    __builtin_trap();
  }
  for (int i = 0; i < (how >> 1 & 3); ++i) {
    const uint8_t size = control.Byte();
    qvPluginTransform request{
        {1, 0, 0, 1, 0, 0}, TransformSize(size), TransformSize(size >> 3), (size & 0x80) != 0};
    qvBitMap* bitmap = nullptr;
    qvPlane* alpha = nullptr;
    if (TransformPluginPicture(nullptr, picture.buffer, request, &bitmap, &alpha) == 0) {
      if (bitmap == nullptr || bitmap->width != request.width || bitmap->height != request.height) {
        __builtin_trap();
      }
      FreeBitMap(bitmap);
      FreeMaskOrAlpha(alpha);
    }
  }
  FreeMaskOrAlpha(picture.alpha);
  ReleasePixelBuffer(picture.buffer);
}

void Sounds(const AnswerPlugin& plugin, qv::fuzz::ByteReader& control) {
  using namespace qv;
  qvPcmSample* sample = nullptr;
  uint32_t bytes = 0;
  int32_t frequency = 0, code = 0;
  if (LoadSampleFile(plugin.file.c_str(), &sample, &bytes, &frequency, &code) == 0) {
    FreePcmSample(sample);
  }
  qvSampleStream* stream = nullptr;
  if (OpenSampleFile(plugin.file.c_str(), true, &stream) != 0) return;
  if (stream->frameSize < 0 || stream->frameSize > 4) __builtin_trap();
  const uint8_t how = control.Byte();
  std::vector<uint8_t> buffer;
  for (int i = 0; i < (how & 7); ++i) {
    const int32_t frames = 1 + control.Byte() * 37;
    // A guard byte behind the frames asked for: a read that writes more is caught by its
    // value as well as by the sanitizer.
    buffer.assign(size_t(frames) * size_t(stream->frameSize) + 1, 0xA5);
    bool end = false;
    const int32_t got = ReadSampleStream(stream, buffer.data(), frames, &end);
    if (got < 0 || got > frames || buffer.back() != 0xA5) __builtin_trap();
    if ((how & 8) != 0) SeekSampleStream(stream, control.Byte() * 1000);
  }
  if (const char* name = GetSampleFormatName(stream)) {
    volatile size_t length = std::strlen(name);
    (void)length;
  }
  CloseSampleStream(stream);
}

void Anims(const AnswerPlugin& plugin, qv::fuzz::ByteReader& control) {
  using namespace qv;
  IdentifyAnim(plugin.file.c_str());
  qvAnimSource* source = nullptr;
  if (OpenAnimSource(plugin.file.c_str(), &source) != 0) return;
  if (source->width <= 0 || source->height <= 0 || source->frames <= 0) __builtin_trap();
  const uint8_t how = control.Byte();
  for (int i = 0; i < (how & 7); ++i) {
    const int32_t n = control.Byte() % (source->frames + 1);  // the frame past the last, too
    if (uint32_t* frame = LoadAnimSourceFrame(source, n)) {
      volatile uint32_t seen = Sum(frame, source->width, source->height, source->width);
      (void)seen;
      FreeAnimSourceFrame(source, frame);
    }
    if (GetAnimSourceFrameDelay(source, n) < 0) __builtin_trap();
  }
  CloseAnimSource(source);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  const AnswerPlugin& plugin = Plugin();
  if (size < kControlBytes) return 0;
  qv::fuzz::ByteReader control(data, kControlBytes);
  plugin.feed(data + kControlBytes, size - kControlBytes);
  ScanPluginDirectory({}, plugin.folder.c_str());
  // The names as GetVersion lists them: the init record's text, read to its end.
  volatile size_t names = 0;
  for (const std::string& name : LoadedPluginNames()) names = names + name.size();
  const uint8_t version = control.Byte();
  RequirePlugin(nullptr, (version & 0x80) != 0 ? "ANSWER.qvp" : "answer", version & 7,
                version >> 3 & 7);
  ListPlugins((qv::fuzz::TempFolder() + "/plugins.txt").c_str());
  Pictures(plugin, control);
  Sounds(plugin, control);
  Anims(plugin, control);
  FreePlugins();
  if (plugin.openHandles() != 0) __builtin_trap();  // a handle the host never gave back
  return 0;
}

#ifdef QV_FUZZ_REPLAY
#include "tests/fuzz/replay.h"

TEST(PluginAnswersFuzz, ReplayCorpus) {
  int files = qv::fuzz::ReplayCorpus(QV_FUZZ_CORPUS, [](const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  });
  EXPECT_GT(files, 0);
}
#endif
