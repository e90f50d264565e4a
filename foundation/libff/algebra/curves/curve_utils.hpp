// Scalar multiplication for any group with zero(), dbl(), + and unary -.
#pragma once

#include <cstdint>

#include "libff/algebra/fields/bigint.hpp"

namespace libff {

namespace wnaf_detail {
template <mp_size_t m>
inline unsigned get_bits(const bigint<m>& k, size_t pos, unsigned count)
{
    // A window may straddle two limbs: with pos = 62 and count = 5, two bits come from limb 0 and
    // three from limb 1. Above the top limb the missing bits read as zero, and count must stay
    // below 64 for the mask.
    const size_t limb = pos / 64, shift = pos % 64;
    uint64_t v = k.data[limb] >> shift;
    if (shift + count > 64 && limb + 1 < size_t(m)) v |= k.data[limb + 1] << (64 - shift);
    return unsigned(v & ((uint64_t(1) << count) - 1));
}
}  // namespace wnaf_detail

// Width-w non-adjacent form of k: digits[i] is odd or zero, |digits[i]| < 2^(w-1).
// Returns the number of digits (at most 64m + 1).
template <mp_size_t m>
size_t find_wnaf_digits(int* digits, const bigint<m>& k, unsigned w)
{
    const size_t len = size_t(m) * 64;
    for (size_t i = 0; i <= len; ++i) digits[i] = 0;
    unsigned carry = 0;
    size_t bit = 0;
    while (bit < len) {
        // When the bit equals the carry, the digit here is zero: either a 0 with no carry, or a 1
        // that the carry turns into 0 while the carry moves on.
        if (wnaf_detail::get_bits(k, bit, 1) == carry) {
            ++bit;
            continue;
        }
        unsigned now = w;
        if (now > len - bit) now = unsigned(len - bit);
        int word = int(wnaf_detail::get_bits(k, bit, now) + carry);
        // A window of 2^(w-1) or more becomes negative and carries one: with w = 5, a window of 23
        // gives digit -9 and carry 1.
        carry = (unsigned(word) >> (w - 1)) & 1;
        word -= int(carry << w);
        digits[bit] = word;
        bit += now;
    }
    // The last carry becomes the top digit, so digits needs 64m + 1 entries.
    digits[len] = int(carry);
    return len + 1;
}

// base * scalar by signed sliding windows (width 5).
template <typename GroupT, mp_size_t m>
GroupT scalar_mul(const GroupT& base, const bigint<m>& scalar)
{
    constexpr unsigned w = 5;
    // The table holds the odd multiples base, 3 base, ..., 15 base. Digit d maps to index (|d| -
    // 1) / 2, so d = -9 subtracts table[4], which is 9 base.
    constexpr size_t table_size = size_t(1) << (w - 2);
    int digits[size_t(m) * 64 + 1];
    const size_t len = find_wnaf_digits(digits, scalar, w);
    GroupT table[table_size];
    table[0] = base;
    const GroupT twice = base.dbl();
    for (size_t i = 1; i < table_size; ++i) table[i] = table[i - 1] + twice;

    GroupT result = GroupT::zero();
    // Until the first non-zero digit there is nothing to double, so a zero scalar returns zero().
    bool started = false;
    for (long i = long(len) - 1; i >= 0; --i) {
        if (started) result = result.dbl();
        const int d = digits[i];
        if (d > 0) {
            result = started ? result + table[(d - 1) / 2] : table[(d - 1) / 2];
            started = true;
        } else if (d < 0) {
            result = started ? result - table[(-d - 1) / 2] : -table[(-d - 1) / 2];
            started = true;
        }
    }
    return result;
}

}  // namespace libff
