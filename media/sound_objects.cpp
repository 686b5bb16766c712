// Samples and music as script objects, the playing and paused music, and the runtime's hooks.
#include "media/sound_objects.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "core/events.h"
#include "core/vfile.h"
#include "media/audio_channels.h"
#include "media/pcm_sample.h"
#include "media/sound_stream.h"
#include "media/tracker.h"

namespace qv {

namespace {

// Tag values that HandleSoundTag answers from the attribute setter. kTickSlot is the tick timer
// slot held while fed music plays.
constexpr uint32_t kTagNoSound = 3;
constexpr uint32_t kTagSoundValue = 4;
constexpr uint32_t kTagSampleLoop = 13;
constexpr uint32_t kTagSampleEnd = 14;
constexpr uint32_t kTagMusicEnd = 19;
constexpr uint32_t kTagVideoEnd = 24;
constexpr int kTickSlot = 0;

// The module's single shared state: the two object lists registered with the runtime, the playing
// and paused music, the device flags, and the script state and fill runner used from the event and
// reap paths. OpenSoundObjects and FreeAllSounds reset all of it at once.
struct SoundState {
  qvObjectHeader* samples = nullptr;
  qvObjectHeader* musics = nullptr;
  // At most one music is the playing one. paused names the music that StopPlayingMusic left
  // paused; starting any music or closing that one clears it.
  qvMusic* playing = nullptr;
  qvMusic* paused = nullptr;
  // Set by the no-sound tag or by a failed open in EnsureAudioDevice; once set, EnsureAudioDevice
  // fails without trying the device again.
  bool unavailable = false;
  intptr_t deviceValue = 0;
  // True while the fill handler runs, through RunFillMusicHandler or the event sources'
  // musicCallback hook. Starting, stopping, and closing the playing fed music all answer
  // ERR_NOCALLBACK meanwhile.
  bool insideCallback = false;
  // Mirrors whether the tick slot is held, so SetTick acquires or releases only on a change.
  bool tickHeld = false;
  // The last script state seen by StartMusic or RunFillMusicHandler. ReapEndedMusic has no state
  // passed in and uses this one to give back the tick when fed music ends.
  qvScriptState* L = nullptr;
  qvFillMusicRunner fillRunner = nullptr;
  void* fillContext = nullptr;
};
SoundState gs;

// Setter hook: answers 1 for a tag it takes and 0 otherwise, leaving the rest to other handlers.
// The event tags switch a named sound event on for a nonzero value and off for zero.
int HandleSoundTag(void*, uint32_t tag, intptr_t value) {
  switch (tag) {
    case kTagNoSound:
      gs.unavailable = value != 0;
      return 1;
    case kTagSoundValue:
      gs.deviceValue = value;
      return 1;
    case kTagSampleLoop:
      EnableSoundEvent("onsampleloop", value != 0);
      return 1;
    case kTagSampleEnd:
      EnableSoundEvent("onsampleend", value != 0);
      return 1;
    case kTagMusicEnd:
      EnableSoundEvent("onmusicend", value != 0);
      return 1;
    case kTagVideoEnd:
      EnableSoundEvent("onvideoend", value != 0);
      return 1;
    default:
      return 0;
  }
}

}  // namespace

// Answers one or two words for a sample's attribute, or 0 for a tag it does not serve.
int SampleAttributeWords(const qvSample* s, uint32_t tag, intptr_t* out) {
  {
    const qvPcmSample* pcm = s->pcm;
    switch (tag) {
      case 8:
        *out = PcmToScriptFormat(s->code);
        return 1;
      // Example: 44100 bytes at frame size 2 are 22050 frames, which at 22050 Hz gives 1000.0,
      // answered as 1000.
      case 9: {
        // Whole frames, then milliseconds truncated.
        uint32_t frames = s->bytes / static_cast<uint32_t>(pcm->frameSize);
        *out = static_cast<intptr_t>(static_cast<double>(frames) / s->frequency * 1000.0);
        return 1;
      }
      case 10:
        *out = s->frequency;
        return 1;
      // Both words stay -1 unless the device is open and GetSampleChannelPosition writes them.
      case 17: {
        int32_t ms = -1, passes = -1;
        if (IsAudioDeviceOpen()) GetSampleChannelPosition(pcm, &ms, &passes);
        out[0] = ms;
        out[1] = passes;
        return 1;
      }
      case 25:
        *out = pcm->frames;
        return 1;
      default:
        return 0;
    }
  }
  return 0;
}

// Module music answers only what a tracker stream has: a fixed name and rate, its stream's format,
// -1 for the time-based tags, and 0 for seekable. Other music answers from its stream and from
// MusicLengthMs, MusicPositionMs and MusicBitRate.
int MusicAttributeWords(const qvMusic* m, uint32_t tag, intptr_t* out) {
  {
    if (m->kind == kMusicModule) {
      switch (tag) {
        case 18:
          // The name goes to the second word, as it does for stream music; out[0] is left
          // untouched.
          out[1] = reinterpret_cast<intptr_t>("Protracker");
          return 1;
        case 21:
          *out = kTrackerOutputRate;
          return 1;
        case 22:
          *out = PcmToScriptFormat(m->stream->code);
          return 1;
        case 15:
        case 16:
        case 20:
          *out = -1;  // no time axis
          return 1;
        case 26:
          *out = 0;  // the replayer only starts over
          return 1;
        default:
          return 0;
      }
    }
    switch (tag) {
      case 15:
        *out = MusicLengthMs(m);
        return 1;
      case 16:
        *out = MusicPositionMs(m);
        return 1;
      case 18:
        // For plugin streams this is the plugin's own name, and it is null for a stream of unknown
        // type.
        out[1] = reinterpret_cast<intptr_t>(GetSampleFormatName(m->stream));
        return 1;
      case 20:
        *out = MusicBitRate(m);
        return 1;
      case 21:
        *out = m->stream->frequency;
        return 1;
      case 22:
        *out = PcmToScriptFormat(m->stream->code);
        return 1;
      case 26:
        *out = m->seekable ? 1 : 0;
        return 1;
      default:
        return 0;
    }
  }
  return 0;
}

// The attribute query passes the object's id as context; the answer goes to out[0] (and out[1]).
int GetSoundAttribute(void* context, uint32_t tag, intptr_t* out) {
  // Only tags 8 to 26 belong to sound objects. The id is tried as a sample first, so when both
  // lists hold it, the sample answers.
  if (context == nullptr || tag < 8 || tag > 26) return 0;
  qvObjectId id = *static_cast<const qvObjectId*>(context);
  if (const qvSample* s = FindSample(id)) return SampleAttributeWords(s, tag, out);
  if (const qvMusic* m = FindMusic(id)) return MusicAttributeWords(m, tag, out);
  return 0;
}

namespace {

// Event source: returns how many frames are missing from one second of queued fed music, and 0
// when at least a second is queued or no fed music plays. Example: at 22050 Hz with 5000 frames
// left it asks for 17050. It fills in the music's id and the stream's running total of queued
// frames.
int32_t MusicBufferNeed(qvObjectId* id, int32_t* count) {
  // Reaping first means a fed music whose stream already ended is no longer playing and is not
  // asked for more.
  ReapEndedMusic();
  qvMusic* m = gs.playing;
  if (m == nullptr || !m->custom) return 0;
  int64_t left = CustomFramesLeft(m->stream);
  int32_t frequency = m->stream->frequency;
  if (left >= frequency) return 0;
  *id = {m->header.id, m->header.handle};
  *count = static_cast<int32_t>(m->stream->custom->queued);
  return static_cast<int32_t>(frequency - left);
}

// Event source: reaps ended music before handing out the next sound event, so the playing state
// matches the events seen.
int NextSoundEvent(int32_t* type, qvObjectId* id, int32_t* time, int32_t* starts) {
  ReapEndedMusic();
  return GetSoundEvent(type, id, time, starts);
}

// Closes the stream before freeing the record. The shown callers stop its channel first:
// CloseMusic directly, FreeAllSounds through ShutdownAudio.
void FreeMusicRecord(qvScriptState* L, qvMusic* m) {
  CloseSampleStream(m->stream);
  FreeObjectData(L, &m->header);
  delete m;
}

// Walks to the tail so each list keeps creation order.
void Append(qvObjectHeader** list, qvObjectHeader* h) {
  while (*list) list = &(*list)->next;
  *list = h;
}

// Walks the links by address so the head needs no special case; answers false when h is not in the
// list.
bool Unlink(qvObjectHeader** list, qvObjectHeader* h) {
  for (; *list; list = &(*list)->next) {
    if (*list == h) {
      *list = h->next;
      return true;
    }
  }
  return false;
}

// Acquires or releases the tick slot only on a change. When acquiring fails, tickHeld stays false
// and the next call tries again.
void SetTick(qvScriptState* L, bool on) {
  if (on == gs.tickHeld) return;
  if (on) {
    if (AcquireTickTimer(L, kTickSlot) == 0) gs.tickHeld = true;
  } else {
    ReleaseTickTimer(L, kTickSlot);
    gs.tickHeld = false;
  }
}

}  // namespace

// Starts from an empty state, then registers both lists, the setter, the getter and the attributes
// in that order, stopping at the first error. It hooks the event sources before audio is
// initialised, and the result of InitAudio is returned.
int32_t OpenSoundObjects() {
  gs = SoundState{};
  int32_t err = RegisterObjectList(&gs.samples);
  if (err == 0) err = RegisterObjectList(&gs.musics);
  if (err == 0) err = AddSetAttrHandler(HandleSoundTag);
  if (err == 0) err = AddGetAttrHandler(GetSoundAttribute);
  if (err == 0) err = RegisterSoundAttributes();
  if (err != 0) return err;
  // Reads the current sources and replaces only the three sound entries, keeping the others.
  qvEventSources sources = GetEventSources();
  sources.musicBufferNeed = MusicBufferNeed;
  sources.soundEvent = NextSoundEvent;
  sources.musicCallback = SetInsideMusicCallback;
  SetEventSources(&sources);
  return InitAudio();
}

// Stops the playing music's channel and the sample channels without freeing anything, and does
// nothing with the device closed. A paused music stays recorded as paused.
void StopAllSounds() {
  if (!IsAudioDeviceOpen()) return;
  if (gs.playing && gs.playing->stream) {
    int32_t pass;
    int64_t pos;
    StopStreamChannel(gs.playing->stream, false, &pass, &pos);
    gs.playing = nullptr;
  }
  StopSampleChannels(nullptr);
}

// Teardown order matters: channels stop and audio shuts down before any sample or stream is freed.
// Then both lists are emptied from the head, the tick is given back, the state is reset and the
// sound event sources are unhooked.
void FreeAllSounds(qvScriptState* L) {
  StopAllSounds();
  ShutdownAudio();  // every channel stops before its sample or stream goes
  while (gs.samples) {
    auto* s = reinterpret_cast<qvSample*>(gs.samples);
    gs.samples = s->header.next;
    FreePcmSample(s->pcm);
    FreeObjectData(L, &s->header);
    delete s;
  }
  while (gs.musics) {
    auto* m = reinterpret_cast<qvMusic*>(gs.musics);
    gs.musics = m->header.next;
    FreeMusicRecord(L, m);
  }
  // Releasing needs a script state; either way, the reset right after clears tickHeld.
  if (gs.tickHeld && L) ReleaseTickTimer(L, kTickSlot);
  gs = SoundState{};
  qvEventSources sources = GetEventSources();
  sources.musicBufferNeed = nullptr;
  sources.soundEvent = nullptr;
  sources.musicCallback = nullptr;
  SetEventSources(&sources);
}

bool IsSoundUnavailable() { return gs.unavailable; }

// Opens the device on demand. A single failure marks sound unavailable, and every later call
// returns false at once.
bool EnsureAudioDevice() {
  if (gs.unavailable) return false;
  if (OpenAudioDevice() != 0) {
    gs.unavailable = true;
    return false;
  }
  return true;
}

qvSample* FindSample(qvObjectId id) {
  return reinterpret_cast<qvSample*>(FindObject(kObjectSample, id));
}

// When nothing is found, an id with a handle answers ERR_FINDARRAY; a numbered id records its
// number with SetErrorNumber and answers ERR_FINDSAMPLE.
int32_t FindSampleOrError(qvObjectId id, qvSample** out) {
  *out = FindSample(id);
  if (*out) return 0;
  if (id.handle) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return ERR_FINDSAMPLE;
}

// Takes ownership of pcm and frees it here if the record cannot be allocated. A numbered id first
// frees any sample with that number, stopping its channels. An automatic id gets number 0 and the
// record's own address as handle. Volume starts at 64 and panning at 128.
int32_t AddSample(qvScriptState* L, qvOptionalId id, qvPcmSample* pcm, int32_t frequency,
                  int32_t code, qvSample** out) {
  if (!id.automatic && FindSample({id.number, nullptr})) FreeSample(L, {id.number, nullptr});
  auto* s = new (std::nothrow) qvSample{};
  if (s == nullptr) {
    FreePcmSample(pcm);
    return ERR_MEM;
  }
  s->header.type = kObjectSample;
  s->header.id = id.automatic ? 0 : id.number;
  s->header.handle = id.automatic ? s : nullptr;
  s->pcm = pcm;
  s->volume = 64;
  s->panning = 128;
  s->frequency = frequency;
  s->code = code;
  // Cached byte size that the length attribute divides back into frames.
  s->bytes = pcm->frames * static_cast<uint32_t>(pcm->frameSize);
  Append(&gs.samples, &s->header);
  *out = s;
  return 0;
}

// Channels playing this pcm are stopped before the record is unlinked and freed.
int32_t FreeSample(qvScriptState* L, qvObjectId id) {
  qvSample* s;
  int32_t err = FindSampleOrError(id, &s);
  if (err != 0) return err;
  StopSampleChannels(s->pcm);
  Unlink(&gs.samples, &s->header);
  FreePcmSample(s->pcm);
  FreeObjectData(L, &s->header);
  delete s;
  return 0;
}

qvMusic* FindMusic(qvObjectId id) {
  return reinterpret_cast<qvMusic*>(FindObject(kObjectMusic, id));
}

int32_t FindMusicOrError(qvObjectId id, qvMusic** out) {
  *out = FindMusic(id);
  if (*out) return 0;
  if (id.handle) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return ERR_FINDMUSIC;
}

namespace {

// Only builds the record. Callers append it once it exists and close the stream themselves on
// null. A numbered id closes any music with that number first. Defaults are volume 64, times 1,
// pass 1, and seekable as the stream says.
qvMusic* NewMusic(qvScriptState* L, qvOptionalId id, qvSampleStream* stream) {
  if (!id.automatic && FindMusic({id.number, nullptr})) CloseMusic(L, {id.number, nullptr});
  auto* m = new (std::nothrow) qvMusic{};
  if (m == nullptr) return nullptr;
  m->header.type = kObjectMusic;
  m->header.id = id.automatic ? 0 : id.number;
  m->header.handle = id.automatic ? m : nullptr;
  m->stream = stream;
  m->kind = kMusicStream;
  m->volume = 64;
  m->times = 1;
  m->pass = 1;
  m->seekable = stream->seekable;
  return m;
}

}  // namespace

// The display name is set as the error string first, so every error below carries it. A file whose
// four bytes at offset 1080 read "M.K." is read whole into memory as a module. Anything else is
// closed and reopened through OpenSampleFile as streamed music.
int32_t OpenMusic(qvScriptState* L, qvOptionalId id, const char* file, qvMusic** out) {
  SetErrorString(GetDisplayName(file));
  qvFile* f = OpenFileQ(file, kFileRead);
  if (f == nullptr) return ERR_READFILE;
  char tag[4] = {};
  SeekFileQ(f, 1080, kSeekStart);
  // A file too short to reach those bytes fails the read and takes the stream path.
  bool module = ReadFileQ(f, tag, 4) == 4 && std::memcmp(tag, "M.K.", 4) == 0;
  if (module) {
    // The replayer works on the whole file, kept to start over.
    int64_t size = f->length;
    std::vector<uint8_t> image;
    try {
      image.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
    } catch (const std::bad_alloc&) {
      CloseFileQ(f);
      return ERR_MEM;
    }
    SeekFileQ(f, 0, kSeekStart);
    size_t got = ReadFileQ(f, image.data(), image.size());
    CloseFileQ(f);
    if (got != image.size()) return ERR_READ;
    qvSampleStream* stream = nullptr;
    // The image moves into the stream, which keeps it for starting over.
    int32_t err = OpenModuleStream(std::move(image), &stream);
    if (err != 0) return err;
    qvMusic* m = NewMusic(L, id, stream);
    if (m == nullptr) {
      CloseSampleStream(stream);
      return ERR_MEM;
    }
    m->kind = kMusicModule;
    m->times = 0;
    Append(&gs.musics, &m->header);
    *out = m;
    return 0;
  }
  CloseFileQ(f);
  qvSampleStream* stream = nullptr;
  int32_t err = OpenSampleFile(file, true, &stream);
  // The sample opener's ERR_OPENSOUND is reported as an unknown music format.
  if (err == ERR_OPENSOUND) return ERR_UNKNOWNMUSFMT;
  if (err != 0) return err;
  qvMusic* m = NewMusic(L, id, stream);
  if (m == nullptr) {
    CloseSampleStream(stream);
    return ERR_MEM;
  }
  Append(&gs.musics, &m->header);
  *out = m;
  return 0;
}

// Fed music is a custom stream that the script fills through the fill handler. It is never
// seekable and is marked custom, so playing it holds the tick and raises buffer requests.
int32_t CreateFedMusic(qvScriptState* L, qvOptionalId id, int32_t frequency, int32_t code,
                       qvMusic** out) {
  qvSampleStream* stream = nullptr;
  int32_t err = CreateCustomStream(L, frequency, code, &stream);
  if (err != 0) return err;
  qvMusic* m = NewMusic(L, id, stream);
  if (m == nullptr) {
    CloseSampleStream(stream);
    return ERR_MEM;
  }
  m->custom = true;
  m->seekable = false;
  Append(&gs.musics, &m->header);
  *out = m;
  return 0;
}

int32_t CloseMusic(qvScriptState* L, qvObjectId id) {
  qvMusic* m;
  int32_t err = FindMusicOrError(id, &m);
  if (err != 0) return err;
  // While the fill handler runs, the fed music being played cannot be closed.
  if (gs.insideCallback && m == gs.playing && m->custom) return ERR_NOCALLBACK;
  Unlink(&gs.musics, &m->header);
  // Closing the playing music stops its channel first and gives back the tick for fed music.
  // Clearing paused as well leaves no pointer to the freed record in gs.
  if (m == gs.playing) {
    int32_t pass;
    int64_t pos;
    StopStreamChannel(m->stream, false, &pass, &pos);
    gs.playing = nullptr;
    if (m->custom) SetTick(L, false);
  }
  if (m == gs.paused) gs.paused = nullptr;
  FreeMusicRecord(L, m);
  return 0;
}

// With pause, the channel's pass and frame are saved in the music and it becomes the paused one.
// Without it, the music is rewound to pass 1 and frame 0, and no music stays paused. Either way
// nothing plays afterwards and fed music gives back the tick; with nothing playing it simply
// returns 0.
int32_t StopPlayingMusic(qvScriptState* L, bool pause) {
  if (gs.insideCallback) return ERR_NOCALLBACK;
  ReapEndedMusic();
  qvMusic* m = gs.playing;
  if (m == nullptr) return 0;
  int32_t pass = 1;
  int64_t pos = 0;
  StopStreamChannel(m->stream, pause, &pass, &pos);
  if (pause) {
    m->pass = pass;
    m->position = pos;
    gs.paused = m;
  } else {
    m->pass = 1;
    m->position = 0;
    gs.paused = nullptr;
  }
  m->paused = pause;
  gs.playing = nullptr;
  if (m->custom) SetTick(L, false);
  return 0;
}

// Stops whatever plays without pausing it, then starts m from its saved pass with its times count
// and volume.
int32_t StartMusic(qvScriptState* L, qvMusic* m) {
  if (gs.insideCallback) return ERR_NOCALLBACK;
  gs.L = L;
  StopPlayingMusic(L, false);  // the stream stands where this music was stopped, paused or sought
  // A fed music flagged for reset has its queue emptied and the fill handler asked for two seconds
  // of frames, for example 44100 at 22050 Hz, before the channel starts. A handler error ends the
  // start with nothing playing.
  if (m->custom && m->stream->custom->reset) {
    m->stream->custom->reset = false;
    ClearCustomStream(m->stream);
    int32_t err = RunFillMusicHandler(L, m, m->stream->frequency * 2);
    if (err != 0) return err;
  }
  int32_t err = StartStreamChannel(m->stream, {m->header.id, m->header.handle}, m->times, m->pass,
                                   m->volume);
  if (err != 0) return err;
  gs.playing = m;
  gs.paused = nullptr;
  m->paused = false;
  if (m->custom) SetTick(L, true);
  return 0;
}

qvMusic* PlayingMusic() {
  ReapEndedMusic();
  return gs.playing;
}
qvMusic* PausedMusic() { return gs.paused; }

int32_t SeekMusic(qvScriptState* L, qvMusic* m, int32_t ms) {
  if (!m->seekable) return ERR_SEEKFORMAT;
  int32_t length = MusicLengthMs(m);
  if (ms < 0 || ms >= length) return ERR_SEEKRANGE;
  // PlayingMusic reaps first, so a music that has just ended counts as not playing.
  bool wasPlaying = m == PlayingMusic();
  if (wasPlaying) {
    int32_t err = StopPlayingMusic(L, true);
    if (err != 0) return err;
  }
  // Milliseconds to frames, multiplied in 64 bits and then rounded down: 1500 ms at 44100 Hz is
  // frame 66150.
  int64_t frame = static_cast<int64_t>(ms) * m->stream->frequency / 1000;
  // The position is copied from the stream afterwards, so it holds wherever the stream actually
  // stands.
  SeekSampleStream(m->stream, frame);
  m->position = m->stream->position;
  // A playing music was paused above, so nothing is playing and StartMusic's stop leaves its saved
  // pass in place for the restart.
  if (wasPlaying) return StartMusic(L, m);
  return 0;
}

// Answers -1 unless a module music plays, or for an unknown code.
int32_t ControlModulePosition(int32_t code, int32_t value) {
  qvMusic* m = PlayingMusic();
  if (m == nullptr || m->kind != kMusicModule) return -1;
  qvTrackerModule* t = m->stream->module;
  switch (code) {
    case kModuleJump:
      // The jump value is shifted left by 8 bits and published with release ordering for the
      // replayer to pick up.
      t->jumpRequest.store(value << 8, std::memory_order_release);
      return 0;
    case kModuleRow:
    case kModuleSongPosition: {
      // The stream is rendered up to half a second ahead of the output: the positions are those
      // of the frame being heard, not of the last one rendered.
      int32_t position = t->shownPosition.load(std::memory_order_relaxed);
      int32_t row = t->shownRow.load(std::memory_order_relaxed);
      int64_t heard = GetStreamChannelPosition(m->stream);
      // When the channel reports no position, that is a negative value, the last rendered position
      // stands.
      if (heard >= 0) TrackerPositionAt(t, heard, &position, &row);
      return code == kModuleRow ? row : position;
    }
    case kModuleSongLength:
      return t->songLength;
    default:
      return -1;
  }
}

// The volume is kept in the record so restarts reuse it, and is also applied to the live channel.
void SetMusicVolume(qvMusic* m, int32_t volume) {
  m->volume = volume;
  SetStreamChannelVolume(m->stream, volume);
}

// Zero without a frequency. Otherwise frames divided by the frequency, in milliseconds truncated:
// 441000 frames at 44100 Hz is 10000.
int32_t MusicLengthMs(const qvMusic* m) {
  const qvSampleStream* s = m->stream;
  if (s->frequency <= 0) return 0;
  return static_cast<int32_t>(static_cast<double>(static_cast<uint32_t>(s->frames)) / s->frequency *
                              1000.0);
}

int32_t MusicPositionMs(const qvMusic* m) {
  const qvSampleStream* s = m->stream;
  if (s->frequency <= 0) return 0;
  int64_t frame = GetStreamChannelPosition(s);
  // Without a channel position, a paused music answers its saved frame and any other music its
  // stream's read position.
  if (frame < 0) frame = m->paused ? m->position : s->position;
  return static_cast<int32_t>(static_cast<double>(frame) / s->frequency * 1000.0);
}

// Uses the stream's own bit rate when it is known. Otherwise it is derived in integer steps: 44100
// Hz × 4 bytes is 176400, divided by 1024 gives 172, and × 8 gives 1376.
int32_t MusicBitRate(const qvMusic* m) {
  const qvSampleStream* s = m->stream;
  if (s->bitRate > 0) return s->bitRate;
  return s->frequency * s->frameSize / 1024 * 8;
}

// Takes the streams that the audio layer reports ended, at most one per channel, and rewinds every
// music on them to pass 1 and frame 0. An ended playing music stops being the playing one, and fed
// music gives back the tick when a script state is known.
void ReapEndedMusic() {
  qvSampleStream* ended[kAudioChannels];
  int n = ReapEndedStreams(ended, kAudioChannels);
  for (int i = 0; i < n; i++) {
    for (qvObjectHeader* h = gs.musics; h; h = h->next) {
      auto* m = reinterpret_cast<qvMusic*>(h);
      if (m->stream != ended[i]) continue;
      m->pass = 1;
      m->position = 0;
      if (m == gs.playing) {
        gs.playing = nullptr;
        if (m->custom && gs.L) SetTick(gs.L, false);
      }
    }
  }
}

void SetInsideMusicCallback(bool inside) { gs.insideCallback = inside; }
bool InsideMusicCallback() { return gs.insideCallback; }

void SetFillMusicRunner(qvFillMusicRunner run, void* context) {
  gs.fillRunner = run;
  gs.fillContext = context;
}

// Answers ERR_NOFMBHANDLER when no runner is set. The flag is raised around the runner, so start,
// stop and close of the playing fed music are refused while it runs. The runner's status is
// returned unchanged.
int32_t RunFillMusicHandler(qvScriptState* L, qvMusic* m, int32_t frames) {
  gs.L = L;
  if (gs.fillRunner == nullptr) return ERR_NOFMBHANDLER;
  SetInsideMusicCallback(true);
  int32_t status = gs.fillRunner(gs.fillContext, L, m, frames);
  SetInsideMusicCallback(false);
  return status;
}

}  // namespace qv
