// How the C allocator (glibc's malloc) keeps the memory that is freed, set
// once at start.
//
// Left to itself, glibc raises its mmap threshold to the size of each large
// block it frees (up to 32 MiB) and its trim threshold to twice that. A
// server that once parsed a 15 MiB body then serves later large blocks from
// the arena of the worker that asks and never gives the freed space back:
// each worker that serves such a body keeps 31 to 47 MiB resident for good.
// And each thread that allocates gets an arena of its own, up to 8 per CPU,
// each holding 64 MiB of address space: the workers of a server, taking
// turns, hold gigabytes of it, which a limit on the address space
// (ulimit -v) then misses for the next block pool.
#pragma once

#include <cstddef>

namespace tarvik {
namespace utils {

struct AllocatorSettings {
  // Blocks of this size and more are mapped apart, and unmapped when freed;
  // 0 when the environment chose (MALLOC_MMAP_THRESHOLD_,
  // MALLOC_TRIM_THRESHOLD_ or their GLIBC_TUNABLES).
  size_t mmap_threshold = 0;
  // The most arenas; 0 when the environment chose (MALLOC_ARENA_MAX or
  // glibc.malloc.arena_max).
  size_t arenas = 0;
};

// A fixed mmap threshold of 32 MiB: the size the proofs' large blocks reach
// anyway, so they are placed as before, while the trim threshold stays at
// glibc's 128 KiB, so the free top of an arena goes back to the system.
// What is freed inside an arena goes back with malloc_trim, which the server
// calls after a large request. And one arena per CPU this process may run
// on: no more threads allocate at once. Call before any thread starts;
// returns what was set.
AllocatorSettings settle_allocator() noexcept;

}  // namespace utils
}  // namespace tarvik
