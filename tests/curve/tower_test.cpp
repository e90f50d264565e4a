// Extension-field arithmetic (Fq2, Fq6, Fq12) against schoolbook formulas written
// with base-field operations only, on random inputs and on edge values (0, 1,
// p - 1 in every coordinate), where an unreduced intermediate would overflow.
#include <random>
#include <vector>

#include "curve_fixture.hpp"

namespace {

using libff::mcl_bn128_Fq;
using Fq2 = libff::mcl_bn128_Fq2;
using Fq6 = libff::mcl_bn128_Fq6;
using Fq12 = libff::mcl_bn128_Fq12;
using Fq = mcl_bn128_Fq;

// Checks Fq2, Fq6 and Fq12 products, squares and sparse multiplications against reference
// formulas. The references are built only from base-field operations and the relations u^2 = -1,
// v^3 = xi and w^2 = v. Operands come through pick, pick6 and pick12, which mix random elements
// with coordinates taken from a table of edge values. The cyclotomic test first maps each input
// into the cyclotomic subgroup, where squaring has a formula of its own.
class Tower : public CurveTest {};

// ---- reference: schoolbook products from base-field multiplications

Fq2 ref_mul(const Fq2& a, const Fq2& b)
{
    // The real part subtracts a1*b1, so this reference fixes u^2 = -1 for Fq2.
    return Fq2(a.c0 * b.c0 - a.c1 * b.c1, a.c0 * b.c1 + a.c1 * b.c0);
}

Fq2 ref_xi(const Fq2& a)
{
    const Fq nine(9L);
    // Multiplies by 9 + u: (9 + u)(a0 + a1 u) = (9 a0 - a1) + (a0 + 9 a1) u, using u^2 = -1.
    return Fq2(nine * a.c0 - a.c1, a.c0 + nine * a.c1);
}

Fq6 ref_mul(const Fq6& a, const Fq6& b)
{
    // v^3 = xi
    return Fq6(ref_mul(a.c0, b.c0) + ref_xi(ref_mul(a.c1, b.c2) + ref_mul(a.c2, b.c1)),
               ref_mul(a.c0, b.c1) + ref_mul(a.c1, b.c0) + ref_xi(ref_mul(a.c2, b.c2)),
               ref_mul(a.c0, b.c2) + ref_mul(a.c1, b.c1) + ref_mul(a.c2, b.c0));
}

// Multiplying by v shifts each coefficient up one place; the c2 v^2 term becomes c2 v^3 = xi c2 in
// the constant slot.
Fq6 ref_mul_by_v(const Fq6& a) { return Fq6(ref_xi(a.c2), a.c0, a.c1); }

Fq12 ref_mul(const Fq12& a, const Fq12& b)
{
    // w^2 = v
    return Fq12(ref_mul(a.c0, b.c0) + ref_mul_by_v(ref_mul(a.c1, b.c1)),
                ref_mul(a.c0, b.c1) + ref_mul(a.c1, b.c0));
}

// ---- inputs

Fq minus_one() { return -Fq::one(); }

std::vector<Fq> edge_fq()
{
    // p - 1, p - 2, 0, 1, and the largest value with a 2^255-sized raw double
    return {minus_one(), minus_one() - Fq::one(), Fq::zero(), Fq::one(), Fq(2L), -Fq(9L)};
}

std::vector<Fq2> edge_fq2()
{
    std::vector<Fq2> out;
    for (const Fq& a : edge_fq())
        for (const Fq& b : edge_fq()) out.emplace_back(a, b);
    return out;
}

Fq2 pick(const std::vector<Fq2>& edges, std::mt19937_64& rng)
{
    // half edge values, half random ones
    if (rng() & 1) return edges[rng() % edges.size()];
    return Fq2::random_element();
}

Fq6 pick6(const std::vector<Fq2>& edges, std::mt19937_64& rng)
{
    return Fq6(pick(edges, rng), pick(edges, rng), pick(edges, rng));
}

Fq12 pick12(const std::vector<Fq2>& edges, std::mt19937_64& rng) { return Fq12(pick6(edges, rng), pick6(edges, rng)); }

Fq6 all_minus_one6()
{
    const Fq2 m(minus_one(), minus_one());
    return Fq6(m, m, m);
}

// ---- Fq2

TEST_F(Tower, Fq2ProductSquareAndXiMatchSchoolbook)
{
    const auto edges = edge_fq2();
    for (const Fq2& a : edges) {
        // All 36 x 36 edge pairs, in both operand orders.
        for (const Fq2& b : edges) ASSERT_EQ(a * b, ref_mul(a, b));
        ASSERT_EQ(a.squared(), ref_mul(a, a));
        ASSERT_EQ(a.mul_by_xi(), ref_xi(a));
    }
    for (int i = 0; i < 20000; ++i) {
        const Fq2 a = Fq2::random_element(), b = Fq2::random_element();
        ASSERT_EQ(a * b, ref_mul(a, b)) << i;
        ASSERT_EQ(a.squared(), ref_mul(a, a)) << i;
        ASSERT_EQ(a.mul_by_xi(), ref_xi(a)) << i;
    }
}

// ---- Fq6 and Fq12

TEST_F(Tower, Fq6ProductsMatchSchoolbook)
{
    const auto edges = edge_fq2();
    std::mt19937_64 rng(61);
    // The all p - 1 case always comes first, whatever the seed.
    std::vector<std::pair<Fq6, Fq6>> cases = {{all_minus_one6(), all_minus_one6()}};
    for (int i = 0; i < 3000; ++i) cases.push_back({pick6(edges, rng), pick6(edges, rng)});
    for (const auto& [a, b] : cases) {
        ASSERT_EQ(a * b, ref_mul(a, b));
        ASSERT_EQ(a.squared(), ref_mul(a, a));
        ASSERT_EQ(a.mul_by_v(), ref_mul_by_v(a));
        // Sparse products must equal the full reference product with the absent coefficients set
        // to zero.
        ASSERT_EQ(a.mul_by_02(b.c0, b.c2), ref_mul(a, Fq6(b.c0, Fq2::zero(), b.c2)));
        ASSERT_EQ(a.mul_by_1(b.c1), ref_mul(a, Fq6(Fq2::zero(), b.c1, Fq2::zero())));
    }
}

TEST_F(Tower, Fq12ProductsMatchSchoolbook)
{
    const auto edges = edge_fq2();
    std::mt19937_64 rng(12);
    std::vector<std::pair<Fq12, Fq12>> cases = {{Fq12(all_minus_one6(), all_minus_one6()),
                                                 Fq12(all_minus_one6(), all_minus_one6())}};
    for (int i = 0; i < 1000; ++i) cases.push_back({pick12(edges, rng), pick12(edges, rng)});
    for (const auto& [a, b] : cases) {
        ASSERT_EQ(a * b, ref_mul(a, b));
        ASSERT_EQ(a.squared(), ref_mul(a, a));
        // the sparse line value l0 + l2 v^2 + l4 v w
        const Fq2 l0 = b.c0.c0, l2 = b.c0.c2, l4 = b.c1.c1;
        // l0 and l2 sit in the w^0 half at v^0 and v^2; l4 sits in the w half at v^1.
        const Fq12 line(Fq6(l0, Fq2::zero(), l2), Fq6(Fq2::zero(), l4, Fq2::zero()));
        ASSERT_EQ(a.mul_by_line(l0, l2, l4), ref_mul(a, line));
    }
}

TEST_F(Tower, CyclotomicSquaringMatchesSchoolbookSquare)
{
    const auto edges = edge_fq2();
    std::mt19937_64 rng(6);
    for (int i = 0; i < 300; ++i) {
        const Fq12 f = i == 0 ? Fq12(all_minus_one6(), all_minus_one6()) : pick12(edges, rng);
        // Zero has no inverse, so it cannot be mapped and is skipped.
        if (f.is_zero()) continue;
        // f^((q^6 - 1)(q^2 + 1)) lies in the cyclotomic subgroup
        Fq12 g = f.unitary_inverse() * f.inverse();
        // conj(f)/f is f^(q^6 - 1); multiplying its q^2 Frobenius image by itself raises it
        // further to q^2 + 1.
        g = g.frobenius_map(2) * g;
        ASSERT_EQ(g.cyclotomic_squared(), ref_mul(g, g)) << i;
        // In the subgroup the conjugate is the inverse, which confirms the mapping above landed
        // there.
        ASSERT_EQ(ref_mul(g, g.unitary_inverse()), Fq12::one()) << i;
    }
}

}  // namespace
