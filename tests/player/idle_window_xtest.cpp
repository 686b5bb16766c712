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
int64_t ProcessorMicros(pid_t pid) {
  int64_t ns = 0;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    std::ifstream in(task.path() / "schedstat");
    int64_t run = 0;
    if (in >> run) ns += run;
  }
  return ns / 1000;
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
  // Waits (5 s at most) for the applet's next line, without its end; "" when none came.
  std::string NextLine() {
    for (Clock::time_point end = Clock::now() + std::chrono::seconds(5); Clock::now() < end;) {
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
  int64_t before = ProcessorMicros(pid_);
  ASSERT_EQ(NextLine(), "timeout");
  auto late = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ready).count();
  // Due 2 s after the applet wrote "ready"; a busy machine may add a little.
  EXPECT_GE(late, 1900);
  EXPECT_LE(late, 2300);
  usleep(1300 * 1000);
  int64_t used = ProcessorMicros(pid_) - before;
  double seconds = std::chrono::duration<double>(Clock::now() - ready).count() - 0.3;
  // The goal is 3 ms a second; three times that leaves room for a loaded machine, and a loop that
  // wakes on a clock (50 times a second) costs more.
  EXPECT_LE(used, static_cast<int64_t>(9000 * seconds)) << used << " us in " << seconds << " s";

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
