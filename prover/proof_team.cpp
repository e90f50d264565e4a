#include "prover/proof_team.hpp"

#include <omp.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <system_error>

#include "lib_utils/tarvik/utils/logging.hpp"
#include "lib_utils/tarvik/utils/thread_room.hpp"
#include "lib_utils/tarvik/utils/threads.hpp"

namespace oxel {

namespace {

std::mutex kept_mutex;
std::optional<size_t> kept_limit;  // under kept_mutex; empty: unbounded
// Under kept_mutex. Counted also while unbounded: a limit set later holds
// the threads taken before.
size_t kept_taken = 0;
// Under kept_mutex: what may have made a kept thread free, counted; waited
// for on kept_news_cond.
uint64_t kept_news = 0;
std::condition_variable kept_news_cond;

void tell_kept_news() noexcept {
  {
    std::lock_guard<std::mutex> lock(kept_mutex);
    ++kept_news;
  }
  kept_news_cond.notify_all();
}

// Under kept_mutex.
size_t kept_free_locked() {
  if (!kept_limit) return SIZE_MAX;
  return *kept_limit > kept_taken ? *kept_limit - kept_taken : 0;
}

size_t kept_free() {
  std::lock_guard<std::mutex> lock(kept_mutex);
  return kept_free_locked();
}

// Up to `wanted` of the kept threads.
size_t take_kept(size_t wanted) {
  std::lock_guard<std::mutex> lock(kept_mutex);
  const size_t taken = std::min(wanted, kept_free_locked());
  kept_taken += taken;
  return taken;
}

void give_back_kept(size_t threads) noexcept {
  if (threads == 0) return;
  {
    std::lock_guard<std::mutex> lock(kept_mutex);
    kept_taken -= std::min(threads, kept_taken);
    ++kept_news;
  }
  kept_news_cond.notify_all();
}

// Teams are made one at a time: what one thread's probe found free is its
// own to take.
std::mutex team_making_mutex;

// An ended thread leaves the system's count a little after a join returns.
constexpr std::chrono::seconds kReapWait(1);

void wait_until_reaped(const long* tids, size_t count) noexcept {
  const auto deadline = std::chrono::steady_clock::now() + kReapWait;
  for (size_t i = 0; i < count; ++i) {
    while (tids[i] > 0 && tarvik::utils::thread_still_counted(tids[i]) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

// Leases and ThreadStartsRetried scopes the calling thread holds now (its
// thread starts are tried again), and whether it looks at the room (those
// are not: a start refused then gives a short team).
thread_local unsigned retrying_scopes = 0;
thread_local bool probing = false;

struct ProbeWait {
  std::mutex mutex;
  std::condition_variable cond;
  bool done = false;
};

struct Probe {
  ProbeWait* wait;
  long* tid;
};

void* probe_body(void* arg) {
  const Probe probe = *static_cast<Probe*>(arg);
  std::unique_lock<std::mutex> lock(probe.wait->mutex);
  *probe.tid = kernel_tid();
  probe.wait->cond.wait(lock, [&probe] { return probe.wait->done; });
  return nullptr;
}

// Threads that can be started now, up to `wanted`, with the stack libgomp
// gives a team's threads: started together, then ended and reaped.
// Whatever stops a start (no thread, no memory or address space for its
// stack) leaves the team those that started. Throws std::bad_alloc only
// when it could not look at all.
size_t startable_threads(size_t wanted, bool& short_of_threads) {
  ProbeWait wait;
  std::vector<long> tids(wanted, 0);
  std::vector<Probe> probes(wanted, Probe{&wait, nullptr});
  std::vector<pthread_t> threads(wanted);
  pthread_attr_t attr;
  bool sized = false;
  if (const std::optional<size_t> stack = team_thread_stack(); stack && ::pthread_attr_init(&attr) == 0) {
    sized = ::pthread_attr_setstacksize(&attr, *stack) == 0;
    if (!sized) ::pthread_attr_destroy(&attr);
  }
  size_t started = 0;
  probing = true;
  while (started < wanted) {
    probes[started].tid = &tids[started];
    if (::pthread_create(&threads[started], sized ? &attr : nullptr, probe_body, &probes[started]) != 0) {
      short_of_threads = true;  // no more threads now: the team is made of those that started
      break;
    }
    ++started;
  }
  probing = false;
  if (sized) ::pthread_attr_destroy(&attr);
  {
    std::lock_guard<std::mutex> lock(wait.mutex);
    wait.done = true;
  }
  wait.cond.notify_all();
  for (size_t i = 0; i < started; ++i) ::pthread_join(threads[i], nullptr);
  wait_until_reaped(tids.data(), started);
  return started;
}

std::mutex listing_mutex;
KeptThreadsListing* listed_first = nullptr;  // under listing_mutex

}  // namespace

long kernel_tid() noexcept { return static_cast<long>(::syscall(SYS_gettid)); }

int start_thread(ThreadStart start, pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*),
                 void* arg) noexcept {
  if (start == nullptr) return EAGAIN;
  int status = start(thread, attr, body, arg);
  for (unsigned retry = 0; status == EAGAIN && thread_starts_retried() && retry < kTeamStartRetries; ++retry) {
    const timespec pause{0, 1000 * 1000};
    ::nanosleep(&pause, nullptr);
    status = start(thread, attr, body, arg);
  }
  return status;
}

bool thread_starts_retried() noexcept { return retrying_scopes > 0 && !probing; }

ThreadStartsRetried::ThreadStartsRetried() noexcept { ++retrying_scopes; }

ThreadStartsRetried::~ThreadStartsRetried() { --retrying_scopes; }

std::optional<size_t> team_thread_stack() {
  // libgomp reads them once, as the program starts: a later change of the
  // environment changes no team.
  static const std::optional<size_t> stack =
      tarvik::utils::openmp_stack_size(std::getenv("OMP_STACKSIZE"), std::getenv("GOMP_STACKSIZE"));
  return stack;
}

size_t full_team_size() {
  // Read before any thread sets its own team size.
  static const size_t size = static_cast<size_t>(std::max(1, omp_get_max_threads()));
  return size;
}

void keep_threads_for_proofs(std::optional<size_t> threads) {
  {
    std::lock_guard<std::mutex> lock(kept_mutex);
    kept_limit = threads;
    ++kept_news;
  }
  kept_news_cond.notify_all();
}

bool kept_threads_may_come_back() {
  std::lock_guard<std::mutex> lock(kept_mutex);
  return !kept_limit || *kept_limit > 0;
}

uint64_t kept_threads_news() {
  std::lock_guard<std::mutex> lock(kept_mutex);
  return kept_news;
}

void wait_for_kept_threads_news(uint64_t seen, std::chrono::milliseconds timeout) {
  // The stop is news too: the waits end with it rather than at their timeout.
  static std::once_flag told_at_stop;
  std::call_once(told_at_stop, [] { tarvik::utils::register_exit_handler(tell_kept_news); });
  std::unique_lock<std::mutex> lock(kept_mutex);
  kept_news_cond.wait_for(lock, timeout,
                          [seen] { return kept_news != seen || tarvik::utils::is_interrupted(); });
}

void note_kept_threads_idle() noexcept { tell_kept_news(); }

size_t kept_threads_taken() {
  std::lock_guard<std::mutex> lock(kept_mutex);
  return kept_taken;
}

bool take_proof_thread() { return take_kept(1) == 1; }

void give_back_proof_thread() noexcept { give_back_kept(1); }

void join_proof_thread(std::thread& thread, const long& tid) noexcept {
  try {
    thread.join();
  } catch (const std::system_error&) {
    // Not joinable: it was never started. Nothing counts it.
  }
  wait_until_reaped(&tid, 1);
  give_back_proof_thread();
}

KeptThreadsListing::KeptThreadsListing(KeptThreadsHolder& holder) noexcept : holder_(holder) {
  std::lock_guard<std::mutex> lock(listing_mutex);
  next_ = listed_first;
  if (next_) next_->prev_ = this;
  listed_first = this;
  listed_ = true;
}

KeptThreadsListing::~KeptThreadsListing() { unlist(); }

void KeptThreadsListing::unlist() noexcept {
  std::lock_guard<std::mutex> lock(listing_mutex);
  if (!listed_) return;
  if (prev_) prev_->next_ = next_;
  if (next_) next_->prev_ = prev_;
  if (listed_first == this) listed_first = next_;
  prev_ = next_ = nullptr;
  listed_ = false;
}

void free_kept_threads(size_t threads) noexcept {
  // Holders asked under the lock: none can go while it is asked.
  std::lock_guard<std::mutex> lock(listing_mutex);
  for (KeptThreadsListing* listing = listed_first; listing && kept_free() < threads; listing = listing->next_) {
    listing->holder_.give_back_idle_threads();
  }
}

TeamLease::TeamLease(const std::string& work, size_t threads) : wanted_(std::max<size_t>(threads, 1)) {
  std::lock_guard<std::mutex> making(team_making_mutex);
  add_threads(work, false);
}

void TeamLease::grow(const std::string& work) noexcept {
  if (size_ >= wanted_) return;  // full: libgomp's threads serve it as they are
  try {
    std::lock_guard<std::mutex> making(team_making_mutex);
    add_threads(work, true);
  } catch (...) {
    // The team stays as it was; the next proof tries again.
  }
}

void TeamLease::add_threads(const std::string& work, bool growing) {
  const size_t missing = wanted_ - size_;
  free_kept_threads(missing);
  const size_t taken = take_kept(missing);
  size_t started = 0;
  bool short_of_threads = false;
  try {
    started = startable_threads(taken, short_of_threads);
  } catch (const std::bad_alloc&) {
    // No memory to look: the team stays as it is.
  }
  std::vector<long> tids;
  try {
    tids.assign(size_ + started, 0);
    team_tids_.reserve(size_ - 1 + started);
  } catch (const std::bad_alloc&) {
    started = 0;
  }
  give_back_kept(taken - started);
  taken_ += started;
  // From here on libgomp starts the team's threads: a start refused while
  // another process holds the room for a moment is tried again.
  if (!growing) ++retrying_scopes;
  // Nested regions would start threads beyond the team.
  omp_set_max_active_levels(1);
  omp_set_num_threads(static_cast<int>(1 + taken_));
  if (started > 0) {
    // The threads the team had serve again; libgomp starts the others.
#pragma omp parallel num_threads(static_cast<int>(1 + taken_))
    tids[static_cast<size_t>(omp_get_thread_num())] = kernel_tid();
    team_tids_.assign(tids.begin() + 1, tids.end());  // within the room reserved
  }
  const size_t before = size_;
  size_ = 1 + taken_;
  try {
    if (growing) {
      // Said when it grows only: a team that stays short says so once, when made.
      if (size_ > before) {
        TLOG(INFO) << work << " runs on an OpenMP team of " << size_ << " of " << wanted_ << " threads";
      }
    } else if (size_ < wanted_) {
      const std::string why =
          short_of_threads ? "no more threads could be started; " +
                                 tarvik::utils::thread_room_text(tarvik::utils::thread_room())
                           : "the other threads kept for proofs and pool builds are in use";
      TLOG(WARNING) << work << " runs on an OpenMP team of " << size_ << " of " << wanted_ << " threads: " << why;
    }
  } catch (const std::bad_alloc&) {
    // No memory for the line: the team is as it is.
  }
}

TeamLease::~TeamLease() {
  if (!team_tids_.empty()) {
    omp_pause_resource(omp_pause_soft, omp_get_initial_device());
    wait_until_reaped(team_tids_.data(), team_tids_.size());
  }
  --retrying_scopes;
  give_back_kept(taken_);
}

}  // namespace oxel
