#include "prover/prover.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iomanip>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "lib_utils/tarvik/utils/log_excerpt.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"
#include "lib_utils/tarvik/utils/out_of_memory.hpp"
#include "lib_utils/tarvik/utils/thread_room.hpp"
#include "lib_utils/tarvik/utils/threads.hpp"
#include "prover/block_precheck.hpp"
#include "prover/key_generation_memory.hpp"
#include "prover/proof_team.hpp"
#include "snark/keys/key_files.hpp"

namespace oxel {

namespace {

bool path_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Creates and removes a file in dir: permission bits alone do not tell
// (root, read-only mounts), and a generation whose keys cannot be written
// is hours lost.
void require_writable_directory(const std::string& dir, uint64_t block_size) {
  static std::atomic<uint64_t> counter{0};
  const std::string probe = dir + "/.write_probe." + std::to_string(::getpid()) + "." +
                            std::to_string(counter.fetch_add(1));
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    throw std::runtime_error("key directory " + dir + " is not writable (" + std::strerror(error) +
                             "): the key pair of block size " + std::to_string(block_size) +
                             " cannot be generated");
  }
  ::close(fd);
  ::unlink(probe.c_str());
}

// The space that removing the file gives back: none for a symbolic link
// (its target, maybe on another file system, stays) or while another link
// holds the file.
uint64_t reclaimable_bytes(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return 0;
  return static_cast<uint64_t>(st.st_blocks) * 512;
}

// One key generation at a time in the process: each may take most of the
// machine's memory. Waiting ends with the orderly stop.
class GenerationTurn {
 public:
  explicit GenerationTurn(const std::string& key_name) {
    std::unique_lock<std::mutex> lock(mutex());
    if (busy()) TLOG(NOTICE) << "key pair " << key_name << " waits for another key generation to finish";
    while (busy()) {
      cond().wait_for(lock, std::chrono::milliseconds(100));
      tarvik::utils::interrupt_point();
    }
    busy() = true;
  }
  ~GenerationTurn() {
    {
      std::lock_guard<std::mutex> lock(mutex());
      busy() = false;
    }
    cond().notify_all();
  }
  GenerationTurn(const GenerationTurn&) = delete;
  GenerationTurn& operator=(const GenerationTurn&) = delete;

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::condition_variable& cond() {
    static std::condition_variable c;
    return c;
  }
  static bool& busy() {
    static bool b = false;
    return b;
  }
};

// The advisory lock (flock) of one key pair in one key directory, on
// "<key dir>/<key name>.lock". A key generation holds it exclusively from its
// decision to generate until both files are in place; loads hold it shared.
// So two processes never both generate one pair, and none reads one file of
// a pair and the other file of another. Closing the file releases it, also
// when the process dies.
class KeyPairLock {
 public:
  KeyPairLock(std::string path, std::string key_name) : path_(std::move(path)), key_name_(std::move(key_name)) {}
  ~KeyPairLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  KeyPairLock(const KeyPairLock&) = delete;
  KeyPairLock& operator=(const KeyPairLock&) = delete;

  // Takes the lock (or changes its kind), waiting while another process
  // holds it; says once that it waits. The orderly stop ends the wait. False
  // when the lock file can neither be created nor opened (a read-only key
  // directory without it): open_error() then tells why.
  bool acquire(bool exclusive) {
    if (fd_ < 0) {
      fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      if (fd_ < 0) {
        error_ = errno;
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
      }
      if (fd_ < 0) return false;
    }
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    bool told = false;
    while (::flock(fd_, operation) != 0) {
      const int error = errno;
      if (error == EINTR) continue;
      if (error != EWOULDBLOCK) {
        throw std::runtime_error("cannot lock " + path_ + ": " + std::strerror(error));
      }
      if (!told) {
        TLOG(NOTICE) << "key pair " << key_name_ << " waits for another process that holds " << path_;
        told = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      tarvik::utils::interrupt_point();
    }
    return true;
  }

  const std::string& path() const { return path_; }
  std::string open_error() const { return std::strerror(error_); }

 private:
  std::string path_;
  std::string key_name_;
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace

uint64_t block_size_of(const nlohmann::json& block) {
  if (!block.is_object()) {
    throw std::invalid_argument(std::string("cannot use operator[] with a string argument with ") +
                                block.type_name());
  }
  auto it = block.find("tx_witness");
  if (it == block.end()) throw std::invalid_argument("block JSON has no \"tx_witness\"");
  if (it->is_array() || it->is_object()) return it->size();
  return it->is_null() ? 0 : 1;
}

std::string key_name(uint64_t block_size) {
  return "block_key_" + std::to_string(block_size) + "_mcl_bn128";
}

std::string proving_key_path(const std::string& key_dir, uint64_t block_size) {
  return key_dir + "/pk/" + key_name(block_size) + ".pk.raw";
}

std::string verification_key_path(const std::string& key_dir, uint64_t block_size) {
  return key_dir + "/vk/" + key_name(block_size) + ".vk.json";
}

namespace {

std::mutex& pool_build_check_mutex() {
  static std::mutex m;
  return m;
}

PoolBuildCheck& pool_build_check() {
  static PoolBuildCheck check = block_precheck_refusal;
  return check;
}

}  // namespace

void set_pool_build_check(PoolBuildCheck check) {
  std::lock_guard<std::mutex> lock(pool_build_check_mutex());
  pool_build_check() = std::move(check);
}

bool ensure_directory(const std::string& path) {
  if (path_exists(path)) return true;
  ::mkdir(path.c_str(), 0755);
  return path_exists(path);
}

// ---------------------------------------------------------------- BlockProver

namespace {

// An exception's text may quote the block. It reaches JSON answers (which
// cannot carry bytes that are no UTF-8), logs and C callers: such bytes are
// written as "\xHH" and the text is cut at 4 KiB (on a character boundary),
// naming what was left out. Logs escape control bytes themselves.
std::string task_error_text(const char* what) {
  return tarvik::string::excerpt(what, 4096, tarvik::string::Escape::none);
}

// How often a task waiting for a proving thread or a pool's build asks
// whether its requester is still there: a worker of the HTTP server waits
// with it.
constexpr std::chrono::milliseconds kAbandonedCheck(200);

// True when the task's requester has left: the task is then dropped, and
// says so in its error and in one log line. Throws nothing, as it runs where
// a job must leave its queue whatever happens: a look that fails counts the
// requester as still there, and texts without memory for them are left out.
bool drop_if_abandoned(ProofTask& task, uint64_t block_size) noexcept {
  try {
    if (!task.abandoned || !task.abandoned()) return false;
  } catch (...) {
    return false;
  }
  task.dropped = true;
  try {
    task.error = "not proved: its requester left before the proof started";
    TLOG(WARNING) << "proof request " << task.name << " for block size " << block_size
                  << " abandoned: its requester left before the proof started; not proved";
  } catch (...) {
    // No memory for the texts: the task is dropped all the same.
  }
  return true;
}

// Waits under `lock` until `ready()`; true then. A task whose requester may
// leave looks every kAbandonedCheck, and is dropped (false) once it has.
template <class Ready>
bool wait_while_requested(std::unique_lock<std::mutex>& lock, std::condition_variable& cond, Ready ready,
                          ProofTask* task, uint64_t block_size) {
  if (!task || !task->abandoned) {
    cond.wait(lock, ready);
    return true;
  }
  while (!cond.wait_for(lock, kAbandonedCheck, ready)) {
    if (drop_if_abandoned(*task, block_size)) return false;
  }
  return true;
}

}  // namespace

bool proofs_wait_for_stop() {
  static const bool wait = [] {
    const bool set = std::getenv(kProofsWaitForStopVariable) != nullptr;
    if (set) {
      // An operator who finds it set must not be left with proofs that never end and no word why.
      try {
        TLOG(WARNING) << kProofsWaitForStopVariable << " is set: every proof waits until the stop begins, so no "
                      << "proof ends before a stop signal (a hook for the tests of the orderly stop); unset it to "
                      << "prove";
      } catch (const std::bad_alloc&) {
        // No memory for the line: the hook holds all the same.
      }
    }
    return set;
  }();
  return wait;
}

BlockProver::BlockProver(uint32_t block_size, BlockEngine& engine, std::string proving_key_file)
    : circuit(engine.new_circuit(block_size)),
      engine_(engine),
      proving_key_file_(std::move(proving_key_file)) {}

void BlockProver::process(ProofTask& task) {
  try {
    TLOG(NOTICE) << "generate witness for task: " << task.name;
    tarvik::utils::interrupt_point();
    if (!circuit->generate_witness(*task.witness)) {
      task.error = "block witness generate failed";
      return;
    }
    TLOG(NOTICE) << "check witness satisfied for task: " << task.name;
    if (!circuit->is_satisfied()) {
      task.error = "block witness is not satisfied";
      return;
    }
    task.public_data = get_public_data();
    std::string proof = generate_proof(task.index);
    if (!engine_.verify(proof)) {
      task.error = "proof does not verify against the verification key; the proving key file " +
                   proving_key_file_ + " may be damaged";
      return;
    }
    task.proof = std::move(proof);
    task.success = true;
  } catch (const std::bad_alloc&) {
    // Not the block's fault, and no answer about it: the request fails.
    throw;
  } catch (const std::exception& e) {
    task.error = task_error_text(e.what());
  }
}

std::string BlockProver::generate_proof(int32_t task_index) {
  TLOG(INFO) << "Generating proof";
  auto start = std::chrono::steady_clock::now();
  // Ends only by the stop (InterruptError).
  while (proofs_wait_for_stop()) tarvik::utils::InterruptTimer::Global().wait_for_event(0, nullptr);
  tarvik::utils::interrupt_point();
  std::string proof = circuit->prove(task_index);
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - start)
                .count();
  std::ostringstream line;
  line << "Elapsed time: " << std::setw(10) << us / 1000.0 << " ms\n";
  std::cout << line.str() << std::flush;
  return proof;
}

std::string BlockProver::get_public_data() { return circuit->public_data_hex(); }

// ------------------------------------------------------------------ BlockPool

BlockPool::BlockPool(uint64_t block_size, Mode mode, MemoryReservation* memory)
    : block_size_(block_size),
      mode_(mode),
      proving_key_file_(proving_key_path(proving_key_dir, block_size)) {
  if (mode_ == PROVE || mode_ == VERIFY_ONLY) engine_ = proving_backend().new_engine();
  try {
    MemoryReservation own;
    set_up_keys(memory ? *memory : own);
  } catch (const tarvik::utils::InterruptError&) {
    // The process is ending: freeing the millions of pieces of a large
    // circuit would hold the stop for seconds. Kept reachable, so leak
    // checkers do not count them.
    static std::mutex left_mutex;
    static auto* left_to_the_exit = new std::vector<BlockProver*>();
    std::lock_guard<std::mutex> left_lock(left_mutex);
    std::lock_guard<std::mutex> lock(mutex_);
    left_to_the_exit->insert(left_to_the_exit->end(), free_pool_.begin(), free_pool_.end());
    free_pool_.clear();
    throw;
  } catch (...) {
    resize(0);
    throw;
  }
}

BlockPool::~BlockPool() {
  listing_.unlist();  // no proving thread is asked back from here on
  stop_proving_threads();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!work_pool_.empty()) {
      // Lent provers are left to their borrowers; nothing is freed under them.
      TLOG(FATAL) << "Check Failed: [work_pool.size() == 0]\n\tstill have on-process prover";
      return;
    }
  }
  resize(0);
}

void BlockPool::set_up_keys(MemoryReservation& memory) {
  const std::string& dir = proving_key_dir;
  if (!path_exists(dir)) {
    TLOG(NOTICE) << "create proving key directory: " << dir;
    ensure_directory(dir);
  }
  ensure_directory(dir + "/pk");
  ensure_directory(dir + "/vk");
  for (const char* sub : {"/pk", "/vk"}) ethsnarks::remove_stale_temporaries(dir + sub);

  const std::string name = key_name(block_size_);
  const std::string pk_path = proving_key_path(dir, block_size_);
  const std::string vk_path = verification_key_path(dir, block_size_);
  TLOG(DEBUG) << "proving key: " << pk_path << ", verify key: " << vk_path;

  KeyPairLock lock(dir + "/" + name + ".lock", name);
  if (mode_ == PROVE) {
    // Without init-key a missing key is refused before its circuit is built.
    bool have_pk = path_exists(pk_path);
    if (!have_pk) {
      TCHECK(generate_key_if_not_exist) << "proving key file: " << pk_path << " not exist.";
    }
    // A proving key without its verification key is of no use: the pair is
    // generated again.
    bool generate = generate_key_if_not_exist && (!have_pk || !path_exists(vk_path));
    if (generate) {
      if (!lock.acquire(true)) {
        throw std::runtime_error("cannot create the lock file " + lock.path() + " (" + lock.open_error() +
                                 "): the key pair of block size " + std::to_string(block_size_) +
                                 " cannot be generated");
      }
      // Another process may have generated the pair while this one waited.
      have_pk = path_exists(pk_path);
      generate = !have_pk || !path_exists(vk_path);
      if (!generate) TLOG(INFO) << "key pair " << name << " was generated by another process";
    } else {
      lock.acquire(false);  // without a lock file (read-only directory): loaded as it is
    }
    std::unique_ptr<GenerationTurn> turn;
    if (generate) {
      turn = std::make_unique<GenerationTurn>(name);
      require_writable_directory(dir + "/pk", block_size_);
      require_writable_directory(dir + "/vk", block_size_);
      std::optional<uint64_t> free_bytes = free_disk_bytes(dir + "/pk");  // the proving key is almost all of it
      if (!free_bytes) {
        TLOG(WARNING) << "free space of " << dir << "/pk unknown; generating " << name << " without checking it";
      } else if (have_pk) {
        *free_bytes += reclaimable_bytes(pk_path);  // removed before the generation
      }
      const std::string no_room =
          disk_refusal(block_size_, dir, engine_->key_pair_bytes(static_cast<uint32_t>(block_size_)), free_bytes);
      if (!no_room.empty()) throw std::runtime_error(no_room);
      // The build's reservation grows to the generation's peak, which holds
      // the pool's proofs too.
      const uint64_t needed = engine_->key_generation_peak_bytes(static_cast<uint32_t>(block_size_));
      const std::optional<uint64_t> available = memory.reserve(needed);
      if (!available) {
        TLOG(WARNING) << "available memory unknown (no MemAvailable in /proc/meminfo, no cgroup limit); "
                      << "generating " << name << " without checking it";
      }
      const std::string refusal = memory_refusal(block_size_, needed, available);
      if (!refusal.empty()) throw std::runtime_error(refusal);
    }
    resize(1);
    tarvik::utils::interrupt_point();
    if (generate) {
      if (have_pk) {
        TLOG(WARNING) << "verification key file: " << vk_path << " not exist, generating the key pair again";
      }
      TLOG(INFO) << "generating key pair " << name;
      // A lone file of the pair goes first: a generation cut short between
      // its two files then leaves a proving key alone (generated again), never
      // a new proving key beside an old verification key.
      ::unlink(vk_path.c_str());
      ::unlink(pk_path.c_str());
      try {
        generate_keypair(pk_path, vk_path);
      } catch (const tarvik::utils::InterruptError&) {
        TLOG(WARNING) << "key generation for block size " << block_size_ << " stopped; no file of key pair "
                      << name << " is left";
        throw;
      }
      turn.reset();
      lock.acquire(false);  // both files in place: other processes may load them
    }
    tarvik::utils::interrupt_point();
    TLOG(INFO) << "loading key pair " << name;
    load_proving_key(pk_path);
    load_verification_key(vk_path);
  } else if (mode_ == VERIFY_ONLY) {
    lock.acquire(false);
    load_verification_key(vk_path);
  }
}

uint64_t BlockPool::resize(uint64_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t busy = work_pool_.size();
  if (mode_ != PROVE) return busy;  // a pool without a proving key builds no prover
  if (n > busy) {
    const uint64_t target = n - busy;
    free_pool_.reserve(n);  // the lent ones come back without allocating
    while (free_pool_.size() < target) {
      auto prover = std::make_unique<BlockProver>(static_cast<uint32_t>(block_size_), *engine_,
                                                  proving_key_file_);
      free_pool_.push_back(prover.release());
    }
    while (free_pool_.size() > target) {
      delete free_pool_.back();
      free_pool_.pop_back();
    }
    return n;
  }
  for (BlockProver* prover : free_pool_) delete prover;
  free_pool_.clear();
  return busy;
}

BlockProver* BlockPool::get_prover() {
  std::unique_lock<std::mutex> lock(mutex_);
  cond_.wait(lock, [this] { return !free_pool_.empty(); });
  // Room first: a prover that left the free list and never reached the work
  // list would be lost to the pool (and its next task wait for ever), and
  // free_prover, run by a lease's destructor, must not allocate.
  work_pool_.reserve(work_pool_.size() + 1);
  free_pool_.reserve(free_pool_.size() + work_pool_.size());
  BlockProver* prover = free_pool_.back();
  prover->circuit->reset_assignment();
  free_pool_.pop_back();
  prover->index = work_pool_.size();
  work_pool_.push_back(prover);
  return prover;
}

void BlockPool::free_prover(BlockProver* prover) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    BlockProver* last = work_pool_.back();
    if (last != prover) {
      work_pool_[prover->index] = last;
      last->index = prover->index;
    }
    work_pool_.pop_back();
    free_pool_.push_back(prover);
  }
  cond_.notify_one();
}

struct BlockPool::ProvingThread {
  std::thread thread;
  long tid = 0;        // set by the thread; read once it has ended (join_proof_thread)
  bool idle = false;   // under jobs_mutex_: it waits for a job
  bool leave = false;  // under jobs_mutex_: it ends instead
};

struct BlockPool::Job {
  explicit Job(ProofTask& t) : task(t) {}
  ProofTask& task;
  bool taken = false;  // by a proving thread; under jobs_mutex_
  bool done = false;   // under jobs_mutex_
  std::exception_ptr failure;
  std::condition_variable ended;
};

void BlockPool::process(ProofTask& task) {
  TCHECK(this->mode_ == Mode::PROVE) << "prover mode is not PROVE, switch first please";
  if (drop_if_abandoned(task, block_size_)) return;
  Job job(task);
  std::unique_lock<std::mutex> lock(jobs_mutex_);
  if (!start_proving_threads()) {
    // No proving thread, and no kept thread free for one. Pools without work
    // (sizes proved before) give theirs back when asked; the proofs and
    // builds that hold the others give them back when they end. The request
    // was admitted: it waits for one, as long as its requester is there and
    // the stop has not begun.
    for (bool told = false;;) {
      lock.unlock();
      const uint64_t seen = kept_threads_news();
      free_kept_threads(1);
      lock.lock();
      if (start_proving_threads()) break;
      lock.unlock();
      if (!kept_threads_may_come_back()) {
        throw std::runtime_error("no thread is left for the proofs of block size " + std::to_string(block_size_) +
                                 ": no thread is kept for proofs, so none can come back");
      }
      if (!told) {
        TLOG(INFO) << "proof request " << task.name << " for block size " << block_size_
                   << " waits for a thread kept for proofs: all are in use";
        told = true;
      }
      wait_for_kept_threads_news(seen, kAbandonedCheck);
      tarvik::utils::interrupt_point();
      if (drop_if_abandoned(task, block_size_)) return;
      lock.lock();
    }
  }
  jobs_.push_back(&job);
  // However this call ends, no proving thread may find the job afterwards:
  // one not taken leaves the queue, one taken is waited for.
  struct Unqueue {
    std::unique_lock<std::mutex>& lock;
    std::deque<Job*>& jobs;
    Job& job;
    ~Unqueue() {  // the lock is held on every way out
      if (!job.taken) {
        jobs.erase(std::find(jobs.begin(), jobs.end(), &job));
      } else {
        while (!job.done) job.ended.wait(lock);
      }
    }
  } unqueue{lock, jobs_, job};
  jobs_cond_.notify_one();
  // Not cut short by the stop: the task and its block are the caller's and in
  // use until a proving thread is done with them; once the stop has begun,
  // each proof ends at its next interrupt point. A job whose requester leaves
  // before a proving thread takes it leaves the queue.
  if (!wait_while_requested(lock, job.ended, [&job] { return job.taken; }, &task, block_size_)) return;
  job.ended.wait(lock, [&job] { return job.done; });
  if (job.failure) std::rethrow_exception(job.failure);
}

bool BlockPool::start_proving_threads() {
  uint64_t capacity = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    capacity = free_pool_.size() + work_pool_.size();
  }
  // A pool resized to nothing still takes tasks: they wait for a prover, as a
  // caller did when it proved on its own thread.
  const size_t wanted = std::max<uint64_t>(capacity, 1);
  while (proving_threads_.size() < wanted) {
    // The running ones, if any, take the tasks in turn.
    if (!take_proof_thread()) return !proving_threads_.empty();
    try {
      proving_threads_.reserve(proving_threads_.size() + 1);
      auto proving = std::make_unique<ProvingThread>();
      const ThreadStartsRetried retried;
      proving->thread = std::thread([this, &self = *proving] { proving_loop(self); });
      proving_threads_.push_back(std::move(proving));
    } catch (const std::system_error& e) {
      give_back_proof_thread();
      if (!proving_threads_.empty()) return true;
      throw std::runtime_error("cannot start the proving thread for the proofs of block size " +
                               std::to_string(block_size_) + ": " + e.code().message() + "; " +
                               tarvik::utils::thread_room_text(tarvik::utils::thread_room()));
    } catch (...) {
      give_back_proof_thread();
      if (!proving_threads_.empty()) return true;
      throw;
    }
  }
  return true;
}

void BlockPool::proving_loop(ProvingThread& self) {
  self.tid = kernel_tid();
  // The team is made before the first proof and serves each of them.
  std::string work;
  std::optional<TeamLease> team;
  try {
    work = "the proving thread of block size " + std::to_string(block_size_);
    team.emplace(work);
  } catch (...) {
    omp_set_num_threads(1);  // no memory for a team: the proofs run on this thread alone
  }
  std::unique_lock<std::mutex> lock(jobs_mutex_);
  for (;;) {
    self.idle = true;
    // Its kept threads may now be asked back by a request that waits for one.
    note_kept_threads_idle();
    jobs_cond_.wait(lock, [this, &self] { return self.leave || closing_ || !jobs_.empty(); });
    self.idle = false;
    if (self.leave) {
      // A task queued meanwhile is for the threads that stay.
      if (!jobs_.empty()) jobs_cond_.notify_all();
      return;
    }
    if (jobs_.empty()) return;  // closing, and no task is left waiting
    Job* job = jobs_.front();
    jobs_.pop_front();
    job->taken = true;
    lock.unlock();
    std::exception_ptr failure;
    try {
      if (!drop_if_abandoned(job->task, block_size_)) {
        // A team made short when the kept threads were in use grows back
        // once they are free.
        if (team) team->grow(work);
        ProverLease prover(*this);
        prover->process(job->task);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    job->failure = failure;
    job->done = true;
    // Under the lock: the caller ends the job as soon as it sees it done.
    job->ended.notify_one();
  }
}

void BlockPool::give_back_idle_threads() noexcept {
  for (;;) {
    std::unique_ptr<ProvingThread> leaving;
    {
      std::lock_guard<std::mutex> lock(jobs_mutex_);
      // An idle thread with a task queued is about to take it.
      if (!jobs_.empty()) return;
      const auto idle = std::find_if(proving_threads_.begin(), proving_threads_.end(),
                                     [](const std::unique_ptr<ProvingThread>& proving) { return proving->idle; });
      if (idle == proving_threads_.end()) return;
      // Out of the list at once: a task queued from now on starts a thread
      // of its own rather than wait for this one.
      std::swap(*idle, proving_threads_.back());
      leaving = std::move(proving_threads_.back());
      proving_threads_.pop_back();
      leaving->leave = true;
    }
    jobs_cond_.notify_all();
    join_proof_thread(leaving->thread, leaving->tid);
  }
}

void BlockPool::stop_proving_threads() {
  std::vector<std::unique_ptr<ProvingThread>> threads;
  {
    std::lock_guard<std::mutex> lock(jobs_mutex_);
    closing_ = true;
    threads.swap(proving_threads_);
  }
  jobs_cond_.notify_all();
  for (std::unique_ptr<ProvingThread>& proving : threads) {
    // A process ending from inside a proof cannot wait for that proof; the
    // thread still uses its record.
    if (proving->thread.get_id() == std::this_thread::get_id()) {
      proving->thread.detach();
      static_cast<void>(proving.release());
      give_back_proof_thread();
    } else {
      join_proof_thread(proving->thread, proving->tid);
    }
  }
}

bool BlockPool::verify(const std::string& proof_json) {
  if (!engine_) return false;  // a pool without keys verifies nothing
  return engine_->verify(proof_json);
}

std::string BlockPool::collect_status() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::ostringstream os;
  os << "* Pool Capcity: " << free_pool_.size() + work_pool_.size() << "\n"
     << "* Block Size(Tx Container): " << block_size_ << "\n"
     << "* Free Pool Size: " << free_pool_.size() << "\n"
     << "* Work Pool Size: " << work_pool_.size() << "\n";
  return os.str();
}

void BlockPool::load_proving_key(const std::string& path) { engine_->load_proving_key(path); }

void BlockPool::generate_keypair(const std::string& pk_path, const std::string& vk_path) {
  ProverLease prover(*this);
  engine_->generate_keypair(*prover->circuit, pk_path, vk_path);
}

void BlockPool::load_verification_key(const std::string& path) {
  engine_->load_verification_key(path);
}

// ------------------------------------------------------------------- TaskPool

TaskPool& TaskPool::Global() {
  // Built once, also when several threads ask at the same time; a failed
  // construction leaves no instance and the next call tries again.
  static TaskPool instance;
  return instance;
}

TaskPool::TaskPool() try {
  TLOG(INFO) << "Initialize ZKP public params";
  proving_backend().init_public_params();
} catch (const tarvik::utils::OutOfMemory&) {
  throw;
} catch (const std::bad_alloc&) {
  // No instance is left: the next request sets the parameters up again.
  throw tarvik::utils::OutOfMemory("setting up the proving parameters");
}

TaskPool::~TaskPool() = default;

void TaskPool::config_mode(Mode mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  mode_ = mode;
}

struct TaskPool::Build {
  bool done = false;
  std::shared_ptr<BlockPool> pool;
  std::exception_ptr error;
};

std::shared_ptr<BlockPool> TaskPool::get(uint64_t block_size) { return get(block_size, nullptr); }

std::shared_ptr<BlockPool> TaskPool::get(uint64_t block_size, ProofTask* task) {
  if (block_size == 0) {
    throw std::invalid_argument("block size 0: a block holds at least one transaction");
  }
  if (block_size > kMaxBlockSize) {
    throw std::invalid_argument("block size " + std::to_string(block_size) +
                                " is above the largest supported size " +
                                std::to_string(kMaxBlockSize));
  }
  std::unique_lock<std::mutex> lock(mutex_);
  auto it = block_pools_.find(block_size);
  if (it != block_pools_.end()) return it->second;

  auto running = building_.find(block_size);
  if (running != building_.end()) {
    std::shared_ptr<Build> build = running->second;
    TLOG(INFO) << "waiting for the block pool of size " << block_size << " being built";
    // A build may take minutes (a key generation): a task whose requester
    // leaves meanwhile stops waiting.
    if (!wait_while_requested(lock, built_, [&build] { return build->done; }, task, block_size)) return nullptr;
    if (build->error) std::rethrow_exception(build->error);
    return build->pool;
  }

  auto build = std::make_shared<Build>();
  building_.emplace(block_size, build);
  const Mode mode = mode_;
  lock.unlock();
  try {
    // A pool stays for the life of the process; its proofs must fit beside
    // what the machine already holds and what the other builds in progress
    // reserved. A pool that also generates its keys checks the larger figure
    // of the generation too.
    MemoryReservation memory;  // until the build ends
    // The build (a key generation, the keys' reading) runs parallel work
    // on this thread: its team goes when the build ends.
    const TeamLease team("the build of block size " + std::to_string(block_size) + "'s pool");
    if (mode == PROVE) {
      const uint64_t needed = proving_backend().proving_peak_bytes(static_cast<uint32_t>(block_size));
      const std::string refusal = pool_memory_refusal(block_size, needed, memory.reserve(needed));
      if (!refusal.empty()) throw std::runtime_error(refusal);
    }
    build->pool = std::make_shared<BlockPool>(block_size, mode, &memory);
  } catch (const tarvik::utils::OutOfMemory&) {
    build->error = std::current_exception();
  } catch (const std::bad_alloc&) {
    build->error = std::make_exception_ptr(tarvik::utils::OutOfMemory(
        "building the block pool for block size %llu", static_cast<unsigned long long>(block_size)));
  } catch (...) {
    build->error = std::current_exception();
  }
  std::shared_ptr<BlockPool> unkept;  // freed after the lock
  lock.lock();
  building_.erase(block_size);
  if (build->pool) {
    try {
      block_pools_.emplace(block_size, build->pool);
    } catch (const std::bad_alloc&) {
      // Not kept, so not half there: the next request builds it again.
      unkept = std::move(build->pool);
      build->error = std::make_exception_ptr(tarvik::utils::OutOfMemory(
          "keeping the block pool for block size %llu", static_cast<unsigned long long>(block_size)));
    }
  }
  build->done = true;  // on every path: the requests that wait for it go on
  lock.unlock();
  built_.notify_all();
  unkept.reset();
  if (build->error) std::rethrow_exception(build->error);
  return build->pool;
}

bool TaskPool::has_no_pool(uint64_t block_size) {
  std::lock_guard<std::mutex> lock(mutex_);
  return block_pools_.count(block_size) == 0;
}

// A failed allocation anywhere on the way (the check, the pool's build, the
// proof) fails the request with the reason, never the block.
void TaskPool::process(ProofTask& task) try {
  const uint64_t size = block_size_of(*task.witness);
  if (drop_if_abandoned(task, size)) return;
  // A pool holds its circuit and keys (gigabytes for large sizes) for the
  // life of the process, and a size without keys first costs a key
  // generation: a block that cannot be valid must build none.
  if (size >= 1 && size <= kMaxBlockSize && has_no_pool(size)) {
    PoolBuildCheck check;
    {
      std::lock_guard<std::mutex> lock(pool_build_check_mutex());
      check = pool_build_check();
    }
    const std::string refusal = check ? check(*task.witness, size) : std::string();
    if (!refusal.empty()) {
      TLOG(WARNING) << "block of size " << size << " refused before key generation: " << refusal;
      task.error = "block refused before key generation: " + refusal;
      return;
    }
  }
  std::shared_ptr<BlockPool> pool = get(size, &task);
  if (pool) pool->process(task);
} catch (const tarvik::utils::OutOfMemory&) {
  throw;
} catch (const std::bad_alloc&) {
  throw tarvik::utils::OutOfMemory("proving a block of size %llu",
                                   static_cast<unsigned long long>(block_size_of(*task.witness)));
}

std::string TaskPool::collect_status() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::ostringstream os;
  os << ">>> Task Pool Size: " << block_pools_.size() << "\n";
  size_t i = 0;
  for (const auto& entry : block_pools_) {
    os << "==================== POOL " << i++ << " ===================\n"
       << entry.second->collect_status()
       << "===================== END =====================\n\n";
  }
  return os.str();
}

}  // namespace oxel
