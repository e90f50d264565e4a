#include "prover/groth16_backend.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "groth16/json_import.hpp"
#include "groth16/r1cs_gg_ppzksnark_zok.hpp"
#include "libff/common/profiling.hpp"
#include "lib_utils/tarvik/utils/json_parse.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"
#include "lib_utils/tarvik/utils/threads.hpp"
#include "prover/key_generation_memory.hpp"
#include "prover/utils.hpp"
#include "snark/curve/mcl_bn128_pp.hpp"
#include "snark/keys/json_export.hpp"
#include "snark/keys/key_files.hpp"
#include "snark/prover/prover.hpp"
#include "snark/prover/prover_context.hpp"

namespace oxel {

namespace {

using ppT = libff::mcl_bn128_pp;
using FieldT = ethsnarks::FieldT;
using ProvingKey = libsnark::r1cs_gg_ppzksnark_zok_proving_key_nozk<ppT>;
using VerificationKey = libsnark::r1cs_gg_ppzksnark_zok_verification_key<ppT>;

class Groth16Circuit : public BlockCircuit {
 public:
  Groth16Circuit(uint32_t block_size, const ProvingKey& proving_key,
                 const BoardCircuitFactory& factory)
      : circuit_(factory(pb_, block_size)) {
    tarvik::utils::interrupt_point();
    libsnark::prepare_prover_context(context_, proving_key, pb_);
  }

  void reset_assignment() override {
    // Variable values only: the linear-combination cache holds what the
    // circuit's constructors evaluated once.
    std::fill(pb_.values.begin(), pb_.values.end(), FieldT::zero());
    pb_.values[0] = FieldT::one();
  }

  bool generate_witness(const nlohmann::json& block) override {
    return circuit_->generate_witness(block);
  }

  bool is_satisfied() override { return pb_.constraint_system.is_satisfied(pb_.values); }

  std::string public_data_hex() override {
    return bits_to_hex(circuit_->public_data_bits());
  }

  std::string prove(int32_t task_index) override {
    context_.config.task_index = task_index;
    return ethsnarks::prove(context_, pb_);
  }

  const libsnark::r1cs_constraint_system<FieldT>& constraint_system() const {
    return pb_.constraint_system;
  }

  // The variables a proving key of this circuit has an L-query point for.
  size_t private_variables() const {
    return pb_.constraint_system.num_variables() - pb_.constraint_system.num_inputs();
  }

 private:
  libsnark::protoboard<FieldT> pb_;
  std::unique_ptr<BoardCircuit> circuit_;
  libsnark::ProverContext<ppT> context_;
};

class Groth16Engine : public BlockEngine {
 public:
  explicit Groth16Engine(BoardCircuitFactory factory) : factory_(std::move(factory)) {}

  std::unique_ptr<BlockCircuit> new_circuit(uint32_t block_size) override {
    auto circuit = std::make_unique<Groth16Circuit>(block_size, proving_key_, factory_);
    circuit_shape_ = CircuitShape{block_size, circuit->private_variables()};
    return circuit;
  }

  uint64_t key_generation_peak_bytes(uint32_t block_size) const override {
    // The universal block circuit's figures; other circuits here are tiny.
    return block_key_generation_peak_bytes(block_size);
  }

  uint64_t key_pair_bytes(uint32_t block_size) const override {
    return block_key_pair_bytes(block_size);
  }

  void generate_keypair(BlockCircuit& circuit, const std::string& pk_path,
                        const std::string& vk_path) override {
    auto& board = dynamic_cast<Groth16Circuit&>(circuit);
    auto keypair = libsnark::r1cs_gg_ppzksnark_zok_generator<ppT>(board.constraint_system());
    tarvik::utils::interrupt_point();
    proving_key_ = ProvingKey(std::move(keypair.pk));
    verification_key_ = keypair.vk;
    proving_key_path_ = pk_path;
    verification_key_path_ = vk_path;
    ethsnarks::writeToFile(pk_path, proving_key_);
    try {
      ethsnarks::vk2json_file(verification_key_, vk_path);
    } catch (...) {
      // Neither file of the pair stays: the new proving key does not match
      // whatever verification key is (or is not) beside it.
      std::remove(pk_path.c_str());
      std::remove(vk_path.c_str());
      throw;
    }
  }

  void load_proving_key(const std::string& path) override {
    // Assigned in place: every prover's context points at this key.
    proving_key_ = ethsnarks::loadFromFile<ProvingKey>(path);
    proving_key_path_ = path;
    require_one_pair();
  }

  void load_verification_key(const std::string& path) override {
    // Read only when it is a regular file, as the proving key: a FIFO in its
    // place would block the open for ever.
    std::string text;
    switch (read_regular_file(path, text)) {
      case FileRead::OpenFailed: {
        const int error = errno;
        TLOG(ERROR) << "Cannot open json file: " << path;
        throw std::runtime_error("verification key file " + path + " cannot be read: " + std::strerror(error));
      }
      case FileRead::NotRegular:
        throw std::runtime_error("verification key file " + path + " is not a regular file");
      case FileRead::TooLarge:
      case FileRead::GrewTooLarge:  // no bound was given
      case FileRead::Done:
        break;
    }
    // Named here: the parser's text alone ("duplicate key 'alpha' at the top
    // level") would read as a fault of the block being proved.
    nlohmann::json json;
    try {
      json = tarvik::utils::parse_json(text);
    } catch (const std::exception& e) {
      throw std::runtime_error("verification key file " + path + " is not valid JSON: " + e.what());
    }
    // Its points are checked here, so a damaged file is named as what it is
    // instead of surfacing as proofs that do not verify.
    try {
      verification_key_ = ethsnarks::vk_from_json(json);
    } catch (const std::exception& e) {
      throw std::runtime_error("verification key file " + path + " is damaged: " + e.what());
    }
    verification_key_path_ = path;
    require_one_pair();
  }

  bool verify(const std::string& proof_json) override {
    auto inputs_and_proof = ethsnarks::proof_from_json(tarvik::utils::parse_json(proof_json));
    return libsnark::r1cs_gg_ppzksnark_zok_verifier_strong_IC<ppT>(
        verification_key_, inputs_and_proof.first, inputs_and_proof.second);
  }

 private:
  // A verification key of another key pair makes every proof fail, as a
  // damaged proving key would: it is told apart when both are loaded. The
  // proving key holds three of the verification key's elements; a pair
  // generated apart differs in all three, where damage to either file
  // changes fewer and is left to the check of the proofs. A pair of another
  // block size (renamed into place) is told apart by its length, against
  // the circuit built before, so that the files are named rather than left
  // for the prover to refuse.
  void require_one_pair() const {
    if (proving_key_path_.empty() || verification_key_path_.empty()) return;
    const VerificationKey& vk = verification_key_;
    const ProvingKey& pk = proving_key_;
    if (vk.alpha_g1 != pk.alpha_g1 && vk.beta_g2 != pk.beta_g2 && vk.delta_g2 != pk.delta_g2) {
      throw std::runtime_error("verification key file " + verification_key_path_ +
                               " does not match the proving key file " + proving_key_path_);
    }
    if (circuit_shape_ && pk.L_query.size() != circuit_shape_->private_variables) {
      throw std::runtime_error("proving key file " + proving_key_path_ + " and verification key file " +
                               verification_key_path_ + " do not fit the circuit of block size " +
                               std::to_string(circuit_shape_->block_size) + ": they are of a circuit of " +
                               std::to_string(pk.L_query.size()) + " private variables, this one has " +
                               std::to_string(circuit_shape_->private_variables));
    }
  }

  struct CircuitShape {
    uint32_t block_size;
    size_t private_variables;
  };

  BoardCircuitFactory factory_;
  ProvingKey proving_key_;
  VerificationKey verification_key_;
  std::string proving_key_path_;  // empty until the key is loaded or generated
  std::string verification_key_path_;
  std::optional<CircuitShape> circuit_shape_;  // of the circuits built, once one is
};

class Groth16Backend : public ProvingBackend {
 public:
  explicit Groth16Backend(BoardCircuitFactory factory) : factory_(std::move(factory)) {}

  void init_public_params() override {
    libff::inhibit_profiling_info = true;
    libff::inhibit_profiling_counters = true;
    ppT::init_public_params();
  }

  std::unique_ptr<BlockEngine> new_engine() override {
    return std::make_unique<Groth16Engine>(factory_);
  }

  uint64_t proving_peak_bytes(uint32_t block_size) const override {
    // The universal block circuit's figures, as for key generation.
    return block_proving_peak_bytes(block_size);
  }

 private:
  BoardCircuitFactory factory_;
};

}  // namespace

std::string bits_to_hex(const std::vector<bool>& bits) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  hex.reserve(bits.size() / 4 + 2);
  for (size_t at = 0; at < bits.size(); at += 8) {
    unsigned byte = 0;
    for (size_t i = 0; i < 8; ++i) {
      byte = (byte << 1) | ((at + i < bits.size() && bits[at + i]) ? 1u : 0u);
    }
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

std::unique_ptr<ProvingBackend> make_groth16_backend(BoardCircuitFactory factory) {
  return std::make_unique<Groth16Backend>(std::move(factory));
}

std::unique_ptr<ProvingBackend> make_groth16_backend() {
  return make_groth16_backend(make_universal_block_circuit);
}

}  // namespace oxel
