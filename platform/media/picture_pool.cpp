#include "platform/media/picture_pool.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/memory.h"
#include "platform/video_decoder.h"

namespace qv {

namespace {

const qvFfmpeg& Av() { return *LoadFfmpeg(); }

// Planes start on this boundary, the widest any of FFmpeg's vector code reads at once.
constexpr size_t kPlaneAlign = 64;
// Behind each plane, as FFmpeg's own pool leaves: motion compensation and vector loops read a
// little past a plane's last row.
constexpr size_t kPlanePadding = 16 + kPlaneAlign - 1;
// Blocks from this size are mapped in huge pages; smaller ones come from the C heap.
constexpr size_t kMappedBytes = size_t(1) << 20;

std::atomic<int64_t> gBlocksMade{0}, gBlocksAlive{0};

size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

}  // namespace

struct qvPictureBlock {
  qvPicturePool* pool = nullptr;
  uint8_t* memory = nullptr;
  size_t bytes = 0;
};

struct qvPicturePool {
  std::mutex lock;
  int holders = 1;  // the decoder's, and one per block lent out
  bool closed = false;
  // The layout of the pictures last asked for; `served` false when the pool leaves them to
  // FFmpeg.
  int format = -1, width = 0, height = 0;
  bool served = false;
  int linesize[4] = {};
  size_t offset[4] = {};
  bool plane[4] = {};
  size_t bytes = 0;
  std::vector<qvPictureBlock*> idle;  // returned blocks of `bytes` bytes
};

namespace {

qvPictureBlock* MakeBlock(qvPicturePool* pool, size_t bytes) {
  auto* block = new (std::nothrow) qvPictureBlock;
  if (block == nullptr) return nullptr;
  block->pool = pool;
  block->bytes = bytes;
  // Either way the block starts cleared: mapped pages come zeroed from the kernel, without a
  // pass over them; the heap's may hold anything the process freed.
  if (bytes >= kMappedBytes) {
    block->memory = static_cast<uint8_t*>(MapBlock(bytes));
  } else {
    block->memory = static_cast<uint8_t*>(std::aligned_alloc(kPlaneAlign, bytes));
    if (block->memory != nullptr) std::memset(block->memory, 0, bytes);
  }
  if (block->memory == nullptr) {
    delete block;
    return nullptr;
  }
  ++gBlocksMade;
  ++gBlocksAlive;
  return block;
}

void FreeBlock(qvPictureBlock* block) {
  if (block->bytes >= kMappedBytes) {
    UnmapBlock(block->memory, block->bytes);
  } else {
    std::free(block->memory);
  }
  --gBlocksAlive;
  delete block;
}

// FFmpeg's own rules for the layout: the decoder's aligned size, the width widened until every
// line is a multiple of the decoder's stride alignment (lines are never aligned one by one: some
// decoders count on the chroma lines being half the luma's). False for pictures left to FFmpeg.
bool MakeLayout(qvPicturePool* pool, AVCodecContext* decoder, const AVFrame* frame) {
  const auto format = static_cast<AVPixelFormat>(frame->format);
  const AVPixFmtDescriptor* desc = Av().av_pix_fmt_desc_get(format);
  constexpr uint64_t kLeftToFfmpeg = AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL |
                                     AV_PIX_FMT_FLAG_BITSTREAM;
  if (desc == nullptr || (desc->flags & kLeftToFfmpeg) != 0) return false;
  if (frame->width < 1 || frame->height < 1) return false;
  int w = frame->width, h = frame->height;
  int strideAlign[AV_NUM_DATA_POINTERS] = {};
  Av().avcodec_align_dimensions2(decoder, &w, &h, strideAlign);
  int linesize[4] = {};
  for (;;) {
    if (w <= 0 || Av().av_image_fill_linesizes(linesize, format, w) < 0) return false;
    bool aligned = true;
    for (int i = 0; i < 4; ++i) {
      aligned = aligned && (strideAlign[i] <= 0 || linesize[i] % strideAlign[i] == 0);
    }
    if (aligned) break;
    w += w & ~(w - 1);  // the lowest bit set doubles
  }
  ptrdiff_t lines[4];
  for (int i = 0; i < 4; ++i) lines[i] = linesize[i];
  size_t sizes[4] = {};
  if (Av().av_image_fill_plane_sizes(sizes, format, h, lines) < 0) return false;
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    pool->linesize[i] = linesize[i];
    pool->plane[i] = sizes[i] > 0;
    pool->offset[i] = at;
    if (sizes[i] > 0) at += RoundUp(sizes[i] + kPlanePadding, kPlaneAlign);
  }
  pool->bytes = at;
  return at > 0;
}

void ReturnBlock(void* opaque, uint8_t*) {
  auto* block = static_cast<qvPictureBlock*>(opaque);
  qvPicturePool* pool = block->pool;
  bool kept, last;
  {
    std::lock_guard<std::mutex> hold(pool->lock);
    // A block of another layout (the stream changed size) serves no further picture.
    kept = !pool->closed && block->bytes == pool->bytes;
    if (kept) {
      try {
        pool->idle.push_back(block);
      } catch (const std::bad_alloc&) {
        kept = false;
      }
    }
    last = --pool->holders == 0;
  }
  if (!kept) FreeBlock(block);
  if (last) delete pool;
}

int GetPictureBuffer(AVCodecContext* decoder, AVFrame* frame, int flags) {
  auto* pool = static_cast<qvPicturePool*>(decoder->opaque);
  if (pool == nullptr || (decoder->codec->capabilities & AV_CODEC_CAP_DR1) == 0 ||
      decoder->hw_frames_ctx != nullptr) {
    return Av().avcodec_default_get_buffer2(decoder, frame, flags);
  }
  qvPictureBlock* block = nullptr;
  std::vector<qvPictureBlock*> stale;
  int linesize[4];
  size_t offset[4], bytes = 0;
  bool plane[4], served;
  {
    std::lock_guard<std::mutex> hold(pool->lock);
    if (frame->format != pool->format || frame->width != pool->width ||
        frame->height != pool->height) {
      pool->format = frame->format;
      pool->width = frame->width;
      pool->height = frame->height;
      pool->served = MakeLayout(pool, decoder, frame);
      stale.swap(pool->idle);
    }
    served = pool->served;
    if (served) {
      if (!pool->idle.empty()) {
        block = pool->idle.back();
        pool->idle.pop_back();
      }
      std::memcpy(linesize, pool->linesize, sizeof linesize);
      std::memcpy(offset, pool->offset, sizeof offset);
      std::memcpy(plane, pool->plane, sizeof plane);
      bytes = pool->bytes;
      ++pool->holders;
    }
  }
  for (qvPictureBlock* b : stale) FreeBlock(b);
  if (!served) return Av().avcodec_default_get_buffer2(decoder, frame, flags);
  if (block == nullptr) block = MakeBlock(pool, bytes);
  AVBufferRef* ref = block != nullptr ? Av().av_buffer_create(block->memory, block->bytes,
                                                              &ReturnBlock, block, 0)
                                      : nullptr;
  if (ref == nullptr) {
    if (block != nullptr) {
      ReturnBlock(block, nullptr);
    } else {
      std::lock_guard<std::mutex> hold(pool->lock);
      --pool->holders;  // the decoder's own holds it above zero
    }
    return AVERROR(ENOMEM);
  }
  frame->buf[0] = ref;
  for (int i = 0; i < 4; ++i) {
    frame->data[i] = plane[i] ? block->memory + offset[i] : nullptr;
    frame->linesize[i] = plane[i] ? linesize[i] : 0;
  }
  frame->extended_data = frame->data;
  return 0;
}

}  // namespace

qvPicturePool* CreatePicturePool() { return new (std::nothrow) qvPicturePool; }

void AttachPicturePool(qvPicturePool* pool, AVCodecContext* decoder) {
  if (pool == nullptr) return;
  decoder->opaque = pool;
  decoder->get_buffer2 = &GetPictureBuffer;
#if LIBAVCODEC_VERSION_MAJOR < 60
  // Pictures asked for by the decoder's threads are then served on those threads; otherwise
  // each request waits for the thread that feeds the decoder to pass by.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  decoder->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
}

void ClosePicturePool(qvPicturePool* pool) {
  if (pool == nullptr) return;
  std::vector<qvPictureBlock*> idle;
  bool last;
  {
    std::lock_guard<std::mutex> hold(pool->lock);
    pool->closed = true;
    idle.swap(pool->idle);
    last = --pool->holders == 0;
  }
  for (qvPictureBlock* b : idle) FreeBlock(b);
  if (last) delete pool;
}

qvPictureBlockCounts GetPictureBlockCounts() { return {gBlocksMade.load(), gBlocksAlive.load()}; }

}  // namespace qv
