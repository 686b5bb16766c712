// Videos through the platform's decoder as packet sources of the video engine, with files the
// ffmpeg tool makes at test time: the pictures in showing order equal the tool's own decode,
// seeks land on the picture showing at the target, the sound decodes, and files without a
// video stream are refused.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "media/platform_video_source.h"
#include "media/video_player.h"
#include "platform/video_decoder.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/temp_path.h"

using namespace qv;

namespace {

constexpr int kWidth = 64, kHeight = 48, kFps = 25, kFrames = 20;

// A moving test pattern of 20 frames at 25 a second with a sine track, in the container and
// codecs given as ffmpeg options.
std::string MakeVideo(const std::string& name, const std::string& codecs) {
  std::string path = qvtest::TempPath(name);
  std::string cmd =
      "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi "
      "-i sine=frequency=440:sample_rate=44100 -frames:v 20 -t 0.8 " +
      codecs + " \"" + path + "\"";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return path;
}

// The tool's decode as 0x00RRGGBB words, frame after frame.
std::vector<std::vector<uint32_t>> ToolFrames(const std::string& path) {
  std::string raw = path + ".bgr0";
  std::string cmd = "ffmpeg -loglevel error -y -i \"" + path + "\" -pix_fmt bgr0 -f rawvideo \"" +
                    raw + "\"";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  auto bytes = qvtest::ReadBytes(raw);
  const size_t frame = size_t{kWidth} * kHeight * 4;
  std::vector<std::vector<uint32_t>> frames(bytes.size() / frame);
  for (size_t i = 0; i < frames.size(); ++i) {
    frames[i].resize(frame / 4);
    std::memcpy(frames[i].data(), bytes.data() + i * frame, frame);
    for (uint32_t& p : frames[i]) p &= 0xFFFFFFu;
  }
  return frames;
}

// The conversion of planar 4:2:0 pictures, as the image engine converts every source's: studio
// range BT.601 in integers, each channel's quotient truncated toward zero and limited to 0..255.
uint32_t Bt601Word(int y, int u, int v) {
  auto channel = [](int64_t numerator, int64_t divisor) {
    return uint32_t(std::clamp<int64_t>(numerator / divisor, 0, 255));
  };
  const uint32_t r = channel(1904000LL * y + 2609823LL * v - 363703744LL, 1635200);
  const uint32_t g = channel(3827562LL * y - 1287801LL * u - 2672387LL * v + 447306710LL, 3287200);
  const uint32_t b = channel(952000LL * y + 1649289LL * u - 225932192LL, 817600);
  return r << 16 | g << 8 | b;
}

// The tool's decode as planes of 4:2:0, each picture converted by Bt601Word: pixel (x, y) takes
// the chroma of its 2 x 2 block.
std::vector<std::vector<uint32_t>> ReferenceFrames(const std::string& path, int width = kWidth,
                                                   int height = kHeight) {
  const std::string raw = path + ".yuv";
  const std::string cmd = "ffmpeg -loglevel error -y -i \"" + path +
                          "\" -pix_fmt yuv420p -f rawvideo \"" + raw + "\"";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const auto bytes = qvtest::ReadBytes(raw);
  const size_t cw = size_t(width + 1) / 2, ch = size_t(height + 1) / 2;
  const size_t luma = size_t(width) * size_t(height), frame = luma + 2 * cw * ch;
  std::vector<std::vector<uint32_t>> frames(bytes.size() / frame);
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto* y = reinterpret_cast<const uint8_t*>(bytes.data()) + i * frame;
    const uint8_t* u = y + luma;
    const uint8_t* v = u + cw * ch;
    frames[i].resize(luma);
    for (size_t row = 0; row < size_t(height); ++row) {
      for (size_t col = 0; col < size_t(width); ++col) {
        const size_t c = row / 2 * cw + col / 2;
        frames[i][row * size_t(width) + col] = Bt601Word(y[row * size_t(width) + col], u[c], v[c]);
      }
    }
  }
  return frames;
}

// The largest difference of one channel between two frames.
int MaxChannelDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  int most = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    for (int shift = 0; shift < 24; shift += 8) {
      most = std::max(most, std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
    }
  }
  return a.size() == b.size() ? most : 256;
}

struct Read {
  std::vector<std::vector<uint32_t>> frames;
  std::vector<double> stamps;
  uint32_t soundBytes = 0;
};

// Every packet from where the source stands.
Read ReadAll(qvVideoSource* source) {
  Read r;
  std::vector<uint32_t> pixels(size_t{kWidth} * kHeight);
  std::vector<int16_t> pcm(0x40000 / 2);
  qvVideoPacket packet;
  while (source->NextPacket(&packet) == 0) {
    if (packet.kind == kVideoPacketVideo) {
      double stamp = -1.0;
      EXPECT_EQ(source->DecodeVideo(packet, pixels.data(), &stamp), 0);
      r.frames.push_back(pixels);
      r.stamps.push_back(stamp);
    } else {
      uint32_t bytes = 0;
      EXPECT_EQ(source->DecodeAudio(packet, pcm.data(), 0x40000, &bytes), 0);
      r.soundBytes += bytes;
    }
    source->FreePacket(&packet);
  }
  return r;
}

}  // namespace

class PlatformVideo : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(PlatformVideo, ShowsTheToolsPicturesInOrderAndSeeksToThePictureAtTheTarget) {
  const std::string path = MakeVideo(GetParam().first, GetParam().second);
  // Both files hold 4:2:0 pictures: the tool's planes as the image engine converts them.
  const auto want = ReferenceFrames(path);
  ASSERT_EQ(want.size(), size_t{kFrames});
  std::unique_ptr<qvVideoSource> source;
  ASSERT_EQ(OpenPlatformVideoSource(path.c_str(), &source), 0);
  const qvVideoFacts& f = source->facts();
  EXPECT_EQ(f.width, kWidth);
  EXPECT_EQ(f.height, kHeight);
  EXPECT_EQ(f.channels, 1);
  EXPECT_EQ(f.frequency, 44100);
  EXPECT_NEAR(f.durationMs, 800, 50);
  EXPECT_TRUE(f.seekable);
  EXPECT_STREQ(source->FormatName(), "DirectShow movie");

  const int64_t scalers = GetVideoScalersMade();
  Read all = ReadAll(source.get());
  ASSERT_EQ(all.frames.size(), want.size());
  // The decoder's converter is not needed for 4:2:0 pictures.
  EXPECT_EQ(GetVideoScalersMade() - scalers, 0);
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(MaxChannelDifference(all.frames[i], want[i]), 0) << "frame " << i;
    EXPECT_NEAR(all.stamps[i], double(i) / kFps, 1e-3) << "frame " << i;
  }
  // The sound track the tool decodes, give or take a packet that ends the file.
  const std::string raw = path + ".s16";
  const std::string tool = "ffmpeg -loglevel error -y -i \"" + path + "\" -vn -f s16le -ac 1 \"" +
                           raw + "\"";
  ASSERT_EQ(std::system(tool.c_str()), 0);
  const double wantBytes = double(qvtest::ReadBytes(raw).size());
  EXPECT_GT(wantBytes, 20000.0);
  EXPECT_NEAR(all.soundBytes, wantBytes, 4096.0);

  // The picture showing at t is trunc(t x fps / 1000), from the key frame before it (the B and P
  // frames between decoded and dropped); the last one past its end too.
  for (int ms : {0, 39, 40, 119, 120, 441, 799}) {
    SCOPED_TRACE(ms);
    ASSERT_EQ(source->Seek(ms), 0);
    std::vector<uint32_t> pixels(size_t{kWidth} * kHeight);
    qvVideoPacket packet;
    int32_t got;
    while ((got = source->NextPacket(&packet)) == 0 && packet.kind != kVideoPacketVideo) {
      source->FreePacket(&packet);
    }
    ASSERT_EQ(got, 0);
    double stamp;
    ASSERT_EQ(source->DecodeVideo(packet, pixels.data(), &stamp), 0);
    source->FreePacket(&packet);
    const int k = ms * kFps / 1000;
    EXPECT_NEAR(stamp, double(k) / kFps, 1e-3);
    EXPECT_EQ(MaxChannelDifference(pixels, want[size_t(k)]), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlatformVideo,
    ::testing::Values(std::make_pair("h264_bframes.mp4",
                                     "-c:v libx264 -bf 2 -g 8 -pix_fmt yuv420p "
                                     "-c:a aac -ac 1"),
                      std::make_pair("mpeg4_vorbis.mkv",
                                     "-c:v mpeg4 -bf 1 -g 6 -c:a libvorbis "
                                     "-ac 1")),
    [](const auto& info) {
      std::string name = info.param.first;
      for (char& c : name) c = c == '.' ? '_' : c;
      return name;
    });

TEST(PlatformVideoOpen, RefusesFilesWithoutPicturesAndOthersPlainly) {
  const std::string sound = qvtest::TempPath("sound_only.m4a");
  const std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i sine=duration=0.3 -c:a aac \"" +
                          sound + "\"";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string text = qvtest::TempPath("not_a_video.mp4");
  qvtest::WriteBytes(text, std::vector<uint8_t>(4000, uint8_t{0x78}));
  std::unique_ptr<qvVideoSource> source;
  EXPECT_EQ(OpenPlatformVideoSource(sound.c_str(), &source), ERR_LOADVIDEO);
  EXPECT_EQ(OpenPlatformVideoSource(text.c_str(), &source), ERR_LOADVIDEO);
  EXPECT_EQ(OpenPlatformVideoSource(qvtest::TempPath("missing.mp4").c_str(), &source),
            ERR_READFILE);
  EXPECT_EQ(source, nullptr);
}

TEST(PlatformVideoGrab, FrameKIsTheKthPictureTheDecoderShows) {
  const std::string path = MakeVideo("grab.mp4", "-c:v libx264 -bf 2 -g 8 -pix_fmt yuv420p -an");
  const auto want = ReferenceFrames(path);
  std::unique_ptr<qvVideoSource> source;
  ASSERT_EQ(OpenPlatformVideoSource(path.c_str(), &source), 0);
  auto player = qvVideoPlayer::Create(std::move(source), nullptr, nullptr);
  ASSERT_NE(player, nullptr);
  std::vector<uint32_t> pixels;
  for (int k : {1, 2, 9, 20}) {
    ASSERT_EQ(player->GrabFrame(k, false, &pixels), 0) << k;
    EXPECT_EQ(MaxChannelDifference(pixels, want[size_t(k - 1)]), 0) << k;
  }
  EXPECT_EQ(player->GrabFrame(21, false, &pixels), ERR_VIDEOFRAME);
  ASSERT_EQ(player->GrabFrame(360, true, &pixels), 0);
  EXPECT_EQ(MaxChannelDifference(pixels, want[9]), 0);
}

// Rows that are not whole blocks of the decoder's converter's 16 pixels: at 38 pixels it had no
// room for its last block in a row of the picture's own width and left the last 6 pixels of each
// row as they were; at 46 it wrote 2 pixels past the end of the picture. It converts 4:4:4
// pictures; 4:2:0 ones, which the image engine converts, must stay inside the picture as well.
TEST(PlatformVideoConvert, RowsOfAnyWidthAreWholeAndStayInsideThePicture) {
  constexpr int kRows = 32;
  constexpr uint32_t kUntouched = 0xA5A5A5A5u;
  for (const char* format : {"yuv444p", "yuv420p"})
    for (int width : {38, 46, 64}) {
      SCOPED_TRACE(std::string(format) + " " + std::to_string(width));
      const bool planar420 = std::string(format) == "yuv420p";
      const std::string size = std::to_string(width) + "x" + std::to_string(kRows);
      const std::string path = qvtest::TempPath("width" + size + format + ".mkv");
      const std::string raw = path + ".bgr0";
      std::string make = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=";
      make += size;
      make += ":rate=25 -frames:v 1 -c:v libx264 -pix_fmt ";
      make += format;
      make += " \"";
      make += path;
      make += "\" && ffmpeg -loglevel error -y -i \"";
      make += path;
      make += "\" -pix_fmt bgr0 -f rawvideo \"";
      make += raw;
      make += "\"";
      ASSERT_EQ(std::system(make.c_str()), 0) << make;
      const auto bytes = qvtest::ReadBytes(raw);
      const size_t count = size_t(width) * kRows;
      ASSERT_EQ(bytes.size(), count * 4);
      std::vector<uint32_t> want(count);
      std::memcpy(want.data(), bytes.data(), bytes.size());
      for (uint32_t& p : want) p &= 0xFFFFFFu;
      if (planar420) want = ReferenceFrames(path, width, kRows).at(0);

      std::unique_ptr<qvVideoSource> source;
      ASSERT_EQ(OpenPlatformVideoSource(path.c_str(), &source), 0);
      qvVideoPacket packet;
      ASSERT_EQ(source->NextPacket(&packet), 0);
      ASSERT_EQ(packet.kind, kVideoPacketVideo);
      // The picture, then words that must stay as they are.
      std::vector<uint32_t> pixels(count + 16, kUntouched);
      double stamp = -1.0;
      EXPECT_EQ(source->DecodeVideo(packet, pixels.data(), &stamp), 0);
      source->FreePacket(&packet);
      for (size_t i = count; i < pixels.size(); ++i) EXPECT_EQ(pixels[i], kUntouched) << i;
      pixels.resize(count);
      for (uint32_t& p : pixels) p &= 0xFFFFFFu;
      EXPECT_LE(MaxChannelDifference(pixels, want), planar420 ? 0 : 1);
    }
}

// A lossless 4:2:0 picture of odd size whose colours change sharply from pixel to pixel: the
// decoder's converter, which interpolates the chroma, gave other words for 173 of 176 pixels, up
// to 243 levels apart. It is the image engine's conversion of the decoded planes, word for word.
TEST(PlatformVideoConvert, AFourTwoZeroPictureIsTheImageEnginesConversion) {
  const std::string path = qvtest::TempPath("sharp.mkv");
  const std::string make =
      "ffmpeg -loglevel error -y -f lavfi -i \"nullsrc=size=17x11:rate=25,format=yuv420p,"
      "geq=lum='mod(X*37+Y*91,256)':cb='mod(X*113+Y*29,256)':cr='mod(X*71+Y*157,256)'\" "
      "-frames:v 1 -c:v ffv1 \"" +
      path + "\"";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  const auto want = ReferenceFrames(path, 17, 11);
  ASSERT_EQ(want.size(), 1u);
  std::unique_ptr<qvVideoSource> source;
  ASSERT_EQ(OpenPlatformVideoSource(path.c_str(), &source), 0);
  ASSERT_EQ(source->facts().width, 17);
  ASSERT_EQ(source->facts().height, 11);
  qvVideoPacket packet;
  ASSERT_EQ(source->NextPacket(&packet), 0);
  ASSERT_EQ(packet.kind, kVideoPacketVideo);
  std::vector<uint32_t> pixels(17 * 11);
  double stamp = -1.0;
  EXPECT_EQ(source->DecodeVideo(packet, pixels.data(), &stamp), 0);
  source->FreePacket(&packet);
  for (uint32_t& p : pixels) p &= 0xFFFFFFu;
  int differ = 0;
  for (size_t i = 0; i < pixels.size(); ++i) differ += pixels[i] != want[0][i];
  EXPECT_EQ(differ, 0) << "of " << pixels.size() << " pixels, up to "
                       << MaxChannelDifference(pixels, want[0]) << " levels";
}

// A stream of 4:4:4 pictures (which the decoder's converter converts) that switches back and forth
// between two sizes keeps a converter for each: a new one at every switch cost more than the
// pictures it converted. The second time round, each picture
// converts to the same words as the first time.
TEST(PlatformVideoConvert, AStreamSwitchingBetweenSizesKeepsAConverterForEach) {
  constexpr int kPerPart = 3;
  std::string parts[2];
  const char* sizes[2] = {"64x48", "32x24"};
  for (int i = 0; i < 2; ++i) {
    parts[i] = qvtest::TempPath(std::string("part") + sizes[i] + ".h264");
    std::string make = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=";
    make += sizes[i];
    make += ":rate=25 -frames:v " + std::to_string(kPerPart) +
            " -c:v libx264 -bf 0 -pix_fmt yuv444p -f h264 \"" + parts[i] + "\"";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
  }
  // Raw streams join by their bytes: each part starts with its parameter sets and a key frame.
  std::vector<uint8_t> joined;
  for (int round = 0; round < 2; ++round) {
    for (const std::string& part : parts) {
      const auto bytes = qvtest::ReadBytes(part);
      joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
  }
  const std::string path = qvtest::TempPath("switching.h264");
  qvtest::WriteBytes(path, joined);

  std::unique_ptr<qvVideoSource> source;
  ASSERT_EQ(OpenPlatformVideoSource(path.c_str(), &source), 0);
  ASSERT_EQ(source->facts().width, 64);
  ASSERT_EQ(source->facts().height, 48);
  const int64_t scalers = GetVideoScalersMade();
  const Read all = ReadAll(source.get());
  ASSERT_EQ(all.frames.size(), size_t{4 * kPerPart});
  EXPECT_EQ(GetVideoScalersMade() - scalers, 2);
  for (size_t i = 0; i < size_t{2 * kPerPart}; ++i) {
    EXPECT_EQ(all.frames[i + 2 * kPerPart], all.frames[i]) << "picture " << i;
  }
}

// A stream of 4:2:0 pictures whose later ones are half the video's size: the image engine scales
// them while it converts, reading each source pixel twice in each direction.
TEST(PlatformVideoConvert, LaterFourTwoZeroPicturesOfAnotherSizeAreScaledAsTheyConvert) {
  constexpr int kPerPart = 3;
  std::string parts[2];
  const char* sizes[2] = {"64x48", "32x24"};
  std::vector<uint8_t> joined;
  for (int i = 0; i < 2; ++i) {
    parts[i] = qvtest::TempPath(std::string("half") + sizes[i] + ".h264");
    const std::string make = std::string("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=") +
                             sizes[i] + ":rate=25 -frames:v " + std::to_string(kPerPart) +
                             " -c:v libx264 -bf 0 -pix_fmt yuv420p -f h264 \"" + parts[i] + "\"";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
  }
  // Twice round, as a stream that switches back and forth (the size the video opens with is the
  // larger one's then).
  for (int round = 0; round < 2; ++round) {
    for (const std::string& part : parts) {
      const auto bytes = qvtest::ReadBytes(part);
      joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
  }
  const std::string path = qvtest::TempPath("halved.h264");
  qvtest::WriteBytes(path, joined);
  const auto full = ReferenceFrames(parts[0]);
  const auto half = ReferenceFrames(parts[1], kWidth / 2, kHeight / 2);
  ASSERT_EQ(full.size(), size_t{kPerPart});
  ASSERT_EQ(half.size(), size_t{kPerPart});

  std::unique_ptr<qvVideoSource> source;
  ASSERT_EQ(OpenPlatformVideoSource(path.c_str(), &source), 0);
  ASSERT_EQ(source->facts().width, kWidth);
  ASSERT_EQ(source->facts().height, kHeight);
  const Read all = ReadAll(source.get());
  ASSERT_EQ(all.frames.size(), size_t{4 * kPerPart});
  for (size_t i = 0; i < size_t{kPerPart}; ++i) {
    EXPECT_EQ(MaxChannelDifference(all.frames[i], full[i]), 0) << "picture " << i;
    EXPECT_EQ(MaxChannelDifference(all.frames[i + 2 * kPerPart], full[i]), 0) << "picture " << i;
    std::vector<uint32_t> doubled(size_t{kWidth} * kHeight);
    for (size_t y = 0; y < size_t{kHeight}; ++y) {
      for (size_t x = 0; x < size_t{kWidth}; ++x) {
        doubled[y * kWidth + x] = half[i][y / 2 * (kWidth / 2) + x / 2];
      }
    }
    EXPECT_EQ(MaxChannelDifference(all.frames[i + kPerPart], doubled), 0) << "picture " << i;
    EXPECT_EQ(MaxChannelDifference(all.frames[i + 3 * kPerPart], doubled), 0) << "picture " << i;
  }
}

namespace {

int64_t PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

// A 5 KB raw H.264 file of 48 x 40 pictures whose damaged parameter sets announce four pictures
// of 2176 x 91632 midway: the reader decoded each of them (seconds and 300 MB a picture, one in
// flight on each of the decoder's threads) to scale it down to 48 x 40: 3.5 GB on 8 cores. Such
// pictures are now skipped, and the file reads like the rest of its pictures. What is left is
// the decoder's own: each of its threads still sets up its tables for the announced size (70 MB).
TEST(PlatformVideoOpen, PicturesThatGrowPastAnyCodecLevelAreSkipped) {
  const int64_t threads = std::max(1u, std::thread::hardware_concurrency()) + 1;
  const int64_t peakBefore = PeakResidentKiB();
  std::unique_ptr<qvVideoSource> source;
  ASSERT_EQ(OpenPlatformVideoSource(QV_VIDEO_DATA "/grows_midway.h264", &source), 0);
  EXPECT_EQ(source->facts().width, 48);
  EXPECT_EQ(source->facts().height, 40);
  std::vector<uint32_t> pixels(size_t{48} * 40);
  int pictures = 0;
  qvVideoPacket packet;
  while (source->NextPacket(&packet) == 0) {
    double stamp;
    if (packet.kind == kVideoPacketVideo) {
      EXPECT_EQ(source->DecodeVideo(packet, pixels.data(), &stamp), 0);
      ++pictures;
    }
    source->FreePacket(&packet);
  }
  EXPECT_GT(pictures, 40);
  source.reset();
  EXPECT_LT(PeakResidentKiB() - peakBefore, (200 + 100 * threads) * 1024);
}

namespace {

// A file in memory, read through the decoder's callbacks.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  int64_t at = 0;
  static int32_t Read(void* handle, uint8_t* out, int32_t size) {
    auto* f = static_cast<MemoryFile*>(handle);
    const int64_t n = std::min<int64_t>(size, int64_t(f->bytes.size()) - f->at);
    if (n <= 0) return 0;
    std::memcpy(out, f->bytes.data() + f->at, size_t(n));
    f->at += n;
    return int32_t(n);
  }
  static int64_t Seek(void* handle, int64_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(handle);
    const int64_t to = whence == 0   ? offset
                       : whence == 1 ? f->at + offset
                                     : int64_t(f->bytes.size()) + offset;
    if (to < 0 || to > int64_t(f->bytes.size())) return -1;
    return f->at = to;
  }
  qvDecoderIo Io() { return {this, &Read, &Seek, int64_t(bytes.size())}; }
};

}  // namespace

// The decoder's pictures live in blocks the player keeps: a block comes back for later pictures,
// the idle ones go at the close, and a picture kept past its video's close stays whole until it
// is freed.
TEST(PlatformVideoPictures, BlocksServeLaterPicturesAndOutliveTheirVideo) {
  const std::string path = qvtest::TempPath("pictures.mp4");
  const std::string cmd =
      "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 100 "
      "-c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p -an \"" +
      path + "\"";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const auto want = ToolFrames(path);
  ASSERT_EQ(want.size(), 100u);
  const std::string bytes = qvtest::ReadBytes(path);
  MemoryFile file{{bytes.begin(), bytes.end()}}, again{file.bytes};
  const qvPictureBlockCounts start = GetPictureBlockCounts();
  qvPlatformVideo* video = nullptr;
  qvPlatformVideoFacts facts;
  ASSERT_EQ(OpenPlatformVideo(file.Io(), &video, &facts), 0);
  constexpr int kKept = 50;
  qvPlatformPacket kept, packet;
  int pictures = 0;
  while (ReadPlatformVideoPacket(video, &packet) == 0) {
    if (packet.kind == 0 && pictures++ == kKept) {
      kept = packet;
    } else {
      FreePlatformVideoPacket(video, &packet);
    }
  }
  EXPECT_EQ(pictures, 100);
  // The decoder's threads and reference pictures hold a few blocks at once, never one a picture.
  EXPECT_LT(GetPictureBlockCounts().made - start.made, 50);
  ClosePlatformVideo(video);
  EXPECT_EQ(GetPictureBlockCounts().alive - start.alive, 1);

  // Read through another video of the same size after the first one is gone.
  ASSERT_EQ(OpenPlatformVideo(again.Io(), &video, &facts), 0);
  std::vector<uint32_t> pixels(size_t{kWidth} * kHeight);
  double stamp = -1.0;
  ASSERT_EQ(ConvertPlatformVideoFrame(video, kept, pixels.data(), &stamp), 0);
  EXPECT_LE(MaxChannelDifference(pixels, want[kKept]), 1);
  EXPECT_NEAR(stamp, double(kKept) / kFps, 1e-3);
  FreePlatformVideoPacket(video, &kept);
  ClosePlatformVideo(video);
  EXPECT_EQ(GetPictureBlockCounts().alive, start.alive);
}
