// The block witness readers: what each JSON shape becomes, and the errors a
// malformed document gives.

#include <gtest/gtest.h>

#include <string>

#include "circuit/circuits/json_values.hpp"
#include "circuit/circuits/witness_model.hpp"
#include "snark/curve/mcl_bn128_init.hpp"

namespace oxel {
namespace {

using nlohmann::json;

const char* const kModulus = "21888242871839275222246405745257275088548364400416034343698204186575808495617";

json balanceUpdate()
{
    return json{{"token_id", 0},        {"proof", json::array({"1", "2", "3"})}, {"root_before", "10"},
                {"root_after", "11"},  {"before", {{"balance", "5"}}},         {"after", {{"balance", "6"}}}};
}

json accountUpdate()
{
    return json{{"account_id", 1},
                {"proof", json::array({"4", "5", "6"})},
                {"root_before", "20"},
                {"root_after", "21"},
                {"account_before",
                 {{"address", "7"}, {"public_key_x", "8"}, {"public_key_y", "9"}, {"nonce", 3}, {"balance_root", "12"}}}};
}

json element(const std::string& type)
{
    json witness{{"balance_update_from", balanceUpdate()},     {"balance_update_fee_from", balanceUpdate()},
                 {"account_update_from", accountUpdate()},     {"balance_update_to", balanceUpdate()},
                 {"account_update_to", accountUpdate()},       {"balance_update_operator", balanceUpdate()},
                 {"account_update_operator", accountUpdate()}, {"signature_from", nullptr},
                 {"num_conditional_transaction_after", 0}};
    return json{{"witness", witness}, {"tx_type", type}};
}

json transferTx()
{
    return json{{"account_id", 5},         {"to_account_id", 6}, {"to_address", "77"}, {"token_id", 1},
                {"amount", "1000"},        {"fee_token_id", 0},  {"fee", "3"},         {"max_fee", "4"},
                {"valid_until", 100},      {"put_address_in_da", true},               {"cond_type", 1}};
}

json document(const json& elements)
{
    return json{{"merkle_root_before", "1"}, {"merkle_root_after", "2"},  {"timestamp", 42},
                {"operator_account_id", 3}, {"account_update_operator", accountUpdate()},
                {"tx_witness", elements}};
}

std::string readError(const json& doc)
{
    try {
        readBlock(doc);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

class WitnessModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { libff::init_mcl_bn128_params(); }
};

TEST_F(WitnessModelTest, ReadsEveryRecordOfATransfer)
{
    json e = element("Transfer");
    e["tx"] = transferTx();
    e["witness"]["signature_from"] = json{{"Rx", "1"}, {"Ry", "2"}, {"s", "3"}};
    const Block block = readBlock(document(json::array({e})));

    EXPECT_EQ(block.merkle_root_before, FieldT(1));
    EXPECT_EQ(block.merkle_root_after, FieldT(2));
    EXPECT_EQ(block.timestamp, FieldT(42));
    EXPECT_EQ(block.operator_account_id, FieldT(3));
    ASSERT_EQ(block.tx_witness.size(), 1u);
    const UniversalTransaction& tx = block.tx_witness[0];
    EXPECT_EQ(tx.tx_type, FieldT(3));
    EXPECT_EQ(tx.transfer.account_id, FieldT(5));
    EXPECT_EQ(tx.transfer.to_account_id, FieldT(6));
    EXPECT_EQ(tx.transfer.to_address, FieldT(77));
    EXPECT_EQ(tx.transfer.amount, FieldT(1000));
    EXPECT_EQ(tx.transfer.put_address_in_da, FieldT::one());
    EXPECT_EQ(tx.transfer.cond_type, FieldT(1));
    EXPECT_EQ(tx.witness.signature_from.s, FieldT(3));

    const AccountUpdate& a = tx.witness.account_update_from;
    EXPECT_EQ(a.account_id, FieldT(1));
    ASSERT_EQ(a.proof.data.size(), 3u);
    EXPECT_EQ(a.proof.data[2], FieldT(6));
    EXPECT_EQ(a.rootBefore, FieldT(20));
    EXPECT_EQ(a.rootAfter, FieldT(21));
    EXPECT_EQ(a.before.address, FieldT(7));
    EXPECT_EQ(a.before.nonce, FieldT(3));
    EXPECT_EQ(a.before.balance_root, FieldT(12));
    const BalanceUpdate& b = tx.witness.balance_update_to;
    EXPECT_EQ(b.before.balance, FieldT(5));
    EXPECT_EQ(b.after.balance, FieldT(6));
    EXPECT_EQ(b.rootAfter, FieldT(11));
}

TEST_F(WitnessModelTest, TypeNamesGiveCodesAndOtherKindsKeepTheirDefaults)
{
    struct Case {
        std::string type;
        unsigned code;
    };
    for (const Case& c : {Case{"Noop", 0}, Case{"Deposit", 1}, Case{"Withdraw", 2}, Case{"Transfer", 3},
                          Case{"PubkeyUpdate", 4}, Case{"noop", 0}, Case{"", 0}, Case{"Swap", 0}}) {
        SCOPED_TRACE(c.type);
        json e = element(c.type);
        if (c.type == "Deposit")
            e["tx"] = json{{"to_address", "9"}, {"account_id", 4}, {"token_id", 2}, {"amount", "50"}};
        if (c.type == "Withdraw")
            e["tx"] = json{{"account_id", 4}, {"token_id", 0}, {"amount", "1"}, {"fee_token_id", 0}, {"fee", "0"},
                           {"onchain_data_hash", "5"}, {"valid_until", 9}, {"max_fee", "0"}, {"cond_type", 2}};
        if (c.type == "Transfer") e["tx"] = transferTx();
        if (c.type == "PubkeyUpdate")
            e["tx"] = json{{"address", "0"}, {"account_id", 4}, {"public_key_x", "1"}, {"public_key_y", "2"},
                           {"fee_token_id", 0}, {"fee", "0"}, {"valid_until", 9}, {"cond_type", 0}, {"max_fee", "0"}};
        const UniversalTransaction tx = readBlock(document(json::array({e}))).tx_witness.at(0);
        EXPECT_EQ(tx.tx_type, FieldT(static_cast<long>(c.code)));
        // The default transfer stays in every non-transfer slot.
        if (c.code != 3) {
            EXPECT_EQ(tx.transfer.to_address, FieldT(2));
            EXPECT_EQ(tx.transfer.to_account_id, FieldT(2));
            EXPECT_EQ(tx.transfer.valid_until, FieldT(4294967295L));
        }
        if (c.code != 1) {
            EXPECT_EQ(tx.deposit.amount, FieldT::zero());
        }
        if (c.code != 2) {
            EXPECT_EQ(tx.withdrawal.valid_until, FieldT(4294967295L));
        }
        if (c.code != 4) {
            EXPECT_EQ(tx.pubkey_update.public_key_y, FieldT::zero());
        }
    }
}

TEST_F(WitnessModelTest, NullSignatureIsTheDefaultSignature)
{
    const UniversalTransaction tx = readBlock(document(json::array({element("Noop")}))).tx_witness.at(0);
    EXPECT_EQ(tx.witness.signature_from.Rx,
              FieldT("5299619240641551281634865583518297030282874472190772894086521144482721001553"));
    EXPECT_EQ(tx.witness.signature_from.Ry,
              FieldT("16950150798460657717958625567821834550301663161624707787222815936182638968203"));
    EXPECT_TRUE(tx.witness.signature_from.s.is_zero());
}

TEST_F(WitnessModelTest, TransactionListShapes)
{
    for (const json& empty : {json::array(), json(nullptr), json::object()}) {
        EXPECT_TRUE(readBlock(document(empty)).tx_witness.empty()) << empty.dump();
    }
    EXPECT_NE(readError(document(json{{"a", element("Noop")}})).find(
                  "cannot use operator[] with a numeric argument with object"),
              std::string::npos);
    EXPECT_NE(readError(document("many")).find("cannot use operator[] with a numeric argument with string"),
              std::string::npos);
}

TEST_F(WitnessModelTest, ProofShapes)
{
    for (const json& empty : {json(nullptr), json::object()}) {
        json e = element("Noop");
        e["witness"]["balance_update_to"]["proof"] = empty;
        EXPECT_TRUE(readBlock(document(json::array({e}))).tx_witness[0].witness.balance_update_to.proof.data.empty());
    }
    json e = element("Noop");
    e["witness"]["balance_update_to"]["proof"] = json::array({"1", 2});
    EXPECT_NE(readError(document(json::array({e}))).find("type must be string, but is number"), std::string::npos);
}

TEST_F(WitnessModelTest, MalformedDocumentsGiveTheJsonLibraryErrors)
{
    struct Case {
        const char* what;
        json doc;
        const char* error;
    };
    auto withTx = [](const std::string& key, const json& value) {
        json e = element("Transfer");
        e["tx"] = transferTx();
        if (value.is_discarded())
            e["tx"].erase(key);
        else
            e["tx"][key] = value;
        return document(json::array({e}));
    };
    json noSignature = element("Noop");
    noSignature["witness"].erase("signature_from");
    json transferWithoutTx = element("Transfer");
    json txAsArray = element("Transfer");
    txAsArray["tx"] = json::array();

    const Case cases[] = {
        {"signature missing", document(json::array({noSignature})), "key 'signature_from' not found"},
        {"tx missing", document(json::array({transferWithoutTx})), "key 'tx' not found"},
        {"tx an array", document(json::array({txAsArray})), "cannot use at() with array"},
        {"max_fee missing", withTx("max_fee", json(json::value_t::discarded)), "key 'max_fee' not found"},
        {"flag a number", withTx("put_address_in_da", 1), "type must be boolean, but is number"},
        {"id a string", withTx("account_id", "5"), "type must be number, but is string"},
        {"amount a number", withTx("amount", 5), "type must be string, but is number"},
        {"top level a string", json("block"), "cannot use operator[] with a string argument with string"},
        {"top level an array", json::array(), "cannot use operator[] with a string argument with array"},
    };
    for (const Case& c : cases) {
        const std::string error = readError(c.doc);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
}

TEST_F(WitnessModelTest, NumbersAndDecimalStrings)
{
    json doc = document(json::array());
    doc["operator_account_id"] = -1;
    doc["merkle_root_before"] = kModulus;
    doc["merkle_root_after"] = "115792089237316195423570985008687907853269984665640564039457584007913129639935";
    doc["unknown_key"] = "ignored";
    const Block block = readBlock(doc);
    EXPECT_EQ(block.operator_account_id, -FieldT::one());
    EXPECT_TRUE(block.merkle_root_before.is_zero());
    // 2^256 - 1 reduced modulo the field modulus.
    EXPECT_EQ(block.merkle_root_after,
              FieldT("6350874878119819312338956282401532410528162663560392320966563075034087161850"));

    EXPECT_EQ(decimalToField("0"), FieldT::zero());
    EXPECT_EQ(decimalToField("000123"), FieldT(123));
    for (const char* bad : {"", "-1", "+1", " 1", "1 ", "0x10", "1e3", "12a",
                            "115792089237316195423570985008687907853269984665640564039457584007913129639936"}) {
        EXPECT_THROW(decimalToField(bad), std::runtime_error) << '"' << bad << '"';
    }
}

TEST_F(WitnessModelTest, DefaultRecordsAreFixed)
{
    Transfer transfer;
    from_json(dummyTransfer, transfer);
    EXPECT_EQ(transfer.to_address, FieldT(2));
    EXPECT_EQ(transfer.valid_until, FieldT(4294967295L));
    EXPECT_TRUE(transfer.put_address_in_da.is_zero());
    PubkeyUpdate update;
    from_json(dummyPubkeyUpdate, update);
    EXPECT_TRUE(update.address.is_zero());
    EXPECT_TRUE(update.public_key_x.is_zero());
    Deposit deposit;
    from_json(dummyDeposit, deposit);
    EXPECT_TRUE(deposit.account_id.is_zero());
    Withdrawal withdrawal;
    from_json(dummyWithdraw, withdrawal);
    EXPECT_EQ(withdrawal.valid_until, FieldT(4294967295L));
}

}  // namespace
}  // namespace oxel
