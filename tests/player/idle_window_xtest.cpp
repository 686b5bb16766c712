// The player program with an open 1920x1080 window in an X server, doing nothing: it must sleep
// (little processor time), yet a time-out must fire on time and SIGINT must end the run at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/fixtures/child_signals.h"

namespace {

using Clock = std::chrono::steady_clock;

// Processor time of every thread of the process so far, in microseconds.
// The processor time of every thread of the process (us), and the number of times one of them
// was given a processor: a thread that sleeps until an event is given one only when it wakes.
struct Scheduled {
  int64_t micros = 0;
  int64_t runs = 0;
};
Scheduled SchedulerCounts(pid_t pid) {
  Scheduled total;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    std::ifstream in(task.path() / "schedstat");
    int64_t ns = 0, waited = 0, runs = 0;
    if (in >> ns >> waited >> runs) {
      total.micros += ns / 1000;
      total.runs += runs;
    }
  }
  return total;
}

class IdleWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/qv_idle_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    std::string device = "::file" + dir_ + "/debug.txt";
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      qvtest::DefaultQuitSignals();
      execl(QV_PLAYER_PATH, QV_PLAYER_PATH, "-QUIET", QV_IDLE_APPLET, "-DEBUGDEVICE",
            device.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  void TearDown() override {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  // Waits (30 s at most: a loaded machine starts the player slowly) for the applet's next line,
  // without its end; "" when none came.
  std::string NextLine() {
    for (Clock::time_point end = Clock::now() + std::chrono::seconds(30); Clock::now() < end;) {
      std::ifstream in(dir_ + "/debug.txt");
      std::string line;
      for (int i = 0; i <= read_ && std::getline(in, line); ++i) {
        if (i == read_ && !in.eof()) {
          ++read_;
          while (!line.empty() && line.back() == '\r') line.pop_back();
          return line;
        }
      }
      usleep(2000);
    }
    return "";
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string dir_;
  int read_ = 0;  // lines taken
};

TEST_F(IdleWindowTest, SleepsYetFiresItsTimeOutAndEndsOnSigint) {
  ASSERT_EQ(NextLine(), "ready");
  Clock::time_point ready = Clock::now();
  // What the start leaves behind (the first frame, the window manager's first events) settles.
  usleep(300 * 1000);
  const Scheduled before = SchedulerCounts(pid_);
  ASSERT_EQ(NextLine(), "timeout");
  auto late = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ready).count();
  // Due 2 s after the applet wrote "ready"; a busy machine may add a little.
  EXPECT_GE(late, 1900);
  EXPECT_LE(late, 2300);
  usleep(1300 * 1000);
  const Scheduled after = SchedulerCounts(pid_);
  const int64_t used = after.micros - before.micros, runs = after.runs - before.runs;
  double seconds = std::chrono::duration<double>(Clock::now() - ready).count() - 0.3;
  // It wakes for the time-out and little else: ten runs over these seconds on a quiet machine,
  // all threads counted, and up to fifty on a loaded one, which cuts a run into several. A loop
  // that wakes on a clock runs 50 times a second or more, on any load. The processor time of
  // each run grows several times over under load (at a load of 35 over 8 cores an idle run once
  // took 27 ms a second): the time is bounded only to tell a loop that spins.
  EXPECT_LE(runs, static_cast<int64_t>(30 * seconds)) << runs << " runs in " << seconds << " s";
  EXPECT_LE(used, static_cast<int64_t>(100000 * seconds)) << used << " us in " << seconds << " s";

  ASSERT_EQ(kill(pid_, SIGINT), 0);
  Clock::time_point sent = Clock::now();
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0 && Clock::now() - sent < std::chrono::seconds(5)) {
    usleep(5000);
  }
  auto ended = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
  ASSERT_TRUE(WIFEXITED(status) || WIFSIGNALED(status));
  reaped_ = true;
  EXPECT_LE(ended, 1000);
  EXPECT_TRUE(WIFEXITED(status)) << "the player did not end on its own";
}

}  // namespace
