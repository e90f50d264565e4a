// The threads of proofs and pool builds: their proving threads and OpenMP
// teams. libgomp ends the process (exit) when it cannot start a team's
// thread, and a team that shrinks for a smaller parallel region starts its
// threads again for the next larger one. So, when a limit bounds the
// process's threads, the threads kept for this work are counted here, and a
// team is made only of threads counted as its own, once the system has
// shown it can start them. Threads kept by work that has none left (a
// pool's proving thread between proofs) are given back when other work
// needs them.
#pragma once

#include <pthread.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace oxel {

// Threads of a full team: OMP_NUM_THREADS, else the cores.
size_t full_team_size();

// Bounds the threads that proving threads and teams (beyond the calling
// threads themselves) may take, in all: set by a server that learnt its
// limit; unbounded until then, and again after std::nullopt.
void keep_threads_for_proofs(std::optional<size_t> threads);
// The kept threads taken now (counted also while unbounded).
size_t kept_threads_taken();

// False when no kept thread can ever be free: the bound keeps none.
bool kept_threads_may_come_back();

// Kept threads come free when the proofs and builds that hold them end, and
// can be asked back (free_kept_threads) once work that holds them has none
// left. A count of such news (the bound's changes and the stop included),
// to wait for the next one: read it before looking for a free kept thread,
// then wait while it stays the same.
uint64_t kept_threads_news();
// Waits until the count is past `seen`, for at most `timeout`.
void wait_for_kept_threads_news(uint64_t seen, std::chrono::milliseconds timeout);
// Tells the waiters that work holding kept threads has none left now.
void note_kept_threads_idle() noexcept;

// Takes one of the kept threads for a proving thread; false when none is
// free. join_proof_thread ends its use: it joins the thread, waits (bounded)
// until the system no longer counts it (by `tid`, where the thread put its
// kernel id, read once it has ended), and gives it back;
// give_back_proof_thread gives back one that never started or is left to
// end on its own.
bool take_proof_thread();
void join_proof_thread(std::thread& thread, const long& tid) noexcept;
void give_back_proof_thread() noexcept;

// The kernel's id of the calling thread.
long kernel_tid() noexcept;

// pthread_create's kind: what start_thread calls to start a thread.
using ThreadStart = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// Tries a refused thread start this many times more, 1 ms apart.
constexpr unsigned kTeamStartRetries = 3000;

// Starts a thread with `start` (the C library's pthread_create). While the
// calling thread holds a TeamLease or a ThreadStartsRetried, a start
// refused for want of room (EAGAIN: another process of the user, or a pids
// cgroup's other members, may hold the threads left for a moment) is tried
// again, up to kTeamStartRetries times about 1 ms apart, and then refused:
// libgomp ends the process when it cannot start a thread of the team it was
// promised, and the lease's own look at the room may be overtaken that way.
// The trial starts of that look are not tried again: a refusal there makes
// the team shorter. Nor is any start refused for another reason. A program
// routes its pthread_create here by defining pthread_create itself
// (oxel_node does). Allocates nothing.
int start_thread(ThreadStart start, pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*),
                 void* arg) noexcept;

// True while the calling thread's refused thread starts are tried again:
// it holds a lease or a ThreadStartsRetried, and is not looking at the room
// for a team.
bool thread_starts_retried() noexcept;

// While one lives, the calling thread's thread starts refused for want of
// room are tried again (start_thread), as a lease's are: a pool's proving
// thread, counted among the kept ones, is then not refused for a shortage
// that passes.
class ThreadStartsRetried {
 public:
  ThreadStartsRetried() noexcept;
  ~ThreadStartsRetried();
  ThreadStartsRetried(const ThreadStartsRetried&) = delete;
  ThreadStartsRetried& operator=(const ThreadStartsRetried&) = delete;
};

// The stack libgomp gives a team's threads (OMP_STACKSIZE, GOMP_STACKSIZE);
// empty for the system's default. Read once.
std::optional<size_t> team_thread_stack();

// What holds kept threads that may have no work: a pool and its proving
// threads.
class KeptThreadsHolder {
 public:
  // Ends the threads that have no work now and gives back what they kept,
  // once the system no longer counts them.
  virtual void give_back_idle_threads() noexcept = 0;

 protected:
  ~KeptThreadsHolder() = default;
};

// Lists a holder, while it lives, among those asked to give back their idle
// threads when work finds too few kept threads free.
class KeptThreadsListing {
 public:
  explicit KeptThreadsListing(KeptThreadsHolder& holder) noexcept;
  // Unlists it, after any call to it in progress has returned.
  ~KeptThreadsListing();
  KeptThreadsListing(const KeptThreadsListing&) = delete;
  KeptThreadsListing& operator=(const KeptThreadsListing&) = delete;
  void unlist() noexcept;

 private:
  friend void free_kept_threads(size_t threads) noexcept;
  KeptThreadsHolder& holder_;
  KeptThreadsListing* prev_ = nullptr;
  KeptThreadsListing* next_ = nullptr;
  bool listed_ = false;
};

// Asks the listed holders, one after another, to give back their idle
// threads until `threads` kept ones are free or none is left to ask. Call it
// holding no lock of a holder.
void free_kept_threads(size_t threads) noexcept;

class TeamLease {
 public:
  // Makes the calling thread's team, of `threads` or of as many as are kept
  // and can be started now with the stack libgomp gives them (the calling
  // thread alone at least), and runs the thread's parallel regions on it
  // without nesting. Until it ends, the thread's refused thread starts are
  // tried again (start_thread), but for the trial starts of its look at the
  // room (here and in grow). Made and ended on the same thread. Kept
  // threads held by idle work are asked back first. `work` names the thread's work in the
  // log line of a short team. A thread or the memory that runs out on the
  // way leaves a smaller team, and throws nothing.
  explicit TeamLease(const std::string& work, size_t threads = full_team_size());
  // Ends the team's threads, waits (bounded) until the system no longer
  // counts them, and gives them back. Allocates nothing.
  ~TeamLease();
  TeamLease(const TeamLease&) = delete;
  TeamLease& operator=(const TeamLease&) = delete;

  size_t size() const { return size_; }

  // Makes a team made short larger, up to the size asked, with the kept
  // threads free now (idle work asked back first); logs how large it is
  // then. A full team makes no thread. Throws nothing: whatever stops it
  // leaves the team as it was, or larger.
  void grow(const std::string& work) noexcept;

 private:
  // Adds to the team what it lacks, as far as kept threads are free and can
  // be started. Under the team-making lock.
  void add_threads(const std::string& work, bool growing);

  size_t wanted_ = 1;
  size_t size_ = 1;
  size_t taken_ = 0;  // kept threads counted as this team's
  std::vector<long> team_tids_;
};

}  // namespace oxel
