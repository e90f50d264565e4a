/*
 * Sets a fixed mmap threshold and a cap on arenas through mallopt. Each is skipped when its
 * environment variable or GLIBC_TUNABLES entry already chose a value, and the returned
 * AllocatorSettings records only the ones mallopt accepted.
 */
#include "lib_utils/tarvik/utils/allocator_settings.hpp"

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace tarvik {
namespace utils {

namespace {

// 32 << 20 bytes is 32 MiB.
constexpr size_t kMmapThreshold = size_t(32) << 20;

// The operator set this variable, or this glibc.malloc tunable.
bool chosen_by_environment(const char* variable, const char* tunable) {
  if (std::getenv(variable) != nullptr) return true;
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  // Plain substring test: any GLIBC_TUNABLES text that names the tunable counts, whatever value it
  // gives.
  return tunables != nullptr && std::strstr(tunables, tunable) != nullptr;
}

size_t usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the CPUs in this thread's affinity mask; if that fails or is empty, uses the online CPU
  // count, and 1 if that fails too.
  if (::sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<size_t>(online) : 1;
}

}  // namespace

AllocatorSettings settle_allocator() noexcept {
  AllocatorSettings set;
  // Setting either threshold ends glibc's raising of both.
  if (!chosen_by_environment("MALLOC_MMAP_THRESHOLD_", "glibc.malloc.mmap_threshold") &&
      !chosen_by_environment("MALLOC_TRIM_THRESHOLD_", "glibc.malloc.trim_threshold") &&
      ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMmapThreshold)) == 1) {
    set.mmap_threshold = kMmapThreshold;
  }
  if (!chosen_by_environment("MALLOC_ARENA_MAX", "glibc.malloc.arena_max")) {
    const size_t arenas = usable_cpus();
    if (::mallopt(M_ARENA_MAX, static_cast<int>(arenas)) == 1) set.arenas = arenas;
  }
  return set;
}

}  // namespace utils
}  // namespace tarvik
