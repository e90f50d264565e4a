// Set-up of the distinguished points and window tables.
#include "snark/curve/bn_glv.hpp"
#include "snark/curve/curve_exception.hpp"
#include <gmpxx.h>

#include "snark/curve/mcl_bn128_g1.hpp"
#include "snark/curve/mcl_bn128_constants.hpp"
#include "snark/curve/mcl_bn128_g2.hpp"
#include "snark/curve/mcl_bn128_gt.hpp"
#include "snark/curve/mcl_bn128_setup_hooks.hpp"

namespace libff {
namespace bn254_detail {

namespace {
// Lattices of the two endomorphisms; beta is the cube root of unity that matches lambda.
void init_endomorphisms()
{
    const bigint<4> lambda1("4407920970296243842393367215006156084916469457145843978461");  // 36u^3+18u^2+6u+1
    const bigint<4> lambda2("147946756881789318990833708069417712966");                     // 6u^2 = q mod r
    // Each group gets a lattice from its own eigenvalue: lambda1 for G1 and lambda2 for G2.
    build_glv_lattice(g1_lattice, lambda1);
    build_glv_lattice(g2_lattice, lambda2);
    bigint<4> third = mcl_bn128_modulus_q;
    // q is an odd prime, so its lowest limb is at least 1 and this decrement never borrows from a
    // higher limb.
    third.data[0] -= 1;  // q - 1, then / 3
    mpz_class e;
    third.to_mpz(e.get_mpz_t());
    e /= 3;
    mcl_bn128_Fq beta = mcl_bn128_Fq::one();
    // For base = 2, 3, ..., beta = base^((q-1)/3) satisfies beta^3 = base^(q-1) = 1, so beta is a
    // cube root of unity. The loop stops at the first base whose value is not 1, which leaves a
    // primitive root.
    for (long base = 2; beta == mcl_bn128_Fq::one(); ++base) beta = mcl_bn128_Fq(base) ^ bigint<4>(e.get_mpz_t());
    const mcl_bn128_G1 g = mcl_bn128_G1::G1_one();
    const mcl_bn128_G1 expected = scalar_mul<mcl_bn128_G1, 4>(g, lambda1);
    // The primitive cube roots are beta and beta^2, and only one of them makes (x, y) -> (beta x,
    // y) agree with multiplication by lambda1. Each is therefore tried on the generator by scaling
    // its X.
    for (const mcl_bn128_Fq& candidate : {beta, beta.squared()}) {
        mcl_bn128_G1 image = g;
        image.pt.X = image.pt.X * candidate;
        if (image == expected) {
            g1_endo_beta = candidate;
            return;
        }
    }
    // This is reached only when neither root reproduces lambda1 times G1_one.
    throw curve_exception("bn:initPairing");
}
}  // namespace

void init_curve_points()
{
    using Fq = mcl_bn128_Fq;
    using Fq2 = mcl_bn128_Fq2;

    // Z = 0 marks the point at infinity.
    mcl_bn128_G1::G1_zero().pt = {Fq::zero(), Fq::one(), Fq::zero()};
    // The generator (1, 2) with Z = 1 lies on y^2 = x^3 + 3, since 2^2 = 4 = 1^3 + 3.
    mcl_bn128_G1::G1_one().pt = {Fq::one(), Fq(2L), Fq::one()};
    mcl_bn128_G1::wnaf_window_table() = {10, 24, 40, 132};
    mcl_bn128_G1::fixed_base_exp_window_table() = {1,     4,     10,    25,    62, 158,    362,    807,
                                                   2090,  4460,  9280,  43303, 0,  0,      210999, 506869,
                                                   930023, 0,    0,     8350812, 21708139, 29482996};

    mcl_bn128_G2::G2_zero().pt = {Fq2::zero(), Fq2::one(), Fq2::zero()};
    mcl_bn128_G2::G2_one().pt = {
        Fq2(Fq("10857046999023057135944570762232829481370756359578518086990519993285655852781"),
            Fq("11559732032986387107991004021392285783925812861821192530917403151452391805634")),
        Fq2(Fq("8495653923123431417604973247489272438418190587263600148770280649306958101930"),
            Fq("4082367875863433681332203403145435568316851327593401208105741076214120093531")),
        Fq2::one()};
    mcl_bn128_G2::wnaf_window_table() = {7, 18, 35, 116};
    mcl_bn128_G2::fixed_base_exp_window_table() = {1,     4,      11,     26,      61,      154,    353,   772,
                                                   2026,  4399,   10493,  37055,   49929,   114503, 161445, 470648,
                                                   1059822, 0,    5450848, 5566796, 0,      33055218};

    mcl_bn128_GT::GT_one().elem = mcl_bn128_Fq12::one();
    // This runs last because it multiplies G1_one, which must already hold the generator set
    // above.
    init_endomorphisms();
}

}  // namespace bn254_detail
}  // namespace libff
