// Video files through FFmpeg, as a packet source for the player's own video engine: libavformat
// reads the container over the caller's file callbacks, libavcodec decodes the pictures (with
// threads) on the reading thread, libswscale converts them to 0x00RRGGBB words, libswresample
// turns the sound into 16-bit interleaved PCM at the file's own rate.
//
// Reading, seeking and the frame packets are for one thread at a time (the engine's decoder task,
// or the script thread while that task is stopped); converting a frame and decoding a sound packet
// may run on two other threads meanwhile.
#pragma once

#include <cstdint>

#include "platform/audio_decoder.h"  // qvDecoderIo, DecoderStage

namespace qv {

struct qvPlatformVideo;

struct qvPlatformVideoFacts {
  int32_t width = 0, height = 0;
  int32_t durationMs = 0;
  int32_t frameCount = 0;
  int32_t channels = 0;  // 0: no sound
  int32_t frequency = 0;
  bool seekable = false;
};

// A packet: a decoded picture (kind 0) or a compressed sound packet (kind 1), its time stamp in
// seconds from the video's start (-1.0 unknown) and its compressed size; a picture counts at
// least kPictureQueueBytes.
struct qvPlatformPacket {
  void* data = nullptr;
  uint32_t size = 0;
  int32_t kind = 0;
  double timeStamp = -1.0;
};

// The containers a video file may be read as (FFmpeg's names); none of them opens further files
// by name.
inline constexpr char kPlatformVideoContainers[] =
    "asf,avi,flv,h261,h263,h264,hevc,m4v,matroska,webm,mjpeg,mov,mp4,m4a,3gp,3g2,mj2,mpeg,mpegts,"
    "mpegvideo,nut,ogg,rm,yuv4mpegpipe";

// The least size a decoded picture reports. A picture holds its planes, not its few compressed
// bytes: counted by those, the engine's video queue of 1310720 bytes held some 60 full-size
// pictures, each a fresh set of planes from the decoder's pool. At this size about 16 wait.
inline constexpr uint32_t kPictureQueueBytes = 81920;

// The stages of opening beyond the sound decoder's, the number ERR_DIRECTSHOW carries.
enum : int32_t { kStageVideoCodec = 6, kStageScaler = 7 };

// 0 with *out and *facts; ERR_LOADVIDEO when the data has no video stream the decoder knows;
// ERR_DIRECTSHOW with the failing stage as the error's number; ERR_MEM. The io record is copied;
// its handle must stay valid until ClosePlatformVideo.
int32_t OpenPlatformVideo(const qvDecoderIo& io, qvPlatformVideo** out,
                          qvPlatformVideoFacts* facts);
// The next packet in the order the pictures show: 0, -1 after the last (the decoder drained),
// or ERR_MEM.
int32_t ReadPlatformVideoPacket(qvPlatformVideo* video, qvPlatformPacket* packet);
// Packets may be freed after their video is closed (it is not read for them).
void FreePlatformVideoPacket(qvPlatformVideo* video, qvPlatformPacket* packet);
// A picture packet into width x height words: 0 with its time stamp.
int32_t ConvertPlatformVideoFrame(qvPlatformVideo* video, const qvPlatformPacket& packet,
                                  uint32_t* pixels, double* timeStamp);
// The planes of a picture packet of 8-bit planar 4:2:0 in studio range (luma, then the chroma
// planes of half the width and height rounded up), which the image engine's own conversion
// turns into words: true with them, false for pictures of other formats, which
// ConvertPlatformVideoFrame converts. Valid until the packet is freed.
struct qvPlatformPicturePlanes {
  const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  int32_t strides[3] = {0, 0, 0};
  int32_t width = 0, height = 0;
};
bool GetPlatformVideoPlanes(const qvPlatformPacket& packet, qvPlatformPicturePlanes* out);
// A sound packet into at most `capacity` bytes of PCM: 0 with the bytes written (the rest of a
// packet that does not fit is lost), or ERR_MEM.
int32_t DecodePlatformVideoSound(qvPlatformVideo* video, const qvPlatformPacket& packet,
                                 int16_t* out, uint32_t capacity, uint32_t* bytes);
// Exact: the next picture is the one showing at `ms` (the key frame before it is decoded and
// the pictures before the target dropped). 0 or ERR_SEEK.
int32_t SeekPlatformVideo(qvPlatformVideo* video, int64_t ms);
// Forgets what the sound decoder holds.
void FlushPlatformVideoSound(qvPlatformVideo* video);
void ClosePlatformVideo(qvPlatformVideo* video);

// The blocks that hold decoded pictures, across every video: made so far, and alive now (held by
// pictures or kept for the next ones).
struct qvPictureBlockCounts {
  int64_t made = 0;
  int64_t alive = 0;
};
qvPictureBlockCounts GetPictureBlockCounts();

// The converters of pictures into words made so far, across every video: one a video and picture
// size, not one a picture.
int64_t GetVideoScalersMade();

}  // namespace qv
