// What the proving pools need of the block circuit and the proving engine,
// kept behind one small interface so the pools' lending, key set-up order and
// failure handling do not depend on how a block is constrained and proved.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "lib_utils/tarvik/utils/json_parse.hpp"

namespace oxel {

// One board carrying the universal block circuit of one size together with
// its proving context (which borrows its pool's proving key).
class BlockCircuit {
 public:
  virtual ~BlockCircuit() = default;
  // Every value of the board := zero, then the constant one := one.
  virtual void reset_assignment() = 0;
  // False when the block does not fit the circuit (for example a wrong
  // transaction count); rejected values throw.
  virtual bool generate_witness(const nlohmann::json& block) = 0;
  virtual bool is_satisfied() = 0;
  // The public-data bits packed eight to a byte, most significant first, as
  // lowercase hexadecimal.
  virtual std::string public_data_hex() = 0;
  // The proof JSON text; task_index is copied into the prover settings.
  virtual std::string prove(int32_t task_index) = 0;
};

// The key pair of one block size and the provers that use it.
class BlockEngine {
 public:
  virtual ~BlockEngine() = default;
  // Builds a board with the block circuit of the size and its constraints,
  // and a proving context over this engine's proving key.
  virtual std::unique_ptr<BlockCircuit> new_circuit(uint32_t block_size) = 0;
  // Upper estimate (bytes) of the process's peak memory while it builds a
  // circuit of the size and generates its key pair.
  virtual uint64_t key_generation_peak_bytes(uint32_t block_size) const = 0;
  // Upper estimate (bytes) of the two key files of the size together.
  virtual uint64_t key_pair_bytes(uint32_t block_size) const = 0;
  // Generates a key pair for the circuit, keeps it and writes both files. A
  // file that cannot be written throws, naming it and the reason, and leaves
  // neither file of the pair.
  virtual void generate_keypair(BlockCircuit& circuit, const std::string& pk_path,
                                const std::string& vk_path) = 0;
  virtual void load_proving_key(const std::string& path) = 0;
  virtual void load_verification_key(const std::string& path) = 0;
  // Verifies a proof JSON text (with its own "input") against the
  // verification key; a text that is no proof JSON throws.
  virtual bool verify(const std::string& proof_json) = 0;
};

class ProvingBackend {
 public:
  virtual ~ProvingBackend() = default;
  // Curve set-up, once per process, before any engine is built.
  virtual void init_public_params() = 0;
  virtual std::unique_ptr<BlockEngine> new_engine() = 0;
  // Upper estimate (bytes) of the process's peak memory while a pool of the
  // size, its keys loaded, proves a block: what a pool takes for the life of
  // the process plus its proofs' buffers.
  virtual uint64_t proving_peak_bytes(uint32_t block_size) const = 0;
  // What the block circuit reads of a block witness: a block parse keeps
  // this and passes the rest over (parse_block_json). The witness reader's
  // keys (blockShape) unless replaced.
  virtual const tarvik::utils::JsonShape& witness_shape() const;
};

// The backend the pools use: the Groth16 engine over BN254 unless replaced.
ProvingBackend& proving_backend();
// Replaces the backend; only before the task pool is first used (tests).
void set_proving_backend(std::unique_ptr<ProvingBackend> backend);

// The system's own backend.
std::unique_ptr<ProvingBackend> make_groth16_backend();

}  // namespace oxel
