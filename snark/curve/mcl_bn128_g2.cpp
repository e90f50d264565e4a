/*
 * Parses, prints and streams G2 points, and multiplies them by 256-bit scalars through a four-way
 * split. Coordinates arrive as six texts, two per Fq2 value, and print converts a copy to affine
 * first. mcl_bn128_G2_mul builds odd multiples of Q with one shared Z in Fq. It derives three more
 * tables through psi, psi^2 and psi^3, splits k into four signed 64-bit parts and sums their
 * signed-window digits jointly.
 */
#include "snark/curve/mcl_bn128_g2.hpp"

#include <algorithm>
#include <iostream>

#include "snark/curve/bn_gls4.hpp"
#include "snark/curve/endo_scalar_mul.hpp"
#include "snark/curve/coordinate_text.hpp"
#include "snark/curve/mcl_bn128_constants.hpp"

namespace libff {

mcl_bn128_G2::mcl_bn128_G2(const std::string& x0, const std::string& x1, const std::string& y0,
                           const std::string& y1, const std::string& z0, const std::string& z1)
{
    using bn254_detail::fq_from_text;
    pt.X.c0 = fq_from_text(x0);
    pt.X.c1 = fq_from_text(x1);
    pt.Y.c0 = fq_from_text(y0);
    pt.Y.c1 = fq_from_text(y1);
    pt.Z.c0 = fq_from_text(z0);
    pt.Z.c1 = fq_from_text(z1);
}

void mcl_bn128_G2::print() const
{
    if (is_zero()) {
        std::cout << "O\n";
        return;
    }
    mcl_bn128_G2 copy(*this);
    copy.to_affine_coordinates();
    copy.print_coordinates();
}

void mcl_bn128_G2::print_coordinates() const
{
    using bn254_detail::fq_to_text;
    auto text = [](const mcl_bn128_Fq2& x) { return fq_to_text(x.c0, std::cout) + " " + fq_to_text(x.c1, std::cout); };
    std::cout << "(" << text(pt.X) << " : " << text(pt.Y) << " : " << text(pt.Z) << ")\n";
}

std::ostream& operator<<(std::ostream& out, const mcl_bn128_G2& g)
{
    g.write_raw(out);
    return out;
}

std::istream& operator>>(std::istream& in, mcl_bn128_G2& g)
{
    g.read_raw(in);
    return in;
}

}  // namespace libff

namespace libff {

mcl_bn128_G2 mcl_bn128_G2_mul(const bigint<4>& k, const mcl_bn128_G2& Q)
{
    using bn254_detail::twist_mul_by_q_X;
    using bn254_detail::twist_mul_by_q_Y;
    using Pt = mcl_bn128_G2::point_type;
    constexpr unsigned w = 5;
    constexpr size_t n = size_t(1) << (w - 2);
    Pt table[4][n];
    mcl_bn128_Fq2 zc;
    // When the shared-Z table cannot be built, a non-zero Q falls back to the generic scalar_mul,
    // which needs no subgroup assumption.
    if (!bn254_detail::odd_multiples_common_z<true>(Q.pt, table[0], zc))
        return Q.is_zero() ? mcl_bn128_G2::zero() : scalar_mul<mcl_bn128_G2, 4>(Q, k);  // small order: no split
    // zc is in Fq, so psi keeps it: psi(X : Y : zc) = (conj(X) cX : conj(Y) cY : zc).
    mcl_bn128_Fq omega;
    // omega is loaded directly as Montgomery limbs. psi^2 then maps (x, y) to (omega x, -y).
    for (int i = 0; i < 4; ++i) omega.mont_repr.data[i] = bn254_detail::gls4::psi2_x_mont[i];
    for (size_t i = 0; i < n; ++i) {
        const Pt& t = table[0][i];
        table[1][i] = {t.X.conjugate() * twist_mul_by_q_X, t.Y.conjugate() * twist_mul_by_q_Y, t.Z};
        table[2][i] = {t.X * omega, -t.Y, t.Z};
        const Pt& t1 = table[1][i];
        table[3][i] = {t1.X * omega, -t1.Y, t.Z};  // psi^3 = psi^2 psi
    }
    uint64_t mag[4];
    bool neg[4];
    // Each part fits in one limb, hence bigint<1> and the 65-entry digit arrays.
    bn254_detail::gls4::split(k, mag, neg);
    int digits[4][65];
    size_t len = 0;
    for (int d = 0; d < 4; ++d) {
        if (neg[d])
            for (auto& t : table[d]) t.Y = -t.Y;
        len = std::max(len, bn254_detail::window_digits(digits[d], bigint<1>(mag[d]), w));
    }
    mcl_bn128_G2 result;
    bn254_detail::joint_window_sum(result.pt, table, digits, len);
    // zc lies in Fq, so only its c0 is needed to restore Z.
    if (!result.is_zero()) result.pt.Z = result.pt.Z * zc.c0;
    return result;
}

}  // namespace libff
