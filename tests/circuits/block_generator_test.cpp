// The block generator's records, checked outside the circuit: every Merkle
// update is proven against its roots, the seven updates of a slot and the
// slots of a block chain as the circuit chains them, and the expected public
// input is the SHA-256 of the public data shifted right by 3.

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "circuit/circuits/witness_model.hpp"
#include "circuit/plain/block_generator.hpp"
#include "circuit/plain/field_int.hpp"
#include "circuit/plain/merkle_tree.hpp"
#include "circuit/plain/poseidon_hashes.hpp"
#include "snark/curve/mcl_bn128_init.hpp"

namespace oxel {
namespace {

using namespace oxel::plain;

uint64_t index(const FieldT& v) { return to_integer(v).get_ui(); }

void expectBalanceUpdateProven(const BalanceUpdate& update)
{
    const uint64_t token = index(update.token_id);
    EXPECT_EQ(MerkleTree4::rootFromProof(8, token, hashBalanceLeaf(update.before.balance), update.proof.data),
              update.rootBefore);
    EXPECT_EQ(MerkleTree4::rootFromProof(8, token, hashBalanceLeaf(update.after.balance), update.proof.data),
              update.rootAfter);
}

void expectAccountUpdateProven(const AccountUpdate& update, const FieldT& rootBefore)
{
    const AccountLeaf& leaf = update.before;
    const FieldT hash =
        hashAccountLeaf(leaf.address, leaf.public_key_x, leaf.public_key_y, leaf.nonce, leaf.balance_root);
    EXPECT_EQ(MerkleTree4::rootFromProof(16, index(update.account_id), hash, update.proof.data), update.rootBefore);
    EXPECT_EQ(update.rootBefore, rootBefore);
}

class BlockGeneratorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { libff::init_mcl_bn128_params(); }
};

TEST_F(BlockGeneratorTest, UpdatesChainAndAreProvenAgainstTheirRoots)
{
    BlockGenerator generator(3, 10);
    for (int round = 0; round < 2; ++round) {
        const GeneratedBlock generated = generator.generate(allTxKinds());
        const Block block = readBlock(generated.witness);
        ASSERT_EQ(block.tx_witness.size(), allTxKinds().size());
        FieldT root = block.merkle_root_before;
        for (const UniversalTransaction& tx : block.tx_witness) {
            const Witness& w = tx.witness;
            expectBalanceUpdateProven(w.balance_update_from);
            expectBalanceUpdateProven(w.balance_update_fee_from);
            EXPECT_EQ(w.balance_update_from.rootBefore, w.account_update_from.before.balance_root);
            EXPECT_EQ(w.balance_update_fee_from.rootBefore, w.balance_update_from.rootAfter);
            expectAccountUpdateProven(w.account_update_from, root);
            expectBalanceUpdateProven(w.balance_update_to);
            expectAccountUpdateProven(w.account_update_to, w.account_update_from.rootAfter);
            expectBalanceUpdateProven(w.balance_update_operator);
            expectAccountUpdateProven(w.account_update_operator, w.account_update_to.rootAfter);
            root = w.account_update_operator.rootAfter;
        }
        expectAccountUpdateProven(block.account_update_operator, root);
        EXPECT_EQ(block.account_update_operator.rootAfter, block.merkle_root_after);
        EXPECT_EQ(block.account_update_operator.before.nonce, FieldT(round));
    }
}

TEST_F(BlockGeneratorTest, PublicInputIsTheShiftedDigestOfThePublicData)
{
    BlockGenerator generator(4);
    for (unsigned slots : {1u, 2u, 8u}) {
        const GeneratedBlock block = generator.generate(generator.randomKinds(slots));
        ASSERT_EQ(block.publicData.size(), 76u + 68u * slots);
        ASSERT_EQ(block.publicDataHex.size(), 2 * block.publicData.size());
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(block.publicData.data(), block.publicData.size(), digest);
        mpz_class input;
        mpz_import(input.get_mpz_t(), SHA256_DIGEST_LENGTH, 1, 1, 0, 0, digest);
        EXPECT_EQ(block.publicInput, mpz_class(input >> 3).get_str());
    }
}

TEST_F(BlockGeneratorTest, NoopSlotsPublishZeroRecords)
{
    BlockGenerator generator(5);
    const GeneratedBlock block = generator.generate({TxKind::Noop, TxKind::Noop});
    // Header of 76 bytes, then 29 + 29 and 39 + 39 zero bytes.
    for (size_t i = 76; i < block.publicData.size(); ++i) EXPECT_EQ(block.publicData[i], 0) << i;
}

TEST_F(BlockGeneratorTest, EachDefectChangesWhatItNames)
{
    BlockGenerator generator(6);
    const GeneratedBlock shortProof = generator.generate({TxKind::Noop}, InvalidKind::WrongProofLength);
    EXPECT_EQ(shortProof.witness["tx_witness"][0]["witness"]["account_update_from"]["proof"].size(), 47u);

    const GeneratedBlock zero = generator.generate({TxKind::Noop}, InvalidKind::ZeroAccountId);
    EXPECT_EQ(zero.witness["tx_witness"][0]["tx_type"], "Deposit");
    EXPECT_EQ(zero.witness["tx_witness"][0]["tx"]["account_id"], 0);

    const GeneratedBlock late = generator.generate({TxKind::Transfer}, InvalidKind::ExpiredValidUntil);
    EXPECT_EQ(late.witness["tx_witness"][0]["tx"]["valid_until"], late.witness["timestamp"]);

    const GeneratedBlock fee = generator.generate({TxKind::Withdrawal}, InvalidKind::FeeAboveMaxFee);
    const Block feeBlock = readBlock(fee.witness);
    EXPECT_EQ(feeBlock.tx_witness[0].withdrawal.fee, feeBlock.tx_witness[0].withdrawal.max_fee + FieldT::one());
}

TEST_F(BlockGeneratorTest, OwnerAndAmountRuleDefectsAreTheNamedOnes)
{
    struct Case {
        InvalidKind invalid;
        const char* type;
    };
    for (const Case& c : {Case{InvalidKind::FullWithdrawalBelowBalance, "Withdraw"},
                          Case{InvalidKind::ZeroWithdrawalWithAmount, "Withdraw"},
                          Case{InvalidKind::DepositToOtherOwner, "Deposit"},
                          Case{InvalidKind::TransferToOtherOwner, "Transfer"},
                          Case{InvalidKind::TransferToAddressZero, "Transfer"}}) {
        SCOPED_TRACE(invalidKindName(c.invalid));
        BlockGenerator generator(7);
        const GeneratedBlock generated = generator.generate({TxKind::Noop}, c.invalid);
        ASSERT_EQ(generated.witness["tx_witness"][0]["tx_type"], c.type);
        const UniversalTransaction tx = readBlock(generated.witness).tx_witness.at(0);
        const Witness& w = tx.witness;
        switch (c.invalid) {
        case InvalidKind::FullWithdrawalBelowBalance:
            EXPECT_EQ(tx.withdrawal.cond_type, FieldT(1));
            EXPECT_EQ(tx.withdrawal.amount + FieldT::one(), w.balance_update_from.before.balance);
            break;
        case InvalidKind::ZeroWithdrawalWithAmount:
            EXPECT_EQ(tx.withdrawal.cond_type, FieldT(2));
            EXPECT_EQ(tx.withdrawal.amount, FieldT::one());
            break;
        case InvalidKind::DepositToOtherOwner:
            EXPECT_FALSE(w.account_update_from.before.address.is_zero());
            EXPECT_NE(tx.deposit.to_address, w.account_update_from.before.address);
            break;
        case InvalidKind::TransferToOtherOwner:
            EXPECT_FALSE(w.account_update_to.before.address.is_zero());
            EXPECT_NE(tx.transfer.to_address, w.account_update_to.before.address);
            break;
        default:
            EXPECT_TRUE(tx.transfer.to_address.is_zero());
            EXPECT_TRUE(w.account_update_to.before.address.is_zero());
            EXPECT_EQ(tx.transfer.to_account_id, w.account_update_to.account_id);
            break;
        }
    }
}

TEST_F(BlockGeneratorTest, KindNamesRoundTrip)
{
    for (TxKind kind : allTxKinds()) EXPECT_EQ(txKindFromName(txKindName(kind)), kind);
    for (InvalidKind kind : allInvalidKinds()) EXPECT_EQ(invalidKindFromName(invalidKindName(kind)), kind);
    EXPECT_THROW(txKindFromName("swap"), std::invalid_argument);
}

}  // namespace
}  // namespace oxel
