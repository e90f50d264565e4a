// A stand-in for the block circuit and proving engine, for testing the pools
// and the front ends in-process: a "block" proves when its transaction count
// matches the circuit, and its "fake" member can make any step fail.
//
//   {"tx_witness": [..n..], "fake": {"witness": false | "unsatisfied": true |
//    "throw": "text" | "validate_max": n (a Validate report when the block has
//    more than n transactions) | "prove_throw": "text" | "prove_bad_alloc":
//    true (the proof gets no memory) | "prove_ms": 200 |
//    "refuse": "text" (refused before its pool is built) | "omp_threads": n (the
//    proof runs an OpenMP team of n threads, as the real prover's parallel
//    loops do; 0: of the proving thread's team size) | "held": true (the
//    proof waits until the held proofs are released)}}
//
// A key generation of one chosen size can be held until released, to look at
// the pools while it runs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>
#include <omp.h>

#include "circuit/circuits/witness_model.hpp"
#include "lib_utils/tarvik/utils/errors.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"
#include "prover/prover.hpp"
#include "prover/proving_backend.hpp"

namespace oxel_test {

struct FakeStats {
  std::atomic<int> circuits_built{0};
  std::atomic<int> keypairs_generated{0};
  std::atomic<int> proofs{0};
  std::atomic<int> proving_now{0};
  std::atomic<int> most_proving_at_once{0};
  std::atomic<int> generating_now{0};
  std::atomic<int> most_generating_at_once{0};
  std::atomic<uint64_t> key_generation_peak_bytes{1 << 20};
  std::atomic<uint64_t> proving_peak_bytes{1 << 20};
  std::atomic<uint64_t> key_pair_bytes{1 << 10};

  std::atomic<int> largest_team{0};  // of the "omp_threads" proofs
  std::atomic<int> last_team{0};     // of the last "omp_threads" proof
  // Threads of the last "omp_threads" proof's team (its proving thread with
  // them) that served no such proof before.
  std::atomic<int> last_new_team_threads{0};
  std::atomic<int> proofs_on_last_thread{0};  // so far on the last proof's thread
  std::atomic<int> failing_resets{0};  // the next resets of a lent prover get no memory

  std::mutex hold_mutex;
  std::condition_variable hold_cond;
  uint32_t held_size = 0;  // 0: no generation is held
  bool proofs_held = false;
  std::set<std::thread::id> proving_threads;  // under hold_mutex: where proofs ran
};

inline FakeStats& fake_stats() {
  static FakeStats stats;
  return stats;
}

// Fake proofs run so far on the calling thread; whether it served in the
// team of one.
inline thread_local int fake_proofs_here = 0;
inline thread_local bool fake_team_served_here = false;

inline void note_most(std::atomic<int>& now, std::atomic<int>& most) {
  int seen = most;
  const int value = now;
  while (value > seen && !most.compare_exchange_weak(seen, value)) {
  }
}

// The next key generations of the size wait until release_key_generation().
inline void hold_key_generation(uint32_t size) {
  std::lock_guard<std::mutex> lock(fake_stats().hold_mutex);
  fake_stats().held_size = size;
}

inline void release_key_generation() {
  {
    std::lock_guard<std::mutex> lock(fake_stats().hold_mutex);
    fake_stats().held_size = 0;
  }
  fake_stats().hold_cond.notify_all();
}

// Releases a held generation however the scope ends.
struct HeldKeyGeneration {
  explicit HeldKeyGeneration(uint32_t size) { hold_key_generation(size); }
  ~HeldKeyGeneration() { release_key_generation(); }
};

// Proofs of "held" blocks wait while this lives or until release().
struct HeldProofs {
  HeldProofs() {
    std::lock_guard<std::mutex> lock(fake_stats().hold_mutex);
    fake_stats().proofs_held = true;
  }
  ~HeldProofs() { release(); }
  void release() {
    {
      std::lock_guard<std::mutex> lock(fake_stats().hold_mutex);
      fake_stats().proofs_held = false;
    }
    fake_stats().hold_cond.notify_all();
  }
};

class FakeCircuit : public oxel::BlockCircuit {
 public:
  FakeCircuit(uint32_t size, const std::string& proving_key) : size_(size), proving_key_(proving_key) {}

  void reset_assignment() override {
    for (int left = fake_stats().failing_resets; left > 0;) {
      if (fake_stats().failing_resets.compare_exchange_weak(left, left - 1)) throw std::bad_alloc();
    }
    block_ = nullptr;
  }

  bool generate_witness(const nlohmann::json& block) override {
    const nlohmann::json fake = block.value("fake", nlohmann::json::object());
    if (fake.contains("throw")) throw std::runtime_error(fake["throw"].get<std::string>());
    if (fake.contains("validate_max")) {
      const size_t count = block.at("tx_witness").size();
      TVALIDATE_LE(count, fake["validate_max"].get<size_t>()) << "too many transactions";
    }
    if (!fake.value("witness", true)) return false;
    if (block.at("tx_witness").size() != size_) return false;
    block_ = block;
    return true;
  }

  bool is_satisfied() override {
    return !block_.value("fake", nlohmann::json::object()).value("unsatisfied", false);
  }

  std::string public_data_hex() override { return std::string(2 * size_, 'a'); }

  std::string prove(int32_t) override {
    const nlohmann::json fake = block_.value("fake", nlohmann::json::object());
    auto& stats = fake_stats();
    ++stats.proving_now;
    note_most(stats.proving_now, stats.most_proving_at_once);
    stats.proofs_on_last_thread = ++fake_proofs_here;
    {
      std::unique_lock<std::mutex> lock(stats.hold_mutex);
      stats.proving_threads.insert(std::this_thread::get_id());
      if (fake.value("held", false)) stats.hold_cond.wait(lock, [&] { return !stats.proofs_held; });
    }
    if (fake.contains("omp_threads")) {
      const int asked = fake["omp_threads"].get<int>();
      std::atomic<int> team{0};
      std::atomic<int> fresh{0};
      // Only counts the team: nothing in the region throws.
#pragma omp parallel num_threads(asked > 0 ? asked : omp_get_max_threads())
      {
        if (!fake_team_served_here) {
          fake_team_served_here = true;
          ++fresh;
        }
#pragma omp single
        team = omp_get_num_threads();
      }
      stats.last_team = team.load();
      stats.last_new_team_threads = fresh.load();
      std::atomic<int> largest{team.load()};
      note_most(largest, stats.largest_team);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(fake.value("prove_ms", 0)));
    --stats.proving_now;
    if (fake.contains("prove_throw")) throw std::runtime_error(fake["prove_throw"].get<std::string>());
    if (fake.value("prove_bad_alloc", false)) throw std::bad_alloc();
    ++stats.proofs;
    nlohmann::json proof = {{"A", {"0x1", "0x2"}}, {"input", {proving_key_}}};
    return proof.dump();
  }

 private:
  uint32_t size_;
  const std::string& proving_key_;
  nlohmann::json block_;
};

class FakeEngine : public oxel::BlockEngine {
 public:
  std::unique_ptr<oxel::BlockCircuit> new_circuit(uint32_t block_size) override {
    ++fake_stats().circuits_built;
    size_ = block_size;
    return std::make_unique<FakeCircuit>(block_size, proving_key_);
  }

  uint64_t key_generation_peak_bytes(uint32_t) const override {
    return fake_stats().key_generation_peak_bytes;
  }

  uint64_t key_pair_bytes(uint32_t) const override { return fake_stats().key_pair_bytes; }

  void generate_keypair(oxel::BlockCircuit&, const std::string& pk_path,
                        const std::string& vk_path) override {
    auto& stats = fake_stats();
    ++stats.generating_now;
    note_most(stats.generating_now, stats.most_generating_at_once);
    {
      std::unique_lock<std::mutex> lock(stats.hold_mutex);
      stats.hold_cond.wait(lock, [&] { return stats.held_size != size_; });
    }
    --stats.generating_now;
    ++stats.keypairs_generated;
    std::ofstream(pk_path) << "key-" << size_;
    std::ofstream(vk_path) << "key-" << size_;
  }

  void load_proving_key(const std::string& path) override { proving_key_ = read(path); }

  void load_verification_key(const std::string& path) override {
    verification_key_ = read(path);
  }

  bool verify(const std::string& proof_json) override {
    nlohmann::json proof = nlohmann::json::parse(proof_json);
    return proof.at("input") == nlohmann::json::array({verification_key_});
  }

 private:
  static std::string read(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open key file " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  uint32_t size_ = 0;
  std::string proving_key_;
  std::string verification_key_;
};

class FakeBackend : public oxel::ProvingBackend {
 public:
  void init_public_params() override {}
  std::unique_ptr<oxel::BlockEngine> new_engine() override { return std::make_unique<FakeEngine>(); }
  uint64_t proving_peak_bytes(uint32_t) const override { return fake_stats().proving_peak_bytes; }
  // The real reader's keys and "fake", the fake circuit's controls.
  const tarvik::utils::JsonShape& witness_shape() const override {
    static const tarvik::utils::JsonShape shape = [] {
      tarvik::utils::JsonShape read = oxel::blockShape();
      read.add_member("fake", {});
      return read;
    }();
    return shape;
  }
};

// The check before a pool is built, for fake blocks: refused with the text
// of "fake": {"refuse": "reason"}, else passed.
inline std::string fake_pool_build_check(const nlohmann::json& block, uint64_t) {
  const nlohmann::json fake = block.value("fake", nlohmann::json::object());
  return fake.value("refuse", "");
}

// Installs the fake backend once, before the task pool is first built, with
// the fake check before pool builds.
inline void use_fake_backend() {
  static std::once_flag once;
  std::call_once(once, [] {
    oxel::set_proving_backend(std::make_unique<FakeBackend>());
    oxel::set_pool_build_check(fake_pool_build_check);
  });
}

// A block of n transactions for the fake backend.
inline nlohmann::json fake_block(size_t n, nlohmann::json fake = nullptr) {
  nlohmann::json block = {{"tx_witness", nlohmann::json::array()}};
  for (size_t i = 0; i < n; ++i) block["tx_witness"].push_back({{"tx_type", "Noop"}});
  if (!fake.is_null()) block["fake"] = fake;
  return block;
}

}  // namespace oxel_test
