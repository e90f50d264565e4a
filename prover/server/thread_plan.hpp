// How a server shares out the threads a limit leaves it (RLIMIT_NPROC, a
// pids cgroup): the threads of a proof are kept first, then the workers
// take what is left.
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
// those wanted; `team`: the threads of a full OpenMP team. The connection
// reader comes first. Then a proof (its proving thread and team) and a pool
// build's team are kept, and a few threads the process starts outside this
// plan (the stop's); the workers get the rest, one at least. With fewer
// threads than the reader, one worker and one proving thread, no server.
ThreadPlan plan_threads(std::optional<size_t> room, size_t workers, size_t team);

}  // namespace server
}  // namespace oxel
