// G1 of BN254: points of y^2 = x^3 + 3 over Fq.
#pragma once

#include <string>
#include <vector>

#include "libff/algebra/curves/curve_utils.hpp"
#include "snark/curve/bn_group.hpp"

namespace libff {

struct mcl_bn128_g1_params {
    static const mcl_bn128_Fq& b() { return mcl_bn128_coeff_b; }
    static bool is_canonical(const mcl_bn128_Fq& x) { return x.mont_repr < mcl_bn128_modulus_q; }
};

class mcl_bn128_G1 : public bn_group<mcl_bn128_G1, mcl_bn128_Fq, mcl_bn128_g1_params> {
public:
    mcl_bn128_G1() = default;
    constexpr explicit mcl_bn128_G1(const point_type& p) : bn_group(p) {}
    // Each text: decimal, "0x" hexadecimal or "0b" binary, optionally negated with '-',
    // below q; otherwise throws curve_exception "fp:load:0".
    mcl_bn128_G1(const std::string& X, const std::string& Y, const std::string& Z);

    static mcl_bn128_G1& G1_zero();
    static mcl_bn128_G1& G1_one();
    static std::vector<uint64_t>& wnaf_window_table();
    static std::vector<uint64_t>& fixed_base_exp_window_table();
    static const mcl_bn128_G1& distinguished_zero() { return G1_zero(); }
    static const mcl_bn128_G1& distinguished_one() { return G1_one(); }

    // Writes "(x : y : 1)" of the affine form, or "O" at infinity, to standard output.
    void print() const;
    void print_coordinates() const;
    static mcl_bn128_Fq sqrt(const mcl_bn128_Fq& a) { return a.sqrt(); }
};

static_assert(sizeof(mcl_bn128_G1) == 96, "G1 is three raw coordinates");

// k P through the curve's endomorphism (every point of G1 has order r).
mcl_bn128_G1 mcl_bn128_G1_mul(const bigint<4>& k, const mcl_bn128_G1& P);

template <mp_size_t m>
mcl_bn128_G1 operator*(const bigint<m>& lhs, const mcl_bn128_G1& rhs)
{
    if constexpr (m == 4)
        return mcl_bn128_G1_mul(lhs, rhs);
    else
        return scalar_mul<mcl_bn128_G1, m>(rhs, lhs);
}
template <mp_size_t m, const bigint<m>& modulus_p>
mcl_bn128_G1 operator*(const Fp_model<m, modulus_p>& lhs, const mcl_bn128_G1& rhs)
{
    return lhs.as_bigint() * rhs;
}

std::ostream& operator<<(std::ostream& out, const mcl_bn128_G1& g);
std::istream& operator>>(std::istream& in, mcl_bn128_G1& g);
std::ostream& operator<<(std::ostream& out, const std::vector<mcl_bn128_G1>& v);
std::istream& operator>>(std::istream& in, std::vector<mcl_bn128_G1>& v);

}  // namespace libff
