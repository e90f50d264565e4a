#pragma once
// Primitive n-th roots of unity of a two-adic field (n a power of two).

#include <cstdint>
#include <stdexcept>

namespace libfqfft {

// root_of_unity squared s - log2(n) times. Throws std::invalid_argument when
// n is not a power of two (as a 32-bit power) or exceeds 2^s.
template<typename FieldT>
FieldT root_of_unity(uint64_t n)
{
    uint32_t logn = 0;
    while ((uint64_t(1) << logn) < n) {
        ++logn;
    }
    if (logn >= 32 || n != (uint64_t(1u << logn))) {
        throw std::invalid_argument("libff::get_root_of_unity: expected n == (1u << logn)");
    }
    if (logn > FieldT::s) {
        throw std::invalid_argument("libff::get_root_of_unity: expected logn <= FieldT::s");
    }
    FieldT omega = FieldT::root_of_unity;
    for (size_t i = FieldT::s; i > logn; --i) {
        omega = omega.squared();
    }
    return omega;
}

}  // namespace libfqfft
