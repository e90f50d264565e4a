// The threads of proofs and pool builds: their proving threads and OpenMP
// teams. libgomp ends the process (exit) when it cannot start a team's
// thread, and a team that shrinks for a smaller parallel region starts its
// threads again for the next larger one. So, when a limit bounds the
// process's threads, the threads kept for this work are counted here, and a
// team is made only of threads counted as its own, once the system has
// shown it can start them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace oxel {

// Threads of a full team: OMP_NUM_THREADS, else the cores.
size_t full_team_size();

// Bounds the threads that proving threads and teams (beyond the calling
// threads themselves) may take, in all: set by a server that learnt its
// limit; unbounded until then.
void keep_threads_for_proofs(size_t threads);

// Takes one of the kept threads for a proving thread; false when none is
// left. give_back_proof_thread returns it once the thread has ended.
bool take_proof_thread();
void give_back_proof_thread() noexcept;

class TeamLease {
 public:
  enum class Keep { team, nothing };
  // Makes the calling thread's team, of full_team_size() threads or of as
  // many as are kept and can be started now (the calling thread alone at
  // least), and runs the thread's parallel regions on it without nesting.
  // `work` names the thread's work in the log line of a short team.
  TeamLease(const std::string& work, Keep keep);
  // Gives the team's threads back. Unless the team is kept (a proving
  // thread's, for each of its proofs, until the thread ends), first ends
  // them and waits (bounded) until the system no longer counts them.
  ~TeamLease();
  TeamLease(const TeamLease&) = delete;
  TeamLease& operator=(const TeamLease&) = delete;

  size_t size() const { return size_; }

 private:
  Keep keep_;
  size_t size_ = 1;
  size_t taken_ = 0;  // kept threads counted as this team's
  std::vector<long> team_tids_;
};

}  // namespace oxel
