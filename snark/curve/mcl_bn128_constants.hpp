// Internal constants of the curve module that several files read, compiled in
// (mcl_bn128_constants.cpp; the Frobenius tables are declared with the tower,
// the lattices in bn_glv.hpp).
#pragma once

#include "snark/curve/mcl_bn128_fq2.hpp"

namespace libff {
namespace bn254_detail {

// xi^((q - 1) / 3) and xi^((q - 1) / 2): the q-power Frobenius on the twist.
extern const mcl_bn128_Fq2 twist_mul_by_q_X;
extern const mcl_bn128_Fq2 twist_mul_by_q_Y;
// 1 / 2 in Fq.
extern const mcl_bn128_Fq fq_two_inv;
// Exponents of the Fq2 square root: (q - 3) / 4 and (q - 1) / 2.
extern const bigint<4> fq2_sqrt_exp_q_minus_3_over_4;
extern const bigint<4> fq2_sqrt_exp_q_minus_1_over_2;
// Cube root of unity with (beta x, y) = lambda (x, y) on G1.
extern const mcl_bn128_Fq g1_endo_beta;

}  // namespace bn254_detail
}  // namespace libff
