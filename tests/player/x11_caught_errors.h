// X errors on the test's own connection, caught while a few requests run. A request that names a
// window the player (or the window manager) has just destroyed fails with BadWindow, and Xlib's
// default handler, which SDL's hands on to, answers any error by ending the process: the whole
// suite would end there, without a word about what the player did.
#pragma once

// gtest first: Xlib's macros (None, Bool, Status) would break its headers.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
// clang-format on

#include <atomic>

namespace qv::testing {

// Catches the errors of requests sent on `x` from its construction to its end; errors on other
// connections (the player's) go to the handler there was before, as they would have.
class CaughtXErrors {
 public:
  explicit CaughtXErrors(Display* x) : x_(x) {
    XSync(x_, False);  // the errors of earlier requests are not this one's
    previous_.store(XSetErrorHandler(Catch));
    Current().store(this);
  }
  ~CaughtXErrors() {
    XSync(x_, False);
    XSetErrorHandler(previous_.load());
    Current().store(nullptr);
  }
  CaughtXErrors(const CaughtXErrors&) = delete;
  CaughtXErrors& operator=(const CaughtXErrors&) = delete;

  // The code of the first error so far (Success when none), once the server has answered every
  // request sent.
  int First() {
    XSync(x_, False);
    return first_.load();
  }

 private:
  static std::atomic<CaughtXErrors*>& Current() {
    static std::atomic<CaughtXErrors*> current{nullptr};
    return current;
  }
  // Xlib calls this on whichever thread read the error, the player's among them.
  static int Catch(Display* d, XErrorEvent* e) {
    CaughtXErrors* c = Current().load();
    if (c != nullptr && d == c->x_) {
      int none = Success;
      c->first_.compare_exchange_strong(none, e->error_code);
      return 0;
    }
    XErrorHandler previous = c != nullptr ? c->previous_.load() : nullptr;
    return previous != nullptr ? previous(d, e) : 0;
  }

  Display* x_;
  std::atomic<XErrorHandler> previous_{nullptr};
  std::atomic<int> first_{Success};
};

}  // namespace qv::testing
