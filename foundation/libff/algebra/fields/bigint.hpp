// Fixed-size unsigned integer of n 64-bit limbs, least significant limb first.
#pragma once

#include <gmp.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <stdexcept>
#include <string>

namespace libff {

template <mp_size_t n>
class bigint {
public:
    static const mp_size_t N = n;

    mp_limb_t data[n] = {0};

    constexpr bigint() = default;
    constexpr bigint(unsigned long x)  // NOLINT: implicit by design, as in the proving templates
    {
        data[0] = x;
    }
    // Limbs least significant first: bigint<4>({l0, l1, l2, l3}); for compile-time constants.
    constexpr explicit bigint(const mp_limb_t (&limbs)[n])
    {
        for (mp_size_t i = 0; i < n; ++i) data[i] = limbs[i];
    }
    // Decimal text; throws std::invalid_argument on bad digits or a value that does not fit.
    bigint(const char* s);
    bigint(const mpz_t r);

    void print() const;
    void print_hex() const;
    bool operator==(const bigint<n>& other) const { return std::memcmp(data, other.data, sizeof(data)) == 0; }
    bool operator!=(const bigint<n>& other) const { return !(*this == other); }
    void clear() { std::memset(data, 0, sizeof(data)); }
    constexpr bool is_zero() const
    {
        for (mp_size_t i = 0; i < n; ++i)
            if (data[i]) return false;
        return true;
    }
    static constexpr size_t max_bits() { return n * 64; }
    size_t num_bits() const
    {
        for (mp_size_t i = n - 1; i >= 0; --i)
            if (data[i]) return size_t(i) * 64 + 64 - size_t(__builtin_clzll(data[i]));
        return 0;
    }
    unsigned long as_ulong() const { return data[0]; }
    void to_mpz(mpz_t r) const
    {
        mpz_import(r, n, -1, sizeof(mp_limb_t), 0, 0, data);
    }
    std::string to_decimal() const;
    bool test_bit(const std::size_t bitno) const
    {
        if (bitno >= n * 64) return false;
        return (data[bitno / 64] >> (bitno % 64)) & 1;
    }
    bigint& randomize();

    // Compares as unsigned integers.
    friend bool operator<(const bigint& a, const bigint& b)
    {
        for (mp_size_t i = n - 1; i >= 0; --i)
            if (a.data[i] != b.data[i]) return a.data[i] < b.data[i];
        return false;
    }
};

template <mp_size_t n>
std::ostream& operator<<(std::ostream& out, const bigint<n>& b);
template <mp_size_t n>
std::istream& operator>>(std::istream& in, bigint<n>& b);

// Fills `out` with cryptographically strong random bytes.
void random_bytes(void* out, size_t len);

}  // namespace libff

#include "libff/algebra/fields/bigint.tcc"
