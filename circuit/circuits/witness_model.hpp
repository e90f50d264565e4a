#pragma once
// The block witness: the records a block witness JSON document is read into,
// their readers, and the default records that fill the transaction kinds a
// slot does not use. Every field bears the name of its JSON key.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <vector>

#include "circuit/gadgets/witness_records.hpp"
#include "lib_utils/tarvik/utils/json_parse.hpp"
#include "snark/curve/field.hpp"

namespace oxel {

// The state updates of one slot, in the order the slot applies them. Account
// A is the sender or the account acted on, account B the receiver.
struct Witness {
    BalanceUpdate balance_update_from;
    BalanceUpdate balance_update_fee_from;
    AccountUpdate account_update_from;
    BalanceUpdate balance_update_to;
    AccountUpdate account_update_to;
    BalanceUpdate balance_update_operator;
    AccountUpdate account_update_operator;
    Signature signature_from;
    // Derived by the circuit itself; read but never assigned.
    FieldT num_conditional_transaction_after = FieldT::zero();
};

struct Transfer {
    FieldT account_id = FieldT::zero();
    FieldT to_account_id = FieldT::zero();
    FieldT to_address = FieldT::zero();
    FieldT token_id = FieldT::zero();
    FieldT amount = FieldT::zero();
    FieldT fee_token_id = FieldT::zero();
    FieldT fee = FieldT::zero();
    FieldT max_fee = FieldT::zero();
    FieldT valid_until = FieldT::zero();
    FieldT put_address_in_da = FieldT::zero();
    FieldT cond_type = FieldT::zero();
};

struct Withdrawal {
    FieldT account_id = FieldT::zero();
    FieldT token_id = FieldT::zero();
    FieldT amount = FieldT::zero();
    FieldT fee_token_id = FieldT::zero();
    FieldT fee = FieldT::zero();
    FieldT onchain_data_hash = FieldT::zero();
    FieldT valid_until = FieldT::zero();
    FieldT max_fee = FieldT::zero();
    FieldT cond_type = FieldT::zero();
};

struct Deposit {
    FieldT to_address = FieldT::zero();
    FieldT account_id = FieldT::zero();
    FieldT token_id = FieldT::zero();
    FieldT amount = FieldT::zero();
};

struct PubkeyUpdate {
    FieldT address = FieldT::zero();
    FieldT account_id = FieldT::zero();
    FieldT public_key_x = FieldT::zero();
    FieldT public_key_y = FieldT::zero();
    FieldT fee_token_id = FieldT::zero();
    FieldT fee = FieldT::zero();
    FieldT max_fee = FieldT::zero();
    FieldT valid_until = FieldT::zero();
    FieldT cond_type = FieldT::zero();
};

// Type codes of a slot; the index of the slot's type selector bit.
enum TransactionType : unsigned {
    TX_TYPE_NOOP = 0,
    TX_TYPE_DEPOSIT = 1,
    TX_TYPE_WITHDRAWAL = 2,
    TX_TYPE_TRANSFER = 3,
    TX_TYPE_PUBKEY_UPDATE = 4,
};

// One slot's witness: the record of its own type comes from the element's
// "tx", the other three from the default records.
struct UniversalTransaction {
    Witness witness;
    FieldT tx_type = FieldT::zero();
    Transfer transfer;
    Withdrawal withdrawal;
    Deposit deposit;
    PubkeyUpdate pubkey_update;
};

struct Block {
    FieldT merkle_root_before = FieldT::zero();
    FieldT merkle_root_after = FieldT::zero();
    FieldT timestamp = FieldT::zero();
    FieldT operator_account_id = FieldT::zero();
    AccountUpdate account_update_operator;
    std::vector<UniversalTransaction> tx_witness;
};

// Readers: each fills a fresh record from a JSON value. A missing key or a
// value that is not an object throws the JSON library's exception; a value of
// the wrong type or wider than the circuit's field for it (account ids 32
// bits, token ids 16, amounts, fees and balances 96, addresses 160, nonces and
// times 32, cond_type 8, roots, keys and signatures canonical field elements)
// is a Validate failure naming the value's path in the document.
void from_json(const nlohmann::json& j, BalanceLeaf& leaf);
void from_json(const nlohmann::json& j, Signature& signature);
void from_json(const nlohmann::json& j, Proof& proof);
void from_json(const nlohmann::json& j, AccountUpdate& update);
void from_json(const nlohmann::json& j, BalanceUpdate& update);
void from_json(const nlohmann::json& j, Transfer& transfer);
void from_json(const nlohmann::json& j, Withdrawal& withdrawal);
void from_json(const nlohmann::json& j, Deposit& deposit);
void from_json(const nlohmann::json& j, PubkeyUpdate& update);

// Reads a whole block witness document (which must be a JSON object). The
// caller compares the number of transactions with its block size.
Block readBlock(const nlohmann::json& document);

// What readBlock reads of a document: the keys of its readers, all in one
// place with them. A "tx" object is read by the keys of every kind. Nothing
// else in a document is ever read.
const tarvik::utils::JsonShape& blockShape();

// The JSON values of a block witness of `slots` slots as readBlock reads it
// (each number, string, boolean, null, array and object counts one): every
// slot's record of the longest kind, every proof as long as its tree is
// deep.
std::size_t blockValues(std::size_t slots);

// The default records, parsed once from fixed texts before main runs.
extern const nlohmann::json dummyTransfer;
extern const nlohmann::json dummyWithdraw;
extern const nlohmann::json dummyDeposit;
extern const nlohmann::json dummyPubkeyUpdate;
extern const nlohmann::json dummySignature;

}  // namespace oxel
