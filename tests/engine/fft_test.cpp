// Transforms of the evaluation domains against the direct sums.

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <omp.h>

#include <gtest/gtest.h>

#include "field_fixture.hpp"
#include "libfqfft/evaluation_domain/domains/basic_radix2_domain.hpp"
#include "libfqfft/evaluation_domain/domains/step_radix2_domain.hpp"
#include "libfqfft/evaluation_domain/get_evaluation_domain.hpp"
#include "libfqfft/tools/exceptions.hpp"
#include "snark/fft/get_domain.hpp"
#include "snark/fft/recursive_domain.hpp"

namespace engine_test {
namespace {

using libfqfft::recursive_domain;

// sum_i a[i] * root^(i k) for k < m.
std::vector<FieldT> naive_dft(const std::vector<FieldT>& a, size_t m, const FieldT& root)
{
    std::vector<FieldT> out(m, FieldT::zero());
    for (size_t k = 0; k < m; ++k) {
        const FieldT step = root ^ static_cast<unsigned long>(k);
        // For each k, x starts at 1 and is multiplied by root^k, so it runs through root^(i k).
        // This costs m^2 multiplications, and only a[0..m-1] is read.
        FieldT x = FieldT::one();
        for (size_t i = 0; i < m; ++i) {
            out[k] = out[k] + a[i] * x;
            x = x * step;
        }
    }
    return out;
}

std::vector<FieldT> first(const std::vector<FieldT>& a, size_t m)
{
    // Precondition: a.size() >= m. It drops the element at index m that the transforms carry
    // along, so only transformed values are compared.
    return std::vector<FieldT>(a.begin(), a.begin() + m);
}

libsnark::Config config_with(std::vector<uint32_t> radixes, bool smt = false)
{
    libsnark::Config config;
    config.radixes = std::move(radixes);
    config.smt = smt;
    return config;
}

// A domain size plus the radix list passed through Config; an empty list leaves the plan to the
// domain.
struct Plan {
    uint64_t m;
    std::vector<uint32_t> radixes;
};

class RecursiveFFT : public FieldTest, public ::testing::WithParamInterface<Plan> {};

// Every plan: all radix-4, all radix-2, mixed, and odd powers that end in a
// radix-2 stage.
INSTANTIATE_TEST_SUITE_P(Plans, RecursiveFFT,
                         ::testing::Values(Plan{2, {}}, Plan{4, {}}, Plan{8, {}}, Plan{16, {}}, Plan{32, {}},
                                           Plan{64, {}}, Plan{128, {}}, Plan{16, {2}}, Plan{16, {2, 2, 4}},
                                           Plan{16, {2, 2, 2, 2}}, Plan{32, {2, 4}}, Plan{64, {4, 2, 2}},
                                           Plan{128, {2, 2, 2, 2, 2, 2, 2}}, Plan{256, {2}}));

TEST_P(RecursiveFFT, MatchesDirectSums)
{
    const Plan plan = GetParam();
    recursive_domain<FieldT> domain(plan.m, config_with(plan.radixes));
    const size_t m = plan.m;
    // The transforms take m + 1 elements, and the last one is not part of the transform.
    const std::vector<FieldT> input = random_vector(m + 1);
    const FieldT g = FieldT::multiplicative_generator;

    std::vector<FieldT> a = input;
    domain.FFT(a);
    ASSERT_EQ(a.size(), m + 1);
    EXPECT_EQ(first(a, m), naive_dft(input, m, domain.omega));

    domain.iFFT(a);
    EXPECT_EQ(first(a, m), first(input, m));

    // Unscaled inverse: m times the inverse transform.
    std::vector<FieldT> b = input;
    std::vector<std::vector<libfqfft::Info>> info;
    domain.fft_internal(b, info);
    // fft_internal skips iFFT's division by m, so it equals the direct sum with omega^-1, which is
    // m times iFFT's result.
    EXPECT_EQ(first(b, m), naive_dft(input, m, domain.omega.inverse()));

    // Coset: values at g w^k.
    std::vector<FieldT> scaled = input;
    for (size_t i = 0; i < m; ++i) {
        // cosetFFT(a, g) must equal the plain transform of a[i] g^i, that is, the values at g
        // omega^k.
        scaled[i] = scaled[i] * (g ^ static_cast<unsigned long>(i));
    }
    std::vector<FieldT> c = input;
    domain.cosetFFT(c, g);
    EXPECT_EQ(first(c, m), naive_dft(scaled, m, domain.omega));
    domain.icosetFFT(c, g);
    EXPECT_EQ(first(c, m), first(input, m));

    std::vector<FieldT> d = input;
    // With g = 1 the coset is the domain itself, so both calls must agree.
    domain.cosetFFT(d, FieldT::one());
    std::vector<FieldT> e = input;
    domain.FFT(e);
    EXPECT_EQ(first(d, m), first(e, m));
}

// Nested teams, and one team without nesting (a proving thread's), at every
// thread count.
TEST_P(RecursiveFFT, SameResultForEveryThreadBudget)
{
    const Plan plan = GetParam();
    const std::vector<FieldT> input = random_vector(plan.m + 1);
    const int saved = omp_get_max_threads();
    const int saved_levels = omp_get_max_active_levels();
    std::vector<FieldT> reference;
    // Levels 5 allows nested teams; levels 1 runs every nested region on one thread, as on a
    // proving thread's team.
    for (int levels : {5, 1}) {
        omp_set_max_active_levels(levels);
        for (bool smt : {false, true}) {
            recursive_domain<FieldT> domain(plan.m, config_with(plan.radixes, smt));
            for (int threads : {1, 2, 3, 4, 5, 6, 8, 16, 17}) {
                omp_set_num_threads(threads);
                std::vector<FieldT> a = input;
                domain.FFT(a);
                // The first run (levels 5, no smt, 1 thread) becomes the reference for every later
                // combination.
                if (reference.empty()) {
                    reference = first(a, plan.m);
                }
                EXPECT_EQ(first(a, plan.m), reference)
                    << "threads " << threads << " smt " << smt << " levels " << levels;
            }
        }
    }
    // OpenMP settings are process-wide, so they are restored for the tests that follow.
    omp_set_max_active_levels(saved_levels);
    omp_set_num_threads(saved);
}

TEST_F(FieldTest, SmallTransformsByHand)
{
    recursive_domain<FieldT> two(2, libsnark::Config());
    // For m = 2, omega = -1, so [3, 5] becomes [3 + 5, 3 - 5]; the third element is the carried
    // extra.
    std::vector<FieldT> a = {FieldT(3), FieldT(5), FieldT::zero()};
    two.FFT(a);
    EXPECT_EQ(a[0], FieldT(8));
    EXPECT_EQ(a[1], FieldT(3) - FieldT(5));

    recursive_domain<FieldT> four(4, libsnark::Config());
    // A unit vector at index 1 transforms to omega^k at every k.
    std::vector<FieldT> e1 = {FieldT::zero(), FieldT::one(), FieldT::zero(), FieldT::zero(), FieldT::zero()};
    four.FFT(e1);
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(e1[k], four.omega ^ static_cast<unsigned long>(k));
    }
}

TEST_F(FieldTest, StagePlans)
{
    struct Case {
        uint64_t m;
        std::vector<uint32_t> radixes;
        std::vector<std::pair<uint32_t, uint32_t>> stages;
    };
    // Each stage is (radix, remaining), where remaining is m divided by the radices used so far:
    // 32 = 4 * 4 * 2 gives (4, 8), (4, 2), (2, 1). Without a list, plans use radix 4 and end with
    // one radix-2 stage when log m is odd. A given list comes first and the rest is filled the
    // same way, so 16 with {2} gives 2, 4, 2.
    const std::vector<Case> cases = {
        {2, {}, {{2, 1}}},
        {4, {}, {{4, 1}}},
        {8, {}, {{4, 2}, {2, 1}}},
        {16, {}, {{4, 4}, {4, 1}}},
        {32, {}, {{4, 8}, {4, 2}, {2, 1}}},
        {64, {}, {{4, 16}, {4, 4}, {4, 1}}},
        {16, {2}, {{2, 8}, {4, 2}, {2, 1}}},
        {16, {2, 2, 4}, {{2, 8}, {2, 4}, {4, 1}}},
    };
    for (const Case& c : cases) {
        recursive_domain<FieldT> domain(c.m, config_with(c.radixes));
        ASSERT_EQ(domain.data.stages.size(), c.stages.size()) << c.m;
        for (size_t j = 0; j < c.stages.size(); ++j) {
            EXPECT_EQ(domain.data.stages[j].radix, c.stages[j].first) << c.m << " stage " << j;
            EXPECT_EQ(domain.data.stages[j].remaining, c.stages[j].second) << c.m << " stage " << j;
        }
    }
}

TEST_F(FieldTest, TwiddleTablesOfEightPoints)
{
    recursive_domain<FieldT> domain(8, libsnark::Config());
    auto w = [&](unsigned long k) { return domain.omega ^ k; };
    const std::vector<FieldT> stage0 = {w(0), w(0), w(0), w(1), w(2), w(3), w(6)};
    const std::vector<FieldT> stage1 = {w(0), w(6)};
    EXPECT_EQ(domain.data.twiddles[0], stage0);
    EXPECT_EQ(domain.data.twiddles[1], stage1);
    // The inverse table negates the exponents mod 8: w^7 = w^-1, w^6 = w^-2, w^5 = w^-3, w^2 =
    // w^-6.
    const std::vector<FieldT> inverse0 = {w(0), w(0), w(0), w(7), w(6), w(5), w(2)};
    EXPECT_EQ(domain.data.inverse_twiddles[0], inverse0);

    recursive_domain<FieldT> two(2, libsnark::Config());
    const std::vector<FieldT> table = {FieldT::one(), FieldT::zero()};
    EXPECT_EQ(two.data.twiddles[0], table);

    recursive_domain<FieldT> big(32, libsnark::Config());
    EXPECT_EQ(big.data.twiddles[0].size(), 25u);
    EXPECT_EQ(big.data.twiddles[1].size(), 7u);
    EXPECT_EQ(big.data.twiddles[2].size(), 2u);
}

TEST_F(FieldTest, BadSizesAreStandardExceptions)
{
    struct Case {
        uint64_t m;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0, "recursive(): expected m > 1"},
        {1, "recursive(): expected m > 1"},
        {12, "libff::get_root_of_unity: expected n == (1u << logn)"},
        {uint64_t(1) << 29, "recursive(): expected logm <= FieldT::s"},
    };
    for (const Case& c : cases) {
        try {
            recursive_domain<FieldT> domain(c.m, libsnark::Config());
            ADD_FAILURE() << "size " << c.m << " accepted";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
    // The same failures are typed libfqfft exceptions, so callers can catch either those types or
    // std::exception.
    EXPECT_THROW(recursive_domain<FieldT>(1, libsnark::Config()), libfqfft::InvalidSizeException);
    EXPECT_THROW(recursive_domain<FieldT>(12, libsnark::Config()), libfqfft::DomainSizeException);
    // Radix lists that cannot describe a plan are refused up front.
    for (const std::vector<uint32_t>& radixes :
         std::vector<std::vector<uint32_t>>{{0}, {3}, {8}, {4, 4, 4}}) {
        // {4, 4, 4} multiplies to 64, more than 16, and the other lists are refused as well. The
        // check runs in the constructor, before any transform.
        EXPECT_THROW(recursive_domain<FieldT>(16, config_with(radixes)), libfqfft::DomainSizeException);
    }
}

TEST_F(FieldTest, WrongVectorLengthIsRefused)
{
    recursive_domain<FieldT> domain(8, libsnark::Config());
    std::vector<FieldT> short_vector(8, FieldT::one());
    EXPECT_THROW(domain.FFT(short_vector), std::exception);
    EXPECT_THROW(domain.cosetFFT(short_vector, FieldT::multiplicative_generator), std::exception);
    // A refused call leaves the input unchanged.
    EXPECT_EQ(short_vector, std::vector<FieldT>(8, FieldT::one()));
}

TEST_F(FieldTest, ElementMTravelsWithTheScratch)
{
    recursive_domain<FieldT> domain(8, libsnark::Config());
    std::vector<FieldT> a = random_vector(9);
    const FieldT a_last = a[8];
    // The transform exchanges buffers with the domain's scratch. a[8] ends up holding the
    // scratch's old last element (zero at first), the scratch keeps a's old last element, and the
    // next call hands that element to b.
    domain.FFT(a);
    EXPECT_TRUE(a[8].is_zero());
    EXPECT_EQ(domain.data.scratch[8], a_last);
    std::vector<FieldT> b = random_vector(9);
    domain.FFT(b);
    EXPECT_EQ(b[8], a_last);
}

TEST_F(FieldTest, DomainPolynomials)
{
    recursive_domain<FieldT> domain(16, libsnark::Config());
    EXPECT_EQ(domain.get_domain_element(1), domain.omega);
    EXPECT_EQ(domain.get_domain_element(16), FieldT::one());
    for (uint64_t i = 0; i < 16; ++i) {
        EXPECT_TRUE(domain.compute_vanishing_polynomial(domain.get_domain_element(i)).is_zero());
    }
    // Off the domain, Z(x) = x^16 - 1.
    EXPECT_EQ(domain.compute_vanishing_polynomial(FieldT(7)), (FieldT(7) ^ 16ul) - FieldT::one());

    const FieldT c = FieldT::random_element();
    std::vector<FieldT> H(17, FieldT::zero());
    // Adds c Z(x) to the coefficients, -c at x^0 and c at x^16, so H needs m + 1 = 17 entries.
    domain.add_poly_Z(c, H);
    EXPECT_EQ(H[0], -c);
    EXPECT_EQ(H[16], c);
    std::vector<FieldT> wrong(16, FieldT::zero());
    // A 16-entry vector is refused and left unmodified.
    EXPECT_THROW(domain.add_poly_Z(c, wrong), libfqfft::DomainSizeException);
    EXPECT_EQ(wrong, std::vector<FieldT>(16, FieldT::zero()));

    // L_i(omega^3) is 1 at i = 3 and 0 elsewhere.
    const std::vector<FieldT> at_point = domain.evaluate_all_lagrange_polynomials(domain.get_domain_element(3));
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(at_point[i], i == 3 ? FieldT::one() : FieldT::zero());
    }
    const FieldT t = FieldT::random_element();
    const std::vector<FieldT> u = domain.evaluate_all_lagrange_polynomials(t);
    FieldT sum = FieldT::zero();
    FieldT interpolated = FieldT::zero();  // the polynomial x at t
    for (size_t i = 0; i < 16; ++i) {
        sum = sum + u[i];
        interpolated = interpolated + u[i] * domain.get_domain_element(i);
    }
    // Lagrange values at any t sum to 1, interpolating the constant 1, and weighted by the domain
    // points they give t.
    EXPECT_EQ(sum, FieldT::one());
    EXPECT_EQ(interpolated, t);

    std::vector<FieldT> P = random_vector(17);
    const std::vector<FieldT> before = P;
    // On the coset g omega^k, Z takes the single value g^16 - 1, so the first 16 entries are each
    // divided by that scalar and index 16 is untouched.
    domain.divide_by_Z_on_coset(P);
    const FieldT z = domain.compute_vanishing_polynomial(FieldT::multiplicative_generator);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(P[i] * z, before[i]);
    }
    EXPECT_EQ(P[16], before[16]);
}

TEST_F(FieldTest, BasicRadix2AgreesWithRecursive)
{
    for (uint64_t m : {2u, 4u, 8u, 32u, 64u}) {
        libfqfft::basic_radix2_domain<FieldT> basic(m);
        recursive_domain<FieldT> recursive(m, libsnark::Config());
        EXPECT_EQ(basic.omega, recursive.omega);
        const std::vector<FieldT> input = random_vector(m + 1);
        std::vector<FieldT> a = input;
        std::vector<FieldT> b = input;
        basic.cosetFFT(a, FieldT::multiplicative_generator);
        recursive.cosetFFT(b, FieldT::multiplicative_generator);
        EXPECT_EQ(first(a, m), first(b, m));
        basic.icosetFFT(a, FieldT::multiplicative_generator);
        EXPECT_EQ(first(a, m), first(input, m));
        std::vector<FieldT> exact = first(input, m);
        // basic_radix2 takes exactly m elements, not m + 1; a 7-element vector for m = 8 throws.
        basic.FFT(exact);
        EXPECT_EQ(exact, naive_dft(input, m, basic.omega));
    }
    EXPECT_THROW(libfqfft::basic_radix2_domain<FieldT>(1), libfqfft::InvalidSizeException);
    libfqfft::basic_radix2_domain<FieldT> basic(8);
    std::vector<FieldT> wrong(7);
    EXPECT_THROW(basic.FFT(wrong), libfqfft::DomainSizeException);
}

TEST_F(FieldTest, EvaluationDomainFactory)
{
    // A power of two gets a recursive_domain.
    auto domain = libfqfft::get_evaluation_domain<FieldT>(1024);
    ASSERT_NE(domain, nullptr);
    EXPECT_EQ(domain->m, 1024u);
    EXPECT_NE(dynamic_cast<recursive_domain<FieldT>*>(domain.get()), nullptr);
    // Not a power of two: the step domain of 512 + 128 points.
    auto step = libfqfft::get_evaluation_domain<FieldT>(600);
    // The step domain rounds 600 up to 640 = 512 + 128.
    EXPECT_EQ(step->m, 640u);
    EXPECT_NE(dynamic_cast<libfqfft::step_radix2_domain<FieldT>*>(step.get()), nullptr);
    EXPECT_THROW(libfqfft::get_evaluation_domain<FieldT>(1), libfqfft::DomainSizeException);
}

TEST(QapDomainSize, SmallestPowerOfTwoAboveRows)
{
    // Each case gives the smallest power of two strictly above the sum of both arguments: 3 + 1 =
    // 4 gives 8, and 7 + 1 = 8 gives 16.
    EXPECT_EQ(ethsnarks::qap_domain_size(3, 1), 8u);
    EXPECT_EQ(ethsnarks::qap_domain_size(4, 1), 8u);
    EXPECT_EQ(ethsnarks::qap_domain_size(7, 1), 16u);
    EXPECT_EQ(ethsnarks::qap_domain_size(6, 1), 8u);
    // For 2^31 that power would be 2^32, and the expected result here is 0.
    EXPECT_EQ(ethsnarks::qap_domain_size(0x80000000u, 0), 0u);
}

}  // namespace
}  // namespace engine_test
