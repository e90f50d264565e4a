#pragma once
// Poseidon round constants and mixing matrix as ethsnarks derives them:
// BLAKE2b-256 chains read little-endian and reduced mod r; one constant per
// round; a Cauchy matrix M[i][j] = 1 / (c[i] - c[t + j]).

#include <string>
#include <vector>

#include "snark/curve/field.hpp"

namespace ethsnarks {

struct PoseidonConstants {
    std::vector<FieldT> C;  // F + P round constants
    std::vector<FieldT> M;  // t * t matrix, row-major
};

// The first `count` values of the chain h_0 = blake2b32(seed), h_{i+1} =
// blake2b32(h_i), each read as a little-endian integer mod r.
std::vector<FieldT> poseidon_chain(const std::string& seed, std::size_t count);

// Constants of one parameter set, computed once per process and kept.
const PoseidonConstants& poseidon_params(unsigned t, unsigned nRoundsF, unsigned nRoundsP);

}  // namespace ethsnarks
