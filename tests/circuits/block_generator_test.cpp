// The block generator's records, checked outside the circuit: every Merkle
// update is proven against its roots, the seven updates of a slot and the
// slots of a block chain as the circuit chains them, and the expected public
// input is the SHA-256 of the public data shifted right by 3.

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <set>

#include "circuit/circuits/witness_model.hpp"
#include "circuit/plain/block_generator.hpp"
#include "circuit/plain/field_int.hpp"
#include "circuit/plain/jubjub.hpp"
#include "circuit/plain/merkle_tree.hpp"
#include "circuit/plain/poseidon_hashes.hpp"
#include "snark/curve/mcl_bn128_init.hpp"

namespace oxel {
namespace {

using namespace oxel::plain;

// Reads a field element as an unsigned integer through its big-integer form. The tests use it for
// account and token ids, which serve as leaf positions in the Merkle proofs and are compared with
// the generator's account constants.
uint64_t index(const FieldT& v) { return to_integer(v).get_ui(); }

// The largest 32-bit value, 2^32 - 1. Valid blocks must keep every timestamp and nonce below it,
// and the three at-limit defects set exactly this value.
const FieldT kLimit32(4294967295UL);

// A slot's type is a field element holding the enum's numeric code, so the enum is cast to long
// and lifted into the field before the comparison.
bool hasType(const UniversalTransaction& tx, TransactionType type) { return tx.tx_type == FieldT(long(type)); }

// Both roots are rebuilt from one sibling path at the token's position: the before balance must
// give rootBefore and the after balance must give rootAfter. Because the path is shared, the
// update changed only that one leaf of the balance tree.
void expectBalanceUpdateProven(const BalanceUpdate& update)
{
    const uint64_t token = index(update.token_id);
    EXPECT_EQ(MerkleTree4::rootFromProof(8, token, hashBalanceLeaf(update.before.balance), update.proof.data),
              update.rootBefore);
    EXPECT_EQ(MerkleTree4::rootFromProof(8, token, hashBalanceLeaf(update.after.balance), update.proof.data),
              update.rootAfter);
}

// Only the before leaf is hashed here, from its five fields, so rootAfter is checked indirectly.
// The caller passes the previous update's rootAfter as the expected rootBefore, and the block's
// last rootAfter must equal merkle_root_after; that second check is what ties the updates into one
// chain.
void expectAccountUpdateProven(const AccountUpdate& update, const FieldT& rootBefore)
{
    const AccountLeaf& leaf = update.before;
    const FieldT hash =
        hashAccountLeaf(leaf.address, leaf.public_key_x, leaf.public_key_y, leaf.nonce, leaf.balance_root);
    EXPECT_EQ(MerkleTree4::rootFromProof(16, index(update.account_id), hash, update.proof.data), update.rootBefore);
    EXPECT_EQ(update.rootBefore, rootBefore);
}

// The curve parameters are set once for the whole suite, before any test builds field elements or
// hashes.
class BlockGeneratorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { libff::init_mcl_bn128_params(); }
};

// One generator makes two blocks, so the second block starts from the state the first one left
// behind.
TEST_F(BlockGeneratorTest, UpdatesChainAndAreProvenAgainstTheirRoots)
{
    BlockGenerator generator(3, 10);
    for (int round = 0; round < 2; ++round) {
        const GeneratedBlock generated = generator.generate(allTxKinds());
        const Block block = readBlock(generated.witness);
        ASSERT_EQ(block.tx_witness.size(), allTxKinds().size());
        // The running account root starts at the block's root and is handed from update to update
        // in the order the circuit applies them.
        FieldT root = block.merkle_root_before;
        for (const UniversalTransaction& tx : block.tx_witness) {
            const Witness& w = tx.witness;
            // Within a slot the order is: A's balance, then A's fee balance starting where the
            // first one ended, then A's account leaf, then B's balance and account, then the
            // operator's balance and account. Each account update starts from the previous one's
            // rootAfter.
            expectBalanceUpdateProven(w.balance_update_from);
            expectBalanceUpdateProven(w.balance_update_fee_from);
            // A's two balance updates live in the tree whose root sits in A's leaf, so the first
            // one must start from that balance_root.
            EXPECT_EQ(w.balance_update_from.rootBefore, w.account_update_from.before.balance_root);
            EXPECT_EQ(w.balance_update_fee_from.rootBefore, w.balance_update_from.rootAfter);
            expectAccountUpdateProven(w.account_update_from, root);
            expectBalanceUpdateProven(w.balance_update_to);
            expectAccountUpdateProven(w.account_update_to, w.account_update_from.rootAfter);
            expectBalanceUpdateProven(w.balance_update_operator);
            expectAccountUpdateProven(w.account_update_operator, w.account_update_to.rootAfter);
            // The next slot starts from the root that this slot's operator update left.
            root = w.account_update_operator.rootAfter;
        }
        // After all slots, one more operator account update closes the block, and its result is
        // the block's final root.
        expectAccountUpdateProven(block.account_update_operator, root);
        EXPECT_EQ(block.account_update_operator.rootAfter, block.merkle_root_after);
        // The operator nonce before the closing update is 0 in the first block and 1 in the
        // second, so each block advances it by one.
        EXPECT_EQ(block.account_update_operator.before.nonce, FieldT(round));
    }
}

TEST_F(BlockGeneratorTest, PublicInputIsTheShiftedDigestOfThePublicData)
{
    BlockGenerator generator(4);
    // Three sizes check the layout's arithmetic as well as the hash. A 76-byte header plus 68
    // bytes per slot gives 144, 212 and 620 bytes for 1, 2 and 8 slots.
    for (unsigned slots : {1u, 2u, 8u}) {
        const GeneratedBlock block = generator.generate(generator.randomKinds(slots));
        ASSERT_EQ(block.publicData.size(), 76u + 68u * slots);
        // The hex text holds two characters per byte.
        ASSERT_EQ(block.publicDataHex.size(), 2 * block.publicData.size());
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(block.publicData.data(), block.publicData.size(), digest);
        mpz_class input;
        // The digest bytes are read as one big-endian integer (order 1, one-byte words). Shifting
        // it right by 3 leaves at most 253 bits, and the result is compared as a decimal string.
        mpz_import(input.get_mpz_t(), SHA256_DIGEST_LENGTH, 1, 1, 0, 0, digest);
        EXPECT_EQ(block.publicInput, mpz_class(input >> 3).get_str());
    }
}

TEST_F(BlockGeneratorTest, NoopSlotsPublishZeroRecords)
{
    BlockGenerator generator(5);
    // Two noop slots give 212 bytes in all. The streamed index names any byte after the header
    // that is not zero.
    const GeneratedBlock block = generator.generate({TxKind::Noop, TxKind::Noop});
    // Header of 76 bytes, then 29 + 29 and 39 + 39 zero bytes.
    for (size_t i = 76; i < block.publicData.size(); ++i) EXPECT_EQ(block.publicData[i], 0) << i;
}

TEST_F(BlockGeneratorTest, EachDefectChangesWhatItNames)
{
    // One generator is reused for all four blocks, so each block starts from the state the
    // previous one left.
    BlockGenerator generator(6);
    // The requested kind does not matter here: the defect only changes the length of account A's
    // proof, to 47 elements.
    const GeneratedBlock shortProof = generator.generate({TxKind::Noop}, InvalidKind::WrongProofLength);
    EXPECT_EQ(shortProof.witness["tx_witness"][0]["witness"]["account_update_from"]["proof"].size(), 47u);

    // A defect may change the slot's type: a requested noop comes out as a deposit whose
    // account_id is 0.
    const GeneratedBlock zero = generator.generate({TxKind::Noop}, InvalidKind::ZeroAccountId);
    EXPECT_EQ(zero.witness["tx_witness"][0]["tx_type"], "Deposit");
    EXPECT_EQ(zero.witness["tx_witness"][0]["tx"]["account_id"], 0);

    // The defect sets valid_until exactly equal to the block's timestamp, the boundary value.
    const GeneratedBlock late = generator.generate({TxKind::Transfer}, InvalidKind::ExpiredValidUntil);
    EXPECT_EQ(late.witness["tx_witness"][0]["tx"]["valid_until"], late.witness["timestamp"]);

    // The fee exceeds max_fee by exactly one. Both are read back through the witness reader, so
    // the comparison is between field elements.
    const GeneratedBlock fee = generator.generate({TxKind::Withdrawal}, InvalidKind::FeeAboveMaxFee);
    const Block feeBlock = readBlock(fee.witness);
    EXPECT_EQ(feeBlock.tx_witness[0].withdrawal.fee, feeBlock.tx_witness[0].withdrawal.max_fee + FieldT::one());
}

TEST_F(BlockGeneratorTest, OwnerAndAmountRuleDefectsAreTheNamedOnes)
{
    // Each case pairs a defect with the type name the slot must take, whatever kind was asked for.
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
        // A fresh generator with the same seed for each case keeps each case independent of the
        // ones before it.
        BlockGenerator generator(7);
        const GeneratedBlock generated = generator.generate({TxKind::Noop}, c.invalid);
        ASSERT_EQ(generated.witness["tx_witness"][0]["tx_type"], c.type);
        // at(0) throws if the slot list is empty, which fails the case instead of reading past the
        // end.
        const UniversalTransaction tx = readBlock(generated.witness).tx_witness.at(0);
        const Witness& w = tx.witness;
        switch (c.invalid) {
        // For the full-withdrawal case, cond_type is 1 and the amount is one less than the balance
        // A holds.
        case InvalidKind::FullWithdrawalBelowBalance:
            EXPECT_EQ(tx.withdrawal.cond_type, FieldT(1));
            EXPECT_EQ(tx.withdrawal.amount + FieldT::one(), w.balance_update_from.before.balance);
            break;
        // cond_type 2 with an amount of one instead of zero.
        case InvalidKind::ZeroWithdrawalWithAmount:
            EXPECT_EQ(tx.withdrawal.cond_type, FieldT(2));
            EXPECT_EQ(tx.withdrawal.amount, FieldT::one());
            break;
        // A's account already has an owner, and the deposit names a different one.
        case InvalidKind::DepositToOtherOwner:
            EXPECT_FALSE(w.account_update_from.before.address.is_zero());
            EXPECT_NE(tx.deposit.to_address, w.account_update_from.before.address);
            break;
        case InvalidKind::TransferToOtherOwner:
            EXPECT_FALSE(w.account_update_to.before.address.is_zero());
            EXPECT_NE(tx.transfer.to_address, w.account_update_to.before.address);
            break;
        // Only TransferToAddressZero reaches this branch. The receiver address and B's owner are
        // both zero, and the transfer names B's account.
        default:
            EXPECT_TRUE(tx.transfer.to_address.is_zero());
            EXPECT_TRUE(w.account_update_to.before.address.is_zero());
            EXPECT_EQ(tx.transfer.to_account_id, w.account_update_to.account_id);
            break;
        }
    }
}

TEST_F(BlockGeneratorTest, SameSeedSameBlock)
{
    // Both starts are covered. Two generators built alike must agree on the drawn kinds and on
    // everything they emit, across two blocks each, so the output follows from the constructor
    // arguments and the sequence of calls.
    for (auto start : {BlockGenerator::Start::Owned, BlockGenerator::Start::Unowned}) {
        BlockGenerator first(12, 8, start);
        BlockGenerator second(12, 8, start);
        for (int round = 0; round < 2; ++round) {
            const GeneratedBlock a = first.generate(first.randomKinds(6));
            const GeneratedBlock b = second.generate(second.randomKinds(6));
            EXPECT_EQ(a.witness, b.witness);
            EXPECT_EQ(a.publicDataHex, b.publicDataHex);
        }
    }
}

// From the owned start, every role of a slot is played by an account with an
// owner: the acting account (but a fresh deposit target), the receiver (but a
// fresh one), account 1 as account B of every other slot, and the operator.
TEST_F(BlockGeneratorTest, OwnedStartGivesEveryRoleAnOwner)
{
    BlockGenerator generator(8);
    const std::vector<TxKind> kinds = allTxKinds();
    const Block block = readBlock(generator.generate(kinds).witness);
    ASSERT_EQ(block.tx_witness.size(), kinds.size());
    // The operator's account already has an owner before the block's closing update.
    EXPECT_FALSE(block.account_update_operator.before.address.is_zero());
    for (size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(txKindName(kinds[i]));
        const UniversalTransaction& tx = block.tx_witness[i];
        const Witness& w = tx.witness;
        const FieldT& ownerA = w.account_update_from.before.address;
        // A is unowned only in the slot that deposits to a fresh address.
        EXPECT_EQ(ownerA.is_zero(), kinds[i] == TxKind::DepositToAddress);
        // B is unowned only in the transfer to a new account.
        EXPECT_EQ(w.account_update_to.before.address.is_zero(), kinds[i] == TxKind::TransferToNewAccount);
        EXPECT_FALSE(w.account_update_operator.before.address.is_zero());
        if (!hasType(tx, TX_TYPE_TRANSFER)) {
            // In every slot that is not a transfer, B is account 1.
            EXPECT_EQ(index(w.account_update_to.account_id), 1u);
        }
        // Deposits, key updates and transfers name the owner their account already has. The two
        // kinds that start a fresh account are the exceptions.
        if (hasType(tx, TX_TYPE_DEPOSIT) && kinds[i] != TxKind::DepositToAddress) {
            EXPECT_EQ(tx.deposit.to_address, ownerA);
        }
        if (hasType(tx, TX_TYPE_PUBKEY_UPDATE)) {
            EXPECT_EQ(tx.pubkey_update.address, ownerA);
        }
        if (hasType(tx, TX_TYPE_TRANSFER) && kinds[i] != TxKind::TransferToNewAccount) {
            EXPECT_EQ(tx.transfer.to_address, w.account_update_to.before.address);
        }
    }
    // Finds the first slot of a kind. If the kind is absent from allTxKinds(), i equals its size,
    // so at() throws instead of reading out of range.
    auto accountAOf = [&](TxKind kind) {
        const size_t i = size_t(std::find(kinds.begin(), kinds.end(), kind) - kinds.begin());
        return index(block.tx_witness.at(i).witness.account_update_from.account_id);
    };
    // The deposit to the noop account and the noop slot both act on kNoopAccount. The deposit to
    // the operator acts on kOperatorAccount.
    EXPECT_EQ(accountAOf(TxKind::DepositToNoopAccount), BlockGenerator::kNoopAccount);
    EXPECT_EQ(accountAOf(TxKind::DepositToOperator), BlockGenerator::kOperatorAccount);
    EXPECT_EQ(accountAOf(TxKind::Noop), BlockGenerator::kNoopAccount);
}

// One account from its first deposit on, in a rollup where nobody else acts:
// the deposit names its owner, the conditional key update gives it a key, and
// every later acting slot is that account's, for that owner.
TEST_F(BlockGeneratorTest, AccountLifeIsOneAccountsFromItsFirstDeposit)
{
    // With the unowned start and no other account acting, one account can be followed block by
    // block. Each generated block holds a single slot.
    BlockGenerator generator(9, 0, BlockGenerator::Start::Unowned);
    const std::vector<TxKind> life = accountLife();
    ASSERT_EQ(life.front(), TxKind::DepositToAddress);
    // The account and its owner are set by the first deposit and checked in every later slot of
    // that account.
    uint64_t account = 0;
    FieldT owner = FieldT::zero();
    // These flags track whether account 1 and the operator account have an owner yet. That decides
    // whether B's leaf and the operator's leaf are empty.
    bool accountOneOwned = false;
    bool operatorOwned = false;
    for (TxKind kind : life) {
        SCOPED_TRACE(txKindName(kind));
        const Block block = readBlock(generator.generate({kind}).witness);
        const UniversalTransaction& tx = block.tx_witness.at(0);
        const Witness& w = tx.witness;
        const uint64_t a = index(w.account_update_from.account_id);
        // Account B of a slot that is not a transfer is account 1; when the
        // slot's own deposit names its owner, B's leaf is the one A's update left.
        const bool ownedOneAfterA = accountOneOwned || kind == TxKind::DepositToNoopAccount;
        // As for account 1 above, the operator leaf is read after A's update, so this slot's own
        // deposit to the operator already counts.
        const bool ownedOperatorAfterA = operatorOwned || kind == TxKind::DepositToOperator;
        // In a transfer, B is the receiver and is empty only when it is new. Otherwise B is
        // account 1, which stays empty until some deposit gives it an owner.
        const bool emptyB = hasType(tx, TX_TYPE_TRANSFER) ? kind == TxKind::TransferToNewAccount : !ownedOneAfterA;
        EXPECT_EQ(w.account_update_to.before.address.is_zero(), emptyB);
        EXPECT_EQ(w.account_update_operator.before.address.is_zero(), !ownedOperatorAfterA);
        switch (kind) {
        // The first deposit creates the account: A is unowned before it, and the deposit's address
        // becomes the owner tracked from here on.
        case TxKind::DepositToAddress:
            EXPECT_TRUE(w.account_update_from.before.address.is_zero());
            account = a;
            owner = tx.deposit.to_address;
            EXPECT_FALSE(owner.is_zero());
            break;
        case TxKind::Deposit:
            EXPECT_FALSE(w.account_update_from.before.address.is_zero());
            EXPECT_EQ(tx.deposit.to_address, w.account_update_from.before.address);
            break;
        case TxKind::DepositToNoopAccount:
            EXPECT_EQ(a, BlockGenerator::kNoopAccount);
            EXPECT_FALSE(tx.deposit.to_address.is_zero());
            accountOneOwned = true;
            break;
        case TxKind::DepositToOperator:
            EXPECT_EQ(a, BlockGenerator::kOperatorAccount);
            EXPECT_FALSE(tx.deposit.to_address.is_zero());
            operatorOwned = true;
            break;
        case TxKind::Noop:
            EXPECT_EQ(a, BlockGenerator::kNoopAccount);
            EXPECT_EQ(w.account_update_from.before.address.is_zero(), !accountOneOwned);
            break;
        // Every other kind acts on the tracked account under its owner.
        default:
            EXPECT_EQ(a, account);
            EXPECT_EQ(w.account_update_from.before.address, owner);
            break;
        }
        // The first conditional key update, recognised by a nonce that is still zero, meets a leaf
        // with no key yet and names the same owner.
        if (kind == TxKind::PubkeyUpdateConditional && a == account && w.account_update_from.before.nonce.is_zero()) {
            EXPECT_TRUE(w.account_update_from.before.public_key_x.is_zero());
            EXPECT_TRUE(w.account_update_from.before.public_key_y.is_zero());
            EXPECT_EQ(tx.pubkey_update.address, owner);
        }
    }
    EXPECT_TRUE(accountOneOwned);
    EXPECT_TRUE(operatorOwned);
    // After account 1 and the operator took owners, a slot of every type.
    std::set<std::string> typesAfter;
    // Everything after the deposit to the operator must cover the five type names. The set keeps
    // each name once, so repeated kinds do not matter.
    auto it = std::find(life.begin(), life.end(), TxKind::DepositToOperator);
    for (++it; it != life.end(); ++it) typesAfter.insert(txKindName(*it));
    for (const char* name : {"noop", "deposit", "transfer", "withdrawal", "pubkey-update"})
        EXPECT_EQ(typesAfter.count(name), 1u) << name;
}

// Whatever the mix, valid blocks never hold what the prover refuses: a
// transfer across tokens, a key update paying a fee in a token other than 0,
// an owner of address 0, a key of small order, or a counter at its limit.
TEST_F(BlockGeneratorTest, ValidBlocksHoldNothingTheProverRefuses)
{
    // The curve is used to check that no published key is of small order.
    const JubjubCurve& curve = JubjubCurve::babyJubjub();
    for (auto start : {BlockGenerator::Start::Owned, BlockGenerator::Start::Unowned}) {
        // For each start, one generator builds all six blocks in turn. Later blocks therefore meet
        // the balances, nonces and owners that earlier ones left.
        BlockGenerator generator(10, 6, start);
        std::vector<std::vector<TxKind>> blocks = {allTxKinds(), accountLife()};
        for (int round = 0; round < 4; ++round) blocks.push_back(generator.randomKinds(12));
        for (const auto& kinds : blocks) {
            const Block block = readBlock(generator.generate(kinds).witness);
            // The timestamp and the operator nonce must stay below 2^32 - 1 even after several
            // blocks.
            EXPECT_NE(block.timestamp, kLimit32);
            EXPECT_NE(block.account_update_operator.before.nonce, kLimit32);
            for (size_t i = 0; i < kinds.size(); ++i) {
                SCOPED_TRACE(std::string(txKindName(kinds[i])) + " in slot " + std::to_string(i));
                const UniversalTransaction& tx = block.tx_witness[i];
                EXPECT_NE(tx.witness.account_update_from.before.nonce, kLimit32);
                if (hasType(tx, TX_TYPE_TRANSFER)) {
                    // A transfer may use two tokens only when it moves nothing; otherwise its
                    // token and fee token must match.
                    EXPECT_TRUE(tx.transfer.token_id == tx.transfer.fee_token_id || tx.transfer.amount.is_zero());
                }
                if (hasType(tx, TX_TYPE_DEPOSIT)) {
                    EXPECT_FALSE(tx.deposit.to_address.is_zero());
                }
                if (hasType(tx, TX_TYPE_PUBKEY_UPDATE)) {
                    const PubkeyUpdate& u = tx.pubkey_update;
                    EXPECT_FALSE(u.address.is_zero());
                    // A key update either pays in token 0 or pays nothing.
                    EXPECT_TRUE(u.fee_token_id.is_zero() || u.fee.is_zero());
                    EXPECT_FALSE(curve.isLowOrder({u.public_key_x, u.public_key_y}));
                }
            }
        }
    }
}

// The defects the prover refuses before the circuit sees them, read from the
// document itself.
TEST_F(BlockGeneratorTest, RefusedDefectsAreTheNamedOnes)
{
    const JubjubCurve& curve = JubjubCurve::babyJubjub();
    // Values are read straight from the JSON: a string as a decimal field element and a number as
    // long.
    auto field = [](const nlohmann::json& v) { return v.is_string() ? field_from_decimal(v.get<std::string>()) : FieldT(v.get<long>()); };
    struct Case {
        InvalidKind invalid;
        const char* type;
    };
    for (const Case& c : {Case{InvalidKind::TransferAcrossTokens, "Transfer"},
                          Case{InvalidKind::DepositToAddressZero, "Deposit"},
                          Case{InvalidKind::PubkeyUpdateAddressZero, "PubkeyUpdate"},
                          Case{InvalidKind::PubkeyUpdateFeeToken, "PubkeyUpdate"},
                          Case{InvalidKind::SmallOrderKey, "PubkeyUpdate"},
                          Case{InvalidKind::TimestampAtLimit, "Noop"},
                          Case{InvalidKind::NonceAtLimit, "Noop"},
                          Case{InvalidKind::OperatorNonceAtLimit, "Noop"}}) {
        SCOPED_TRACE(invalidKindName(c.invalid));
        // Each case starts from a fresh generator with the same seed and asks for one noop slot,
        // which the defect turns into the named type.
        BlockGenerator generator(13);
        const nlohmann::json doc = generator.generate({TxKind::Noop}, c.invalid).witness;
        const nlohmann::json& slot = doc["tx_witness"][0];
        ASSERT_EQ(slot["tx_type"], c.type);
        // A slot without tx reads as an empty object. value() returns a copy, and binding it to a
        // const reference keeps that copy alive for the loop body.
        const nlohmann::json& tx = slot.value("tx", nlohmann::json::object());
        const nlohmann::json& w = slot["witness"];
        switch (c.invalid) {
        // Different tokens together with a non-zero amount, a combination that valid blocks never
        // hold.
        case InvalidKind::TransferAcrossTokens:
            EXPECT_NE(tx["token_id"], tx["fee_token_id"]);
            EXPECT_FALSE(field(tx["amount"]).is_zero());
            break;
        case InvalidKind::DepositToAddressZero:
            EXPECT_TRUE(field(tx["to_address"]).is_zero());
            break;
        case InvalidKind::PubkeyUpdateAddressZero:
            EXPECT_TRUE(field(tx["address"]).is_zero());
            break;
        case InvalidKind::PubkeyUpdateFeeToken:
            EXPECT_NE(tx["fee_token_id"], 0);
            EXPECT_FALSE(field(tx["fee"]).is_zero());
            break;
        // The key is a real curve point of small order and not the point (0, 0). It is refused for
        // its order, not for lying off the curve or being zero.
        case InvalidKind::SmallOrderKey: {
            const JubjubPoint key{field(tx["public_key_x"]), field(tx["public_key_y"])};
            EXPECT_TRUE(curve.isOnCurve(key));
            EXPECT_TRUE(curve.isLowOrder(key));
            EXPECT_FALSE(key.x.is_zero() && key.y.is_zero());
            break;
        }
        case InvalidKind::TimestampAtLimit:
            EXPECT_EQ(doc["timestamp"], 4294967295UL);
            break;
        // The nonce defect sits on the noop account, which is A of the noop slot.
        case InvalidKind::NonceAtLimit:
            EXPECT_EQ(w["account_update_from"]["account_id"], BlockGenerator::kNoopAccount);
            EXPECT_EQ(w["account_update_from"]["account_before"]["nonce"], 4294967295UL);
            break;
        default:
            EXPECT_EQ(doc["account_update_operator"]["account_before"]["nonce"], 4294967295UL);
            break;
        }
    }
}

// Every defect is made whatever the slots around it, as oxel_blockgen draws
// them: seed 2 with 8 slots once put a key of small order on an account a
// conditional update gives its first key, which has no secret to keep.
TEST_F(BlockGeneratorTest, EveryDefectIsMadeWhateverTheMix)
{
    // The mix from the comment above, a transfer to a new account followed by a conditional key
    // update, must keep slot 1 a key update with cond_type 3 while carrying the small-order
    // defect.
    const GeneratedBlock first =
        BlockGenerator(13).generate({TxKind::TransferToNewAccount, TxKind::PubkeyUpdateConditional},
                                    InvalidKind::SmallOrderKey);
    EXPECT_EQ(first.witness["tx_witness"][1]["tx_type"], "PubkeyUpdate");
    EXPECT_EQ(first.witness["tx_witness"][1]["tx"]["cond_type"], 3);
    // Each defect is made in 2- and 8-slot blocks for seeds 1 to 3, six blocks per defect. A
    // failure to make one shows as an exception.
    for (InvalidKind invalid : allInvalidKinds()) {
        for (unsigned slots : {2u, 8u}) {
            for (uint64_t seed : {1, 2, 3}) {
                SCOPED_TRACE(std::string(invalidKindName(invalid)) + ", " + std::to_string(slots) + " slots, seed " +
                             std::to_string(seed));
                // oxel_blockgen --slots <slots> --seed <seed> --invalid <kind>
                BlockGenerator generator(seed, 8 + slots / 2);
                // The kinds are drawn by the same generator that then makes the block, as the
                // command line above does.
                const std::vector<TxKind> kinds = generator.randomKinds(slots);
                EXPECT_NO_THROW(generator.generate(kinds, invalid));
            }
        }
    }
}

TEST_F(BlockGeneratorTest, KindNamesRoundTrip)
{
    // Names convert both ways for every kind and defect, and an unknown name throws
    // invalid_argument.
    for (TxKind kind : allTxKinds()) EXPECT_EQ(txKindFromName(txKindName(kind)), kind);
    for (InvalidKind kind : allInvalidKinds()) EXPECT_EQ(invalidKindFromName(invalidKindName(kind)), kind);
    EXPECT_THROW(txKindFromName("swap"), std::invalid_argument);
}

}  // namespace
}  // namespace oxel
