// Anim sources read through an anim plugin (tests/plugins/anim_plugin.c, loaded from a folder of
// the test's own): its facts, frames in any order with their alpha, its delays, every frame handed
// back to it, and facts no anim can have refused with the plugin's handle closed again.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/errors.h"
#include "core/plugins.h"
#include "media/anim_build.h"
#include "media/anim_source.h"
#include "tests/fixtures/temp_dir.h"

namespace qv {
namespace {

struct QvamFrame {
  int32_t delay;
  std::vector<uint32_t> pixels;
};

void PutWord(std::string* out, uint32_t w) {
  for (int i = 0; i < 4; ++i) out->push_back(char((w >> (8 * i)) & 0xFF));
}

// The plugin's file: "QVAM", width, height, frames, alpha, then each frame's delay and pixels.
std::string Qvam(int32_t width, int32_t height, bool alpha, const std::vector<QvamFrame>& frames) {
  std::string out = "QVAM";
  for (uint32_t w : {uint32_t(width), uint32_t(height), uint32_t(frames.size()), uint32_t(alpha)}) {
    PutWord(&out, w);
  }
  for (const QvamFrame& f : frames) {
    PutWord(&out, uint32_t(f.delay));
    for (uint32_t p : f.pixels) PutWord(&out, p);
  }
  return out;
}

// Three 3x2 frames of their own colours and alpha, each pixel telling its place.
std::vector<QvamFrame> ThreeFrames() {
  std::vector<QvamFrame> frames;
  const int32_t delays[] = {40, 0, 125};
  for (uint32_t k = 0; k < 3; ++k) {
    QvamFrame f{delays[k], {}};
    for (uint32_t i = 0; i < 6; ++i) f.pixels.push_back((0x40u * k + 0x10u) << 24 | k << 16 | i);
    frames.push_back(f);
  }
  return frames;
}

class AnimPluginSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QV_PLUGIN_LOG", dir_.Path("calls.log").c_str(), 1);
    std::filesystem::copy_file(std::string(QV_TEST_PLUGIN_DIR) + "/animsrc.qvp",
                               dir_.Path("animsrc.qvp"));
    ScanPluginDirectory({}, dir_.path().c_str());
  }
  void TearDown() override {
    FreePlugins();
    unsetenv("QV_PLUGIN_LOG");
  }
  std::string TakeLog() {
    std::string log = dir_.Read("calls.log");
    std::filesystem::remove(dir_.Path("calls.log"));
    return log;
  }
  qvtest::TempDir dir_;
};

std::vector<uint32_t> Frame(qvAnimSource* source, int32_t n) {
  uint32_t* pixels = LoadAnimSourceFrame(source, n);
  std::vector<uint32_t> out;
  if (pixels != nullptr) out.assign(pixels, pixels + size_t(source->width) * source->height);
  FreeAnimSourceFrame(source, pixels);
  return out;
}

TEST_F(AnimPluginSourceTest, FramesAndDelaysInAnyOrder) {
  const std::vector<QvamFrame> frames = ThreeFrames();
  const std::string file = dir_.Write("a.qvam", Qvam(3, 2, true, frames));
  EXPECT_EQ(IdentifyAnim(file.c_str()), kAnimFilePlugin);
  EXPECT_TRUE(IsAnimFile(file.c_str()));
  TakeLog();
  qvAnimSource* source = nullptr;
  ASSERT_EQ(OpenAnimSource(file.c_str(), &source), 0);
  EXPECT_EQ(source->type, kAnimFilePlugin);
  EXPECT_EQ(source->width, 3);
  EXPECT_EQ(source->height, 2);
  EXPECT_EQ(source->frames, 3);
  EXPECT_TRUE(source->alpha);
  for (int32_t n : {2, 0, 1, 1, 2, 0}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Frame(source, n), frames[size_t(n)].pixels);
    EXPECT_EQ(GetAnimSourceFrameDelay(source, n), frames[size_t(n)].delay);
  }
  EXPECT_EQ(LoadAnimSourceFrame(source, 3), nullptr);
  EXPECT_EQ(GetAnimSourceFrameDelay(source, -1), 0);
  CloseAnimSource(source);
  // One open, one close, and every frame came back before it.
  EXPECT_EQ(TakeLog(), "animsrc OpenAnim\nanimsrc CloseAnim 0 out\n");

  // Without the alpha flag the source has none; one frame is an anim source but no anim file.
  const std::string flat = dir_.Write("flat.qvam", Qvam(3, 2, false, {frames[0]}));
  ASSERT_EQ(OpenAnimSource(flat.c_str(), &source), 0);
  EXPECT_FALSE(source->alpha);
  CloseAnimSource(source);
  EXPECT_FALSE(IsAnimFile(flat.c_str()));
}

// Loading a plugin's anim opens it once: the handle that tells the file is an anim is the one its
// frames are read through. A picture the plugin refuses still goes to the picture loader.
TEST_F(AnimPluginSourceTest, LoadingOpensThePluginsFileOnce) {
  const std::string file = dir_.Write("a.qvam", Qvam(3, 2, true, ThreeFrames()));
  TakeLog();
  qvAnimLoadOptions options;
  options.loadAlpha = true;
  qvAnimFrames frames;
  ASSERT_EQ(LoadAnimObject(nullptr, file.c_str(), options, kAnimTargetAnim, &frames), 0);
  EXPECT_EQ(frames.count, 3);
  FreeAnimFrames(&frames);
  EXPECT_EQ(TakeLog(), "animsrc OpenAnim\nanimsrc CloseAnim 0 out\n");

  qvAnimSource* source = nullptr;
  ASSERT_EQ(OpenAnimSourceIfAnim(file.c_str(), &source), 0);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->type, kAnimFilePlugin);
  CloseAnimSource(source);
  EXPECT_EQ(TakeLog(), "animsrc OpenAnim\nanimsrc CloseAnim 0 out\n");
  // Neither the plugin's nor a built-in type: no source and no error, for the picture loader.
  const std::string text = dir_.Write("plain.txt", "not a picture");
  EXPECT_EQ(OpenAnimSourceIfAnim(text.c_str(), &source), 0);
  EXPECT_EQ(source, nullptr);
  EXPECT_EQ(OpenAnimSourceIfAnim(dir_.Path("missing.gif").c_str(), &source), 0);
  EXPECT_EQ(source, nullptr);
  // A file of a built-in type that its reader refuses is an anim that does not open.
  const std::string cut = dir_.Write("cut.gif", "GIF89a");
  EXPECT_EQ(OpenAnimSourceIfAnim(cut.c_str(), &source), ERR_OPENANIM2);
  EXPECT_EQ(source, nullptr);
}

// Facts the player cannot hold are a refusal: the handle is closed and no reader takes the file.
// A frame that does not decode comes back as null with the source still usable; a negative delay
// counts as none.
TEST_F(AnimPluginSourceTest, HostileFactsAreRefused) {
  const std::string bytes = Qvam(3, 2, false, ThreeFrames());
  for (const char* mode : {"zerowidth", "negheight", "noframes", "huge", "widest", "manyframes"}) {
    SCOPED_TRACE(mode);
    const std::string file = dir_.Write(std::string("hostile-") + mode + ".qvam", bytes);
    TakeLog();
    EXPECT_EQ(IdentifyAnim(file.c_str()), kAnimFileNone);
    qvAnimSource* source = nullptr;
    EXPECT_EQ(OpenAnimSource(file.c_str(), &source), ERR_OPENANIM2);
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(TakeLog(),
              "animsrc OpenAnim\nanimsrc CloseAnim 0 out\n"
              "animsrc OpenAnim\nanimsrc CloseAnim 0 out\n");
  }
  const std::string file = dir_.Write("hostile-nullframe.qvam", bytes);
  qvAnimSource* source = nullptr;
  ASSERT_EQ(OpenAnimSource(file.c_str(), &source), 0);
  EXPECT_EQ(LoadAnimSourceFrame(source, 1), nullptr);
  EXPECT_EQ(Frame(source, 0).size(), 6u);
  CloseAnimSource(source);
  const std::string negative = dir_.Write("hostile-negdelay.qvam", bytes);
  ASSERT_EQ(OpenAnimSource(negative.c_str(), &source), 0);
  EXPECT_EQ(GetAnimSourceFrameDelay(source, 0), 0);
  CloseAnimSource(source);
  // A file the plugin does not take still goes to the built-in readers.
  const std::string gif = dir_.Write("x.gif", "GIF89a");
  EXPECT_EQ(IdentifyAnim(gif.c_str()), kAnimFileGif);
}

}  // namespace
}  // namespace qv
