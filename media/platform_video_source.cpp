/*
 * Plays video files through the platform's decoder as a qvVideoSource. The opener opens the file
 * with the player's own file functions, hands the decoder read and seek callbacks over it, and
 * refuses pictures that VideoPictureFits rejects. The source owns both the decoder and the file
 * and closes them in that order. Packets pass through with their kind translated. A planar picture
 * is converted by the shared YUV kernels and scaled when its size differs from the video's; any
 * other picture goes to the decoder's own converter.
 */
#include "media/platform_video_source.h"

#include <new>

#include "base/errors.h"
#include "core/vfile.h"
#include "image/image.h"
#include "platform/video_decoder.h"

namespace qv {

namespace {

int32_t FileRead(void* handle, uint8_t* buffer, int32_t size) {
  return static_cast<int32_t>(
      ReadFileQ(static_cast<qvFile*>(handle), buffer, static_cast<size_t>(size)));
}

// Whence 0 counts from the start, 1 from the current position, and 2 from the end. An end-relative
// seek fails when the length is unknown (negative). A target before 0, or past a known length,
// fails as well. For example, with length 1000 and position 200, whence 1 with offset 900 targets
// 1100 and returns -1.
int64_t FileSeek(void* handle, int64_t offset, int whence) {
  auto* f = static_cast<qvFile*>(handle);
  int64_t target = whence == 0 ? offset : whence == 1 ? f->position + offset : f->length + offset;
  if (whence == 2 && f->length < 0) return -1;
  if (target < 0 || (f->length >= 0 && target > f->length)) return -1;
  SeekFileQ(f, target, kSeekStart);
  return f->position;
}

class PlatformVideoSource final : public qvVideoSource {
 public:
  PlatformVideoSource(qvFile* file, qvPlatformVideo* video, const qvPlatformVideoFacts& f)
      : file_(file), video_(video) {
    facts_.width = f.width;
    facts_.height = f.height;
    facts_.durationMs = f.durationMs;
    facts_.frameCount = f.frameCount;
    facts_.channels = f.channels;
    facts_.frequency = f.frequency;
    facts_.seekable = f.seekable;
  }
  ~PlatformVideoSource() override {
    ClosePlatformVideo(video_);
    CloseFileQ(file_);
  }
  int32_t NextPacket(qvVideoPacket* packet) override {
    qvPlatformPacket p;
    const int32_t got = ReadPlatformVideoPacket(video_, &p);
    // A negative result means the end of the source. Positive error codes pass through unchanged.
    if (got != 0) return got < 0 ? kSourceEnd : got;
    *packet = {p.data, p.size, p.kind == 0 ? kVideoPacketVideo : kVideoPacketSound, p.timeStamp};
    return 0;
  }
  void FreePacket(qvVideoPacket* packet) override {
    qvPlatformPacket p{packet->data, packet->size, packet->kind == kVideoPacketVideo ? 0 : 1,
                       packet->timeStamp};
    FreePlatformVideoPacket(video_, &p);
    // Clearing data marks the engine's packet as given back.
    packet->data = nullptr;
  }
  int32_t DecodeVideo(const qvVideoPacket& packet, uint32_t* pixels, double* stamp) override {
    // Planar 4:2:0 pictures are converted as every source's are; the decoder's converter takes
    // the other formats.
    qvPlatformPicturePlanes picture;
    // A picture the decoder cannot present as planes goes to its own converter, which also sets
    // the stamp.
    if (!GetPlatformVideoPlanes(Platform(packet), &picture)) {
      return ConvertPlatformVideoFrame(video_, Platform(packet), pixels, stamp);
    }
    YUVFrameRecord r{};
    r.planes = picture.planes;
    r.strides = picture.strides;
    r.dst = reinterpret_cast<uint8_t*>(pixels);
    r.srcWidth = picture.width;
    r.srcHeight = picture.height;
    r.dstWidth = facts_.width;
    r.dstHeight = facts_.height;
    // The output rows are packed, one word per pixel with no padding.
    r.dstPixelsPerRow = facts_.width;
    r.format = kPixARGB32;
    r.bytesPerPixel = 4;
    // A later picture of another size is scaled to the video's.
    if (picture.width == facts_.width && picture.height == facts_.height) {
      YUVToRGBKernel(r);
    } else {
      YUVToRGBScaleKernel(r);
    }
    *stamp = packet.timeStamp;
    return 0;
  }
  int32_t DecodeAudio(const qvVideoPacket& packet, int16_t* out, uint32_t capacity,
                      uint32_t* bytes) override {
    return DecodePlatformVideoSound(video_, Platform(packet), out, capacity, bytes);
  }
  int32_t Seek(int64_t ms) override { return SeekPlatformVideo(video_, ms); }
  // The pictures are decoded while reading: a seek has flushed their decoder already.
  void FlushAudio() override { FlushPlatformVideoSound(video_); }
  const char* FormatName() const override { return kPlatformVideoFormatName; }

 private:
  // The same kind mapping that FreePacket and NextPacket use, from the engine's packet back to the
  // decoder's.
  static qvPlatformPacket Platform(const qvVideoPacket& p) {
    return {p.data, p.size, p.kind == kVideoPacketVideo ? 0 : 1, p.timeStamp};
  }
  qvFile* file_;
  qvPlatformVideo* video_;
};

}  // namespace

int32_t OpenPlatformVideoSource(const char* name, std::unique_ptr<qvVideoSource>* out) {
  out->reset();
  // The name is set before opening, so a file that fails to open reports it.
  SetErrorString(name);
  qvFile* file = OpenFileQ(name, kFileRead);
  if (file == nullptr) return ERR_READFILE;
  // The decoder gets the file as its handle, together with the file's length.
  qvDecoderIo io{file, FileRead, FileSeek, file->length};
  qvPlatformVideo* video = nullptr;
  qvPlatformVideoFacts facts;
  int32_t code = OpenPlatformVideo(io, &video, &facts);
  if (code == 0 && !VideoPictureFits(facts.width, facts.height)) {
    ClosePlatformVideo(video);
    code = ERR_LOADVIDEO;
  }
  // Every failure closes the file. The name is set again for ERR_LOADVIDEO so that it is that
  // error's text.
  if (code != 0) {
    CloseFileQ(file);
    if (code == ERR_LOADVIDEO) SetErrorString(name);
    return code;
  }
  // If allocating the source fails, the decoder and the file are closed here, because nothing else
  // owns them yet.
  out->reset(new (std::nothrow) PlatformVideoSource(file, video, facts));
  if (*out == nullptr) {
    ClosePlatformVideo(video);
    CloseFileQ(file);
    return ERR_MEM;
  }
  return 0;
}

}  // namespace qv
