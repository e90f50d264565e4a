/*
 * Implements mcl_bn128_pp's static pairing interface by forwarding each call to the mcl_bn128 free
 * functions. pairing precomputes both points and runs one Miller loop. reduced_pairing then
 * applies final_exponentiation to that value. The Miller loops and pairings are timed with
 * matching enter_block and leave_block calls under one label each.
 */
#include "snark/curve/mcl_bn128_pp.hpp"

#include "libff/common/profiling.hpp"

namespace libff {

void mcl_bn128_pp::init_public_params() { init_mcl_bn128_params(); }

mcl_bn128_GT mcl_bn128_pp::final_exponentiation(const mcl_bn128_GT& elt)
{
    return mcl_bn128_final_exponentiation(elt);
}

mcl_bn128_ate_G1_precomp mcl_bn128_pp::precompute_G1(const mcl_bn128_G1& P)
{
    return mcl_bn128_ate_precompute_G1(P);
}

mcl_bn128_ate_G2_precomp mcl_bn128_pp::precompute_G2(const mcl_bn128_G2& Q)
{
    return mcl_bn128_ate_precompute_G2(Q);
}

mcl_bn128_GT mcl_bn128_pp::miller_loop(const mcl_bn128_ate_G1_precomp& prec_P, const mcl_bn128_ate_G2_precomp& prec_Q)
{
    enter_block("Call to miller_loop<mcl_bn128_pp>");
    // The result is held in a local so that leave_block runs after the loop and before the return.
    const mcl_bn128_GT result = mcl_bn128_ate_miller_loop(prec_P, prec_Q);
    leave_block("Call to miller_loop<mcl_bn128_pp>");
    return result;
}

mcl_bn128_GT mcl_bn128_pp::double_miller_loop(const mcl_bn128_ate_G1_precomp& prec_P1,
                                              const mcl_bn128_ate_G2_precomp& prec_Q1,
                                              const mcl_bn128_ate_G1_precomp& prec_P2,
                                              const mcl_bn128_ate_G2_precomp& prec_Q2)
{
    enter_block("Call to double_miller_loop<mcl_bn128_pp>");
    const mcl_bn128_GT result = mcl_bn128_double_ate_miller_loop(prec_P1, prec_Q1, prec_P2, prec_Q2);
    leave_block("Call to double_miller_loop<mcl_bn128_pp>");
    return result;
}

mcl_bn128_GT mcl_bn128_pp::pairing(const mcl_bn128_G1& P, const mcl_bn128_G2& Q)
{
    enter_block("Call to pairing<mcl_bn128_pp>");
    // Both precomputations are rebuilt on every call. Callers that pair the same point many times
    // can keep a precomp and call miller_loop directly.
    const mcl_bn128_ate_G1_precomp prec_P = precompute_G1(P);
    const mcl_bn128_ate_G2_precomp prec_Q = precompute_G2(Q);
    const mcl_bn128_GT result = miller_loop(prec_P, prec_Q);
    leave_block("Call to pairing<mcl_bn128_pp>");
    return result;
}

mcl_bn128_GT mcl_bn128_pp::reduced_pairing(const mcl_bn128_G1& P, const mcl_bn128_G2& Q)
{
    enter_block("Call to reduced_pairing<mcl_bn128_pp>");
    // The pairing call opens its own timed block, so the profile shows it nested inside this one.
    const mcl_bn128_GT result = final_exponentiation(pairing(P, Q));
    leave_block("Call to reduced_pairing<mcl_bn128_pp>");
    return result;
}

}  // namespace libff
