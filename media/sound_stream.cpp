// Sound streams: detection, the IFF 8SVX, IFF 16SV and RIFF WAVE readers, decoded files and the
// custom stream that the script feeds.
#include "media/sound_stream.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "base/errors.h"
#include "core/plugins.h"
#include "core/vfile.h"
#include "media/pcm_sample.h"
#include "media/tracker.h"
#include "platform/audio_decoder.h"
#include "platform/sync.h"

namespace qv {

namespace {

// True only when all four id bytes came.
bool ReadId(qvFile* file, char id[4]) { return ReadFileQ(file, id, 4) == 4; }

// Bytes of the file from `offset` to its end (0 when unknown or past it).
int64_t BytesAfter(qvFile* file, int64_t offset) {
  // An unknown length is negative. Offsets at or past the end give 0.
  if (file->length < 0 || offset >= file->length) return 0;
  return file->length - offset;
}

// The chunk walk shared by 8SVX and 16SV, from offset 12 on: the voice header, then chunks up to
// "BODY". Sizes of odd length are followed by a pad byte.
bool OpenIff(qvFile* file, qvSampleStream* s, int bits) {
  // Header checks: the size word at offset 16 must be 20, the frequency is a big-endian 16-bit
  // value at offset 32, and the byte at offset 35 must be 0. The chunk walk then starts at offset
  // 40.
  SeekFileQ(file, 16, kSeekStart);
  if (ReadU32BE(file) != 20) return false;
  SeekFileQ(file, 32, kSeekStart);
  uint32_t frequency = ReadU16BE(file);
  SeekFileQ(file, 35, kSeekStart);
  int compression = ReadByteQ(file);
  if (compression != 0) return false;
  int64_t pos = 40;
  // Holds the last CHAN value seen. A value of 6 makes the body stereo; any other value makes it
  // mono.
  uint32_t chan = 0;
  while (true) {
    SeekFileQ(file, pos, kSeekStart);
    char id[4];
    if (!ReadId(file, id)) return false;
    uint8_t sizeBytes[4];
    if (ReadFileQ(file, sizeBytes, 4) != 4) return false;
    // Chunk sizes are big-endian.
    uint32_t size = (uint32_t{sizeBytes[0]} << 24) | (uint32_t{sizeBytes[1]} << 16) |
                    (uint32_t{sizeBytes[2]} << 8) | sizeBytes[3];
    pos += 8;
    if (std::memcmp(id, "BODY", 4) == 0) {
      int channels = chan == 6 ? 2 : 1;
      int64_t avail = BytesAfter(file, pos);
      // The body is cut to what the file holds. A BODY claiming 100000 bytes with only 60000 left
      // gives 60000, which is 15000 frames at frame size 4.
      int64_t body = std::min<int64_t>(size, avail);
      int frameSize = channels * bits / 8;
      s->bits = bits;
      s->channels = channels;
      s->frameSize = frameSize;
      // 16-bit values are flagged signed. 8-bit values get no flag because ReadIffFrames adds 128
      // to them as it reads.
      s->flags = bits == 16 ? kPcmSigned : 0;
      s->frequency = static_cast<int32_t>(frequency);
      s->compression = 0;
      s->frames = body / frameSize;
      s->framesOpened = s->frames;
      s->dataOffset = pos;
      s->dataSize = s->frames * frameSize;
      s->position = 0;
      return true;
    }
    if (std::memcmp(id, "CHAN", 4) == 0 && size >= 4) chan = ReadU32BE(file);
    // Odd sizes skip a pad byte, so size 7 advances 8 past the chunk header. A chunk running past
    // a known end fails the open; with an unknown length the walk goes on until a read fails.
    pos += int64_t{size} + (size & 1);
    if (file->length >= 0 && pos > file->length) return false;
  }
}

// Reads `frames` frames of a left-then-right IFF body into interleaved order; returns the frames
// that came.
int32_t ReadIffFrames(qvSampleStream* s, uint8_t* out, int32_t frames, bool* end) {
  // The request is clamped to the frames left, and end is set only when the request reached past
  // them.
  int64_t left = std::max<int64_t>(s->frames - s->position, 0);
  if (frames > left) {
    frames = static_cast<int32_t>(left);
    if (end) *end = true;
  }
  if (frames <= 0) return 0;
  int bytesPerValue = s->bits / 8;
  size_t run = static_cast<size_t>(frames) * static_cast<size_t>(bytesPerValue);
  // Mono data is already in frame order and is read straight into out.
  if (s->channels == 1) {
    SeekFileQ(s->file, s->dataOffset + s->position * bytesPerValue, kSeekStart);
    size_t got = ReadFileQ(s->file, out, run);
    frames = static_cast<int32_t>(got / static_cast<size_t>(bytesPerValue));
  } else {
    // Stereo bodies hold every left value followed by every right value. Each channel is read into
    // staging and spread to alternate slots of out, so frame i's left value lands at slot 2i and
    // its right value at slot 2i+1.
    try {
      if (s->staging.size() < run) s->staging.resize(run);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    for (int ch = 0; ch < 2; ch++) {
      // Channel ch starts ch × frames values into the body, offset by the current position.
      int64_t offset = s->dataOffset + (ch * s->frames + s->position) * bytesPerValue;
      SeekFileQ(s->file, offset, kSeekStart);
      size_t got = ReadFileQ(s->file, s->staging.data(), run);
      // A short read is zero-filled instead of leaving old staging bytes.
      if (got < run) std::memset(s->staging.data() + got, 0, run - got);
      for (int32_t i = 0; i < frames; i++) {
        for (int b = 0; b < bytesPerValue; b++) {
          out[(2 * i + ch) * bytesPerValue + b] =
              s->staging[static_cast<size_t>(i) * bytesPerValue + b];
        }
      }
    }
  }
  // 8-bit values get 128 added with wrap-around, and 16-bit values swap their two bytes so the
  // big-endian file values come out low byte first.
  size_t values = static_cast<size_t>(frames) * static_cast<size_t>(s->channels);
  if (s->bits == 8) {
    for (size_t i = 0; i < values; i++) out[i] = static_cast<uint8_t>(out[i] + 128);
  } else {
    for (size_t i = 0; i < values; i++) std::swap(out[2 * i], out[2 * i + 1]);
  }
  return frames;
}

// WAVE data is already interleaved. Only whole frames are counted, so a trailing partial frame is
// dropped.
int32_t ReadWaveFrames(qvSampleStream* s, uint8_t* out, int32_t frames, bool* end) {
  int64_t left = std::max<int64_t>(s->frames - s->position, 0);
  if (frames > left) {
    frames = static_cast<int32_t>(left);
    if (end) *end = true;
  }
  if (frames <= 0) return 0;
  SeekFileQ(s->file, s->dataOffset + s->position * s->frameSize, kSeekStart);
  size_t got = ReadFileQ(s->file, out, static_cast<size_t>(frames) * s->frameSize);
  return static_cast<int32_t>(got / static_cast<size_t>(s->frameSize));
}

// Copies queued frames in order under the lock, skipping nodes already done and resuming partly
// read nodes at consumed. A node with null data marks the end: it is marked done, end is set, and
// what was copied so far is returned.
int32_t ReadCustomFrames(qvSampleStream* s, uint8_t* out, int32_t frames, bool* end) {
  qvCustomStream* c = s->custom;
  int32_t done = 0;
  EnterLock(c->lock);
  for (qvMusicBufferNode* n = c->head; n != nullptr && done < frames; n = n->next) {
    if (n->done) continue;
    if (n->data == nullptr) {
      n->done = true;
      LeaveLock(c->lock);
      if (end) *end = true;
      return done;
    }
    // Bounded by both what remains in the node and what remains of the request.
    uint32_t take = std::min<uint32_t>(n->frames - n->consumed,
                                       static_cast<uint32_t>(frames - done));
    std::memcpy(out + static_cast<size_t>(done) * c->frameSize,
                n->data + static_cast<size_t>(n->consumed) * c->frameSize,
                static_cast<size_t>(take) * c->frameSize);
    n->consumed += take;
    done += static_cast<int32_t>(take);
    if (n->consumed == n->frames) n->done = true;
  }
  LeaveLock(c->lock);
  // Starved: only what is queued. Padding the rest with silence would put that silence ahead of
  // the script's next block; the player asks again soon, and the output plays silence by itself
  // only while nothing is there.
  return done;
}

// Each node is one malloc block with its data after the header, so one free releases both.
void FreeNodes(qvMusicBufferNode* n) {
  while (n != nullptr) {
    qvMusicBufferNode* next = n->next;
    std::free(n);
    n = next;
  }
}

// Decoder read callback: a plain read on the qvFile passed as handle.
int32_t DecoderRead(void* handle, uint8_t* buffer, int32_t size) {
  return static_cast<int32_t>(
      ReadFileQ(static_cast<qvFile*>(handle), buffer, static_cast<size_t>(size)));
}

// Whence 0 counts from the start, 1 from the current position, and anything else from the end,
// which needs a known length. A target before 0 or past a known end answers -1 without moving;
// otherwise the new position is returned.
int64_t DecoderSeek(void* handle, int64_t offset, int whence) {
  auto* f = static_cast<qvFile*>(handle);
  int64_t target;
  if (whence == 0) {
    target = offset;
  } else if (whence == 1) {
    target = f->position + offset;
  } else {
    if (f->length < 0) return -1;
    target = f->length + offset;
  }
  if (target < 0 || (f->length >= 0 && target > f->length)) return -1;
  SeekFileQ(f, target, kSeekStart);
  return f->position;
}

}  // namespace

// Needs at least 12 bytes. FORM with 8SVX or 16SV at offset 8, or RIFF with WAVE at offset 8,
// selects a reader; anything else answers 0.
int32_t DetectSampleStream(const uint8_t* head, size_t size) {
  if (size < 12) return 0;
  if (std::memcmp(head, "FORM", 4) == 0) {
    if (std::memcmp(head + 8, "8SVX", 4) == 0) return kStream8svx;
    if (std::memcmp(head + 8, "16SV", 4) == 0) return kStream16sv;
  } else if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
    return kStreamWave;
  }
  return 0;
}

bool Open8svxFile(qvFile* file, qvSampleStream* stream) { return OpenIff(file, stream, 8); }
bool Open16svFile(qvFile* file, qvSampleStream* stream) { return OpenIff(file, stream, 16); }

// Walks RIFF chunks from offset 12. The fmt chunk must be exactly 16 bytes with format 1 and 8 or
// 16 bits; a channel count of 2 is stereo and any other count is mono. A data chunk met before fmt
// fails, because frequency and bits are still 0.
bool OpenWaveFile(qvFile* file, qvSampleStream* s) {
  int64_t pos = 12;
  int32_t channels = 0, bits = 0;
  uint32_t frequency = 0;
  while (true) {
    SeekFileQ(file, pos, kSeekStart);
    char id[4];
    uint8_t sizeBytes[4];
    if (!ReadId(file, id) || ReadFileQ(file, sizeBytes, 4) != 4) return false;
    // Chunk sizes are little-endian here.
    uint32_t size = sizeBytes[0] | (uint32_t{sizeBytes[1]} << 8) | (uint32_t{sizeBytes[2]} << 16) |
                    (uint32_t{sizeBytes[3]} << 24);
    pos += 8;
    if (std::memcmp(id, "fmt ", 4) == 0) {
      if (size != 16) return false;
      if (ReadU16LE(file) != 1) return false;
      channels = ReadU16LE(file) == 2 ? 2 : 1;
      frequency = ReadU32LE(file);
      // Skips the 6 bytes that lie between the frequency and the bits field.
      SeekFileQ(file, 6, kSeekCurrent);
      bits = ReadU16LE(file);
      if (bits != 8 && bits != 16) return false;
    } else if (std::memcmp(id, "data", 4) == 0) {
      // A frequency above 0x7FFFFFFF would not fit the int32_t field.
      if (frequency == 0 || bits == 0 || frequency > 0x7FFFFFFF) return false;
      int frameSize = bits * channels / 8;
      // As with IFF, the data is cut to the bytes the file really holds.
      int64_t data = std::min<int64_t>(size, BytesAfter(file, pos));
      s->bits = bits;
      s->channels = channels;
      s->frameSize = frameSize;
      s->flags = bits == 16 ? kPcmSigned : 0;
      s->frequency = static_cast<int32_t>(frequency);
      s->frames = data / frameSize;
      s->framesOpened = s->frames;
      s->dataOffset = pos;
      s->dataSize = s->frames * frameSize;
      s->position = 0;
      return true;
    }
    // Odd sizes skip a pad byte, the same as in IFF.
    pos += int64_t{size} + (size & 1);
    if (file->length >= 0 && pos > file->length) return false;
  }
}

namespace {

// The sound plugins in list order: the first that opens the file makes it a plugin stream. The
// layout is checked as the mixer needs it; a plugin that describes another is passed over.
bool OpenPluginStream(const char* name, qvSampleStream* s) {
  // Only records with a loaded handle that declares the sound capability are tried.
  for (const qvPluginRecord* r = FirstPluginRecord(); r != nullptr; r = r->next) {
    if (r->handle == nullptr || (r->handle->capabilities & QV_CAP_SOUND) == 0) continue;
    const qvPluginInfo* info = r->handle->info;
    qvStreamFacts facts{};
    void* stream = info->openStream(name, &facts);
    if (stream == nullptr) continue;
    // A stream the mixer cannot take is closed at once, and the search moves to the next plugin.
    if ((facts.channels != 1 && facts.channels != 2) || (facts.bits != 8 && facts.bits != 16) ||
        facts.frequency == 0) {
      info->closeStream(stream);
      continue;
    }
    s->type = kStreamPlugin;
    s->plugin = info;
    s->pluginStream = stream;
    s->bits = static_cast<int32_t>(facts.bits);
    s->channels = static_cast<int32_t>(facts.channels);
    s->frameSize = s->bits / 8 * s->channels;
    // Only the big-endian and signed bits of the plugin's flags are kept, and the frequency is
    // clipped to INT32_MAX.
    s->flags = facts.flags & (kPcmBigEndian | kPcmSigned);
    s->frequency = static_cast<int32_t>(std::min<uint32_t>(facts.frequency, INT32_MAX));
    s->frames = facts.frames;
    s->framesOpened = facts.frames;
    s->dataSize = int64_t{facts.frames} * s->frameSize;
    s->seekable = (facts.flags & QV_STREAM_SEEKABLE) != 0;
    s->code = GetPcmFormatCode(s->bits, s->channels, s->flags);
    return true;
  }
  return false;
}

}  // namespace

// Tries the plugins first, which open the file by name. Next come the built-in readers, chosen
// from the first 64 bytes. The platform decoder is tried last. On success *out owns the stream; on
// failure nothing stays open and *out is null.
int32_t OpenSampleFile(const char* name, bool music, qvSampleStream** out) {
  *out = nullptr;
  SetErrorString(GetDisplayName(name));
  qvFile* file = OpenFileQ(name, kFileRead);
  if (file == nullptr) return ERR_READFILE;
  auto* s = new (std::nothrow) qvSampleStream{};
  if (s == nullptr) {
    CloseFileQ(file);
    return ERR_MEM;
  }
  // Defaults to seekable. Plugin streams replace this with their own flag; the built-in readers
  // keep it.
  s->seekable = true;
  s->music = music;
  if (OpenPluginStream(name, s)) {
    // The plugin reads the file itself.
    CloseFileQ(file);
    *out = s;
    return 0;
  }
  s->file = file;
  uint8_t head[64] = {};
  size_t got = ReadFileQ(file, head, sizeof head);
  s->type = DetectSampleStream(head, got);
  bool known = false;
  switch (s->type) {
    case kStream8svx:
      known = Open8svxFile(file, s);
      break;
    case kStream16sv:
      known = Open16svFile(file, s);
      break;
    case kStreamWave:
      known = OpenWaveFile(file, s);
      break;
    default:
      break;
  }
  if (known) {
    s->code = GetPcmFormatCode(s->bits, s->channels, s->flags);
    *out = s;
    return 0;
  }
  // Undetected files, and detected ones whose reader rejected the header, go to the decoder from
  // the start with their length.
  SeekFileQ(file, 0, kSeekStart);
  qvDecoderIo io{file, DecoderRead, DecoderSeek, file->length};
  qvDecoderFormat format{};
  int32_t code = OpenAudioDecoder(io, music, &s->decoder, &format);
  if (code != 0) {
    CloseFileQ(file);
    delete s;
    SetErrorString(GetDisplayName(name));
    return code;
  }
  s->type = kStreamDecoded;
  // Decoded audio is always 16-bit signed at the decoder's channel count. A negative frame count
  // means the length is unknown and gives dataSize -1.
  s->bits = 16;
  s->channels = format.channels;
  s->frameSize = 2 * format.channels;
  s->flags = kPcmSigned;
  s->frequency = format.rate;
  s->frames = format.frames;
  s->framesOpened = format.frames;
  s->dataSize = format.frames < 0 ? -1 : format.frames * s->frameSize;
  s->bitRate = format.bitRate;
  s->code = GetPcmFormatCode(16, format.channels, kPcmSigned);
  *out = s;
  return 0;
}

// Clears end first. A null stream or a request of zero frames or fewer reads nothing, and an
// unknown type gives 0. The position then advances by the frames that came, and the last counts in
// frames and bytes are recorded.
int32_t ReadSampleStream(qvSampleStream* s, void* buffer, int32_t frames, bool* end) {
  if (end) *end = false;
  if (s == nullptr || frames <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t got = 0;
  switch (s->type) {
    case kStream8svx:
    case kStream16sv:
      got = ReadIffFrames(s, out, frames, end);
      break;
    case kStreamWave:
      got = ReadWaveFrames(s, out, frames, end);
      break;
    case kStreamDecoded:
      got = ReadAudioDecoder(s->decoder, reinterpret_cast<int16_t*>(out), frames, end);
      break;
    case kStreamCustom:
      got = ReadCustomFrames(s, out, frames, end);
      break;
    case kStreamPlugin: {
      // The plugin reports the frames it delivered and an end flag. Delivered frames are capped at
      // the request.
      qvStreamRead read{out, static_cast<uint32_t>(frames), 0, 0};
      s->plugin->streamSamples(s->pluginStream, &read);
      got = static_cast<int32_t>(std::min(read.delivered, static_cast<uint32_t>(frames)));
      if (end != nullptr && read.end != 0) *end = true;
      break;
    }
    case kStreamModule:
      MixTrackerAudio(s->module, reinterpret_cast<int16_t*>(out), frames);
      got = frames;  // a module loops forever
      break;
    default:
      break;
  }
  s->position += got;
  s->lastFrames = got;
  s->lastBytes = got * s->frameSize;
  return got;
}

// Negative frames are ignored. File streams move only within their frames, decoded streams only
// when the decoder agrees, and plugin streams always record the frame.
void SeekSampleStream(qvSampleStream* s, int64_t frame) {
  if (s == nullptr || frame < 0) return;
  switch (s->type) {
    case kStream8svx:
    case kStream16sv:
    case kStreamWave:
      if (frame < s->frames) s->position = frame;
      break;
    case kStreamDecoded:
      if (SeekAudioDecoder(s->decoder, frame) == 0) s->position = frame;
      break;
    case kStreamPlugin:
      s->plugin->seekStream(s->pluginStream, static_cast<uint32_t>(frame));
      s->position = frame;
      break;
    case kStreamModule:
      // The replayer has no time axis: only the start is a place to go to. Parsing again undoes
      // the funk effect's writes into the module's copy.
      if (frame == 0) {
        ParseTrackerModule(s->moduleImage.data(), s->moduleImage.size(), s->module);
        s->position = 0;
      }
      break;
    default:
      break;
  }
  // seekTime follows the requested frame even when the stream did not move: frame 66150 at 44100
  // Hz gives 1 second and 500000 microseconds.
  if (s->frequency > 0) {
    s->seekTime.seconds = static_cast<uint32_t>(frame / s->frequency);
    s->seekTime.micros = static_cast<uint32_t>((frame % s->frequency) * 1000000 / s->frequency);
  }
}

// Null does nothing. Otherwise it releases whichever parts exist, including the custom queue's
// nodes and its lock, and then the stream itself.
void CloseSampleStream(qvSampleStream* s) {
  if (s == nullptr) return;
  if (s->pluginStream) s->plugin->closeStream(s->pluginStream);
  if (s->decoder) CloseAudioDecoder(s->decoder);
  delete s->module;
  if (s->file) CloseFileQ(s->file);
  if (s->custom) {
    FreeNodes(s->custom->head);
    DeleteLock(s->custom->lock);
    delete s->custom;
  }
  delete s;
}

// Null for a null stream or an unknown type. Plugin streams answer with the plugin's own name.
const char* GetSampleFormatName(const qvSampleStream* s) {
  if (s == nullptr) return nullptr;
  switch (s->type) {
    case kStream8svx:
      return "IFF 8SVX";
    case kStream16sv:
      return "IFF 16SV";
    case kStreamWave:
      return "RIFF WAVE";
    case kStreamDecoded:
      return "DirectShow stream";
    case kStreamPlugin:
      return s->plugin->getFormatName(s->pluginStream);
    case kStreamCustom:
      return "Custom stream";
    case kStreamModule:
      return "Protracker";
    default:
      return nullptr;
  }
}

// Takes the image by value. A parse failure frees the module and returns the parse error. The
// stream owns both the module and the image and renders 16-bit signed stereo at
// kTrackerOutputRate, with unknown length and no seeking.
int32_t OpenModuleStream(std::vector<uint8_t> image, qvSampleStream** out) {
  *out = nullptr;
  auto* m = new (std::nothrow) qvTrackerModule{};
  if (m == nullptr) return ERR_MEM;
  int32_t err = ParseTrackerModule(image.data(), image.size(), m);
  if (err != 0) {
    delete m;
    return err;
  }
  auto* s = new (std::nothrow) qvSampleStream{};
  if (s == nullptr) {
    delete m;
    return ERR_MEM;
  }
  s->type = kStreamModule;
  s->module = m;
  s->moduleImage = std::move(image);
  s->bits = 16;
  s->channels = 2;
  s->frameSize = 4;
  s->flags = kPcmSigned;
  s->frequency = kTrackerOutputRate;
  s->code = GetPcmFormatCode(16, 2, kPcmSigned);
  s->dataSize = -1;
  s->frames = -1;
  s->framesOpened = -1;
  s->music = true;
  s->seekable = false;
  *out = s;
  return 0;
}

// A failed allocation or lock frees both parts and answers ERR_MEM or ERR_SEMAPHORE. The layout
// comes from the format code. The stream has unknown length, cannot seek and counts as music.
int32_t CreateCustomStream(qvScriptState* L, int32_t frequency, int32_t code,
                           qvSampleStream** out) {
  *out = nullptr;
  auto* s = new (std::nothrow) qvSampleStream{};
  auto* c = new (std::nothrow) qvCustomStream{};
  if (s == nullptr || c == nullptr) {
    delete s;
    delete c;
    return ERR_MEM;
  }
  c->lock = CreateLock();
  if (c->lock == nullptr) {
    delete s;
    delete c;
    return ERR_SEMAPHORE;
  }
  c->L = L;
  c->frequency = frequency;
  c->channels = PcmChannels(code);
  c->bits = PcmBits(code);
  c->frameSize = GetPcmFrameSize(code);
  c->code = code;
  s->custom = c;
  s->type = kStreamCustom;
  s->bits = c->bits;
  s->channels = c->channels;
  s->frameSize = c->frameSize;
  // Signed for 16-bit codes and for the two signed 8-bit codes; other 8-bit codes are unsigned.
  s->flags = c->bits == 16 || code == kPcm8MonoSigned || code == kPcm8StereoSigned ? kPcmSigned : 0;
  s->frequency = frequency;
  s->frames = -1;
  s->framesOpened = -1;
  s->dataSize = -1;
  s->code = code;
  s->seekable = false;
  s->music = true;
  *out = s;
  return 0;
}

// Copies the frames into a single malloc block: 1000 frames at frame size 4 take the node header
// plus 4000 bytes. Null data queues a zero-frame end marker, which ReadCustomFrames turns into
// end. The frames are added to queued, a running total.
int32_t QueueCustomFrames(qvSampleStream* s, const void* data, uint32_t frames) {
  qvCustomStream* c = s->custom;
  size_t bytes = data ? static_cast<size_t>(frames) * c->frameSize : 0;
  auto* n = static_cast<qvMusicBufferNode*>(std::malloc(sizeof(qvMusicBufferNode) + bytes));
  if (n == nullptr) return ERR_MEM;
  n->next = nullptr;
  n->data = data ? reinterpret_cast<uint8_t*>(n + 1) : nullptr;
  if (data) std::memcpy(n->data, data, bytes);
  n->bytes = static_cast<uint32_t>(bytes);
  n->consumed = 0;
  n->frames = data ? frames : 0;
  n->done = false;
  EnterLock(c->lock);
  // Under the lock, finished nodes are freed here, and only from the head, before the new node is
  // appended at the tail.
  while (c->head != nullptr && c->head->done) {
    qvMusicBufferNode* dead = c->head;
    c->head = dead->next;
    std::free(dead);
  }
  qvMusicBufferNode** tail = &c->head;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = n;
  c->queued += n->frames;
  LeaveLock(c->lock);
  return 0;
}

// Sums the unread frames of the nodes not yet done, under the lock.
int64_t CustomFramesLeft(qvSampleStream* s) {
  qvCustomStream* c = s->custom;
  int64_t left = 0;
  EnterLock(c->lock);
  for (qvMusicBufferNode* n = c->head; n != nullptr; n = n->next) {
    if (!n->done) left += n->frames - n->consumed;
  }
  LeaveLock(c->lock);
  return left;
}

// Empties the whole queue under the lock. queued keeps its running total.
void ClearCustomStream(qvSampleStream* s) {
  qvCustomStream* c = s->custom;
  EnterLock(c->lock);
  FreeNodes(c->head);
  c->head = nullptr;
  LeaveLock(c->lock);
}

}  // namespace qv
