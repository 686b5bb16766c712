// Loads one chunk the way the fuzz target and the corpus replay do: delivered in pieces whose
// size the first byte chooses; on success written back and loaded again, then run with an
// instruction budget (and, in test builds, caps on memory and table work): verified code must
// never crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/errors.h"
#include "vm/ops.h"
#include "vm/state.h"
#include "vm/table.h"
#include "vm/vm.h"

namespace qv::fuzz {

struct PieceReader {
  const uint8_t* data;
  size_t size;
  size_t piece;
  size_t pos;
  static const char* Read(qvScriptState*, void* arg, size_t* size) {
    auto* r = static_cast<PieceReader*>(arg);
    size_t n = r->size - r->pos;
    if (n > r->piece) n = r->piece;
    *size = n;
    const char* p = reinterpret_cast<const char*>(r->data + r->pos);
    r->pos += n;
    return n > 0 ? p : nullptr;
  }
};

// Stops a run after about 20000 instructions. In test builds a lookup's steps along a chain of
// number keys count too, four to an instruction: keys chosen to share one main position make
// every lookup walk all of them; and so do the bytes of text read as numbers, 256 to an
// instruction: a loop whose limit is a long numeric string reads all of it at every turn. The
// hook runs often enough that the steps between two of its calls stay within milliseconds.
constexpr int kHookInterval = 100;
inline int64_t gBudget;
inline uint64_t gChainStepsSeen;
inline uint64_t gNumberTextSeen;
inline void BudgetHook(qvScriptState*, qvDebugRecord*, int32_t* error) {
  gBudget -= kHookInterval;
#ifdef QV_VM_TEST_HOOKS
  gBudget -= int64_t((gNumberChainSteps - gChainStepsSeen) / 4);
  gChainStepsSeen = gNumberChainSteps;
  gBudget -= int64_t((gNumberTextBytes - gNumberTextSeen) / 256);
  gNumberTextSeen = gNumberTextBytes;
#endif
  if (gBudget <= 0) *error = ERR_INTERNAL;
}

#ifdef QV_VM_TEST_HOOKS
// The bytes a run may allocate outside the pool in all (besides the cap on what it holds at
// once): strings of megabytes made and dropped in a loop copy that much at every instruction.
constexpr uint64_t kAllocatedBudget = uint64_t(16) << 20;
// The table work a run may do besides its instructions, which do not measure it: a list store
// puts up to 32 keys, a store into a small full table whose keys hold nil rehashes it every other
// time, and a presized constructor makes thousands of slots at once. Past it a resize fails like
// an exhausted heap. Ordinary code within the instruction budget needs far less; this much costs
// a run some milliseconds at most.
constexpr qvTableWork kTableWorkBudget = {2048, uint64_t(1) << 16};
#endif

inline int Collect(qvScriptState*, const void* bytes, size_t size, void* arg) {
  auto* out = static_cast<std::vector<uint8_t>*>(arg);
  out->insert(out->end(), static_cast<const uint8_t*>(bytes),
              static_cast<const uint8_t*>(bytes) + size);
  return 0;
}

// The load status; a chunk that loads must survive the round trip, else 0x7FFFFFFF.
inline int32_t LoadChunk(const uint8_t* data, size_t size) {
  qvScriptState* L = VmOpenState();
  if (L == nullptr) return ERR_MEM;
  const size_t piece = size > 0 ? 1 + data[0] % 16 : 1;
  PieceReader reader{data, size, piece, 0};
  int32_t status = VmLoad(L, PieceReader::Read, &reader, "fuzz");
  if (status == 0) {
    std::vector<uint8_t> first, second;
    VmDump(L, -1, Collect, &first);
    PieceReader again{first.data(), first.size(), first.size(), 0};
    if (VmLoad(L, PieceReader::Read, &again, "fuzz") != 0) status = 0x7FFFFFFF;
    VmDump(L, -1, Collect, &second);
    if (first != second) status = 0x7FFFFFFF;
    gBudget = 20000;
#ifdef QV_VM_TEST_HOOKS
    gChainStepsSeen = gNumberChainSteps;
    gNumberTextSeen = gNumberTextBytes;
#endif
    VmSetHook(L, BudgetHook, kMaskCount, kHookInterval);
#ifdef QV_VM_TEST_HOOKS
    gAllocationLimit = G(L)->nblocks + (64u << 20);
    gAllocatedBytes = 0;
    gAllocatedLimit = kAllocatedBudget;
    gTableWork = {};
    gTableWorkLimit = kTableWorkBudget;
#endif
    VmPCall(L, 0, 0, 0);  // any outcome but a crash
#ifdef QV_VM_TEST_HOOKS
    gAllocationLimit = UINT64_MAX;
    gAllocatedLimit = UINT64_MAX;
    gTableWorkLimit = {UINT64_MAX, UINT64_MAX};
#endif
  }
  VmCloseState(L);
  return status;
}

inline bool IsLoaderStatus(int32_t status) {
  return status == 0 || status == ERR_MEM ||
         (status >= ERR_UNEXPECTEDEOF && status <= ERR_UNKNUMFMT);
}

}  // namespace qv::fuzz
