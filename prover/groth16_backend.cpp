#include <stdexcept>

#include "prover/proving_backend.hpp"

namespace oxel {

namespace {

// Stands in until the block circuit and the proving engine are part of the build.
class UnavailableBackend : public ProvingBackend {
 public:
  void init_public_params() override {}
  std::unique_ptr<BlockEngine> new_engine() override {
    throw std::runtime_error("this build has no block circuit and proving engine");
  }
};

}  // namespace

std::unique_ptr<ProvingBackend> make_groth16_backend() {
  return std::make_unique<UnavailableBackend>();
}

}  // namespace oxel
