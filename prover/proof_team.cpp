#include "prover/proof_team.hpp"

#include <omp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "lib_utils/tarvik/utils/logging.hpp"
#include "lib_utils/tarvik/utils/thread_room.hpp"

namespace oxel {

namespace {

std::mutex kept_mutex;
std::optional<size_t> kept_free;  // under kept_mutex; empty: unbounded

// Up to `wanted` of the kept threads.
size_t take_kept(size_t wanted) {
  std::lock_guard<std::mutex> lock(kept_mutex);
  if (!kept_free) return wanted;
  const size_t taken = std::min(wanted, *kept_free);
  *kept_free -= taken;
  return taken;
}

void give_back_kept(size_t threads) noexcept {
  std::lock_guard<std::mutex> lock(kept_mutex);
  if (kept_free) *kept_free += threads;
}

long kernel_tid() { return static_cast<long>(::syscall(SYS_gettid)); }

// Teams are made one at a time: what one thread's probe found free is its
// own to take.
std::mutex team_making_mutex;

// An ended thread leaves the system's count a little after a join returns.
constexpr std::chrono::seconds kReapWait(1);

void wait_until_reaped(const std::vector<long>& tids) noexcept {
  const auto deadline = std::chrono::steady_clock::now() + kReapWait;
  for (const long tid : tids) {
    while (tid > 0 && tarvik::utils::thread_still_counted(tid) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

// Threads that can be started now, up to `wanted`: started together, then
// ended and reaped.
size_t startable_threads(size_t wanted) {
  std::mutex mutex;
  std::condition_variable cond;
  bool done = false;
  std::vector<long> tids(wanted, 0);
  std::vector<std::thread> probes;
  probes.reserve(wanted);
  try {
    while (probes.size() < wanted) {
      long* tid = &tids[probes.size()];
      probes.emplace_back([&mutex, &cond, &done, tid] {
        std::unique_lock<std::mutex> lock(mutex);
        *tid = kernel_tid();
        cond.wait(lock, [&done] { return done; });
      });
    }
  } catch (const std::system_error&) {
    // No more threads now: the team is made of those that started.
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  cond.notify_all();
  for (std::thread& probe : probes) probe.join();
  tids.resize(probes.size());
  wait_until_reaped(tids);
  return probes.size();
}

}  // namespace

size_t full_team_size() {
  // Read before any thread sets its own team size.
  static const size_t size = static_cast<size_t>(std::max(1, omp_get_max_threads()));
  return size;
}

void keep_threads_for_proofs(size_t threads) {
  std::lock_guard<std::mutex> lock(kept_mutex);
  kept_free = threads;
}

bool take_proof_thread() { return take_kept(1) == 1; }

void give_back_proof_thread() noexcept { give_back_kept(1); }

TeamLease::TeamLease(const std::string& work, Keep keep) : keep_(keep) {
  const size_t wanted = full_team_size();
  std::lock_guard<std::mutex> making(team_making_mutex);
  taken_ = take_kept(wanted - 1);
  size_t started = 0;
  try {
    started = startable_threads(taken_);
  } catch (const std::bad_alloc&) {
    // No memory to look: the thread works alone.
  }
  std::vector<long> tids;
  try {
    tids.assign(1 + started, 0);
    team_tids_.reserve(started);
  } catch (const std::bad_alloc&) {
    started = 0;
  }
  give_back_kept(taken_ - started);
  taken_ = started;
  // Nested regions would start threads beyond the team.
  omp_set_max_active_levels(1);
  omp_set_num_threads(static_cast<int>(1 + taken_));
  if (taken_ > 0) {
#pragma omp parallel num_threads(static_cast<int>(1 + taken_))
    tids[static_cast<size_t>(omp_get_thread_num())] = kernel_tid();
    team_tids_.assign(tids.begin() + 1, tids.end());
  }
  size_ = 1 + taken_;
  if (size_ < wanted) {
    TLOG(WARNING) << work << " runs on an OpenMP team of " << size_ << " of " << wanted
                  << " threads: no more threads are free for it now";
  }
}

TeamLease::~TeamLease() {
  if (keep_ == Keep::nothing && !team_tids_.empty()) {
    omp_pause_resource(omp_pause_soft, omp_get_initial_device());
    wait_until_reaped(team_tids_);
  }
  give_back_kept(taken_);
}

}  // namespace oxel
