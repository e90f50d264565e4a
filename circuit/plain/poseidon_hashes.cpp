#include "circuit/plain/poseidon_hashes.hpp"

#include "snark/poseidon/poseidon_plain.hpp"

namespace oxel::plain {

FieldT hashMerkleNode(const FieldT& c0, const FieldT& c1, const FieldT& c2, const FieldT& c3) {
    return ethsnarks::poseidon_plain<5, 6, 52>({c0, c1, c2, c3});
}

FieldT hashAccountLeaf(const FieldT& owner, const FieldT& publicKeyX, const FieldT& publicKeyY,
                       const FieldT& nonce, const FieldT& balancesRoot) {
    return ethsnarks::poseidon_plain<6, 6, 52>({owner, publicKeyX, publicKeyY, nonce, balancesRoot});
}

FieldT hashBalanceLeaf(const FieldT& balance) {
    return ethsnarks::poseidon_plain<5, 6, 52>({balance});
}

FieldT hashEddsaChallenge(const FieldT& rx, const FieldT& ry, const FieldT& ax, const FieldT& ay,
                          const FieldT& message) {
    return ethsnarks::poseidon_plain<6, 6, 52>({rx, ry, ax, ay, message});
}

}  // namespace oxel::plain
