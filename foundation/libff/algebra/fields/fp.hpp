// Prime field element in Montgomery form: value x stored as x * 2^(64n) mod p,
// limbs least significant first, always fully reduced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "libff/algebra/fields/bigint.hpp"
#include "libff/algebra/fields/montgomery_asm.hpp"

namespace libff {

template <mp_size_t n, const bigint<n>& modulus>
class Fp_model;

// The class constants of a field whose values are compiled in (a specialization
// per modulus, with compiled = true; element constants in Montgomery form).
// Other fields start from these zeros and get their constants at run time.
template <mp_size_t n, const bigint<n>& modulus>
struct fp_constants {
    static constexpr bool compiled = false;
    static constexpr size_t num_bits = 0;
    static constexpr bigint<n> euler{};
    static constexpr size_t s = 0;
    static constexpr bigint<n> t{};
    static constexpr bigint<n> t_minus_1_over_2{};
    static constexpr mp_limb_t inv = 0;
    static constexpr bigint<n> Rsquared{};
    static constexpr bigint<n> Rcubed{};
    static constexpr bigint<n> one{};
    static constexpr bigint<n> nqr{};
    static constexpr bigint<n> nqr_to_t{};
    static constexpr bigint<n> multiplicative_generator{};
    static constexpr bigint<n> root_of_unity{};
};

template <mp_size_t n, const bigint<n>& modulus>
std::ostream& operator<<(std::ostream&, const Fp_model<n, modulus>&);
template <mp_size_t n, const bigint<n>& modulus>
std::istream& operator>>(std::istream&, Fp_model<n, modulus>&);

template <mp_size_t n, const bigint<n>& modulus>
class Fp_model {
public:
    bigint<n> mont_repr;

    static const mp_size_t num_limbs = n;
    static const constexpr bigint<n>& mod = modulus;

    // Class constants: from fp_constants when the field's are compiled in, else
    // set once by the field's set-up.
    static size_t num_bits;
    static bigint<n> euler;              // (p - 1) / 2
    static size_t s;                     // p - 1 = 2^s * t, t odd
    static bigint<n> t;
    static bigint<n> t_minus_1_over_2;
    static Fp_model nqr;                 // a quadratic non-residue
    static Fp_model nqr_to_t;            // nqr^t
    static Fp_model multiplicative_generator;
    static Fp_model root_of_unity;       // primitive 2^s-th root of unity
    static mp_limb_t inv;                // -p^-1 mod 2^64
    static bigint<n> Rsquared;           // 2^(128n) mod p
    static bigint<n> Rcubed;             // 2^(192n) mod p

    // The fast four-limb routines need two spare bits in the modulus.
    static bool modulus_is_valid() { return n != 4 || (modulus.data[n - 1] >> 62) == 0; }

    Fp_model() = default;
    // The element whose Montgomery form is m (m < p).
    static constexpr Fp_model from_montgomery(const bigint<n>& m)
    {
        Fp_model r;
        r.mont_repr = m;
        return r;
    }
    Fp_model(const bigint<n>& b);  // NOLINT: implicit, as the proving templates expect
    Fp_model(const long x, const bool is_unsigned = false);  // NOLINT
    // Decimal text, optionally with a leading '-'; any size, reduced mod p.
    explicit Fp_model(const char* decimal);
    explicit Fp_model(const std::string& decimal) : Fp_model(decimal.c_str()) {}

    void set_ulong(const unsigned long x);
    void mul_reg(const bigint<n>& other);  // Montgomery product with a raw integer
    void clear() { mont_repr.clear(); }

    bigint<n> as_bigint() const;
    unsigned long as_ulong() const { return as_bigint().as_ulong(); }

    bool operator==(const Fp_model& other) const { return mont_repr == other.mont_repr; }
    bool operator!=(const Fp_model& other) const { return !(mont_repr == other.mont_repr); }
    bool is_zero() const { return mont_repr.is_zero(); }

    void print() const;

    LIBFF_INLINE Fp_model& operator+=(const Fp_model& other)
    {
        if constexpr (n == 4)
            mont::add4f(mont_repr.data, mont_repr.data, other.mont_repr.data, modulus.data);
        else
            mont::add_mod<n>(mont_repr.data, mont_repr.data, other.mont_repr.data, modulus.data);
        return *this;
    }
    LIBFF_INLINE Fp_model& operator-=(const Fp_model& other)
    {
        if constexpr (n == 4)
            mont::sub4f(mont_repr.data, mont_repr.data, other.mont_repr.data, modulus.data);
        else
            mont::sub_mod<n>(mont_repr.data, mont_repr.data, other.mont_repr.data, modulus.data);
        return *this;
    }
    Fp_model& operator*=(const Fp_model& other)
    {
        mul_into(*this, *this, other);
        return *this;
    }
    Fp_model& operator^=(const unsigned long pow);
    template <mp_size_t m>
    Fp_model& operator^=(const bigint<m>& pow);

    LIBFF_INLINE Fp_model operator+(const Fp_model& other) const
    {
        Fp_model r;
        if constexpr (n == 4)
            mont::add4f(r.mont_repr.data, mont_repr.data, other.mont_repr.data, modulus.data);
        else
            mont::add_mod<n>(r.mont_repr.data, mont_repr.data, other.mont_repr.data, modulus.data);
        return r;
    }
    LIBFF_INLINE Fp_model operator-(const Fp_model& other) const
    {
        Fp_model r;
        if constexpr (n == 4)
            mont::sub4f(r.mont_repr.data, mont_repr.data, other.mont_repr.data, modulus.data);
        else
            mont::sub_mod<n>(r.mont_repr.data, mont_repr.data, other.mont_repr.data, modulus.data);
        return r;
    }
    Fp_model operator*(const Fp_model& other) const
    {
        Fp_model r;
        mul_into(r, *this, other);
        return r;
    }
    LIBFF_INLINE Fp_model operator-() const
    {
        Fp_model r;
        mont::neg_mod<n>(r.mont_repr.data, mont_repr.data, modulus.data);
        return r;
    }
    Fp_model operator^(const unsigned long pow) const
    {
        Fp_model r(*this);
        return r ^= pow;
    }
    template <mp_size_t m>
    Fp_model operator^(const bigint<m>& pow) const
    {
        Fp_model r(*this);
        return r ^= pow;
    }

    LIBFF_INLINE Fp_model dbl() const { return *this + *this; }
    LIBFF_INLINE Fp_model squared() const
    {
        Fp_model r;
        sqr_into(r, *this);
        return r;
    }
    Fp_model& square()
    {
        sqr_into(*this, *this);
        return *this;
    }
    Fp_model& invert();
    // The multiplicative inverse; the inverse of zero is zero.
    Fp_model inverse() const;
    // A square root; zero for zero and for a non-residue (ends on every input).
    Fp_model sqrt() const;
    // Euler's criterion: true for zero and for quadratic residues.
    bool is_square() const;

    static size_t size_in_bits() { return num_bits; }
    static size_t capacity() { return num_bits - 1; }
    static bigint<n> field_char() { return modulus; }

    static Fp_model zero() { return Fp_model(); }
    static Fp_model one()
    {
        if constexpr (fp_constants<n, modulus>::compiled)
            return from_montgomery(fp_constants<n, modulus>::one);
        else
            return one_value.is_zero() ? compute_one() : one_value;
    }
    // Caches one() once the modulus and Rsquared are set (called by a run-time field set-up).
    static void cache_one() { one_value = compute_one(); }
    static Fp_model random_element();
    static Fp_model geometric_generator() { return multiplicative_generator; }
    static Fp_model arithmetic_generator() { return one(); }

    // Raw limb-level helpers (the hot path).
    static LIBFF_INLINE void mul_into(Fp_model& r, const Fp_model& a, const Fp_model& b);
    static LIBFF_INLINE void sqr_into(Fp_model& r, const Fp_model& a);

private:
    static Fp_model one_value;
    static Fp_model compute_one();

public:
    friend std::ostream& operator<< <n, modulus>(std::ostream& out, const Fp_model<n, modulus>& p);
    friend std::istream& operator>> <n, modulus>(std::istream& in, Fp_model<n, modulus>& p);
};

}  // namespace libff

#include "libff/algebra/fields/fp.tcc"
