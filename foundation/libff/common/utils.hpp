// Small integer helpers shared by the FFT domains and multi-exponentiation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace libff {

// ceil(log2(n)); log2(0) = log2(1) = 0.
inline size_t log2(size_t n)
{
    size_t r = ((n & (n - 1)) == 0 ? 0 : 1);
    while (n > 1) {
        n >>= 1;
        ++r;
    }
    return r;
}

// Reverses the lowest l bits of n.
inline size_t bitreverse(size_t n, const size_t l)
{
    size_t r = 0;
    for (size_t k = 0; k < l; ++k) {
        r = (r << 1) | (n & 1);
        n >>= 1;
    }
    return r;
}

inline size_t div_ceil(size_t x, size_t y) { return (x + (y - 1)) / y; }

}  // namespace libff
