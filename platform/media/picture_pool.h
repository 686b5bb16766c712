// The memory of a video decoder's pictures. FFmpeg's own pool gives every new picture buffer
// freshly mapped memory that it clears: with the pictures the engine reads ahead, the decoder's
// threads and its reference pictures, some fifty 1080p pictures are alive at once, 160 MB
// faulted in 4 KiB at a time and written twice before the first is shown. This pool keeps one
// block per picture with all its planes, made of whole huge pages (a 1080p picture faults twice,
// not 770 times), and lends a block returned by a shown picture to the next one as it stands:
// the decoder writes the picture over it.
#pragma once

#include "platform/media/ffmpeg_library.h"

namespace qv {

struct qvPicturePool;

// A pool for one decoder; null without memory.
qvPicturePool* CreatePicturePool();
// Makes the pool the decoder's buffer source: call before avcodec_open2. The decoder falls back
// on FFmpeg's own buffers for pictures the pool does not serve (hardware frames, palettes,
// decoders that allocate their pictures themselves).
void AttachPicturePool(qvPicturePool* pool, AVCodecContext* decoder);
// Call after the decoder is freed. Blocks still held by pictures stay valid until the last
// reference to them goes; the pool ends with the last of them.
void ClosePicturePool(qvPicturePool* pool);

}  // namespace qv
