// Set-up of the distinguished points and window tables.
#include "snark/curve/mcl_bn128_g1.hpp"
#include "snark/curve/mcl_bn128_g2.hpp"
#include "snark/curve/mcl_bn128_gt.hpp"
#include "snark/curve/mcl_bn128_setup_hooks.hpp"

namespace libff {
namespace bn254_detail {

void init_curve_points()
{
    using Fq = mcl_bn128_Fq;
    using Fq2 = mcl_bn128_Fq2;

    mcl_bn128_G1::G1_zero().pt = {Fq::zero(), Fq::one(), Fq::zero()};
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
}

}  // namespace bn254_detail
}  // namespace libff
