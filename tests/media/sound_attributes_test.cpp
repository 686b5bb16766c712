// GetAttribute's rows of samples and music, asked through the attribute table as the graphics
// library asks them: a sample and a music under the same number each answer for themselves.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/errors.h"
#include "core/attribute_table.h"
#include "core/registry.h"
#include "media/pcm_sample.h"
#include "media/sound_objects.h"
#include "mod_writer.h"
#include "sound_fixture.h"
#include "tests/fixtures/temp_path.h"

namespace qv {
namespace {

// Each test starts with sample 1 and music 1 registered under the same number, so every answer
// shows which kind's row was asked.
class SoundAttributes : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sound objects are opened before any sample or music is added; TearDown frees every sound and
    // the registries after each test.
    ASSERT_EQ(OpenSoundObjects(), 0);
    // Sample 1: 160 frames of 8-bit mono at 8000 Hz; music 1: 220 frames of 16-bit mono at
    // 11025 Hz.
    qvPcmSample* pcm = nullptr;
    uint32_t bytes = 0;
    int32_t frequency = 0, code = 0;
    ASSERT_EQ(LoadSampleFile(SoundData("mono8.8svx").c_str(), &pcm, &bytes, &frequency, &code), 0);
    qvSample* sample = nullptr;
    // The loaded PCM is handed to AddSample together with the frequency and code that
    // LoadSampleFile reported.
    ASSERT_EQ(AddSample(nullptr, {1, 0}, pcm, frequency, code, &sample), 0);
    qvMusic* music = nullptr;
    // Music 1 is opened straight from the WAVE file, under the same number as sample 1.
    ASSERT_EQ(OpenMusic(nullptr, {1, 0}, SoundData("mono16.wav").c_str(), &music), 0);
  }
  void TearDown() override {
    FreeAllSounds(nullptr);
    FreeRegistries();
  }
  // The answer's values as numbers (a text as 0), or the error code alone (negated).
  std::vector<double> Ask(int32_t kind, qvObjectId id, int32_t attribute,
                          std::string* text = nullptr) {
    // An unknown kind gives {-1}.
    const qvAttrKind* row = FindAttributeKind(kind);
    if (row == nullptr) return {-1};
    qvAttrAnswer answer;
    // The kind's answer callback fills the answer; a nonzero code is returned alone and negated,
    // so a missing sample comes back as {-ERR_FINDSAMPLE}.
    int32_t code = row->answer({nullptr, kind, attribute, id, nullptr}, &answer);
    if (code != 0) return {-double(code)};
    std::vector<double> values;
    for (int32_t i = 0; i < answer.count; ++i) {
      const qvAttrValue& v = answer.values[i];
      // Non-numbers become 0 so the vector keeps one entry per value; the last text value, if any,
      // is copied out.
      values.push_back(v.type == qvAttrValue::kNumber ? v.number : 0);
      if (v.type == qvAttrValue::kText && text != nullptr) *text = v.text;
    }
    return values;
  }
};

using Values = std::vector<double>;

TEST_F(SoundAttributes, ASampleAndAMusicOfOneNumberAnswerEachForItself) {
  const qvObjectId one{1, nullptr};
  struct Case {
    const char* what;
    int32_t kind;
    int32_t attribute;
    Values want;
  };
  // Durations follow from frames over rate: 160 frames at 8000 Hz is 20 ms, and 220 frames at
  // 11025 Hz is about 19.95 ms, truncated to 19.
  const Case cases[] = {
      {"sample format: MONO8", kObjectSample, attr::kType, {0}},
      {"sample frames", kObjectSample, attr::kNumFrames, {160}},
      {"sample duration in ms", kObjectSample, attr::kDuration, {20}},
      {"sample pitch", kObjectSample, attr::kPitch, {8000}},
      {"sample position and passes: playing nowhere", kObjectSample, attr::kPosition, {-1, -1}},
      {"a sample has no format name", kObjectSample, attr::kFormat, {-ERR_UNKNOWNATTR}},
      {"music format: MONO16", kObjectMusic, attr::kType, {1}},
      {"music length in ms, truncated", kObjectMusic, attr::kDuration, {19}},
      {"music pitch", kObjectMusic, attr::kPitch, {11025}},
      {"music position before playing", kObjectMusic, attr::kPosition, {0}},
      {"music bit rate", kObjectMusic, attr::kBitRate, {168}},
      {"music can seek", kObjectMusic, attr::kCanSeek, {1}},
      {"a music has no frame count", kObjectMusic, attr::kNumFrames, {-ERR_UNKNOWNATTR}},
  };
  // Each case asks the same id for its own kind, so an answer from the wrong kind would show up as
  // a mismatch.
  for (const Case& c : cases) EXPECT_EQ(Ask(c.kind, one, c.attribute), c.want) << c.what;

  std::string name;
  // The format name is text, so its number reads 0 and the name arrives through the out parameter.
  EXPECT_EQ(Ask(kObjectMusic, one, attr::kFormat, &name), Values{0});
  EXPECT_EQ(name, "RIFF WAVE");
}

TEST_F(SoundAttributes, AModuleCannotSeekAndHasNoTimeAxis) {
  std::string path = qvtest::TempPath("attributes.mod");
  // The module bytes are written to a temporary file because OpenMusic takes a path.
  std::vector<uint8_t> bytes = ModWriter().Bytes();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  qvMusic* music = nullptr;
  // Opened under number 2 so it does not clash with music 1 from SetUp.
  ASSERT_EQ(OpenMusic(nullptr, {2, 0}, path.c_str(), &music), 0);
  const qvObjectId two{2, nullptr};
  struct Case {
    const char* what;
    int32_t attribute;
    Values want;
  };
  // A module has no fixed length or seekable time axis, so length, position and bit rate answer
  // -1, while pitch gives the replayer's output rate.
  const Case cases[] = {
      {"can seek: never", attr::kCanSeek, {0}},
      {"length", attr::kDuration, {-1}},
      {"position", attr::kPosition, {-1}},
      {"bit rate", attr::kBitRate, {-1}},
      {"pitch: the replayer's rate", attr::kPitch, {48000}},
      {"format: STEREO16", attr::kType, {3}},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(kObjectMusic, two, c.attribute), c.want) << c.what;
  std::string name;
  EXPECT_EQ(Ask(kObjectMusic, two, attr::kFormat, &name), Values{0});
  EXPECT_EQ(name, "Protracker");
  std::remove(path.c_str());
}

TEST_F(SoundAttributes, MissingObjectsGiveTheirKindsErrors) {
  // Number 7 is not registered, so each kind reports its own lookup error.
  EXPECT_EQ(Ask(kObjectSample, {7, nullptr}, attr::kPitch), Values{-ERR_FINDSAMPLE});
  EXPECT_EQ(Ask(kObjectMusic, {7, nullptr}, attr::kPitch), Values{-ERR_FINDMUSIC});
  int32_t somewhere = 0;
  // An id with number 0 and a non-null pointer fails with ERR_FINDARRAY for both kinds, not with
  // their own lookup errors.
  EXPECT_EQ(Ask(kObjectSample, {0, &somewhere}, attr::kPitch), Values{-ERR_FINDARRAY});
  EXPECT_EQ(Ask(kObjectMusic, {0, &somewhere}, attr::kPitch), Values{-ERR_FINDARRAY});
}

}  // namespace
}  // namespace qv
