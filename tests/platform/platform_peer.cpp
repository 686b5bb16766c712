// Second process for the platform tests.
//   send <port> <text>      sends the text to the port: exit 0 when delivered, 1 for an unknown
//                           port, 2 otherwise
//   listen <port> <file>   takes the port, writes "ready" to the file, then appends the text of
//                           each message that arrives, a line each, until it is killed
//   args <file> [args...]   writes each argument on a line of the file
//   exit <n>                exits with status n
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/errors.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "send") == 0) {
    if (qv::InitPlatform() != 0) return 2;
    int rc = qv::SendPortMessage(argv[2], argv[3]);
    qv::ShutdownPlatform();
    return rc == 0 ? 0 : rc == qv::ERR_FINDPORT ? 1 : 2;
  }
  if (argc >= 4 && std::strcmp(argv[1], "listen") == 0) {
    if (qv::InitPlatform() != 0 || qv::SetPortName(argv[2]) != 0) return 2;
    FILE* f = std::fopen(argv[3], "w");
    if (!f) return 2;
    std::fputs("ready\n", f);
    std::fflush(f);
    for (;;) {
      char* data = nullptr;
      size_t size = 0;
      if (qv::qvPortMessage* m = qv::TakePortMessage(&data, &size)) {
        std::fprintf(f, "%s\n", data + std::strlen(data) + 1);
        std::fflush(f);
        std::free(m);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // an idle peer, not a test
      }
    }
  }
  if (argc >= 3 && std::strcmp(argv[1], "args") == 0) {
    FILE* f = std::fopen(argv[2], "w");
    if (!f) return 2;
    for (int i = 3; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
    std::fclose(f);
    return 0;
  }
  if (argc >= 3 && std::strcmp(argv[1], "exit") == 0) return std::atoi(argv[2]);
  return 2;
}
