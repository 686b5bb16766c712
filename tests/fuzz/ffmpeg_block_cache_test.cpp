// The FFmpeg block cache of the FFmpeg fuzz target keeps the sanitizer's findings on the blocks it
// serves: what the allocator would report on a block of its own must still be reported on one of
// the cache's. Built with the fuzz targets only (the cache needs the sanitizer's allocator).
#include "tests/fuzz/ffmpeg_block_cache.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <libavutil/version.h>
#include <sanitizer/lsan_interface.h>

#include <cstring>

namespace {

// libavutil's allocator, through which the cache is reached as FFmpeg reaches it.
struct Avutil {
  void* (*malloc)(size_t) = nullptr;
  void* (*realloc)(void*, size_t) = nullptr;
  void (*free)(void*) = nullptr;
};

const Avutil& Library() {
  static const Avutil library = [] {
    Avutil a;
    void* handle = dlopen("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
                          RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return a;
    a.malloc = reinterpret_cast<void* (*)(size_t)>(dlsym(handle, "av_malloc"));
    a.realloc = reinterpret_cast<void* (*)(void*, size_t)>(dlsym(handle, "av_realloc"));
    a.free = reinterpret_cast<void (*)(void*)>(dlsym(handle, "av_free"));
    if (!qv::fuzz::CacheFfmpegLargeBlocks(reinterpret_cast<const void*>(a.malloc))) a = Avutil{};
    return a;
  }();
  return library;
}

constexpr size_t kBlock = 200000;  // over the cache's least size, not a multiple of a page

class FfmpegBlockCache : public testing::Test {
 protected:
  void SetUp() override {
    if (Library().malloc == nullptr) GTEST_SKIP() << "libavutil not found";
  }
  // SetUp skips every test when the library is missing.
  static uint8_t* Take(size_t size) {
    return static_cast<uint8_t*>(
        Library().malloc(size));  // NOLINT(clang-analyzer-core.CallAndMessage)
  }
  static void Give(void* p) { Library().free(p); }  // NOLINT(clang-analyzer-core.CallAndMessage)
};

TEST_F(FfmpegBlockCache, ReusesFreedBlocksAfterHoldingOneBack) {
  uint8_t* first = Take(kBlock);
  Give(first);
  // The block just freed waits while another of its size is freed.
  uint8_t* second = Take(kBlock);
  EXPECT_NE(second, first);
  Give(second);
  uint8_t* third = Take(kBlock);
  EXPECT_EQ(third, first);
  Give(third);
}

TEST_F(FfmpegBlockCache, ReallocKeepsTheContents) {
  uint8_t* p = Take(kBlock);
  std::memset(p, 0x5a, kBlock);
  auto* grown = static_cast<uint8_t*>(Library().realloc(p, 3 * kBlock));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(grown[0], 0x5a);
  EXPECT_EQ(grown[kBlock - 1], 0x5a);
  grown[3 * kBlock - 1] = 1;
  // Shrunk below the cache's least size: the block goes back and the sanitizer's allocator
  // takes over.
  auto* shrunk = static_cast<uint8_t*>(Library().realloc(grown, 100));
  ASSERT_NE(shrunk, nullptr);
  EXPECT_EQ(shrunk[99], 0x5a);
  Give(shrunk);
}

TEST_F(FfmpegBlockCache, ReportsFaultsOnCachedBlocks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each case warms the cache first, so that the faulty touch lands on a reused block.
  Give(Take(kBlock));
  Give(Take(kBlock));
  const struct {
    const char* name;
    void (*fault)();
    const char* report;
  } kCases[] = {
      {"one past the end",
       [] {
         uint8_t* p = Take(kBlock);
         p[kBlock] = 1;
       },
       "use-after-poison"},
      {"one before the start",
       [] {
         uint8_t* p = Take(kBlock);
         p[-1] = 1;
       },
       "use-after-poison"},
      {"after free",
       [] {
         uint8_t* p = Take(kBlock);
         Give(p);
         p[kBlock / 2] = 1;
       },
       "use-after-poison"},
      {"double free",
       [] {
         uint8_t* p = Take(kBlock);
         Give(p);
         Give(p);
       },
       "free of a block already freed"},
      // Reported by its one-byte token, allocated where FFmpeg asked; what the block points to
      // stays reachable through it, as through a block of the allocator's own.
      {"block never freed",
       [] {
         auto* p = reinterpret_cast<int**>(Take(kBlock));
         p[10] = new int[4];
         __lsan_do_leak_check();
       },
       "Direct leak of 1 byte(.|\n)*av_malloc(.|\n)*: 1 byte\\(s\\) leaked in 1 allocation"},
      // A freed block is not scanned: what only it pointed to is lost.
      {"small block referenced from a freed block",
       [] {
         auto* p = reinterpret_cast<void**>(Take(kBlock));
         p[10] = new int[4];
         Give(p);
         __lsan_do_leak_check();
       },
       "LeakSanitizer: detected memory leaks"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.fault(), c.report);
  }
}

}  // namespace
