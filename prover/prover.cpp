#include "prover/prover.hpp"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "lib_utils/tarvik/utils/logging.hpp"
#include "lib_utils/tarvik/utils/threads.hpp"
#include "snark/keys/key_files.hpp"

namespace oxel {

namespace {

bool path_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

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

bool ensure_directory(const std::string& path) {
  if (path_exists(path)) return true;
  ::mkdir(path.c_str(), 0755);
  return path_exists(path);
}

// ---------------------------------------------------------------- BlockProver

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
  } catch (const std::exception& e) {
    task.error = e.what();
  }
}

std::string BlockProver::generate_proof(int32_t task_index) {
  TLOG(INFO) << "Generating proof";
  auto start = std::chrono::steady_clock::now();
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

BlockPool::BlockPool(uint64_t block_size, Mode mode)
    : block_size_(block_size),
      mode_(mode),
      proving_key_file_(proving_key_path(proving_key_dir, block_size)) {
  if (mode_ == PROVE || mode_ == VERIFY_ONLY) engine_ = proving_backend().new_engine();
  try {
    set_up_keys();
  } catch (...) {
    resize(0);
    throw;
  }
}

BlockPool::~BlockPool() {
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

void BlockPool::set_up_keys() {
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

  if (mode_ == PROVE) {
    // Without init-key a missing key is refused before its circuit is built.
    bool generate = !path_exists(pk_path);
    if (generate) {
      TCHECK(generate_key_if_not_exist) << "proving key file: " << pk_path << " not exist.";
    }
    resize(1);
    tarvik::utils::interrupt_point();
    if (generate && !path_exists(pk_path)) {
      TLOG(INFO) << "generating key pair " << name;
      generate_keypair(pk_path, vk_path);
    }
    tarvik::utils::interrupt_point();
    TLOG(INFO) << "loading key pair " << name;
    load_proving_key(pk_path);
    load_verification_key(vk_path);
  } else if (mode_ == VERIFY_ONLY) {
    load_verification_key(vk_path);
  }
}

uint64_t BlockPool::resize(uint64_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t busy = work_pool_.size();
  if (mode_ != PROVE) return busy;  // a pool without a proving key builds no prover
  if (n > busy) {
    const uint64_t target = n - busy;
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
  BlockProver* prover = free_pool_.back();
  free_pool_.pop_back();
  prover->index = work_pool_.size();
  work_pool_.push_back(prover);
  prover->circuit->reset_assignment();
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

void BlockPool::process(ProofTask& task) {
  TCHECK(this->mode_ == Mode::PROVE) << "prover mode is not PROVE, switch first please";
  ProverLease prover(*this);
  prover->process(task);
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

TaskPool::TaskPool() {
  TLOG(INFO) << "Initialize ZKP public params";
  proving_backend().init_public_params();
}

TaskPool::~TaskPool() = default;

void TaskPool::config_mode(Mode mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  mode_ = mode;
}

std::shared_ptr<BlockPool> TaskPool::get(uint64_t block_size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (block_size == 0) {
    throw std::invalid_argument("block size 0: a block holds at least one transaction");
  }
  if (block_size > kMaxBlockSize) {
    throw std::invalid_argument("block size " + std::to_string(block_size) +
                                " is above the largest supported size " +
                                std::to_string(kMaxBlockSize));
  }
  auto it = block_pools_.find(block_size);
  if (it != block_pools_.end()) return it->second;
  auto pool = std::make_shared<BlockPool>(block_size, mode_);
  block_pools_.emplace(block_size, pool);
  return pool;
}

void TaskPool::process(ProofTask& task) {
  const uint64_t size = block_size_of(*task.witness);
  std::shared_ptr<BlockPool> pool = get(size);
  pool->process(task);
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
