// A cache of FFmpeg's large memory blocks for the FFmpeg fuzz target, kept between inputs so that
// each input does not map, fault in and unmap them afresh under the sanitizer. Only in the fuzz
// binary: it replaces the sanitizer's posix_memalign, realloc and free for blocks that libavutil
// asks for; the player never has it. See ffmpeg_block_cache.cpp.
#pragma once

namespace qv::fuzz {

// Serves FFmpeg's blocks of 128 KiB and more from the cache from now on; `codeInLibavutil` is
// the address of any function of the libavutil that FFmpeg's other libraries use. Returns false
// (and caches nothing) when that library cannot be found. Call once, before the first input.
bool CacheFfmpegLargeBlocks(const void* codeInLibavutil);

}  // namespace qv::fuzz
