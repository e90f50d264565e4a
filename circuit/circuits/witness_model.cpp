#include "circuit/circuits/witness_model.hpp"

#include <string>

#include "circuit/circuits/json_values.hpp"

namespace oxel {

using nlohmann::json;

namespace {

// Widths of the record values: what the circuit's range checks hold.
constexpr unsigned kAccountIdBits = 32;
constexpr unsigned kTokenIdBits = 16;
constexpr unsigned kAmountBits = 96;  // amounts, fees and balances
constexpr unsigned kAddressBits = 160;
constexpr unsigned kNonceBits = 32;
constexpr unsigned kTimeBits = 32;  // timestamp and valid_until
constexpr unsigned kCondTypeBits = 8;
constexpr unsigned kCountBits = 32;

// Reads the object at `key` into `record`, naming it in error texts.
template <typename Record>
void readObject(const json& j, const char* key, Record& record)
{
    const json& value = j.at(key);
    JsonScope scope(key);
    from_json(value, record);
}

}  // namespace

void from_json(const json& j, BalanceLeaf& leaf)
{
    leaf = BalanceLeaf{};
    leaf.balance = readDecimal(j, "balance", kAmountBits);
}

void from_json(const json& j, Signature& signature)
{
    signature = Signature{};
    signature.Rx = readDecimal(j, "Rx", kFieldWidth);
    signature.Ry = readDecimal(j, "Ry", kFieldWidth);
    signature.s = readDecimal(j, "s", kFieldWidth);
}

void from_json(const json& j, Proof& proof)
{
    proof = Proof{};
    // size() is 0 for null and for an empty object; any other non-array value
    // fails when its first element is taken (type error 305).
    const std::size_t count = j.size();
    for (std::size_t i = 0; i < count; ++i) {
        const json& sibling = j[i];
        proof.data.push_back(readDecimalValue(sibling, jsonPath("[" + std::to_string(i) + "]"), kFieldWidth));
    }
}

// The account leaf before, read only as part of an account update.
static void readAccountLeaf(const json& j, AccountLeaf& leaf)
{
    leaf.address = readDecimal(j, "address", kAddressBits);
    leaf.public_key_x = readDecimal(j, "public_key_x", kFieldWidth);
    leaf.public_key_y = readDecimal(j, "public_key_y", kFieldWidth);
    leaf.nonce = readUnsigned(j, "nonce", kNonceBits);
    leaf.balance_root = readDecimal(j, "balance_root", kFieldWidth);
}

void from_json(const json& j, AccountUpdate& update)
{
    update = AccountUpdate{};
    update.account_id = readUnsigned(j, "account_id", kAccountIdBits);
    readObject(j, "proof", update.proof);
    update.rootBefore = readDecimal(j, "root_before", kFieldWidth);
    update.rootAfter = readDecimal(j, "root_after", kFieldWidth);
    const json& before = j.at("account_before");
    JsonScope scope("account_before");
    readAccountLeaf(before, update.before);
}

void from_json(const json& j, BalanceUpdate& update)
{
    update = BalanceUpdate{};
    update.token_id = readUnsigned(j, "token_id", kTokenIdBits);
    readObject(j, "proof", update.proof);
    update.rootBefore = readDecimal(j, "root_before", kFieldWidth);
    update.rootAfter = readDecimal(j, "root_after", kFieldWidth);
    readObject(j, "before", update.before);
    readObject(j, "after", update.after);
}

void from_json(const json& j, Transfer& transfer)
{
    transfer = Transfer{};
    transfer.account_id = readUnsigned(j, "account_id", kAccountIdBits);
    transfer.token_id = readUnsigned(j, "token_id", kTokenIdBits);
    transfer.amount = readDecimal(j, "amount", kAmountBits);
    transfer.fee_token_id = readUnsigned(j, "fee_token_id", kTokenIdBits);
    transfer.fee = readDecimal(j, "fee", kAmountBits);
    transfer.valid_until = readUnsigned(j, "valid_until", kTimeBits);
    transfer.to_address = readDecimal(j, "to_address", kAddressBits);
    transfer.to_account_id = readUnsigned(j, "to_account_id", kAccountIdBits);
    transfer.max_fee = readDecimal(j, "max_fee", kAmountBits);
    transfer.put_address_in_da = readBoolean(j, "put_address_in_da");
    transfer.cond_type = readUnsigned(j, "cond_type", kCondTypeBits);
}

void from_json(const json& j, Withdrawal& withdrawal)
{
    withdrawal = Withdrawal{};
    withdrawal.account_id = readUnsigned(j, "account_id", kAccountIdBits);
    withdrawal.token_id = readUnsigned(j, "token_id", kTokenIdBits);
    withdrawal.amount = readDecimal(j, "amount", kAmountBits);
    withdrawal.fee_token_id = readUnsigned(j, "fee_token_id", kTokenIdBits);
    withdrawal.fee = readDecimal(j, "fee", kAmountBits);
    withdrawal.onchain_data_hash = readDecimal(j, "onchain_data_hash", kAddressBits);
    withdrawal.valid_until = readUnsigned(j, "valid_until", kTimeBits);
    withdrawal.max_fee = readDecimal(j, "max_fee", kAmountBits);
    withdrawal.cond_type = readUnsigned(j, "cond_type", kCondTypeBits);
}

void from_json(const json& j, Deposit& deposit)
{
    deposit = Deposit{};
    deposit.to_address = readDecimal(j, "to_address", kAddressBits);
    deposit.account_id = readUnsigned(j, "account_id", kAccountIdBits);
    deposit.token_id = readUnsigned(j, "token_id", kTokenIdBits);
    deposit.amount = readDecimal(j, "amount", kAmountBits);
}

void from_json(const json& j, PubkeyUpdate& update)
{
    update = PubkeyUpdate{};
    update.address = readDecimal(j, "address", kAddressBits);
    update.account_id = readUnsigned(j, "account_id", kAccountIdBits);
    update.public_key_x = readDecimal(j, "public_key_x", kFieldWidth);
    update.public_key_y = readDecimal(j, "public_key_y", kFieldWidth);
    update.fee_token_id = readUnsigned(j, "fee_token_id", kTokenIdBits);
    update.fee = readDecimal(j, "fee", kAmountBits);
    update.valid_until = readUnsigned(j, "valid_until", kTimeBits);
    update.cond_type = readUnsigned(j, "cond_type", kCondTypeBits);
    update.max_fee = readDecimal(j, "max_fee", kAmountBits);
}

namespace {

void readWitness(const json& j, Witness& witness)
{
    readObject(j, "balance_update_from", witness.balance_update_from);
    readObject(j, "balance_update_fee_from", witness.balance_update_fee_from);
    readObject(j, "account_update_from", witness.account_update_from);
    readObject(j, "balance_update_to", witness.balance_update_to);
    readObject(j, "account_update_to", witness.account_update_to);
    readObject(j, "balance_update_operator", witness.balance_update_operator);
    readObject(j, "account_update_operator", witness.account_update_operator);

    from_json(dummySignature, witness.signature_from);
    witness.num_conditional_transaction_after = readUnsigned(j, "num_conditional_transaction_after", kCountBits);
    const json& signature = j.at("signature_from");
    if (!signature.is_null()) readObject(j, "signature_from", witness.signature_from);
}

// Every slot runs the circuits of all five kinds, those of the kinds it does
// not use on the default records, and their owner checks must hold too: a
// deposit's and a key update's owner must be account A's owner before, a
// transfer's receiver address account B's owner before (or B must be empty).
// The defaults name no owner, so they name the slot's owners here. A filled
// value differs from its default only where the default's check would fail,
// so the witness of a slot whose accounts have no owner stays as it was; the
// selector discards these circuits' outputs either way.
void nameOwnersInUnusedRecords(unsigned code, UniversalTransaction& tx)
{
    const FieldT& ownerA = tx.witness.account_update_from.before.address;
    const FieldT& ownerB = tx.witness.account_update_to.before.address;
    if (code != TX_TYPE_DEPOSIT) tx.deposit.to_address = ownerA;
    if (code != TX_TYPE_PUBKEY_UPDATE) tx.pubkey_update.address = ownerA;
    if (code != TX_TYPE_TRANSFER && !ownerB.is_zero()) tx.transfer.to_address = ownerB;
}

UniversalTransaction readTransaction(const json& element)
{
    UniversalTransaction tx;
    {
        const json& witness = element.at("witness");
        JsonScope scope("witness");
        readWitness(witness, tx.witness);
    }

    from_json(dummyTransfer, tx.transfer);
    from_json(dummyWithdraw, tx.withdrawal);
    from_json(dummyDeposit, tx.deposit);
    from_json(dummyPubkeyUpdate, tx.pubkey_update);

    const std::string type = element.at("tx_type").get<std::string>();
    unsigned code = TX_TYPE_NOOP;
    if (type == "Noop") {
        code = TX_TYPE_NOOP;
    } else if (type == "Transfer") {
        code = TX_TYPE_TRANSFER;
        readObject(element, "tx", tx.transfer);
    } else if (type == "Withdraw") {
        code = TX_TYPE_WITHDRAWAL;
        readObject(element, "tx", tx.withdrawal);
    } else if (type == "Deposit") {
        code = TX_TYPE_DEPOSIT;
        readObject(element, "tx", tx.deposit);
    } else if (type == "PubkeyUpdate") {
        code = TX_TYPE_PUBKEY_UPDATE;
        readObject(element, "tx", tx.pubkey_update);
    }
    tx.tx_type = FieldT(static_cast<long>(code));
    nameOwnersInUnusedRecords(code, tx);
    return tx;
}

}  // namespace

Block readBlock(const json& document)
{
    if (!document.is_object()) {
        throw json::type_error::create(
            305, std::string("cannot use operator[] with a string argument with ") + document.type_name(), &document);
    }
    Block block;
    block.merkle_root_before = readDecimal(document, "merkle_root_before", kFieldWidth);
    block.merkle_root_after = readDecimal(document, "merkle_root_after", kFieldWidth);
    block.timestamp = readUnsigned(document, "timestamp", kTimeBits);
    block.operator_account_id = readUnsigned(document, "operator_account_id", kAccountIdBits);
    readObject(document, "account_update_operator", block.account_update_operator);

    // An array gives its elements, null or an empty object none; any other
    // value fails with type error 305 when its first element is taken.
    const json& elements = document.at("tx_witness");
    const std::size_t count = elements.size();
    block.tx_witness.reserve(count);
    JsonScope scope("tx_witness");
    for (std::size_t i = 0; i < count; ++i) {
        const json& element = elements[i];
        JsonScope index("[" + std::to_string(i) + "]");
        block.tx_witness.push_back(readTransaction(element));
    }
    return block;
}

}  // namespace oxel
