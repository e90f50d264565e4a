#pragma once
// Sparse four-ary Poseidon Merkle trees out of circuit. Level 0 holds the leaf
// hashes; the node above children c0..c3 is Poseidon(c0, c1, c2, c3). A proof
// lists, leaf level first, the three siblings of each level in ascending child
// position, the order the update gadgets read.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "snark/curve/field.hpp"

namespace oxel::plain {

class MerkleTree4 {
public:
    // Every leaf starts as emptyLeafHash. Depth 1..31.
    MerkleTree4(unsigned depth, const FieldT& emptyLeafHash);

    unsigned depth() const { return depth_; }
    uint64_t numLeaves() const { return uint64_t(1) << (2 * depth_); }
    const FieldT& root() const { return node(depth_, 0); }

    const FieldT& leafHash(uint64_t index) const;
    // Sets one leaf hash and recomputes its path up to the root.
    void setLeafHash(uint64_t index, const FieldT& leafHash);
    // 3 * depth sibling hashes of the leaf's path.
    std::vector<FieldT> proof(uint64_t index) const;

    // The root a leaf hash reaches along a proof; throws std::invalid_argument
    // when the proof does not hold 3 * depth values.
    static FieldT rootFromProof(unsigned depth, uint64_t index, const FieldT& leafHash,
                                const std::vector<FieldT>& proof);

private:
    const FieldT& node(unsigned level, uint64_t position) const;
    void checkIndex(uint64_t index) const;

    unsigned depth_;
    std::vector<FieldT> emptyNodes_;  // per level, the hash of an all-empty subtree
    std::vector<std::unordered_map<uint64_t, FieldT>> nodes_;  // per level, the non-empty nodes
};

// The balances tree of one account: depth 8, leaves hashBalanceLeaf(balance),
// indexed by token id.
class BalancesTree {
public:
    static constexpr unsigned kDepth = 8;

    BalancesTree();

    const FieldT& root() const { return tree_.root(); }
    FieldT balance(uint64_t tokenId) const;
    void setBalance(uint64_t tokenId, const FieldT& balance);
    std::vector<FieldT> proof(uint64_t tokenId) const { return tree_.proof(tokenId); }
    const MerkleTree4& tree() const { return tree_; }

    // The root of a balances tree where every balance is 0.
    static const FieldT& emptyRoot();

private:
    MerkleTree4 tree_;
    std::unordered_map<uint64_t, FieldT> balances_;
};

// The values of one account leaf.
struct AccountValues {
    FieldT owner = FieldT::zero();
    FieldT publicKeyX = FieldT::zero();
    FieldT publicKeyY = FieldT::zero();
    FieldT nonce = FieldT::zero();
    FieldT balancesRoot = BalancesTree::emptyRoot();

    FieldT leafHash() const;
};

// The accounts tree: depth 16, leaves hashAccountLeaf of the account values,
// indexed by account id. An untouched account is AccountValues{}.
class AccountsTree {
public:
    static constexpr unsigned kDepth = 16;

    AccountsTree();

    const FieldT& root() const { return tree_.root(); }
    AccountValues account(uint64_t accountId) const;
    void setAccount(uint64_t accountId, const AccountValues& values);
    std::vector<FieldT> proof(uint64_t accountId) const { return tree_.proof(accountId); }
    const MerkleTree4& tree() const { return tree_; }

private:
    MerkleTree4 tree_;
    std::unordered_map<uint64_t, AccountValues> accounts_;
};

// Accounts with their balances trees kept in step: a balance change updates
// the account's balances root and so its leaf in the accounts tree.
class RollupState {
public:
    const FieldT& root() const { return accounts_.root(); }
    const AccountsTree& accounts() const { return accounts_; }
    AccountValues account(uint64_t accountId) const { return accounts_.account(accountId); }
    // Sets everything but the balances root, which follows the balances.
    void setAccount(uint64_t accountId, const AccountValues& values);
    const BalancesTree& balances(uint64_t accountId) const;
    void setBalance(uint64_t accountId, uint64_t tokenId, const FieldT& balance);
    // Changes the balances tree only; the account leaf keeps its balances
    // root until the next setAccount, as in a block where the account update
    // follows the balance updates.
    void stageBalance(uint64_t accountId, uint64_t tokenId, const FieldT& balance);

private:
    AccountsTree accounts_;
    std::unordered_map<uint64_t, BalancesTree> balances_;
};

}  // namespace oxel::plain
