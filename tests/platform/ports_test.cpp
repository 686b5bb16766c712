/*
 * Checks port messaging across processes: a process claims a name with SetPortName, senders
 * deliver text with SendPortMessage (here also through the platform peer program, run with
 * ExecuteProgram or posix_spawn), and TakePortMessage hands back one queued message at a time,
 * freed by the caller with free. Some tests bypass the sender and write raw size-prefixed records
 * straight into the port's Unix socket, reading back a one-byte verdict. Every port name carries
 * this process's pid, so separate test runs never share a name.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "base/errors.h"
#include "platform/os/ipc.h"
#include "tests/fixtures/child_signals.h"
#include "tests/fixtures/wait_until.h"
#include "tests/platform/fixture.h"

using namespace qv;

TEST_F(PlatformTest, MessageFromAnotherProcessArrivesIntact) {
  std::string port = "qvtest port " + std::to_string(getpid());
  ASSERT_EQ(SetPortName(port.c_str()), 0);
  int status = -1;
  // The quotes keep the spaced name and text as single arguments; the \xe4 byte checks that
  // non-ASCII text arrives unchanged.
  std::string args = "send \"" + port + "\" \"hello, \xe4 world\"";
  ASSERT_EQ(ExecuteProgram(QV_PLATFORM_PEER, args.c_str(), RunMode::kWait, &status), 0);
  EXPECT_EQ(status, 0);

  char* data = nullptr;
  size_t size = 0;
  qvPortMessage* message = TakePortMessage(&data, &size);
  ASSERT_NE(message, nullptr);
  // The message block is the receiving port's name and the text, each NUL-terminated, and size
  // counts both terminators.
  std::string expected = port + std::string(1, '\0') + "hello, \xe4 world" + std::string(1, '\0');
  EXPECT_EQ(std::string(data, size), expected);
  std::free(message);
  EXPECT_EQ(TakePortMessage(&data, &size), nullptr);

  // From the other side: nobody has this port.
  std::string missing = "send \"qvtest nobody " + std::to_string(getpid()) + "\" x";
  // ExecuteProgram returns 0 for a completed run; the peer's exit status 1 stands for
  // ERR_FINDPORT.
  ASSERT_EQ(ExecuteProgram(QV_PLATFORM_PEER, missing.c_str(), RunMode::kWait, &status), 0);
  EXPECT_EQ(status, 1);
}

TEST_F(PlatformTest, UnknownPortAndOwnPort) {
  std::string port = "qvtest own " + std::to_string(getpid());
  std::string unknown = "qvtest unknown " + std::to_string(getpid());
  EXPECT_EQ(SendPortMessage(unknown.c_str(), "x"), ERR_FINDPORT);
  // After a failed lookup, GetErrorString holds the name that was not found.
  EXPECT_EQ(std::string(GetErrorString()), unknown);
  ASSERT_EQ(SetPortName(port.c_str()), 0);
  // A process cannot send to its own port, and a null name or text is refused the same way.
  EXPECT_EQ(SendPortMessage(port.c_str(), "x"), ERR_WRONGUSAGE);
  EXPECT_EQ(SendPortMessage(nullptr, "x"), ERR_WRONGUSAGE);
  EXPECT_EQ(SendPortMessage(unknown.c_str(), nullptr), ERR_WRONGUSAGE);
  // Renaming the port: messages to the old name find nobody.
  ASSERT_EQ(SetPortName((port + " new").c_str()), 0);
  int status = -1;
  std::string args = "send \"" + port + "\" x";
  ASSERT_EQ(ExecuteProgram(QV_PLATFORM_PEER, args.c_str(), RunMode::kWait, &status), 0);
  EXPECT_EQ(status, 1);
}

// Records that other processes send are checked before anything is allocated or queued.
TEST_F(PlatformTest, MalformedPortRecordsAreRefused) {
  std::string port = "qvtest raw " + std::to_string(getpid());
  ASSERT_EQ(SetPortName(port.c_str()), 0);
  // The socket path is built from the runtime directory and this process's pid, the socket the
  // port listens on.
  std::string socket = PlayerRuntimeDir() + "/port-" + std::to_string(getpid());
  // Sends a 4-byte size word and then the block, and returns the verdict byte: 0 refused, 1
  // accepted, or -1 when the connection fails or no answer comes. For example, the good record
  // below is the port name, a NUL, "ok" and a NUL, announced as port.size() + 4.
  auto offer = [&](uint32_t size, const std::string& block) {
    int fd = ConnectUnix(socket);
    if (fd < 0) return -1;
    char answer = -1;
    SendAll(fd, &size, sizeof size, 1000);
    if (!block.empty()) SendAll(fd, block.data(), block.size(), 1000);
    // Closing the writing side ends the record, so a block shorter than announced meets end of
    // file instead of a wait.
    shutdown(fd, SHUT_WR);
    ReceiveAll(fd, &answer, 1, 5000);
    close(fd);
    return static_cast<int>(answer);
  };
  const std::string z(1, '\0');
  struct Case {
    uint32_t size;
    std::string block;
  } cases[] = {
      {0, ""},                                                    // empty
      {0xfffffff0u, "x"},                                         // far too large: never allocated
      {5, "abc"},                                                 // shorter than announced
      {static_cast<uint32_t>(port.size() + 1), port + z},         // no text part
      {static_cast<uint32_t>(port.size() + 3), port + z + "xy"},  // text not terminated
      {6, "other" + z},                                           // another port's name only
      {8, "oth" + z + "msg" + z},                                 // another port
  };
  for (const Case& c : cases) EXPECT_EQ(offer(c.size, c.block), 0) << c.block.size();
  char* data;
  size_t size;
  // No refused record was queued.
  EXPECT_EQ(TakePortMessage(&data, &size), nullptr);
  std::string good = port + z + "ok" + z;
  EXPECT_EQ(offer(static_cast<uint32_t>(good.size()), good), 1);
  qvPortMessage* message = TakePortMessage(&data, &size);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(std::string(data, size), good);
  std::free(message);
}

// A peer that sends slowly, or not at all, holds only its own connection: another sender's
// message is taken and reported sent. A sender that gives up on a player that does not answer in
// time (here a stopped one) reports the message not sent, and that player never gets it.
TEST_F(PlatformTest, SlowPeersHoldNothingAndRefusedMessagesNeverArrive) {
  const std::string pid = std::to_string(getpid());
  std::string port = "qvtest slow " + pid;
  ASSERT_EQ(SetPortName(port.c_str()), 0);
  std::string socket = PlayerRuntimeDir() + "/port-" + pid;
  int idle = ConnectUnix(socket);
  int slow = ConnectUnix(socket);
  ASSERT_GE(idle, 0);
  ASSERT_GE(slow, 0);
  // One byte of the four-byte size word leaves this connection stuck part-way through its header.
  const char first = 5;  // one byte of a size word, and nothing more
  ASSERT_TRUE(SendAll(slow, &first, 1, 1000));
  int status = -1;
  std::string args = "send \"" + port + "\" \"beside the slow ones\"";
  // This send must go through while both stalled connections stay open.
  ASSERT_EQ(ExecuteProgram(QV_PLATFORM_PEER, args.c_str(), RunMode::kWait, &status), 0);
  EXPECT_EQ(status, 0);
  char* data = nullptr;
  size_t size = 0;
  qvPortMessage* message = TakePortMessage(&data, &size);
  ASSERT_NE(message, nullptr);
  // The text starts just after the port name and its NUL.
  EXPECT_STREQ(data + port.size() + 1, "beside the slow ones");
  std::free(message);
  close(idle);
  close(slow);

  const std::string other = "qvtest stopped " + pid;
  const std::string file = ::testing::TempDir() + "/listener-" + pid + ".txt";
  std::remove(file.c_str());
  const char* argv[] = {QV_PLATFORM_PEER, "listen", other.c_str(), file.c_str(), nullptr};
  pid_t listener = 0;
  ASSERT_EQ(posix_spawn(&listener, QV_PLATFORM_PEER, nullptr, nullptr,
                        const_cast<char* const*>(argv), environ),
            0);
  auto contents = [&] {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  auto waitFor = [&](const std::string& text) {
    return qvtest::WaitUntil([&] { return contents() == text; }, std::chrono::seconds(30));
  };
  EXPECT_TRUE(waitFor("ready\n"));
  kill(listener, SIGSTOP);
  // The send below is made only once every thread of the listener has halted, so nothing can
  // answer it.
  EXPECT_TRUE(qvtest::WaitUntil([&] { return qvtest::AllThreadsStopped(listener); },
                                std::chrono::seconds(30)));
  // The sender times out and reports the port not found; the file check after SIGCONT shows that
  // "lost" never arrived.
  EXPECT_EQ(SendPortMessage(other.c_str(), "lost"), ERR_FINDPORT);
  kill(listener, SIGCONT);
  EXPECT_EQ(SendPortMessage(other.c_str(), "found"), 0);
  EXPECT_TRUE(waitFor("ready\nfound\n")) << contents();
  // The listener loops until killed; waitpid then reaps it.
  kill(listener, SIGKILL);
  waitpid(listener, nullptr, 0);
  std::remove(file.c_str());
}
