/*
 * Exposes the task pool to a host program through C functions. Each function runs its body inside
 * guarded, which turns any exception into the return value 1 and stores its text in the calling
 * thread's last_error. generate_proof parses the block text, hands it to the global pool as one
 * task and keeps the proof and public data in thread-local strings that the returned pointers
 * refer to. verify_proof checks a proof against the pool of the given block size.
 */
#include "prover/c_api.h"

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "prover/block_json.hpp"
#include "prover/prover.hpp"

namespace {

// thread_local, so each host thread reads back only its own failure text and its own results.
thread_local std::string last_error;
// The pointers handed out by generate_proof point into these buffers; they stay valid until the
// same thread's next successful call overwrites them.
thread_local std::string proof_json_str;
thread_local std::string public_data_str;

// The body's own return value passes through unchanged; any exception, including one not derived
// from std::exception, becomes 1.
template <typename F>
int guarded(F&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    last_error = e.what();
  } catch (...) {
    last_error = "unknown error";
  }
  return 1;
}

}  // namespace

extern "C" int prover_init(int mode) {
  return guarded([&] {
    oxel::TaskPool::Global().config_mode(static_cast<oxel::Mode>(mode));
    return 0;
  });
}

extern "C" int generate_proof(const char* block_json, const char** proof,
                              const char** public_data) {
  return guarded([&] {
    if (block_json == nullptr) throw std::invalid_argument("block_json is null");
    const tarvik::utils::JsonDocument block = oxel::parse_block_json(block_json);
    oxel::ProofTask task;
    task.name = "c-api proof generator";
    task.witness = &*block;
    task.index = 0;
    oxel::TaskPool::Global().process(task);
    // The pool reports a failed proof in the task instead of throwing it, so its text is copied
    // here.
    if (!task.success) {
      last_error = task.error;
      return 1;
    }
    public_data_str = task.public_data;
    proof_json_str = task.proof;
    if (public_data != nullptr) *public_data = public_data_str.c_str();
    if (proof != nullptr) *proof = proof_json_str.c_str();
    return 0;
  });
}

extern "C" int verify_proof(int block_size, const char* proof_json) {
  return guarded([&] {
    if (proof_json == nullptr) throw std::invalid_argument("proof_json is null");
    // Refused before the cast, since casting -1 to uint64_t would give 2^64 - 1 as the block size.
    if (block_size < 0) {
      throw std::invalid_argument("block size " + std::to_string(block_size) + " is negative");
    }
    auto pool = oxel::TaskPool::Global().get(static_cast<uint64_t>(block_size));
    if (!pool->verify(proof_json)) {
      last_error = "verified proof failed";
      return 1;
    }
    return 0;
  });
}

extern "C" void get_last_error(const char** error) {
  if (error != nullptr) *error = last_error.c_str();
}

extern "C" int prover_down(void) { return 0; }
