#include "prover/server/thread_plan.hpp"

#include <algorithm>

namespace oxel {
namespace server {

namespace {

constexpr size_t kReader = 1;
// Threads started outside the plan: the stop runs its handlers on threads
// of their own (on the stopping one when it cannot).
constexpr size_t kSpare = 2;

}  // namespace

ThreadPlan plan_threads(std::optional<size_t> room, size_t workers, size_t team, size_t others) {
  ThreadPlan plan;
  if (!room) {
    plan.workers = workers;
    return plan;
  }
  if (*room < threads_needed_to_serve(others) || workers == 0) return plan;
  const size_t after_reader = *room - others - kReader;
  const size_t team_threads = team > 0 ? team - 1 : 0;
  // A proving thread and its team, and the team of a pool build on a worker.
  const size_t wanted_kept = 1 + 2 * team_threads + kSpare;
  plan.workers = std::clamp<size_t>(after_reader > wanted_kept ? after_reader - wanted_kept : 1, 1, workers);
  const size_t rest = after_reader - plan.workers;
  plan.kept = rest - std::min(kSpare, rest - 1);
  return plan;
}

}  // namespace server
}  // namespace oxel
