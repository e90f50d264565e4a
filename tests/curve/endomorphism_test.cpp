// Scalar multiplication through the endomorphisms: the compile-time constants of the
// four-dimensional G2 split re-derived from u, the split itself, and k P against plain
// double-and-add for edge scalars and points (including a twist point outside G2,
// which must go through the exact path).
#include <gmpxx.h>

#include <vector>

#include "curve_fixture.hpp"
#include "snark/curve/bn_gls4.hpp"

namespace {

using libff::bigint;
using libff::mcl_bn128_Fq;
using libff::mcl_bn128_Fq2;
using libff::mcl_bn128_Fr;
using libff::mcl_bn128_G1;
using libff::mcl_bn128_G2;
namespace gls4 = libff::bn254_detail::gls4;

mpz_class to_mpz(const bigint<4>& v)
{
    mpz_class m;
    v.to_mpz(m.get_mpz_t());
    return m;
}

mpz_class to_mpz(gls4::i128 v)
{
    const bool neg = v < 0;
    // The magnitude is taken as unsigned __int128 and then split into two 64-bit halves for GMP.
    const unsigned __int128 a = neg ? (unsigned __int128)(-v) : (unsigned __int128)v;
    mpz_class m = mpz_class(uint64_t(a >> 64));
    m <<= 64;
    m += mpz_class(uint64_t(a));
    return neg ? mpz_class(-m) : m;
}

// l[0] is the least significant limb. The loop starts at the top and shifts by 64 before adding
// each lower limb.
mpz_class limbs_to_mpz(const uint64_t (&l)[4])
{
    mpz_class m = 0;
    for (int i = 3; i >= 0; --i) {
        m <<= 64;
        m += mpz_class(l[i]);
    }
    return m;
}

// Cofactor expansion of a 3x3 determinant along its first row.
mpz_class det3(const mpz_class m[3][3])
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

class Gls4Test : public CurveTest {
protected:
    mpz_class u = to_mpz(gls4::u);
    mpz_class r = to_mpz(libff::mcl_bn128_modulus_r);
    mpz_class q = to_mpz(libff::mcl_bn128_modulus_q);
    // psi acts on G2 as multiplication by this scalar, which equals q mod r.
    mpz_class lambda = 6 * u * u;
};

TEST_F(Gls4Test, ConstantsFollowFromTheCurveParameter)
{
    EXPECT_EQ(r, 36 * u * u * u * u + 36 * u * u * u + 18 * u * u + 6 * u + 1);
    EXPECT_EQ(q, 36 * u * u * u * u + 36 * u * u * u + 24 * u * u + 6 * u + 1);
    EXPECT_EQ(lambda, q % r);

    // Each basis row j must satisfy the sum of b[j][i] lambda^i = 0 mod r, with every entry at
    // most 2u + 1 in absolute value.
    mpz_class b[4][4];
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) b[j][i] = to_mpz(gls4::basis[j][i]);
    // every row is in the lattice and is short
    for (int j = 0; j < 4; ++j) {
        mpz_class sum = 0, power = 1;
        for (int i = 0; i < 4; ++i) {
            sum += b[j][i] * power;
            // power runs through lambda^0 to lambda^3 mod r.
            power = power * lambda % r;
            EXPECT_LE(abs(b[j][i]), 2 * u + 1) << j << " " << i;
        }
        EXPECT_EQ(mpz_class(sum % r), 0) << j;
    }
    // cofactors of column 0; their determinant -r makes the rows a basis of the whole lattice
    mpz_class cof[4], det = 0;
    for (int j = 0; j < 4; ++j) {
        mpz_class m[3][3];
        for (int i = 0, row = 0; i < 4; ++i) {
            if (i == j) continue;
            for (int c = 1; c < 4; ++c) m[row][c - 1] = b[i][c];
            ++row;
        }
        cof[j] = (j % 2 == 0) ? det3(m) : mpz_class(-det3(m));
        det += b[j][0] * cof[j];
    }
    EXPECT_EQ(det, -r);
    for (int j = 0; j < 4; ++j) {
        const mpz_class c = -cof[j];  // beta_j = k cof_j / det = k c_j / r
        EXPECT_GE(c, 0) << j;
        // ((c << 321) + r) / (2r) = floor(2^320 c / r + 1/2), which rounds to nearest.
        const mpz_class expected = ((c << 321) + r) / (2 * r);  // round(2^320 c / r)
        EXPECT_EQ(limbs_to_mpz(gls4::rounding[j]), expected) << j;
    }

    // omega: the norm of xi^((q - 1) / 3), a non-trivial cube root of unity, in Montgomery form
    const mcl_bn128_Fq2 xi(mcl_bn128_Fq(9L), mcl_bn128_Fq(1L));
    // The exponent (q - 1)/3 is passed as a bigint<4> built from the mpz value.
    const mcl_bn128_Fq2 cx = xi ^ bigint<4>(mpz_class((q - 1) / 3).get_mpz_t());
    const mcl_bn128_Fq2 norm = cx * cx.conjugate();
    EXPECT_TRUE(norm.c1.is_zero());
    const mpz_class omega = to_mpz(norm.c0.as_bigint());
    // The compiled psi^2 x-multiplier is omega in Montgomery form, omega * 2^256 mod q.
    EXPECT_EQ(limbs_to_mpz(gls4::psi2_x_mont), mpz_class((omega << 256) % q));
    EXPECT_NE(omega, 1);
    EXPECT_EQ(mpz_class(omega * omega % q * omega % q), 1);
}

TEST_F(Gls4Test, PsiIsMultiplicationByLambda)
{
    const mpz_class e3 = (q - 1) / 3, e2 = (q - 1) / 2;
    const mcl_bn128_Fq2 xi(mcl_bn128_Fq(9L), mcl_bn128_Fq(1L));
    const mcl_bn128_Fq2 cx = xi ^ bigint<4>(e3.get_mpz_t()), cy = xi ^ bigint<4>(e2.get_mpz_t());
    // Conjugation is the q-power Frobenius on Fq2. X and Y are then scaled by the twist constants,
    // and Z is only conjugated.
    auto psi = [&](const mcl_bn128_G2& p) {
        mcl_bn128_G2 o;
        o.pt = {p.pt.X.conjugate() * cx, p.pt.Y.conjugate() * cy, p.pt.Z.conjugate()};
        return o;
    };
    const bigint<4> lam(mpz_class(lambda).get_mpz_t());
    for (const mcl_bn128_G2& p : {mcl_bn128_G2::one(), mcl_bn128_G2::random_element()}) {
        // scalar_mul is called with the plain integer lambda, giving the reference value psi must
        // match.
        const mcl_bn128_G2 lp = libff::scalar_mul<mcl_bn128_G2, 4>(p, lam);
        EXPECT_EQ(psi(p), lp);
        // psi^2 (x, y) = (omega x, -y)
        mcl_bn128_Fq omega;
        for (int i = 0; i < 4; ++i) omega.mont_repr.data[i] = gls4::psi2_x_mont[i];
        mcl_bn128_G2 p2;
        // psi^2 sends (x, y) to (omega x, -y) with Z unchanged.
        p2.pt = {p.pt.X * omega, -p.pt.Y, p.pt.Z};
        EXPECT_EQ(psi(psi(p)), p2);
        EXPECT_EQ((libff::scalar_mul<mcl_bn128_G2, 4>(lp, lam)), p2);
    }
}

// The scalars are 0, 1, 2, 15, r - 1, r, r + 1, all-ones and the lone top bit. Then come
// random_count reduced Fr values and one random 256-bit value that is not reduced mod r.
std::vector<bigint<4>> edge_scalars(size_t random_count)
{
    const bigint<4> r = libff::mcl_bn128_modulus_r;
    bigint<4> r_minus_1 = r, r_plus_1 = r, all_ones, top_bit;
    r_minus_1.data[0] -= 1;
    r_plus_1.data[0] += 1;
    for (auto& limb : all_ones.data) limb = ~0ULL;
    top_bit.data[3] = 1ULL << 63;
    std::vector<bigint<4>> ks = {bigint<4>(0UL), bigint<4>(1UL), bigint<4>(2UL), bigint<4>(15UL), r_minus_1, r,
                                 r_plus_1, all_ones, top_bit};
    for (size_t i = 0; i < random_count; ++i) ks.push_back(mcl_bn128_Fr::random_element().as_bigint());
    bigint<4> any;
    any.randomize();
    ks.push_back(any);  // not reduced
    return ks;
}

TEST_F(Gls4Test, SplitRecombinesToTheScalarWithShortParts)
{
    // Each of the four split parts must stay within this bound, and the parts must recombine to k
    // modulo r.
    const mpz_class bound = (7 * u + 3) / 2 + 2;
    for (const bigint<4>& k : edge_scalars(500)) {
        uint64_t mag[4];
        bool neg[4];
        gls4::split(k, mag, neg);
        mpz_class sum = 0, power = 1;
        for (int i = 0; i < 4; ++i) {
            const mpz_class part = neg[i] ? mpz_class(-mpz_class(mag[i])) : mpz_class(mag[i]);
            EXPECT_LE(abs(part), bound) << k;
            sum += part * power;
            power = power * lambda % r;
        }
        // mpz % truncates, so adding r and reducing again maps a negative difference into [0, r).
        EXPECT_EQ(mpz_class(((sum - to_mpz(k)) % r + r) % r), 0) << k;
    }
}

// The reference multiply runs a fixed 256 doublings from bit 255 down and uses no endomorphism, so
// it also serves points outside the subgroup.
template <typename G>
G double_and_add(const G& p, const bigint<4>& k)
{
    G acc = G::zero();
    for (long b = 255; b >= 0; --b) {
        acc = acc.dbl();
        if (k.test_bit(size_t(b))) acc = acc + p;
    }
    return acc;
}

template <typename G>
class EndoMulTest : public CurveTest {};
using EndoGroups = ::testing::Types<mcl_bn128_G1, mcl_bn128_G2>;
TYPED_TEST_SUITE(EndoMulTest, EndoGroups);

TYPED_TEST(EndoMulTest, MatchesDoubleAndAddOnEdgePointsAndScalars)
{
    using G = TypeParam;
    G affine_random = G::random_element();
    affine_random.to_affine_coordinates();
    // This default-constructed point is a second zero representation alongside G::zero().
    G zero_other_y;  // (0, 0, 0)
    const std::vector<G> points = {G::zero(), zero_other_y, G::one(), G::one().dbl(), -G::one(),
                                   G::random_element(), affine_random};
    for (const G& p : points) {
        for (const bigint<4>& k : edge_scalars(3)) {
            // k * p is the endomorphism path under test, and double_and_add is the reference it is
            // checked against.
            const G got = k * p;
            EXPECT_EQ(got, double_and_add(p, k)) << k;
            EXPECT_TRUE(got.is_well_formed()) << k;
        }
    }
}

// Exceptional sums of the formulas: equal and opposite operands, affine and not.
TYPED_TEST(EndoMulTest, AdditionFormulasHandleEqualAndOppositePoints)
{
    using G = TypeParam;
    const G p = G::random_element();  // Z != 1
    G pa = p;
    pa.to_affine_coordinates();
    const G two = p.dbl();
    // p is projective and pa is the same point in affine form, so the sum hits the equal-operand
    // case of the formulas.
    EXPECT_EQ(p + pa, two);
    EXPECT_EQ(p.mixed_add(pa), two);
    EXPECT_EQ(pa.mixed_add(pa), two);
    // Adding the negation of the same point must give zero, both through + and through mixed_add.
    EXPECT_TRUE((p + (-pa)).is_zero());
    EXPECT_TRUE(p.mixed_add(-pa).is_zero());
    EXPECT_EQ(G::zero().mixed_add(pa), pa);
    EXPECT_EQ(two + p, p + two);
    EXPECT_EQ(two.mixed_add(pa), p + two);
    EXPECT_EQ(two.dbl(), (two + p) + p);
}

// A point on the twist outside the order-r subgroup: only the exact path applies.
TEST_F(Gls4Test, TwistPointOutsideTheSubgroupUsesTheExactPath)
{
    mcl_bn128_G2 p;
    // The search tries x = i + 7i' (i' the imaginary unit) for i = 1, 2, ... until x^3 + b is a
    // square in Fq2, giving a point on the twist curve.
    for (long i = 1;; ++i) {
        const mcl_bn128_Fq2 x(mcl_bn128_Fq(i), mcl_bn128_Fq(7L));
        const mcl_bn128_Fq2 y2 = x.squared() * x + libff::mcl_bn128_twist_coeff_b;
        if (!y2.is_square()) continue;
        p.pt = {x, y2.sqrt(), mcl_bn128_Fq2::one()};
        break;
    }
    ASSERT_TRUE(p.is_well_formed());
    // r times p being non-zero shows p lies outside the order-r subgroup. psi acts as lambda only
    // on that subgroup, so scalar_mul must still agree with the reference there.
    EXPECT_FALSE(double_and_add(p, libff::mcl_bn128_modulus_r).is_zero());
    EXPECT_FALSE((libff::scalar_mul<mcl_bn128_G2, 4>(p, libff::mcl_bn128_modulus_r)).is_zero());
    for (const bigint<4>& k : edge_scalars(3))
        EXPECT_EQ((libff::scalar_mul<mcl_bn128_G2, 4>(p, k)), double_and_add(p, k)) << k;
}

}  // namespace
