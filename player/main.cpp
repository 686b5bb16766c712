// The player program. Everything it does is start-up and shutdown code of the core.
#include <cstddef>

#include "platform/memory.h"
#include "player/player.h"

// The ends of the program's own writable data, from the C start-up files and the linker: the
// initialised data and the zeroed data after it.
extern "C" char data_start[], end[];

namespace {

// The program's writable data (a dozen pages) is written all over by the static
// initialisers and the start: made resident in one request before the first of them runs, it
// costs a fault at no page, where a first touch of each page would cost one each.
__attribute__((constructor(101))) void MakeDataResident() {
  qv::PopulatePages(data_start, static_cast<size_t>(end - data_start));
}

}  // namespace

int main(int argc, char** argv) { return qv::PlayerMain(argc, argv); }
