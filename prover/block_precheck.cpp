#include "prover/block_precheck.hpp"

#include <exception>
#include <stdexcept>

#include "circuit/circuits/block_rules.hpp"
#include "circuit/circuits/witness_model.hpp"
#include "circuit/plain/eddsa.hpp"
#include "circuit/plain/field_int.hpp"
#include "circuit/plain/jubjub.hpp"
#include "circuit/plain/merkle_tree.hpp"
#include "circuit/plain/poseidon_hashes.hpp"
#include "circuit/utils/utils.hpp"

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
  // root_before must be this root. Its root_after is taken from the record
  // here: the next update's proof checks it, and the leaves after are checked
  // once the transaction's rules have passed.
  void follow(const AccountUpdate& update, const FieldT& index, const std::string& who) {
    const FieldT before = root_along(kAccountsDepth, index, account_hash(update.before), update.proof, who);
    if (before != value) throw Refusal(who + "'s proof does not lead to " + name());
    if (update.rootBefore != value) throw Refusal(who + "'s root_before is not " + name());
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
  root.follow(witness.account_update_from, at.account_a, "account A");

  follow_balance(witness.balance_update_to, at.fee_token, witness.account_update_to.before.balance_root,
                 "account B's balance", "account B's balances root");
  root.follow(witness.account_update_to, at.account_b, "account B");

  follow_balance(witness.balance_update_operator, at.fee_token, witness.account_update_operator.before.balance_root,
                 "the operator's balance", "the operator's balances root");
  root.follow(witness.account_update_operator, operator_id, "the operator");
}

// ---------------------------------------------------------------------------
// The rules of the slot's selected transaction circuit, on the values it
// reads: its record, the block's timestamp and the leaves before of the
// slot's updates (account A's owner, key and nonce, the balances before).
// The circuits of the kinds a slot does not use run on the default records,
// which satisfy them whenever the block rules hold.

using plain::to_decimal;
using plain::to_field;
using plain::to_integer;

// The leaves after of a slot's updates, as its selected circuit outputs them:
// a no-op's (and every kind's default) are the leaves before. The accounts'
// balances roots are those the balance updates compute.
struct LeavesAfter {
  FieldT token_balance_a;
  FieldT fee_balance_a;
  FieldT balance_b;
  FieldT balance_operator;
  AccountLeaf account_a;
  AccountLeaf account_b;

  explicit LeavesAfter(const Witness& witness)
      : token_balance_a(witness.balance_update_from.before.balance),
        fee_balance_a(witness.balance_update_fee_from.before.balance),
        balance_b(witness.balance_update_to.before.balance),
        balance_operator(witness.balance_update_operator.before.balance),
        account_a(witness.account_update_from.before),
        account_b(witness.account_update_to.before) {}
};

const mpz_class& amount_limit() {  // balances, amounts and fees are 96-bit numbers
  static const mpz_class limit = mpz_class(1) << 96;
  return limit;
}

// timestamp < valid_until, both 32-bit numbers.
void require_valid_until(const FieldT& valid_until, const FieldT& timestamp) {
  if (to_integer(timestamp) >= to_integer(valid_until)) {
    throw Refusal("valid_until " + to_decimal(valid_until) + " is not after the block's timestamp " +
                  to_decimal(timestamp));
  }
}

// fee <= max_fee, on the exact fee.
void require_fee_within_max(const FieldT& fee, const FieldT& max_fee) {
  if (to_integer(fee) > to_integer(max_fee)) {
    throw Refusal("fee " + to_decimal(fee) + " is above max_fee " + to_decimal(max_fee));
  }
}

// The owner slot is empty or holds the address already.
void require_owner(const FieldT& owner, const FieldT& address, const std::string& address_name,
                   const std::string& account) {
  if (!owner.is_zero() && owner != address) {
    throw Refusal(address_name + " " + to_decimal(address) + " is not " + account + "'s owner " +
                  to_decimal(owner));
  }
}

// The value the float code of an exact amount or fee stands for: the circuit
// moves this value and requires it to be within the encoding's accuracy.
mpz_class float_value(const FieldT& exact, const FloatEncoding& encoding, const Accuracy& accuracy,
                      const std::string& what) {
  const mpz_class value(fromFloat(toFloat(exact, encoding), encoding).to_string());
  const mpz_class x = to_integer(exact);
  if (value > x || x * accuracy.numerator > value * accuracy.denominator) {
    throw Refusal(what + " " + to_decimal(exact) + " has no float code within the accuracy of its encoding");
  }
  return value;
}

// A balance that an amount leaves must hold it.
void require_covers(const FieldT& balance, const mpz_class& amount, const std::string& balance_name,
                    const std::string& amount_name) {
  if (to_integer(balance) < amount) {
    throw Refusal(balance_name + " " + to_decimal(balance) + " is below " + amount_name + " " + amount.get_str());
  }
}

// A balance that an amount joins must stay a 96-bit number.
void require_fits(const FieldT& balance, const mpz_class& amount, const std::string& balance_name,
                  const std::string& amount_name) {
  if (to_integer(balance) + amount >= amount_limit()) {
    throw Refusal(balance_name + " " + to_decimal(balance) + " plus " + amount_name + " " + amount.get_str() +
                  " does not fit in 96 bits");
  }
}

// The fee leaves account A's fee balance for the operator's balance.
void pay_fee(const Witness& witness, const FieldT& fee, LeavesAfter& after) {
  const mpz_class value = float_value(fee, Float16Encoding, Float16Accuracy, "the fee");
  require_covers(witness.balance_update_fee_from.before.balance, value, "account A's fee balance",
                 "the fee's value");
  require_fits(witness.balance_update_operator.before.balance, value, "the operator's balance", "the fee's value");
  after.fee_balance_a -= to_field(value);
  after.balance_operator += to_field(value);
}

// Every slot holds a signature (the default one when none is given), and the
// circuit requires its R to be a curve point not of small order whether or
// not the signature must verify.
void require_signature_point(const Signature& signature) {
  const plain::JubjubCurve& curve = plain::JubjubCurve::babyJubjub();
  const plain::JubjubPoint R{signature.Rx, signature.Ry};
  if (!curve.isOnCurve(R)) throw Refusal("the signature's R is not a point of the curve");
  if (curve.isLowOrder(R)) throw Refusal("the signature's R is of small order");
}

// The signature of the message by account A's key before the slot. For a
// key off the curve the circuit's additions are not those of the group: the
// circuit decides, but for no key at all, (0, 0). Its formulas take (0, 0)
// plus any point to (0, 0), so H*A is (0, 0) for a challenge H other than 0,
// and so is R + H*A, which s*B, a curve point, never is.
void require_signature(const Witness& witness, const FieldT& message, const std::string& what) {
  const AccountLeaf& a = witness.account_update_from.before;
  const plain::JubjubPoint key{a.public_key_x, a.public_key_y};
  const Signature& signature = witness.signature_from;
  if (key.x.is_zero() && key.y.is_zero() &&
      !plain::hashEddsaChallenge(signature.Rx, signature.Ry, key.x, key.y, message).is_zero()) {
    throw Refusal("the " + what + " asks for a signature and account A has no key (0, 0)");
  }
  if (!plain::JubjubCurve::babyJubjub().isOnCurve(key)) return;
  if (!plain::eddsaVerify(key, message, {{signature.Rx, signature.Ry}, signature.s})) {
    throw Refusal("the signature of the " + what + " does not verify with account A's key");
  }
}

// cond_type 0 asks for the signature.
bool signature_required(const FieldT& cond_type) { return cond_type.is_zero(); }

// A deposit credits the exact amount and names account A's owner; the nonce
// stays.
void check_deposit(const Deposit& tx, const Witness& witness, LeavesAfter& after) {
  require_owner(witness.account_update_from.before.address, tx.to_address, "the deposit's to_address", "account A");
  require_fits(witness.balance_update_from.before.balance, to_integer(tx.amount), "account A's token balance",
               "the amount");
  after.token_balance_a += tx.amount;
  after.account_a.address = tx.to_address;
}

// A withdrawal takes the exact amount; only cond_type 1 and 2 keep the nonce.
void check_withdrawal(const Withdrawal& tx, const Witness& witness, const FieldT& timestamp, LeavesAfter& after) {
  require_valid_until(tx.valid_until, timestamp);
  require_fee_within_max(tx.fee, tx.max_fee);
  const FieldT& balance = witness.balance_update_from.before.balance;
  if (tx.cond_type == FieldT::one() && tx.amount != balance) {
    throw Refusal("a withdrawal of cond_type 1 must take the whole balance: amount " + to_decimal(tx.amount) +
                  ", account A's token balance " + to_decimal(balance));
  }
  if (tx.cond_type == FieldT(2) && !tx.amount.is_zero()) {
    throw Refusal("a withdrawal of cond_type 2 must take nothing: amount " + to_decimal(tx.amount));
  }
  require_covers(balance, to_integer(tx.amount), "account A's token balance", "the amount");
  after.token_balance_a -= tx.amount;
  pay_fee(witness, tx.fee, after);
  if (tx.cond_type != FieldT::one() && tx.cond_type != FieldT(2)) after.account_a.nonce += FieldT::one();
  if (signature_required(tx.cond_type)) {
    const FieldT message =
        plain::hashWithdrawalMessage(tx.account_id, tx.token_id, tx.amount, tx.fee_token_id, tx.max_fee,
                                     tx.onchain_data_hash, tx.valid_until, witness.account_update_from.before.nonce);
    require_signature(witness, message, "withdrawal");
  }
}

// A transfer moves the amount's float value from A to B, names B's owner and
// raises A's nonce.
void check_transfer(const Transfer& tx, const Witness& witness, const FieldT& timestamp, LeavesAfter& after) {
  if (tx.to_address.is_zero()) throw Refusal("a transfer must name a to_address other than 0");
  require_valid_until(tx.valid_until, timestamp);
  require_fee_within_max(tx.fee, tx.max_fee);
  require_owner(witness.account_update_to.before.address, tx.to_address, "the transfer's to_address", "account B");
  const mpz_class amount = float_value(tx.amount, Float24Encoding, Float24Accuracy, "the amount");
  require_covers(witness.balance_update_from.before.balance, amount, "account A's token balance",
                 "the amount's value");
  require_fits(witness.balance_update_to.before.balance, amount, "account B's balance", "the amount's value");
  after.token_balance_a -= to_field(amount);
  after.balance_b += to_field(amount);
  after.account_b.address = tx.to_address;
  pay_fee(witness, tx.fee, after);
  after.account_a.nonce += FieldT::one();
  if (signature_required(tx.cond_type)) {
    const FieldT message =
        plain::hashTransferMessage(tx.account_id, tx.to_address, tx.token_id, tx.amount, tx.fee_token_id, tx.max_fee,
                                   tx.valid_until, witness.account_update_from.before.nonce);
    require_signature(witness, message, "transfer");
  }
}

// A key update sets A's owner and key and raises its nonce.
void check_pubkey_update(const PubkeyUpdate& tx, const Witness& witness, const FieldT& timestamp,
                         LeavesAfter& after) {
  require_owner(witness.account_update_from.before.address, tx.address, "the key update's address", "account A");
  require_valid_until(tx.valid_until, timestamp);
  require_fee_within_max(tx.fee, tx.max_fee);
  // The new key is compressed: a curve point, or (0, 0) for none.
  const plain::JubjubPoint key{tx.public_key_x, tx.public_key_y};
  const bool none = key.y.is_zero() && key.x.is_zero();
  if (!none && (key.y.is_zero() || !plain::JubjubCurve::babyJubjub().isOnCurve(key))) {
    throw Refusal("the new key (public_key_x " + to_decimal(key.x) + ", public_key_y " + to_decimal(key.y) +
                  ") is neither a curve point with public_key_y other than 0 nor (0, 0)");
  }
  pay_fee(witness, tx.fee, after);
  after.account_a.address = tx.address;
  after.account_a.public_key_x = tx.public_key_x;
  after.account_a.public_key_y = tx.public_key_y;
  after.account_a.nonce += FieldT::one();
  if (signature_required(tx.cond_type)) {
    const FieldT message =
        plain::hashPubkeyUpdateMessage(tx.account_id, tx.fee_token_id, tx.max_fee, tx.public_key_x, tx.public_key_y,
                                       tx.valid_until, witness.account_update_from.before.nonce);
    require_signature(witness, message, "key update");
  }
}

// The slot's rules; returns the leaves after.
LeavesAfter check_transaction(const UniversalTransaction& tx, const FieldT& timestamp) {
  require_signature_point(tx.witness.signature_from);
  LeavesAfter after(tx.witness);
  if (tx.tx_type == FieldT(long(TX_TYPE_DEPOSIT))) {
    check_deposit(tx.deposit, tx.witness, after);
  } else if (tx.tx_type == FieldT(long(TX_TYPE_WITHDRAWAL))) {
    check_withdrawal(tx.withdrawal, tx.witness, timestamp, after);
  } else if (tx.tx_type == FieldT(long(TX_TYPE_TRANSFER))) {
    check_transfer(tx.transfer, tx.witness, timestamp, after);
  } else if (tx.tx_type == FieldT(long(TX_TYPE_PUBKEY_UPDATE))) {
    check_pubkey_update(tx.pubkey_update, tx.witness, timestamp, after);
  }
  return after;
}

// ---------------------------------------------------------------------------
// The roots after. The circuit computes each leaf after from the transaction
// and the leaves before, hashes it along the path of its update (the same
// siblings and index bits as the leaf before) and requires the record's
// root_after to be that root; the next update starts from the computed root.

// Returns the balances root the balance after leads to.
FieldT require_balance_after(const BalanceUpdate& update, const FieldT& index, const FieldT& balance,
                             const std::string& what, const char* record) {
  const FieldT root = root_along(kBalancesDepth, index, plain::hashBalanceLeaf(balance), update.proof, what);
  if (root != update.rootAfter) {
    throw Refusal("the root_after of " + what + " (" + record + ") is not the root of its balance after, " +
                  to_decimal(balance));
  }
  return root;
}

void require_account_after(const AccountUpdate& update, const FieldT& index, const AccountLeaf& leaf,
                           const std::string& who, const char* record) {
  if (root_along(kAccountsDepth, index, account_hash(leaf), update.proof, who) != update.rootAfter) {
    throw Refusal(who + "'s root_after (" + record + ") is not the root of its leaf after");
  }
}

// The seven roots after of a slot whose proofs before have passed.
void check_roots_after(const UniversalTransaction& tx, const FieldT& operator_id, LeavesAfter after) {
  const Witness& witness = tx.witness;
  const SlotIndices at = slot_indices(tx);
  require_balance_after(witness.balance_update_from, at.token, after.token_balance_a, "account A's token balance",
                        "balance_update_from");
  after.account_a.balance_root = require_balance_after(witness.balance_update_fee_from, at.fee_token,
                                                       after.fee_balance_a, "account A's fee balance",
                                                       "balance_update_fee_from");
  require_account_after(witness.account_update_from, at.account_a, after.account_a, "account A",
                        "account_update_from");
  after.account_b.balance_root = require_balance_after(witness.balance_update_to, at.fee_token, after.balance_b,
                                                       "account B's balance", "balance_update_to");
  require_account_after(witness.account_update_to, at.account_b, after.account_b, "account B", "account_update_to");
  // The operator's leaf changes in its balances root only.
  AccountLeaf operator_after = witness.account_update_operator.before;
  operator_after.balance_root = require_balance_after(witness.balance_update_operator, at.fee_token,
                                                      after.balance_operator, "the operator's balance",
                                                      "balance_update_operator");
  require_account_after(witness.account_update_operator, operator_id, operator_after, "the operator",
                        "account_update_operator");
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
      check_roots_after(block.tx_witness[i], block.operator_account_id,
                        check_transaction(block.tx_witness[i], block.timestamp));
    } catch (const Refusal& refusal) {
      return "slot " + std::to_string(i) + ": " + refusal.what();
    }
    root.left_by = "slot " + std::to_string(i) + "'s operator update";
  }
  // The block closes with the operator's nonce raised by one; the circuit
  // requires that update's root after to be merkle_root_after.
  const std::string closing = "the block's closing operator update";
  try {
    root.follow(block.account_update_operator, block.operator_account_id, closing);
    AccountLeaf operator_after = block.account_update_operator.before;
    operator_after.nonce += FieldT::one();
    require_account_after(block.account_update_operator, block.operator_account_id, operator_after, closing,
                          "account_update_operator");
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
