// Out-of-line members of libff::Fp_model.
#pragma once

#include <cstring>
#include <iostream>
#include <stdexcept>

#include "libff/algebra/fields/binary_inverse.hpp"
#include "libff/algebra/fields/montgomery_asm.hpp"

namespace libff {

// Constant-initialized: compiled fields have their values before any code runs.
template <mp_size_t n, const bigint<n>& modulus>
size_t Fp_model<n, modulus>::num_bits = fp_constants<n, modulus>::num_bits;
template <mp_size_t n, const bigint<n>& modulus>
bigint<n> Fp_model<n, modulus>::euler = fp_constants<n, modulus>::euler;
template <mp_size_t n, const bigint<n>& modulus>
size_t Fp_model<n, modulus>::s = fp_constants<n, modulus>::s;
template <mp_size_t n, const bigint<n>& modulus>
bigint<n> Fp_model<n, modulus>::t = fp_constants<n, modulus>::t;
template <mp_size_t n, const bigint<n>& modulus>
bigint<n> Fp_model<n, modulus>::t_minus_1_over_2 = fp_constants<n, modulus>::t_minus_1_over_2;
template <mp_size_t n, const bigint<n>& modulus>
Fp_model<n, modulus> Fp_model<n, modulus>::nqr = from_montgomery(fp_constants<n, modulus>::nqr);
template <mp_size_t n, const bigint<n>& modulus>
Fp_model<n, modulus> Fp_model<n, modulus>::nqr_to_t = from_montgomery(fp_constants<n, modulus>::nqr_to_t);
template <mp_size_t n, const bigint<n>& modulus>
Fp_model<n, modulus> Fp_model<n, modulus>::multiplicative_generator =
    from_montgomery(fp_constants<n, modulus>::multiplicative_generator);
template <mp_size_t n, const bigint<n>& modulus>
Fp_model<n, modulus> Fp_model<n, modulus>::root_of_unity =
    from_montgomery(fp_constants<n, modulus>::root_of_unity);
template <mp_size_t n, const bigint<n>& modulus>
mp_limb_t Fp_model<n, modulus>::inv = fp_constants<n, modulus>::inv;
template <mp_size_t n, const bigint<n>& modulus>
bigint<n> Fp_model<n, modulus>::Rsquared = fp_constants<n, modulus>::Rsquared;
template <mp_size_t n, const bigint<n>& modulus>
bigint<n> Fp_model<n, modulus>::Rcubed = fp_constants<n, modulus>::Rcubed;
template <mp_size_t n, const bigint<n>& modulus>
Fp_model<n, modulus> Fp_model<n, modulus>::one_value = from_montgomery(fp_constants<n, modulus>::one);

template <mp_size_t n, const bigint<n>& modulus>
LIBFF_INLINE void Fp_model<n, modulus>::mul_into(Fp_model& r, const Fp_model& a, const Fp_model& b)
{
    if constexpr (n == 4)
        mont::mul4(r.mont_repr.data, a.mont_repr.data, b.mont_repr.data, modulus.data, inv);
    else
        mont::mul_generic<n>(r.mont_repr.data, a.mont_repr.data, b.mont_repr.data, modulus.data, inv);
}

template <mp_size_t n, const bigint<n>& modulus>
LIBFF_INLINE void Fp_model<n, modulus>::sqr_into(Fp_model& r, const Fp_model& a)
{
    if constexpr (n == 4)
        mont::sqr4(r.mont_repr.data, a.mont_repr.data, modulus.data, inv);
    else
        mont::mul_generic<n>(r.mont_repr.data, a.mont_repr.data, a.mont_repr.data, modulus.data, inv);
}

template <mp_size_t n, const bigint<n>& modulus>
void Fp_model<n, modulus>::mul_reg(const bigint<n>& other)
{
    if constexpr (n == 4)
        mont::mul4(mont_repr.data, mont_repr.data, other.data, modulus.data, inv);
    else
        mont::mul_generic<n>(mont_repr.data, mont_repr.data, other.data, modulus.data, inv);
}

template <mp_size_t n, const bigint<n>& modulus>
Fp_model<n, modulus>::Fp_model(const bigint<n>& b)
{
    // A run-time field before its set-up: the modulus is zero and every element stays zero.
    if (modulus.is_zero()) return;
    bigint<n> reduced = b;
    while (!(reduced < modulus)) mont::sub_raw<n>(reduced.data, reduced.data, modulus.data);
    mont_repr = Rsquared;
    mul_reg(reduced);
}

template <mp_size_t n, const bigint<n>& modulus>
Fp_model<n, modulus>::Fp_model(const long x, const bool is_unsigned)
{
    if (is_unsigned || x >= 0) {
        set_ulong(static_cast<unsigned long>(x));
    } else {
        // 0 - x computed unsigned, so LONG_MIN is handled too
        set_ulong(0UL - static_cast<unsigned long>(x));
        *this = -*this;
    }
}

template <mp_size_t n, const bigint<n>& modulus>
Fp_model<n, modulus>::Fp_model(const char* decimal)
{
    if (decimal == nullptr) throw std::invalid_argument("Fp_model: null text");
    const bool negative = decimal[0] == '-';
    const char* digits = negative ? decimal + 1 : decimal;
    if (*digits == '\0') throw std::invalid_argument("Fp_model: empty decimal text");
    for (const char* c = digits; *c; ++c)
        if (*c < '0' || *c > '9') throw std::invalid_argument("Fp_model: not a decimal number");
    if (modulus.is_zero()) return;  // a run-time field before its set-up: zero, as every element
    bigint_detail::mpz_holder value, p;
    mpz_set_str(value.v, digits, 10);
    modulus.to_mpz(p.v);
    mpz_mod(value.v, value.v, p.v);
    *this = Fp_model(bigint<n>(value.v));
    if (negative) *this = -*this;
}

template <mp_size_t n, const bigint<n>& modulus>
void Fp_model<n, modulus>::set_ulong(const unsigned long x)
{
    bigint<n> b;
    b.data[0] = x;
    if (n == 1 && !(b < modulus)) b.data[0] = x % modulus.data[0];
    mont_repr = Rsquared;
    mul_reg(b);
}

template <mp_size_t n, const bigint<n>& modulus>
bigint<n> Fp_model<n, modulus>::as_bigint() const
{
    bigint<n> one_raw;
    one_raw.data[0] = 1;
    Fp_model r(*this);
    r.mul_reg(one_raw);
    return r.mont_repr;
}

template <mp_size_t n, const bigint<n>& modulus>
Fp_model<n, modulus> Fp_model<n, modulus>::compute_one()
{
    Fp_model r;
    r.mont_repr.data[0] = 1;
    r.mul_reg(Rsquared);
    return r;
}

template <mp_size_t n, const bigint<n>& modulus>
Fp_model<n, modulus>& Fp_model<n, modulus>::operator^=(const unsigned long pow)
{
    bigint<1> e;
    e.data[0] = pow;
    return *this ^= e;
}

template <mp_size_t n, const bigint<n>& modulus>
template <mp_size_t m>
Fp_model<n, modulus>& Fp_model<n, modulus>::operator^=(const bigint<m>& pow)
{
    Fp_model result = one();
    bool found_one = false;
    for (long i = long(m) * 64 - 1; i >= 0; --i) {
        if (found_one) result.square();
        if (pow.test_bit(size_t(i))) {
            found_one = true;
            result *= *this;
        }
    }
    *this = result;
    return *this;
}

template <mp_size_t n, const bigint<n>& modulus>
Fp_model<n, modulus> Fp_model<n, modulus>::inverse() const
{
    if constexpr (n == 4) {
        // (x R)^-1 by the binary algorithm, then times R^3 in Montgomery form: x^-1 R.
        if (is_zero()) return zero();
        Fp_model r;
        mont::inverse4_plain(r.mont_repr.data, mont_repr.data, modulus.data, inv);
        r.mul_reg(Rcubed);
        return r;
    }
    // Fermat: a^(p-2); zero maps to zero.
    bigint<n> e = modulus;
    bigint<n> two;
    two.data[0] = 2;
    mont::sub_raw<n>(e.data, e.data, two.data);
    return *this ^ e;
}

template <mp_size_t n, const bigint<n>& modulus>
Fp_model<n, modulus>& Fp_model<n, modulus>::invert()
{
    *this = inverse();
    return *this;
}

template <mp_size_t n, const bigint<n>& modulus>
bool Fp_model<n, modulus>::is_square() const
{
    if (is_zero()) return true;
    return (*this ^ euler) == one();
}

template <mp_size_t n, const bigint<n>& modulus>
Fp_model<n, modulus> Fp_model<n, modulus>::sqrt() const
{
    // Tonelli-Shanks; a non-residue is detected when b needs s squarings to reach one.
    if (is_zero()) return zero();
    const Fp_model one_elt = one();
    size_t v = s;
    Fp_model z = nqr_to_t;
    Fp_model w = *this ^ t_minus_1_over_2;
    Fp_model x = *this * w;
    Fp_model b = x * w;  // this^t
    while (b != one_elt) {
        size_t m = 0;
        Fp_model b2m = b;
        while (b2m != one_elt) {
            b2m.square();
            ++m;
            if (m >= v) return zero();
        }
        size_t j = v - m - 1;
        w = z;
        while (j > 0) {
            w.square();
            --j;
        }
        z = w.squared();
        b *= z;
        x *= w;
        v = m;
    }
    return x;
}

template <mp_size_t n, const bigint<n>& modulus>
Fp_model<n, modulus> Fp_model<n, modulus>::random_element()
{
    const size_t bits = modulus.num_bits();
    Fp_model r;
    if (bits == 0) return r;  // a run-time field before its set-up
    do {
        r.mont_repr.randomize();
        for (size_t i = bits; i < size_t(n) * 64; ++i) r.mont_repr.data[i / 64] &= ~(mp_limb_t(1) << (i % 64));
    } while (!(r.mont_repr < modulus));
    return r;
}

template <mp_size_t n, const bigint<n>& modulus>
void Fp_model<n, modulus>::print() const
{
    std::cout << as_bigint().to_decimal() << "\n";
}

template <mp_size_t n, const bigint<n>& modulus>
std::ostream& operator<<(std::ostream& out, const Fp_model<n, modulus>& p)
{
    // 8n raw bytes of the canonical value, limbs least significant first, little-endian.
    const bigint<n> v = p.as_bigint();
    unsigned char bytes[n * 8];
    for (mp_size_t i = 0; i < n; ++i)
        for (int k = 0; k < 8; ++k) bytes[i * 8 + k] = static_cast<unsigned char>(v.data[i] >> (8 * k));
    out.write(reinterpret_cast<const char*>(bytes), sizeof(bytes));
    return out;
}

template <mp_size_t n, const bigint<n>& modulus>
std::istream& operator>>(std::istream& in, Fp_model<n, modulus>& p)
{
    unsigned char bytes[n * 8];
    if (!in.read(reinterpret_cast<char*>(bytes), sizeof(bytes))) return in;
    bigint<n> v;
    for (mp_size_t i = 0; i < n; ++i)
        for (int k = 0; k < 8; ++k) v.data[i] |= mp_limb_t(bytes[i * 8 + k]) << (8 * k);
    if (!(v < modulus)) {
        in.setstate(std::ios::failbit);
        return in;
    }
    p = Fp_model<n, modulus>(v);
    return in;
}

}  // namespace libff
