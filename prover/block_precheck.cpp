#include "prover/block_precheck.hpp"

#include <exception>
#include <stdexcept>

#include "circuit/circuits/block_rules.hpp"
#include "circuit/circuits/witness_model.hpp"
#include "circuit/plain/merkle_tree.hpp"
#include "circuit/plain/poseidon_hashes.hpp"

namespace oxel {

namespace {

using plain::MerkleTree4;

constexpr unsigned kAccountsDepth = plain::AccountsTree::kDepth;  // 48 siblings
constexpr unsigned kBalancesDepth = plain::BalancesTree::kDepth;  // 24 siblings

class Refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The leaves a slot's updates address, as its selected transaction circuit
// outputs them. A no-op keeps the defaults; so does every kind for what it
// does not set (a withdrawal's B is account 1, a deposit pays no fee).
struct SlotIndices {
  FieldT token = FieldT::zero();      // account A's token balance
  FieldT fee_token = FieldT::zero();  // A's fee balance, B's balance and the operator's balance
  FieldT account_a = FieldT::one();
  FieldT account_b = FieldT::one();
};

SlotIndices slot_indices(const UniversalTransaction& tx) {
  SlotIndices at;
  if (tx.tx_type == FieldT(long(TX_TYPE_DEPOSIT))) {
    at.account_a = tx.deposit.account_id;
    at.token = tx.deposit.token_id;
  } else if (tx.tx_type == FieldT(long(TX_TYPE_WITHDRAWAL))) {
    at.account_a = tx.withdrawal.account_id;
    at.token = tx.withdrawal.token_id;
    at.fee_token = tx.withdrawal.fee_token_id;
  } else if (tx.tx_type == FieldT(long(TX_TYPE_TRANSFER))) {
    at.account_a = tx.transfer.account_id;
    at.account_b = tx.transfer.to_account_id;
    at.token = tx.transfer.token_id;
    at.fee_token = tx.transfer.fee_token_id;
  } else if (tx.tx_type == FieldT(long(TX_TYPE_PUBKEY_UPDATE))) {
    // A's token balance is addressed at the named fee token (and left as it
    // is); the fee itself moves at token 0, the fee balances' default.
    at.account_a = tx.pubkey_update.account_id;
    at.token = tx.pubkey_update.fee_token_id;
  }
  return at;
}

// The root a leaf hash reaches along a proof; `owner` names the proof's owner
// in a refusal ("account A").
FieldT root_along(unsigned depth, const FieldT& index, const FieldT& leaf_hash, const Proof& proof,
                  const std::string& owner) {
  if (proof.data.size() != 3 * size_t(depth)) {
    throw Refusal(owner + "'s proof holds " + std::to_string(proof.data.size()) + " siblings, not " +
                  std::to_string(3 * depth));
  }
  return MerkleTree4::rootFromProof(depth, index.as_ulong(), leaf_hash, proof.data);
}

FieldT account_hash(const AccountLeaf& leaf) {
  return plain::hashAccountLeaf(leaf.address, leaf.public_key_x, leaf.public_key_y, leaf.nonce,
                                leaf.balance_root);
}

// A balance update at the index must start from the balances root given (the
// account leaf's, or the one the previous update of that tree left). Returns
// its record's root_after: the circuit requires the root it computes from the
// balance after to be that one. The record's token_id, root_before and
// balance after are not read: the circuit takes the index from the
// transaction, binds the path to the root given and computes the balance.
FieldT follow_balance(const BalanceUpdate& update, const FieldT& index, const FieldT& root, const std::string& what,
                      const std::string& root_name) {
  const FieldT before =
      root_along(kBalancesDepth, index, plain::hashBalanceLeaf(update.before.balance), update.proof, what);
  if (before != root) throw Refusal("the proof of " + what + " does not lead to " + root_name);
  return update.rootAfter;
}

// The accounts root as the updates leave it, and what left it.
struct AccountsRoot {
  FieldT value;
  std::string left_by;  // empty: the block's merkle_root_before

  std::string name() const {
    return left_by.empty() ? "merkle_root_before" : "the accounts root left by " + left_by;
  }

  // An account update at the index must start from this root, and its
  // root_before must be this root. Its root_after is checked against the leaf
  // after where that leaf consists of values the circuit reads (the
  // operator's: its balances root becomes its balance update's root_after);
  // else it is taken from the record and the next update's proof checks it.
  void follow(const AccountUpdate& update, const FieldT& index, const std::string& who,
              const FieldT* leaf_after_hash) {
    const FieldT before = root_along(kAccountsDepth, index, account_hash(update.before), update.proof, who);
    if (before != value) throw Refusal(who + "'s proof does not lead to " + name());
    if (update.rootBefore != value) throw Refusal(who + "'s root_before is not " + name());
    if (leaf_after_hash != nullptr &&
        root_along(kAccountsDepth, index, *leaf_after_hash, update.proof, who) != update.rootAfter) {
      throw Refusal(who + "'s root_after is not the root of its leaf after");
    }
    value = update.rootAfter;
    left_by = who + "'s update";
  }
};

// The seven updates of a slot, in the circuit's order.
void follow_slot(const UniversalTransaction& tx, const FieldT& operator_id, AccountsRoot& root) {
  const Witness& witness = tx.witness;
  const SlotIndices at = slot_indices(tx);
  // The witness step refuses these before any update.
  if (at.account_a.is_zero()) throw Refusal("account A of a transaction must not be account 0");
  if (at.account_b.is_zero()) throw Refusal("account B of a transaction must not be account 0");

  const FieldT token_root =
      follow_balance(witness.balance_update_from, at.token, witness.account_update_from.before.balance_root,
                     "account A's token balance", "account A's balances root");
  follow_balance(witness.balance_update_fee_from, at.fee_token, token_root, "account A's fee balance",
                 "the balances root left by account A's token balance");
  root.follow(witness.account_update_from, at.account_a, "account A", nullptr);

  follow_balance(witness.balance_update_to, at.fee_token, witness.account_update_to.before.balance_root,
                 "account B's balance", "account B's balances root");
  root.follow(witness.account_update_to, at.account_b, "account B", nullptr);

  // The operator's leaf changes in its balances root only.
  AccountLeaf operator_after = witness.account_update_operator.before;
  operator_after.balance_root = follow_balance(witness.balance_update_operator, at.fee_token,
                                               operator_after.balance_root, "the operator's balance",
                                               "the operator's balances root");
  const FieldT after_hash = account_hash(operator_after);
  root.follow(witness.account_update_operator, operator_id, "the operator", &after_hash);
}

}  // namespace

std::string block_precheck_refusal(const nlohmann::json& document, uint64_t block_size) {
  Block block;
  try {
    block = readBlock(document);
  } catch (const std::exception& e) {
    return std::string("the witness does not parse: ") + e.what();
  }
  if (block.tx_witness.size() != block_size) {
    return "the block holds " + std::to_string(block.tx_witness.size()) + " slots, not its size " +
           std::to_string(block_size);
  }
  try {
    checkBlockRules(block);
  } catch (const std::exception& e) {
    return e.what();
  }
  AccountsRoot root{block.merkle_root_before, ""};
  for (size_t i = 0; i < block.tx_witness.size(); ++i) {
    try {
      follow_slot(block.tx_witness[i], block.operator_account_id, root);
    } catch (const Refusal& refusal) {
      return "slot " + std::to_string(i) + ": " + refusal.what();
    }
    root.left_by = "slot " + std::to_string(i) + "'s operator update";
  }
  // The block closes with the operator's nonce raised by one; the circuit
  // requires that update's root after to be merkle_root_after.
  const std::string closing = "the block's closing operator update";
  try {
    root.follow(block.account_update_operator, block.operator_account_id, closing, nullptr);
  } catch (const Refusal& refusal) {
    return refusal.what();
  }
  root.left_by = closing;
  if (root.value != block.merkle_root_after) {
    return "merkle_root_after is not " + root.name();
  }
  return "";
}

}  // namespace oxel
