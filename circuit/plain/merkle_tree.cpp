/*
 * Keeps sparse four-ary Poseidon trees that store only written nodes per level; every other node
 * falls back to the precomputed hash of an empty subtree of that height. MerkleTree4 holds hashes
 * only. BalancesTree and AccountsTree add maps of the raw values behind their leaves. RollupState
 * gives each account a balances tree, so a balance change flows into that account's balancesRoot
 * and then into the accounts root. Writes recompute one leaf-to-root path, and proof and
 * rootFromProof read and rebuild that same path with the same sibling order.
 */
#include "circuit/plain/merkle_tree.hpp"

#include <stdexcept>
#include <string>

#include "circuit/plain/poseidon_hashes.hpp"

namespace oxel::plain {

MerkleTree4::MerkleTree4(unsigned depth, const FieldT& emptyLeafHash)
    : depth_(depth), nodes_(depth + 1) {
    // The cap of 31 keeps numLeaves' shift 2*depth below 64 (4^31 = 2^62).
    if (depth == 0 || depth > 31)
        throw std::invalid_argument("merkle tree depth must be 1..31, got " + std::to_string(depth));
    emptyNodes_.push_back(emptyLeafHash);
    // emptyNodes_[level] is the hash of four empty children from the level below.
    for (unsigned level = 1; level <= depth; ++level) {
        const FieldT& below = emptyNodes_.back();
        emptyNodes_.push_back(hashMerkleNode(below, below, below, below));
    }
}

void MerkleTree4::checkIndex(uint64_t index) const {
    if (index >= numLeaves())
        throw std::out_of_range("leaf index " + std::to_string(index) + " outside a tree of depth " +
                                std::to_string(depth_));
}

const FieldT& MerkleTree4::node(unsigned level, uint64_t position) const {
    const auto& nodes = nodes_[level];
    const auto it = nodes.find(position);
    // An unwritten position reads as the empty-subtree hash of its level.
    return it == nodes.end() ? emptyNodes_[level] : it->second;
}

const FieldT& MerkleTree4::leafHash(uint64_t index) const {
    checkIndex(index);
    return node(0, index);
}

void MerkleTree4::setLeafHash(uint64_t index, const FieldT& leafHash) {
    checkIndex(index);
    nodes_[0][index] = leafHash;
    uint64_t position = index;
    for (unsigned level = 0; level < depth_; ++level) {
        // Clearing the two low bits gives the first of the four siblings: position 6 has siblings
        // 4..7, and its parent is at position 1.
        const uint64_t first = position & ~uint64_t(3);
        const FieldT parent = hashMerkleNode(node(level, first), node(level, first + 1),
                                             node(level, first + 2), node(level, first + 3));
        position >>= 2;
        // The parent is written after its own hash is computed, so the next level reads the fresh
        // value.
        nodes_[level + 1][position] = parent;
    }
}

std::vector<FieldT> MerkleTree4::proof(uint64_t index) const {
    checkIndex(index);
    std::vector<FieldT> siblings;
    siblings.reserve(3 * depth_);
    uint64_t position = index;
    for (unsigned level = 0; level < depth_; ++level) {
        const uint64_t first = position & ~uint64_t(3);
        for (uint64_t slot = 0; slot < 4; ++slot)
            if (first + slot != position) siblings.push_back(node(level, first + slot));
        position >>= 2;
    }
    return siblings;
}

FieldT MerkleTree4::rootFromProof(unsigned depth, uint64_t index, const FieldT& leafHash,
                                  const std::vector<FieldT>& proof) {
    if (proof.size() != 3 * size_t(depth))
        throw std::invalid_argument("merkle proof holds " + std::to_string(proof.size()) +
                                    " values, expected " + std::to_string(3 * depth));
    FieldT current = leafHash;
    for (unsigned level = 0; level < depth; ++level) {
        // slot is the base-4 digit of index at this level: index 6 is 12 in base 4, so slot 2 at
        // level 0 and slot 1 at level 1.
        const unsigned slot = (index >> (2 * level)) & 3;
        FieldT children[4];
        // s counts the proof values consumed; current fills its slot and the siblings fill the
        // other three in ascending order.
        for (unsigned k = 0, s = 0; k < 4; ++k)
            children[k] = k == slot ? current : proof[3 * level + s++];
        current = hashMerkleNode(children[0], children[1], children[2], children[3]);
    }
    return current;
}

BalancesTree::BalancesTree() : tree_(kDepth, hashBalanceLeaf(FieldT::zero())) {}

const FieldT& BalancesTree::emptyRoot() {
    // Built once from a fresh tree; it matches the root of any BalancesTree with no balance set.
    static const FieldT root = MerkleTree4(kDepth, hashBalanceLeaf(FieldT::zero())).root();
    return root;
}

FieldT BalancesTree::balance(uint64_t tokenId) const {
    // The result is discarded; leafHash throws out_of_range for a token id of 4^8 = 65536 or more.
    tree_.leafHash(tokenId);  // range check
    const auto it = balances_.find(tokenId);
    // An unset balance reads as zero, consistent with the empty leaf hash(0).
    return it == balances_.end() ? FieldT::zero() : it->second;
}

void BalancesTree::setBalance(uint64_t tokenId, const FieldT& balance) {
    // The tree is updated first, so an out-of-range id throws before balances_ changes.
    tree_.setLeafHash(tokenId, hashBalanceLeaf(balance));
    balances_[tokenId] = balance;
}

FieldT AccountValues::leafHash() const {
    return hashAccountLeaf(owner, publicKeyX, publicKeyY, nonce, balancesRoot);
}

// The empty leaf hashes default AccountValues, whose balancesRoot is the empty balances root.
AccountsTree::AccountsTree() : tree_(kDepth, AccountValues{}.leafHash()) {}

AccountValues AccountsTree::account(uint64_t accountId) const {
    tree_.leafHash(accountId);  // range check
    const auto it = accounts_.find(accountId);
    return it == accounts_.end() ? AccountValues{} : it->second;
}

void AccountsTree::setAccount(uint64_t accountId, const AccountValues& values) {
    tree_.setLeafHash(accountId, values.leafHash());
    accounts_[accountId] = values;
}

void RollupState::setAccount(uint64_t accountId, const AccountValues& values) {
    AccountValues stored = values;
    // Whatever balancesRoot the caller passes is replaced by the root of the account's current
    // balances tree.
    stored.balancesRoot = balances(accountId).root();
    accounts_.setAccount(accountId, stored);
}

const BalancesTree& RollupState::balances(uint64_t accountId) const {
    // Accounts without a tree share one static empty tree, so reading never inserts into
    // balances_.
    static const BalancesTree empty;
    const auto it = balances_.find(accountId);
    return it == balances_.end() ? empty : it->second;
}

void RollupState::stageBalance(uint64_t accountId, uint64_t tokenId, const FieldT& balance) {
    // The account id is checked before operator[] below creates a map entry.
    accounts_.account(accountId);  // range check before any change
    balances_[accountId].setBalance(tokenId, balance);
}

void RollupState::setBalance(uint64_t accountId, uint64_t tokenId, const FieldT& balance) {
    AccountValues values = accounts_.account(accountId);  // range check before any change
    BalancesTree& tree = balances_[accountId];
    tree.setBalance(tokenId, balance);
    // The account leaf is rewritten at once with the new root, unlike stageBalance.
    values.balancesRoot = tree.root();
    accounts_.setAccount(accountId, values);
}

}  // namespace oxel::plain
