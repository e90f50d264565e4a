/*
 * Puts a UniversalCircuit behind the BoardCircuit interface. Construction lays down the
 * constraints for one block size on the given protoboard, generate_witness fills in values from a
 * block's JSON, and public_data_bits reads the public-data bits back off that board, so it is
 * meaningful only after a witness was generated.
 */
#include "circuit/circuits/universal_circuit.hpp"
#include "prover/groth16_backend.hpp"

namespace oxel {

namespace {

class UniversalBlockCircuit : public BoardCircuit {
 public:
  UniversalBlockCircuit(libsnark::protoboard<ethsnarks::FieldT>& pb, uint32_t block_size)
      : pb_(pb), circuit_(pb, "block") {
    circuit_.generateConstraints(block_size);
  }

  bool generate_witness(const nlohmann::json& block) override {
    return circuit_.generateWitness(block);
  }

  std::vector<bool> public_data_bits() const override {
    std::vector<bool> values;
    values.reserve(circuit_.publicData.publicDataBits.size());
    // Any nonzero field value counts as a set bit.
    for (const auto& bit : circuit_.publicData.publicDataBits) values.push_back(!pb_.val(bit).is_zero());
    return values;
  }

 private:
  const libsnark::protoboard<ethsnarks::FieldT>& pb_;
  UniversalCircuit circuit_;
};

}  // namespace

std::unique_ptr<BoardCircuit> make_universal_block_circuit(libsnark::protoboard<ethsnarks::FieldT>& pb,
                                                           uint32_t block_size) {
  return std::make_unique<UniversalBlockCircuit>(pb, block_size);
}

}  // namespace oxel
