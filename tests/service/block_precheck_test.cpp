// The plain check of a block before a key generation: generated blocks pass
// (also those the circuit refuses for their rules, which it leaves to the
// circuit), blocks whose Merkle updates do not chain are refused with the
// first place where the chain breaks.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "circuit/plain/block_generator.hpp"
#include "prover/block_precheck.hpp"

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
  // Blocks the circuit refuses for its own rules, with every record proven
  // (not the broken proofs, nor the values the witness reader refuses: too
  // wide, or a balance below zero).
  for (InvalidKind kind : oxel::plain::allInvalidKinds()) {
    if (kind == InvalidKind::None || kind == InvalidKind::WrongSibling || kind == InvalidKind::WrongProofLength ||
        kind == InvalidKind::ValueTooWide || kind == InvalidKind::InsufficientBalance) {
      continue;
    }
    SCOPED_TRACE(oxel::plain::invalidKindName(kind));
    BlockGenerator fresh(13, 8);
    const json block = fresh.generate(fresh.randomKinds(2), kind).witness;
    EXPECT_EQ(block_precheck_refusal(block, slots(block)), "");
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
    std::string refusal;  // its start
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
      {"A's fee balance after", changed("/tx_witness/1/witness/balance_update_fee_from/after/balance"), 3,
       "slot 1: the root_after of account A's fee balance is not the root of its balance after"},
      {"A's balances root", changed("/tx_witness/2/witness/account_update_from/account_before/balance_root"), 3,
       "slot 2: the proof of account A's token balance does not lead to account A's balances root"},
      {"a sibling of B's balance", changed("/tx_witness/1/witness/balance_update_to/proof/5"), 3,
       "slot 1: the proof of account B's balance does not lead to account B's balances root"},
      {"B's nonce", changed("/tx_witness/2/witness/account_update_to/account_before/nonce"), 3,
       "slot 2: account B's proof does not lead to the accounts root left by account A's update"},
      {"the operator's balance after", changed("/tx_witness/0/witness/balance_update_operator/after/balance"), 3,
       "slot 0: the root_after of the operator's balance is not the root of its balance after"},
      {"the operator's root after", changed("/tx_witness/1/witness/account_update_operator/root_after"), 3,
       "slot 1: the operator's root_after is not the root of its leaf after"},
      {"the operator's account id", changed("/operator_account_id"), 3,
       "slot 0: the operator's proof does not lead to the accounts root left by account B's update"},
      {"the closing update's nonce", changed("/account_update_operator/account_before/nonce"), 3,
       "the block's closing operator update's proof does not lead to the accounts root left by slot 2's "
       "operator update"},
      {"the closing update's root after", changed("/account_update_operator/root_after"), 3,
       "the block's closing operator update's root_after is not the root of its leaf after"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string refusal = block_precheck_refusal(c.block, c.size);
    EXPECT_EQ(refusal.substr(0, c.refusal.size()), c.refusal) << refusal;
  }
}

}  // namespace
