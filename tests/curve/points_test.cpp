// G1 and G2 members: distinguished points, group law, normalisation, text forms.
#include <iostream>
#include <sstream>

#include "curve_fixture.hpp"

namespace {

using libff::mcl_bn128_Fq;
using libff::mcl_bn128_Fq2;
using libff::mcl_bn128_Fr;
using libff::mcl_bn128_G1;
using libff::mcl_bn128_G2;

template <typename G>
class PointTest : public CurveTest {};
using PointTypes = ::testing::Types<mcl_bn128_G1, mcl_bn128_G2>;
TYPED_TEST_SUITE(PointTest, PointTypes);

TYPED_TEST(PointTest, DistinguishedPoints)
{
    using G = TypeParam;
    // A default-constructed point is the point at infinity, but its stored coordinates differ from
    // those of zero(). Equality compares points, not raw coordinates.
    const G def;
    EXPECT_TRUE(def.is_zero());
    EXPECT_EQ(def, G::zero());  // stored Y differ (0 and 1), same point
    EXPECT_NE(def.pt.Y, G::zero().pt.Y);
    EXPECT_TRUE(G::one().is_well_formed());
    // one() is stored normalised. A doubled point is not (see NormalisationKeepsThePoint).
    EXPECT_TRUE(G::one().is_special());
    EXPECT_FALSE(G::one().is_zero());
    EXPECT_TRUE(G::zero().is_special());
}

TYPED_TEST(PointTest, GroupLaw)
{
    using G = TypeParam;
    const G g = G::one();
    const G two = g.dbl();
    EXPECT_EQ(g + g, two);
    // Every addition form (operator+, mixed_add, add, gpu_add) must agree with dbl when both
    // operands are the same point.
    EXPECT_EQ(g.mixed_add(g), two);
    EXPECT_EQ(g.add(g), two);
    EXPECT_EQ(g.gpu_add(g), two);
    EXPECT_TRUE((g - g).is_zero());
    EXPECT_TRUE((g + (-g)).is_zero());
    EXPECT_EQ(g + G::zero(), g);
    EXPECT_EQ(G::zero() + g, g);
    EXPECT_TRUE(G::zero().dbl().is_zero());
    const G neg_zero = -G::zero();
    // Negating zero() yields all-zero coordinates rather than zero()'s own stored form.
    EXPECT_TRUE(neg_zero.pt.X.is_zero() && neg_zero.pt.Y.is_zero() && neg_zero.pt.Z.is_zero());
    const G three = two + g;
    EXPECT_EQ(three, g + two);
    EXPECT_EQ(three.mixed_add(g), two.dbl());
    EXPECT_EQ(two.mixed_add(three), (g.dbl() + g) + two);  // non-affine operand of mixed_add
    EXPECT_TRUE(three.is_well_formed());
    // Multiplying by the group order r sends the generator to zero.
    EXPECT_EQ(libff::mcl_bn128_modulus_r * g, G::zero());
    EXPECT_EQ(mcl_bn128_Fr(5L) * g, two.dbl() + g);
    // Fr(-1) is r - 1, so the product is the negation of g.
    EXPECT_EQ(mcl_bn128_Fr(-1L) * g, -g);
    EXPECT_EQ(libff::bigint<4>(0UL) * g, G::zero());
    for (int i = 0; i < 5; ++i) {
        const mcl_bn128_Fr a = mcl_bn128_Fr::random_element(), b = mcl_bn128_Fr::random_element();
        // Five random pairs check distributivity and associativity of scalar multiplication. These
        // pairs change from run to run.
        EXPECT_EQ(a * g + b * g, (a + b) * g);
        EXPECT_EQ(a * (b * g), (a * b) * g);
    }
}

TYPED_TEST(PointTest, NormalisationKeepsThePoint)
{
    using G = TypeParam;
    const G two = G::one().dbl();
    G n = two;
    // A doubled point carries a Z other than one until it is normalised.
    EXPECT_FALSE(n.is_special());
    n.to_affine_coordinates();
    EXPECT_TRUE(n.is_special());
    EXPECT_EQ(n.pt.Z, decltype(n.pt.Z)::one());
    EXPECT_EQ(n, two);
    G z = G::zero();
    z.to_special();
    // Normalising zero leaves Y exactly as zero() stores it.
    EXPECT_EQ(z.pt.Y, G::zero().pt.Y);

    // Every input is nonzero: 2G, 5G and a random point, which WellFormedness shows is not zero.
    std::vector<G> v = {two, two.dbl() + G::one(), G::random_element()};
    std::vector<G> w = v;
    // The batch normalisation must give the same stored X, Y and Z as normalising each point on
    // its own.
    G::batch_to_special_all_non_zeros(w);
    for (size_t i = 0; i < v.size(); ++i) {
        G single = v[i];
        single.to_affine_coordinates();
        EXPECT_EQ(w[i].pt.X, single.pt.X);
        EXPECT_EQ(w[i].pt.Y, single.pt.Y);
        EXPECT_EQ(w[i].pt.Z, single.pt.Z);
    }
    std::vector<G> empty;
    // An empty vector is accepted and left empty.
    G::batch_to_special_all_non_zeros(empty);
    EXPECT_TRUE(empty.empty());
}

TYPED_TEST(PointTest, WellFormedness)
{
    using G = TypeParam;
    G bad;
    // Setting X = Y = Z = 1 gives coordinates that do not satisfy the curve equation.
    bad.pt.X = decltype(bad.pt.X)::one();
    bad.pt.Y = decltype(bad.pt.X)::one();
    bad.pt.Z = decltype(bad.pt.X)::one();
    EXPECT_FALSE(bad.is_well_formed());
    // The default (infinity) point counts as well formed.
    EXPECT_TRUE(G().is_well_formed());
    const G r = G::random_element();
    EXPECT_TRUE(r.is_well_formed());
    EXPECT_FALSE(r.is_zero());
    EXPECT_EQ(G::size_in_bits(), 255u);
    EXPECT_EQ(G::order(), libff::mcl_bn128_modulus_r);
    EXPECT_EQ(G::base_field_char(), libff::mcl_bn128_modulus_q);
}

class G1Test : public CurveTest {};

TEST_F(G1Test, KnownDouble)
{
    mcl_bn128_G1 two = mcl_bn128_G1::one().dbl();
    two.to_affine_coordinates();
    EXPECT_EQ(two.pt.X.as_bigint().to_decimal(),
              "1368015179489954701390400359078579693043519447331113978918064868415326638035");
    EXPECT_EQ(two.pt.Y.as_bigint().to_decimal(),
              "9918110051302171585080402603319702774565515993150576347155970296011118125764");
}

TEST_F(G1Test, TextConstructor)
{
    EXPECT_EQ(mcl_bn128_G1("1", "2", "1"), mcl_bn128_G1::one());
    // Decimal, 0x and 0b forms are accepted, and a leading minus sign negates the value.
    EXPECT_EQ(mcl_bn128_G1("0x1", "0x2", "0x1"), mcl_bn128_G1::one());
    EXPECT_EQ(mcl_bn128_G1("0b1", "0b10", "1"), mcl_bn128_G1::one());
    const mcl_bn128_G1 neg("1", "-2", "1");
    EXPECT_EQ(neg, -mcl_bn128_G1::one());
    const std::string q = "21888242871839275222246405745257275088696311157297823662689037894645226208583";
    // Only the Y string varies. The rejected inputs are q itself (not below q), an empty string, a
    // stray letter, a bare prefix, a leading space and a non-hex digit. Each must throw
    // curve_exception with the same message.
    for (const std::string& bad : {q, std::string(""), std::string("12z"), std::string("0x"), std::string(" 1"),
                                   std::string("0xg")}) {
        try {
            mcl_bn128_G1("1", bad, "1");
            FAIL() << bad;
        } catch (const libff::curve_exception& e) {
            EXPECT_STREQ(e.what(), "fp:load:0");
        }
    }
}

TEST_F(G1Test, Print)
{
    std::ostringstream captured;
    // Sends std::cout into a string buffer so the printed lines can be compared. The old buffer is
    // restored before parsing.
    auto* old = std::cout.rdbuf(captured.rdbuf());
    mcl_bn128_G1::one().print();
    mcl_bn128_G1::zero().print();
    (mcl_bn128_G1::one() + mcl_bn128_G1::zero()).dbl().print_coordinates();
    // The point printers follow the stream's format flags, so "10" prints as 0xa. The flags are
    // reset before std::cout is handed back.
    std::cout << std::hex << std::showbase;
    mcl_bn128_G1("10", "2", "1").print_coordinates();
    std::cout << std::dec << std::noshowbase;
    std::cout.rdbuf(old);
    std::istringstream lines(captured.str());
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "(1 : 2 : 1)");
    std::getline(lines, line);
    EXPECT_EQ(line, "O");
    std::getline(lines, line);
    EXPECT_EQ(line.back(), ')');
    EXPECT_EQ(line.find(" : 1)"), std::string::npos);  // stored Z of a doubling is 4, not 1
    std::getline(lines, line);
    EXPECT_EQ(line, "(0xa : 0x2 : 0x1)");
}

class G2Test : public CurveTest {};

TEST_F(G2Test, GeneratorAndTwist)
{
    const mcl_bn128_G2 g = mcl_bn128_G2::one();
    // b' = 3 / (9 + i)
    EXPECT_EQ(libff::mcl_bn128_twist_coeff_b * mcl_bn128_Fq2(mcl_bn128_Fq(9L), mcl_bn128_Fq(1L)),
              mcl_bn128_Fq2(mcl_bn128_Fq(3L), mcl_bn128_Fq()));
    const mcl_bn128_Fq2 lhs = g.pt.Y.squared();
    const mcl_bn128_Fq2 rhs = g.pt.X.squared() * g.pt.X + libff::mcl_bn128_twist_coeff_b;
    // The affine equation applies to the stored coordinates only because Z is one here. t below
    // confirms this with Z = 1 + 0i.
    EXPECT_EQ(lhs, rhs);
    const mcl_bn128_G2 t("10857046999023057135944570762232829481370756359578518086990519993285655852781",
                         "11559732032986387107991004021392285783925812861821192530917403151452391805634",
                         "8495653923123431417604973247489272438418190587263600148770280649306958101930",
                         "4082367875863433681332203403145435568316851327593401208105741076214120093531", "1", "0");
    EXPECT_EQ(t, g);
}

TEST_F(G2Test, Print)
{
    std::ostringstream captured;
    auto* old = std::cout.rdbuf(captured.rdbuf());
    mcl_bn128_G2("1", "2", "3", "4", "1", "0").print_coordinates();
    mcl_bn128_G2::zero().print();
    std::cout.rdbuf(old);
    EXPECT_EQ(captured.str(), "(1 2 : 3 4 : 1 0)\nO\n");
}

TEST_F(G2Test, SquareRootInFq2)
{
    for (int i = 0; i < 10; ++i) {
        const mcl_bn128_Fq2 a = mcl_bn128_Fq2::random_element();
        const mcl_bn128_Fq2 s = mcl_bn128_G2::sqrt(a.squared());
        // A square root may come out with either sign, so both a and -a are accepted.
        EXPECT_TRUE(s == a || s == -a);
    }
    EXPECT_TRUE(mcl_bn128_Fq2::zero().sqrt().is_zero());
    // xi = 9 + i is a non-residue: the result is zero, and the call ends
    const mcl_bn128_Fq2 xi(mcl_bn128_Fq(9L), mcl_bn128_Fq(1L));
    EXPECT_FALSE(xi.is_square());
    EXPECT_TRUE(xi.sqrt().is_zero());
    // The G1 square root works over Fq and, like the G2 one, may return either sign.
    const mcl_bn128_Fq m = mcl_bn128_G1::sqrt(mcl_bn128_Fq(4L));
    EXPECT_TRUE(m == mcl_bn128_Fq(2L) || m == -mcl_bn128_Fq(2L));
}

}  // namespace

namespace {

TYPED_TEST(PointTest, EndomorphismMultiplicationMatchesDoubleAndAdd)
{
    using G = TypeParam;
    const G P = G::random_element();
    libff::bigint<4> all_ones;
    // all_ones exceeds r, so this case covers a scalar that is not reduced.
    for (auto& limb : all_ones.data) limb = ~0ULL;
    libff::bigint<4> r_minus_1 = libff::mcl_bn128_modulus_r;
    // Builds r - 1 by decrementing only the lowest word.
    r_minus_1.data[0] -= 1;
    std::vector<libff::bigint<4>> scalars = {libff::bigint<4>(0UL), libff::bigint<4>(1UL), libff::bigint<4>(2UL),
                                             all_ones, r_minus_1, libff::mcl_bn128_modulus_r};
    for (int i = 0; i < 8; ++i) scalars.push_back(mcl_bn128_Fr::random_element().as_bigint());
    for (const auto& k : scalars) {
        // operator* must match scalar_mul with four words for every scalar, including 0, r and
        // values above r.
        EXPECT_EQ(k * P, (libff::scalar_mul<G, 4>(P, k))) << k;
        // plain double-and-add as the reference
        G ref = G::zero();
        // Scans all 256 bits from the top down. For k = 2, the reference doubles to 2P at bit 1
        // and doubles once more without adding at bit 0, giving 2P.
        for (long b = 255; b >= 0; --b) {
            ref = ref.dbl();
            if (k.test_bit(size_t(b))) ref = ref + P;
        }
        EXPECT_EQ(k * P, ref) << k;
    }
}

}  // namespace
