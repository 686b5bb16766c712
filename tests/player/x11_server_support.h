// An X server of a suite's own (Xvfb), and a window manager in it, started for the suite and
// stopped by their process ids: no guessed display number, no server shared with another test.
#pragma once

// gtest first: Xlib's macros (None, Bool, Status) would break its headers.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
// clang-format on
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/child_signals.h"

namespace qv::testing {

// Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
inline void SendDeleteWindow(Display* x, ::Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, w, False, NoEventMask, &e);
}

// A program started for the suite, its output dropped; it dies with the suite.
inline pid_t StartProgram(const std::vector<std::string>& args, int keepFd = -1) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  qvtest::DefaultQuitSignals();
  int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  for (int fd = 3; fd < 256; ++fd) {
    if (fd != keepFd) close(fd);
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// Ends a started program: a termination request, and a kill two seconds later.
inline void StopProgram(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status;
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

// Starts Xvfb with one screen of `geometry` ("1920x1080x24"); DISPLAY names it once it runs.
// The server writes the number of the display it took. Its process id, or -1.
inline pid_t StartXvfb(const std::string& xvfb, const std::string& geometry, std::string* name) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t server = StartProgram({xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", geometry,
                               "-noreset", "-nolisten", "tcp"},
                              fds[1]);
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    StopProgram(server);
    return -1;
  }
  *name = ":" + number;
  setenv("DISPLAY", name->c_str(), 1);
  return server;
}

// The window's property `name` once it holds `count` values of `type` (32-bit values, which Xlib
// hands out as longs); empty when it did not within `tries` times 10 ms.
inline std::vector<long> WaitForWindowProperty(Display* x, ::Window w, const char* name, Atom type,
                                               unsigned long count, int tries) {
  Atom property = XInternAtom(x, name, False);
  std::vector<long> values;
  for (int i = 0; i < tries && values.empty(); ++i) {
    Atom actual;
    int format;
    unsigned long got = 0, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, w, property, 0, static_cast<long>(count), False, type, &actual,
                           &format, &got, &after, &data) == Success &&
        got == count) {
      auto* longs = reinterpret_cast<long*>(data);
      values.assign(longs, longs + count);
    }
    if (data != nullptr) XFree(data);
    if (values.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return values;
}

// Whether the window manager frames and maps a window within `limit`. openbox names itself on the
// root window before its event loop runs, and a map request that comes in between may wait unread
// until some other event wakes it: a window is mapped every second until openbox has framed and
// mapped one.
inline bool WindowManagerMapsWindows(Display* x, std::chrono::milliseconds limit) {
  using namespace std::chrono_literals;
  const auto end = std::chrono::steady_clock::now() + limit;
  std::map<::Window, int> probes;  // each window's ReparentNotify (1) and MapNotify (2) seen
  bool shown = false;
  while (!shown && std::chrono::steady_clock::now() < end) {
    ::Window w = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 10, 10, 0, 0, 0);
    XSelectInput(x, w, StructureNotifyMask);
    XMapWindow(x, w);
    XFlush(x);
    probes[w] = 0;
    const auto stop = std::min(end, std::chrono::steady_clock::now() + 1s);
    while (!shown && std::chrono::steady_clock::now() < stop) {
      while (!shown && XPending(x) > 0) {
        XEvent e;
        XNextEvent(x, &e);
        const ::Window seen = e.type == ReparentNotify ? e.xreparent.window
                              : e.type == MapNotify    ? e.xmap.window
                                                       : 0;
        auto probe = probes.find(seen);
        if (probe == probes.end()) continue;
        probe->second |= e.type == ReparentNotify ? 1 : 2;
        shown = probe->second == 3;
      }
      pollfd ready{ConnectionNumber(x), POLLIN, 0};
      if (!shown) poll(&ready, 1, 50);
    }
  }
  for (const auto& probe : probes) XDestroyWindow(x, probe.first);
  XSync(x, False);
  return shown;
}

// Starts openbox in the server DISPLAY names; its process id once it has named itself on the root
// window and framed and mapped a window, else -1 (stopped).
inline pid_t StartOpenbox(const std::string& openbox) {
  using namespace std::chrono_literals;
  pid_t wm = StartProgram({openbox, "--sm-disable"});
  bool ready = false;
  if (Display* x = XOpenDisplay(nullptr)) {
    ready = !WaitForWindowProperty(x, DefaultRootWindow(x), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW,
                                   1, 500)
                 .empty() &&
            WindowManagerMapsWindows(x, 30s);
    XCloseDisplay(x);
  }
  if (!ready) {
    StopProgram(wm);
    return -1;
  }
  return wm;
}

}  // namespace qv::testing
