// alt_bn128 G1 in libff's shape: public Jacobian coordinates X, Y, Z
// (x = X/Z^2, y = Y/Z^3, Z = 0 at infinity). Group operations run on the
// BN254 module's G1.
#pragma once

#include <iosfwd>

#include "libff/algebra/curves/alt_bn128/alt_bn128_init.hpp"
#include "snark/curve/mcl_bn128_g1.hpp"

namespace libff {

class alt_bn128_G1 {
public:
    alt_bn128_Fq X, Y, Z;  // all zero by default: the point at infinity

    alt_bn128_G1() = default;
    alt_bn128_G1(const alt_bn128_Fq& X, const alt_bn128_Fq& Y, const alt_bn128_Fq& Z) : X(X), Y(Y), Z(Z) {}

    static alt_bn128_G1 zero() { return alt_bn128_G1(); }
    static alt_bn128_G1 one() { return from_mcl(mcl_bn128_G1::one()); }

    bool is_zero() const { return Z.is_zero(); }
    bool is_well_formed() const { return to_mcl().is_well_formed(); }
    void to_affine_coordinates();

    alt_bn128_G1 operator+(const alt_bn128_G1& other) const { return from_mcl(to_mcl() + other.to_mcl()); }
    alt_bn128_G1 operator-() const { return from_mcl(-to_mcl()); }
    alt_bn128_G1 dbl() const { return from_mcl(to_mcl().dbl()); }
    bool operator==(const alt_bn128_G1& other) const { return to_mcl() == other.to_mcl(); }
    bool operator!=(const alt_bn128_G1& other) const { return !(*this == other); }

    mcl_bn128_G1 to_mcl() const;
    static alt_bn128_G1 from_mcl(const mcl_bn128_G1& point);
};

// libff's binary form: the marker character '1' at infinity, '0' otherwise,
// then X and Y of the affine form as raw Montgomery limbs (32 bytes each).
std::ostream& operator<<(std::ostream& out, const alt_bn128_G1& g);
// Reads the marker as a formatted character (white space before it is
// skipped), then X and Y; '0' gives (X, Y, 1), any other marker infinity.
// A coordinate that is not a reduced field element sets failbit.
std::istream& operator>>(std::istream& in, alt_bn128_G1& g);

}  // namespace libff
