// alt_bn128 G2 in libff's shape: Jacobian coordinates over Fq2. Group
// operations run on the BN254 module's G2.
#pragma once

#include <iosfwd>

#include "libff/algebra/curves/alt_bn128/alt_bn128_init.hpp"
#include "snark/curve/mcl_bn128_g2.hpp"

namespace libff {

class alt_bn128_G2 {
public:
    alt_bn128_Fq2 X, Y, Z;  // all zero by default: the point at infinity

    alt_bn128_G2() = default;
    alt_bn128_G2(const alt_bn128_Fq2& X, const alt_bn128_Fq2& Y, const alt_bn128_Fq2& Z) : X(X), Y(Y), Z(Z) {}

    static alt_bn128_G2 zero() { return alt_bn128_G2(); }
    static alt_bn128_G2 one() { return from_mcl(mcl_bn128_G2::one()); }

    bool is_zero() const { return Z.c0.is_zero() && Z.c1.is_zero(); }
    bool is_well_formed() const { return to_mcl().is_well_formed(); }
    void to_affine_coordinates();

    alt_bn128_G2 operator+(const alt_bn128_G2& other) const { return from_mcl(to_mcl() + other.to_mcl()); }
    alt_bn128_G2 operator-() const { return from_mcl(-to_mcl()); }
    alt_bn128_G2 dbl() const { return from_mcl(to_mcl().dbl()); }
    bool operator==(const alt_bn128_G2& other) const { return to_mcl() == other.to_mcl(); }
    bool operator!=(const alt_bn128_G2& other) const { return !(*this == other); }

    mcl_bn128_G2 to_mcl() const;
    static alt_bn128_G2 from_mcl(const mcl_bn128_G2& point);
};

// Marker, then X.c0, X.c1, Y.c0, Y.c1 of the affine form (32 bytes each).
std::ostream& operator<<(std::ostream& out, const alt_bn128_G2& g);
// As the G1 reader; marker '0' gives Z = 1 + 0u.
std::istream& operator>>(std::istream& in, alt_bn128_G2& g);

}  // namespace libff
