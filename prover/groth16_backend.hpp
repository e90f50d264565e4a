// The Groth16 backend of the proving pools over BN254: key generation, key
// files, the unblinded prover and verification. What it proves is a circuit
// placed on a board by a factory: the universal block circuit in the service.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "libsnark/gadgetlib1/protoboard.hpp"
#include "prover/proving_backend.hpp"
#include "snark/curve/field.hpp"

namespace oxel {

// A circuit whose constraints are on a board.
class BoardCircuit {
 public:
  virtual ~BoardCircuit() = default;
  virtual bool generate_witness(const nlohmann::json& block) = 0;
  // The values of the public-data bits, in order.
  virtual std::vector<bool> public_data_bits() const = 0;
};

// Places the circuit of a block size on a fresh board with all its constraints.
using BoardCircuitFactory = std::function<std::unique_ptr<BoardCircuit>(
    libsnark::protoboard<ethsnarks::FieldT>& pb, uint32_t block_size)>;

std::unique_ptr<ProvingBackend> make_groth16_backend(BoardCircuitFactory factory);

// The universal block circuit of the given size ("block" prefix).
std::unique_ptr<BoardCircuit> make_universal_block_circuit(
    libsnark::protoboard<ethsnarks::FieldT>& pb, uint32_t block_size);

// Bits packed eight to a byte (first bit most significant), as lowercase hex.
std::string bits_to_hex(const std::vector<bool>& bits);

}  // namespace oxel
