// Pairing: known value, bilinearity, order, Miller-loop variants, GT members.
#include "curve_fixture.hpp"

namespace {

using libff::mcl_bn128_Fr;
using libff::mcl_bn128_G1;
using libff::mcl_bn128_G2;
using libff::mcl_bn128_GT;
using pp = libff::mcl_bn128_pp;

class Pairing : public CurveTest {};

std::vector<std::string> components(const mcl_bn128_GT& e)
{
    // Reads the GT element as twelve consecutive Fq values in storage order and prints each in
    // decimal. The expected list below follows that order.
    const auto* c = reinterpret_cast<const libff::mcl_bn128_Fq*>(&e.elem);
    std::vector<std::string> out;
    for (int i = 0; i < 12; ++i) out.push_back(c[i].as_bigint().to_decimal());
    return out;
}

TEST_F(Pairing, GeneratorsGiveTheKnownValue)
{
    // e(G1, G2) with the final exponent 2u(6u^2 + 3u + 1)(q^12 - 1)/r
    const std::vector<std::string> expected = {
        "17264119758069723980713015158403419364912226240334615592005620718956030922389",
        "1300711225518851207585954685848229181392358478699795190245709208408267917898",
        "8894217292938489450175280157304813535227569267786222825147475294561798790624",
        "1829859855596098509359522796979920150769875799037311140071969971193843357227",
        "4968700049505451466697923764727215585075098085662966862137174841375779106779",
        "12814315002058128940449527172080950701976819591738376253772993495204862218736",
        "4233474252585134102088637248223601499779641130562251948384759786370563844606",
        "9420544134055737381096389798327244442442230840902787283326002357297404128074",
        "13457906610892676317612909831857663099224588803620954529514857102808143524905",
        "5122435115068592725432309312491733755581898052459744089947319066829791570839",
        "8891987925005301465158626530377582234132838601606565363865129986128301774627",
        "440796048150724096437130979851431985500142692666486515369083499585648077975"};
    // Uses the fixed generators, so this value does not depend on random input.
    EXPECT_EQ(components(pp::reduced_pairing(mcl_bn128_G1::one(), mcl_bn128_G2::one())), expected);
}

TEST_F(Pairing, OrderAndIdentity)
{
    const mcl_bn128_GT e = pp::reduced_pairing(mcl_bn128_G1::one(), mcl_bn128_G2::one());
    EXPECT_NE(e, mcl_bn128_GT::one());
    // Raising e to r gives one, which shows e lies in the order-r subgroup.
    EXPECT_EQ(e ^ libff::mcl_bn128_modulus_r, mcl_bn128_GT::one());
    // Within that subgroup the unitary inverse is the true inverse, so the product is one.
    EXPECT_EQ(e * e.unitary_inverse(), mcl_bn128_GT::one());
    // pairing omits the final exponentiation, so its raw Miller-loop output differs from the
    // reduced value.
    EXPECT_NE(pp::pairing(mcl_bn128_G1::one(), mcl_bn128_G2::one()), e);
    // A default-constructed GT is not the multiplicative identity.
    EXPECT_NE(mcl_bn128_GT(), mcl_bn128_GT::GT_one());
    // A zero point on either side gives the identity.
    EXPECT_EQ(pp::reduced_pairing(mcl_bn128_G1::zero(), mcl_bn128_G2::one()), mcl_bn128_GT::one());
    EXPECT_EQ(pp::reduced_pairing(mcl_bn128_G1::one(), mcl_bn128_G2::zero()), mcl_bn128_GT::one());
}

TEST_F(Pairing, Bilinearity)
{
    const mcl_bn128_G1 P = mcl_bn128_G1::one();
    const mcl_bn128_G2 Q = mcl_bn128_G2::one();
    const mcl_bn128_GT e = pp::reduced_pairing(P, Q);
    EXPECT_EQ(pp::reduced_pairing(P.dbl(), Q), pp::reduced_pairing(P, Q.dbl()));
    EXPECT_EQ(pp::reduced_pairing(P.dbl(), Q), e * e);
    const mcl_bn128_Fr a = mcl_bn128_Fr::random_element(), b = mcl_bn128_Fr::random_element();
    // a and b are random, so this check uses different scalars on each run.
    EXPECT_EQ(pp::reduced_pairing(a * P, b * Q), e ^ (a * b).as_bigint());
    // Jacobian (non-affine) operands
    EXPECT_EQ(pp::reduced_pairing(P.dbl() + P, Q.dbl() + Q), e ^ libff::bigint<1>(9UL));
}

TEST_F(Pairing, DoubleMillerLoopIsTheProduct)
{
    const mcl_bn128_G1 P1 = mcl_bn128_G1::random_element(), P2 = mcl_bn128_G1::random_element();
    const mcl_bn128_G2 Q1 = mcl_bn128_G2::random_element(), Q2 = mcl_bn128_G2::random_element();
    // Two Miller loops multiplied inside one call, then a single final exponentiation, must equal
    // the product of two separately reduced pairings.
    const mcl_bn128_GT both = pp::final_exponentiation(
        pp::double_miller_loop(pp::precompute_G1(P1), pp::precompute_G2(Q1), pp::precompute_G1(P2), pp::precompute_G2(Q2)));
    EXPECT_EQ(both, pp::reduced_pairing(P1, Q1) * pp::reduced_pairing(P2, Q2));
    // e(P, Q) * e(-P, Q) = 1, the form of a verifier's check
    const mcl_bn128_GT check = pp::final_exponentiation(
        pp::double_miller_loop(pp::precompute_G1(P1), pp::precompute_G2(Q1), pp::precompute_G1(-P1), pp::precompute_G2(Q1)));
    EXPECT_EQ(check, mcl_bn128_GT::one());
}

TEST_F(Pairing, CyclotomicSquaringMatchesSquaring)
{
    const mcl_bn128_GT e = pp::reduced_pairing(mcl_bn128_G1::random_element(), mcl_bn128_G2::one());
    // Cyclotomic squaring is checked only on an output of reduced_pairing, which is where this
    // test takes e from.
    EXPECT_EQ(e.elem.cyclotomic_squared(), e.elem.squared());
}

TEST_F(Pairing, PrecomputationEquality)
{
    const auto a = pp::precompute_G2(mcl_bn128_G2::one());
    const auto b = pp::precompute_G2(mcl_bn128_G2::one());
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == pp::precompute_G2(mcl_bn128_G2::one().dbl()));
    // A G2 precomputation holds exactly the number of line coefficients the library reports.
    EXPECT_EQ(a.coeffs.size(), libff::mcl_bn128_ate_coeff_count());
    EXPECT_TRUE(pp::precompute_G1(mcl_bn128_G1::one().dbl()) == pp::precompute_G1(mcl_bn128_G1::one().dbl()));
    // The G1 precomputation stores P in normalised form even when built from the non-affine point
    // 2G.
    EXPECT_TRUE(pp::precompute_G1(mcl_bn128_G1::one().dbl()).P.is_special());
}

}  // namespace
