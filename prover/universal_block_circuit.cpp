#include <stdexcept>

#include "prover/groth16_backend.hpp"

namespace oxel {

std::unique_ptr<BoardCircuit> make_universal_block_circuit(libsnark::protoboard<ethsnarks::FieldT>&,
                                                           uint32_t) {
  throw std::runtime_error("this build has no universal block circuit");
}

}  // namespace oxel
