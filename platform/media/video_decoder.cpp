// Video files through FFmpeg for the player's video engine. Pictures are decoded while reading,
// so that the engine's packets come in the order the pictures show (B-frames reordered, the
// decoder drained at the end) and a seek can drop the pictures before its target.
#include "platform/video_decoder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "base/errors.h"
#include "platform/media/ffmpeg_library.h"
#include "platform/media/picture_pool.h"

namespace qv {

namespace {

// Loaded with the scaler by the first OpenPlatformVideo, which fails without them.
const qvFfmpeg& Av() { return *LoadFfmpeg(); }

std::atomic<int64_t> gScalersMade{0};

// The widest store of FFmpeg's converters into a BGR0 row, in pixels.
constexpr int kPixelBlock = 16;

// The largest picture the levels of the common video codecs allow (8192 x 4352). A stream's
// later pictures may be of another size, scaled to the video's; one that grows past this (and
// past the video's own) is damage: a 5 KB raw H.264 file of 48 x 40 pictures announced some of
// 2176 x 91632 midway, and decoding and concealing each of those took seconds and 300 MB.
constexpr int64_t kMaxLaterPicturePixels = int64_t{8192} * 4352;

// A converter of pictures of one size and format into the video's words.
struct Scaler {
  SwsContext* sws = nullptr;
  int width = 0, height = 0, format = -1;
};
// Converters kept per video. A stream may switch back and forth between a few sizes (a
// recording of an adaptive stream, a damaged one); with one converter each switch built a new
// one, and building one costs more than converting a picture (a picture 121968 pixels wide took
// 1.2 ms to convert, nearly all of it the converter's filters).
constexpr int kKeptScalers = 4;

}  // namespace

struct qvPlatformVideo {
  qvDecoderIo io{};
  AVIOContext* avio = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  qvPicturePool* pictures = nullptr;  // the video decoder's buffers
  AVCodecContext* audio = nullptr;
  AVPacket* packet = nullptr;
  int videoIndex = -1, audioIndex = -1;
  double origin = 0.0;        // the first picture's time in the file, seconds
  double frameSeconds = 0.0;  // one picture's time
  int32_t width = 0, height = 0;
  bool eof = false;
  double dropBefore = -1.0;   // after a seek: pictures that end before it are dropped
  uint32_t pendingBytes = 0;  // compressed bytes sent since the last picture
  // Converting, on the engine's video server.
  std::mutex scaleLock;
  Scaler scalers[kKeptScalers];      // the most recently used first
  std::vector<uint32_t> paddedRows;  // pictures whose rows are not whole blocks (see the convert)
  // Sound, on the engine's audio server.
  std::mutex soundLock;
  SwrContext* swr = nullptr;
  AVFrame* soundFrame = nullptr;
  int32_t rate = 0, channels = 0;
};

namespace {

double Seconds(const qvPlatformVideo* v, int64_t ts, int index) {
  if (ts == AV_NOPTS_VALUE) return -1.0;
  const AVRational tb = v->format->streams[index]->time_base;
  return std::max(0.0, double(ts) * tb.num / tb.den - v->origin);
}

int OpenCodec(AVStream* stream, const AVCodec* decoder, qvPicturePool* pictures,
              AVCodecContext** out) {
  *out = Av().avcodec_alloc_context3(decoder);
  if (*out == nullptr || Av().avcodec_parameters_to_context(*out, stream->codecpar) < 0) return -1;
  if (pictures != nullptr) {
    (*out)->thread_count = 0;  // as many as there are cores
    AttachPicturePool(pictures, *out);
    // Pictures above this are refused before any of their memory is taken, and the decoder
    // skips them. FFmpeg checks the width rounded up to its widest stride alignment.
    const int64_t opened = (int64_t{stream->codecpar->width} + 63) / 64 * 64 *
                           std::max(int64_t{stream->codecpar->height}, int64_t{0});
    (*out)->max_pixels = std::max(kMaxLaterPicturePixels, opened);
  }
  return Av().avcodec_open2(*out, decoder, nullptr) < 0 ? -1 : 0;
}

int MakeResampler(qvPlatformVideo* v) {
  AVChannelLayout out{};
  Av().av_channel_layout_default(&out, v->channels);
  AVChannelLayout in{};
  if (Av().av_channel_layout_copy(&in, &v->audio->ch_layout) < 0 ||
      in.order == AV_CHANNEL_ORDER_UNSPEC) {
    Av().av_channel_layout_uninit(&in);
    Av().av_channel_layout_default(&in, v->audio->ch_layout.nb_channels);
  }
  int r = Av().swr_alloc_set_opts2(&v->swr, &out, AV_SAMPLE_FMT_S16, v->rate, &in,
                                   v->audio->sample_fmt, v->audio->sample_rate, 0, nullptr);
  Av().av_channel_layout_uninit(&in);
  Av().av_channel_layout_uninit(&out);
  return r < 0 || Av().swr_init(v->swr) < 0 ? -1 : 0;
}

int32_t OpenStreams(qvPlatformVideo* v, qvPlatformVideoFacts* facts, int32_t* stage) {
  *stage = kStageIo;
  if (v->io.seek(v->io.handle, 0, 0) < 0) return ERR_LOADVIDEO;
  switch (OpenFfmpegInput(&v->io, kPlatformVideoContainers, &v->avio, &v->format)) {
    case FfmpegInput::kOpen:
      break;
    case FfmpegInput::kNoMemory:
      return ERR_MEM;
    case FfmpegInput::kNoIo:
      return ERR_DIRECTSHOW;
    case FfmpegInput::kUnknown:
      return ERR_LOADVIDEO;
  }
  *stage = kStageStreamInfo;
  if (Av().avformat_find_stream_info(v->format, nullptr) < 0) return ERR_DIRECTSHOW;
  const AVCodec* decoder = nullptr;
  v->videoIndex = Av().av_find_best_stream(v->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (v->videoIndex < 0 || decoder == nullptr) return ERR_LOADVIDEO;
  AVStream* stream = v->format->streams[v->videoIndex];
  *stage = kStageVideoCodec;
  v->pictures = CreatePicturePool();
  if (v->pictures == nullptr) return ERR_MEM;
  if (OpenCodec(stream, decoder, v->pictures, &v->video) != 0) return ERR_DIRECTSHOW;
  v->width = v->video->width;
  v->height = v->video->height;
  if (v->width < 1 || v->height < 1) return ERR_DIRECTSHOW;
  // Time 0 is the first picture's: a sound that starts a little earlier (an encoder's priming)
  // must not shift every picture's time.
  if (stream->start_time != AV_NOPTS_VALUE) {
    v->origin = double(stream->start_time) * stream->time_base.num / stream->time_base.den;
  } else if (v->format->start_time != AV_NOPTS_VALUE) {
    v->origin = double(v->format->start_time) / AV_TIME_BASE;
  }
  const AVRational rate = Av().av_guess_frame_rate(v->format, stream, nullptr);
  v->frameSeconds = rate.num > 0 && rate.den > 0 ? double(rate.den) / rate.num : 0.04;
  const double duration = v->format->duration != AV_NOPTS_VALUE
                              ? double(v->format->duration) / AV_TIME_BASE
                              : 0.0;
  facts->width = v->width;
  facts->height = v->height;
  facts->durationMs = static_cast<int32_t>(std::clamp(duration * 1000.0, 0.0, 2147483647.0));
  facts->frameCount = stream->nb_frames > 0
                          ? static_cast<int32_t>(std::min<int64_t>(stream->nb_frames, INT32_MAX))
                          : static_cast<int32_t>(std::clamp(std::lround(duration / v->frameSeconds),
                                                            0L, long{INT32_MAX}));
  facts->seekable = v->io.size >= 0;

  const AVCodec* soundDecoder = nullptr;
  v->audioIndex = Av().av_find_best_stream(v->format, AVMEDIA_TYPE_AUDIO, -1, v->videoIndex,
                                           &soundDecoder, 0);
  if (v->audioIndex >= 0 && soundDecoder != nullptr) {
    *stage = kStageCodec;
    if (OpenCodec(v->format->streams[v->audioIndex], soundDecoder, nullptr, &v->audio) != 0) {
      return ERR_DIRECTSHOW;
    }
    v->rate = v->audio->sample_rate;
    v->channels = std::min(v->audio->ch_layout.nb_channels, 2);
    *stage = kStageResampler;
    if (v->rate <= 0 || v->channels <= 0 || MakeResampler(v) != 0) return ERR_DIRECTSHOW;
    facts->channels = v->channels;
    facts->frequency = v->rate;
  } else {
    v->audioIndex = -1;
  }
  *stage = 0;
  v->packet = Av().av_packet_alloc();
  v->soundFrame = Av().av_frame_alloc();
  if (v->packet == nullptr || v->soundFrame == nullptr) return ERR_MEM;
  return 0;
}

}  // namespace

int32_t OpenPlatformVideo(const qvDecoderIo& io, qvPlatformVideo** out,
                          qvPlatformVideoFacts* facts) {
  *out = nullptr;
  *facts = qvPlatformVideoFacts{};
  if (LoadFfmpegVideo() == nullptr) {
    SetErrorNumber(kStageIo);
    return ERR_DIRECTSHOW;
  }
  static const bool quiet = [] {
    Av().av_log_set_level(AV_LOG_QUIET);
    return true;
  }();
  (void)quiet;
  auto* v = new (std::nothrow) qvPlatformVideo;
  if (v == nullptr) return ERR_MEM;
  v->io = io;
  int32_t stage = 0;
  const int32_t code = OpenStreams(v, facts, &stage);
  if (code != 0) {
    ClosePlatformVideo(v);
    *facts = qvPlatformVideoFacts{};
    if (code == ERR_DIRECTSHOW) SetErrorNumber(stage);
    return code;
  }
  *out = v;
  return 0;
}

void ClosePlatformVideo(qvPlatformVideo* v) {
  if (v == nullptr) return;
  for (Scaler& scaler : v->scalers) Av().sws_freeContext(scaler.sws);
  Av().swr_free(&v->swr);
  Av().av_frame_free(&v->soundFrame);
  Av().av_packet_free(&v->packet);
  Av().avcodec_free_context(&v->video);
  // After the decoder, which gives its pictures back as it goes.
  ClosePicturePool(v->pictures);
  Av().avcodec_free_context(&v->audio);
  if (v->format != nullptr) Av().avformat_close_input(&v->format);
  if (v->avio != nullptr) {
    Av().av_freep(&v->avio->buffer);
    Av().avio_context_free(&v->avio);
  }
  delete v;
}

int32_t ReadPlatformVideoPacket(qvPlatformVideo* v, qvPlatformPacket* out) {
  for (;;) {
    AVFrame* frame = Av().av_frame_alloc();
    if (frame == nullptr) return ERR_MEM;
    const int r = Av().avcodec_receive_frame(v->video, frame);
    if (r == 0) {
      const double stamp = Seconds(v, frame->best_effort_timestamp, v->videoIndex);
      // A picture that ends at or before a seek's target is not the one showing there.
      if (v->dropBefore >= 0.0 && stamp >= 0.0 && stamp + v->frameSeconds <= v->dropBefore + 1e-6) {
        Av().av_frame_free(&frame);
        continue;
      }
      v->dropBefore = -1.0;
      *out = {frame, std::max(v->pendingBytes, kPictureQueueBytes), 0, stamp};
      v->pendingBytes = 0;
      return 0;
    }
    Av().av_frame_free(&frame);
    if (r != AVERROR(EAGAIN)) return -1;  // drained, or a decoder that fails ends the video
    if (v->eof) {
      Av().avcodec_send_packet(v->video, nullptr);
      continue;
    }
    if (Av().av_read_frame(v->format, v->packet) < 0) {
      v->eof = true;
      continue;
    }
    const int index = v->packet->stream_index;
    if (index == v->videoIndex) {
      v->pendingBytes += static_cast<uint32_t>(std::max(v->packet->size, 0));
      Av().avcodec_send_packet(v->video, v->packet);  // a damaged packet is skipped
      Av().av_packet_unref(v->packet);
      continue;
    }
    if (index == v->audioIndex) {
      const double stamp = Seconds(v, v->packet->pts, index);
      if (v->dropBefore < 0.0 || stamp < 0.0 || stamp + 1e-6 >= v->dropBefore) {
        AVPacket* sound = Av().av_packet_alloc();
        if (sound == nullptr) {
          Av().av_packet_unref(v->packet);
          return ERR_MEM;
        }
        Av().av_packet_move_ref(sound, v->packet);
        *out = {sound, static_cast<uint32_t>(std::max(sound->size, 1)), 1, stamp};
        return 0;
      }
    }
    Av().av_packet_unref(v->packet);
  }
}

void FreePlatformVideoPacket(qvPlatformVideo*, qvPlatformPacket* packet) {
  if (packet->kind == 0) {
    auto* frame = static_cast<AVFrame*>(packet->data);
    Av().av_frame_free(&frame);
  } else {
    auto* sound = static_cast<AVPacket*>(packet->data);
    Av().av_packet_free(&sound);
  }
  packet->data = nullptr;
}

int32_t ConvertPlatformVideoFrame(qvPlatformVideo* v, const qvPlatformPacket& packet,
                                  uint32_t* pixels, double* timeStamp) {
  const auto* frame = static_cast<const AVFrame*>(packet.data);
  if (packet.kind != 0 || frame == nullptr) return ERR_WRONGUSAGE;
  std::lock_guard<std::mutex> hold(v->scaleLock);
  // Pictures of another size (a stream that changes size) are scaled to the video's. A converter
  // is made only for pictures of a size and format none of the kept ones converts: FFmpeg's
  // cached context never matches a BGR0 destination (it keeps it as BGRA), so it rebuilt the
  // converter for every picture.
  Scaler* const first = v->scalers;
  Scaler* const end = first + kKeptScalers;
  Scaler* found = std::find_if(first, end, [frame](const Scaler& s) {
    return s.sws != nullptr && s.width == frame->width && s.height == frame->height &&
           s.format == frame->format;
  });
  if (found == end) {
    found = end - 1;  // the least recently used, or an empty place
    Av().sws_freeContext(found->sws);
    *found = Scaler{};
    found->sws = Av().sws_getContext(frame->width, frame->height,
                                     static_cast<AVPixelFormat>(frame->format), v->width, v->height,
                                     AV_PIX_FMT_BGR0, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (found->sws == nullptr) return ERR_MEM;
    found->width = frame->width;
    found->height = frame->height;
    found->format = frame->format;
    ++gScalersMade;
  }
  std::rotate(first, found, found + 1);
  SwsContext* const sws = first->sws;
  // FFmpeg's vector converters write whole blocks of 16 pixels a row: on a row of another width
  // they write past its end (past the picture on the last row), or, when the stride has no room
  // for the last block, leave the row's last pixels unconverted. Such pictures are converted
  // into rows padded to whole blocks and copied.
  const int paddedWidth = (v->width + kPixelBlock - 1) / kPixelBlock * kPixelBlock;
  uint32_t* into = pixels;
  if (paddedWidth != v->width) {
    try {
      v->paddedRows.resize(size_t(paddedWidth) * size_t(v->height));
    } catch (const std::bad_alloc&) {
      return ERR_MEM;  // on the video server's thread: an escaping exception would end the player
    }
    into = v->paddedRows.data();
  }
  uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(into), nullptr, nullptr, nullptr};
  int strides[4] = {paddedWidth * 4, 0, 0, 0};
  if (Av().sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides) <= 0) {
    return ERR_MEM;
  }
  if (into != pixels) {
    for (int y = 0; y < v->height; ++y) {
      std::memcpy(pixels + size_t(y) * size_t(v->width), into + size_t(y) * size_t(paddedWidth),
                  size_t(v->width) * 4);
    }
  }
  *timeStamp = packet.timeStamp;
  return 0;
}

bool GetPlatformVideoPlanes(const qvPlatformPacket& packet, qvPlatformPicturePlanes* out) {
  const auto* frame = static_cast<const AVFrame*>(packet.data);
  if (packet.kind != 0 || frame == nullptr || frame->format != AV_PIX_FMT_YUV420P ||
      frame->color_range == AVCOL_RANGE_JPEG || frame->width < 1 || frame->height < 1) {
    return false;
  }
  for (int i = 0; i < 3; ++i) {
    if (frame->data[i] == nullptr) return false;
    out->planes[i] = frame->data[i];
    out->strides[i] = frame->linesize[i];
  }
  out->width = frame->width;
  out->height = frame->height;
  return true;
}

int32_t DecodePlatformVideoSound(qvPlatformVideo* v, const qvPlatformPacket& packet, int16_t* out,
                                 uint32_t capacity, uint32_t* bytes) {
  *bytes = 0;
  if (packet.kind != 1 || v->audio == nullptr) return ERR_WRONGUSAGE;
  std::lock_guard<std::mutex> hold(v->soundLock);
  Av().avcodec_send_packet(v->audio, static_cast<const AVPacket*>(packet.data));
  const uint32_t frameBytes = uint32_t(v->channels) * 2;
  while (Av().avcodec_receive_frame(v->audio, v->soundFrame) == 0) {
    const int room = static_cast<int>((capacity - *bytes) / frameBytes);
    auto* at = reinterpret_cast<uint8_t*>(out) + *bytes;
    int got = room > 0 ? Av().swr_convert(v->swr, &at, room,
                                          const_cast<const uint8_t**>(v->soundFrame->extended_data),
                                          v->soundFrame->nb_samples)
                       : 0;
    Av().av_frame_unref(v->soundFrame);
    if (got > 0) *bytes += uint32_t(got) * frameBytes;
  }
  return 0;
}

int32_t SeekPlatformVideo(qvPlatformVideo* v, int64_t ms) {
  const AVRational tb = v->format->streams[v->videoIndex]->time_base;
  const double target = double(std::max<int64_t>(ms, 0)) / 1000.0;
  const auto ts = static_cast<int64_t>(std::floor((target + v->origin) * tb.den / tb.num));
  if (Av().av_seek_frame(v->format, v->videoIndex, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
      Av().av_seek_frame(v->format, v->videoIndex, 0, AVSEEK_FLAG_BACKWARD) < 0) {
    return ERR_SEEK;
  }
  Av().avcodec_flush_buffers(v->video);
  v->eof = false;
  v->pendingBytes = 0;
  v->dropBefore = target;
  return 0;
}

void FlushPlatformVideoSound(qvPlatformVideo* v) {
  if (v->audio == nullptr) return;
  std::lock_guard<std::mutex> hold(v->soundLock);
  Av().avcodec_flush_buffers(v->audio);
}

int64_t GetVideoScalersMade() { return gScalersMade.load(); }

}  // namespace qv
