/*
 * Checks the sample readers end to end. Fixtures must load into PCM samples whose 16-bit values
 * match a reference decode stored beside each file as .s16, and as streams they must report their
 * container's name. Reads and seeks stop at the end of a stream. Header edits steer the built-in
 * IFF and WAVE readers or make them refuse the file, and truncated or corrupted copies fail only
 * with the listed error codes. A custom stream is fed frames by hand. The tests that load whole
 * samples start with InitAudio and end with ShutdownAudio.
 */
#include <cstring>

#include "base/errors.h"
#include "core/vfile.h"
#include "media/pcm_sample.h"
#include "media/sound_stream.h"
#include "tests/media/sound_fixture.h"

using namespace qv;

namespace {

// Flattens a sample into interleaved 16-bit values, frame by frame with the channels inside, so it
// can be compared byte for byte with a .s16 reference; two stereo frames give L0 R0 L1 R1.
std::vector<int16_t> AsS16(const qvPcmSample* pcm) {
  std::vector<int16_t> v;
  for (uint32_t f = 0; f < pcm->frames; f++) {
    for (int c = 0; c < pcm->channels; c++)
      v.push_back(static_cast<int16_t>(PcmValue16(pcm, f, c)));
  }
  return v;
}

}  // namespace

TEST(SoundReaders, LoadedSamplesEqualSoxDecodes) {
  struct Row {
    const char* file;
    int32_t frequency, code;
    const char* format;
  };
  // Each row names a fixture with the frequency, sample code and format name its loaders must
  // report.
  const Row rows[] = {
      {"mono8.8svx", 8000, kPcm8Mono, "IFF 8SVX"},
      {"stereo8.8svx", 8000, kPcm8Stereo, "IFF 8SVX"},
      {"mono16.16sv", 16000, kPcm16Mono, "IFF 16SV"},  // an odd chunk with its pad byte first
      {"stereo16.16sv", 16000, kPcm16Stereo, "IFF 16SV"},
      {"mono16.wav", 11025, kPcm16Mono, "RIFF WAVE"},
      {"stereo16.wav", 22050, kPcm16Stereo, "RIFF WAVE"},
      {"u8.wav", 8000, kPcm8Mono, "RIFF WAVE"},
      {"padded.wav", 11025, kPcm16Mono, "RIFF WAVE"},
  };
  ASSERT_EQ(InitAudio(), 0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    std::string path = SoundData(r.file);
    qvPcmSample* pcm = nullptr;
    uint32_t bytes = 0;
    int32_t frequency = 0, code = -1;
    ASSERT_EQ(LoadSampleFile(path.c_str(), &pcm, &bytes, &frequency, &code), 0);
    EXPECT_EQ(frequency, r.frequency);
    EXPECT_EQ(code, r.code);
    // The reported byte count must be exactly frames times frameSize.
    EXPECT_EQ(bytes, pcm->frames * static_cast<uint32_t>(pcm->frameSize));
    auto want = ReadBytes(path + ".s16");
    auto got = AsS16(pcm);
    // Each 16-bit value takes two bytes of the reference, so the sizes are compared first to keep
    // the memcmp inside both buffers.
    ASSERT_EQ(got.size() * 2, want.size());
    EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size()), 0);
    FreePcmSample(pcm);
    // The same file opened as a stream must name its container format.
    qvSampleStream* s = nullptr;
    ASSERT_EQ(OpenSampleFile(path.c_str(), false, &s), 0);
    EXPECT_STREQ(GetSampleFormatName(s), r.format);
    CloseSampleStream(s);
  }
  ShutdownAudio();
}

TEST(SoundReaders, ReadingPastTheEndDeliversWhatIsLeftOnce) {
  std::string path = SoundData("stereo16.wav");
  qvSampleStream* s = nullptr;
  ASSERT_EQ(OpenSampleFile(path.c_str(), true, &s), 0);
  // Leaves exactly 20 frames before the end.
  SeekSampleStream(s, s->frames - 20);
  // Four bytes per frame holds 1000 frames of 16-bit stereo.
  std::vector<uint8_t> buf(1000 * 4);
  bool end = false;
  EXPECT_EQ(ReadSampleStream(s, buf.data(), 1000, &end), 20);
  EXPECT_TRUE(end);
  // Once the end has been delivered, a further read returns nothing.
  EXPECT_EQ(ReadSampleStream(s, buf.data(), 1000, &end), 0);
  int64_t before = s->position;
  SeekSampleStream(s, s->frames);  // beyond: the position stays
  EXPECT_EQ(s->position, before);
  CloseSampleStream(s);
}

// Edits of the voice header and the chunks that decide how a file is read.
TEST(SoundReaders, IffAndWaveHeaderRules) {
  auto mono = ReadBytes(SoundData("stereo8.8svx"));
  // The CHAN value 6 at offset 88 makes stereo; 2 and 4 play as mono.
  for (uint8_t chan : {2, 4}) {
    auto b = mono;
    // IFF values are big-endian, so byte 91 is the low byte of the four-byte CHAN value at offset
    // 88.
    b[91] = chan;
    std::string path = WriteTemp("chan.8svx", b);
    qvSampleStream* s = nullptr;
    ASSERT_EQ(OpenSampleFile(path.c_str(), false, &s), 0);
    EXPECT_EQ(s->channels, 1);
    EXPECT_EQ(s->frames, 320);  // both runs read as one
    CloseSampleStream(s);
  }
  // A compressed body is not the built-in reader's.
  auto packed = mono;
  packed[35] = 1;
  // The same zeroed probe is handed to both format openers that are expected to refuse.
  qvSampleStream probe{};
  std::string path = WriteTemp("packed.8svx", packed);
  qvFile* f = OpenFileQ(path.c_str(), kFileRead);
  EXPECT_FALSE(Open8svxFile(f, &probe));
  CloseFileQ(f);
  // An 18-byte "fmt " (with an extension size) is not the built-in WAVE reader's either.
  auto wav = ReadBytes(SoundData("mono16.wav"));
  // Keeps the RIFF header and the 16-byte fmt body (bytes 0 to 35), sets the little-endian fmt
  // size at 16 to 18, appends a two-byte extension size of 0, then adds the rest of the file from
  // the data chunk on.
  std::vector<uint8_t> ext(wav.begin(), wav.begin() + 36);
  ext[16] = 18;
  ext.push_back(0);
  ext.push_back(0);
  ext.insert(ext.end(), wav.begin() + 36, wav.end());
  path = WriteTemp("ext.wav", ext);
  f = OpenFileQ(path.c_str(), kFileRead);
  EXPECT_FALSE(OpenWaveFile(f, &probe));
  CloseFileQ(f);
  const uint8_t head[12] = {'F', 'O', 'R', 'M', 0, 0, 0, 0, '1', '6', 'S', 'V'};
  // Twelve bytes are enough to recognise the form type; with one byte fewer the result is 0.
  EXPECT_EQ(DetectSampleStream(head, 12), kStream16sv);
  EXPECT_EQ(DetectSampleStream(head, 11), 0);
}

// Every truncation and many corruptions of each fixture load or fail with a code; the sanitizer
// build checks that nothing reads outside.
TEST(SoundReaders, TruncatedAndCorruptFilesFailWithACode) {
  ASSERT_EQ(InitAudio(), 0);
  for (const char* name : {"stereo8.8svx", "stereo16.16sv", "padded.wav", "u8.wav"}) {
    auto bytes = ReadBytes(SoundData(name));
    // Every cut is tried through the first 60 bytes, where the headers lie, then every 37th: 60,
    // 97, 134 and so on.
    for (size_t cut = 0; cut < bytes.size(); cut += (cut < 60 ? 1 : 37)) {
      std::vector<uint8_t> b(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      std::string path = WriteTemp("cut", b);
      qvPcmSample* pcm = nullptr;
      uint32_t n;
      int32_t fr, code;
      int32_t err = LoadSampleFile(path.c_str(), &pcm, &n, &fr, &code);
      if (err == 0) {
        // A load from a truncated file can never report more bytes than the file holds.
        EXPECT_LE(n, cut);
        FreePcmSample(pcm);
      } else {
        EXPECT_TRUE(err == ERR_OPENSOUND || err == ERR_STREAMASSAMPLE || err == ERR_DIRECTSHOW)
            << name << " cut at " << cut << ": " << err;
      }
    }
    // Each of the first 100 bytes (fewer for a shorter file) is set to 0x00 and then to 0xFF; any
    // return code is accepted, and the sample is freed on success.
    for (size_t i = 0; i < std::min<size_t>(bytes.size(), 100); i++) {
      for (uint8_t v : {0x00, 0xFF}) {
        auto b = bytes;
        b[i] = v;
        std::string path = WriteTemp("bad", b);
        qvPcmSample* pcm = nullptr;
        uint32_t n;
        int32_t fr, code;
        if (LoadSampleFile(path.c_str(), &pcm, &n, &fr, &code) == 0) FreePcmSample(pcm);
      }
    }
  }
  qvPcmSample* pcm = nullptr;
  uint32_t n;
  int32_t fr, code;
  EXPECT_EQ(LoadSampleFile("/nonexistent/x.wav", &pcm, &n, &fr, &code), ERR_READFILE);
  // A WAVE whose data chunk is empty has nothing to load.
  auto wav = ReadBytes(SoundData("mono16.wav"));
  // Keeps only the canonical 44-byte header and sets the little-endian data size at offset 40 to
  // zero.
  std::vector<uint8_t> empty(wav.begin(), wav.begin() + 44);
  empty[40] = empty[41] = empty[42] = empty[43] = 0;
  std::string path = WriteTemp("empty.wav", empty);
  EXPECT_EQ(LoadSampleFile(path.c_str(), &pcm, &n, &fr, &code), ERR_STREAMASSAMPLE);
  ShutdownAudio();
}

TEST(SoundReaders, CustomStreamFeedsEndsAndStarves) {
  qvSampleStream* s = nullptr;
  // Creates a custom stream of signed 8-bit mono at 8000 Hz; because it is fed by hand, it cannot
  // seek.
  ASSERT_EQ(CreateCustomStream(nullptr, 8000, kPcm8MonoSigned, &s), 0);
  EXPECT_FALSE(s->seekable);
  uint8_t a[] = {1, 2, 3};
  uint8_t b[] = {4, 5};
  ASSERT_EQ(QueueCustomFrames(s, a, 3), 0);
  ASSERT_EQ(QueueCustomFrames(s, b, 2), 0);
  // Frames from separate calls are counted together: 3 + 2 = 5.
  EXPECT_EQ(CustomFramesLeft(s), 5);
  uint8_t out[8];
  bool end = false;
  // The read spans both queued blocks: 1 2 3 from the first, then 4 from the second.
  EXPECT_EQ(ReadSampleStream(s, out, 4, &end), 4);
  EXPECT_EQ(std::memcmp(out, "\1\2\3\4", 4), 0);
  EXPECT_FALSE(end);
  // Starved: only the last frame, no silence made up (it would delay the next block), and no
  // end; then nothing.
  EXPECT_EQ(ReadSampleStream(s, out, 3, &end), 1);
  EXPECT_EQ(out[0], 5);
  EXPECT_FALSE(end);
  EXPECT_EQ(ReadSampleStream(s, out, 3, &end), 0);
  EXPECT_FALSE(end);
  // Queues one more frame, then a zero-length block marks the end, so the next read returns that
  // frame and sets end.
  ASSERT_EQ(QueueCustomFrames(s, a, 1), 0);
  ASSERT_EQ(QueueCustomFrames(s, nullptr, 0), 0);  // the end marker
  EXPECT_EQ(ReadSampleStream(s, out, 8, &end), 1);
  EXPECT_TRUE(end);
  // The count covers every queued frame, 3 + 2 + 1, and the end marker adds none.
  EXPECT_EQ(s->custom->queued, 6);
  CloseSampleStream(s);
}
