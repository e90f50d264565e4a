// The allocator's settings at start: blocks of a request's size that worker
// threads free go back to the system, and an operator's own choice stays.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib_utils/tarvik/utils/allocator_settings.hpp"

namespace {

size_t resident_kib() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) / 1024;
}

// A death test's child: six threads, one after another, each allocate,
// write and free blocks of 15 and 30 MiB (what a 15 MiB body's parse takes),
// with a small block kept after each; then malloc_trim, as the server calls
// after a large request. Ends with 0 when the resident memory is back within
// 8 MiB of what it was (glibc left alone keeps a block of each thread).
[[noreturn]] void free_on_threads() {
  const tarvik::utils::AllocatorSettings set = tarvik::utils::settle_allocator();
  if (set.mmap_threshold != size_t(32) << 20 || set.arenas == 0) std::_Exit(2);
  std::vector<void*> kept;
  const size_t before = resident_kib();
  for (int i = 0; i < 6; ++i) {
    std::thread([&kept] {
      for (size_t mib : {15, 30, 15}) {
        const size_t size = mib << 20;
        char* block = static_cast<char*>(std::malloc(size));
        if (block == nullptr) std::_Exit(3);
        std::memset(block, 1, size);
        kept.push_back(std::malloc(64));
        std::free(block);
      }
    }).join();
  }
  ::malloc_trim(0);
  const size_t after = resident_kib();
  std::fprintf(stderr, "resident %zu KiB before, %zu KiB after\n", before, after);
  std::_Exit(after < before + 8 * 1024 ? 0 : 1);
}

TEST(AllocatorSettingsTest, BlocksFreedOnThreadsGoBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers bring allocators of their own";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(free_on_threads(), ::testing::ExitedWithCode(0), "");
#endif
}

// A death test's child: with `variable` set to `value`, settles; ends with
// 0 when the threshold was set as `threshold_set` says and the arenas as
// `arenas_set` says.
[[noreturn]] void settle_with(const char* variable, const char* value, bool threshold_set, bool arenas_set) {
  ::setenv(variable, value, 1);
  const tarvik::utils::AllocatorSettings set = tarvik::utils::settle_allocator();
  std::_Exit((set.mmap_threshold != 0) == threshold_set && (set.arenas != 0) == arenas_set ? 0 : 1);
}

TEST(AllocatorSettingsTest, AnOperatorsChoiceIsKept) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers bring allocators of their own";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* variable;
    const char* value;
    bool threshold_set;
    bool arenas_set;
  } cases[] = {
      {"OXEL_UNRELATED", "1", true, true},
      {"MALLOC_ARENA_MAX", "3", true, false},
      {"MALLOC_MMAP_THRESHOLD_", "65536", false, true},
      {"MALLOC_TRIM_THRESHOLD_", "65536", false, true},
      {"GLIBC_TUNABLES", "glibc.malloc.arena_max=3", true, false},
      {"GLIBC_TUNABLES", "glibc.malloc.tcache_count=0:glibc.malloc.mmap_threshold=65536", false, true},
      {"GLIBC_TUNABLES", "glibc.malloc.trim_threshold=65536", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    EXPECT_EXIT(settle_with(c.variable, c.value, c.threshold_set, c.arenas_set), ::testing::ExitedWithCode(0), "");
  }
#endif
}

}  // namespace
