#include "circuit/circuits/witness_model.hpp"

#include <algorithm>
#include <string>

#include "circuit/circuits/json_values.hpp"
#include "circuit/gadgets/account_gadget.hpp"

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

// Fills a fresh record from the JSON value `j`.
template <typename Record>
void readRecord(const json& j, Record& record);
void readRecord(const json& j, Proof& proof);

// Reads the object at `key` into `record`, naming it in error texts.
template <typename Record>
void readObject(const json& j, const char* key, Record& record)
{
    const json& value = j.at(key);
    JsonScope scope(key);
    readRecord(value, record);
}

// The keys of each record, in the order they are read: the one list of what
// a block witness is read by. A visitor reads the values (Reader) or
// describes the documents they come from (Describer).

template <typename Visit>
void fields(Visit& v, BalanceLeaf& leaf)
{
    v.decimal("balance", leaf.balance, kAmountBits);
}

template <typename Visit>
void fields(Visit& v, Signature& signature)
{
    v.decimal("Rx", signature.Rx, kFieldWidth);
    v.decimal("Ry", signature.Ry, kFieldWidth);
    v.decimal("s", signature.s, kFieldWidth);
}

template <typename Visit>
void fields(Visit& v, AccountLeaf& leaf)
{
    v.decimal("address", leaf.address, kAddressBits);
    v.decimal("public_key_x", leaf.public_key_x, kFieldWidth);
    v.decimal("public_key_y", leaf.public_key_y, kFieldWidth);
    v.whole("nonce", leaf.nonce, kNonceBits);
    v.decimal("balance_root", leaf.balance_root, kFieldWidth);
}

template <typename Visit>
void fields(Visit& v, AccountUpdate& update)
{
    v.whole("account_id", update.account_id, kAccountIdBits);
    v.proof("proof", update.proof, TREE_DEPTH_ACCOUNTS);
    v.decimal("root_before", update.rootBefore, kFieldWidth);
    v.decimal("root_after", update.rootAfter, kFieldWidth);
    v.record("account_before", update.before);
}

template <typename Visit>
void fields(Visit& v, BalanceUpdate& update)
{
    v.whole("token_id", update.token_id, kTokenIdBits);
    v.proof("proof", update.proof, TREE_DEPTH_TOKENS);
    v.decimal("root_before", update.rootBefore, kFieldWidth);
    v.decimal("root_after", update.rootAfter, kFieldWidth);
    v.record("before", update.before);
    v.record("after", update.after);
}

template <typename Visit>
void fields(Visit& v, Transfer& transfer)
{
    v.whole("account_id", transfer.account_id, kAccountIdBits);
    v.whole("token_id", transfer.token_id, kTokenIdBits);
    v.decimal("amount", transfer.amount, kAmountBits);
    v.whole("fee_token_id", transfer.fee_token_id, kTokenIdBits);
    v.decimal("fee", transfer.fee, kAmountBits);
    v.whole("valid_until", transfer.valid_until, kTimeBits);
    v.decimal("to_address", transfer.to_address, kAddressBits);
    v.whole("to_account_id", transfer.to_account_id, kAccountIdBits);
    v.decimal("max_fee", transfer.max_fee, kAmountBits);
    v.boolean("put_address_in_da", transfer.put_address_in_da);
    v.whole("cond_type", transfer.cond_type, kCondTypeBits);
}

template <typename Visit>
void fields(Visit& v, Withdrawal& withdrawal)
{
    v.whole("account_id", withdrawal.account_id, kAccountIdBits);
    v.whole("token_id", withdrawal.token_id, kTokenIdBits);
    v.decimal("amount", withdrawal.amount, kAmountBits);
    v.whole("fee_token_id", withdrawal.fee_token_id, kTokenIdBits);
    v.decimal("fee", withdrawal.fee, kAmountBits);
    v.decimal("onchain_data_hash", withdrawal.onchain_data_hash, kAddressBits);
    v.whole("valid_until", withdrawal.valid_until, kTimeBits);
    v.decimal("max_fee", withdrawal.max_fee, kAmountBits);
    v.whole("cond_type", withdrawal.cond_type, kCondTypeBits);
}

template <typename Visit>
void fields(Visit& v, Deposit& deposit)
{
    v.decimal("to_address", deposit.to_address, kAddressBits);
    v.whole("account_id", deposit.account_id, kAccountIdBits);
    v.whole("token_id", deposit.token_id, kTokenIdBits);
    v.decimal("amount", deposit.amount, kAmountBits);
}

template <typename Visit>
void fields(Visit& v, PubkeyUpdate& update)
{
    v.decimal("address", update.address, kAddressBits);
    v.whole("account_id", update.account_id, kAccountIdBits);
    v.decimal("public_key_x", update.public_key_x, kFieldWidth);
    v.decimal("public_key_y", update.public_key_y, kFieldWidth);
    v.whole("fee_token_id", update.fee_token_id, kTokenIdBits);
    v.decimal("fee", update.fee, kAmountBits);
    v.whole("valid_until", update.valid_until, kTimeBits);
    v.whole("cond_type", update.cond_type, kCondTypeBits);
    v.decimal("max_fee", update.max_fee, kAmountBits);
}

template <typename Visit>
void fields(Visit& v, Witness& witness)
{
    v.record("balance_update_from", witness.balance_update_from);
    v.record("balance_update_fee_from", witness.balance_update_fee_from);
    v.record("account_update_from", witness.account_update_from);
    v.record("balance_update_to", witness.balance_update_to);
    v.record("account_update_to", witness.account_update_to);
    v.record("balance_update_operator", witness.balance_update_operator);
    v.record("account_update_operator", witness.account_update_operator);
    v.whole("num_conditional_transaction_after", witness.num_conditional_transaction_after, kCountBits);
    v.signature("signature_from", witness.signature_from);
}

// The record of the slot's own kind comes from "tx", chosen by "tx_type".
template <typename Visit>
void fields(Visit& v, UniversalTransaction& tx)
{
    v.record("witness", tx.witness);
    v.transaction("tx_type", "tx", tx);
}

template <typename Visit>
void fields(Visit& v, Block& block)
{
    v.decimal("merkle_root_before", block.merkle_root_before, kFieldWidth);
    v.decimal("merkle_root_after", block.merkle_root_after, kFieldWidth);
    v.whole("timestamp", block.timestamp, kTimeBits);
    v.whole("operator_account_id", block.operator_account_id, kAccountIdBits);
    v.record("account_update_operator", block.account_update_operator);
    v.slots("tx_witness", block.tx_witness);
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

// Reads the fields of a record from the JSON object `j`. A missing key or a
// value that is not an object throws the JSON library's exception.
class Reader {
public:
    explicit Reader(const json& j) : j_(j) {}

    void decimal(const char* key, FieldT& value, unsigned bits) { value = readDecimal(j_, key, bits); }
    void whole(const char* key, FieldT& value, unsigned bits) { value = readUnsigned(j_, key, bits); }
    void boolean(const char* key, FieldT& value) { value = readBoolean(j_, key); }
    template <typename Record>
    void record(const char* key, Record& record) { readObject(j_, key, record); }
    void proof(const char* key, Proof& proof, unsigned) { readObject(j_, key, proof); }

    // null stands for the default signature.
    void signature(const char* key, Signature& signature)
    {
        from_json(dummySignature, signature);
        if (!j_.at(key).is_null()) readObject(j_, key, signature);
    }

    void transaction(const char* typeKey, const char* recordKey, UniversalTransaction& tx)
    {
        from_json(dummyTransfer, tx.transfer);
        from_json(dummyWithdraw, tx.withdrawal);
        from_json(dummyDeposit, tx.deposit);
        from_json(dummyPubkeyUpdate, tx.pubkey_update);

        const std::string type = j_.at(typeKey).get<std::string>();
        unsigned code = TX_TYPE_NOOP;
        if (type == "Noop") {
            code = TX_TYPE_NOOP;
        } else if (type == "Transfer") {
            code = TX_TYPE_TRANSFER;
            readObject(j_, recordKey, tx.transfer);
        } else if (type == "Withdraw") {
            code = TX_TYPE_WITHDRAWAL;
            readObject(j_, recordKey, tx.withdrawal);
        } else if (type == "Deposit") {
            code = TX_TYPE_DEPOSIT;
            readObject(j_, recordKey, tx.deposit);
        } else if (type == "PubkeyUpdate") {
            code = TX_TYPE_PUBKEY_UPDATE;
            readObject(j_, recordKey, tx.pubkey_update);
        }
        tx.tx_type = FieldT(static_cast<long>(code));
        nameOwnersInUnusedRecords(code, tx);
    }

    // An array gives its elements, null or an empty object none; any other
    // value fails with type error 305 when its first element is taken.
    void slots(const char* key, std::vector<UniversalTransaction>& slots)
    {
        const json& elements = j_.at(key);
        const std::size_t count = elements.size();
        slots.reserve(count);
        JsonScope scope(key);
        for (std::size_t i = 0; i < count; ++i) {
            const json& element = elements[i];
            JsonScope index("[" + std::to_string(i) + "]");
            UniversalTransaction tx;
            Reader slot(element);
            fields(slot, tx);
            slots.push_back(std::move(tx));
        }
    }

private:
    const json& j_;
};

// What the reader reads of a document (the members of each object, the
// elements of each array), and how many JSON values a record has when every
// proof is as long as its tree is deep and every slot of the longest kind.
class Describer {
public:
    tarvik::utils::JsonShape shape = tarvik::utils::JsonShape::object();
    std::size_t values = 1;       // the object itself
    std::size_t slotValues = 0;   // of one element of the slot list, if any

    void decimal(const char* key, FieldT&, unsigned) { leaf(key); }
    void whole(const char* key, FieldT&, unsigned) { leaf(key); }
    void boolean(const char* key, FieldT&) { leaf(key); }

    template <typename Record>
    void record(const char* key, Record&)
    {
        const Describer inner = describe<Record>();
        shape.add_member(key, inner.shape);
        values += inner.values;
    }

    // The siblings of a path: three per level of the tree.
    void proof(const char* key, Proof&, unsigned depth)
    {
        shape.add_member(key, tarvik::utils::JsonShape::array({}));
        values += 1 + 3 * std::size_t(depth);
    }

    void signature(const char* key, Signature& signature) { record(key, signature); }

    // "tx" holds the record of any kind: its members are all kinds' keys.
    void transaction(const char* typeKey, const char* recordKey, UniversalTransaction&)
    {
        leaf(typeKey);
        const Describer kinds[] = {describe<Transfer>(), describe<Withdrawal>(), describe<Deposit>(),
                                   describe<PubkeyUpdate>()};
        tarvik::utils::JsonShape any = tarvik::utils::JsonShape::object();
        std::size_t longest = 0;
        for (const Describer& kind : kinds) {
            for (const auto& member : kind.shape.members()) any.add_member(member.first, member.second);
            longest = std::max(longest, kind.values);
        }
        shape.add_member(recordKey, std::move(any));
        values += longest;
    }

    // The list itself counts here; its elements in slotValues.
    void slots(const char* key, std::vector<UniversalTransaction>&)
    {
        const Describer slot = describe<UniversalTransaction>();
        shape.add_member(key, tarvik::utils::JsonShape::array(slot.shape));
        values += 1;
        slotValues = slot.values;
    }

    template <typename Record>
    static Describer describe()
    {
        Describer d;
        Record record;
        fields(d, record);
        return d;
    }

private:
    void leaf(const char* key)
    {
        shape.add_member(key, {});
        values += 1;
    }
};

template <typename Record>
void readRecord(const json& j, Record& record)
{
    record = Record{};
    Reader reader(j);
    fields(reader, record);
}

void readRecord(const json& j, Proof& proof)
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

const Describer& blockDescription()
{
    static const Describer block = Describer::describe<Block>();
    return block;
}

}  // namespace

void from_json(const json& j, BalanceLeaf& leaf) { readRecord(j, leaf); }
void from_json(const json& j, Signature& signature) { readRecord(j, signature); }
void from_json(const json& j, AccountUpdate& update) { readRecord(j, update); }
void from_json(const json& j, BalanceUpdate& update) { readRecord(j, update); }
void from_json(const json& j, Transfer& transfer) { readRecord(j, transfer); }
void from_json(const json& j, Withdrawal& withdrawal) { readRecord(j, withdrawal); }
void from_json(const json& j, Deposit& deposit) { readRecord(j, deposit); }
void from_json(const json& j, PubkeyUpdate& update) { readRecord(j, update); }

void from_json(const json& j, Proof& proof) { readRecord(j, proof); }

Block readBlock(const json& document)
{
    if (!document.is_object()) {
        throw json::type_error::create(
            305, std::string("cannot use operator[] with a string argument with ") + document.type_name(), &document);
    }
    Block block;
    Reader reader(document);
    fields(reader, block);
    return block;
}

const tarvik::utils::JsonShape& blockShape() { return blockDescription().shape; }

std::size_t blockValues(std::size_t slots)
{
    const Describer& block = blockDescription();
    return block.values + slots * block.slotValues;
}

}  // namespace oxel
