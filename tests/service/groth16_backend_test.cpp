// The Groth16 backend on a tiny circuit (y * y = x with x public): keys
// generated, written and read back, proofs made and verified.
#include <gtest/gtest.h>

#include "lib_utils/tarvik/utils/json_parse.hpp"
#include "libsnark/gadgetlib1/pb_variable.hpp"
#include "prover/groth16_backend.hpp"
#include "service_test_util.hpp"
#include "snark/curve/mcl_bn128_pp.hpp"

namespace {

using namespace oxel_test;
using FieldT = ethsnarks::FieldT;

// Public x, private y with y * y = x; the public data is the byte of "data".
class SquareCircuit : public oxel::BoardCircuit {
 public:
  explicit SquareCircuit(libsnark::protoboard<FieldT>& pb) : pb_(pb) {
    x_.allocate(pb, "x");
    y_.allocate(pb, "y");
    for (int i = 0; i < 8; ++i) {
      libsnark::pb_variable<FieldT> bit;
      bit.allocate(pb, "bit");
      bits_.push_back(bit);
    }
    pb.set_input_sizes(1);
    pb.add_r1cs_constraint(libsnark::r1cs_constraint<FieldT>(y_, y_, x_));
  }

  bool generate_witness(const nlohmann::json& block) override {
    if (!block.contains("y")) return false;
    const unsigned long y = block["y"];
    pb_.val(y_) = FieldT(y);
    pb_.val(x_) = FieldT(block.value("x", y * y));
    const unsigned data = block.value("data", 0u);
    for (int i = 0; i < 8; ++i) pb_.val(bits_[i]) = FieldT((data >> (7 - i)) & 1u);
    return true;
  }

  std::vector<bool> public_data_bits() const override {
    std::vector<bool> values;
    for (const auto& bit : bits_) values.push_back(!pb_.val(bit).is_zero());
    return values;
  }

 private:
  libsnark::protoboard<FieldT>& pb_;
  libsnark::pb_variable<FieldT> x_;
  libsnark::pb_variable<FieldT> y_;
  std::vector<libsnark::pb_variable<FieldT>> bits_;
};

TEST(Groth16Backend, KeysProofsAndVerification) {
  auto backend = oxel::make_groth16_backend(
      [](libsnark::protoboard<FieldT>& pb, uint32_t) { return std::make_unique<SquareCircuit>(pb); });
  backend->init_public_params();
  TempDir dir;
  const std::string pk = dir / "square.pk.raw";
  const std::string vk = dir / "square.vk.json";

  auto engine = backend->new_engine();
  auto circuit = engine->new_circuit(1);
  engine->generate_keypair(*circuit, pk, vk);
  ASSERT_TRUE(exists(pk));
  ASSERT_TRUE(exists(vk));
  // A fresh engine reads the written keys.
  auto reader = backend->new_engine();
  auto prover = reader->new_circuit(1);
  reader->load_proving_key(pk);
  reader->load_verification_key(vk);

  prover->reset_assignment();
  ASSERT_TRUE(prover->generate_witness({{"y", 7}, {"data", 0xa5}}));
  ASSERT_TRUE(prover->is_satisfied());
  EXPECT_EQ(prover->public_data_hex(), "a5");
  const std::string proof = prover->prove(0);
  EXPECT_TRUE(reader->verify(proof));
  EXPECT_TRUE(engine->verify(proof));

  nlohmann::json altered = nlohmann::json::parse(proof);
  altered["input"][0] = "0x32";
  EXPECT_FALSE(reader->verify(altered.dump()));
  EXPECT_ANY_THROW(reader->verify("{\"A\": 1}"));
  const std::string deep = std::string(1000, '[') + std::string(1000, ']');
  EXPECT_THROW(reader->verify(deep), tarvik::utils::JsonTooDeep);
  write_file(dir / "deep.vk.json", deep);
  EXPECT_THROW(reader->load_verification_key(dir / "deep.vk.json"), tarvik::utils::JsonTooDeep);

  // The same prover serves the next task after a reset.
  prover->reset_assignment();
  ASSERT_TRUE(prover->generate_witness({{"y", 7}, {"x", 50}}));
  EXPECT_FALSE(prover->is_satisfied());
  prover->reset_assignment();
  ASSERT_TRUE(prover->generate_witness({{"y", 3}}));
  EXPECT_TRUE(prover->is_satisfied());
  EXPECT_TRUE(reader->verify(prover->prove(1)));
}

TEST(Groth16Backend, UnreadableKeyFilesAreErrors) {
  auto backend = oxel::make_groth16_backend(
      [](libsnark::protoboard<FieldT>& pb, uint32_t) { return std::make_unique<SquareCircuit>(pb); });
  backend->init_public_params();
  TempDir dir;
  auto engine = backend->new_engine();
  EXPECT_ANY_THROW(engine->load_proving_key(dir / "missing.pk.raw"));
  LogCapture log;
  EXPECT_ANY_THROW(engine->load_verification_key(dir / "missing.vk.json"));
  EXPECT_TRUE(log.has("Cannot open json file: " + (dir / "missing.vk.json")));
  write_file(dir / "bad.pk.raw", "garbage");
  EXPECT_ANY_THROW(engine->load_proving_key(dir / "bad.pk.raw"));
  write_file(dir / "bad.vk.json", "{\"alpha\": 1}");
  EXPECT_ANY_THROW(engine->load_verification_key(dir / "bad.vk.json"));
}

TEST(Groth16Backend, BitsToHex) {
  EXPECT_EQ(oxel::bits_to_hex({}), "");
  EXPECT_EQ(oxel::bits_to_hex({1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 1}), "810f");
}

}  // namespace
