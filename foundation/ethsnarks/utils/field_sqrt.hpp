#pragma once
// Square roots in the circuit field that always terminate: Euler's criterion
// first, then Tonelli-Shanks (r - 1 = 2^28 * t, 5 is the smallest non-residue).

#include <cstdint>
#include <optional>

#include "snark/curve/field.hpp"

namespace ethsnarks {

namespace detail {

// base^e with e given as four little-endian 64-bit limbs.
inline FieldT pow_limbs(const FieldT& base, const uint64_t (&e)[4]) {
    FieldT result = FieldT::one();
    for (int limb = 3; limb >= 0; --limb) {
        for (int bit = 63; bit >= 0; --bit) {
            result = result * result;
            if ((e[limb] >> bit) & 1u) result = result * base;
        }
    }
    return result;
}

constexpr uint64_t kEulerExponent[4] = {0xa1f0fac9f8000000ull, 0x9419f4243cdcb848ull,
                                        0xdc2822db40c0ac2eull, 0x183227397098d014ull};
constexpr uint64_t kOddPart[4] = {0x9b9709143e1f593full, 0x181585d2833e8487ull,
                                  0x131a029b85045b68ull, 0x30644e72eull};
constexpr uint64_t kOddPartPlusOneHalf[4] = {0xcdcb848a1f0faca0ull, 0x0c0ac2e9419f4243ull,
                                             0x098d014dc2822db4ull, 0x183227397ull};
constexpr unsigned kTwoAdicity = 28;

}  // namespace detail

// True when v is 0 or a square.
inline bool is_square(const FieldT& v) {
    if (v.is_zero()) return true;
    return detail::pow_limbs(v, detail::kEulerExponent) == FieldT::one();
}

// A square root of v (0 for 0), or nothing when v is not a square.
inline std::optional<FieldT> field_sqrt(const FieldT& v) {
    if (v.is_zero()) return FieldT::zero();
    if (!is_square(v)) return std::nullopt;
    unsigned m = detail::kTwoAdicity;
    FieldT c = detail::pow_limbs(FieldT(5), detail::kOddPart);
    FieldT t = detail::pow_limbs(v, detail::kOddPart);
    FieldT root = detail::pow_limbs(v, detail::kOddPartPlusOneHalf);
    while (!(t == FieldT::one())) {
        unsigned i = 0;
        FieldT t2i = t;
        while (!(t2i == FieldT::one())) {  // ends before m: v is a square
            t2i = t2i * t2i;
            ++i;
        }
        FieldT b = c;
        for (unsigned k = 0; k + i + 1 < m; ++k) b = b * b;
        m = i;
        c = b * b;
        t = t * c;
        root = root * b;
    }
    return root;
}

}  // namespace ethsnarks
