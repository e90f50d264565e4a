// The universal block circuit on blocks from the block generator: valid
// blocks of every kind satisfy every constraint and reproduce the expected
// public data and public input; each kind of defect, and each block the
// prover's own rules refuse, is refused and the next block still proves.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "circuit/circuits/block_rules.hpp"
#include "circuit/circuits/universal_circuit.hpp"
#include "circuit/plain/block_generator.hpp"
#include "circuit/plain/field_int.hpp"
#include "circuit/plain/jubjub.hpp"
#include "snark/constraints/layout_fingerprint.hpp"
#include "snark/curve/mcl_bn128_init.hpp"

namespace oxel {
namespace {

using plain::BlockGenerator;
using plain::GeneratedBlock;
using plain::InvalidKind;
using plain::TxKind;

struct BuiltCircuit {
    libsnark::protoboard<FieldT> pb;
    std::unique_ptr<UniversalCircuit> circuit;

    explicit BuiltCircuit(unsigned slots)
    {
        circuit = std::make_unique<UniversalCircuit>(pb, "block");
        circuit->generateConstraints(slots);
    }

    // As the prover does before every task.
    void resetAssignment() { std::fill(pb.values.begin() + 1, pb.values.end(), FieldT::zero()); }

    std::string publicDataHex() const
    {
        static const char* const kHex = "0123456789abcdef";
        const auto& bits = circuit->publicData.publicDataBits;
        std::string hex;
        for (size_t i = 0; i < bits.size(); i += 4) {
            unsigned nibble = 0;
            for (size_t j = 0; j < 4; ++j) nibble = nibble * 2 + (pb.val(bits[i + j]) == FieldT::one() ? 1 : 0);
            hex.push_back(kHex[nibble]);
        }
        return hex;
    }

    // Index of the first constraint that does not hold, or -1.
    long firstUnsatisfied() const
    {
        const auto& values = pb.full_variable_assignment();
        const auto& constraints = pb.constraint_system.constraints;
        for (size_t i = 0; i < constraints.size(); ++i) {
            const auto& c = *constraints[i];
            if (!(c.evaluateA(values) * c.evaluateB(values) == c.evaluateC(values))) return long(i);
        }
        return -1;
    }
};

class BlockCircuitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { libff::init_mcl_bn128_params(); }

    static BuiltCircuit& circuitOf(unsigned slots)
    {
        static std::map<unsigned, std::unique_ptr<BuiltCircuit>> circuits;
        auto& built = circuits[slots];
        if (!built) built = std::make_unique<BuiltCircuit>(slots);
        return *built;
    }

    static void expectProves(BuiltCircuit& built, const GeneratedBlock& block)
    {
        built.resetAssignment();
        ASSERT_TRUE(built.circuit->generateWitness(block.witness));
        if (!built.pb.is_satisfied()) ADD_FAILURE() << "first unsatisfied constraint " << built.firstUnsatisfied();
        EXPECT_EQ(built.publicDataHex(), block.publicDataHex);
        EXPECT_EQ(built.pb.val(built.circuit->publicData.publicInput), FieldT(block.publicInput.c_str()));
    }
};

// From a start where no account has an owner yet, as before accounts had
// owners in every role.
TEST_F(BlockCircuitTest, EveryKindAloneInAOneSlotBlock)
{
    BuiltCircuit& built = circuitOf(1);
    BlockGenerator generator(11, 16, BlockGenerator::Start::Unowned);
    for (TxKind kind : plain::allTxKinds()) {
        SCOPED_TRACE(plain::txKindName(kind));
        expectProves(built, generator.generate({kind}));
    }
}

TEST_F(BlockCircuitTest, MixedBlocksOfTwoAndThreeSlots)
{
    const auto kinds = plain::allTxKinds();
    for (unsigned slots : {2u, 3u}) {
        BuiltCircuit& built = circuitOf(slots);
        BlockGenerator generator(100 + slots, 16, BlockGenerator::Start::Unowned);
        // Consecutive runs of the kind list: every kind appears, next to
        // other kinds, in every block size.
        for (size_t start = 0; start < kinds.size(); start += slots) {
            std::vector<TxKind> block;
            for (unsigned s = 0; s < slots; ++s) block.push_back(kinds[(start + s) % kinds.size()]);
            SCOPED_TRACE(std::to_string(slots) + " slots from " + plain::txKindName(block[0]));
            expectProves(built, generator.generate(block));
        }
    }
}

// Accounts with owners in every role of a slot: the sender and the receiver of
// transfers, the account whose key changes, the withdrawing account, the
// target of a further deposit, account 1 as account B of every slot that is
// not a transfer, and the operator.
TEST_F(BlockCircuitTest, OwnedAccountsInEveryRoleForOneTwoAndEightSlots)
{
    const auto kinds = plain::allTxKinds();
    for (unsigned slots : {1u, 2u, 8u}) {
        BuiltCircuit& built = circuitOf(slots);
        BlockGenerator generator(200 + slots);
        for (size_t start = 0; start < kinds.size(); start += slots) {
            std::vector<TxKind> block;
            for (unsigned s = 0; s < slots; ++s) block.push_back(kinds[(start + s) % kinds.size()]);
            SCOPED_TRACE(std::to_string(slots) + " slots from " + plain::txKindName(block[0]));
            expectProves(built, generator.generate(block));
        }
        SCOPED_TRACE(std::to_string(slots) + " slots of the default mix");
        expectProves(built, generator.generate(generator.randomKinds(slots)));
    }
}

// One account's life from its first deposit, in a rollup where nobody else
// acts; account 1 and the operator take owners on the way and a slot of every
// type follows. Slot by slot, in pairs and in blocks of eight.
TEST_F(BlockCircuitTest, AnAccountsLifeProvesInBlocksOfOneTwoAndEight)
{
    const auto life = plain::accountLife();
    for (unsigned slots : {1u, 2u, 8u}) {
        BuiltCircuit& built = circuitOf(slots);
        BlockGenerator generator(300 + slots, 0, BlockGenerator::Start::Unowned);
        for (size_t start = 0; start < life.size(); start += slots) {
            std::vector<TxKind> block;
            for (size_t i = start; i < start + slots; ++i) block.push_back(i < life.size() ? life[i] : TxKind::Noop);
            SCOPED_TRACE(std::to_string(slots) + " slots from " + plain::txKindName(block[0]) + " at " +
                         std::to_string(start));
            expectProves(built, generator.generate(block));
        }
    }
}

TEST_F(BlockCircuitTest, WrongTransactionCountIsRefusedWithoutAssigning)
{
    BuiltCircuit& built = circuitOf(2);
    BlockGenerator generator(5);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(built.circuit->generateWitness(generator.generate({TxKind::Noop}).witness));
    EXPECT_FALSE(built.circuit->generateWitness(generator.generate({TxKind::Noop, TxKind::Noop, TxKind::Noop}).witness));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Invalid number of transactions: 1\n"), std::string::npos);
    EXPECT_NE(out.find("Invalid number of transactions: 3\n"), std::string::npos);
}

TEST_F(BlockCircuitTest, InvalidBlocksAreRefusedAndTheNextBlockProves)
{
    BuiltCircuit& built = circuitOf(2);
    // The prover's own rules refuse in the witness step blocks whose ledger
    // would come out wrong though the circuit would prove them, and blocks no
    // witness could satisfy.
    enum class Outcome { NotSatisfied, WitnessError };
    const std::map<InvalidKind, Outcome> expected = {
        {InvalidKind::BadSignature, Outcome::NotSatisfied},
        // The sender's balance after wraps below zero: the reader refuses it
        // as wider than 96 bits.
        {InvalidKind::InsufficientBalance, Outcome::WitnessError},
        {InvalidKind::WrongSibling, Outcome::WitnessError},
        {InvalidKind::FeeAboveMaxFee, Outcome::NotSatisfied},
        {InvalidKind::ExpiredValidUntil, Outcome::NotSatisfied},
        {InvalidKind::ZeroAccountId, Outcome::WitnessError},
        {InvalidKind::WrongProofLength, Outcome::WitnessError},
        // The reader refuses a value wider than its field before the circuit sees it.
        {InvalidKind::ValueTooWide, Outcome::WitnessError},
        {InvalidKind::FullWithdrawalBelowBalance, Outcome::NotSatisfied},
        {InvalidKind::ZeroWithdrawalWithAmount, Outcome::NotSatisfied},
        {InvalidKind::DepositToOtherOwner, Outcome::NotSatisfied},
        {InvalidKind::TransferToOtherOwner, Outcome::NotSatisfied},
        {InvalidKind::TransferToAddressZero, Outcome::NotSatisfied},
        // The prover's rules.
        {InvalidKind::TransferAcrossTokens, Outcome::WitnessError},
        {InvalidKind::DepositToAddressZero, Outcome::WitnessError},
        {InvalidKind::PubkeyUpdateAddressZero, Outcome::WitnessError},
        {InvalidKind::PubkeyUpdateFeeToken, Outcome::WitnessError},
        {InvalidKind::SmallOrderKey, Outcome::WitnessError},
        {InvalidKind::TimestampAtLimit, Outcome::WitnessError},
        {InvalidKind::NonceAtLimit, Outcome::WitnessError},
        {InvalidKind::OperatorNonceAtLimit, Outcome::WitnessError},
    };
    for (InvalidKind invalid : plain::allInvalidKinds()) {
        SCOPED_TRACE(plain::invalidKindName(invalid));
        // A fresh state per defect: a refused block leaves the generator's
        // trees where the circuit cannot follow.
        BlockGenerator generator(uint64_t(invalid) + 40);
        const GeneratedBlock bad = generator.generate({TxKind::Noop, TxKind::Withdrawal}, invalid);
        built.resetAssignment();
        bool refused = false;
        Outcome outcome = Outcome::NotSatisfied;
        try {
            ASSERT_TRUE(built.circuit->generateWitness(bad.witness));
            refused = !built.pb.is_satisfied();
        } catch (const std::runtime_error&) {
            refused = true;
            outcome = Outcome::WitnessError;
        }
        EXPECT_TRUE(refused);
        EXPECT_EQ(int(outcome), int(expected.at(invalid)));
    }
    // The board is assigned anew by the next block.
    BlockGenerator fresh(99);
    expectProves(built, fresh.generate({TxKind::Transfer, TxKind::Deposit}));
}

// A time stamp 2^32 above a valid one used to be read as its low 32 bits and
// proved as that other block; now the witness step refuses it.
TEST_F(BlockCircuitTest, TimeStampBeyond32BitsIsRefusedNotProvedAsItsLowBits)
{
    BuiltCircuit& built = circuitOf(1);
    const GeneratedBlock valid = BlockGenerator(25).generate({TxKind::Transfer});
    const uint64_t timestamp = valid.witness["timestamp"].get<uint64_t>();
    for (const nlohmann::json& wide : {nlohmann::json(timestamp + (uint64_t(1) << 32)),
                                       nlohmann::json(double(timestamp + (uint64_t(1) << 32)))}) {
        SCOPED_TRACE(wide.dump());
        nlohmann::json witness = valid.witness;
        witness["timestamp"] = wide;
        built.resetAssignment();
        EXPECT_THROW(built.circuit->generateWitness(witness), std::runtime_error);
    }
    expectProves(built, valid);
}

TEST_F(BlockCircuitTest, NewKeyWithoutCurvePointEndsTheWitnessWithAnError)
{
    BuiltCircuit& built = circuitOf(1);
    BlockGenerator generator(21);
    GeneratedBlock block = generator.generate({TxKind::PubkeyUpdateConditional});
    unsigned long y = 2;
    while (plain::JubjubCurve::babyJubjub().fromY(FieldT(y))) ++y;
    block.witness["tx_witness"][0]["tx"]["public_key_y"] = std::to_string(y);
    built.resetAssignment();
    bool refused = false;
    try {
        refused = !built.circuit->generateWitness(block.witness) || !built.pb.is_satisfied();
    } catch (const std::runtime_error&) {
        refused = true;
    }
    EXPECT_TRUE(refused);
}

TEST_F(BlockCircuitTest, WrongRootAfterFailsOnlyTheSatisfactionCheck)
{
    BuiltCircuit& built = circuitOf(1);
    BlockGenerator generator(23);
    GeneratedBlock block = generator.generate({TxKind::Deposit});
    block.witness["merkle_root_after"] = "12345";
    built.resetAssignment();
    ASSERT_TRUE(built.circuit->generateWitness(block.witness));
    EXPECT_FALSE(built.pb.is_satisfied());
    EXPECT_EQ(built.circuit->publicData.publicInput.index, 1u);
}

// Points of small order on the circuit's curve besides the neutral (0, 1):
// (0, -1) of order 2, the points with y = 0 of order 4, and one of order 8
// found as L times a curve point (L the prime subgroup order).
struct SmallOrderPoints {
    plain::JubjubPoint order2, order4, order8;

    SmallOrderPoints()
    {
        const plain::JubjubCurve& curve = plain::JubjubCurve::babyJubjub();
        order2 = {FieldT::zero(), -FieldT::one()};
        order4 = *curve.fromY(FieldT::zero());
        for (unsigned long y = 2;; ++y) {
            const auto point = curve.fromY(FieldT(y));
            if (!point) continue;
            order8 = curve.mul(*point, curve.subgroupOrder());
            if (curve.dbl(curve.dbl(order8)) != plain::JubjubCurve::identity()) break;
        }
    }
};

// A slot's key update made to pass the block rules: the generator's key
// updates name no owner and pay in any token.
void ownedKeyUpdate(nlohmann::json& tx)
{
    tx["address"] = "7";
    tx["fee_token_id"] = 0;
}

void setKey(nlohmann::json& tx, const plain::JubjubPoint& key)
{
    tx["public_key_x"] = plain::to_decimal(key.x);
    tx["public_key_y"] = plain::to_decimal(key.y);
}

nlohmann::json& accountABefore(nlohmann::json& block, unsigned slot)
{
    return block["tx_witness"][slot]["witness"]["account_update_from"]["account_before"];
}

// Blocks whose ledger the circuit would get wrong, or that no witness can
// satisfy, are refused while the witness is read: the error names the rule,
// the slot and the values, nothing is assigned, and the next block proves.
// The rows of the second group are accepted by the rules.
TEST_F(BlockCircuitTest, BlockRulesRefuseBeforeAnyValueIsAssigned)
{
    const SmallOrderPoints small;
    const plain::JubjubCurve& curve = plain::JubjubCurve::babyJubjub();
    ASSERT_TRUE(curve.isOnCurve(small.order4) && curve.isOnCurve(small.order8));
    ASSERT_EQ(curve.dbl(curve.dbl(curve.dbl(small.order8))), plain::JubjubCurve::identity());

    using Mutation = std::function<void(nlohmann::json& block, nlohmann::json& tx)>;
    struct Row {
        const char* name;
        TxKind kind;  // of slot 1, after a withdrawal in slot 0
        Mutation mutate;
        std::vector<std::string> refusal;  // texts of the error; empty: accepted
    };
    const Row rows[] = {
        {"transfer across tokens", TxKind::Transfer,
         [](auto&, auto& tx) { tx["token_id"] = 1; tx["fee_token_id"] = 3; tx["amount"] = "5"; },
         {"slot 1: a transfer must pay its fee in the token it sends (token_id 1, fee_token_id 3)",
          "the receiver would be credited in the fee token"}},
        {"key update fee in another token", TxKind::PubkeyUpdateConditional,
         [](auto&, auto& tx) { ownedKeyUpdate(tx); tx["fee_token_id"] = 3; tx["fee"] = "10"; },
         {"slot 1: a key update must pay its fee in token 0 (fee_token_id 3, fee 10)"}},
        {"deposit to address 0", TxKind::DepositToAddress, [](auto&, auto& tx) { tx["to_address"] = "0"; },
         {"slot 1: a deposit must name the account's owner (to_address 0)"}},
        {"key update naming address 0", TxKind::PubkeyUpdate,
         [](auto&, auto& tx) { ownedKeyUpdate(tx); tx["address"] = "0"; },
         {"slot 1: a key update must name the account's owner (address 0)"}},
        {"key of order 1", TxKind::PubkeyUpdateConditional,
         [](auto&, auto& tx) { ownedKeyUpdate(tx); setKey(tx, plain::JubjubCurve::identity()); },
         {"slot 1: a key update must not set a key of small order (public_key_x 0, public_key_y 1)"}},
        {"key of order 2", TxKind::PubkeyUpdateConditional,
         [&](auto&, auto& tx) { ownedKeyUpdate(tx); setKey(tx, small.order2); },
         {"slot 1: a key update must not set a key of small order",
          "public_key_y " + plain::to_decimal(small.order2.y)}},
        {"key of order 4", TxKind::PubkeyUpdateConditional,
         [&](auto&, auto& tx) { ownedKeyUpdate(tx); setKey(tx, small.order4); },
         {"slot 1: a key update must not set a key of small order",
          "public_key_x " + plain::to_decimal(small.order4.x)}},
        {"key of order 8", TxKind::PubkeyUpdate, [&](auto&, auto& tx) { ownedKeyUpdate(tx); setKey(tx, small.order8); },
         {"slot 1: a key update must not set a key of small order",
          "public_key_x " + plain::to_decimal(small.order8.x)}},
        {"largest timestamp", TxKind::Transfer, [](auto& block, auto&) { block["timestamp"] = 4294967295u; },
         {"block timestamp 4294967295"}},
        {"largest nonce of account A", TxKind::Transfer,
         [](auto& block, auto&) { accountABefore(block, 1)["nonce"] = 4294967295u; },
         {"slot 1: account A (account_id ", ") has nonce 4294967295"}},
        {"largest nonce of a no-op's account", TxKind::Noop,
         [](auto& block, auto&) { accountABefore(block, 1)["nonce"] = 4294967295u; },
         {"slot 1: account A (account_id 1) has nonce 4294967295"}},
        {"largest nonce of the operator", TxKind::Transfer,
         [](auto& block, auto&) { block["account_update_operator"]["account_before"]["nonce"] = 4294967295u; },
         {"block operator (account_id 2) has nonce 4294967295"}},

        {"transfer of amount 0 across tokens", TxKind::Transfer,
         [](auto&, auto& tx) { tx["token_id"] = 1; tx["fee_token_id"] = 3; tx["amount"] = "0"; }, {}},
        {"transfer in one token", TxKind::Transfer, [](auto&, auto& tx) { tx["fee_token_id"] = tx["token_id"]; }, {}},
        {"key update of fee 0 in token 5", TxKind::PubkeyUpdate,
         [](auto&, auto& tx) { ownedKeyUpdate(tx); tx["fee_token_id"] = 5; tx["fee"] = "0"; }, {}},
        {"key update paid in token 0", TxKind::PubkeyUpdate,
         [](auto&, auto& tx) { ownedKeyUpdate(tx); tx["fee"] = "10"; }, {}},
        {"key removal (0, 0)", TxKind::PubkeyUpdateConditional,
         [](auto&, auto& tx) { ownedKeyUpdate(tx); tx["public_key_x"] = "0"; tx["public_key_y"] = "0"; }, {}},
        // The circuit's own key checks refuse it.
        {"key off the curve", TxKind::PubkeyUpdateConditional,
         [](auto&, auto& tx) { ownedKeyUpdate(tx); tx["public_key_x"] = "0"; tx["public_key_y"] = "2"; }, {}},
        {"timestamp and nonces just below the largest", TxKind::Transfer,
         [](auto& block, auto&) {
             block["timestamp"] = 4294967294u;
             accountABefore(block, 0)["nonce"] = 4294967294u;
             accountABefore(block, 1)["nonce"] = 4294967294u;
             block["account_update_operator"]["account_before"]["nonce"] = 4294967294u;
         },
         {}},
        // Their unused deposit and key-update records name address 0.
        {"withdrawal and no-op by accounts without owner", TxKind::Noop, [](auto&, auto&) {}, {}},
    };

    BuiltCircuit& built = circuitOf(2);
    const GeneratedBlock next = BlockGenerator(7).generate({TxKind::Transfer, TxKind::Withdrawal});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        nlohmann::json block = BlockGenerator(60).generate({TxKind::Withdrawal, row.kind}).witness;
        nlohmann::json& tx = block["tx_witness"][1]["tx"];
        row.mutate(block, tx);
        if (row.refusal.empty()) {
            EXPECT_NO_THROW(checkBlockRules(readBlock(block)));
            continue;
        }
        built.resetAssignment();
        std::string error;
        try {
            built.circuit->generateWitness(block);
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        for (const std::string& text : row.refusal) EXPECT_NE(error.find(text), std::string::npos) << error;
        EXPECT_TRUE(std::all_of(built.pb.values.begin() + 1, built.pb.values.end(),
                                [](const FieldT& v) { return v.is_zero(); }));
        expectProves(built, next);
    }
}

TEST_F(BlockCircuitTest, MisuseIsACheckFailure)
{
    libsnark::protoboard<FieldT> pb;
    UniversalCircuit circuit(pb, "block");
    EXPECT_EQ(circuit.getBlockSize(), 0u);
    EXPECT_EQ(pb.num_inputs(), 1u);
    EXPECT_THROW(circuit.generateWitness(nlohmann::json::object()), std::logic_error);
    EXPECT_THROW(circuit.generateConstraints(0), std::logic_error);
}

TEST_F(BlockCircuitTest, SizesAndCountsArePinned)
{
    BuiltCircuit& one = circuitOf(1);
    BuiltCircuit& two = circuitOf(2);
    EXPECT_EQ(one.pb.num_inputs(), 1u);
    EXPECT_EQ(one.circuit->getBlockSize(), 1u);
    EXPECT_EQ(one.circuit->getBlockType(), 0);
    EXPECT_EQ(one.circuit->publicData.publicDataBits.size(), 608u + 544u);
    EXPECT_EQ(two.circuit->publicData.publicDataBits.size(), 608u + 2 * 544u);

    // Any change of member order or of a gadget's allocation moves these.
    EXPECT_EQ(one.pb.num_variables(), 148183u);
    EXPECT_EQ(one.pb.num_constraints(), 155837u);
    EXPECT_EQ(two.pb.num_variables(), 236445u);
    EXPECT_EQ(two.pb.num_constraints(), 246826u);
}

// Counts miss a swap of two members of equal size; the fingerprint covers
// every term of every constraint in order.
TEST_F(BlockCircuitTest, LayoutIsPinned)
{
    struct Pin {
        unsigned slots;
        const char* fingerprint;
    };
    const Pin pins[] = {
        {1, "95a6d657ab2db6b3cd7af7f3c43e1943718ce1a3dd713a71436accc3e110d371"},
        {2, "7f7ab4f8625646cdfb2122b89b3cdc4d0c0580b365f3650ce4161611bdcae8b0"},
    };
    for (const Pin& pin : pins) {
        const std::string fingerprint = layoutFingerprint(circuitOf(pin.slots).pb);
        EXPECT_EQ(fingerprint, pin.fingerprint)
            << "block circuit layout changed (" << pin.slots << " slots): fingerprint " << fingerprint
            << ", pinned " << pin.fingerprint
            << "; the keys and peers' witnesses depend on it: change the layout only on purpose, with new keys";
    }
}

TEST_F(BlockCircuitTest, OneSlotAllocatesAndConstrainsAFixedAmount)
{
    libsnark::protoboard<FieldT> pb;
    Constants constants(pb, "");
    ethsnarks::jubjub::Params params;
    VariableT root, timestamp;
    root.allocate(pb, "");
    timestamp.allocate(pb, "");
    VariableArrayT operatorId;
    operatorId.allocate(pb, 32, "");
    const size_t variablesBefore = pb.num_variables();
    const size_t constraintsBefore = pb.num_constraints();
    TransactionGadget slot(pb, params, constants, root, timestamp, operatorId, constants.zero, "tx_0");
    slot.generate_r1cs_constraints();
    EXPECT_EQ(pb.num_variables() - variablesBefore, 63246u);
    EXPECT_EQ(pb.num_constraints() - constraintsBefore, 63485u);
}

}  // namespace
}  // namespace oxel
