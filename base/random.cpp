// The player's own rand (see random.h).
#include "base/random.h"

namespace qv {

namespace {
uint32_t g_next = 1;
}  // namespace

void SeedRandom(uint32_t seed) { g_next = seed; }

int32_t Random() {
  g_next = g_next * 1103515245u + 12345u;
  return static_cast<int32_t>((g_next / 65536u) % 32768u);
}

}  // namespace qv
