// The plain check of a block before a pool is built: generated blocks pass,
// also with the fields the circuit does not read changed; every defect the
// generator makes is refused, naming its slot; blocks whose Merkle updates do
// not chain, as the circuit addresses them, are refused with the first place
// where the chain breaks; roots after that are not those of the leaves the
// transaction leaves are refused; every defect is also refused by the real
// circuit; and the check refuses exactly the blocks whose constraints the
// real circuit does not satisfy (a sweep of generated blocks and
// single-field changes).
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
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
}

// Every defect the generator makes, in a block of two: refused, naming the
// slot (or the block's own field for a defect of the block). A defect goes to
// the first slot whose kind can carry it: slot 1 here, or slot 0 for a broken
// proof, which any kind carries.
TEST(BlockPrecheck, EveryGeneratedDefectIsRefusedNamingItsSlot) {
  const struct {
    InvalidKind kind;
    TxKind carrier;        // slot 1's kind; slot 0 is a no-op (or a transfer where the no-op carries it)
    std::string refusal;   // its start
    std::string contains;  // a later part, if any
  } kinds[] = {
      {InvalidKind::BadSignature, TxKind::Transfer,
       "slot 1: the signature of the transfer does not verify with account A's key", ""},
      {InvalidKind::InsufficientBalance, TxKind::Transfer, "the witness does not parse: ",
       "tx_witness[1].witness.balance_update_from.after.balance"},
      {InvalidKind::WrongSibling, TxKind::Transfer,
       "slot 0: account B's proof does not lead to the accounts root left by account A's update", ""},
      {InvalidKind::FeeAboveMaxFee, TxKind::Withdrawal, "slot 1: fee ", "is above max_fee"},
      {InvalidKind::ExpiredValidUntil, TxKind::PubkeyUpdate, "slot 1: valid_until ",
       "is not after the block's timestamp"},
      {InvalidKind::ZeroAccountId, TxKind::Deposit, "slot 1: account A of a transaction must not be account 0", ""},
      {InvalidKind::WrongProofLength, TxKind::Transfer, "slot 0: account A's proof holds 47 siblings, not 48", ""},
      {InvalidKind::ValueTooWide, TxKind::Withdrawal, "the witness does not parse: ",
       "tx_witness[1].tx.onchain_data_hash"},
      {InvalidKind::FullWithdrawalBelowBalance, TxKind::WithdrawalFull,
       "slot 1: a withdrawal of cond_type 1 must take the whole balance: amount ", ""},
      {InvalidKind::ZeroWithdrawalWithAmount, TxKind::WithdrawalZero,
       "slot 1: a withdrawal of cond_type 2 must take nothing: amount 1", ""},
      {InvalidKind::DepositToOtherOwner, TxKind::Deposit, "slot 1: the deposit's to_address ",
       "is not account A's owner"},
      {InvalidKind::TransferToOtherOwner, TxKind::Transfer, "slot 1: the transfer's to_address ",
       "is not account B's owner"},
      {InvalidKind::TransferToAddressZero, TxKind::Transfer, "slot 1: a transfer must name a to_address other than 0",
       ""},
      {InvalidKind::TransferAcrossTokens, TxKind::Transfer, "Validate Failed: ",
       "slot 1: a transfer must pay its fee in the token it sends"},
      {InvalidKind::DepositToAddressZero, TxKind::DepositToAddress, "Validate Failed: ",
       "slot 1: a deposit must name the account's owner"},
      {InvalidKind::PubkeyUpdateAddressZero, TxKind::PubkeyUpdate, "Validate Failed: ",
       "slot 1: a key update must name the account's owner"},
      {InvalidKind::PubkeyUpdateFeeToken, TxKind::PubkeyUpdate, "Validate Failed: ",
       "slot 1: a key update must pay its fee in token 0"},
      {InvalidKind::SmallOrderKey, TxKind::PubkeyUpdate, "Validate Failed: ",
       "slot 1: a key update must not set a key of small order"},
      {InvalidKind::NonceAtLimit, TxKind::Noop, "Validate Failed: ",
       "slot 1: account A (account_id 1) has nonce 4294967295"},
      {InvalidKind::TimestampAtLimit, TxKind::Noop, "Validate Failed: ", "block timestamp 4294967295"},
      {InvalidKind::OperatorNonceAtLimit, TxKind::Noop, "Validate Failed: ",
       "block operator (account_id 2) has nonce 4294967295"},
  };
  ASSERT_EQ(std::size(kinds), oxel::plain::allInvalidKinds().size());
  oxel_test::LogCapture quiet;  // the witness reader's and the rules' reports write FATAL lines
  for (const auto& c : kinds) {
    SCOPED_TRACE(oxel::plain::invalidKindName(c.kind));
    BlockGenerator generator(13, 8);
    const TxKind first = c.carrier == TxKind::Noop ? TxKind::Transfer : TxKind::Noop;
    const json block = generator.generate({first, c.carrier}, c.kind).witness;
    const std::string refusal = block_precheck_refusal(block, 2);
    EXPECT_EQ(refusal.substr(0, c.refusal.size()), c.refusal) << refusal;
    EXPECT_NE(refusal.find(c.contains), std::string::npos) << refusal;
  }
  // A first key of small order, given by a conditional update to an account
  // that had none.
  BlockGenerator generator(13, 8);
  const json block =
      generator.generate({TxKind::TransferToNewAccount, TxKind::PubkeyUpdateConditional}, InvalidKind::SmallOrderKey)
          .witness;
  EXPECT_NE(block_precheck_refusal(block, 2).find("slot 1: a key update must not set a key of small order"),
            std::string::npos)
      << block_precheck_refusal(block, 2);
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
       3,
       "slot 0: the root_after of the operator's balance (balance_update_operator) is not the root of its balance "
       "after, 7110000"},
      {"the operator's root after", changed("/tx_witness/1/witness/account_update_operator/root_after"), 3,
       "slot 1: the operator's root_after (account_update_operator) is not the root of its leaf after"},
      {"the operator's account id", changed("/operator_account_id"), 3,
       "slot 0: the operator's proof does not lead to the accounts root left by account B's update"},
      {"the closing update's nonce", changed("/account_update_operator/account_before/nonce"), 3,
       "the block's closing operator update's proof does not lead to the accounts root left by slot 2's "
       "operator update"},
      {"the closing update's root after", changed("/account_update_operator/root_after"), 3,
       "the block's closing operator update's root_after (account_update_operator) is not the root of its leaf "
       "after"},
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

// Rules of the transaction circuits that no generated defect breaks, each
// broken in one slot of a generated block.
TEST(BlockPrecheck, TransactionRulesAreApplied) {
  BlockGenerator generator(14, 8);
  const json good =
      generator.generate({TxKind::Noop, TxKind::PubkeyUpdate, TxKind::Deposit, TxKind::WithdrawalOther}).witness;
  ASSERT_EQ(block_precheck_refusal(good, 4), "");
  const std::string largest = "79228162514264337593543950335";  // 2^96 - 1
  auto with = [&good](std::vector<std::pair<std::string, json>> values) {
    json block = good;
    for (const auto& [path, value] : values) block[json::json_pointer(path)] = value;
    return block;
  };
  const struct {
    std::string name;
    json block;
    std::string refusal;  // its start
  } cases[] = {
      {"a no-op's R off the curve", with({{"/tx_witness/0/witness/signature_from", {{"Rx", "1"}, {"Ry", "1"}, {"s", "0"}}}}),
       "slot 0: the signature's R is not a point of the curve"},
      {"a no-op's R the neutral point",
       with({{"/tx_witness/0/witness/signature_from", {{"Rx", "0"}, {"Ry", "1"}, {"s", "0"}}}}),
       "slot 0: the signature's R is of small order"},
      {"a new key off the curve", with({{"/tx_witness/1/tx/public_key_x", "1"}}), "slot 1: the new key (public_key_x 1, "},
      {"a deposit beyond 96 bits", with({{"/tx_witness/2/tx/amount", largest}}),
       "slot 2: account A's token balance "},
      {"a fee beyond the fee balance",
       with({{"/tx_witness/3/tx/fee", largest}, {"/tx_witness/3/tx/max_fee", largest}}),
       "slot 3: account A's fee balance "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string refusal = block_precheck_refusal(c.block, 4);
    EXPECT_EQ(refusal.substr(0, c.refusal.size()), c.refusal) << refusal;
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

// Each root after is the one the circuit computes from the leaf after: the
// balances moved by the amounts and fees, the owners the records name, A's
// nonce as its circuit raises it. A change that leaves every proof before
// intact but not a leaf or root after is refused, naming the slot and the
// record, and the circuit refuses it too.
TEST_F(BlockPrecheckAgainstTheCircuit, RootsAfterFollowFromTheTransaction) {
  BlockGenerator owned(41, 9);  // as oxel_blockgen --kinds transfer,deposit --seed 41
  const json transfer_deposit = owned.generate({TxKind::Transfer, TxKind::Deposit}).witness;
  BlockGenerator unowned(5, 6, BlockGenerator::Start::Unowned);
  const json fresh = unowned.generate({TxKind::DepositToAddress, TxKind::PubkeyUpdate}).witness;
  const json withdrawals = owned.generate({TxKind::WithdrawalZero, TxKind::WithdrawalFull}).witness;
  const std::string balance_after = " is not the root of its balance after, ";
  const struct {
    const json& block;
    std::string path;
    std::string refusal;  // its start
  } cases[] = {
      {transfer_deposit, "/tx_witness/0/witness/balance_update_to/root_after",
       "slot 0: the root_after of account B's balance (balance_update_to)" + balance_after},
      {transfer_deposit, "/tx_witness/0/witness/balance_update_fee_from/root_after",
       "slot 0: the root_after of account A's fee balance (balance_update_fee_from)" + balance_after},
      {transfer_deposit, "/tx_witness/1/tx/amount",
       "slot 1: the root_after of account A's token balance (balance_update_from)" + balance_after},
      {fresh, "/tx_witness/0/tx/amount",
       "slot 0: the root_after of account A's token balance (balance_update_from)" + balance_after},
      {fresh, "/tx_witness/0/tx/token_id",
       "slot 0: the root_after of account A's token balance (balance_update_from)" + balance_after},
      {fresh, "/tx_witness/0/tx/account_id",
       "slot 0: account A's root_after (account_update_from) is not the root of its leaf after"},
      {fresh, "/tx_witness/0/tx/to_address",
       "slot 0: account A's root_after (account_update_from) is not the root of its leaf after"},
      {fresh, "/tx_witness/1/tx/address",
       "slot 1: account A's root_after (account_update_from) is not the root of its leaf after"},
      {withdrawals, "/tx_witness/0/tx/cond_type",
       "slot 0: account A's root_after (account_update_from) is not the root of its leaf after"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_EQ(block_precheck_refusal(c.block, 2), "");
    ASSERT_NE(public_data(c.block), "");
    json changed = c.block;
    bump(changed[json::json_pointer(c.path)]);
    const std::string refusal = block_precheck_refusal(changed, 2);
    EXPECT_EQ(refusal.substr(0, c.refusal.size()), c.refusal) << refusal;
    EXPECT_EQ(public_data(changed), "");
  }
  // A signature asked of an account without a key: the circuit's additions
  // take (0, 0) to itself, so none verifies.
  BlockGenerator life(4, 0, BlockGenerator::Start::Unowned);
  json keyless = life.generate({TxKind::DepositToAddress, TxKind::PubkeyUpdateConditional}).witness;
  ASSERT_NE(public_data(keyless), "");
  keyless["tx_witness"][1]["tx"]["cond_type"] = 0;
  EXPECT_EQ(block_precheck_refusal(keyless, 2),
            "slot 1: the key update asks for a signature and account A has no key (0, 0)");
  EXPECT_EQ(public_data(keyless), "");
}

// Every defect the generator knows: the check refuses it, and so does the
// circuit, in its witness step (reader, rules, account 0, proofs) or in its
// constraints (signatures, times, fees, amounts, owners).
TEST_F(BlockPrecheckAgainstTheCircuit, RefusesEveryDefectTheCircuitRefuses) {
  oxel_test::LogCapture quiet;  // the reader's and the rules' reports write FATAL lines
  size_t witness_step = 0;
  for (InvalidKind kind : oxel::plain::allInvalidKinds()) {
    SCOPED_TRACE(oxel::plain::invalidKindName(kind));
    BlockGenerator generator(17, 8);
    const json block = generator.generate(generator.randomKinds(2), kind).witness;
    EXPECT_NE(block_precheck_refusal(block, 2), "");
    const std::string witness = witness_refusal(block);
    if (!witness.empty()) {
      ++witness_step;
    } else {
      EXPECT_FALSE(circuit_->is_satisfied());
    }
  }
  EXPECT_EQ(witness_step, 13u);  // the other 8 only the constraints refuse
  // The signature's R of a slot that signs nothing is checked all the same.
  BlockGenerator unsigned_slots(19, 8);
  const json noop = unsigned_slots.generate({TxKind::Noop, TxKind::Deposit}).witness;
  ASSERT_FALSE(public_data(noop).empty());
  for (const char* rx : {"1", "0"}) {
    json changed = noop;
    changed["tx_witness"][0]["witness"]["signature_from"] = {{"Rx", rx}, {"Ry", "1"}, {"s", "0"}};
    EXPECT_NE(block_precheck_refusal(changed, 2), "") << rx;
    EXPECT_EQ(public_data(changed), "") << rx;
  }
  // A block of another size than the circuit's.
  BlockGenerator generator(18, 8);
  const json three = generator.generate(generator.randomKinds(3)).witness;
  EXPECT_NE(block_precheck_refusal(three, 2), "");
  EXPECT_NE(witness_refusal(three), "");
}

// No false refusals and none missed: the check never refuses a block whose
// constraints the real circuit satisfies, and refuses every one the circuit
// refuses. Generated valid blocks of every kind and of sizes 1 to 8, and
// every single-field change of them that the checks below make, are checked;
// the circuit runs on each. The seeds are a fixture of modest size;
// OXEL_PRECHECK_SWEEP="first count [smallest largest]" runs seeds first to
// first + count - 1 at every size from 1 to 8, or those given (a long run by
// hand, one line per block).
class BlockPrecheckSweep : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    backend_ = oxel::make_groth16_backend(oxel::make_universal_block_circuit);
    backend_->init_public_params();
    engine_ = backend_->new_engine();
  }
  static void TearDownTestSuite() {
    circuits_.clear();
    engine_.reset();
    backend_.reset();
  }

  static oxel::BlockCircuit& circuit(uint64_t size) {
    auto& c = circuits_[size];
    if (!c) c = engine_->new_circuit(uint32_t(size));
    return *c;
  }

  // Whether the real circuit takes the block and its constraints hold.
  static bool satisfied(const json& block) {
    oxel::BlockCircuit& c = circuit(slots(block));
    c.reset_assignment();
    try {
      return c.generate_witness(block) && c.is_satisfied();
    } catch (const std::exception&) {
      return false;
    }
  }

  static std::unique_ptr<oxel::ProvingBackend> backend_;
  static std::unique_ptr<oxel::BlockEngine> engine_;
  static std::map<uint64_t, std::unique_ptr<oxel::BlockCircuit>> circuits_;
};

std::unique_ptr<oxel::ProvingBackend> BlockPrecheckSweep::backend_;
std::unique_ptr<oxel::BlockEngine> BlockPrecheckSweep::engine_;
std::map<uint64_t, std::unique_ptr<oxel::BlockCircuit>> BlockPrecheckSweep::circuits_;

// The single-field changes of a block: each value of a leaf before or of a
// root (bound to the accounts root: a change breaks a path) raised by one;
// each value of the transaction records, signatures and the header raised by
// one, set to 0, and set to the value of the same field in the next slot;
// each signature dropped or replaced by the next slot's. Merkle siblings are
// left alone: a changed one only breaks its path.
std::vector<std::pair<std::string, json>> single_field_changes(const json& block) {
  std::vector<std::pair<std::string, json>> out;
  const json flat = block.flatten();
  auto is_bound = [](const std::string& path) {
    for (const char* part : {"/before/", "/account_before/", "/root_before", "/root_after", "merkle_root_"}) {
      if (path.find(part) != std::string::npos) return true;
    }
    return false;
  };
  for (const auto& [path, value] : flat.items()) {
    if (path.find("/proof/") != std::string::npos) continue;
    const bool bound = is_bound(path);
    auto add = [&](const std::string& what, const json& v) {
      json changed = flat;
      changed[path] = v;
      out.emplace_back(path + " " + what, changed.unflatten());
    };
    if (value.is_boolean()) {
      add("flipped", !value.get<bool>());
    } else if (value.is_number_unsigned() || value.is_string()) {
      json raised = value;
      bump(raised);
      add("+1", raised);
      const bool zero = value.is_string() ? value.get<std::string>() == "0" : value.get<uint64_t>() == 0;
      if (!zero && !bound) add("0", value.is_string() ? json("0") : json(0));
    }
  }
  const json& elements = block.at("tx_witness");
  for (size_t i = 0; i < elements.size(); ++i) {
    const std::string at = "/tx_witness/" + std::to_string(i);
    const json& signature = elements[i]["witness"]["signature_from"];
    if (!signature.is_null()) {
      json changed = block;
      changed[json::json_pointer(at + "/witness/signature_from")] = nullptr;
      out.emplace_back(at + " signature dropped", changed);
    }
    const size_t next = (i + 1) % elements.size();
    if (next == i) continue;
    json changed = block;
    changed[json::json_pointer(at + "/witness/signature_from")] = elements[next]["witness"]["signature_from"];
    out.emplace_back(at + " signature of slot " + std::to_string(next), changed);
    if (!elements[i].contains("tx") || !elements[next].contains("tx")) continue;
    for (const auto& [key, value] : elements[next]["tx"].items()) {
      if (!elements[i]["tx"].contains(key) || elements[i]["tx"][key] == value) continue;
      json other = block;
      other[json::json_pointer(at + "/tx/" + key)] = value;
      out.emplace_back(at + "/tx/" + key + " of slot " + std::to_string(next), other);
    }
  }
  return out;
}

TEST_F(BlockPrecheckSweep, NeverRefusesABlockTheCircuitSatisfies) {
  oxel_test::LogCapture quiet;  // the witness step's reports write FATAL lines
  // "first count [smallest largest]": a long run by hand over sizes 1 to 8,
  // or the sizes given.
  const char* range = std::getenv("OXEL_PRECHECK_SWEEP");
  const bool long_run = range != nullptr;
  uint64_t first_seed = 0, seeds = 1, smallest = 1, largest = 8;
  if (long_run) std::istringstream(range) >> first_seed >> seeds >> smallest >> largest;
  size_t blocks = 0, changes = 0, refused = 0;
  std::vector<std::string> false_refusals, missed;
  auto sweep = [&](const json& block, const std::string& name) {
    ++blocks;
    const uint64_t size = slots(block);
    ASSERT_EQ(block_precheck_refusal(block, size), "") << name;
    ASSERT_TRUE(satisfied(block)) << name;
    for (const auto& [what, changed] : single_field_changes(block)) {
      ++changes;
      const std::string refusal = block_precheck_refusal(changed, size);
      const bool circuit_takes_it = satisfied(changed);
      if (refusal.empty()) {
        if (!circuit_takes_it) missed.push_back(name + ", " + what);
        continue;
      }
      ++refused;
      if (circuit_takes_it) false_refusals.push_back(name + ", " + what + ": " + refusal);
    }
    if (long_run) {
      std::cout << name << " done: " << blocks << " blocks, " << changes << " changes, " << refused << " refused, "
                << false_refusals.size() << " false refusals, " << missed.size() << " missed" << std::endl;
    }
  };
  const std::vector<TxKind> all = oxel::plain::allTxKinds();
  const std::vector<TxKind> steps = oxel::plain::accountLife();
  // kinds[first, first + size), wrapping, or padded with no-ops.
  auto window = [](const std::vector<TxKind>& kinds, size_t first, uint64_t size, bool wrap) {
    std::vector<TxKind> out;
    for (size_t k = first; k < first + size; ++k) {
      out.push_back(k < kinds.size() ? kinds[k] : wrap ? kinds[k % kinds.size()] : TxKind::Noop);
    }
    return out;
  };
  if (!long_run) {
    // Every kind, at sizes 1 and 2, and the account's life from its first
    // deposit (a state without owners).
    BlockGenerator two(3, 6);
    for (size_t first = 0; first < all.size(); first += 4) {
      sweep(two.generate(window(all, first, 2, true)).witness, "kinds from " + std::string(oxel::plain::txKindName(all[first])));
      sweep(two.generate(window(all, first + 2, 1, true)).witness,
            "kind " + std::string(oxel::plain::txKindName(all[first + 2])));
    }
    BlockGenerator life(4, 0, BlockGenerator::Start::Unowned);
    sweep(life.generate(window(steps, 0, 2, false)).witness, "life, steps 0 and 1");
  }
  for (uint64_t seed = first_seed; long_run && seed < first_seed + seeds; ++seed) {
    for (uint64_t size = smallest; size <= largest; ++size) {
      const std::string name = "seed " + std::to_string(seed) + ", size " + std::to_string(size);
      BlockGenerator generator(1000 * seed + size, 6);
      for (size_t first = 0; first < all.size(); first += size) {
        sweep(generator.generate(window(all, first, size, true)).witness,
              name + ", kinds from " + oxel::plain::txKindName(all[first]));
      }
      sweep(generator.generate(generator.randomKinds(unsigned(size))).witness, name + ", random");
      BlockGenerator life(1000 * seed + size + 500, 0, BlockGenerator::Start::Unowned);
      for (size_t first = 0; first < steps.size(); first += size) {
        sweep(life.generate(window(steps, first, size, false)).witness,
              name + ", life from step " + std::to_string(first));
      }
    }
  }
  std::cout << blocks << " blocks, " << changes << " single-field changes, " << refused
            << " refused by the check, " << false_refusals.size() << " of them satisfied by the circuit, "
            << missed.size() << " passed by the check that the circuit refuses\n";
  EXPECT_TRUE(false_refusals.empty()) << false_refusals.size() << " false refusals, the first: "
                                      << (false_refusals.empty() ? "" : false_refusals.front());
  EXPECT_TRUE(missed.empty()) << missed.size() << " changes passed by the check and refused by the circuit, the first: "
                              << (missed.empty() ? "" : missed.front());
}

}  // namespace
