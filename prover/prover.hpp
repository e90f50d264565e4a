// Proving pools: one process-wide TaskPool holding one BlockPool per block
// size, each lending reusable BlockProvers (a board with the universal block
// circuit and a proving context) to one task at a time, on proving threads of
// the pool's own.
#pragma once

#include <condition_variable>
#include <functional>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "prover/proof_team.hpp"
#include "prover/proving_backend.hpp"

namespace oxel {

enum Mode : int32_t { PROVE = 0, VERIFY_ONLY = 1 };

class MemoryReservation;  // key_generation_memory.hpp

// The largest block (transaction count) any front end may ask for.
constexpr uint64_t kMaxBlockSize = 64;

// Settings of the key set-up and of proof verification (command line).
extern std::string proving_key_dir;
extern bool generate_key_if_not_exist;
extern bool is_verify;

struct ProofTask {
  std::string name;
  const nlohmann::json* witness = nullptr;
  bool success = false;
  std::string proof;
  std::string public_data;
  std::string error;
  int32_t index = 0;
  // Set by a front end whose requester may leave before the outcome (the
  // HTTP server: its peer closed the connection); true once it has left.
  // Such a task is not proved: it is dropped before its proof starts, and
  // while it waits for its pool's build or for a proving thread.
  std::function<bool()> abandoned;
  bool dropped = false;  // not proved: its requester had left
};

// The transaction count of a block JSON as the pools count it: the elements of
// "tx_witness" (members of an object, 0 for null, 1 for any other value).
// Throws when the block is not an object or lacks "tx_witness".
uint64_t block_size_of(const nlohmann::json& block);

// Key file names of a block size inside the key directory.
std::string key_name(uint64_t block_size);
std::string proving_key_path(const std::string& key_dir, uint64_t block_size);
std::string verification_key_path(const std::string& key_dir, uint64_t block_size);

// The check a block passes before a pool is built for its size (a size with
// no pool yet, whether its keys are then loaded or generated): the reason it
// is refused, empty when it may go on. block_precheck_refusal unless replaced
// (tests over a stand-in backend, whose blocks are no block witnesses).
using PoolBuildCheck = std::function<std::string(const nlohmann::json& block, uint64_t block_size)>;
void set_pool_build_check(PoolBuildCheck check);

// For tests of the orderly stop, and nothing else: with this variable in the
// environment (any value), every proof waits at its first interrupt point
// until the stop begins, so that a stop sent once "Generating proof" is
// logged finds the proof under way however fast the machine. Unset, no
// proof waits. Read once; when set, the first call logs a WARNING naming it
// (oxel_node calls it at its start, in every mode).
constexpr const char* kProofsWaitForStopVariable = "OXEL_PROOF_WAITS_FOR_STOP";
bool proofs_wait_for_stop();

// Creates a directory with mode 0755 when it does not exist; true when it exists afterwards.
bool ensure_directory(const std::string& path);

class BlockProver {
 public:
  // proving_key_file names the engine's proving key in the error of a proof
  // that does not verify.
  BlockProver(uint32_t block_size, BlockEngine& engine, std::string proving_key_file);
  // Proves the task; every outcome, also an exception, goes into the task,
  // except a failed allocation (std::bad_alloc), which is thrown: the block
  // may well be valid, and the request fails as a whole.
  // A proof is handed out only after it verified against the engine's
  // verification key: a damaged proving key can pass the key reader.
  void process(ProofTask& task);
  std::string generate_proof(int32_t task_index);
  std::string get_public_data();

  std::unique_ptr<BlockCircuit> circuit;
  uint64_t index = 0;  // position in the pool's work_pool while busy

 private:
  BlockEngine& engine_;
  std::string proving_key_file_;
};

class BlockPool : private KeptThreadsHolder {
 public:
  // Sets the fields, then sets up the keys (for PROVE: one prover, then the
  // key pair read or generated). Throws when any step fails.
  //
  // A key pair is generated (only with generate_key_if_not_exist) when the
  // proving key or its verification key is missing. Generations run one at a
  // time in the process; each first makes sure the key folders are writable
  // and that the machine's available memory can hold the generation's
  // estimated peak beside what other builds in progress reserved (memory: the
  // build's reservation, raised to the generation's figure; null: one of the
  // pool's own), and is refused with an error otherwise. Across processes
  // the pair's lock file "<key dir>/<key name>.lock" (flock) is held
  // exclusively by a generation until both files are in place and shared by
  // loads; a process that waited for a generation loads its pair.
  BlockPool(uint64_t block_size, Mode mode, MemoryReservation* memory = nullptr);
  ~BlockPool();
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // New capacity: max(n, busy); only idle provers are built or destroyed.
  uint64_t resize(uint64_t n);
  BlockProver* get_prover();
  void free_prover(BlockProver* prover);
  // Runs the task on one of the pool's proving threads and waits for its
  // outcome: as many proofs at once as the pool has provers, whatever the
  // number of callers. A task whose requester leaves before a proving
  // thread starts its proof is dropped (task.dropped), and its caller freed.
  // A task that finds no proving thread, and no kept thread free to start
  // one, waits until one comes back (the proofs and builds holding them end,
  // or pools without work give theirs back), its requester leaves, or the
  // stop begins (InterruptError); it is refused only when no thread is kept
  // for proofs at all.
  void process(ProofTask& task);
  bool verify(const std::string& proof_json);
  std::string collect_status();

  void load_proving_key(const std::string& path);
  void generate_keypair(const std::string& pk_path, const std::string& vk_path);
  void load_verification_key(const std::string& path);

  uint64_t block_size() const { return block_size_; }
  Mode mode() const { return mode_; }

 private:
  void set_up_keys(MemoryReservation& memory);

  // Proofs run on threads of the pool's own: each thread that starts parallel
  // work keeps an OpenMP team as long as it lives, so callers on many lasting
  // threads (a server's workers) would each keep one. A proving thread and
  // its team last while the pool has work, and end, giving their kept
  // threads back, when other work needs those and this pool has none.
  struct Job;
  struct ProvingThread;
  // Up to the capacity; under jobs_mutex_. False when none runs and no kept
  // thread is free for one.
  bool start_proving_threads();
  void proving_loop(ProvingThread& self);
  void stop_proving_threads();
  void give_back_idle_threads() noexcept override;

  std::mutex jobs_mutex_;
  std::condition_variable jobs_cond_;
  std::deque<Job*> jobs_;  // waiting for a proving thread
  std::vector<std::unique_ptr<ProvingThread>> proving_threads_;
  bool closing_ = false;
  KeptThreadsListing listing_{*this};  // after what give_back_idle_threads uses

  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<BlockProver*> free_pool_;
  std::vector<BlockProver*> work_pool_;
  uint64_t block_size_;
  Mode mode_;
  std::string proving_key_file_;  // named in the error of a proof that does not verify
  std::unique_ptr<BlockEngine> engine_;  // the key pair
};

// A prover lent by a pool; goes back when the lease ends, whatever happened.
class ProverLease {
 public:
  explicit ProverLease(BlockPool& pool) : pool_(pool), prover_(pool.get_prover()) {}
  ~ProverLease() { pool_.free_prover(prover_); }
  ProverLease(const ProverLease&) = delete;
  ProverLease& operator=(const ProverLease&) = delete;
  BlockProver& operator*() const { return *prover_; }
  BlockProver* operator->() const { return prover_; }

 private:
  BlockPool& pool_;
  BlockProver* prover_;
};

class TaskPool {
 public:
  static TaskPool& Global();
  ~TaskPool();

  void config_mode(Mode mode);
  // Proves the task with the pool of its block size. When that size has no
  // pool yet, the block must first pass the pool build check
  // (block_precheck.hpp): a pool holds its circuit and keys for the life of
  // the process. A refused block leaves the reason in task.error ("block
  // refused before key generation: ...") and builds no pool. A task whose
  // requester has left, or leaves while it waits for its pool's build, is
  // dropped without a proof (task.dropped). A failed allocation, in the
  // pool's build or the proof, throws tarvik::utils::OutOfMemory naming
  // which (a std::bad_alloc); a pool whose build failed is not kept.
  void process(ProofTask& task);
  // The pool of a block size, built when absent. A build (which may generate
  // keys for minutes) runs without the task pool's mutex, so the status and
  // the pools already built stay at hand; requests for a size whose build is
  // running wait for that build and share its outcome, the pool or the error.
  // A PROVE pool is built only when the machine's available memory holds the
  // estimated peak of its proofs (the backend's proving_peak_bytes) beside
  // the estimates that the other builds in progress reserved; else the build
  // is refused with an error naming both figures. A build's reservation lasts
  // until it ends.
  std::shared_ptr<BlockPool> get(uint64_t block_size);
  std::string collect_status();

 private:
  TaskPool();

  // get(), for a task: null when the task is dropped while it waits for
  // the pool's build, its requester having left.
  std::shared_ptr<BlockPool> get(uint64_t block_size, ProofTask* task);

  // True when the size has no pool yet (none built, maybe one being built).
  bool has_no_pool(uint64_t block_size);

  struct Build;

  std::unordered_map<uint64_t, std::shared_ptr<BlockPool>> block_pools_;
  Mode mode_ = PROVE;
  std::mutex mutex_;
  std::unordered_map<uint64_t, std::shared_ptr<Build>> building_;  // under mutex_
  std::condition_variable built_;
};

}  // namespace oxel
