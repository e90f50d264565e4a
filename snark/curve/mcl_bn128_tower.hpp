// Fq6 = Fq2[v] / (v^3 - xi) and Fq12 = Fq6[w] / (w^2 - v), xi = 9 + i.
#pragma once

#include "snark/curve/mcl_bn128_fq2.hpp"

namespace libff {

namespace bn254_detail {
// Frobenius coefficients (compiled in): xi^((q^k - 1) / 3), xi^(2(q^k - 1) / 3), xi^((q^k - 1) / 6).
extern const mcl_bn128_Fq2 frob6_c1[6];
// Each table is indexed by the Frobenius power modulo its length.
extern const mcl_bn128_Fq2 frob6_c2[6];
extern const mcl_bn128_Fq2 frob12_c1[12];
}  // namespace bn254_detail

// Elements c0 + c1 v + c2 v^2 of Fq6, where products reduce v^3 to xi.
struct mcl_bn128_Fq6 {
    using Fq2 = mcl_bn128_Fq2;
    Fq2 c0, c1, c2;

    mcl_bn128_Fq6() = default;
    constexpr mcl_bn128_Fq6(const Fq2& a, const Fq2& b, const Fq2& c) : c0(a), c1(b), c2(c) {}

    // A default-constructed Fq2 serves as zero here and in one().
    static mcl_bn128_Fq6 zero() { return mcl_bn128_Fq6(); }
    static mcl_bn128_Fq6 one() { return mcl_bn128_Fq6(Fq2::one(), Fq2(), Fq2()); }
    static mcl_bn128_Fq6 random_element()
    {
        return mcl_bn128_Fq6(Fq2::random_element(), Fq2::random_element(), Fq2::random_element());
    }

    bool is_zero() const { return c0.is_zero() && c1.is_zero() && c2.is_zero(); }
    bool operator==(const mcl_bn128_Fq6& o) const { return c0 == o.c0 && c1 == o.c1 && c2 == o.c2; }
    bool operator!=(const mcl_bn128_Fq6& o) const { return !(*this == o); }

    mcl_bn128_Fq6 operator+(const mcl_bn128_Fq6& o) const { return {c0 + o.c0, c1 + o.c1, c2 + o.c2}; }
    mcl_bn128_Fq6 operator-(const mcl_bn128_Fq6& o) const { return {c0 - o.c0, c1 - o.c1, c2 - o.c2}; }
    mcl_bn128_Fq6 operator-() const { return {-c0, -c1, -c2}; }
    mcl_bn128_Fq6 operator*(const Fq2& k) const { return {c0 * k, c1 * k, c2 * k}; }

    // Uses Karatsuba with three diagonal products t0, t1, t2 and three products of sums. Terms in
    // v^3 and v^4 fold back as xi times lower coefficients, giving c0 b0 + xi(c1 b2 + c2 b1), then
    // c0 b1 + c1 b0 + xi c2 b2, then c0 b2 + c2 b0 + c1 b1.
    mcl_bn128_Fq6 operator*(const mcl_bn128_Fq6& b) const
    {
        const Fq2 t0 = c0 * b.c0;
        const Fq2 t1 = c1 * b.c1;
        const Fq2 t2 = c2 * b.c2;
        return {((c1 + c2) * (b.c1 + b.c2) - t1 - t2).mul_by_xi() + t0,
                (c0 + c1) * (b.c0 + b.c1) - t0 - t1 + t2.mul_by_xi(),
                (c0 + c2) * (b.c0 + b.c2) - t0 - t2 + t1};
    }
    mcl_bn128_Fq6 squared() const
    {
        const Fq2 s0 = c0.squared();
        const Fq2 ab = c0 * c1;
        const Fq2 s1 = ab.dbl();
        const Fq2 s2 = (c0 - c1 + c2).squared();
        const Fq2 bc = c1 * c2;
        const Fq2 s3 = bc.dbl();
        const Fq2 s4 = c2.squared();
        // The last coefficient is 2c0c1 + (c0 - c1 + c2)^2 + 2c1c2 - c0^2 - c2^2, which equals
        // c1^2 + 2c0c2.
        return {s0 + s3.mul_by_xi(), s1 + s4.mul_by_xi(), s1 + s2 + s3 - s0 - s4};
    }
    // Multiplication by v: (a0, a1, a2) v = (xi a2, a0, a1).
    mcl_bn128_Fq6 mul_by_v() const { return {c2.mul_by_xi(), c0, c1}; }
    // Product with the sparse (l0, 0, l2).
    mcl_bn128_Fq6 mul_by_02(const Fq2& l0, const Fq2& l2) const
    {
        // This takes five Fq2 products instead of six, because the factor's v coefficient is zero.
        const Fq2 a = c0 * l0;
        const Fq2 b = c2 * l2;
        const Fq2 mid = (c0 + c2) * (l0 + l2) - a - b;
        return {a + (c1 * l2).mul_by_xi(), c1 * l0 + b.mul_by_xi(), mid};
    }
    // Product with the sparse (0, l1, 0).
    mcl_bn128_Fq6 mul_by_1(const Fq2& l1) const { return {(c2 * l1).mul_by_xi(), c0 * l1, c1 * l1}; }

    mcl_bn128_Fq6 inverse() const
    {
        // t0, t1 and t2 are the cofactors. The norm c0 t0 + xi(c2 t1 + c1 t2) lies in Fq2, so a
        // single Fq2 inversion suffices.
        const Fq2 t0 = c0.squared() - (c1 * c2).mul_by_xi();
        const Fq2 t1 = c2.squared().mul_by_xi() - c0 * c1;
        const Fq2 t2 = c1.squared() - c0 * c2;
        const Fq2 norm = c0 * t0 + (c2 * t1 + c1 * t2).mul_by_xi();
        const Fq2 inv = norm.inverse();
        return {t0 * inv, t1 * inv, t2 * inv};
    }
    mcl_bn128_Fq6 frobenius_map(unsigned power) const
    {
        // The Fq6 Frobenius repeats every six powers, hence power % 6. The c0 coefficient needs no
        // correction.
        return {c0.frobenius_map(power), c1.frobenius_map(power) * bn254_detail::frob6_c1[power % 6],
                c2.frobenius_map(power) * bn254_detail::frob6_c2[power % 6]};
    }
};

// Elements c0 + c1 w of Fq12 with w^2 = v, so a product of two w terms becomes a mul_by_v.
struct mcl_bn128_Fq12 {
    using Fq2 = mcl_bn128_Fq2;
    using Fq6 = mcl_bn128_Fq6;
    Fq6 c0, c1;

    mcl_bn128_Fq12() = default;
    constexpr mcl_bn128_Fq12(const Fq6& a, const Fq6& b) : c0(a), c1(b) {}

    static mcl_bn128_Fq12 zero() { return mcl_bn128_Fq12(); }
    static mcl_bn128_Fq12 one() { return mcl_bn128_Fq12(Fq6::one(), Fq6()); }
    static mcl_bn128_Fq12 random_element() { return mcl_bn128_Fq12(Fq6::random_element(), Fq6::random_element()); }

    bool is_zero() const { return c0.is_zero() && c1.is_zero(); }
    bool operator==(const mcl_bn128_Fq12& o) const { return c0 == o.c0 && c1 == o.c1; }
    bool operator!=(const mcl_bn128_Fq12& o) const { return !(*this == o); }

    mcl_bn128_Fq12 operator+(const mcl_bn128_Fq12& o) const { return {c0 + o.c0, c1 + o.c1}; }
    mcl_bn128_Fq12 operator-(const mcl_bn128_Fq12& o) const { return {c0 - o.c0, c1 - o.c1}; }
    mcl_bn128_Fq12 operator*(const mcl_bn128_Fq12& b) const
    {
        const Fq6 t0 = c0 * b.c0;
        const Fq6 t1 = c1 * b.c1;
        // Three Fq6 products give c0 b0 + v c1 b1, and the product of sums gives the cross term.
        return {t0 + t1.mul_by_v(), (c0 + c1) * (b.c0 + b.c1) - t0 - t1};
    }
    mcl_bn128_Fq12 squared() const
    {
        const Fq6 ab = c0 * c1;
        // (c0 + c1)(c0 + v c1) - ab - v ab = c0^2 + v c1^2, which takes two Fq6 products.
        return {(c0 + c1) * (c0 + c1.mul_by_v()) - ab - ab.mul_by_v(), ab + ab};
    }
    mcl_bn128_Fq12 inverse() const
    {
        // (c0 + c1 w)(c0 - c1 w) = c0^2 - v c1^2 lies in Fq6, so one Fq6 inversion scales the
        // conjugate.
        const Fq6 inv = (c0.squared() - c1.squared().mul_by_v()).inverse();
        return {c0 * inv, -(c1 * inv)};
    }
    // a + b w -> a - b w: the inverse for elements of norm one.
    mcl_bn128_Fq12 unitary_inverse() const { return {c0, -c1}; }
    mcl_bn128_Fq12 frobenius_map(unsigned power) const
    {
        const Fq6 b = c1.frobenius_map(power);
        // The coefficient for c1 is taken modulo the twelve-step period.
        const Fq2& k = bn254_detail::frob12_c1[power % 12];
        return {c0.frobenius_map(power), b * k};
    }
    // Product with the sparse line value l0 + l2 v^2 + l4 v w.
    mcl_bn128_Fq12 mul_by_line(const Fq2& l0, const Fq2& l2, const Fq2& l4) const
    {
        const Fq6 t0 = c0.mul_by_02(l0, l2);
        const Fq6 t1 = c1.mul_by_1(l4);
        // Fq6(l0, l4, l2) is the sum of the line's two halves, (l0, 0, l2) and (0, l4, 0), and
        // feeds the Karatsuba cross term.
        const Fq6 s = (c0 + c1) * Fq6(l0, l4, l2);
        return {t0 + t1.mul_by_v(), s - t0 - t1};
    }
    // Granger-Scott squaring, valid in the cyclotomic subgroup.
    mcl_bn128_Fq12 cyclotomic_squared() const;
    // this^e for e of 64 bits, by cyclotomic squarings (cyclotomic subgroup only).
    mcl_bn128_Fq12 cyclotomic_exp(uint64_t e) const;
    template <mp_size_t m>
    mcl_bn128_Fq12 operator^(const bigint<m>& e) const
    {
        mcl_bn128_Fq12 r = one();
        bool found = false;
        // Square-and-multiply over all m * 64 bits from the top, using general squarings. The
        // found flag skips squaring one before the top set bit, and e = 0 yields one.
        for (long i = long(m) * 64 - 1; i >= 0; --i) {
            if (found) r = r.squared();
            if (e.test_bit(size_t(i))) {
                found = true;
                r = r * *this;
            }
        }
        return r;
    }
};

}  // namespace libff
