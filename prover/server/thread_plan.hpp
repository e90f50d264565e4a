// How a server shares out the threads a limit leaves it (RLIMIT_NPROC, a
// pids cgroup): the threads the other front ends hold are left to them, the
// threads of a proof are kept next, then the workers take what is left.
#pragma once

#include <cstddef>
#include <optional>

namespace oxel {
namespace server {

struct ThreadPlan {
  // Workers to start; 0 when too few threads are left to serve at all.
  size_t workers = 0;
  // Threads kept for proofs and pool builds (proving threads and OpenMP
  // teams); empty when nothing bounds the threads.
  std::optional<size_t> kept;
};

// `room`: threads the process may still start (empty: no bound); `workers`:
// those wanted; `team`: the threads of a full OpenMP team; `others`: threads
// the other front ends of the process (the local run, the client) start
// after the plan and hold at once, left to them. The connection reader comes
// first. Then a proof (its proving thread and team) and a pool build's team
// are kept, and a few threads the process starts outside this plan (the
// stop's); the workers get the rest, one at least. With fewer threads than
// the others', the reader, one worker and one proving thread, no server.
ThreadPlan plan_threads(std::optional<size_t> room, size_t workers, size_t team, size_t others = 0);

// Threads a server needs to serve at all beside `others` left to the other
// front ends: the connection reader, a worker and a proving thread.
constexpr size_t threads_needed_to_serve(size_t others) { return 3 + others; }

}  // namespace server
}  // namespace oxel
