// The internal video engine's tasks. Every wait is bounded (10 ms at most) and ends on the stop
// request, so Stop never hangs on a task waiting for a ring or a queue that nobody drains.
#include "media/video_player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>

#include "base/errors.h"
#include "media/audio_channels.h"
#include "platform/mixer.h"
#include "platform/tasks.h"
#include "platform/time.h"

namespace qv {
namespace {

constexpr auto kStep = std::chrono::milliseconds(10);

class SystemClockAdapter final : public qvVideoClock {
 public:
  double Now() override { return GetUnixTimeFloat(); }
};

// The common start of a task: its quit signal, then the creator is released.
template <typename Run>
void RunTask(qvTask* task, Run run) {
  const int err = CreateTaskQuitEvent(task);
  if (err != 0) {
    ReportTaskResult(task, err);
    return;
  }
  SignalTaskStarted(task);
  run(static_cast<qvVideoPlayer*>(GetTaskData(task)));
  ReportTaskResult(task, 0);
}

}  // namespace

qvVideoClock* SystemVideoClock() {
  static SystemClockAdapter clock;
  return &clock;
}

// ---- packet queues ----

void qvPacketQueue::Put(const qvVideoPacket& packet) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    packets_.push_back(packet);
    bytes_ += packet.size;
  }
  signal_.notify_all();
}

void qvPacketQueue::PutFlushMarker() { Put(qvVideoPacket{}); }

int qvPacketQueue::Get(qvVideoPacket* packet, bool block, const std::atomic<bool>* quit) {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    if (quit != nullptr && quit->load()) return kQuit;
    if (!packets_.empty()) {
      *packet = packets_.front();
      packets_.pop_front();
      bytes_ -= packet->size;
      if (taken_ != nullptr) {
        hold.unlock();
        taken_->notify_all();
      }
      return kGot;
    }
    if (end_) return kEnded;
    if (!block) return kEmpty;
    signal_.wait_for(hold, kStep);
  }
}

void qvPacketQueue::Flush(qvVideoSource* source) {
  std::deque<qvVideoPacket> old;
  {
    std::lock_guard<std::mutex> hold(lock_);
    old.swap(packets_);
    bytes_ = 0;
  }
  for (qvVideoPacket& p : old) {
    if (p.data != nullptr) source->FreePacket(&p);
  }
}

void qvPacketQueue::SetEnd(bool end) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    end_ = end;
  }
  signal_.notify_all();
}

uint32_t qvPacketQueue::Bytes() const {
  std::lock_guard<std::mutex> hold(lock_);
  return bytes_;
}

bool qvPacketQueue::Empty() const {
  std::lock_guard<std::mutex> hold(lock_);
  return packets_.empty();
}

void qvPacketQueue::Wake() { signal_.notify_all(); }

// ---- the player ----

qvVideoPlayer::qvVideoPlayer(std::unique_ptr<qvVideoSource> source) : source_(std::move(source)) {
  audioQueue_.SetTakenSignal(&feedSignal_);
  videoQueue_.SetTakenSignal(&feedSignal_);
}

std::unique_ptr<qvVideoPlayer> qvVideoPlayer::Create(std::unique_ptr<qvVideoSource> source,
                                                     qvVideoFrameSink* sink, qvVideoClock* clock) {
  std::unique_ptr<qvVideoPlayer> player(new (std::nothrow) qvVideoPlayer(std::move(source)));
  if (player == nullptr) return nullptr;
  player->sink_ = sink;
  player->clock_ = clock != nullptr ? clock : SystemVideoClock();
  const qvVideoFacts& f = player->facts();
  player->hasSound_ = f.channels > 0 && f.frequency > 0;
  if (f.frameKind != kFrameKindSourceDrawn) {
    // The opens refuse larger pictures already; a source made directly meets the same limit.
    if (!VideoPictureFits(f.width, f.height)) return nullptr;
    const size_t pixels = size_t(f.width) * size_t(f.height);
    try {
      player->scratch_.resize(pixels);
      player->framePixels_ = pixels;
      for (Slot& s : player->slots_) s.pixels.resize(pixels);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return player;
}

qvVideoPlayer::~qvVideoPlayer() { Stop(); }

void qvVideoPlayer::ResetRing() {
  ++ringResets_;
  ringCount_ = readIndex_ = writeIndex_ = 0;
  for (Slot& s : slots_) s.stamp = s.display = 0.0;
}

int32_t qvVideoPlayer::Start(bool withAudio) {
  if (state_ != State::kStopped) Stop();
  quit_ = false;
  if (keptPositionPending_) {
    // A video stopped after it played out starts again from its beginning: going on from its end
    // would end it at once. One the script sought after the end goes on from there.
    if (keptAtEnd_) keptPositionMs_ = 0;
    keptAtEnd_ = false;
    // A video that cannot seek plays again from its start.
    if (!facts().seekable) keptPositionMs_ = 0;
    std::lock_guard<std::mutex> hold(sourceLock_);
    if (source_->Seek(keptPositionMs_) != 0) return ERR_SEEKRANGE;
    source_->FlushAudio();
    source_->FlushVideo();
    keptPositionPending_ = false;
  }
  {
    std::lock_guard<std::mutex> hold(ringLock_);
    timing_ = qvVideoTiming{};
    timing_.frozen = double(keptPositionMs_) / 1000.0;
    timing_.Reset(clock_->Now());
    ResetRing();
    stampCandidates_[0] = stampCandidates_[1] = -1.0;
    stampFailures_[0] = stampFailures_[1] = 0;
    seekRequested_ = seeking_ = endOfStream_ = endReported_ = false;
    refreshPasses_ = 0;
  }
  audioQueue_.SetEnd(false);
  videoQueue_.SetEnd(false);
  {
    std::lock_guard<std::mutex> hold(audioLock_);
    staging_.assign(kVideoStagingBytes / 2, 0);
    stagingRead_ = stagingFill_ = 0;
    audioStamp_ = double(keptPositionMs_) / 1000.0;
    outputHeld_ = false;
  }
  shown_ = dropped_ = 0;
  // Sound that no audio server takes is not read ahead, nor waited for at the end.
  playSound_ = hasSound_ && withAudio;
  state_ = State::kPlaying;
  server_ = CreateTask("Quillvane video server", &ServerTask, this);
  if (server_ != nullptr && playSound_) {
    audio_ = CreateTask("Quillvane audio server", &AudioTask, this);
    if (audio_ == nullptr) {
      Stop();
      return ERR_THREAD;
    }
  }
  if (server_ != nullptr) decoder_ = CreateTask("Quillvane video decoder", &DecoderTask, this);
  if (decoder_ != nullptr) refresh_ = CreateTask("Quillvane video refresh", &RefreshTask, this);
  if (refresh_ == nullptr) {
    Stop();
    return ERR_THREAD;
  }
  return 0;
}

void qvVideoPlayer::Stop() {
  if (state_ == State::kStopped && decoder_ == nullptr && server_ == nullptr) return;
  const int64_t position = PositionMs();
  quit_ = true;
  audioQueue_.Wake();
  videoQueue_.Wake();
  ringSignal_.notify_all();
  refreshSignal_.notify_all();
  feedSignal_.notify_all();
  EndTask(refresh_);
  EndTask(decoder_);
  EndTask(server_);
  EndTask(audio_);
  refresh_ = decoder_ = server_ = audio_ = nullptr;
  audioQueue_.Flush(source_.get());
  videoQueue_.Flush(source_.get());
  {
    std::lock_guard<std::mutex> hold(ringLock_);
    ResetRing();
    timing_.paused = false;
  }
  // The next start goes on from here.
  keptPositionMs_ = position;
  keptPositionPending_ = true;
  keptAtEnd_ = state_ == State::kEnded && !soughtSinceEnd_;
  soughtSinceEnd_ = false;
  state_ = State::kStopped;
}

void qvVideoPlayer::Pause() {
  if (state_ != State::kPlaying) return;
  {
    std::lock_guard<std::mutex> hold(ringLock_);
    timing_.Pause(clock_->Now());
    pausedPositionMs_ = std::llround(timing_.frozen * 1000.0);
  }
  {
    // The sound stops where it is heard: played on out of the output's half second, it ran the
    // sound's clock ahead of the frozen pictures, which then skipped to catch up on resuming.
    std::lock_guard<std::mutex> hold(audioLock_);
    outputHeld_ = true;
    if (output_ != nullptr) HoldStreamBuffer(output_, true);
  }
  state_ = State::kPaused;
}

void qvVideoPlayer::Resume() {
  if (state_ != State::kPaused) return;
  {
    std::lock_guard<std::mutex> hold(ringLock_);
    const double now = clock_->Now();
    // The frames decoded before the pause are due as much later as the pause lasted.
    for (int i = 0; i < ringCount_; ++i)
      slots_[(readIndex_ + i) % 2].display += now - timing_.pausedAt;
    timing_.Resume(now);
  }
  {
    std::lock_guard<std::mutex> hold(audioLock_);
    outputHeld_ = false;
    if (output_ != nullptr) HoldStreamBuffer(output_, false);
  }
  state_ = State::kPlaying;
  refreshSignal_.notify_all();
}

int32_t qvVideoPlayer::Seek(int64_t ms) {
  const State state = state_;
  if (ms < 0 || (facts().durationMs > 0 && ms > facts().durationMs)) return ERR_SEEKRANGE;
  if (state == State::kStopped) {
    keptPositionMs_ = ms;
    keptPositionPending_ = true;
    keptAtEnd_ = false;
    return 0;
  }
  if (state == State::kPlaying) {
    // Let an earlier seek land first; the wait is bounded and ends on a stop or the end.
    for (int i = 0; i < 200 && !quit_; ++i) {
      {
        std::lock_guard<std::mutex> hold(ringLock_);
        if ((!seekRequested_ && !seeking_ && refreshPasses_ >= 10) || endOfStream_) break;
      }
      DelayMs(10);
    }
    {
      std::lock_guard<std::mutex> hold(ringLock_);
      seekTarget_ = ms;
      seekRequested_ = true;
      seeking_ = true;
      // The frames decoded before the target are not shown, and the clock (the position the
      // script reads) runs from the target at once, not once the first frame from there shows.
      ResetRing();
      timing_.frozen = double(ms) / 1000.0;
      timing_.offset = timing_.frozen - clock_->Now();
    }
    feedSignal_.notify_all();
    return 0;
  }
  return SeekAtOnce(ms);
}

int32_t qvVideoPlayer::SeekAtOnce(int64_t ms) {
  std::vector<uint32_t> frame;
  bool decoded = false;
  int64_t number = 0;
  {
    std::lock_guard<std::mutex> decoding(decodeLock_);
    std::lock_guard<std::mutex> hold(sourceLock_);
    if (source_->Seek(ms) != 0) return ERR_SEEKRANGE;
    source_->FlushVideo();
    if (hasSound_) source_->FlushAudio();
    audioQueue_.Flush(source_.get());
    videoQueue_.Flush(source_.get());
    // Packets are read and freed until one video packet decodes into a picture.
    for (;;) {
      qvVideoPacket packet;
      if (source_->NextPacket(&packet) != 0) break;
      if (packet.kind == kVideoPacketVideo && framePixels_ > 0) {
        // A buffer of its own: the video server may still be decoding into its scratch buffer.
        if (frame.size() != framePixels_) frame.resize(framePixels_);
        double stamp = -1.0;
        const int32_t got = source_->DecodeVideo(packet, frame.data(), &stamp);
        if (got == 0) {
          decoded = true;
          number = std::llround((stamp >= 0.0 ? stamp : packet.timeStamp) * 1000.0);
          source_->FreePacket(&packet);
          break;
        }
      }
      source_->FreePacket(&packet);
    }
    // Later packets follow the frame; the queues start again after the markers. The frames
    // decoded from packets taken before are stale from here on: the generation moves on with
    // the markers, so that the video server tells them from those after.
    std::lock_guard<std::mutex> ring(ringLock_);
    if (playSound_) {
      std::lock_guard<std::mutex> audio(audioLock_);
      audioQueue_.PutFlushMarker();
      DropSoundLocked(double(ms) / 1000.0);
    }
    videoQueue_.PutFlushMarker();
    audioQueue_.SetEnd(false);
    videoQueue_.SetEnd(false);
    ResetRing();
    ++seekGeneration_;
    endOfStream_ = false;
    timing_.frozen = double(ms) / 1000.0;
    if (state_ == State::kPaused) {
      pausedPositionMs_ = ms;
    } else {
      endPositionMs_ = ms;
      soughtSinceEnd_ = true;
    }
  }
  // Held until the frame is drawn: a frame the refresh task is showing finishes first, and
  // one it has not begun to show is stale now that the generation moved on.
  std::lock_guard<std::mutex> showing(showLock_);
  {
    std::lock_guard<std::mutex> hold(ringLock_);
    if (decoded) lastFrame_.assign(frame.begin(), frame.end());
  }
  if (decoded && sink_ != nullptr) {
    sink_->ShowFrame(frame.data(), facts().width, facts().height, number, false);
  }
  return 0;
}

int64_t qvVideoPlayer::PositionMs() {
  std::lock_guard<std::mutex> hold(ringLock_);
  switch (state_.load()) {
    case State::kStopped:
      return keptPositionMs_;
    case State::kPaused:
      return pausedPositionMs_;
    case State::kEnded:
      return endPositionMs_;
    default:
      return std::llround(timing_.ExternalClock(clock_->Now()) * 1000.0);
  }
}

int32_t qvVideoPlayer::GrabFrame(int64_t number, bool byTime, std::vector<uint32_t>* pixels) {
  if (state_ != State::kStopped || scratch_.empty()) return ERR_VIDEOFRAME;
  std::lock_guard<std::mutex> hold(sourceLock_);
  if (source_->Seek(byTime ? number : 0) != 0) return ERR_SEEKRANGE;
  source_->FlushVideo();
  // Whatever the source reads next, a start seeks back to where the player stood.
  keptPositionPending_ = true;
  int64_t left = byTime ? 1 : number;
  int32_t err = ERR_VIDEOFRAME;
  while (left > 0) {
    qvVideoPacket packet;
    const int32_t got = source_->NextPacket(&packet);
    if (got != 0) {
      if (got != kSourceEnd) err = got;
      break;
    }
    if (packet.kind == kVideoPacketVideo) {
      double stamp = -1.0;
      if (source_->DecodeVideo(packet, scratch_.data(), &stamp) == 0) --left;
    }
    source_->FreePacket(&packet);
  }
  source_->FlushVideo();
  source_->FlushAudio();
  if (left > 0) return err;
  pixels->assign(scratch_.begin(), scratch_.end());
  return 0;
}

std::vector<uint32_t> qvVideoPlayer::LastFrame() {
  std::lock_guard<std::mutex> hold(ringLock_);
  return {lastFrame_.begin(), lastFrame_.end()};
}

void qvVideoPlayer::SetVolume(int32_t volume) {
  volume_ = std::clamp(volume, 0, 64);
  std::lock_guard<std::mutex> hold(audioLock_);
  if (output_ != nullptr) SetSoundBufferVolume(output_, VolumeToMillibels(volume_));
}

// ---- decoder task ----

void qvVideoPlayer::DecoderTask(qvTask* task) {
  RunTask(task, [task](qvVideoPlayer* p) { p->RunDecoder(task); });
}

void qvVideoPlayer::StallOnceForTest(bool feedTask, bool* stalled) {
  if (*stalled) return;
  bool feed = false;
  int afterMs = 0, stallMs = 0;
  if (!playSound_ || !GetVideoStallSeam(&feed, &afterMs, &stallMs) || feed != feedTask) {
    *stalled = true;
    return;
  }
  if (AudioClock() * 1000.0 < afterMs) return;
  *stalled = true;
  // Until a time on the clock: counted in sleeps, the stall of a busy machine, whose every sleep
  // wakes late, lasted twice what was asked (3.6 s for 1.8 s beside 40 busy loops).
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(stallMs);
  while (!quit_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    DelayMs(int(std::min<int64_t>(left.count(), 5)));
  }
}

void qvVideoPlayer::RunDecoder(qvTask* task) {
  bool stalled = false;
  double soundRead = -1.0;  // the time stamp of the newest sound packet read, -1.0 unknown
  while (!quit_ && !TaskQuitRequested(task)) {
    StallOnceForTest(true, &stalled);
    bool seek = false;
    int64_t target = 0;
    bool ended;
    {
      std::lock_guard<std::mutex> hold(ringLock_);
      seek = seekRequested_;
      target = seekTarget_;
      ended = endOfStream_;
    }
    if (seek) {
      std::lock_guard<std::mutex> source(sourceLock_);
      source_->Seek(target);
      // The queues, the ring and the sound are emptied and the generation moves on in one step:
      // the video server tells the frames of packets taken before it from those after, and the
      // sound heard from here on is the target's.
      std::lock_guard<std::mutex> hold(ringLock_);
      videoQueue_.Flush(source_.get());
      videoQueue_.PutFlushMarker();
      if (playSound_) {
        std::lock_guard<std::mutex> audio(audioLock_);
        audioQueue_.Flush(source_.get());
        audioQueue_.PutFlushMarker();
        DropSoundLocked(double(target) / 1000.0);
      }
      audioQueue_.SetEnd(false);
      videoQueue_.SetEnd(false);
      ResetRing();
      // A later target asked for meanwhile is sought on the next pass.
      seekRequested_ = seekTarget_ != target;
      ++seekGeneration_;
      endOfStream_ = false;
      soundRead = -1.0;
      continue;
    }
    const uint32_t audioBytes = audioQueue_.Bytes(), videoBytes = videoQueue_.Bytes();
    // A full video queue holds the reading back only while the sound has a quarter of its
    // read-ahead in hand, or reaches far enough past what is heard.
    const bool soundShort = playSound_ && videoBytes > kVideoVideoQueueBytes &&
                            audioBytes < kVideoAudioQueueBytes / 4 &&
                            (soundRead < 0.0 || soundRead - AudioClock() < kVideoSoundLeadSeconds);
    if (audioBytes > kVideoAudioQueueBytes || videoBytes > kVideoVideoQueueHardBytes ||
        (videoBytes > kVideoVideoQueueBytes && !soundShort) || ended) {
      if (ended) {
        audioQueue_.SetEnd(true);
        videoQueue_.SetEnd(true);
      }
      audioQueue_.Wake();
      videoQueue_.Wake();
      // Until a packet is taken out (or a seek or a stop); bounded all the same.
      std::unique_lock<std::mutex> hold(feedLock_);
      feedSignal_.wait_for(hold, kStep);
      continue;
    }
    qvVideoPacket packet;
    int32_t got;
    {
      std::lock_guard<std::mutex> hold(sourceLock_);
      got = source_->NextPacket(&packet);
      if (got == 0) {
        if (packet.kind == kVideoPacketVideo) {
          videoQueue_.Put(packet);
        } else if (playSound_) {
          if (packet.timeStamp >= 0.0) soundRead = packet.timeStamp;
          audioQueue_.Put(packet);
        } else {
          source_->FreePacket(&packet);
        }
      }
    }
    if (got != 0) {
      // The end, or a file that fails to read further: what was read plays out.
      {
        std::lock_guard<std::mutex> hold(ringLock_);
        endOfStream_ = true;
      }
      refreshSignal_.notify_all();
    }
  }
}

// ---- video server task ----

void qvVideoPlayer::ServerTask(qvTask* task) {
  RunTask(task, [task](qvVideoPlayer* p) { p->RunServer(task); });
}

void qvVideoPlayer::RunServer(qvTask* task) {
  const qvVideoFacts& f = facts();
  while (!quit_ && !TaskQuitRequested(task)) {
    if (state_ == State::kPaused) {
      DelayMs(10);
      continue;
    }
    // Taken before the packet: the first packet after a seek's new generation is its flush
    // marker, so a frame decoded under an older one is from before the seek.
    uint64_t generation;
    {
      std::lock_guard<std::mutex> hold(ringLock_);
      generation = seekGeneration_;
    }
    qvVideoPacket packet;
    const int got = videoQueue_.Get(&packet, true, &quit_);
    if (got == qvPacketQueue::kQuit) break;
    if (got != qvPacketQueue::kGot) {
      DelayMs(10);
      continue;
    }
    if (packet.data == nullptr) {
      {
        std::lock_guard<std::mutex> decoding(decodeLock_);
        source_->FlushVideo();
      }
      std::unique_lock<std::mutex> hold(ringLock_);
      ResetRing();
      stampCandidates_[0] = stampCandidates_[1] = -1.0;
      stampFailures_[0] = stampFailures_[1] = 0;
      timing_.Reset(clock_->Now());
      // The clock starts at the seek's target until its first frame shows.
      timing_.offset = timing_.frozen - clock_->Now();
      continue;
    }
    double decoded = -1.0;
    int32_t code = kNoFrame;
    if (!scratch_.empty()) {
      std::lock_guard<std::mutex> decoding(decodeLock_);
      code = source_->DecodeVideo(packet, scratch_.data(), &decoded);
    }
    const double packetStamp = packet.timeStamp;
    source_->FreePacket(&packet);
    if (code != 0) continue;

    std::unique_lock<std::mutex> hold(ringLock_);
    // The stamp whose run of increases failed less often wins.
    const double candidates[2] = {decoded, packetStamp};
    for (int i = 0; i < 2; ++i) {
      if (candidates[i] >= 0.0) {
        if (candidates[i] <= stampCandidates_[i]) ++stampFailures_[i];
        stampCandidates_[i] = candidates[i];
      }
    }
    double stamp = 0.0;
    if (decoded >= 0.0 && (packetStamp < 0.0 || stampFailures_[0] <= stampFailures_[1])) {
      stamp = decoded;
    } else if (packetStamp >= 0.0) {
      stamp = packetStamp;
    }
    if (timing_.SkipDecodedFrame()) {
      ++dropped_;
      continue;
    }
    // A paused video keeps the frame here until it resumes; a seek in the meantime makes it stale.
    while ((ringCount_ == 2 || state_ == State::kPaused) && !quit_ && !seekRequested_ &&
           generation == seekGeneration_) {
      if (ringCount_ == 2) timing_.RingFull(seeking_);
      ringSignal_.wait_for(hold, kStep);
    }
    if (quit_) break;
    // A seek asked for and not yet done makes it stale as well.
    if (generation != seekGeneration_ || seekRequested_) continue;
    // The frame changes places with the free slot's old one instead of being copied: 8 MB a
    // frame at 1080p. The scratch buffer is this task's alone.
    Slot& slot = slots_[writeIndex_];
    slot.pixels.swap(scratch_);
    slot.stamp = stamp;
    slot.frame = std::llround(stamp * 1000.0);
    const double audio = playSound_ ? AudioClock() : 0.0;
    slot.display = timing_.Schedule(stamp, clock_->Now(), playSound_, audio);
    writeIndex_ = (writeIndex_ + 1) % 2;
    ++ringCount_;
    seeking_ = false;
    hold.unlock();
    refreshSignal_.notify_all();
    (void)f;
  }
}

// ---- refresh task ----

void qvVideoPlayer::RefreshTask(qvTask* task) {
  RunTask(task, [task](qvVideoPlayer* p) { p->RunRefresh(task); });
}

void qvVideoPlayer::RunRefresh(qvTask* task) {
  const qvVideoFacts& f = facts();
  std::unique_lock<std::mutex> hold(ringLock_);
  while (!quit_ && !TaskQuitRequested(task)) {
    ++refreshPasses_;
    if (state_ == State::kPaused) {
      refreshSignal_.wait_for(hold, kStep);
      continue;
    }
    if (ringCount_ > 0) {
      Slot& slot = slots_[readIndex_];
      const double now = clock_->Now();
      const double next = ringCount_ == 2 ? slots_[(readIndex_ + 1) % 2].display : -1.0;
      const qvVideoTiming::Refresh what = timing_.Decide(now, slot.display, slot.stamp, next);
      if (what == qvVideoTiming::Refresh::kWait) {
        const double wait = std::min(slot.display - now, 0.01);
        refreshSignal_.wait_for(hold, std::chrono::microseconds(int64_t(wait * 1e6) + 1));
        continue;
      }
      if (what == qvVideoTiming::Refresh::kShow) {
        timing_.Shown(now);
        ++shown_;
        const uint32_t* shown = slot.pixels.data();
        if (sink_ != nullptr) {
          // The video server fills only its scratch buffer and the other slot while this one
          // counts as ready.
          const uint64_t generation = seekGeneration_;
          const uint64_t resets = ringResets_;
          hold.unlock();
          {
            // A seek of a paused or ended video draws its frame at once: a frame of the
            // playback that reached the sink after it would stand over it. Either this frame
            // goes first or, once the seek has landed, not at all.
            std::lock_guard<std::mutex> showing(showLock_);
            bool current;
            {
              std::lock_guard<std::mutex> ring(ringLock_);
              current = generation == seekGeneration_;
            }
            if (current) sink_->ShowFrame(shown, f.width, f.height, slot.frame, true);
          }
          hold.lock();
          // A seek emptied the ring meanwhile: what it holds now is the target's.
          if (resets != ringResets_) continue;
        }
        // The shown frame becomes the last one by changing places with it, not by a copy. A seek
        // that emptied the ring meanwhile may have put another frame in the slot: that one stays.
        if (slot.pixels.data() == shown && lastFrame_.size() == slot.pixels.size()) {
          lastFrame_.swap(slot.pixels);
        } else if (slot.pixels.data() == shown) {
          lastFrame_ = slot.pixels;
        }
      } else {
        ++dropped_;
      }
      if (ringCount_ > 0) {
        readIndex_ = (readIndex_ + 1) % 2;
        --ringCount_;
      }
      ringSignal_.notify_all();
      continue;
    }
    if (endOfStream_ && !endReported_ && !seekRequested_ && videoQueue_.Empty() &&
        (!playSound_ || audioQueue_.Empty())) {
      endReported_ = true;
      endPositionMs_ = std::llround(timing_.ExternalClock(clock_->Now()) * 1000.0);
      state_ = State::kEnded;
      if (sink_ != nullptr) {
        hold.unlock();
        sink_->VideoEnded();
        hold.lock();
      }
    }
    // A frame queued, the end of the stream and a stop wake it; the queues draining at the end
    // does not, hence the bound. Seeks while playing wait for the first ten passes, which come
    // quickly after a start.
    refreshSignal_.wait_for(hold, refreshPasses_ < 10 ? std::chrono::milliseconds(1) : kStep);
  }
}

// ---- sound ----

double qvVideoPlayer::AudioClock() {
  std::lock_guard<std::mutex> hold(audioLock_);
  const double rate = double(facts().frequency) * facts().channels * 2;
  double clock = audioStamp_ - double(stagingFill_ - stagingRead_) / rate;
  // What the output holds and has not played yet is not heard either: the ring runs half a
  // second ahead, which would show the frames that much early and end the video before its sound.
  if (output_ != nullptr && facts().frequency > 0) {
    const uint64_t consumed = GetSoundBufferConsumed(output_);
    if (outputWritten_ > consumed) {
      clock -= double(outputWritten_ - consumed) / double(facts().frequency);
    }
  }
  return clock;
}

int32_t qvVideoPlayer::ReadAudio(uint8_t* out, uint32_t bytes, uint32_t* heard) {
  uint64_t generation;
  return ReadAudioOf(out, bytes, heard, &generation);
}

int32_t qvVideoPlayer::ReadAudioOf(uint8_t* out, uint32_t bytes, uint32_t* heard,
                                   uint64_t* generation) {
  const double rate = double(facts().frequency) * std::max(facts().channels, 1) * 2;
  uint32_t done = 0;
  uint64_t current;
  {
    std::lock_guard<std::mutex> hold(audioLock_);
    current = soundGeneration_;
  }
  while (done < bytes) {
    {
      std::lock_guard<std::mutex> hold(audioLock_);
      if (soundGeneration_ != current) {
        // A seek dropped the sound: what was copied so far is from before its target.
        current = soundGeneration_;
        done = 0;
      }
      if (stagingRead_ < stagingFill_) {
        const uint32_t n = std::min(bytes - done, stagingFill_ - stagingRead_);
        std::memcpy(out + done, reinterpret_cast<uint8_t*>(staging_.data()) + stagingRead_, n);
        stagingRead_ += n;
        done += n;
        continue;
      }
    }
    qvVideoPacket packet;
    const int got = audioQueue_.Get(&packet, false, &quit_);
    if (got == qvPacketQueue::kQuit) return -1;
    if (got != qvPacketQueue::kGot) break;  // nothing decoded yet: silence
    if (packet.data == nullptr) {
      // The seek that queued the marker emptied the staging already.
      source_->FlushAudio();
      continue;
    }
    uint32_t decoded = 0;
    const int32_t code = source_->DecodeAudio(packet, staging_.data(), kVideoStagingBytes,
                                              &decoded);
    {
      std::lock_guard<std::mutex> hold(audioLock_);
      // A packet taken before a seek that came while it decoded is dropped with the rest.
      if (soundGeneration_ == current) {
        if (packet.timeStamp >= 0.0) audioStamp_ = packet.timeStamp;
        if (code == 0) {
          stagingRead_ = 0;
          stagingFill_ = decoded & ~1u;
          audioStamp_ += double(stagingFill_) / rate;
        }
      }
    }
    source_->FreePacket(&packet);
  }
  {
    std::lock_guard<std::mutex> hold(audioLock_);
    if (soundGeneration_ != current) {
      current = soundGeneration_;
      done = 0;
    }
  }
  if (done < bytes) std::memset(out + done, 0, bytes - done);
  if (heard != nullptr) *heard = done;
  *generation = current;
  return 0;
}

void qvVideoPlayer::DropSoundLocked(double seconds) {
  stagingRead_ = stagingFill_ = 0;
  audioStamp_ = seconds;
  ++soundGeneration_;
  // What the output holds and has not played is from before the target: heard after it, the
  // sound's clock lagged the target by as much, and the frames crawled to wait for it.
  if (output_ != nullptr) outputWritten_ = FlushStreamBuffer(output_);
}

bool qvVideoPlayer::SoundReadOut() {
  {
    std::lock_guard<std::mutex> hold(ringLock_);
    if (!endOfStream_) return false;
  }
  return audioQueue_.Empty();
}

void qvVideoPlayer::AudioTask(qvTask* task) {
  RunTask(task, [task](qvVideoPlayer* p) { p->RunAudio(task); });
}

void qvVideoPlayer::RunAudio(qvTask* task) {
  RaiseThreadPriority();
  const qvVideoFacts& f = facts();
  const int channels = std::clamp(f.channels, 1, 2);
  const uint32_t block = uint32_t(channels) * 2;
  const uint32_t frames = uint32_t(std::max(f.frequency / 2, 2048));
  qvSoundBuffer* buffer = nullptr;
  if (f.frequency >= kMinBufferFrequency && f.frequency <= kMaxBufferFrequency) {
    buffer = CreateStreamBuffer(f.frequency, channels, 16, frames);
  }
  if (buffer != nullptr) {
    // The volume is read under the lock that SetVolume takes, so a change made while the output
    // is being made reaches it.
    std::lock_guard<std::mutex> hold(audioLock_);
    SetSoundBufferVolume(buffer, VolumeToMillibels(volume_));
    if (outputHeld_) HoldStreamBuffer(buffer, true);
    output_ = buffer;
    outputWritten_ = 0;
  }
  std::vector<uint8_t> chunk(size_t{2048} * block);
  // The output starts once it holds half its ring (or all the sound there is). Started with the
  // first chunk, it would run dry at once whenever the decoder task, which begins reading after
  // this one, is slow to fill its queue on a busy machine: silence a few chunks into the sound.
  // The frames keep step with the sound heard, so they wait for it too.
  const uint64_t prime = frames / 2;
  // And after running dry (a stalled decoder) it fills as far again before it goes on: its first
  // chunk alone would run out at once, a second silence right after the first. Not once the file
  // is read out: what is left then plays whatever its length.
  bool resuming = false;
  auto resume = [&](bool on) {
    if (buffer == nullptr || resuming == on) return;
    SetStreamBufferResume(buffer, on ? uint32_t(prime) : 0);
    resuming = on;
  };
  bool started = false;
  auto start = [&] {
    if (started || outputWritten_ == 0) return;
    PlaySoundBuffer(buffer, 0, 0);
    started = true;
  };
  bool drained = false;
  bool stalled = false;
  while (!quit_ && !TaskQuitRequested(task)) {
    StallOnceForTest(false, &stalled);
    if (buffer == nullptr || state_ == State::kPaused) {
      DelayMs(10);
      continue;
    }
    uint32_t room = GetStreamBufferRoom(buffer);
    if (room < 2048) {
      // Until the mixer has played the rest of a chunk's room, but short enough for a stop.
      const int64_t ms = int64_t(2048 - room) * 1000 / std::max(f.frequency, 1);
      DelayMs(int(std::clamp<int64_t>(ms, 1, 20)));
      continue;
    }
    // Once the video has ended, what is left of its sound is read out before the output ends.
    const bool ended = state_ == State::kEnded;
    uint32_t heard = 0;
    uint64_t generation = 0;
    if (ReadAudioOf(chunk.data(), uint32_t(chunk.size()), &heard, &generation) != 0) break;
    if (ended && heard == 0) {
      drained = true;
      start();
      break;
    }
    // Only decoded sound goes in: silence written ahead while the decoder catches up would stand
    // between the sound before and after it for as long as the ring is. When the ring runs dry,
    // the mixer plays silence and waits for the sound where it stopped.
    const uint32_t got = heard / block;
    if (got == 0) {
      // Everything the file holds is written: it plays, however short.
      if (SoundReadOut()) {
        start();
        resume(false);
      }
      DelayMs(5);
      continue;
    }
    resume(true);
    uint64_t written;
    {
      // Under the lock a seek drops the output's sound with: a chunk read before it is stale.
      std::lock_guard<std::mutex> hold(audioLock_);
      if (generation != soundGeneration_) continue;
      WriteStreamBuffer(buffer, chunk.data(), got);
      outputWritten_ += got;
      written = outputWritten_;
    }
    if (!started && written >= prime) start();
  }
  if (drained && started) {
    // The output plays what it holds; a stop or a new start ends the wait.
    EndStreamBuffer(buffer);
    while (!quit_ && !TaskQuitRequested(task) && IsSoundBufferPlaying(buffer)) DelayMs(5);
  }
  std::lock_guard<std::mutex> hold(audioLock_);
  output_ = nullptr;
  ReleaseSoundBuffer(buffer);
}

}  // namespace qv
