// The block witness readers: what each JSON shape becomes, and the errors a
// malformed document gives.

#include <gtest/gtest.h>

#include <string>

#include "circuit/circuits/json_values.hpp"
#include "circuit/circuits/witness_model.hpp"
#include "snark/curve/mcl_bn128_init.hpp"
#include "utils/log_capture.hpp"

namespace oxel {
namespace {

using nlohmann::json;

// The modulus of FieldT as decimal text. The readers must refuse it, and anything larger, as a
// field element instead of reducing it.
const char* const kModulus = "21888242871839275222246405745257275088548364400416034343698204186575808495617";

// A balance record with small, distinct values, so each field read back can be traced to its
// source. Proof entries and balances are decimal strings; the token id is a number.
json balanceUpdate()
{
    return json{{"token_id", 0},        {"proof", json::array({"1", "2", "3"})}, {"root_before", "10"},
                {"root_after", "11"},  {"before", {{"balance", "5"}}},         {"after", {{"balance", "6"}}}};
}

// An account record in the same style, with its nonce as a JSON number. Every account update of a
// test slot and the block's operator record share it, so all of them have owner 7 unless a test
// overrides it.
json accountUpdate()
{
    return json{{"account_id", 1},
                {"proof", json::array({"4", "5", "6"})},
                {"root_before", "20"},
                {"root_after", "21"},
                {"account_before",
                 {{"address", "7"}, {"public_key_x", "8"}, {"public_key_y", "9"}, {"nonce", 3}, {"balance_root", "12"}}}};
}

// One slot with all seven update records, a null signature and no tx member, which is enough for a
// noop slot to read. Tests add tx for the other types.
json element(const std::string& type)
{
    json witness{{"balance_update_from", balanceUpdate()},     {"balance_update_fee_from", balanceUpdate()},
                 {"account_update_from", accountUpdate()},     {"balance_update_to", balanceUpdate()},
                 {"account_update_to", accountUpdate()},       {"balance_update_operator", balanceUpdate()},
                 {"account_update_operator", accountUpdate()}, {"signature_from", nullptr},
                 {"num_conditional_transaction_after", 0}};
    return json{{"witness", witness}, {"tx_type", type}};
}

// A transfer with distinct values. to_address 77 and to_account_id 6 let tests tell the slot's own
// record from the default one.
json transferTx()
{
    return json{{"account_id", 5},         {"to_account_id", 6}, {"to_address", "77"}, {"token_id", 1},
                {"amount", "1000"},        {"fee_token_id", 0},  {"fee", "3"},         {"max_fee", "4"},
                {"valid_until", 100},      {"put_address_in_da", true},               {"cond_type", 1}};
}

// The top level of a block around the given slot list. The list is passed as it is, so tests can
// give it any JSON shape.
json document(const json& elements)
{
    return json{{"merkle_root_before", "1"}, {"merkle_root_after", "2"},  {"timestamp", 42},
                {"operator_account_id", 3}, {"account_update_operator", accountUpdate()},
                {"tx_witness", elements}};
}

// LogCapture lets a test read what the reader logged as well as what it threw.
class WitnessModelTest : public tarvik_test::LogCapture {
protected:
    static void SetUpTestSuite() { libff::init_mcl_bn128_params(); }

    // The exception text and the log lines of a refused document: a
    // Validate failure keeps its message in its FATAL log line.
    std::string readError(const json& doc)
    {
        // Drops whatever earlier steps logged, so the result holds only this read's lines.
        take();
        try {
            readBlock(doc);
        } catch (const std::exception& e) {
            // The exception text comes first, then the log lines. An accepted document gives the
            // empty string, in which no expected message can be found.
            return e.what() + take();
        }
        return "";
    }
};

TEST_F(WitnessModelTest, ReadsEveryRecordOfATransfer)
{
    json e = element("Transfer");
    e["tx"] = transferTx();
    // The signature is read from an object with members Rx, Ry and s.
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

    // A's account record comes from accountUpdate(): id 1, three proof elements in order, and
    // roots 20 and 21.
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

// Each type name maps to a code. The lowercase noop, the empty name and an unknown name all read
// as 0, so the match is exact and an unknown type is not an error.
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
        // Each type gets the tx record its reader requires; the noop and unknown names need none.
        // A key update with address 0 is read without complaint.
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
        // The default transfer stays in every non-transfer slot, but for
        // its receiver address: account B's owner (7 here).
        if (c.code != 3) {
            EXPECT_EQ(tx.transfer.to_address, FieldT(7));
            EXPECT_EQ(tx.transfer.to_account_id, FieldT(2));
            EXPECT_EQ(tx.transfer.valid_until, FieldT(4294967295L));
        }
        // Records of other kinds keep their defaults: deposit amount 0, withdrawal and transfer
        // valid_until 2^32 - 1, and key y 0.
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

// The circuits of the kinds a slot does not use run on default records
// whose owner checks must hold: those records name the slot's owners, and
// keep their defaults where the accounts have none.
TEST_F(WitnessModelTest, UnusedRecordsNameTheSlotsOwners)
{
    // Each case sets A's and B's owners and gives the value each of the three records must end
    // with. A value of -1 marks the slot's own record.
    struct Case {
        const char* type;
        const char* ownerA;
        const char* ownerB;
        long depositTo;  // the deposit record's to_address when not the slot's own
        long keyOwner;   // the key update record's address when not the slot's own
        long transferTo; // the transfer record's to_address when not the slot's own
    };
    // Across the cases, the deposit and key records take A's owner and the transfer record takes
    // B's owner. An owner of 0 leaves the transfer record at its default of 2. For example,
    // Withdraw with owners 7 and 0 gives 7, 7 and 2, while the slot's own record keeps 5, or 77
    // for a transfer.
    for (const Case& c : {Case{"Noop", "0", "0", 0, 0, 2}, Case{"Noop", "7", "9", 7, 7, 9},
                          Case{"Withdraw", "7", "0", 7, 7, 2}, Case{"Withdraw", "0", "9", 0, 0, 9},
                          Case{"Deposit", "7", "9", -1, 7, 9}, Case{"PubkeyUpdate", "7", "9", 7, -1, 9},
                          Case{"Transfer", "7", "9", 7, 7, -1}}) {
        SCOPED_TRACE(std::string(c.type) + " owners " + c.ownerA + ", " + c.ownerB);
        json e = element(c.type);
        e["witness"]["account_update_from"]["account_before"]["address"] = c.ownerA;
        e["witness"]["account_update_to"]["account_before"]["address"] = c.ownerB;
        if (std::string(c.type) == "Deposit")
            e["tx"] = json{{"to_address", "5"}, {"account_id", 4}, {"token_id", 2}, {"amount", "50"}};
        if (std::string(c.type) == "Withdraw")
            e["tx"] = json{{"account_id", 4}, {"token_id", 0}, {"amount", "1"}, {"fee_token_id", 0}, {"fee", "0"},
                           {"onchain_data_hash", "5"}, {"valid_until", 9}, {"max_fee", "0"}, {"cond_type", 2}};
        if (std::string(c.type) == "Transfer") e["tx"] = transferTx();
        if (std::string(c.type) == "PubkeyUpdate")
            e["tx"] = json{{"address", "5"}, {"account_id", 4}, {"public_key_x", "1"}, {"public_key_y", "2"},
                           {"fee_token_id", 0}, {"fee", "0"}, {"valid_until", 9}, {"cond_type", 0}, {"max_fee", "0"}};
        const UniversalTransaction tx = readBlock(document(json::array({e}))).tx_witness.at(0);
        // The slot's own record is the one sent.
        EXPECT_EQ(tx.deposit.to_address, c.depositTo < 0 ? FieldT(5) : FieldT(c.depositTo));
        EXPECT_EQ(tx.pubkey_update.address, c.keyOwner < 0 ? FieldT(5) : FieldT(c.keyOwner));
        EXPECT_EQ(tx.transfer.to_address, c.transferTo < 0 ? FieldT(77) : FieldT(c.transferTo));
    }
}

// A null signature_from, as element() leaves it, reads as a fixed default point with s equal to
// zero.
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
    // Null, an empty array and an empty object all give a block with no slots.
    for (const json& empty : {json::array(), json(nullptr), json::object()}) {
        EXPECT_TRUE(readBlock(document(empty)).tx_witness.empty()) << empty.dump();
    }
    // A non-empty object or a string fails inside the JSON library, and that library's message
    // reaches the caller.
    EXPECT_NE(readError(document(json{{"a", element("Noop")}})).find(
                  "cannot use operator[] with a numeric argument with object"),
              std::string::npos);
    EXPECT_NE(readError(document("many")).find("cannot use operator[] with a numeric argument with string"),
              std::string::npos);
}

TEST_F(WitnessModelTest, ProofShapes)
{
    // A null or object proof reads as no siblings; the reader does not check the proof's length.
    for (const json& empty : {json(nullptr), json::object()}) {
        json e = element("Noop");
        e["witness"]["balance_update_to"]["proof"] = empty;
        EXPECT_TRUE(readBlock(document(json::array({e}))).tx_witness[0].witness.balance_update_to.proof.data.empty());
    }
    json e = element("Noop");
    // A number among the strings fails on that element, the second one.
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
    // A discarded value is the marker for removing the key, since no value set here is ever
    // discarded.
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
        {"top level a string", json("block"), "cannot use operator[] with a string argument with string"},
        {"top level an array", json::array(), "cannot use operator[] with a string argument with array"},
    };
    for (const Case& c : cases) {
        const std::string error = readError(c.doc);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
}

TEST_F(WitnessModelTest, DecimalStrings)
{
    json doc = document(json::array());
    // Keys the reader does not know are ignored, and leading zeros are accepted: 000123 reads as
    // 123.
    doc["unknown_key"] = "ignored";
    doc["merkle_root_before"] = "000123";
    EXPECT_EQ(readBlock(doc).merkle_root_before, FieldT(123));

    // decimalToField takes the text, a width in bits and a name for its messages. With width 8,
    // 255 fits and 256 does not.
    EXPECT_EQ(decimalToField("0", 8, "x"), FieldT::zero());
    EXPECT_EQ(decimalToField("255", 8, "x"), FieldT(255));
    // Only plain digits are accepted. Empty text, signs, spaces, hex, exponents and trailing
    // letters are all refused, as are values past the width or past the modulus.
    for (const char* bad : {"", "-1", "+1", " 1", "1 ", "0x10", "1e3", "12a", "256", kModulus,
                            "115792089237316195423570985008687907853269984665640564039457584007913129639936"}) {
        EXPECT_THROW(decimalToField(bad, 8, "x"), std::runtime_error) << '"' << bad << '"';
    }
    // The modulus itself is refused even at the full field width, so a value is never reduced into
    // range.
    EXPECT_THROW(decimalToField(kModulus, kFieldWidth, "x"), std::runtime_error);
}

// Every value at the top of its width is taken as it is: the widths refuse
// nothing a valid block holds.
TEST_F(WitnessModelTest, LargestValueOfEachWidthReadsExactly)
{
    // The largest value of each width: 2^32 - 1, 2^96 - 1, 2^160 - 1, and the modulus minus one.
    const std::string max32 = "4294967295", max96 = "79228162514264337593543950335",
                      max160 = "1461501637330902918203684832716283019655932542975",
                      maxField = "21888242871839275222246405745257275088548364400416034343698204186575808495616";
    json e = element("Transfer");
    e["tx"] = transferTx();
    // Ids and times are set to 2^32 - 1, tokens to 2^16 - 1, and cond_type to 255.
    e["tx"]["account_id"] = 4294967295u;
    e["tx"]["to_account_id"] = 4294967295u;
    e["tx"]["token_id"] = 65535;
    e["tx"]["fee_token_id"] = 65535;
    e["tx"]["valid_until"] = 4294967295u;
    e["tx"]["cond_type"] = 255;
    e["tx"]["amount"] = max96;
    e["tx"]["fee"] = max96;
    e["tx"]["max_fee"] = max96;
    e["tx"]["to_address"] = max160;
    e["witness"]["num_conditional_transaction_after"] = 4294967295u;
    e["witness"]["balance_update_to"]["after"]["balance"] = max96;
    // A proof element and the signature's Rx and s are set to the modulus minus one; Ry is set to
    // 0.
    e["witness"]["balance_update_to"]["proof"][0] = maxField;
    e["witness"]["signature_from"] = json{{"Rx", maxField}, {"Ry", "0"}, {"s", maxField}};
    json doc = document(json::array({e}));
    doc["timestamp"] = 4294967295u;
    doc["operator_account_id"] = 4294967295u;
    doc["merkle_root_after"] = maxField;
    doc["account_update_operator"]["account_before"]["nonce"] = 4294967295u;
    doc["account_update_operator"]["account_before"]["address"] = max160;

    const Block block = readBlock(doc);
    // Each expected value is built from the same text, so a value that had been cut or reduced
    // would not match.
    const FieldT f32(max32.c_str()), f96(max96.c_str()), f160(max160.c_str()), fField(maxField.c_str());
    EXPECT_EQ(block.timestamp, f32);
    EXPECT_EQ(block.operator_account_id, f32);
    EXPECT_EQ(block.merkle_root_after, fField);
    EXPECT_EQ(block.account_update_operator.before.nonce, f32);
    EXPECT_EQ(block.account_update_operator.before.address, f160);
    const UniversalTransaction& tx = block.tx_witness.at(0);
    EXPECT_EQ(tx.transfer.account_id, f32);
    EXPECT_EQ(tx.transfer.to_account_id, f32);
    EXPECT_EQ(tx.transfer.token_id, FieldT(65535));
    EXPECT_EQ(tx.transfer.fee_token_id, FieldT(65535));
    EXPECT_EQ(tx.transfer.valid_until, f32);
    EXPECT_EQ(tx.transfer.cond_type, FieldT(255));
    EXPECT_EQ(tx.transfer.amount, f96);
    EXPECT_EQ(tx.transfer.fee, f96);
    EXPECT_EQ(tx.transfer.max_fee, f96);
    EXPECT_EQ(tx.transfer.to_address, f160);
    EXPECT_EQ(tx.witness.num_conditional_transaction_after, f32);
    EXPECT_EQ(tx.witness.balance_update_to.after.balance, f96);
    EXPECT_EQ(tx.witness.balance_update_to.proof.data.at(0), fField);
    EXPECT_EQ(tx.witness.signature_from.Rx, fField);
    EXPECT_EQ(tx.witness.signature_from.s, fField);
}

// A value that does not fit its field is refused by name, never cut to its
// low bits or reduced: the block proved must be the block sent.
TEST_F(WitnessModelTest, ValuesOutsideTheirWidthAreRefusedByName)
{
    // Each is one more than the largest value of its width in the test above.
    const std::string two96 = "79228162514264337593543950336", two160 = "1461501637330902918203684832716283019655932542976";
    // Each lambda builds a fresh one-slot document of one type, so a case changes exactly one
    // value.
    auto transfer = [] {
        json e = element("Transfer");
        e["tx"] = transferTx();
        return document(json::array({e}));
    };
    auto withdrawal = [] {
        json e = element("Withdraw");
        e["tx"] = json{{"account_id", 4}, {"token_id", 0}, {"amount", "1"}, {"fee_token_id", 0}, {"fee", "0"},
                       {"onchain_data_hash", "5"}, {"valid_until", 9}, {"max_fee", "0"}, {"cond_type", 2}};
        return document(json::array({e}));
    };
    auto deposit = [] {
        json e = element("Deposit");
        e["tx"] = json{{"to_address", "9"}, {"account_id", 4}, {"token_id", 2}, {"amount", "50"}};
        return document(json::array({e}));
    };
    auto pubkey = [] {
        json e = element("PubkeyUpdate");
        e["tx"] = json{{"address", "0"}, {"account_id", 4}, {"public_key_x", "1"}, {"public_key_y", "2"},
                       {"fee_token_id", 0}, {"fee", "0"}, {"valid_until", 9}, {"cond_type", 0}, {"max_fee", "0"}};
        return document(json::array({e}));
    };
    // pointer names the value to replace and value is what is written there. error is a piece of
    // the expected text, including the path prefix.
    struct Case {
        json doc;
        const char* pointer;
        json value;
        std::string error;
    };
    // 4.5e9 is printed as the float 4500000000.0, and 18446744073709551616 lies past the 64-bit
    // unsigned range, so the parser keeps it as a double. 42.0 is whole but is still refused
    // because it was written as a float. An amount must be decimal text, so a signed string and a
    // number are both refused.
    const Case cases[] = {
        // 32-bit times: the low 32 bits of 5894967391 are a valid time stamp.
        {transfer(), "/timestamp", 5894967391u, "timestamp: 5894967391 does not fit in 32 bits"},
        {transfer(), "/timestamp", 4.5e9, "timestamp: 4500000000.0 does not fit in 32 bits"},
        {transfer(), "/timestamp", 1e20, "timestamp: 1e+20 does not fit in 32 bits"},
        {transfer(), "/timestamp", json::parse("18446744073709551616"), "timestamp: 1.8446744073709552e+19 does not fit"},
        {transfer(), "/timestamp", 42.5, "timestamp: 42.5 is not an integer"},
        {transfer(), "/timestamp", 42.0, "timestamp: 42.0 must be written as an integer"},
        {transfer(), "/timestamp", -1, "timestamp: -1 is negative"},
        {transfer(), "/timestamp", -0.5, "timestamp: -0.5 is not an integer"},
        {transfer(), "/timestamp", true, "timestamp: type must be number, but is boolean"},
        {transfer(), "/timestamp", "42", "timestamp: type must be number, but is string"},
        {transfer(), "/timestamp", nullptr, "timestamp: type must be number, but is null"},
        {transfer(), "/tx_witness/0/tx/valid_until", 4294967296u,
         "tx_witness[0].tx.valid_until: 4294967296 does not fit in 32 bits"},
        {withdrawal(), "/tx_witness/0/tx/valid_until", -5, "tx_witness[0].tx.valid_until: -5 is negative"},
        {pubkey(), "/tx_witness/0/tx/valid_until", 1.5, "tx_witness[0].tx.valid_until: 1.5 is not an integer"},
        {transfer(), "/account_update_operator/account_before/nonce", 4294967296u,
         "account_update_operator.account_before.nonce: 4294967296 does not fit in 32 bits"},
        // 32-bit account ids.
        {transfer(), "/operator_account_id", -1, "operator_account_id: -1 is negative"},
        {transfer(), "/operator_account_id", 4294967298u, "operator_account_id: 4294967298 does not fit in 32 bits"},
        {transfer(), "/tx_witness/0/tx/account_id", 4294967301u,
         "tx_witness[0].tx.account_id: 4294967301 does not fit in 32 bits"},
        {transfer(), "/tx_witness/0/tx/account_id", "5", "tx_witness[0].tx.account_id: type must be number, but is string"},
        {transfer(), "/tx_witness/0/tx/to_account_id", 1.9, "tx_witness[0].tx.to_account_id: 1.9 is not an integer"},
        {deposit(), "/tx_witness/0/tx/account_id", false, "tx_witness[0].tx.account_id: type must be number, but is boolean"},
        {transfer(), "/tx_witness/0/witness/account_update_to/account_id", 4294967296u,
         "tx_witness[0].witness.account_update_to.account_id: 4294967296 does not fit in 32 bits"},
        // 16-bit token ids.
        {transfer(), "/tx_witness/0/tx/token_id", 65536, "tx_witness[0].tx.token_id: 65536 does not fit in 16 bits"},
        {withdrawal(), "/tx_witness/0/tx/fee_token_id", 65536,
         "tx_witness[0].tx.fee_token_id: 65536 does not fit in 16 bits"},
        {transfer(), "/tx_witness/0/witness/balance_update_fee_from/token_id", -2,
         "tx_witness[0].witness.balance_update_fee_from.token_id: -2 is negative"},
        // 8-bit cond_type and the 32-bit conditional count.
        {transfer(), "/tx_witness/0/tx/cond_type", 256, "tx_witness[0].tx.cond_type: 256 does not fit in 8 bits"},
        {pubkey(), "/tx_witness/0/tx/cond_type", -1, "tx_witness[0].tx.cond_type: -1 is negative"},
        {transfer(), "/tx_witness/0/witness/num_conditional_transaction_after", 4294967296u,
         "tx_witness[0].witness.num_conditional_transaction_after: 4294967296 does not fit in 32 bits"},
        // 96-bit amounts, fees and balances.
        {transfer(), "/tx_witness/0/tx/amount", two96, "tx_witness[0].tx.amount: " + two96 + " does not fit in 96 bits"},
        {withdrawal(), "/tx_witness/0/tx/fee", two96, "tx_witness[0].tx.fee: " + two96 + " does not fit in 96 bits"},
        {pubkey(), "/tx_witness/0/tx/max_fee", two96, "tx_witness[0].tx.max_fee: " + two96 + " does not fit in 96 bits"},
        {deposit(), "/tx_witness/0/tx/amount", "-1", "tx_witness[0].tx.amount: not a decimal string: \"-1\""},
        {deposit(), "/tx_witness/0/tx/amount", 50, "tx_witness[0].tx.amount: type must be string, but is number"},
        {transfer(), "/tx_witness/0/witness/balance_update_to/before/balance", two96,
         "tx_witness[0].witness.balance_update_to.before.balance: " + two96 + " does not fit in 96 bits"},
        // 160-bit addresses.
        {deposit(), "/tx_witness/0/tx/to_address", two160,
         "tx_witness[0].tx.to_address: " + two160 + " does not fit in 160 bits"},
        {withdrawal(), "/tx_witness/0/tx/onchain_data_hash", two160,
         "tx_witness[0].tx.onchain_data_hash: " + two160 + " does not fit in 160 bits"},
        {pubkey(), "/tx_witness/0/tx/address", two160,
         "tx_witness[0].tx.address: " + two160 + " does not fit in 160 bits"},
        {transfer(), "/account_update_operator/account_before/address", two160,
         "account_update_operator.account_before.address: " + two160 + " does not fit in 160 bits"},
        // Field elements: canonical only, never reduced.
        {transfer(), "/merkle_root_before", kModulus,
         std::string("merkle_root_before: ") + kModulus + " is not below the field modulus"},
        {transfer(), "/tx_witness/0/witness/account_update_from/proof/1", kModulus,
         std::string("tx_witness[0].witness.account_update_from.proof[1]: ") + kModulus +
             " is not below the field modulus"},
        {transfer(), "/tx_witness/0/witness/balance_update_to/proof/2", 3,
         "tx_witness[0].witness.balance_update_to.proof[2]: type must be string, but is number"},
        {transfer(), "/tx_witness/0/witness/signature_from", json{{"Rx", "1"}, {"Ry", "2"}, {"s", kModulus}},
         "tx_witness[0].witness.signature_from.s: "},
        {pubkey(), "/tx_witness/0/tx/public_key_y", kModulus, "tx_witness[0].tx.public_key_y: "},
        // Booleans.
        {transfer(), "/tx_witness/0/tx/put_address_in_da", 1,
         "tx_witness[0].tx.put_address_in_da: type must be boolean, but is number"},
    };
    for (const Case& c : cases) {
        json doc = c.doc;
        // Writing through a JSON pointer replaces that one member, creating it if it is absent.
        doc[json::json_pointer(c.pointer)] = c.value;
        SCOPED_TRACE(std::string(c.pointer) + " = " + c.value.dump());
        std::string error;
        // Every refusal must be a runtime_error with the path in front, the JSON library's type
        // errors included. Any other exception escapes the loop and fails the test.
        try {
            readBlock(doc);
            ADD_FAILURE() << "accepted";
            continue;
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        // The log is appended for refusals whose message is kept in their log line.
        error += take();
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// A refused text reaches the log cut and with its control bytes escaped.
TEST_F(WitnessModelTest, RefusedTextIsCutAndEscaped)
{
    // A root string holding a newline and 5000 sevens. The newline must appear as \x0a so the text
    // cannot start a forged log line, and the run of sevens must be cut to fewer than 100
    // characters.
    json doc = document(json::array());
    doc["merkle_root_before"] = std::string("12\nINFO forged line") + std::string(5000, '7');
    const std::string error = readError(doc);
    EXPECT_NE(error.find("merkle_root_before: not a decimal string: \"12\\x0aINFO forged line777"), std::string::npos)
        << error;
    EXPECT_EQ(error.find("\nINFO forged"), std::string::npos);
    EXPECT_EQ(error.find(std::string(100, '7')), std::string::npos);
}

TEST_F(WitnessModelTest, DefaultRecordsAreFixed)
{
    // These are the values the unused records hold, which the type-code test above relies on: for
    // a transfer, to_address 2 and valid_until 2^32 - 1.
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

// The reader's keys are the document's shape: a document parsed keeping only
// that shape reads as the whole document does, refusals included, whatever
// the kinds of its values; a member the reader does not read is all it loses.
TEST_F(WitnessModelTest, TheShapeKeepsEverythingTheReaderReads)
{
    // Builds a two-slot document, a full transfer and a noop, with one member replaced through a
    // JSON pointer. A null pointer leaves the document whole.
    auto with = [](const char* pointer, const json& value) {
        json e = element("Transfer");
        e["tx"] = transferTx();
        e["witness"]["signature_from"] = json{{"Rx", "1"}, {"Ry", "2"}, {"s", "3"}};
        json doc = document(json::array({e, element("Noop")}));
        if (pointer != nullptr) doc[json::json_pointer(pointer)] = value;
        return doc;
    };
    // The list mixes accepted documents with ones refused for their shape, so both outcomes are
    // compared.
    const json docs[] = {
        with(nullptr, nullptr),
        with("/tx_witness/1/tx_type", "Deposit"),
        with("/tx_witness/1/tx_type", "Withdraw"),
        with("/tx_witness/1/tx_type", "PubkeyUpdate"),
        with("/tx_witness/0/tx_type", 3),
        with("/tx_witness", json{{"a", element("Noop")}}),
        with("/tx_witness", "many"),
        with("/tx_witness", json::object()),
        with("/tx_witness/1", json::array({1})),
        with("/tx_witness/0/tx", json::array({transferTx()})),
        with("/tx_witness/0/witness/balance_update_to/proof", json{{"a", "1"}}),
        with("/tx_witness/0/witness/balance_update_to/proof", json::array({"1", json::array()})),
        with("/tx_witness/0/witness/account_update_to/account_before", json::array({json::object()})),
        with("/tx_witness/0/witness/signature_from", nullptr),
        with("/tx_witness/0/witness/signature_from", json::array({"1", "2", "3"})),
        with("/account_update_operator", json::array({accountUpdate()})),
        with("/timestamp", json{{"t", 1}}),
        with("/merkle_root_before", json::array({"1"})),
        json::array({document(json::array())}),
        json("block"),
    };
    for (const json& doc : docs) {
        SCOPED_TRACE(doc.dump().substr(0, 200));
        // Parses the dumped text keeping only the members named by blockShape(). If the shape
        // lacked a member the reader reads, the kept document would read differently or fail.
        const json kept = tarvik::utils::parse_json_kept(doc.dump(), blockShape(), 100000, "a block witness");
        const std::string error = readError(doc);
        // The kept document must be refused with exactly the same text, or accepted when the whole
        // one is.
        EXPECT_EQ(readError(kept), error);
        if (error.empty()) {
            // An accepted document loses nothing to the shape.
            EXPECT_EQ(kept, doc);
            // Unread members added at the top, in the first slot and in its tx must all be
            // dropped, giving back the original document.
            json extra = doc;
            extra["unread"] = json::array({doc});
            // tx_witness may be null or an empty object in an accepted document, so the slot
            // members are added only to a non-empty array.
            if (doc.at("tx_witness").is_array() && !doc.at("tx_witness").empty()) {
                extra["tx_witness"][0]["unread"] = doc;
                extra["tx_witness"][0]["tx"]["unread"] = 1;
            }
            EXPECT_EQ(tarvik::utils::parse_json_kept(extra.dump(), blockShape(), 100000, "a block witness"), doc);
        }
    }
}

}  // namespace
}  // namespace oxel
