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

// The messages account A signs, over its nonce before the transaction.
// Transfer: t = 9, 6 full and 53 partial rounds.
FieldT hashTransferMessage(const FieldT& accountId, const FieldT& toAddress, const FieldT& tokenId,
                           const FieldT& amount, const FieldT& feeTokenId, const FieldT& maxFee,
                           const FieldT& validUntil, const FieldT& nonce);
// Withdrawal: t = 9, 6 full and 53 partial rounds.
FieldT hashWithdrawalMessage(const FieldT& accountId, const FieldT& tokenId, const FieldT& amount,
                             const FieldT& feeTokenId, const FieldT& maxFee, const FieldT& onchainDataHash,
                             const FieldT& validUntil, const FieldT& nonce);
// Key update, over the new key: t = 8, 6 full and 53 partial rounds.
FieldT hashPubkeyUpdateMessage(const FieldT& accountId, const FieldT& feeTokenId, const FieldT& maxFee,
                               const FieldT& publicKeyX, const FieldT& publicKeyY, const FieldT& validUntil,
                               const FieldT& nonce);

}  // namespace oxel::plain
