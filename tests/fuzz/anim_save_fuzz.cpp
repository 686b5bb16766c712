// Fuzz target of the anim writers' options as SaveAnim, BeginAnimStream and WriteAnimFrame read
// them from their tables: an anim stream of a format, size, quality, frame rate and alpha flag
// from the input, and up to four frames from brushes of sizes from the input, each with its
// dither, colour count, transparent colour, optimise flag, delay and place. The stream is
// finished into a file of a temporary folder. Each call must end with success or an error code,
// and a stream that was begun must finish. With QV_FUZZ_REPLAY the same entry function replays
// the committed corpus as a unit test.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/errors.h"
#include "image/image.h"
#include "media/anims.h"
#include "tests/fuzz/byte_reader.h"

namespace {

// The folder the streams are written into, made once.
const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/qv_anim_save_fuzz_XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    return std::string(pattern);
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  static const std::string file = Folder() + "/out.anim";
  static const bool opened = OpenAnimObjects() == 0;
  if (!opened) std::abort();
  fuzz::ByteReader in(data, size);
  const int32_t format = in.Byte() % 3;  // GIF, Motion-JPEG, a format no writer has
  // Sizes a brush may have, and sometimes none (a stream of size 0 is refused).
  const int32_t width = in.Byte() % 80;
  const int32_t height = in.Byte() % 80;
  const int32_t quality = in.Int();
  const int32_t fps = in.Int();
  const bool useAlpha = in.Byte() & 1;
  qvAnimStream* stream = nullptr;
  int32_t code = BeginAnimStreamObject(nullptr, qvOptionalId{0, 1}, file.c_str(), width, height,
                                       format, quality, fps, useAlpha, &stream);
  if (code != 0) {
    if (code < 0 || stream != nullptr) __builtin_trap();
    return 0;
  }
  for (int frame = 0; frame < 4 && !in.AtEnd(); ++frame) {
    const int32_t w = in.Byte() % 40 + 1;
    const int32_t h = in.Byte() % 40 + 1;
    const uint8_t planes = in.Byte();
    qvAnimStreamFrameOptions o;
    o.dither = in.Int();
    o.colours = planes & 4 ? in.Int() : in.Byte() + 1;
    const uint32_t key = uint32_t(in.Int());
    o.transparentColour = key == 0xFFFFFFFFu ? -1 : int64_t{key & 0xFFFFFF};
    o.optimise = planes & 8;
    o.delayMs = in.Int();
    o.x = planes & 16 ? in.Int() : int8_t(in.Byte());
    o.y = planes & 16 ? in.Int() : int8_t(in.Byte());
    qvBitMap* bitmap = AllocClearedBitMap(w, h);
    qvPlane* mask = planes & 1 ? AllocMask(w, h, true) : nullptr;
    qvPlane* alpha = planes & 2 ? AllocAlphaChannel(w, h, true) : nullptr;
    if (bitmap == nullptr) std::abort();
    // A pattern of colours from the input, more than the colour count allows.
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w * bitmap->bytesPerPixel; ++x) {
        bitmap->pixels[size_t(y) * bitmap->bytesPerRow + x] = uint8_t(x * 7 + y * 13 + planes);
      }
      if (mask != nullptr) mask->data[size_t(y) * mask->bytesPerRow] = 0xAA;
      if (alpha != nullptr) alpha->data[size_t(y) * alpha->bytesPerRow] = uint8_t(y * 40);
    }
    code = WriteAnimStreamFrame(stream, bitmap, mask, alpha, w, h, o);
    if (code < 0) __builtin_trap();
    FreeBitMap(bitmap);
    FreeMaskOrAlpha(mask);
    FreeMaskOrAlpha(alpha);
  }
  code = FinishAnimStreamById(nullptr, qvObjectId{0, stream});
  if (code < 0) __builtin_trap();
  qvAnimStream* left = nullptr;
  if (FindAnimStream(qvObjectId{0, stream}, &left) == 0) __builtin_trap();
  return 0;
}

#ifdef QV_FUZZ_REPLAY
#include "tests/fuzz/replay.h"

TEST(AnimSaveFuzz, ReplayCorpus) {
  int files = qv::fuzz::ReplayCorpus(QV_FUZZ_CORPUS, [](const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  });
  EXPECT_GT(files, 0);
  std::filesystem::remove_all(Folder());
}
#endif
