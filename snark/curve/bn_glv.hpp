// Scalar multiplication through an efficient endomorphism (GLV): k P = k1 P + k2 phi(P)
// with k1, k2 of about 128 bits, phi(P) = lambda P. Internal to the curve module.
#pragma once

#include <cstdint>

#include "libff/algebra/curves/curve_utils.hpp"
#include "libff/algebra/fields/bigint.hpp"

namespace libff {
namespace bn254_detail {

// Lattice data of one endomorphism, computed by the set-up.
struct glv_lattice {
    bigint<4> lambda;
    unsigned __int128 a1 = 0, b1 = 0, a2 = 0, b2 = 0;  // magnitudes of the basis (a_i + b_i lambda = 0 mod r)
    bool a1_neg = false, b1_neg = false, a2_neg = false, b2_neg = false;
    bigint<4> g1, g2;  // floor(2^256 |b2 / det|), floor(2^256 |b1 / det|)
    bool c1_neg = false, c2_neg = false;  // signs of b2 / det and -b1 / det
};

extern glv_lattice g1_lattice;
extern glv_lattice g2_lattice;

// Builds the lattice of lambda modulo r (extended Euclid; set-up only).
void build_glv_lattice(glv_lattice& out, const bigint<4>& lambda);

// k = k1 + k2 lambda (mod r), |k1|, |k2| below 2^128; k below 2^256.
void glv_split(const glv_lattice& lat, const bigint<4>& k, bigint<4>& k1, bool& k1_neg, bigint<4>& k2, bool& k2_neg);

// k P for P whose endomorphism endo(P) = lambda P.
template <typename GroupT, typename Endo>
GroupT glv_scalar_mul(const GroupT& P, const bigint<4>& k, const glv_lattice& lat, Endo endo)
{
    constexpr unsigned w = 5;
    constexpr size_t table_size = size_t(1) << (w - 2);
    bigint<4> k1, k2;
    bool n1 = false, n2 = false;
    glv_split(lat, k, k1, n1, k2, n2);

    GroupT t1[table_size], t2[table_size];
    t1[0] = n1 ? -P : P;
    const GroupT twice = t1[0].dbl();
    for (size_t i = 1; i < table_size; ++i) t1[i] = t1[i - 1] + twice;
    for (size_t i = 0; i < table_size; ++i) {
        t2[i] = endo(t1[i]);
        if (n1 != n2) t2[i] = -t2[i];
    }
    int d1[257], d2[257];
    find_wnaf_digits(d1, k1, w);
    find_wnaf_digits(d2, k2, w);
    int top = 256;
    while (top >= 0 && d1[top] == 0 && d2[top] == 0) --top;
    GroupT result = GroupT::zero();
    for (int i = top; i >= 0; --i) {
        if (i != top) result = result.dbl();
        if (d1[i] > 0) result = result + t1[(d1[i] - 1) / 2];
        if (d1[i] < 0) result = result - t1[(-d1[i] - 1) / 2];
        if (d2[i] > 0) result = result + t2[(d2[i] - 1) / 2];
        if (d2[i] < 0) result = result - t2[(-d2[i] - 1) / 2];
    }
    return result;
}

}  // namespace bn254_detail
}  // namespace libff
