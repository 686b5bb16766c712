/*
 * Keeps live timers in a map keyed by id and their deadlines in a min-heap of (due, id). Change
 * and Delete edit only the map (Change also pushes a fresh deadline), and stale heap entries are
 * dropped when they reach the top. Due timers are popped through RunOneDue, either by the service
 * thread in Run or by a hand-moved clock through RunDue. RunOneDue re-arms periodic timers and
 * releases the lock around each callback. Add before Start stores timers that no thread runs, and
 * Stop clears everything.
 */
#include "platform/os/timer_service.h"

#include <chrono>

#include "platform/os/internal.h"

namespace qv {

namespace {
// Negative values clamp to 0, meaning due at once or no period; the 64-bit multiply keeps
// 3,000,000 ms from overflowing int as 3e9 µs.
int64_t MsToMicros(int ms) { return ms < 0 ? 0 : static_cast<int64_t>(ms) * 1000; }
}  // namespace

TimerService::TimerService(Clock* clock) : clock_(clock) {}

TimerService::~TimerService() { Stop(); }

bool TimerService::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_) return true;
  stopping_ = false;
  if (clock_->Attach(this)) {
    attached_ = true;
  } else {
    // The thread starts with the first timer: a run that sets none starts and joins no thread.
    threadWanted_ = true;
  }
  running_ = true;
  return true;
}

bool TimerService::HaveThreadLocked() {
  // True with no thread when attached to a hand-moved clock, since threadWanted_ stays false
  // there.
  if (thread_ != nullptr || !threadWanted_) return true;
  thread_ = StartThread("qv timers", 0, ThreadEntry, this, nullptr);
  return thread_ != nullptr;
}

void TimerService::RequestStop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // With no thread there is nothing to wake; Stop does the rest.
    if (thread_ == nullptr) return;
    stopping_ = true;
  }
  changed_.notify_all();
}

void TimerService::Stop() {
  qvThread* thread = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return;
    running_ = false;
    threadWanted_ = false;
    stopping_ = true;
    thread = thread_;
  }
  changed_.notify_all();
  if (attached_) {
    clock_->Detach(this);
    attached_ = false;
  } else if (thread != nullptr) {
    JoinThread(thread);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  thread_ = nullptr;
  timers_.clear();
  heap_ = {};
}

void TimerService::Schedule(uint64_t id, const Timer& timer) {
  // Wakes Run so it shortens its sleep when this deadline is earlier than the one it waits for.
  heap_.push({timer.due, id});
  changed_.notify_all();
}

uint64_t TimerService::Add(int dueMs, int periodMs, Callback fn, void* arg) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!HaveThreadLocked()) return 0;
  uint64_t id = nextId_++;
  Timer timer{clock_->NowMicros() + MsToMicros(dueMs), MsToMicros(periodMs), fn, arg};
  timers_[id] = timer;
  Schedule(id, timer);
  return id;
}

bool TimerService::Change(uint64_t id, int dueMs, int periodMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  it->second.due = clock_->NowMicros() + MsToMicros(dueMs);
  it->second.period = MsToMicros(periodMs);
  // The old heap entry stays; its due no longer matches, so NextDueLocked skips it.
  Schedule(id, it->second);
  return true;
}

void TimerService::Delete(uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  timers_.erase(id);
}

int64_t TimerService::NextDueLocked() {
  while (!heap_.empty()) {
    const Deadline& next = heap_.top();
    auto it = timers_.find(next.id);
    // Due must match as well as id, or an outdated entry of a changed timer would fire it early.
    if (it != timers_.end() && it->second.due == next.due) return next.due;
    heap_.pop();  // deleted or moved
  }
  return INT64_MAX;
}

bool TimerService::RunOneDue(std::unique_lock<std::mutex>& lock, int64_t now) {
  if (NextDueLocked() > now) return false;
  Deadline next = heap_.top();
  heap_.pop();
  Timer& timer = timers_.find(next.id)->second;
  Callback fn = timer.fn;
  void* arg = timer.arg;
  if (timer.period > 0) {
    // The next due time after now on the timer's own grid.
    int64_t late = now - timer.due;
    // Example: due 1000, period 300, now 1700: late 700, 700/300 = 2, due becomes 1900, skipping
    // 1300 and 1600.
    timer.due += timer.period * (late / timer.period + 1);
    heap_.push({timer.due, next.id});
  } else {
    timers_.erase(next.id);
  }
  // Unlocked so the callback may add, change or delete timers; `timer` is not used afterwards.
  lock.unlock();
  fn(next.id, arg);
  lock.lock();
  return true;
}

int64_t TimerService::NextDueMicros() {
  std::lock_guard<std::mutex> lock(mutex_);
  return NextDueLocked();
}

void TimerService::RunDue() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (RunOneDue(lock, clock_->NowMicros())) {
  }
}

void TimerService::ThreadEntry(void* self) { static_cast<TimerService*>(self)->Run(); }

void TimerService::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    int64_t now = clock_->NowMicros();
    if (RunOneDue(lock, now)) continue;
    int64_t due = NextDueLocked();
    if (due == INT64_MAX) {
      changed_.wait(lock);
    } else {
      // Any wake, notified, timed out or spurious, loops back to recheck stopping_ and the heap.
      changed_.wait_for(lock, std::chrono::microseconds(due - now));
    }
  }
}

}  // namespace qv
