// Optimal ate pairing on BN254: precomputed operands, Miller loop, final exponentiation.
#pragma once

#include <iosfwd>
#include <vector>

#include "snark/curve/mcl_bn128_g1.hpp"
#include "snark/curve/mcl_bn128_g2.hpp"
#include "snark/curve/mcl_bn128_gt.hpp"

namespace libff {

struct mcl_bn128_ate_G1_precomp {
    mcl_bn128_G1 P;  // affine form of the point

    bool operator==(const mcl_bn128_ate_G1_precomp& other) const { return P == other.P; }
};

// One line of the Miller loop: (ell_0, ell_VW, ell_VV) as an Fq6; the line at P is
// ell_0 + (ell_VV * xP) v^2 + (ell_VW * yP) v w.
using mcl_bn128_ate_ell_coeffs = mcl_bn128_Fq6;

struct mcl_bn128_ate_G2_precomp {
    mcl_bn128_G2 Q;                                // the point as given
    std::vector<mcl_bn128_ate_ell_coeffs> coeffs;  // fixed count per process

    bool operator==(const mcl_bn128_ate_G2_precomp& other) const;
};

// The number of line coefficients of every G2 precomputation.
size_t mcl_bn128_ate_coeff_count();

mcl_bn128_ate_G1_precomp mcl_bn128_ate_precompute_G1(const mcl_bn128_G1& P);
mcl_bn128_ate_G2_precomp mcl_bn128_ate_precompute_G2(const mcl_bn128_G2& Q);
mcl_bn128_GT mcl_bn128_ate_miller_loop(const mcl_bn128_ate_G1_precomp& prec_P,
                                       const mcl_bn128_ate_G2_precomp& prec_Q);
mcl_bn128_GT mcl_bn128_double_ate_miller_loop(const mcl_bn128_ate_G1_precomp& prec_P1,
                                              const mcl_bn128_ate_G2_precomp& prec_Q1,
                                              const mcl_bn128_ate_G1_precomp& prec_P2,
                                              const mcl_bn128_ate_G2_precomp& prec_Q2);
mcl_bn128_GT mcl_bn128_final_exponentiation(const mcl_bn128_GT& elt);

std::ostream& operator<<(std::ostream& out, const mcl_bn128_ate_G1_precomp& p);
std::istream& operator>>(std::istream& in, mcl_bn128_ate_G1_precomp& p);
std::ostream& operator<<(std::ostream& out, const mcl_bn128_ate_G2_precomp& p);
std::istream& operator>>(std::istream& in, mcl_bn128_ate_G2_precomp& p);

}  // namespace libff
