// The BN254 curve module in the form the libff/libsnark templates expect.
#pragma once

#include "libff/algebra/curves/public_params.hpp"
#include "snark/curve/mcl_bn128_g1.hpp"
#include "snark/curve/mcl_bn128_g2.hpp"
#include "snark/curve/mcl_bn128_gt.hpp"
#include "snark/curve/mcl_bn128_init.hpp"
#include "snark/curve/mcl_bn128_pairing.hpp"

namespace libff {

// The class holds no state: every member is a static function, a constant or a type alias.
// Templates use it only as a parameter that names the curve's fields, groups and pairing.
class mcl_bn128_pp {
public:
    using Fp_type = mcl_bn128_Fr;
    using G1_type = mcl_bn128_G1;
    using G2_type = mcl_bn128_G2;
    using G1_precomp_type = mcl_bn128_ate_G1_precomp;
    using G2_precomp_type = mcl_bn128_ate_G2_precomp;
    using Fq_type = mcl_bn128_Fq;
    using Fqe_type = mcl_bn128_Fq2;
    using Fqk_type = mcl_bn128_GT;
    using GT_type = mcl_bn128_GT;

    // Only the precomputation-based pairing declared below is offered, with no affine variant.
    static const bool has_affine_pairing = false;

    static void init_public_params();
    static mcl_bn128_GT final_exponentiation(const mcl_bn128_GT& elt);
    static mcl_bn128_ate_G1_precomp precompute_G1(const mcl_bn128_G1& P);
    static mcl_bn128_ate_G2_precomp precompute_G2(const mcl_bn128_G2& Q);
    static mcl_bn128_GT miller_loop(const mcl_bn128_ate_G1_precomp& prec_P, const mcl_bn128_ate_G2_precomp& prec_Q);
    static mcl_bn128_GT double_miller_loop(const mcl_bn128_ate_G1_precomp& prec_P1,
                                           const mcl_bn128_ate_G2_precomp& prec_Q1,
                                           const mcl_bn128_ate_G1_precomp& prec_P2,
                                           const mcl_bn128_ate_G2_precomp& prec_Q2);
    // Miller loop only, no final exponentiation.
    static mcl_bn128_GT pairing(const mcl_bn128_G1& P, const mcl_bn128_G2& Q);
    static mcl_bn128_GT reduced_pairing(const mcl_bn128_G1& P, const mcl_bn128_G2& Q);
};

}  // namespace libff
