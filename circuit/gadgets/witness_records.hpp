#pragma once
// The witness records the tree and signature gadgets read: plain values,
// copyable, zero when new. The block witness model reads them from JSON.

#include <vector>

#include "snark/curve/field.hpp"

namespace oxel {

// One account leaf: owner, public key, nonce and the root of its balances tree.
struct AccountLeaf {
    FieldT address = FieldT::zero();
    FieldT public_key_x = FieldT::zero();
    FieldT public_key_y = FieldT::zero();
    FieldT nonce = FieldT::zero();
    FieldT balance_root = FieldT::zero();
};

// One balance leaf.
struct BalanceLeaf {
    FieldT balance = FieldT::zero();
};

// The sibling hashes of one Merkle path: leaf level first, three per level,
// in ascending child position.
struct Proof {
    std::vector<FieldT> data;
};

// One update of the accounts tree.
struct AccountUpdate {
    FieldT account_id = FieldT::zero();
    Proof proof;
    FieldT rootBefore = FieldT::zero();
    FieldT rootAfter = FieldT::zero();
    AccountLeaf before;
};

// One update of an account's balances tree.
struct BalanceUpdate {
    FieldT token_id = FieldT::zero();
    Proof proof;
    FieldT rootBefore = FieldT::zero();
    FieldT rootAfter = FieldT::zero();
    BalanceLeaf before;
    BalanceLeaf after;
};

// One EdDSA signature: the point R and the scalar s.
struct Signature {
    FieldT Rx = FieldT::zero();
    FieldT Ry = FieldT::zero();
    FieldT s = FieldT::zero();
};

}  // namespace oxel
