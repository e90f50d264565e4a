// G2 of BN254: points of the twist y^2 = x^3 + 3 / (9 + i) over Fq2.
#pragma once

#include <string>
#include <vector>

#include "libff/algebra/curves/curve_utils.hpp"
#include "snark/curve/bn_group.hpp"

namespace libff {

struct mcl_bn128_g2_params {
    static const mcl_bn128_Fq2& b() { return mcl_bn128_twist_coeff_b; }
    static bool is_canonical(const mcl_bn128_Fq2& x)
    {
        return x.c0.mont_repr < mcl_bn128_modulus_q && x.c1.mont_repr < mcl_bn128_modulus_q;
    }
};

class mcl_bn128_G2 : public bn_group<mcl_bn128_G2, mcl_bn128_Fq2, mcl_bn128_g2_params> {
public:
    mcl_bn128_G2() = default;
    constexpr explicit mcl_bn128_G2(const point_type& p) : bn_group(p) {}
    // Texts in the order X.c0, X.c1, Y.c0, Y.c1, Z.c0, Z.c1 (same text form as G1).
    mcl_bn128_G2(const std::string& x0, const std::string& x1, const std::string& y0, const std::string& y1,
                 const std::string& z0, const std::string& z1);

    static mcl_bn128_G2& G2_zero();
    static mcl_bn128_G2& G2_one();
    static std::vector<uint64_t>& wnaf_window_table();
    static std::vector<uint64_t>& fixed_base_exp_window_table();
    static const mcl_bn128_G2& distinguished_zero() { return G2_zero(); }
    static const mcl_bn128_G2& distinguished_one() { return G2_one(); }

    void print() const;
    void print_coordinates() const;
    static mcl_bn128_Fq2 sqrt(const mcl_bn128_Fq2& a) { return a.sqrt(); }
};

static_assert(sizeof(mcl_bn128_G2) == 192, "G2 is six raw coordinates");

// k Q through the twist's Frobenius endomorphism psi (four-dimensional split); exact for
// points of the order-r subgroup (every point the system makes), where k counts modulo r.
// libff::scalar_mul is exact for any point.
mcl_bn128_G2 mcl_bn128_G2_mul(const bigint<4>& k, const mcl_bn128_G2& Q);

template <mp_size_t m>
mcl_bn128_G2 operator*(const bigint<m>& lhs, const mcl_bn128_G2& rhs)
{
    if constexpr (m == 4)
        return mcl_bn128_G2_mul(lhs, rhs);
    else
        return scalar_mul<mcl_bn128_G2, m>(rhs, lhs);
}
template <mp_size_t m, const bigint<m>& modulus_p>
mcl_bn128_G2 operator*(const Fp_model<m, modulus_p>& lhs, const mcl_bn128_G2& rhs)
{
    return lhs.as_bigint() * rhs;
}

std::ostream& operator<<(std::ostream& out, const mcl_bn128_G2& g);
std::istream& operator>>(std::istream& in, mcl_bn128_G2& g);

}  // namespace libff
