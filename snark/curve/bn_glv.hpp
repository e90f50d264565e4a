// Two-dimensional scalar split for an efficient endomorphism (GLV): k P = k1 P + k2 phi(P)
// with k1, k2 of about 128 bits, phi(P) = lambda P. Internal to the curve module.
#pragma once

#include <cstdint>

#include "libff/algebra/curves/curve_utils.hpp"
#include "libff/algebra/fields/bigint.hpp"

namespace libff {
namespace bn254_detail {

// Lattice data of one endomorphism (compiled in).
struct glv_lattice {
    bigint<4> lambda;
    unsigned __int128 a1 = 0, b1 = 0, a2 = 0, b2 = 0;  // magnitudes of the basis (a_i + b_i lambda = 0 mod r)
    bool a1_neg = false, b1_neg = false, a2_neg = false, b2_neg = false;
    bigint<4> g1, g2;  // floor(2^256 |b2 / det|), floor(2^256 |b1 / det|)
    bool c1_neg = false, c2_neg = false;  // signs of b2 / det and -b1 / det
};

extern const glv_lattice g1_lattice;

// k = k1 + k2 lambda (mod r), |k1|, |k2| below 2^128; k below 2^256.
void glv_split(const glv_lattice& lat, const bigint<4>& k, bigint<4>& k1, bool& k1_neg, bigint<4>& k2, bool& k2_neg);

}  // namespace bn254_detail
}  // namespace libff
