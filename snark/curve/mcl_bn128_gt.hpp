// The target group GT: elements of Fq12 (two Fq6 halves a + b w).
#pragma once

#include <iosfwd>

#include "snark/curve/mcl_bn128_tower.hpp"

namespace libff {

class mcl_bn128_GT {
public:
    mcl_bn128_Fq12 elem;  // all zero by default (the zero of Fq12, not the identity)

    mcl_bn128_GT() = default;
    constexpr explicit mcl_bn128_GT(const mcl_bn128_Fq12& e) : elem(e) {}

    static mcl_bn128_GT& GT_one();
    static mcl_bn128_GT one() { return GT_one(); }

    mcl_bn128_GT operator*(const mcl_bn128_GT& other) const { return mcl_bn128_GT(elem * other.elem); }
    // Conjugation a + b w -> a - b w: the inverse of a pairing value.
    mcl_bn128_GT unitary_inverse() const { return mcl_bn128_GT(elem.unitary_inverse()); }
    template <mp_size_t m>
    mcl_bn128_GT operator^(const bigint<m>& e) const
    {
        return mcl_bn128_GT(elem ^ e);
    }

    bool operator==(const mcl_bn128_GT& other) const { return elem == other.elem; }
    bool operator!=(const mcl_bn128_GT& other) const { return !(elem == other.elem); }
};

static_assert(sizeof(mcl_bn128_GT) == 384, "GT is twelve raw coordinates");

// Raw form: the twelve Montgomery coordinates in memory order, 384 bytes.
std::ostream& operator<<(std::ostream& out, const mcl_bn128_GT& g);
std::istream& operator>>(std::istream& in, mcl_bn128_GT& g);

}  // namespace libff
