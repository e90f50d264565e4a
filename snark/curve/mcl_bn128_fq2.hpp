// Fq2 = Fq[i] / (i^2 + 1), the coordinate field of G2.
#pragma once

#include "snark/curve/mcl_bn128_fields.hpp"

namespace libff {

// Holds c0 + c1 i with i^2 = -1. Addition, subtraction and negation act on each coordinate.
// Products go through the static mul and sqr, which choose between the assembly path and the
// portable path.
struct mcl_bn128_Fq2 {
    using Fq = mcl_bn128_Fq;
    using u64 = mont::u64;
    Fq c0, c1;

    mcl_bn128_Fq2() = default;
    constexpr mcl_bn128_Fq2(const Fq& a, const Fq& b) : c0(a), c1(b) {}

    static mcl_bn128_Fq2 zero() { return mcl_bn128_Fq2(); }
    static mcl_bn128_Fq2 one() { return mcl_bn128_Fq2(Fq::one(), Fq()); }
    static mcl_bn128_Fq2 random_element() { return mcl_bn128_Fq2(Fq::random_element(), Fq::random_element()); }

    bool is_zero() const { return c0.is_zero() && c1.is_zero(); }
    bool is_one() const { return c0 == Fq::one() && c1.is_zero(); }
    bool operator==(const mcl_bn128_Fq2& o) const { return c0 == o.c0 && c1 == o.c1; }
    bool operator!=(const mcl_bn128_Fq2& o) const { return !(*this == o); }

    mcl_bn128_Fq2 operator+(const mcl_bn128_Fq2& o) const { return mcl_bn128_Fq2(c0 + o.c0, c1 + o.c1); }
    mcl_bn128_Fq2 operator-(const mcl_bn128_Fq2& o) const { return mcl_bn128_Fq2(c0 - o.c0, c1 - o.c1); }
    mcl_bn128_Fq2 operator-() const { return mcl_bn128_Fq2(-c0, -c1); }
    mcl_bn128_Fq2& operator+=(const mcl_bn128_Fq2& o)
    {
        c0 += o.c0;
        c1 += o.c1;
        return *this;
    }
    mcl_bn128_Fq2& operator-=(const mcl_bn128_Fq2& o)
    {
        c0 -= o.c0;
        c1 -= o.c1;
        return *this;
    }
    mcl_bn128_Fq2 dbl() const { return mcl_bn128_Fq2(c0 + c0, c1 + c1); }

    // Karatsuba: three base-field products.
    mcl_bn128_Fq2 operator*(const mcl_bn128_Fq2& o) const
    {
        mcl_bn128_Fq2 r;
        mul(r, *this, o);
        return r;
    }
    mcl_bn128_Fq2& operator*=(const mcl_bn128_Fq2& o)
    {
        // mul may write into one of its own inputs, because both paths finish reading a and b
        // before they store into r.
        mul(*this, *this, o);
        return *this;
    }
    mcl_bn128_Fq2 operator*(const Fq& k) const { return mcl_bn128_Fq2(c0 * k, c1 * k); }
    mcl_bn128_Fq2 squared() const
    {
        mcl_bn128_Fq2 r;
        sqr(r, *this);
        return r;
    }
    // Multiplication by xi = 9 + i: (a + bi)(9 + i) = (9a - b) + (a + 9b)i.
    mcl_bn128_Fq2 mul_by_xi() const
    {
        const u64* p = mcl_bn128_modulus_q.data;
        u64 minus_b[4];
        // The raw limbs p - b stand for -b without a reduction. When b is zero they equal p
        // itself, so the range is (0, p] rather than [0, p).
        mont::sub_raw<4>(minus_b, p, c1.mont_repr.data);  // p - b, in (0, p]
        mcl_bn128_Fq2 r;
#if defined(LIBFF_MONTGOMERY_ADX)
        const mont::mul9_table& t = mul9_table();
        // The assembly routine is used only when the table's recorded top limb matches the
        // modulus. Otherwise control falls through to the portable routine below.
        if (t.p3 == p[3]) {  // made after the modulus was set
            mont::mul9_add4_asm(r.c0.mont_repr.data, c0.mont_repr.data, minus_b, t);
            mont::mul9_add4_asm(r.c1.mont_repr.data, c1.mont_repr.data, c0.mont_repr.data, t);
            return r;
        }
#endif
        // Montgomery form is linear, so 9x + y on the representations gives the representation of
        // 9x + y. For a = 1 and b = 2 this yields 7 + 19i.
        mont::mul9_add4(r.c0.mont_repr.data, c0.mont_repr.data, minus_b, p);
        mont::mul9_add4(r.c1.mont_repr.data, c1.mont_repr.data, c0.mont_repr.data, p);
        return r;
    }
    static const mont::mul9_table& mul9_table()
    {
        // Built once on first use. C++ runs the initialisation of a function-local static only
        // once, even under concurrent first calls.
        static const mont::mul9_table table = [] {
            mont::mul9_table t;
            t.make(mcl_bn128_modulus_q.data);
            return t;
        }();
        return table;
    }
    mcl_bn128_Fq2 conjugate() const { return mcl_bn128_Fq2(c0, -c1); }
    // Odd powers conjugate and even powers return the element unchanged. For example, power 3
    // gives a - bi.
    mcl_bn128_Fq2 frobenius_map(unsigned power) const { return (power & 1) ? conjugate() : *this; }
    // Inverse; the inverse of zero is zero.
    mcl_bn128_Fq2 inverse() const
    {
        // The norm a^2 + b^2 lies in Fq, so one base-field inversion suffices: (a + bi)^-1 = (a -
        // bi) / (a^2 + b^2).
        const Fq norm_inv = (c0.squared() + c1.squared()).inverse();
        return mcl_bn128_Fq2(c0 * norm_inv, -(c1 * norm_inv));
    }
    template <mp_size_t m>
    mcl_bn128_Fq2 operator^(const bigint<m>& e) const
    {
        // Left-to-right square-and-multiply over all m * 64 bits. found suppresses squaring of one
        // until the first set bit, so e = 0 returns one, and e = 5 (binary 101) goes x, x^2, x^4,
        // x^5.
        mcl_bn128_Fq2 r = one();
        bool found = false;
        for (long i = long(m) * 64 - 1; i >= 0; --i) {
            if (found) r = r.squared();
            if (e.test_bit(size_t(i))) {
                found = true;
                r *= *this;
            }
        }
        return r;
    }
    // A square root (q = 3 mod 4 method); zero for zero and for a non-square.
    mcl_bn128_Fq2 sqrt() const;
    bool is_square() const;

    static void mul(mcl_bn128_Fq2& r, const mcl_bn128_Fq2& a, const mcl_bn128_Fq2& b)
    {
#if defined(LIBFF_MONTGOMERY_ADX) && !defined(LIBFF_FP2_EAGER_REDUCTION)
        // The lazy path writes into temporaries before assigning r, so r may alias a or b. Its
        // return makes the portable code below unreachable in that build.
        Fq c0, c1;
        mont::fp2_mul_lazy(c0.mont_repr.data, c1.mont_repr.data, a.c0.mont_repr.data, a.c1.mont_repr.data,
                           b.c0.mont_repr.data, b.c1.mont_repr.data, mcl_bn128_modulus_q.data, Fq::inv);
        r.c0 = c0;
        r.c1 = c1;
        return;
#endif
        // Karatsuba gives c1 = (a0 + a1)(b0 + b1) - a0 b0 - a1 b1. For (1 + 2i)(3 + 4i): aa = 3,
        // bb = 8, s = 21, giving -5 + 10i.
        const Fq aa = a.c0 * b.c0;
        const Fq bb = a.c1 * b.c1;
        const Fq s = (a.c0 + a.c1) * (b.c0 + b.c1);
        r.c0 = aa - bb;
        r.c1 = s - aa - bb;
    }
    static void sqr(mcl_bn128_Fq2& r, const mcl_bn128_Fq2& a)
    {
        // (a + bi)^2 = (a + b)(a - b) + 2ab i
        const Fq ab = a.c0 * a.c1;
        // Two base-field products instead of three. ab is taken before any store, so r may alias
        // a. For 1 + 2i: ab = 2, c0 = 3 * (-1) = -3, c1 = 4.
        r.c0 = (a.c0 + a.c1) * (a.c0 - a.c1);
        r.c1 = ab + ab;
    }
};

}  // namespace libff
