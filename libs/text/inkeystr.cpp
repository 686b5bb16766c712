// InKeyStr: a line typed into the current display. Each accepted character is echoed through the
// print road as a layer of its own, which Backspace removes again; Return or Enter removes the
// echoes and prints the line once more as plain text.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/support.h"
#include "core/args.h"
#include "core/eventqueue.h"
#include "core/events.h"
#include "display/displays.h"
#include "display/output.h"
#include "display/text_output.h"
#include "layers/layers.h"
#include "libs/text/commands.h"
#include "platform/loop.h"
#include "vm/auxlib.h"
#include "vm/vm.h"

namespace qv {

namespace {

constexpr size_t kMaxTyped = 1024;

// The kinds of characters InKeyStr takes.
enum : int32_t { kTypeAll, kTypeAlphanumerical, kTypeAlphabetical, kTypeNumerical, kTypeHex };

bool Accepts(int32_t type, int c) {
  switch (type) {
    case kTypeAll:
      return c == ' ' || IsGraphChar(c);
    case kTypeAlphanumerical:
      return IsAlnumChar(c) != 0;
    case kTypeAlphabetical:
      return IsLetterChar(c) != 0;
    case kTypeNumerical:
      return c >= '0' && c <= '9';
    default:
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
}

// The key presses queued so far for the current display, in order; the queue is emptied (the
// other events are dropped, as every input wait does).
std::vector<int32_t> TakeKeyPresses() {
  std::vector<int32_t> keys;
  qvEventQueue* queue = RuntimeEventQueue();
  if (queue == nullptr) return keys;
  std::lock_guard<std::recursive_mutex> hold(queue->Lock());
  const void* display = CurrentDisplayInput();
  qvEvent e{};
  int count = 0;
  for (int next = 0; (next = FetchEvent(count, &e, false)) != 0; count = next) {
    if (e.type == kEventKey && e.pressed && (e.display == display || e.display == nullptr)) {
      keys.push_back(e.keyCode);
    }
  }
  if (count > 0) RemoveEvents(count - 1, false);
  return keys;
}

struct Echo {
  int32_t cursorX, cursorY;  // where the character began
  qvLayer* layer;            // its print layer
};

// Removes the echo's layer (never refreshed when it is gone already).
void RemoveEcho(qvScriptState* L, qvDisplay* d, const Echo& echo) {
  qvBGPic* bgpic = CurrentLayerBGPic(d);
  if (echo.layer == nullptr || bgpic == nullptr || GetLayerPosition(bgpic, echo.layer) < 0) return;
  qvLayer* layers[1] = {echo.layer};
  RemoveLayersCore(L, d, layers, 1);
}

}  // namespace

namespace cmd {

// InKeyStr(type [, maximum length [, hidden]])
int32_t InKeyStr(qvScriptState* L) {
  CheckArgCount(L, 1, 3);
  const int32_t type = VmCheckInt(L, 1);
  const int32_t most = VmOptInt(L, 2, 0);
  const bool hidden = VmOptInt(L, 3, 0) != 0;
  if (type < kTypeAll || type > kTypeHex || most < 0) return ERR_WRONGUSAGE;
  qvDisplay* d = CurrentDisplay();
  if (d == nullptr) return ERR_WRONGUSAGE;
  if (int32_t code = CheckOutputIsDisplay(d)) return code;
  if (d->doubleBuffer) return ERR_ENDDOUBLEBUFFER;
  const size_t limit = most > 0 ? std::min<size_t>(size_t(most), kMaxTyped) : kMaxTyped;

  const bool layersWereOn = d->layersOn != 0;
  if (!layersWereOn) {
    if (int32_t code = EnableLayersCore(L, d)) return code;
  }
  const int32_t startX = d->cursorX, startY = d->cursorY;
  const qvConstantLookup lookup = TextConstantLookup(L);
  std::string typed;
  std::vector<Echo> echoes;
  int32_t code = 0;
  bool done = false;
  RemoveEvents(-1, true);
  while (code == 0 && !done) {
    for (int32_t key : TakeKeyPresses()) {
      if (key == kKeyReturn || key == kKeyEnter) {
        done = true;
        break;
      }
      if (key == kKeyBackspace) {
        if (typed.empty()) continue;
        typed.pop_back();
        RemoveEcho(L, d, echoes.back());
        d->cursorX = echoes.back().cursorX;
        d->cursorY = echoes.back().cursorY;
        echoes.pop_back();
        continue;
      }
      int c = key == kKeySpace || key == kKeyTab ? ' ' : key;
      if (c < 1 || c > 255 || !Accepts(type, c) || typed.size() >= limit) continue;
      Echo echo{d->cursorX, d->cursorY, nullptr};
      code = PrintText(L, hidden ? std::string(1, '*') : std::string(1, char(c)), true, lookup);
      if (code != 0) break;
      if (qvBGPic* bgpic = CurrentLayerBGPic(d)) {
        echo.layer = GetLayerByIndex(bgpic, CountBGPicLayers(bgpic));
      }
      typed.push_back(char(c));
      echoes.push_back(echo);
    }
    // A quit request ends the wait as every input wait ends: the script stops after the command.
    if (code == 0 && !done && (WaitMainLoopPass() != 0 || SyncWindowStates() != 0)) done = true;
  }
  for (auto echo = echoes.rbegin(); echo != echoes.rend(); ++echo) RemoveEcho(L, d, *echo);
  d->cursorX = startX;
  d->cursorY = startY;
  if (!layersWereOn) {
    int32_t off = DisableLayersCore(L, d);
    if (code == 0) code = off;
  }
  if (code != 0) return code;
  code = PrintText(L, hidden ? std::string(typed.size(), '*') : typed, true, lookup);
  if (code != 0) return code;
  VmPushLString(L, typed.data(), typed.size());
  return 1;
}

}  // namespace cmd

}  // namespace qv
