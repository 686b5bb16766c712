// FFmpeg's large blocks kept between the inputs of the FFmpeg fuzz target.
//
// Why: each decoder FFmpeg opens clears a private context of up to 750 KiB, each parameter set it
// parses 170 KiB, and stream probing opens every decoder twice. The sanitizer's allocator gives
// every block over 128 KiB a mapping of its own, faulted in a page at a time and unmapped once it
// leaves the quarantine, so some nine tenths of an input's time was the kernel mapping, clearing
// and unmapping the same few megabytes again. This file keeps those blocks mapped: FFmpeg calls
// posix_memalign, realloc and free through its import table, which binds them to the
// executable's definitions; the sanitizer defines its own there as weak symbols, and the strong
// ones below take their place. Only blocks of 128 KiB and more that libavutil asks for are
// served from the cache; every other request, and every pointer the cache does not hold, goes on
// to the sanitizer's allocator unchanged, so the player's own memory keeps every check.
//
// What the sanitizer still sees of a cached block:
// - Overflows: the slack behind the requested size and a guard page on each side are poisoned; a
//   touch there is reported as a use-after-poison.
// - Use after free: a freed block stays poisoned until it is handed out again, and it waits for
//   one more free block of its size first (the allocator's quarantine holds freed blocks longer).
// - Double and stray frees: a free of a block the cache holds free is reported and aborts.
// - Leaks: each block handed out carries a one-byte token from the sanitizer's allocator, freed
//   with the block. The cache keeps the token's address hidden, so a block FFmpeg never frees
//   shows as a leaked token whose allocation stack is FFmpeg's request, and the fuzzer's count of
//   allocations against frees still sees the difference. A block in use is registered as a root
//   region so that what it points to counts as reachable, as a block of the allocator's would;
//   a free one is not scanned, so stale pointers in it hide no leak.
//
// This file is built without the sanitizers' instrumentation: it writes the memory it poisons.
// So it calls the poisoning functions, not the macros, which are empty in such a file.
#include "tests/fuzz/ffmpeg_block_cache.h"

#include <link.h>
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The sanitizer's own entry points, which the definitions below replace for everyone else.
extern "C" {
// NOLINTNEXTLINE(bugprone-reserved-identifier)
int __interceptor_posix_memalign(void** out, size_t alignment, size_t size);
void* __interceptor_realloc(void* p, size_t size);  // NOLINT(bugprone-reserved-identifier)
void __interceptor_free(void* p);                   // NOLINT(bugprone-reserved-identifier)
}

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kMinCached = size_t{128} << 10;
// The harness's cap on FFmpeg's blocks: every block FFmpeg may take is cached.
constexpr size_t kMaxCached = size_t{64} << 20;
// Freed blocks kept mapped, in bytes of mappings; beyond it a freed block is unmapped.
constexpr size_t kMaxIdleBytes = size_t{256} << 20;
constexpr int kMaxBlocks = 512;
// Free blocks of a size kept back from reuse, so that a late touch of a freed block still finds
// it poisoned.
constexpr int kHeldBack = 1;
// Token addresses are kept in this form so that the leak checker does not see them as pointers.
constexpr uintptr_t kHide = ~uintptr_t{0};

enum class State : uint8_t { kUnused, kInUse, kFree };

struct Block {
  uint8_t* user;     // the address handed out: one guard page into the mapping
  size_t capacity;   // bytes usable from `user`: the size class
  size_t requested;  // bytes asked for while in use
  uintptr_t token;   // the leak token's address, hidden
  uint64_t freedAt;  // order of frees, for the oldest-first reuse
  State state;
};

struct Cache {
  std::atomic_flag lock = ATOMIC_FLAG_INIT;
  uintptr_t codeBegin = 0, codeEnd = 0;  // libavutil's code
  Block blocks[kMaxBlocks] = {};
  size_t idleBytes = 0;
  uint64_t frees = 0;
  // Every address the cache ever handed out lies in [lowest, highest): frees outside it skip the
  // table.
  std::atomic<uintptr_t> lowest{UINTPTR_MAX}, highest{0};
};

Cache g_cache;

class Locked {
 public:
  Locked() {
    while (g_cache.lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~Locked() { g_cache.lock.clear(std::memory_order_release); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

// Sizes of 2^k to 2^(k+1) fall in eight steps of 2^(k-3).
size_t SizeClass(size_t size) {
  const int k = 63 - __builtin_clzll(size);
  const size_t step = size_t{1} << (k - 3);
  return (size + step - 1) & ~(step - 1);
}

size_t MappedBytes(const Block& b) { return b.capacity + 2 * kPage; }

[[noreturn]] void ReportAndAbort(const char* what, const void* p) {
  std::fprintf(stderr, "ERROR: FFmpeg block cache: %s %p\n", what, p);
  __sanitizer_print_stack_trace();
  std::abort();
}

bool MayBeCached(const void* p) {
  const auto at = reinterpret_cast<uintptr_t>(p);
  return at >= g_cache.lowest.load(std::memory_order_relaxed) &&
         at < g_cache.highest.load(std::memory_order_relaxed);
}

// The block handed out at `p`, in use or free; the lock is held.
Block* Find(const void* p) {
  for (Block& b : g_cache.blocks) {
    if (b.state != State::kUnused && b.user == p) return &b;
  }
  return nullptr;
}

// A free block of `capacity` to hand out, the oldest freed first, or a new one; null when the
// table is full or the mapping fails.
Block* Take(size_t capacity) {
  Block* oldest = nullptr;
  Block* unused = nullptr;
  int idle = 0;
  for (Block& b : g_cache.blocks) {
    if (b.state == State::kUnused) {
      if (unused == nullptr) unused = &b;
    } else if (b.state == State::kFree && b.capacity == capacity) {
      ++idle;
      if (oldest == nullptr || b.freedAt < oldest->freedAt) oldest = &b;
    }
  }
  if (idle > kHeldBack) {
    g_cache.idleBytes -= MappedBytes(*oldest);
    return oldest;
  }
  if (unused == nullptr) return nullptr;
  void* map = mmap(nullptr, capacity + 2 * kPage, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return nullptr;
  // The whole mapping starts poisoned: both guard pages stay so for good.
  __asan_poison_memory_region(map, capacity + 2 * kPage);
  unused->user = static_cast<uint8_t*>(map) + kPage;
  unused->capacity = capacity;
  const auto begin = reinterpret_cast<uintptr_t>(unused->user);
  if (begin < g_cache.lowest.load(std::memory_order_relaxed)) g_cache.lowest.store(begin);
  if (begin + capacity > g_cache.highest.load(std::memory_order_relaxed)) {
    g_cache.highest.store(begin + capacity);
  }
  return unused;
}

// Serves a request of libavutil from the cache; null to leave it to the sanitizer.
void* Serve(size_t size) {
  const size_t capacity = SizeClass(size);
  void* token = std::malloc(1);
  if (token == nullptr) return nullptr;
  Block* b;
  {
    Locked lock;
    b = Take(capacity);
    if (b != nullptr) {
      b->state = State::kInUse;
      b->requested = size;
      b->token = reinterpret_cast<uintptr_t>(token) ^ kHide;
      __asan_unpoison_memory_region(b->user, size);
      __lsan_register_root_region(b->user, size);
    }
  }
  if (b == nullptr) {
    __interceptor_free(token);
    return nullptr;
  }
  return b->user;
}

// Takes back the block at `p` if the cache handed it out; false if the cache does not hold `p`.
bool Release(void* p) {
  if (!MayBeCached(p)) return false;
  void* token;
  uint8_t* unmap = nullptr;
  size_t requested, mapped;
  {
    Locked lock;
    Block* b = Find(p);
    if (b == nullptr) return false;
    if (b->state != State::kInUse) ReportAndAbort("free of a block already freed", p);
    requested = b->requested;
    mapped = MappedBytes(*b);
    token = reinterpret_cast<void*>(b->token ^ kHide);
    b->token = 0;
    b->freedAt = ++g_cache.frees;
    __lsan_unregister_root_region(p, requested);
    if (g_cache.idleBytes + mapped > kMaxIdleBytes) {
      unmap = b->user - kPage;
      b->state = State::kUnused;
    } else {
      g_cache.idleBytes += mapped;
      b->state = State::kFree;
      __asan_poison_memory_region(p, requested);
    }
  }
  if (unmap != nullptr) {
    __asan_unpoison_memory_region(unmap, mapped);
    munmap(unmap, mapped);
  }
  __interceptor_free(token);
  return true;
}

bool FromLibavutil(const void* caller) {
  const auto at = reinterpret_cast<uintptr_t>(caller);
  return at >= g_cache.codeBegin && at < g_cache.codeEnd;
}

// Finds the executable segment of the object holding `data`'s address.
int FindCode(dl_phdr_info* object, size_t, void* data) {
  const auto at = *static_cast<uintptr_t*>(data);
  for (int i = 0; i < object->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = object->dlpi_phdr[i];
    const uintptr_t begin = object->dlpi_addr + ph.p_vaddr;
    if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) != 0 && at >= begin &&
        at < begin + ph.p_memsz) {
      g_cache.codeBegin = begin;
      g_cache.codeEnd = begin + ph.p_memsz;
      return 1;
    }
  }
  return 0;
}

}  // namespace

namespace qv::fuzz {

bool CacheFfmpegLargeBlocks(const void* codeInLibavutil) {
  auto at = reinterpret_cast<uintptr_t>(codeInLibavutil);
  Locked lock;
  return at != 0 && dl_iterate_phdr(FindCode, &at) != 0;
}

}  // namespace qv::fuzz

extern "C" int posix_memalign(void** out, size_t alignment, size_t size) {
  if (size >= kMinCached && size <= kMaxCached && alignment <= kPage &&
      FromLibavutil(__builtin_return_address(0))) {
    if (void* p = Serve(size)) {
      *out = p;
      return 0;
    }
  }
  return __interceptor_posix_memalign(out, alignment, size);
}

extern "C" void free(void* p) {
  if (!Release(p)) __interceptor_free(p);
}

extern "C" void* realloc(void* p, size_t size) {
  if (!MayBeCached(p)) return __interceptor_realloc(p, size);
  size_t held = 0;
  {
    Locked lock;
    Block* b = Find(p);
    if (b == nullptr) return __interceptor_realloc(p, size);
    if (b->state != State::kInUse) ReportAndAbort("realloc of a block already freed", p);
    held = b->requested;
  }
  void* moved = nullptr;
  if (size >= kMinCached && size <= kMaxCached && FromLibavutil(__builtin_return_address(0))) {
    moved = Serve(size);
  }
  if (moved == nullptr) moved = __interceptor_realloc(nullptr, size);
  if (moved == nullptr) return nullptr;  // the old block stays, as realloc leaves it on failure
  std::memcpy(moved, p, held < size ? held : size);
  Release(p);
  return moved;
}

// The allocator returns the free pages of its small-block regions to the kernel every five seconds
// by default; with megabytes of FFmpeg's blocks cycling through its quarantine an input, each
// returned page is faulted in again moments later (over a third of the loop's time). Keeping
// them changes no check. A setting in ASAN_OPTIONS still takes precedence.
extern "C" const char* __asan_default_options() { return "allocator_release_to_os_interval_ms=-1"; }
