/*
 * Computes the Poseidon permutation directly on field elements. It uses the constants
 * poseidon_params also supplies to the circuit gadget. The full state after all rounds is returned
 * by poseidon_plain_state, and poseidon_plain takes element 0 as the hash.
 */
#include "snark/poseidon/poseidon_plain.hpp"

#include "lib_utils/tarvik/utils/logging.hpp"
#include "snark/poseidon/poseidon_params.hpp"

namespace ethsnarks {

std::vector<FieldT> poseidon_plain_state(unsigned t, unsigned nRoundsF, unsigned nRoundsP,
                                         const std::vector<FieldT>& inputs) {
    TVALIDATE_LE(inputs.size(), t) << "Poseidon with state width " << t << " takes at most " << t << " inputs";
    TVALIDATE_EQ(nRoundsF % 2, 0u) << "Poseidon needs an even number of full rounds";
    const PoseidonConstants& constants = poseidon_params(t, nRoundsF, nRoundsP);

    std::vector<FieldT> state(t, FieldT::zero());
    std::copy(inputs.begin(), inputs.end(), state.begin());
    std::vector<FieldT> mixed(t);
    const unsigned half = nRoundsF / 2;
    for (unsigned round = 0; round < nRoundsF + nRoundsP; ++round) {
        // The first and last half of the F rounds are full. For F = 8 and P = 57, half = 4, so
        // rounds 0–3 and 61–64 are full and rounds 4–60 are partial.
        const bool full = round < half || round >= half + nRoundsP;
        for (unsigned i = 0; i < t; ++i) {
            state[i] += constants.C[round];
            if (full || i == 0) {
                const FieldT x2 = state[i].squared();
                // x^5 is computed as (x^2)^2 * x: two squarings and one product.
                state[i] = x2.squared() * state[i];
            }
        }
        for (unsigned i = 0; i < t; ++i) {
            FieldT sum = FieldT::zero();
            // The result goes into a separate buffer because every new element reads all the old
            // ones. The swap then reuses both vectors without reallocating.
            for (unsigned j = 0; j < t; ++j) sum += constants.M[i * t + j] * state[j];
            mixed[i] = sum;
        }
        state.swap(mixed);
    }
    return state;
}

FieldT poseidon_plain(unsigned t, unsigned nRoundsF, unsigned nRoundsP, const std::vector<FieldT>& inputs) {
    return poseidon_plain_state(t, nRoundsF, nRoundsP, inputs)[0];
}

}  // namespace ethsnarks
