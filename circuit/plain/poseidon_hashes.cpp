/*
 * Maps each rollup hash onto one ethsnarks plain Poseidon instance; the template arguments give
 * the state width t, then the full and partial round counts. Inputs pass in the listed order, so
 * reordering arguments changes every derived root, challenge and signed message hash. Most widths
 * are one more than the input count. The balance leaf is the exception: it uses the t = 5 instance
 * of the node hash for a single input.
 */
#include "circuit/plain/poseidon_hashes.hpp"

#include "snark/poseidon/poseidon_plain.hpp"

namespace oxel::plain {

FieldT hashMerkleNode(const FieldT& c0, const FieldT& c1, const FieldT& c2, const FieldT& c3) {
    // Children in ascending position, matching what MerkleTree4 and rootFromProof hash.
    return ethsnarks::poseidon_plain<5, 6, 52>({c0, c1, c2, c3});
}

FieldT hashAccountLeaf(const FieldT& owner, const FieldT& publicKeyX, const FieldT& publicKeyY,
                       const FieldT& nonce, const FieldT& balancesRoot) {
    return ethsnarks::poseidon_plain<6, 6, 52>({owner, publicKeyX, publicKeyY, nonce, balancesRoot});
}

FieldT hashBalanceLeaf(const FieldT& balance) {
    // It shares the node hash parameters but absorbs one input, so a balance leaf hash differs
    // from a node hash.
    return ethsnarks::poseidon_plain<5, 6, 52>({balance});
}

FieldT hashEddsaChallenge(const FieldT& rx, const FieldT& ry, const FieldT& ax, const FieldT& ay,
                          const FieldT& message) {
    // The same argument order that eddsaSign and eddsaVerify pass: R first, then the public key,
    // then the message.
    return ethsnarks::poseidon_plain<6, 6, 52>({rx, ry, ax, ay, message});
}

FieldT hashTransferMessage(const FieldT& accountId, const FieldT& toAddress, const FieldT& tokenId,
                           const FieldT& amount, const FieldT& feeTokenId, const FieldT& maxFee,
                           const FieldT& validUntil, const FieldT& nonce) {
    // The wider states use 53 partial rounds instead of 52.
    return ethsnarks::poseidon_plain<9, 6, 53>(
        {accountId, toAddress, tokenId, amount, feeTokenId, maxFee, validUntil, nonce});
}

FieldT hashWithdrawalMessage(const FieldT& accountId, const FieldT& tokenId, const FieldT& amount,
                             const FieldT& feeTokenId, const FieldT& maxFee, const FieldT& onchainDataHash,
                             const FieldT& validUntil, const FieldT& nonce) {
    return ethsnarks::poseidon_plain<9, 6, 53>(
        {accountId, tokenId, amount, feeTokenId, maxFee, onchainDataHash, validUntil, nonce});
}

FieldT hashPubkeyUpdateMessage(const FieldT& accountId, const FieldT& feeTokenId, const FieldT& maxFee,
                               const FieldT& publicKeyX, const FieldT& publicKeyY, const FieldT& validUntil,
                               const FieldT& nonce) {
    // The new key sits between maxFee and validUntil, so the signature covers the key being
    // installed.
    return ethsnarks::poseidon_plain<8, 6, 53>(
        {accountId, feeTokenId, maxFee, publicKeyX, publicKeyY, validUntil, nonce});
}

}  // namespace oxel::plain
