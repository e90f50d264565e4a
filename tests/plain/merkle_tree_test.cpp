// Sparse four-ary Poseidon trees out of circuit: roots, proofs and the
// account/balance state kept in step.

#include <gtest/gtest.h>

#include "circuit/plain/merkle_tree.hpp"
#include "circuit/plain/poseidon_hashes.hpp"
#include "snark/curve/mcl_bn128_init.hpp"

namespace oxel::plain {
namespace {

class MerkleTreeTest : public ::testing::Test {
protected:
    // mcl parameters must be initialised before Poseidon hashing in FieldT.
    static void SetUpTestSuite() { libff::init_mcl_bn128_params(); }
};

TEST_F(MerkleTreeTest, EmptyTreeRootIsTheChainOfEmptyNodes) {
    const FieldT leaf = hashBalanceLeaf(FieldT::zero());
    FieldT node = leaf;
    // The empty balance root is the zero-balance leaf hash fed four-wide into itself for eight
    // levels.
    for (int level = 0; level < 8; ++level) node = hashMerkleNode(node, node, node, node);
    EXPECT_EQ(BalancesTree().root(), node);
    EXPECT_EQ(BalancesTree::emptyRoot(), node);
}

TEST_F(MerkleTreeTest, SmallTreeMatchesHandComputation) {
    // This tree has depth 2 and 16 leaves, with zero as the default leaf hash. Leaf 6 sits under
    // parent 6/4 = 1, in slot 6%4 = 2.
    MerkleTree4 tree(2, FieldT::zero());
    tree.setLeafHash(6, FieldT(7));  // level 0 slot 2 of parent 1
    const FieldT empty1 = hashMerkleNode(FieldT::zero(), FieldT::zero(), FieldT::zero(), FieldT::zero());
    const FieldT parent1 = hashMerkleNode(FieldT::zero(), FieldT::zero(), FieldT(7), FieldT::zero());
    EXPECT_EQ(tree.root(), hashMerkleNode(empty1, parent1, empty1, empty1));
    const std::vector<FieldT> expected{FieldT::zero(), FieldT::zero(), FieldT::zero(), empty1, empty1, empty1};
    // Proofs list three siblings per level in slot order, skipping the node's own slot. Level 0
    // gives leaves 4, 5 and 7, all zero; level 1 gives parents 0, 2 and 3, each empty1.
    EXPECT_EQ(tree.proof(6), expected);
}

TEST_F(MerkleTreeTest, ProofsReachTheRootAtEverySlot) {
    // Depth 3 holds 64 leaves with default hash 1. Slot 5 is never set, so a default leaf must
    // prove as well.
    MerkleTree4 tree(3, FieldT(1));
    for (uint64_t i : {0u, 1u, 2u, 3u, 17u, 38u, 63u}) tree.setLeafHash(i, FieldT(100 + i));
    for (uint64_t i : {0u, 1u, 2u, 3u, 5u, 17u, 38u, 63u}) {
        EXPECT_EQ(MerkleTree4::rootFromProof(3, i, tree.leafHash(i), tree.proof(i)), tree.root())
            << "leaf " << i;
    }
}

TEST_F(MerkleTreeTest, RejectsBadIndicesAndProofLengths) {
    MerkleTree4 tree(2, FieldT::zero());
    // 16 equals 4^2, the first index past a depth-2 tree.
    EXPECT_THROW(tree.setLeafHash(16, FieldT(1)), std::out_of_range);
    EXPECT_THROW(tree.proof(16), std::out_of_range);
    // Depth 2 needs exactly 6 proof entries, so 5 is refused. Depth 0 is refused at construction.
    EXPECT_THROW(MerkleTree4::rootFromProof(2, 0, FieldT(1), std::vector<FieldT>(5)),
                 std::invalid_argument);
    EXPECT_THROW(MerkleTree4(0, FieldT::zero()), std::invalid_argument);
}

TEST_F(MerkleTreeTest, RollupStateKeepsBalancesRootsInStep) {
    RollupState state;
    const FieldT emptyRoot = state.root();
    AccountValues alice;
    alice.owner = FieldT(0xa11ce);
    alice.nonce = FieldT(3);
    state.setAccount(5, alice);
    // Setting a balance after the account must refresh the account's stored balances root.
    state.setBalance(5, 2, FieldT(1000));

    const AccountValues stored = state.account(5);
    EXPECT_EQ(stored.owner, alice.owner);
    EXPECT_EQ(stored.balancesRoot, state.balances(5).root());
    EXPECT_NE(stored.balancesRoot, BalancesTree::emptyRoot());
    EXPECT_EQ(state.balances(5).balance(2), FieldT(1000));
    // The account leaf hash, which includes its balances root, must prove up to the state root.
    EXPECT_EQ(MerkleTree4::rootFromProof(AccountsTree::kDepth, 5, stored.leafHash(),
                                         state.accounts().proof(5)),
              state.root());
    EXPECT_EQ(MerkleTree4::rootFromProof(BalancesTree::kDepth, 2, hashBalanceLeaf(FieldT(1000)),
                                         state.balances(5).proof(2)),
              stored.balancesRoot);

    state.setBalance(5, 2, FieldT::zero());
    state.setAccount(5, AccountValues{});
    // Zeroing the balance and resetting the account must hash the same as slots never set,
    // restoring the empty root.
    EXPECT_EQ(state.root(), emptyRoot);
}

}  // namespace
}  // namespace oxel::plain

#include "circuit/plain/state_updates.hpp"

namespace oxel::plain {
namespace {

TEST_F(MerkleTreeTest, UpdateRecordsFollowTheBlockOrder) {
    RollupState state;
    state.setBalance(3, 1, FieldT(10));
    const FieldT rootBefore = state.root();

    // The balance tree changes at once, but the accounts tree keeps the old balances root until
    // the account update runs.
    const BalanceUpdate balance = applyBalanceUpdate(state, 3, 1, FieldT(4));
    EXPECT_EQ(state.root(), rootBefore);  // the account leaf waits for its update
    EXPECT_EQ(balance.before.balance, FieldT(10));
    EXPECT_EQ(balance.rootAfter, state.balances(3).root());
    EXPECT_EQ(MerkleTree4::rootFromProof(BalancesTree::kDepth, 1, hashBalanceLeaf(FieldT(4)), balance.proof.data),
              balance.rootAfter);

    // An unchanged account update leaves the state root as it was.
    const AccountUpdate unchanged = unchangedAccountUpdate(state, 3);
    EXPECT_EQ(unchanged.rootAfter, rootBefore);

    // Re-storing the current account value pulls in the new balances root. The record's before
    // value still carries the old balances root.
    const AccountUpdate account = applyAccountUpdate(state, 3, state.account(3));
    EXPECT_EQ(account.rootBefore, rootBefore);
    EXPECT_EQ(account.before.balance_root, balance.rootBefore);
    EXPECT_EQ(account.rootAfter, state.root());
    EXPECT_EQ(state.account(3).balancesRoot, balance.rootAfter);
    // Three siblings per level, as in the six-entry depth-2 proof, puts 48 entries at sixteen
    // account levels.
    EXPECT_EQ(account.proof.data.size(), 48u);
}

}  // namespace
}  // namespace oxel::plain
