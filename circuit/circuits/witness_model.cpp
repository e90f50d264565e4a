#include "circuit/circuits/witness_model.hpp"

#include <string>

#include "circuit/circuits/json_values.hpp"

namespace oxel {

using nlohmann::json;

void from_json(const json& j, BalanceLeaf& leaf)
{
    leaf = BalanceLeaf{};
    leaf.balance = readDecimal(j, "balance");
}

void from_json(const json& j, Signature& signature)
{
    signature = Signature{};
    signature.Rx = readDecimal(j, "Rx");
    signature.Ry = readDecimal(j, "Ry");
    signature.s = readDecimal(j, "s");
}

void from_json(const json& j, Proof& proof)
{
    proof = Proof{};
    // size() is 0 for null and for an empty object; any other non-array value
    // fails when its first element is taken (type error 305).
    const std::size_t count = j.size();
    for (std::size_t i = 0; i < count; ++i) {
        proof.data.push_back(decimalToField(j[i].get<std::string>()));
    }
}

// The account leaf before, read only as part of an account update.
static void readAccountLeaf(const json& j, AccountLeaf& leaf)
{
    leaf.address = readDecimal(j, "address");
    leaf.public_key_x = readDecimal(j, "public_key_x");
    leaf.public_key_y = readDecimal(j, "public_key_y");
    leaf.nonce = readNumber(j, "nonce");
    leaf.balance_root = readDecimal(j, "balance_root");
}

void from_json(const json& j, AccountUpdate& update)
{
    update = AccountUpdate{};
    update.account_id = readNumber(j, "account_id");
    from_json(j.at("proof"), update.proof);
    update.rootBefore = readDecimal(j, "root_before");
    update.rootAfter = readDecimal(j, "root_after");
    readAccountLeaf(j.at("account_before"), update.before);
}

void from_json(const json& j, BalanceUpdate& update)
{
    update = BalanceUpdate{};
    update.token_id = readNumber(j, "token_id");
    from_json(j.at("proof"), update.proof);
    update.rootBefore = readDecimal(j, "root_before");
    update.rootAfter = readDecimal(j, "root_after");
    from_json(j.at("before"), update.before);
    from_json(j.at("after"), update.after);
}

void from_json(const json& j, Transfer& transfer)
{
    transfer = Transfer{};
    transfer.account_id = readNumber(j, "account_id");
    transfer.token_id = readNumber(j, "token_id");
    transfer.amount = readDecimal(j, "amount");
    transfer.fee_token_id = readNumber(j, "fee_token_id");
    transfer.fee = readDecimal(j, "fee");
    transfer.valid_until = readNumber(j, "valid_until");
    transfer.to_address = readDecimal(j, "to_address");
    transfer.to_account_id = readNumber(j, "to_account_id");
    transfer.max_fee = readDecimal(j, "max_fee");
    transfer.put_address_in_da = readBoolean(j, "put_address_in_da");
    transfer.cond_type = readNumber(j, "cond_type");
}

void from_json(const json& j, Withdrawal& withdrawal)
{
    withdrawal = Withdrawal{};
    withdrawal.account_id = readNumber(j, "account_id");
    withdrawal.token_id = readNumber(j, "token_id");
    withdrawal.amount = readDecimal(j, "amount");
    withdrawal.fee_token_id = readNumber(j, "fee_token_id");
    withdrawal.fee = readDecimal(j, "fee");
    withdrawal.onchain_data_hash = readDecimal(j, "onchain_data_hash");
    withdrawal.valid_until = readNumber(j, "valid_until");
    withdrawal.max_fee = readDecimal(j, "max_fee");
    withdrawal.cond_type = readNumber(j, "cond_type");
}

void from_json(const json& j, Deposit& deposit)
{
    deposit = Deposit{};
    deposit.to_address = readDecimal(j, "to_address");
    deposit.account_id = readNumber(j, "account_id");
    deposit.token_id = readNumber(j, "token_id");
    deposit.amount = readDecimal(j, "amount");
}

void from_json(const json& j, PubkeyUpdate& update)
{
    update = PubkeyUpdate{};
    update.address = readDecimal(j, "address");
    update.account_id = readNumber(j, "account_id");
    update.public_key_x = readDecimal(j, "public_key_x");
    update.public_key_y = readDecimal(j, "public_key_y");
    update.fee_token_id = readNumber(j, "fee_token_id");
    update.fee = readDecimal(j, "fee");
    update.valid_until = readNumber(j, "valid_until");
    update.cond_type = readNumber(j, "cond_type");
    update.max_fee = readDecimal(j, "max_fee");
}

namespace {

void readWitness(const json& j, Witness& witness)
{
    from_json(j.at("balance_update_from"), witness.balance_update_from);
    from_json(j.at("balance_update_fee_from"), witness.balance_update_fee_from);
    from_json(j.at("account_update_from"), witness.account_update_from);
    from_json(j.at("balance_update_to"), witness.balance_update_to);
    from_json(j.at("account_update_to"), witness.account_update_to);
    from_json(j.at("balance_update_operator"), witness.balance_update_operator);
    from_json(j.at("account_update_operator"), witness.account_update_operator);

    from_json(dummySignature, witness.signature_from);
    witness.num_conditional_transaction_after = readNumber(j, "num_conditional_transaction_after");
    const json& signature = j.at("signature_from");
    if (!signature.is_null()) from_json(signature, witness.signature_from);
}

UniversalTransaction readTransaction(const json& element)
{
    UniversalTransaction tx;
    readWitness(element.at("witness"), tx.witness);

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
        from_json(element.at("tx"), tx.transfer);
    } else if (type == "Withdraw") {
        code = TX_TYPE_WITHDRAWAL;
        from_json(element.at("tx"), tx.withdrawal);
    } else if (type == "Deposit") {
        code = TX_TYPE_DEPOSIT;
        from_json(element.at("tx"), tx.deposit);
    } else if (type == "PubkeyUpdate") {
        code = TX_TYPE_PUBKEY_UPDATE;
        from_json(element.at("tx"), tx.pubkey_update);
    }
    tx.tx_type = FieldT(static_cast<long>(code));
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
    block.merkle_root_before = readDecimal(document, "merkle_root_before");
    block.merkle_root_after = readDecimal(document, "merkle_root_after");
    block.timestamp = readUint32(document, "timestamp");
    block.operator_account_id = readNumber(document, "operator_account_id");
    from_json(document.at("account_update_operator"), block.account_update_operator);

    // An array gives its elements, null or an empty object none; any other
    // value fails with type error 305 when its first element is taken.
    const json& elements = document.at("tx_witness");
    const std::size_t count = elements.size();
    block.tx_witness.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        block.tx_witness.push_back(readTransaction(elements[i]));
    }
    return block;
}

}  // namespace oxel
