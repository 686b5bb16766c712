// The player's own small generator, the C standard's sample: next = next x 1103515245 + 12345
// (mod 2^32), each call giving (next / 65536) mod 32768. Effects that draw "a random size" use
// it, so that a seeded run repeats exactly on every C library. Script thread.
#pragma once

#include <cstdint>

namespace qv {

void SeedRandom(uint32_t seed);
int32_t Random();

}  // namespace qv
