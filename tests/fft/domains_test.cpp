// Every evaluation domain kind against direct evaluation on its own points,
// on a tiny field (where every kind can be built) and on the circuit field.

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "engine/field_fixture.hpp"
#include "libfqfft/evaluation_domain/domains/arithmetic_sequence_domain.hpp"
#include "libfqfft/evaluation_domain/domains/basic_radix2_domain.hpp"
#include "libfqfft/evaluation_domain/domains/extended_radix2_domain.hpp"
#include "libfqfft/evaluation_domain/domains/geometric_sequence_domain.hpp"
#include "libfqfft/evaluation_domain/domains/step_radix2_domain.hpp"
#include "libfqfft/evaluation_domain/get_evaluation_domain.hpp"
#include "libfqfft/tools/exceptions.hpp"
#include "snark/fft/recursive_domain.hpp"
#include "tiny_field.hpp"

namespace fft_test {
namespace {

using libfqfft::evaluation_domain;
using CircuitField = ethsnarks::FieldT;

// The five libfqfft domain kinds. kind_name, make_domain and has_kind each switch over all five.
enum class Kind { basic, extended, step, geometric, arithmetic };

const char* kind_name(Kind kind)
{
    switch (kind) {
    case Kind::basic: return "basic_radix2";
    case Kind::extended: return "extended_radix2";
    case Kind::step: return "step_radix2";
    case Kind::geometric: return "geometric_sequence";
    case Kind::arithmetic: return "arithmetic_sequence";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

// The constructors may throw for sizes they refuse; check_refusals relies on that, catching the
// throws from here.
template<typename F>
std::shared_ptr<evaluation_domain<F>> make_domain(Kind kind, uint64_t m)
{
    switch (kind) {
    case Kind::basic: return std::make_shared<libfqfft::basic_radix2_domain<F>>(m);
    case Kind::extended: return std::make_shared<libfqfft::extended_radix2_domain<F>>(m);
    case Kind::step: return std::make_shared<libfqfft::step_radix2_domain<F>>(m);
    case Kind::geometric: return std::make_shared<libfqfft::geometric_sequence_domain<F>>(m);
    case Kind::arithmetic: return std::make_shared<libfqfft::arithmetic_sequence_domain<F>>(m);
    }
    return nullptr;
}

template<typename F>
std::vector<F> random_values(size_t n)
{
    std::vector<F> v(n);
    for (F& x : v) {
        x = F::random_element();
    }
    return v;
}

// Evaluates the sum of coefficients[i]·x^i for i below count, from the top down. count lets
// callers leave trailing elements out. For example, {1, 2, 3} at x = 2 gives 3, then 3·2 + 2 = 8,
// then 8·2 + 1 = 17 = 1 + 4 + 12.
template<typename F>
F horner(const std::vector<F>& coefficients, size_t count, const F& x)
{
    F acc = F::zero();
    for (size_t i = count; i-- > 0;) {
        acc = acc * x + coefficients[i];
    }
    return acc;
}

// The vanishing polynomial by its definition, the product of (t − x) over the points. In a field
// it is zero exactly when t is one of the points.
template<typename F>
F product_of_gaps(const std::vector<F>& points, const F& t)
{
    F z = F::one();
    for (const F& x : points) {
        z = z * (t - x);
    }
    return z;
}

// L_i(t) is the product over j ≠ i of (t − x_j)/(x_i − x_j). The denominator is invertible only
// because the points are distinct, which the caller asserts first.
template<typename F>
F lagrange_by_definition(const std::vector<F>& points, size_t i, const F& t)
{
    F numerator = F::one();
    F denominator = F::one();
    for (size_t j = 0; j < points.size(); ++j) {
        if (j != i) {
            numerator = numerator * (t - points[j]);
            denominator = denominator * (points[i] - points[j]);
        }
    }
    return numerator * denominator.inverse();
}

template<typename F>
std::vector<F> first(const std::vector<F>& a, size_t m)
{
    // Requires m ≤ a.size().
    return std::vector<F>(a.begin(), a.begin() + m);
}

// Every operation of one domain against the definitions, on its own points.
template<typename F>
void check_against_definitions(evaluation_domain<F>& domain)
{
    const size_t m = domain.m;
    std::vector<F> x(m);
    for (size_t i = 0; i < m; ++i) {
        // Every later definition is checked against these points, as the domain itself reports
        // them.
        x[i] = domain.get_domain_element(i);
    }
    // ASSERT ends the check at the first repeated point, before any Lagrange denominator could be
    // zero.
    for (size_t i = 0; i < m; ++i) {
        for (size_t j = i + 1; j < m; ++j) {
            ASSERT_NE(x[i], x[j]) << "points " << i << " and " << j << " coincide";
        }
    }

    // Vanishing polynomial: zero on the points, the product elsewhere.
    for (size_t i = 0; i < m; ++i) {
        EXPECT_TRUE(domain.compute_vanishing_polynomial(x[i]).is_zero()) << "at point " << i;
    }
    // On the tiny field t may happen to be a domain point. Both sides are then zero, or the unit
    // basis, so the comparisons still hold.
    const F t = F::random_element();
    EXPECT_EQ(domain.compute_vanishing_polynomial(t), product_of_gaps(x, t));

    // Lagrange basis at a random point and at every domain point.
    const std::vector<F> u = domain.evaluate_all_lagrange_polynomials(t);
    ASSERT_EQ(u.size(), m);
    for (size_t i = 0; i < m; ++i) {
        EXPECT_EQ(u[i], lagrange_by_definition(x, i, t)) << "basis " << i;
    }
    for (size_t k = 0; k < m; ++k) {
        const std::vector<F> unit = domain.evaluate_all_lagrange_polynomials(x[k]);
        for (size_t i = 0; i < m; ++i) {
            EXPECT_EQ(unit[i], i == k ? F::one() : F::zero()) << "basis " << i << " at point " << k;
        }
    }

    // Transforms on m + 1 values; element m rides along untouched.
    const std::vector<F> input = random_values<F>(m + 1);
    // The domain must take only the first m values as coefficients.
    std::vector<F> a = input;
    domain.FFT(a);
    for (size_t k = 0; k < m; ++k) {
        EXPECT_EQ(a[k], horner(input, m, x[k])) << "FFT value " << k;
    }
    EXPECT_EQ(a[m], input[m]);
    domain.iFFT(a);
    EXPECT_EQ(a, input);

    // A vector of exactly m values must also round-trip.
    std::vector<F> exact = first(input, m);
    domain.FFT(exact);
    domain.iFFT(exact);
    EXPECT_EQ(exact, first(input, m));

    // fft_internal, given an empty info, must yield m times the iFFT output at each of the first m
    // positions.
    std::vector<F> scaled = input;
    domain.iFFT(scaled);
    std::vector<F> unscaled = input;
    std::vector<std::vector<libfqfft::Info>> info;
    domain.fft_internal(unscaled, info);
    for (size_t k = 0; k < m; ++k) {
        EXPECT_EQ(unscaled[k], scaled[k] * F(static_cast<long>(m))) << "fft_internal " << k;
    }

    // Two shifts: the field's multiplicative generator and 5. cosetFFT must equal evaluation at
    // g·x_k, and icosetFFT must undo it.
    for (const F& g : {F::multiplicative_generator, F(5)}) {
        std::vector<F> c = input;
        domain.cosetFFT(c, g);
        for (size_t k = 0; k < m; ++k) {
            EXPECT_EQ(c[k], horner(input, m, g * x[k])) << "cosetFFT value " << k << " g " << g;
        }
        domain.icosetFFT(c, g);
        EXPECT_EQ(c, input) << "g " << g;
    }

    // add_poly_Z: H + c Z as polynomials, checked at m + 1 distinct points.
    const F c = F::random_element();
    const std::vector<F> H = random_values<F>(m + 1);
    std::vector<F> H_plus = H;
    domain.add_poly_Z(c, H_plus);
    for (size_t k = 0; k <= m; ++k) {
        // The points 2, 3, …, m + 2 are m + 1 values, enough to fix the degree-m polynomials
        // compared here. They are distinct while m + 2 stays below the characteristic.
        const F at = F(static_cast<long>(k) + 2);
        EXPECT_EQ(horner(H_plus, m + 1, at), horner(H, m + 1, at) + c * product_of_gaps(x, at)) << "at " << at;
    }
    // Too short for H + cZ. The throw must leave the vector as it was.
    std::vector<F> short_H = first(H, m);
    EXPECT_THROW(domain.add_poly_Z(c, short_H), libfqfft::DomainSizeException);
    EXPECT_EQ(short_H, first(H, m));

    // divide_by_Z_on_coset: by Z at g * x_i, unless Z vanishes there.
    const F g = F::multiplicative_generator;
    // If some g·x_i is itself a root of Z, division there is impossible. The domain must then
    // throw and leave P unchanged.
    bool coset_meets_domain = false;
    for (size_t i = 0; i < m; ++i) {
        coset_meets_domain = coset_meets_domain || product_of_gaps(x, g * x[i]).is_zero();
    }
    std::vector<F> P = input;
    if (coset_meets_domain) {
        EXPECT_THROW(domain.divide_by_Z_on_coset(P), libfqfft::DomainSizeException);
        EXPECT_EQ(P, input);
    } else {
        domain.divide_by_Z_on_coset(P);
        for (size_t i = 0; i < m; ++i) {
            // The quotient is checked by multiplying it back by Z(g·x_i).
            EXPECT_EQ(P[i] * product_of_gaps(x, g * x[i]), input[i]) << "quotient " << i;
        }
        EXPECT_EQ(P[m], input[m]);
    }

    // One element short. Every case has m ≥ 2, so m − 1 cannot underflow.
    std::vector<F> wrong(m - 1, F::one());
    EXPECT_THROW(domain.FFT(wrong), libfqfft::DomainSizeException);
    EXPECT_THROW(domain.iFFT(wrong), libfqfft::DomainSizeException);
    EXPECT_EQ(wrong, std::vector<F>(m - 1, F::one()));
}

struct Case {
    Kind kind;
    uint64_t m;
};

template<typename F>
void check_cases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        // Labels any failure inside with the kind and size.
        SCOPED_TRACE(std::string(kind_name(c.kind)) + " of size " + std::to_string(c.m));
        const auto domain = make_domain<F>(c.kind, c.m);
        // These constructors keep the size as given. Only the factory, checked later, may round it
        // up.
        ASSERT_EQ(domain->m, c.m);
        check_against_definitions(*domain);
    }
}

TEST(TinyFieldDomains, MatchDefinitions)
{
    check_cases<Tiny>({
        {Kind::basic, 2}, {Kind::basic, 16},
        // 2^(s+1), the only size it takes.
        {Kind::extended, 32},
        // big + small with small = 1, small < big, small = big.
        {Kind::step, 2}, {Kind::step, 3}, {Kind::step, 5}, {Kind::step, 6}, {Kind::step, 9},
        {Kind::step, 10}, {Kind::step, 12}, {Kind::step, 16},
        {Kind::geometric, 2}, {Kind::geometric, 3}, {Kind::geometric, 7}, {Kind::geometric, 20},
        {Kind::geometric, 56},
        {Kind::arithmetic, 2}, {Kind::arithmetic, 5}, {Kind::arithmetic, 13}, {Kind::arithmetic, 40},
    });
}

// Fixture that runs the circuit field's setup before these tests.
class CircuitFieldDomains : public engine_test::FieldTest {};

TEST_F(CircuitFieldDomains, MatchDefinitions)
{
    // No extended case here: on this field its only size is 2^29, which ExtendedDomainPoints
    // checks point by point instead.
    check_cases<CircuitField>({
        {Kind::basic, 8},
        {Kind::step, 3}, {Kind::step, 6}, {Kind::step, 12}, {Kind::step, 24}, {Kind::step, 40},
        {Kind::geometric, 2}, {Kind::geometric, 5}, {Kind::geometric, 9},
        {Kind::arithmetic, 2}, {Kind::arithmetic, 6}, {Kind::arithmetic, 11},
    });
}

// The extended domain's points on the circuit field (2^29 of them, too many
// to transform here): the 2^28-th roots of unity, then the same times 7^2.
TEST_F(CircuitFieldDomains, ExtendedDomainPoints)
{
    // Only construction, get_domain_element and the vanishing polynomial are used, so no
    // 2^29-element vector is ever built.
    const uint64_t half = uint64_t(1) << 28;
    libfqfft::extended_radix2_domain<CircuitField> domain(2 * half);
    EXPECT_EQ(domain.small_m, half);
    EXPECT_EQ(domain.omega, CircuitField::root_of_unity);
    EXPECT_EQ(domain.shift, CircuitField(49));
    EXPECT_EQ(domain.get_domain_element(1), CircuitField::root_of_unity);
    EXPECT_EQ(domain.get_domain_element(half), CircuitField(49));
    EXPECT_EQ(domain.get_domain_element(half + 1), CircuitField(49) * CircuitField::root_of_unity);
    // Element 0 lies on the first half and element half + 3 (49·ω³) on the second; the vanishing
    // polynomial must be zero at both. The point 7 is expected to lie on neither half.
    for (const CircuitField& t : {domain.get_domain_element(0), domain.get_domain_element(half + 3)}) {
        EXPECT_TRUE(domain.compute_vanishing_polynomial(t).is_zero());
    }
    EXPECT_FALSE(domain.compute_vanishing_polynomial(CircuitField(7)).is_zero());
}

struct Refusal {
    Kind kind;
    uint64_t m;
    // text must match what() exactly.
    bool invalid_size;  // InvalidSizeException, else DomainSizeException
    std::string text;
};

template<typename F>
void check_refusals(const std::vector<Refusal>& cases)
{
    for (const Refusal& c : cases) {
        SCOPED_TRACE(std::string(kind_name(c.kind)) + " of size " + std::to_string(c.m));
        try {
            // The domain is discarded; only whether construction throws, and with what, matters.
            // An exception of any other type escapes and fails the test.
            make_domain<F>(c.kind, c.m);
            ADD_FAILURE() << "accepted";
        } catch (const libfqfft::InvalidSizeException& e) {
            EXPECT_TRUE(c.invalid_size);
            EXPECT_EQ(std::string(e.what()), c.text);
        } catch (const libfqfft::DomainSizeException& e) {
            EXPECT_FALSE(c.invalid_size);
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
}

TEST(TinyFieldDomains, RefuseSizesTheyCannotServe)
{
    // Messages shared by several cases below.
    const std::string not_extended = "extended_radix2(): expected logm == FieldT::s + 1";
    const std::string step_split = "step_radix2(): expected small_m == 1ul<<log2(small_m)";
    const std::string step_too_big = "step_radix2(): expected logm <= FieldT::s";
    check_refusals<Tiny>({
        {Kind::extended, 0, true, "extended_radix2(): expected m > 1"},
        {Kind::extended, 1, true, "extended_radix2(): expected m > 1"},
        {Kind::extended, 16, false, not_extended},
        {Kind::extended, 64, false, not_extended},
        // Ceiling log 5 = s + 1, but not a power of two: 17 would have 16 points.
        {Kind::extended, 17, false, not_extended},
        {Kind::extended, 31, false, not_extended},
        {Kind::step, 1, true, "step_radix2(): expected m > 1"},
        {Kind::step, 7, false, step_split},
        {Kind::step, 11, false, step_split},
        {Kind::step, 17, false, step_too_big},
        {Kind::step, 32, false, step_too_big},
        {Kind::geometric, 1, true, "geometric(): expected m > 1"},
        {Kind::arithmetic, 0, true, "arithmetic(): expected m > 1"},
        {Kind::basic, 12, false, "libff::get_root_of_unity: expected n == (1u << logn)"},
    });
    // A tiny field expected to lack a geometric generator.
    check_refusals<TinyNoGeometric>({
        {Kind::geometric, 8, true, "geometric(): expected a geometric generator other than zero and one"},
    });
    // A field whose construction must fail for both sequence kinds, with the messages given.
    check_refusals<TinyField<113, 4, 3, 1, 0>>({
        {Kind::geometric, 8, true, "geometric(): expected a geometric generator other than zero and one"},
        {Kind::arithmetic, 8, true, "arithmetic(): expected FieldT::arithmetic_generator() != FieldT::zero()"},
    });
}

// Sizes past the generator's order (9 has order 56) or the characteristic
// (113) repeat points: every operation that needs them refuses.
TEST(TinyFieldDomains, RepeatingProgressionsAreRefusedOnUse)
{
    // 57 powers of 9 cannot all differ when 9 has order 56, and 114 steps cannot all differ modulo
    // 113.
    for (const Case& c : {Case{Kind::geometric, 57}, Case{Kind::arithmetic, 114}}) {
        SCOPED_TRACE(kind_name(c.kind));
        // Construction must succeed for these sizes; the refusal comes only when the points are
        // used.
        const auto domain = make_domain<Tiny>(c.kind, c.m);
        std::vector<Tiny> a(c.m, Tiny::one());
        EXPECT_THROW(domain->FFT(a), libfqfft::DomainSizeException);
        EXPECT_THROW(domain->iFFT(a), libfqfft::DomainSizeException);
        EXPECT_THROW(domain->evaluate_all_lagrange_polynomials(Tiny(2)), libfqfft::DomainSizeException);
        std::vector<Tiny> H(c.m + 1, Tiny::zero());
        EXPECT_THROW(domain->add_poly_Z(Tiny::one(), H), libfqfft::DomainSizeException);
        // a must be unchanged after both transforms threw.
        EXPECT_EQ(a, std::vector<Tiny>(c.m, Tiny::one()));
    }
}

// n is the size asked of the factory and m the size of the domain it is expected to return.
struct Pick {
    uint64_t n;
    Kind kind;  // recursive when is_recursive
    bool is_recursive;
    uint64_t m;
};

// A dynamic_cast test, so it is also true for a type derived from the named kind.
template<typename F>
bool has_kind(const evaluation_domain<F>& domain, Kind kind)
{
    switch (kind) {
    case Kind::basic: return dynamic_cast<const libfqfft::basic_radix2_domain<F>*>(&domain) != nullptr;
    case Kind::extended: return dynamic_cast<const libfqfft::extended_radix2_domain<F>*>(&domain) != nullptr;
    case Kind::step: return dynamic_cast<const libfqfft::step_radix2_domain<F>*>(&domain) != nullptr;
    case Kind::geometric: return dynamic_cast<const libfqfft::geometric_sequence_domain<F>*>(&domain) != nullptr;
    case Kind::arithmetic: return dynamic_cast<const libfqfft::arithmetic_sequence_domain<F>*>(&domain) != nullptr;
    }
    return false;
}

template<typename F>
void check_picks(const std::vector<Pick>& picks)
{
    for (const Pick& p : picks) {
        SCOPED_TRACE("size " + std::to_string(p.n));
        // A missing domain stops this pick before its size is read.
        const auto domain = libfqfft::get_evaluation_domain<F>(p.n);
        ASSERT_NE(domain, nullptr);
        EXPECT_EQ(domain->m, p.m);
        if (p.is_recursive) {
            // The dynamic type's name is printed so a failure shows what was built.
            EXPECT_NE(dynamic_cast<libfqfft::recursive_domain<F>*>(domain.get()), nullptr) << typeid(*domain).name();
        } else {
            EXPECT_TRUE(has_kind(*domain, p.kind)) << "wanted " << kind_name(p.kind) << ", got "
                                                   << typeid(*domain).name();
        }
    }
}

// The factory must refuse n with this exact message rather than return a domain.
template<typename F>
void check_no_domain(uint64_t n)
{
    try {
        libfqfft::get_evaluation_domain<F>(n);
        ADD_FAILURE() << "size " << n << " accepted";
    } catch (const libfqfft::DomainSizeException& e) {
        EXPECT_EQ(std::string(e.what()), "get_evaluation_domain: no matching domain");
    }
}

TEST(TinyFieldDomains, FactoryPicksTheFirstCandidateThatAccepts)
{
    check_picks<Tiny>({
        {2, Kind::basic, true, 2},
        {16, Kind::basic, true, 16},
        {32, Kind::extended, false, 32},
        {3, Kind::step, false, 3},
        {6, Kind::step, false, 6},
        {12, Kind::step, false, 12},
        // 7 = 4 + 3 is no step size; 4 + 4 is a power of two, and the
        // recursive domain is not tried again for it.
        {7, Kind::basic, false, 8},
        // 11 = 8 + 3 -> 8 + 4.
        {11, Kind::step, false, 12},
        // 31 = 16 + 15 -> 16 + 16, one size past the two-adicity.
        {31, Kind::extended, false, 32},
        // Past what the radix-2 kinds reach.
        {17, Kind::geometric, false, 17},
        {24, Kind::geometric, false, 24},
        {100, Kind::geometric, false, 100},
    });
    check_picks<TinyNoGeometric>({
        {24, Kind::arithmetic, false, 24},
        {8, Kind::basic, true, 8},
    });
    // Sizes 0 and 1 match no domain at all.
    check_no_domain<Tiny>(0);
    check_no_domain<Tiny>(1);
}

TEST_F(CircuitFieldDomains, FactoryPicksTheFirstCandidateThatAccepts)
{
    // (1<<28) + (1<<27) + 1 rounds up to the extended domain's 2^29, while one past 2^29 falls
    // through to the geometric domain.
    check_picks<CircuitField>({
        {1024, Kind::basic, true, 1024},
        {2, Kind::basic, true, 2},
        {3, Kind::step, false, 3},
        // 600 = 512 + 88 -> 512 + 128.
        {600, Kind::step, false, 640},
        {uint64_t(1) << 29, Kind::extended, false, uint64_t(1) << 29},
        {(uint64_t(1) << 28) + (uint64_t(1) << 27) + 1, Kind::extended, false, uint64_t(1) << 29},
        {(uint64_t(1) << 29) + 1, Kind::geometric, false, (uint64_t(1) << 29) + 1},
    });
    check_no_domain<CircuitField>(0);
    check_no_domain<CircuitField>(1);
}

// Sizes near 2^64 once made the size logarithm shift by 64 bits and never end.
TEST_F(CircuitFieldDomains, SizesNearTwoToThe64)
{
    // log2_ceil(5) is 3 since 4 < 5 ≤ 8. Anything above 2^63 needs 64, the largest result, so no
    // shift of 64 bits is ever needed to represent it.
    EXPECT_EQ(libfqfft::log2_ceil(0), 0u);
    EXPECT_EQ(libfqfft::log2_ceil(1), 0u);
    EXPECT_EQ(libfqfft::log2_ceil(5), 3u);
    EXPECT_EQ(libfqfft::log2_ceil(uint64_t(1) << 63), 63u);
    EXPECT_EQ(libfqfft::log2_ceil((uint64_t(1) << 63) + 1), 64u);
    EXPECT_EQ(libfqfft::log2_ceil(~uint64_t(0)), 64u);
    // Only the sequence domains take such sizes (they compute nothing up front).
    check_picks<CircuitField>({{~uint64_t(0), Kind::geometric, false, ~uint64_t(0)}});
}

}  // namespace
}  // namespace fft_test
