#pragma once
// The Poseidon hashes of the rollup state and of signatures, out of circuit:
// each names the parameter set its gadget counterpart uses.

#include "snark/curve/field.hpp"

namespace oxel::plain {

// Inner node of a four-ary tree: t = 5, 6 full and 52 partial rounds.
FieldT hashMerkleNode(const FieldT& c0, const FieldT& c1, const FieldT& c2, const FieldT& c3);

// Account leaf: t = 6 over [owner, publicKeyX, publicKeyY, nonce, balancesRoot].
FieldT hashAccountLeaf(const FieldT& owner, const FieldT& publicKeyX, const FieldT& publicKeyY,
                       const FieldT& nonce, const FieldT& balancesRoot);

// Balance leaf: t = 5 over [balance].
FieldT hashBalanceLeaf(const FieldT& balance);

// EdDSA challenge: t = 6 over [R.x, R.y, A.x, A.y, M].
FieldT hashEddsaChallenge(const FieldT& rx, const FieldT& ry, const FieldT& ax, const FieldT& ay,
                          const FieldT& message);

}  // namespace oxel::plain
