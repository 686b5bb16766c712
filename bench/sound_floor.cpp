// The floor of bench/sound_process.sh: the least a program does to play an MP3 file through one
// SDL audio device of 1024 frames at 48000 Hz with FFmpeg. FFmpeg and SDL are linked (loaded
// before any thread starts); the main thread decodes and converts to the device's rate and format
// straight into a 500 ms ring, sleeping until the device has drained half of it; the device's
// callback copies from the ring, silence where it runs dry. It ends once the ring is heard whole.
//   sound_floor FILE
#include <SDL.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr size_t kRingFrames = kRate / 2;

struct Ring {
  std::mutex lock;
  std::condition_variable room;  // half of the ring free, or all of it heard
  std::vector<int16_t> values = std::vector<int16_t>(2 * kRingFrames);
  uint64_t written = 0, read = 0;  // frames
  bool signalled = false;
};

Ring gRing;

void Pull(void*, Uint8* stream, int len) {
  auto* out = reinterpret_cast<int16_t*>(stream);
  size_t frames = static_cast<size_t>(len) / 4;
  std::lock_guard<std::mutex> g(gRing.lock);
  size_t n = std::min<uint64_t>(frames, gRing.written - gRing.read);
  for (size_t i = 0; i < n; i++) {
    size_t at = (gRing.read + i) % kRingFrames;
    out[2 * i] = gRing.values[2 * at];
    out[2 * i + 1] = gRing.values[2 * at + 1];
  }
  std::memset(out + 2 * n, 0, (frames - n) * 4);
  gRing.read += n;
  if (!gRing.signalled && gRing.written - gRing.read <= kRingFrames / 2) {
    gRing.signalled = true;
    gRing.room.notify_one();
  }
}

// Writes all of `frames` into the ring, waiting for room.
void Put(const int16_t* values, size_t frames) {
  std::unique_lock<std::mutex> g(gRing.lock);
  while (frames > 0) {
    size_t room = kRingFrames - (gRing.written - gRing.read);
    if (room == 0) {
      gRing.signalled = false;
      gRing.room.wait(g, [] { return gRing.signalled; });
      continue;
    }
    size_t n = std::min(room, frames);
    for (size_t i = 0; i < n; i++) {
      size_t at = (gRing.written + i) % kRingFrames;
      gRing.values[2 * at] = values[2 * i];
      gRing.values[2 * at + 1] = values[2 * i + 1];
    }
    gRing.written += n;
    values += 2 * n;
    frames -= n;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sound_floor FILE\n");
    return 2;
  }
  // A quit from the terminal ends it at once, as it ends the player.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_AUDIO) != 0) return 1;
  SDL_AudioSpec want{}, have{};
  want.freq = kRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = Pull;
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) return 1;

  av_log_set_level(AV_LOG_ERROR);
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, argv[1], nullptr, nullptr) < 0) return 1;
  if (avformat_find_stream_info(format, nullptr) < 0) return 1;
  int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return 1;
  const AVCodecParameters* parameters = format->streams[index]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  if (avcodec_parameters_to_context(context, parameters) < 0) return 1;
  if (avcodec_open2(context, codec, nullptr) < 0) return 1;
  SwrContext* swr = nullptr;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, kRate, &context->ch_layout,
                          context->sample_fmt, context->sample_rate, 0, nullptr) < 0 ||
      swr_init(swr) < 0) {
    return 1;
  }

  // A first piece decoded before the device starts, as a player would.
  SDL_PauseAudioDevice(device, 0);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<int16_t> converted;
  auto drain = [&] {
    while (avcodec_receive_frame(context, frame) == 0) {
      int most = swr_get_out_samples(swr, frame->nb_samples);
      converted.resize(2 * static_cast<size_t>(std::max(most, 0)));
      auto* out = reinterpret_cast<uint8_t*>(converted.data());
      int got = swr_convert(swr, &out, most, const_cast<const uint8_t**>(frame->extended_data),
                            frame->nb_samples);
      if (got > 0) Put(converted.data(), static_cast<size_t>(got));
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index && avcodec_send_packet(context, packet) == 0) drain();
    av_packet_unref(packet);
  }
  avcodec_send_packet(context, nullptr);
  drain();

  // Until the device has taken the last frame.
  {
    std::unique_lock<std::mutex> g(gRing.lock);
    while (gRing.read < gRing.written) {
      gRing.signalled = false;
      gRing.room.wait(g, [] { return gRing.signalled; });
    }
  }
  SDL_CloseAudioDevice(device);
  av_frame_free(&frame);
  av_packet_free(&packet);
  swr_free(&swr);
  avcodec_free_context(&context);
  avformat_close_input(&format);
  SDL_Quit();
  return 0;
}
