// Limb-level Montgomery product and square of both moduli: the selected (fast)
// routines against the portable form and against GMP, on edge values and on a
// fixed-seed stream of random inputs.
#include <gmp.h>
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "snark/curve/field.hpp"

namespace {

using libff::mont::u64;
using limbs = std::array<u64, 4>;

// Identifies one modulus for a test run. name labels failure messages, p points at the four
// little-endian words of the modulus, and inv is the per-field constant handed to every mul4/sqr4
// call.
struct modulus_case {
    const char* name;
    const u64* p;
    u64 inv;
};

class MontgomeryTest : public ::testing::TestWithParam<int> {
protected:
    // Runs once before any test in the suite, so the modulus data and inv constants that field()
    // reads are already set.
    static void SetUpTestSuite() { libff::init_mcl_bn128_params(); }

    // Parameter 0 selects the base field q and 1 selects the scalar field r. Every test reads the
    // modulus only through this function.
    static modulus_case field()
    {
        if (GetParam() == 0) return {"q", libff::mcl_bn128_modulus_q.data, libff::mcl_bn128_Fq::inv};
        return {"r", libff::mcl_bn128_modulus_r.data, libff::mcl_bn128_Fr::inv};
    }
};

// a * b / 2^256 mod p by GMP.
limbs gmp_mont_product(const limbs& a, const limbs& b, const u64* p)
{
    // Reference value computed as a * b * (2^256)^-1 mod p. The routines under test are compared
    // against this result.
    mpz_t x, y, m, rinv;
    mpz_inits(x, y, m, rinv, nullptr);
    // The import arguments are 4 words, least significant word first (-1), 8 bytes each, native
    // byte order, and no nail bits. This matches the limbs layout.
    mpz_import(x, 4, -1, 8, 0, 0, a.data());
    mpz_import(y, 4, -1, 8, 0, 0, b.data());
    mpz_import(m, 4, -1, 8, 0, 0, p);
    mpz_mul(x, x, y);
    mpz_set_ui(rinv, 1);
    mpz_mul_2exp(rinv, rinv, 256);
    // An inverse of 2^256 exists only when the modulus is odd. The result replaces rinv.
    mpz_invert(rinv, rinv, m);
    mpz_mul(x, x, rinv);
    mpz_mod(x, x, m);
    // out starts zeroed because mpz_export writes only as many words as the value needs. For a
    // result of 0 it writes none, and out stays {0,0,0,0}.
    limbs out{};
    mpz_export(out.data(), nullptr, -1, 8, 0, 0, x);
    mpz_clears(x, y, m, rinv, nullptr);
    return out;
}

limbs minus(const u64* p, u64 k)
{
    // Computes p - k with the library's four-word subtraction. For k = 1, p - k yields p - 1, the
    // largest value below p.
    limbs v{p[0], p[1], p[2], p[3]};
    libff::mont::u64 small[4] = {k, 0, 0, 0};
    libff::mont::sub_raw<4>(v.data(), v.data(), small);
    return v;
}

// Edge values below p: 0, 1, 2, p - 1, p - 2, the top and low words alone, 2^255 - ... etc.
std::vector<limbs> edge_values(const u64* p)
{
    // Every entry is below p. Each one that sets the top word uses p[3] - 1 there, so it stays
    // under p whatever the lower words hold.
    std::vector<limbs> v = {{0, 0, 0, 0},
                            {1, 0, 0, 0},
                            {2, 0, 0, 0},
                            minus(p, 1),
                            minus(p, 2),
                            {~0ULL, 0, 0, 0},
                            {~0ULL, ~0ULL, ~0ULL, 0},
                            {0, 0, 0, p[3] - 1},
                            {0, 0, 0, 1},
                            {~0ULL, ~0ULL, ~0ULL, p[3] - 1}};
    limbs half{};
    // Shifts the 256-bit p right by one. Each word drops its low bit and takes the low bit of the
    // next word as its top bit. For example, if p[1] is odd, bit 63 of half[0] is set.
    for (int i = 0; i < 4; ++i) half[i] = (p[i] >> 1) | (i < 3 ? (p[i + 1] << 63) : 0);
    v.push_back(half);
    return v;
}

limbs random_below(std::mt19937_64& rng, const u64* p)
{
    for (;;) {
        // Shifting the top draw right by two keeps v below 2^254. The geq check then rejects and
        // redraws any v that is not below p.
        limbs v{rng(), rng(), rng(), rng() >> 2};
        if (!libff::mont::geq<4>(v.data(), p)) return v;
    }
}

limbs fast_mul(const limbs& a, const limbs& b, const modulus_case& f)
{
    // The four wrappers return the result by value, so each call writes a fresh zeroed array. The
    // library routines write their result through the first pointer.
    limbs r{};
    libff::mont::mul4(r.data(), a.data(), b.data(), f.p, f.inv);
    return r;
}

limbs fast_sqr(const limbs& a, const modulus_case& f)
{
    limbs r{};
    libff::mont::sqr4(r.data(), a.data(), f.p, f.inv);
    return r;
}

limbs portable_sqr(const limbs& a, const modulus_case& f)
{
    limbs r{};
    libff::mont::sqr4_portable(r.data(), a.data(), f.p, f.inv);
    return r;
}

limbs portable_mul(const limbs& a, const limbs& b, const modulus_case& f)
{
    limbs r{};
    libff::mont::mul4_portable(r.data(), a.data(), b.data(), f.p, f.inv);
    return r;
}

TEST_P(MontgomeryTest, EdgeValuesMatchGmp)
{
    const modulus_case f = field();
    const auto edges = edge_values(f.p);
    for (const limbs& a : edges) {
        for (const limbs& b : edges) {
            const limbs want = gmp_mont_product(a, b, f.p);
            // The fast and portable products must both equal the GMP value for every ordered pair
            // of edge values, including 0 and p - 1 against each other.
            EXPECT_EQ(fast_mul(a, b, f), want) << f.name;
            EXPECT_EQ(portable_mul(a, b, f), want) << f.name;
            // the product lands on r, in place over either operand
            limbs x = a;
            // Here the output pointer is the same as the first operand, so the routine must still
            // produce the right product after writing r over a.
            libff::mont::mul4(x.data(), x.data(), b.data(), f.p, f.inv);
            EXPECT_EQ(x, want) << f.name;
            x = b;
            // Same check with the output over the second operand.
            libff::mont::mul4(x.data(), a.data(), x.data(), f.p, f.inv);
            EXPECT_EQ(x, want) << f.name;
        }
        // Squares are checked once per edge value against the GMP product of a with itself, both
        // out of place and in place.
        const limbs square = gmp_mont_product(a, a, f.p);
        EXPECT_EQ(fast_sqr(a, f), square) << f.name;
        EXPECT_EQ(portable_sqr(a, f), square) << f.name;
        limbs x = a;
        libff::mont::sqr4(x.data(), x.data(), f.p, f.inv);
        EXPECT_EQ(x, square) << f.name << " in place";
    }
}

TEST_P(MontgomeryTest, ResultThatIsExactlyPBeforeTheLastSubtractionBecomesZero)
{
    // p * b / 2^256 is exactly p before the final subtraction for every b != 0.
    const modulus_case f = field();
    // p itself is passed as an operand even though it is not below p. Since p ≡ 0, GMP would give
    // 0, so every product must come out as all-zero words. This passes only if the final
    // subtraction also fires when the intermediate equals p.
    const limbs p{f.p[0], f.p[1], f.p[2], f.p[3]};
    std::mt19937_64 rng(7);
    std::vector<limbs> others = edge_values(f.p);
    // The fixed seed 7 makes the 200 extra operands the same on every run.
    for (int i = 0; i < 200; ++i) others.push_back(random_below(rng, f.p));
    for (const limbs& b : others) {
        EXPECT_EQ(fast_mul(p, b, f), (limbs{0, 0, 0, 0})) << f.name;
        EXPECT_EQ(fast_mul(b, p, f), (limbs{0, 0, 0, 0})) << f.name;
        EXPECT_EQ(portable_mul(p, b, f), (limbs{0, 0, 0, 0})) << f.name;
    }
    EXPECT_EQ(fast_sqr(p, f), (limbs{0, 0, 0, 0})) << f.name;
    EXPECT_EQ(portable_sqr(p, f), (limbs{0, 0, 0, 0})) << f.name;
}

TEST_P(MontgomeryTest, RandomInputsMatchPortableAndGmp)
{
    const modulus_case f = field();
    // A fixed seed makes a failing case index reproducible. ASSERT stops at the first mismatch
    // instead of reporting thousands.
    std::mt19937_64 rng(20261214);
    for (int i = 0; i < 100000; ++i) {
        const limbs a = random_below(rng, f.p);
        const limbs b = random_below(rng, f.p);
        // The portable product serves as the reference here. It is itself checked against GMP on
        // every 50th case, which is 2000 of the 100000.
        const limbs want = portable_mul(a, b, f);
        ASSERT_EQ(fast_mul(a, b, f), want) << f.name << " case " << i;
        const limbs square = portable_mul(a, a, f);
        ASSERT_EQ(fast_sqr(a, f), square) << f.name << " case " << i;
        ASSERT_EQ(portable_sqr(a, f), square) << f.name << " case " << i;
        if (i % 50 == 0) {
            ASSERT_EQ(want, gmp_mont_product(a, b, f.p)) << f.name << " case " << i;
        }
    }
}

// Montgomery-form square roots x of p - k for small k (x^2 / R = p - k): squares
// that sit just below p, where a missing or extra final subtraction shows.
template <typename F>
std::vector<std::pair<limbs, u64>> roots_of_values_near_p(const u64* p)
{
    std::vector<std::pair<limbs, u64>> out;
    // Tries k = 1, 2, ... up to 199 and stops once 20 roots are found.
    for (u64 k = 1; k < 200 && out.size() < 20; ++k) {
        F y;
        const limbs v = minus(p, k);
        // Writes p - k straight into the stored representation, so y is the element whose stored
        // words are p - k. The stored words a of its square root x then satisfy a*a/2^256 ≡ p - k.
        for (int i = 0; i < 4; ++i) y.mont_repr.data[i] = v[i];
        const F x = y.sqrt();
        // p - k is nonzero for these k, so a zero result is taken as no square root, and that k is
        // skipped.
        if (x.is_zero()) continue;
        out.push_back({{x.mont_repr.data[0], x.mont_repr.data[1], x.mont_repr.data[2], x.mont_repr.data[3]}, k});
    }
    return out;
}

TEST_P(MontgomeryTest, SquaresJustBelowTheModulus)
{
    const modulus_case f = field();
    const auto roots = GetParam() == 0 ? roots_of_values_near_p<libff::mcl_bn128_Fq>(f.p)
                                       : roots_of_values_near_p<libff::mcl_bn128_Fr>(f.p);
    // The test needs all 20 roots. Fewer would mean too few values near p were found to have
    // square roots within k < 200.
    ASSERT_EQ(roots.size(), 20u);
    for (const auto& [a, k] : roots) {
        const limbs want = minus(f.p, k);
        // The GMP check comes first and is an ASSERT, so the expected value is confirmed before
        // the fast and portable routines are judged against it.
        ASSERT_EQ(gmp_mont_product(a, a, f.p), want) << f.name << " k " << k;
        EXPECT_EQ(fast_sqr(a, f), want) << f.name << " k " << k;
        EXPECT_EQ(portable_sqr(a, f), want) << f.name << " k " << k;
        EXPECT_EQ(fast_mul(a, a, f), want) << f.name << " k " << k;
    }
}

// (9 x + z) mod p for x < p and z < 2p (the multiplication by 9 + i in Fq2):
// the table-driven and the plain forms against GMP, z up to 2p - 1 and x up to p - 1.
TEST_P(MontgomeryTest, NineTimesPlusMatchesGmp)
{
    const modulus_case f = field();
    // The table is built from the modulus once and reused by every call to the asm form.
    libff::mont::mul9_table table;
    table.make(f.p);
    std::mt19937_64 rng(9);
    const limbs p{f.p[0], f.p[1], f.p[2], f.p[3]};
    limbs two_p_minus_1{};
    // Forms 2p - 1 as p + (p - 1). Together with p, it bounds the z range from above.
    libff::mont::add_raw<4>(two_p_minus_1.data(), p.data(), minus(f.p, 1).data());
    std::vector<limbs> xs = edge_values(f.p), zs = edge_values(f.p);
    zs.push_back(p);
    zs.push_back(two_p_minus_1);
    for (int i = 0; i < 2000; ++i) {
        xs.push_back(random_below(rng, f.p));
        limbs z = random_below(rng, f.p);
        // Odd iterations lift z into [p, 2p), so both halves of the allowed z range are sampled.
        if (i & 1) libff::mont::add_raw<4>(z.data(), z.data(), p.data());  // in [p, 2p)
        zs.push_back(z);
    }
    mpz_t m, x, z, want;
    mpz_inits(m, x, z, want, nullptr);
    mpz_import(m, 4, -1, 8, 0, 0, f.p);
    for (size_t i = 0; i < xs.size(); ++i) {
        // The first 16 x values meet every z, which covers all 11 edge values and 5 random ones.
        // Every later x meets only every 97th z, which keeps the pair count near 2000 * 21 instead
        // of 2000 * 2013.
        for (size_t j = 0; j < zs.size(); j += (i < 16 ? 1 : 97)) {
            mpz_import(x, 4, -1, 8, 0, 0, xs[i].data());
            mpz_import(z, 4, -1, 8, 0, 0, zs[j].data());
            mpz_mul_ui(want, x, 9);
            mpz_add(want, want, z);
            mpz_mod(want, want, m);
            limbs w{};
            mpz_export(w.data(), nullptr, -1, 8, 0, 0, want);
            limbs r{};
            libff::mont::mul9_add4(r.data(), xs[i].data(), zs[j].data(), f.p);
            ASSERT_EQ(r, w) << f.name << " " << i << " " << j;
#if defined(LIBFF_MONTGOMERY_ADX)
            limbs t{};
            libff::mont::mul9_add4_asm(t.data(), xs[i].data(), zs[j].data(), table);
            ASSERT_EQ(t, w) << f.name << " " << i << " " << j;
#endif
        }
    }
    mpz_clears(m, x, z, want, nullptr);
}

// Runs every TEST_P twice, once per modulus, and names the instances q and r instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(BothModuli, MontgomeryTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) { return info.param == 0 ? "q" : "r"; });

}  // namespace
