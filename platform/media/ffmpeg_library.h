// FFmpeg's libraries, loaded on the first use instead of at start-up: linked directly they pull
// in well over a hundred shared libraries whose loading and symbol binding cost every applet tens
// of milliseconds before its first line, sound or not. Only the decoder calls through this table.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/audio_decoder.h"

namespace qv {

// Every FFmpeg function the decoders call: X(function).
#define QV_FFMPEG_FUNCTIONS(X)     \
  X(av_buffer_create)              \
  X(av_channel_layout_copy)        \
  X(av_channel_layout_default)     \
  X(av_channel_layout_uninit)      \
  X(av_find_best_stream)           \
  X(av_frame_alloc)                \
  X(av_frame_free)                 \
  X(av_frame_unref)                \
  X(av_free)                       \
  X(av_guess_frame_rate)           \
  X(av_freep)                      \
  X(av_image_fill_linesizes)       \
  X(av_image_fill_plane_sizes)     \
  X(av_log_set_level)              \
  X(av_malloc)                     \
  X(av_packet_alloc)               \
  X(av_packet_free)                \
  X(av_packet_move_ref)            \
  X(av_packet_unref)               \
  X(av_pix_fmt_desc_get)           \
  X(av_read_frame)                 \
  X(av_rescale)                    \
  X(av_rescale_q)                  \
  X(av_seek_frame)                 \
  X(av_strdup)                     \
  X(avcodec_align_dimensions2)     \
  X(avcodec_alloc_context3)        \
  X(avcodec_default_get_buffer2)   \
  X(avcodec_flush_buffers)         \
  X(avcodec_free_context)          \
  X(avcodec_open2)                 \
  X(avcodec_parameters_to_context) \
  X(avcodec_receive_frame)         \
  X(avcodec_send_packet)           \
  X(avformat_alloc_context)        \
  X(avformat_close_input)          \
  X(avformat_find_stream_info)     \
  X(avformat_open_input)           \
  X(avio_alloc_context)            \
  X(avio_context_free)             \
  X(swr_alloc_set_opts2)           \
  X(swr_convert)                   \
  X(swr_free)                      \
  X(swr_get_out_samples)           \
  X(swr_init)

// The picture scaler's, which only video needs.
#define QV_FFMPEG_SCALER_FUNCTIONS(X) \
  X(sws_freeContext)                  \
  X(sws_getContext)                   \
  X(sws_scale)

struct qvFfmpeg {
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument names a member
#define QV_FFMPEG_MEMBER(name) decltype(&::name) name;
  QV_FFMPEG_FUNCTIONS(QV_FFMPEG_MEMBER)
  QV_FFMPEG_SCALER_FUNCTIONS(QV_FFMPEG_MEMBER)
#undef QV_FFMPEG_MEMBER
};

// The functions, the libraries loaded on the first call (any thread; later calls return the same
// table at once); null when a library or a function is missing, then on every call. The scaler's
// functions stay null: sound is decoded without its library.
const qvFfmpeg* LoadFfmpeg();
// The same with the scaler's functions too, its library loaded on the first call.
const qvFfmpeg* LoadFfmpegVideo();

// Opening a file the player hands over as a container of FFmpeg's.
enum class FfmpegInput { kOpen, kNoMemory, kNoIo, kUnknown };

// Opens the bytes of `io` (from where it stands; the caller seeks to 0) as one of the containers
// named in `formats` (a comma list), through the loaded functions: a container that would open
// further files by name (a playlist, an image sequence) is refused them, since a file handed to
// the player must never make it read another. *avio and *format hold what was made, also after a
// failure (null where nothing is); the caller frees them as it frees an open input.
FfmpegInput OpenFfmpegInput(qvDecoderIo* io, const char* formats, AVIOContext** avio,
                            AVFormatContext** format);

}  // namespace qv
