// The plain check of a block before a pool is built: generated blocks pass,
// also with the fields the circuit does not read changed; blocks whose Merkle
// updates do not chain, as the circuit addresses them, are refused with the
// first place where the chain breaks; and a block is refused exactly when the
// circuit's witness step refuses it (checked against the real circuit of two
// slots).
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "circuit/plain/block_generator.hpp"
#include "prover/block_precheck.hpp"
#include "prover/groth16_backend.hpp"
#include "service_test_util.hpp"

namespace {

using oxel::block_precheck_refusal;
using oxel::plain::BlockGenerator;
using oxel::plain::InvalidKind;
using oxel::plain::TxKind;
using nlohmann::json;

uint64_t slots(const json& block) { return block.at("tx_witness").size(); }

// A decimal text one more than the given one (never carries into a new digit
// for the values changed here).
std::string plus_one(const std::string& decimal) {
  std::string text = decimal;
  size_t at = text.size();
  while (at > 0 && text[at - 1] == '9') text[--at] = '0';
  if (at == 0) return "1" + text;
  ++text[at - 1];
  return text;
}

void bump(json& value) {
  if (value.is_string()) {
    value = plus_one(value.get<std::string>());
  } else {
    value = value.get<uint64_t>() + 1;
  }
}

TEST(BlockPrecheck, GeneratedBlocksPass) {
  BlockGenerator generator(11, 12);
  std::vector<json> blocks;
  blocks.push_back(generator.generate(oxel::plain::allTxKinds()).witness);
  blocks.push_back(generator.generate({TxKind::Noop}).witness);
  blocks.push_back(generator.generate(generator.randomKinds(5)).witness);
  // Blocks kept as files, made by an earlier generator.
  for (const char* seed : {"43", "44", "47"}) {
    std::ifstream in(std::string(OXEL_VECTORS_DIR) + "/../circuits/pinned/block_2_seed_" + seed + ".json");
    ASSERT_TRUE(in.is_open()) << seed;
    blocks.push_back(json::parse(in));
  }
  for (const json& block : blocks) {
    EXPECT_EQ(block_precheck_refusal(block, slots(block)), "");
  }
  // Blocks that only the circuit's constraints refuse (signatures, amounts,
  // owners, times) pass; those the witness step refuses are refused, with its
  // reason.
  const struct {
    InvalidKind kind;
    std::string refusal;  // its start; empty: passes
  } kinds[] = {
      {InvalidKind::BadSignature, ""},
      {InvalidKind::FeeAboveMaxFee, ""},
      {InvalidKind::ExpiredValidUntil, ""},
      {InvalidKind::FullWithdrawalBelowBalance, ""},
      {InvalidKind::ZeroWithdrawalWithAmount, ""},
      {InvalidKind::DepositToOtherOwner, ""},
      {InvalidKind::TransferToOtherOwner, ""},
      {InvalidKind::TransferToAddressZero, ""},
      {InvalidKind::InsufficientBalance, "the witness does not parse: "},
      {InvalidKind::ValueTooWide, "the witness does not parse: "},
      {InvalidKind::WrongSibling, "slot 0: account B's proof does not lead to the accounts root left by account A's"},
      {InvalidKind::WrongProofLength, "slot 0: account A's proof holds 47 siblings, not 48"},
      {InvalidKind::ZeroAccountId, "slot 0: account A of a transaction must not be account 0"},
      {InvalidKind::TransferAcrossTokens, "Validate Failed: "},
      {InvalidKind::DepositToAddressZero, "Validate Failed: "},
      {InvalidKind::PubkeyUpdateAddressZero, "Validate Failed: "},
      {InvalidKind::PubkeyUpdateFeeToken, "Validate Failed: "},
      {InvalidKind::SmallOrderKey, "Validate Failed: "},
      {InvalidKind::TimestampAtLimit, "Validate Failed: "},
      {InvalidKind::NonceAtLimit, "Validate Failed: "},
      {InvalidKind::OperatorNonceAtLimit, "Validate Failed: "},
  };
  ASSERT_EQ(std::size(kinds), oxel::plain::allInvalidKinds().size());
  oxel_test::LogCapture quiet;  // the witness step's reports write FATAL lines
  for (const auto& c : kinds) {
    SCOPED_TRACE(oxel::plain::invalidKindName(c.kind));
    BlockGenerator fresh(13, 8);
    const json block = fresh.generate(fresh.randomKinds(2), c.kind).witness;
    const std::string refusal = block_precheck_refusal(block, slots(block));
    if (c.refusal.empty()) {
      EXPECT_EQ(refusal, "");
    } else {
      EXPECT_EQ(refusal.substr(0, c.refusal.size()), c.refusal) << refusal;
    }
  }
}

TEST(BlockPrecheck, BlocksWhoseUpdatesDoNotChainAreRefused) {
  BlockGenerator generator(12, 12);
  const json one = generator.generate({TxKind::Transfer}).witness;
  const json good = generator.generate({TxKind::Transfer, TxKind::Withdrawal, TxKind::Deposit}).witness;
  ASSERT_EQ(block_precheck_refusal(good, 3), "");

  json repeated = one;
  for (int i = 0; i < 4; ++i) repeated["tx_witness"].push_back(one["tx_witness"][0]);
  const json wrong_sibling = generator.generate({TxKind::Transfer}, InvalidKind::WrongSibling).witness;
  const json short_proof = generator.generate({TxKind::Transfer}, InvalidKind::WrongProofLength).witness;

  // The good block with the value at a path changed by one.
  auto changed = [&good](const std::string& path) {
    json block = good;
    bump(block[json::json_pointer(path)]);
    return block;
  };
  auto without = [&good](const std::string& path, const std::string& key) {
    json block = good;
    block[json::json_pointer(path)].erase(key);
    return block;
  };

  const struct {
    std::string name;
    json block;
    uint64_t size;
    std::string refusal;  // whole; its start where it ends in ": "
  } cases[] = {
      {"one transaction repeated", repeated, 5,
       "slot 1: account A's proof does not lead to the accounts root left by slot 0's operator update"},
      {"more slots than the size", good, 2, "the block holds 3 slots, not its size 2"},
      {"no merkle_root_before", without("", "merkle_root_before"), 3, "the witness does not parse: "},
      {"a slot without its witness", without("/tx_witness/1", "witness"), 3, "the witness does not parse: "},
      {"not an object", json::array(), 3, "the witness does not parse: "},
      {"merkle_root_before", changed("/merkle_root_before"), 3,
       "slot 0: account A's proof does not lead to merkle_root_before"},
      {"merkle_root_after", changed("/merkle_root_after"), 3,
       "merkle_root_after is not the accounts root left by the block's closing operator update"},
      {"a sibling of B's proof", wrong_sibling, 1,
       "slot 0: account B's proof does not lead to the accounts root left by account A's update"},
      {"a sibling missing", short_proof, 1, "slot 0: account A's proof holds 47 siblings, not 48"},
      {"A's root after", changed("/tx_witness/0/witness/account_update_from/root_after"), 3,
       "slot 0: account B's proof does not lead to the accounts root left by account A's update"},
      {"A's root before", changed("/tx_witness/0/witness/account_update_from/root_before"), 3,
       "slot 0: account A's root_before is not merkle_root_before"},
      {"A's token balance before", changed("/tx_witness/1/witness/balance_update_from/before/balance"), 3,
       "slot 1: the proof of account A's token balance does not lead to account A's balances root"},
      {"A's token balance's root after", changed("/tx_witness/1/witness/balance_update_from/root_after"), 3,
       "slot 1: the proof of account A's fee balance does not lead to the balances root left by account A's "
       "token balance"},
      {"A's balances root", changed("/tx_witness/2/witness/account_update_from/account_before/balance_root"), 3,
       "slot 2: the proof of account A's token balance does not lead to account A's balances root"},
      {"a sibling of B's balance", changed("/tx_witness/1/witness/balance_update_to/proof/5"), 3,
       "slot 1: the proof of account B's balance does not lead to account B's balances root"},
      {"B's nonce", changed("/tx_witness/2/witness/account_update_to/account_before/nonce"), 3,
       "slot 2: account B's proof does not lead to the accounts root left by account A's update"},
      {"the operator's balances root after", changed("/tx_witness/0/witness/balance_update_operator/root_after"),
       3, "slot 0: the operator's root_after is not the root of its leaf after"},
      {"the operator's root after", changed("/tx_witness/1/witness/account_update_operator/root_after"), 3,
       "slot 1: the operator's root_after is not the root of its leaf after"},
      {"the operator's account id", changed("/operator_account_id"), 3,
       "slot 0: the operator's proof does not lead to the accounts root left by account B's update"},
      {"the closing update's nonce", changed("/account_update_operator/account_before/nonce"), 3,
       "the block's closing operator update's proof does not lead to the accounts root left by slot 2's "
       "operator update"},
      {"the closing update's root after", changed("/account_update_operator/root_after"), 3,
       "merkle_root_after is not the accounts root left by the block's closing operator update"},
      {"the closing update's root before", changed("/account_update_operator/root_before"), 3,
       "the block's closing operator update's root_before is not the accounts root left by slot 2's operator "
       "update"},
      // The leaves are those the transaction record names.
      {"the withdrawal's token", changed("/tx_witness/1/tx/token_id"), 3,
       "slot 1: the proof of account A's token balance does not lead to account A's balances root"},
      {"the withdrawal's fee token", changed("/tx_witness/1/tx/fee_token_id"), 3,
       "slot 1: the proof of account A's fee balance does not lead to the balances root left by account A's "
       "token balance"},
      {"the transfer's receiver", changed("/tx_witness/0/tx/to_account_id"), 3,
       "slot 0: account B's proof does not lead to the accounts root left by account A's update"},
      {"the deposit's account", changed("/tx_witness/2/tx/account_id"), 3,
       "slot 2: account A's proof does not lead to the accounts root left by slot 1's operator update"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string refusal = block_precheck_refusal(c.block, c.size);
    // A row ending in ": " stands for a reason quoted from the JSON reader.
    const bool quotes_the_reader = c.refusal.size() >= 2 && c.refusal.compare(c.refusal.size() - 2, 2, ": ") == 0;
    EXPECT_EQ(quotes_the_reader ? refusal.substr(0, c.refusal.size()) : refusal, c.refusal);
  }
}

// The real circuit of two slots, built once: what its witness step refuses
// and what it proves are the measure of the check.
class BlockPrecheckAgainstTheCircuit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    backend_ = oxel::make_groth16_backend(oxel::make_universal_block_circuit);
    backend_->init_public_params();
    engine_ = backend_->new_engine();
    circuit_ = engine_->new_circuit(2);
  }
  static void TearDownTestSuite() {
    circuit_.reset();
    engine_.reset();
    backend_.reset();
  }

  // The witness step's refusal of the block (its reader, rules and Validate
  // reports); empty when it takes the block.
  static std::string witness_refusal(const json& block) {
    oxel_test::LogCapture quiet;  // each report writes a FATAL line
    circuit_->reset_assignment();
    try {
      return circuit_->generate_witness(block) ? "" : "witness generation returned false";
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  // The public data the block proves with; empty when it does not.
  static std::string public_data(const json& block) {
    if (!witness_refusal(block).empty() || !circuit_->is_satisfied()) return "";
    return circuit_->public_data_hex();
  }

  static std::unique_ptr<oxel::ProvingBackend> backend_;
  static std::unique_ptr<oxel::BlockEngine> engine_;
  static std::unique_ptr<oxel::BlockCircuit> circuit_;
};

std::unique_ptr<oxel::ProvingBackend> BlockPrecheckAgainstTheCircuit::backend_;
std::unique_ptr<oxel::BlockEngine> BlockPrecheckAgainstTheCircuit::engine_;
std::unique_ptr<oxel::BlockCircuit> BlockPrecheckAgainstTheCircuit::circuit_;

// Fields of the update records that the circuit never reads: it takes the
// leaves from the transaction record, binds each path to the root before it
// and computes the balances after. Changed, they change nothing: the check
// passes the block and the circuit proves it with the same public data.
TEST_F(BlockPrecheckAgainstTheCircuit, FieldsTheCircuitDoesNotReadAreNotChecked) {
  BlockGenerator generator(7, 12);
  const json blocks[] = {
      generator.generate({TxKind::Transfer, TxKind::Withdrawal}).witness,
      generator.generate({TxKind::PubkeyUpdate, TxKind::Deposit}).witness,
      generator.generate({TxKind::Noop, TxKind::WithdrawalOther}).witness,
  };
  const char* const fields[] = {
      "balance_update_from/token_id",         "balance_update_fee_from/token_id",
      "balance_update_to/token_id",           "balance_update_operator/token_id",
      "account_update_from/account_id",       "account_update_to/account_id",
      "account_update_operator/account_id",   "balance_update_from/after/balance",
      "balance_update_fee_from/after/balance", "balance_update_to/after/balance",
      "balance_update_operator/after/balance", "balance_update_fee_from/root_before",
  };
  for (size_t b = 0; b < std::size(blocks); ++b) {
    const json& block = blocks[b];
    ASSERT_EQ(block_precheck_refusal(block, 2), "") << b;
    const std::string expected = public_data(block);
    ASSERT_FALSE(expected.empty()) << b;
    const size_t slot = b % 2;
    for (const char* field : fields) {
      SCOPED_TRACE("block " + std::to_string(b) + ", slot " + std::to_string(slot) + ": " + field);
      json changed = block;
      bump(changed[json::json_pointer("/tx_witness/" + std::to_string(slot) + "/witness/" + field)]);
      EXPECT_EQ(block_precheck_refusal(changed, 2), "");
      EXPECT_EQ(public_data(changed), expected);
    }
  }
  // The closing update's account id, likewise.
  json changed = blocks[0];
  bump(changed["account_update_operator"]["account_id"]);
  EXPECT_EQ(block_precheck_refusal(changed, 2), "");
  EXPECT_EQ(public_data(changed), public_data(blocks[0]));
}

// Every defect the generator knows: the check refuses a block exactly when
// the witness step does (the others fail the circuit's constraints).
TEST_F(BlockPrecheckAgainstTheCircuit, RefusesExactlyWhatTheWitnessStepRefuses) {
  oxel_test::LogCapture quiet;  // the reader's and the rules' reports write FATAL lines
  size_t refused = 0;
  for (InvalidKind kind : oxel::plain::allInvalidKinds()) {
    SCOPED_TRACE(oxel::plain::invalidKindName(kind));
    BlockGenerator generator(17, 8);
    const json block = generator.generate(generator.randomKinds(2), kind).witness;
    const std::string check = block_precheck_refusal(block, 2);
    const std::string witness = witness_refusal(block);
    EXPECT_EQ(check.empty(), witness.empty()) << "check: " << check << "\nwitness step: " << witness;
    if (!witness.empty()) ++refused;
  }
  EXPECT_EQ(refused, 13u);  // reader, rules, account 0, proofs
  // A block of another size than the circuit's.
  BlockGenerator generator(18, 8);
  const json three = generator.generate(generator.randomKinds(3)).witness;
  EXPECT_NE(block_precheck_refusal(three, 2), "");
  EXPECT_NE(witness_refusal(three), "");
}

}  // namespace
