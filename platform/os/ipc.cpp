/*
 * Creates a user-private directory for socket files, opens Unix stream sockets there for listening
 * or connecting, and moves whole buffers over them. The runtime directory comes from
 * XDG_RUNTIME_DIR when that is an absolute path. Otherwise it is a per-user folder under /tmp that
 * must pass the same check as the final subdirectory. Each transfer keeps one deadline across all
 * its partial steps: it polls with the time left, then makes one non-blocking call.
 */
#include "platform/os/ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace qv {

// A directory that exists, is no symbolic link, belongs to us and lets no one else in.
static bool PrivateDir(const std::string& path) {
  // EEXIST is accepted so that an existing directory is reused. The lstat then rejects a symbolic
  // link or any other kind of file, a directory owned by another user, and any group or other
  // permission bit.
  if (mkdir(path.c_str(), 0700) < 0 && errno != EEXIST) return false;
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
         (st.st_mode & 077) == 0;
}

std::string PlayerRuntimeDir() {
  std::string base;
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    base = "/tmp/quillvane-runtime-" + std::to_string(getuid());
    if (!PrivateDir(base)) return "";
  }
  std::string dir = base + "/quillvane";
  return PrivateDir(dir) ? dir : "";
}

static bool MakeAddress(const std::string& path, sockaddr_un* addr) {
  // The path must leave room for the terminating zero that the memset supplies. With Linux's
  // 108-byte sun_path, a 107-character path fits and a 108-character one returns false.
  if (path.empty() || path.size() >= sizeof addr->sun_path) return false;
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path, path.c_str(), path.size());
  return true;
}

int ListenUnix(const std::string& path) {
  sockaddr_un addr;
  if (!MakeAddress(path, &addr)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Removes a leftover socket file so that bind does not fail on it. An unlink error is ignored.
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || listen(fd, 16) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Non-blocking: a player that stopped accepting makes connect fail instead of hang.
int ConnectUnix(const std::string& path) {
  sockaddr_un addr;
  if (!MakeAddress(path, &addr)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  int rc;
  do {
    rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

namespace {

using Clock = std::chrono::steady_clock;

// The moment a transfer of `timeoutMs` (negative: none) started now must end.
Clock::time_point Deadline(int timeoutMs) {
  return timeoutMs < 0 ? Clock::time_point::max()
                       : Clock::now() + std::chrono::milliseconds(timeoutMs);
}

bool Ready(int fd, short events, Clock::time_point deadline) {
  pollfd p{fd, events, 0};
  int n;
  do {
    int wait = -1;
    if (deadline != Clock::time_point::max()) {
      // Rounded up so that 1.2 ms left polls for 2 ms instead of waking early. Clamped at 0 so
      // that a passed deadline still gets one non-blocking look.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = static_cast<int>(std::max<decltype(left)>(left, 0));
    }
    n = poll(&p, 1, wait);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

}  // namespace

bool SendAll(int fd, const void* data, size_t size, int timeoutMs) {
  const Clock::time_point deadline = Deadline(timeoutMs);
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    if (!Ready(fd, POLLOUT, deadline)) return false;
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
    ssize_t n = send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReceiveAll(int fd, void* data, size_t size, int timeoutMs) {
  const Clock::time_point deadline = Deadline(timeoutMs);
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    if (!Ready(fd, POLLIN, deadline)) return false;
    ssize_t n = recv(fd, p, size, MSG_DONTWAIT);
    // Zero bytes means the peer closed before the buffer was filled.
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace qv
