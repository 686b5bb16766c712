// Message ports between running players. A player with a port name listens on the socket
// "<runtime dir>/port-<pid>"; a sender offers its message to every such socket in turn until one
// player takes it, as each player accepts only messages addressed to its own port name. The wire
// record is a 32-bit length in the machine's order and the block (port name, zero, text, zero);
// the answer is one byte, 1 when taken.
#include "platform/ports.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/errors.h"
#include "platform/loop.h"
#include "platform/os/internal.h"
#include "platform/os/ipc.h"
#include "platform/os/port_block.h"

namespace qv {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTransferMs = 2000;

std::mutex portLock;  // the port name and the message list
std::string portName;
qvPortMessage* head = nullptr;
qvPortMessage** tail = &head;

int listenFd = -1;
int stopFd = -1;
std::string socketPath;
qvThread* listener = nullptr;

std::string SocketName() { return "port-" + std::to_string(getpid()); }

// The block as a message for our port, or null when it is malformed or addressed elsewhere.
qvPortMessage* MakeMessage(const char* block, uint32_t size) {
  if (!PortBlockWellFormed(block, size)) return nullptr;
  {
    std::lock_guard<std::mutex> lock(portLock);
    if (portName.empty() || portName != block) return nullptr;
  }
  auto* node = static_cast<qvPortMessage*>(std::malloc(sizeof(qvPortMessage) + size));
  if (!node) return nullptr;
  node->next = nullptr;
  node->data = reinterpret_cast<char*>(node + 1);
  node->size = size;
  std::memcpy(node->data, block, size);
  return node;
}

// One sender being read. Each has the whole of kTransferMs for its record, and many are read at
// once: a slow or stuck peer holds only its own connection.
struct Client {
  int fd = -1;
  Clock::time_point deadline;
  uint32_t size = 0;
  size_t have = 0;  // bytes of the size word, then of the block
  bool sized = false;
  std::vector<char> block;
};
constexpr size_t kMaxClients = 64;

// Answers the sender. The message is queued only when the answer reached it: a sender that gave
// up has shut its reading side, so the answer fails and the message is dropped, as it was told.
// The answer goes out under the queue's lock, so that whoever hears it and then looks at the
// queue finds the message there.
void Finish(Client* c) {
  qvPortMessage* node = c->sized && c->have == c->size ? MakeMessage(c->block.data(), c->size)
                                                       : nullptr;
  const char taken = node != nullptr ? 1 : 0;
  bool queued = false;
  {
    std::lock_guard<std::mutex> lock(portLock);
    const bool told = send(c->fd, &taken, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
    if (node != nullptr && told) {
      *tail = node;
      tail = &node->next;
      queued = true;
    }
  }
  if (queued) {
    WakeMainLoop();  // a waiting script looks at its messages
  } else {
    std::free(node);
  }
  close(c->fd);
  c->fd = -1;
}

// Reads what the sender has sent so far; true when the client is done with (answered or closed).
bool Read(Client* c) {
  for (;;) {
    char* into;
    size_t want;
    if (!c->sized) {
      into = reinterpret_cast<char*>(&c->size) + c->have;
      want = sizeof c->size - c->have;
    } else {
      into = c->block.data() + c->have;
      want = c->size - c->have;
    }
    ssize_t n = recv(c->fd, into, want, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return false;
    if (n <= 0) {  // the end of the stream before the record's end, or an error
      Finish(c);
      return true;
    }
    c->have += static_cast<size_t>(n);
    if (!c->sized && c->have == sizeof c->size) {
      c->sized = true;
      c->have = 0;
      // Checked before anything is allocated.
      if (!PortBlockSizeValid(c->size)) {
        c->sized = false;
        Finish(c);
        return true;
      }
      try {
        c->block.resize(c->size);
      } catch (const std::bad_alloc&) {
        c->sized = false;
        Finish(c);
        return true;
      }
    } else if (c->sized && c->have == c->size) {
      Finish(c);
      return true;
    }
  }
}

void Listen(void*) {
  std::vector<Client> clients;
  std::vector<pollfd> fds;
  for (;;) {
    const Clock::time_point now = Clock::now();
    int wait = -1;
    fds.assign(
        {{listenFd, short(clients.size() < kMaxClients ? POLLIN : 0), 0}, {stopFd, POLLIN, 0}});
    for (const Client& c : clients) {
      fds.push_back({c.fd, POLLIN, 0});
      auto left = std::chrono::ceil<std::chrono::milliseconds>(c.deadline - now).count();
      left = std::max<decltype(left)>(left, 0);
      if (wait < 0 || left < wait) wait = static_cast<int>(left);
    }
    if (poll(fds.data(), fds.size(), wait) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    const Clock::time_point after = Clock::now();
    for (size_t i = 0; i < clients.size(); ++i) {
      Client& c = clients[i];
      bool done = (fds[i + 2].revents != 0 && Read(&c));
      if (!done && after >= c.deadline) {
        close(c.fd);  // too slow: its sender has given up by now
        c.fd = -1;
      }
    }
    std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
    if (fds[0].revents & POLLIN) {
      int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        Client c;
        c.fd = fd;
        c.deadline = after + std::chrono::milliseconds(kTransferMs);
        clients.push_back(std::move(c));
      }
    }
  }
  for (Client& c : clients) close(c.fd);
}

void StopListener() {
  if (listener) {
    uint64_t one = 1;
    (void)!write(stopFd, &one, sizeof one);
    JoinThread(listener);
    listener = nullptr;
  }
  for (int* fd : {&listenFd, &stopFd}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  if (!socketPath.empty()) unlink(socketPath.c_str());
  socketPath.clear();
}

bool StartListener() {
  std::string dir = PlayerRuntimeDir();
  if (dir.empty()) return false;
  socketPath = dir + "/" + SocketName();
  listenFd = ListenUnix(socketPath);
  stopFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (listenFd >= 0 && stopFd >= 0) listener = StartThread("qv port", 0, Listen, nullptr, nullptr);
  if (!listener) StopListener();
  return listener != nullptr;
}

// Offers the block to one player: true when it took it. Given up after kTransferMs, the reading
// side is shut first, so a player that answers later cannot queue what we report as not sent;
// an answer that came before that still counts.
bool Offer(const std::string& path, const char* block, uint32_t size) {
  int fd = ConnectUnix(path);
  if (fd < 0) return false;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kTransferMs);
  auto left = [&] {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<decltype(ms)>(ms, 0));
  };
  char taken = 0;
  bool ok = SendAll(fd, &size, sizeof size, left()) && SendAll(fd, block, size, left()) &&
            ReceiveAll(fd, &taken, 1, left());
  if (!ok) {
    shutdown(fd, SHUT_RD);
    ok = recv(fd, &taken, 1, MSG_DONTWAIT) == 1;
  }
  close(fd);
  return ok && taken == 1;
}

}  // namespace

int SetPortName(const char* name) {
  if (!name || !*name) {
    StopListener();
    std::lock_guard<std::mutex> lock(portLock);
    portName.clear();
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(portLock);
    portName = name;
  }
  if (listener || StartListener()) return 0;
  std::lock_guard<std::mutex> lock(portLock);
  portName.clear();
  return ERR_CREATEPORT;
}

int SendPortMessage(const char* port, const char* text) {
  if (!port || !text) return ERR_WRONGUSAGE;
  {
    std::lock_guard<std::mutex> lock(portLock);
    if (!portName.empty() && portName == port) return ERR_WRONGUSAGE;
  }
  size_t portLength = std::strlen(port), textLength = std::strlen(text);
  size_t size = portLength + textLength + 2;
  if (size > kMaxPortBlock) return ERR_MEM;
  char* block = static_cast<char*>(std::malloc(size));
  if (!block) return ERR_MEM;
  std::memcpy(block, port, portLength + 1);
  std::memcpy(block + portLength + 1, text, textLength + 1);

  bool delivered = false;
  std::string dir = PlayerRuntimeDir();
  std::string own = SocketName();
  if (DIR* d = dir.empty() ? nullptr : opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::strncmp(e->d_name, "port-", 5) != 0 || own == e->d_name) continue;
      if (Offer(dir + "/" + e->d_name, block, static_cast<uint32_t>(size))) {
        delivered = true;
        break;
      }
    }
    closedir(d);
  }
  std::free(block);
  if (delivered) return 0;
  SetErrorString(port);
  return ERR_FINDPORT;
}

qvPortMessage* TakePortMessage(char** data, size_t* size) {
  std::lock_guard<std::mutex> lock(portLock);
  qvPortMessage* node = head;
  if (!node) return nullptr;
  head = node->next;
  if (!head) tail = &head;
  node->next = nullptr;
  if (data) *data = node->data;
  if (size) *size = node->size;
  return node;
}

void ClosePorts() {
  StopListener();
  std::lock_guard<std::mutex> lock(portLock);
  portName.clear();
  while (head) {
    qvPortMessage* next = head->next;
    std::free(head);
    head = next;
  }
  tail = &head;
}

}  // namespace qv
