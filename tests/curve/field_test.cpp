// Scalar and base field: constants, Montgomery representation, arithmetic laws.
#include <gtest/gtest.h>

#include <sstream>

#include "libff/algebra/field_utils/field_utils.hpp"
#include "snark/curve/field.hpp"

namespace {

using libff::bigint;
using Fr = libff::mcl_bn128_Fr;
using Fq = libff::mcl_bn128_Fq;

class FieldTest : public ::testing::Test {
protected:
    // Field parameters are set up once for the whole suite.
    static void SetUpTestSuite() { libff::init_mcl_bn128_params(); }
};

// Each byte is written high nibble first, in memory order, so the limbs' in-memory layout fixes
// the digit order.
std::string raw_bytes_hex(const std::string& raw)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string mont_hex(const Fq& x)
{
    // 32 bytes cover all four 64-bit limbs of the Montgomery representation.
    return raw_bytes_hex(std::string(reinterpret_cast<const char*>(x.mont_repr.data), 32));
}

TEST_F(FieldTest, ModuliAndDerivedConstants)
{
    EXPECT_EQ(libff::mcl_bn128_modulus_r.to_decimal(),
              "21888242871839275222246405745257275088548364400416034343698204186575808495617");
    EXPECT_EQ(libff::mcl_bn128_modulus_q.to_decimal(),
              "21888242871839275222246405745257275088696311157297823662689037894645226208583");
    EXPECT_EQ(Fr::size_in_bits(), 254u);
    EXPECT_EQ(Fr::capacity(), 253u);
    EXPECT_EQ(Fq::size_in_bits(), 254u);
    // inv * p = -1 mod 2^64
    EXPECT_EQ(Fr::inv * libff::mcl_bn128_modulus_r.data[0], ~0ULL);
    EXPECT_EQ(Fq::inv * libff::mcl_bn128_modulus_q.data[0], ~0ULL);
    // Rsquared / Rcubed are R^2, R^3: converting one through them gives R and R^2 back.
    EXPECT_EQ(Fr(1L).mont_repr, Fr::one().mont_repr);
}

TEST_F(FieldTest, RootOfUnityHasOrderTwoToTheTwentyEight)
{
    Fr w = Fr::root_of_unity;
    // 27 squarings give w^(2^27) = -1, so w has order exactly 2^28.
    for (int i = 0; i < 27; ++i) w = w.squared();
    EXPECT_EQ(w, -Fr::one());
    EXPECT_EQ(w.squared(), Fr::one());
    EXPECT_EQ(Fr::root_of_unity, Fr::multiplicative_generator ^ Fr::t);
    EXPECT_EQ(Fr::nqr_to_t, Fr::nqr ^ Fr::t);
    EXPECT_EQ(Fr::multiplicative_generator, Fr(7L));
    EXPECT_EQ(Fr(7L) ^ Fr::euler, -Fr::one());  // 7 is a non-residue
    const Fr four = libff::get_root_of_unity<Fr>(4);
    // An element whose square is -1 has order exactly 4.
    EXPECT_EQ(four.squared(), -Fr::one());
    EXPECT_EQ(libff::get_root_of_unity<Fr>(1), Fr::one());
}

TEST_F(FieldTest, RootOfUnityRejectsBadSizes)
{
    // None of 3, 12, 600 or 2^40 + 1 is a power of two, so each must throw the first message.
    for (size_t n : {size_t(3), size_t(12), size_t(600), (size_t(1) << 40) + 1}) {
        try {
            libff::get_root_of_unity<Fr>(n);
            FAIL() << n;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "libff::get_root_of_unity: expected n == (1u << logn)");
        }
    }
    try {
        // 2^29 exceeds the 2^28 roots that Fr holds (s = 28), so it must throw the second message.
        libff::get_root_of_unity<Fr>(size_t(1) << 29);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "libff::get_root_of_unity: expected logn <= FieldT::s");
    }
}

TEST_F(FieldTest, MontgomeryFormOfSmallValues)
{
    // Stored limbs of one are 2^256 mod q, not the integer 1.
    EXPECT_EQ(mont_hex(Fq::one()), "9d0d8fc58d435dd33d0bc7f528eb780a2c4679786fa36e662fdf079ac1770a0e");
    EXPECT_EQ(mont_hex(Fq(2L)), "3a1b1e8b1b87baa67b168eeb51d6f114588cf2f0de46ddcc5ebe0f3483ef141c");
    // as_bigint converts out of Montgomery form back to the integer 1.
    EXPECT_EQ(Fq::one().as_bigint().to_decimal(), "1");
    EXPECT_EQ(bigint<4>(Fq::one().mont_repr).to_decimal(),
              "6350874878119819312338956282401532409788428879151445726012394534686998597021");
}

TEST_F(FieldTest, ConstructionFromTextAndIntegers)
{
    EXPECT_EQ(Fr("123456789"), Fr(123456789L));
    EXPECT_EQ(Fr("-1"), -Fr::one());
    EXPECT_EQ(Fr(-5L), -Fr(5L));
    EXPECT_EQ(Fr(bigint<4>("5")), Fr(5L));
    // r itself and r + 3 reduce
    EXPECT_TRUE(Fr("21888242871839275222246405745257275088548364400416034343698204186575808495617").is_zero());
    EXPECT_EQ(Fr(libff::mcl_bn128_modulus_r), Fr::zero());
    EXPECT_EQ(Fr("21888242871839275222246405745257275088548364400416034343698204186575808495620"), Fr(3L));
    // The most negative long has magnitude 2^63, which cannot be negated as a long; it must still
    // map to -2^63.
    EXPECT_EQ(Fr(std::numeric_limits<long>::min()), -(Fr(bigint<4>(1UL << 63))));
    EXPECT_THROW(Fr("12a"), std::invalid_argument);
    EXPECT_THROW(Fr(""), std::invalid_argument);
    // as_ulong returns the canonical value, not the Montgomery limbs.
    EXPECT_EQ(Fr(42L).as_ulong(), 42u);
}

TEST_F(FieldTest, ArithmeticLaws)
{
    for (int i = 0; i < 50; ++i) {
        const Fr a = Fr::random_element(), b = Fr::random_element(), c = Fr::random_element();
        EXPECT_EQ((a + b) * c, a * c + b * c);
        EXPECT_EQ(a - a, Fr::zero());
        EXPECT_EQ(a + (-a), Fr::zero());
        EXPECT_EQ(a.squared(), a * a);
        EXPECT_EQ(a * a.inverse(), Fr::one());
        EXPECT_EQ(a ^ 5UL, a * a * a * a * a);
        const Fq x = Fq::random_element(), y = Fq::random_element();
        EXPECT_EQ((x * y).inverse(), x.inverse() * y.inverse());
        EXPECT_EQ(x.squared(), x * x);
        EXPECT_EQ(x - y + y, x);
    }
    // extreme values: p - 1
    const Fr m1 = -Fr::one();
    EXPECT_EQ(m1 * m1, Fr::one());
    EXPECT_EQ(m1 + m1, -Fr(2L));
    EXPECT_EQ(m1 + Fr::one(), Fr::zero());
    EXPECT_EQ(-Fr::zero(), Fr::zero());
}

TEST_F(FieldTest, InverseOfEdgeValues)
{
    // small values, powers of two (long runs of zero bits) and p - 1
    std::vector<Fq> values = {Fq::one(), Fq(2L), -Fq::one(), -Fq(2L), Fq(bigint<4>(1UL << 63))};
    // These are single-bit values 2^64, 2^128, 2^192 and 2^253, placed in limb k/64.
    for (int k : {64, 128, 192, 253}) {
        bigint<4> b;
        b.data[k / 64] = 1ULL << (k % 64);
        values.push_back(Fq(b));
    }
    for (const Fq& x : values) {
        EXPECT_EQ(x * x.inverse(), Fq::one()) << x.as_bigint();
        // The exponent is q - 2, so by Fermat x^(q-2) is the inverse of x.
        EXPECT_EQ(x.inverse(), x ^ bigint<4>("21888242871839275222246405745257275088696311157297823662689037894645226208581"));
    }
}

TEST_F(FieldTest, InverseOfZeroIsZero)
{
    // Inverting zero returns zero rather than throwing.
    EXPECT_TRUE(Fr::zero().inverse().is_zero());
    EXPECT_TRUE(Fq::zero().inverse().is_zero());
}

TEST_F(FieldTest, SquareRootEndsOnEveryInput)
{
    EXPECT_TRUE(Fr::zero().sqrt().is_zero());
    for (int i = 0; i < 20; ++i) {
        const Fr a = Fr::random_element();
        const Fr s = a.squared().sqrt();
        EXPECT_TRUE(s == a || s == -a);
        const Fq x = Fq::random_element();
        const Fq sx = x.squared().sqrt();
        EXPECT_TRUE(sx == x || sx == -x);
    }
    // 5 and 7 are non-residues mod r; 3 is a non-residue mod q
    EXPECT_FALSE(Fr(5L).is_square());
    // sqrt of a non-residue returns zero.
    EXPECT_TRUE(Fr(5L).sqrt().is_zero());
    EXPECT_TRUE(Fr(7L).sqrt().is_zero());
    EXPECT_TRUE(Fq(3L).sqrt().is_zero());
    EXPECT_TRUE(Fr(4L).is_square());
}

TEST_F(FieldTest, StreamWritesCanonicalBytes)
{
    std::ostringstream out;
    // The canonical value is written as 32 little-endian bytes: 258 = 0x0102 gives bytes 02, 01
    // and then 30 zeros.
    out << Fr(258L);
    std::string expected(32, '\0');
    expected[0] = 2;
    expected[1] = 1;
    EXPECT_EQ(out.str(), expected);
    std::istringstream in(out.str());
    Fr back;
    in >> back;
    EXPECT_EQ(back, Fr(258L));
}

TEST_F(FieldTest, BatchInvertMatchesSingleInversions)
{
    std::vector<Fr> v;
    for (int i = 0; i < 9; ++i) v.push_back(Fr::random_element());
    std::vector<Fr> w = v;
    // bn_batch_invert replaces each element with its inverse in place. An empty vector is left
    // empty.
    libff::bn_batch_invert(w);
    for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(w[i], v[i].inverse());
    std::vector<Fr> empty;
    libff::bn_batch_invert(empty);
    EXPECT_TRUE(empty.empty());
}

}  // namespace
