/*
 * Keeps one proving backend for the process in a function-local slot guarded by one mutex: the
 * first call to proving_backend() builds the Groth16 backend there, and set_proving_backend()
 * swaps in another.
 */
#include "prover/proving_backend.hpp"

#include <mutex>

#include "circuit/circuits/witness_model.hpp"

namespace oxel {

const tarvik::utils::JsonShape& ProvingBackend::witness_shape() const { return blockShape(); }

namespace {

std::unique_ptr<ProvingBackend>& backend_slot() {
  static std::unique_ptr<ProvingBackend> backend;
  return backend;
}

std::mutex& backend_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

ProvingBackend& proving_backend() {
  std::lock_guard<std::mutex> lock(backend_mutex());
  auto& slot = backend_slot();
  if (!slot) slot = make_groth16_backend();
  return *slot;
}

void set_proving_backend(std::unique_ptr<ProvingBackend> backend) {
  std::lock_guard<std::mutex> lock(backend_mutex());
  // The backend held before is destroyed here.
  backend_slot() = std::move(backend);
}

}  // namespace oxel
