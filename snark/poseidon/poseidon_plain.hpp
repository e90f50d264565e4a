#pragma once
// The Poseidon permutation computed directly on field elements (no board):
// inputs fill the first state elements, the rest start at zero; every round
// adds its one constant to every element, applies x^5 (to all elements in a
// full round, to element 0 in a partial one) and mixes with M.

#include <vector>

#include "snark/curve/field.hpp"

namespace ethsnarks {

// The whole state after the last round. Requires inputs.size() <= t and an
// even number of full rounds.
std::vector<FieldT> poseidon_plain_state(unsigned t, unsigned nRoundsF, unsigned nRoundsP,
                                         const std::vector<FieldT>& inputs);

// The hash: element 0 of the final state.
FieldT poseidon_plain(unsigned t, unsigned nRoundsF, unsigned nRoundsP, const std::vector<FieldT>& inputs);

// The hash for a fixed parameter set, e.g. poseidon_plain<5, 6, 52>({a, b, c, d}).
template <unsigned t, unsigned nRoundsF, unsigned nRoundsP>
FieldT poseidon_plain(const std::vector<FieldT>& inputs) {
    return poseidon_plain(t, nRoundsF, nRoundsP, inputs);
}

}  // namespace ethsnarks
