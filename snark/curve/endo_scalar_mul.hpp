// k P = sum_d k_d endo^d(P) for short components k_d, in one joint signed-window loop.
// The tables of odd multiples share one Z, and since the formulas of y^2 = x^3 + b never
// use b, the loop runs on the isomorphic curve where that Z is one: every table point is
// added as an affine point without any field inversion. Internal to the curve module.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libff/algebra/curves/curve_utils.hpp"
#include "snark/curve/ec_jacobian.hpp"

namespace libff {
namespace bn254_detail {

// t[i] = (2i + 1) P for i < N, stored as (X, Y, 1) on the curve scaled by a common Z,
// returned in zc (the points are (t[i].X : t[i].Y : zc)). With base_field_z, zc is made
// a norm (zc times its conjugate), so zc has no imaginary part and is kept by a Frobenius
// twist. False when P is at infinity or of small order (an exceptional sum).
template <bool base_field_z, typename F, typename Params, size_t N>
bool odd_multiples_common_z(const ec_jacobian<F, Params>& P, ec_jacobian<F, Params> (&t)[N], F& zc)
{
    using Pt = ec_jacobian<F, Params>;
    if (P.is_zero()) return false;
    Pt d;
    Pt::dbl(d, P);
    if (d.is_zero()) return false;
    // On the curve scaled by s = Z(2P), 2P is (d.X, d.Y) affine and P is (X s^2, Y s^3, Z).
    const F& s = d.Z;
    const F s2 = s.squared();
    t[0].X = P.X * s2;
    t[0].Y = P.Y * (s2 * s);
    t[0].Z = P.Z;
    F ratio[N];  // Z(t[i]) = Z(t[i - 1]) ratio[i]
    for (size_t i = 1; i < N; ++i)
        if (!Pt::add_affine_distinct(t[i], t[i - 1], d.X, d.Y, ratio[i])) return false;
    // Back on the curve, Z of t[i] is Z(t[i]) s; scale every point by zc / that.
    const F z_last = t[N - 1].Z * s;
    F f = F::one();
    zc = z_last;
    if constexpr (base_field_z) {
        f = z_last.conjugate();
        zc = z_last * f;
    }
    for (size_t i = N; i-- > 0;) {
        if (i + 1 < N) f = f * ratio[i + 1];
        if (base_field_z || i + 1 < N) {
            const F f2 = f.squared();
            t[i].X = t[i].X * f2;
            t[i].Y = t[i].Y * (f2 * f);
        }
        t[i].Z = F::one();
    }
    return true;
}

// Signed-window digits of a 64-bit or 128-bit magnitude; returns the digit count.
template <mp_size_t m>
size_t window_digits(int* digits, const bigint<m>& k, unsigned w)
{
    find_wnaf_digits(digits, k, w);
    size_t len = size_t(m) * 64 + 1;
    while (len > 0 && digits[len - 1] == 0) --len;
    return len;
}

// sum_d (digits of component d, most significant first) x table[d]: doublings plus one
// affine addition per non-zero digit. table[d][i] = (2i + 1) endo^d(P) with sign.
template <typename Pt, size_t D, size_t N, size_t L>
void joint_window_sum(Pt& acc, const Pt (&table)[D][N], const int (&digits)[D][L], size_t len)
{
    acc = Pt::infinity();
    for (size_t i = len; i-- > 0;) {
        Pt::dbl(acc, acc);
        for (size_t d = 0; d < D; ++d) {
            const int x = digits[d][i];
            if (x > 0) {
                const Pt& t = table[d][(x - 1) / 2];
                Pt::add_affine(acc, acc, t.X, t.Y);
            } else if (x < 0) {
                const Pt& t = table[d][(-x - 1) / 2];
                Pt::add_affine(acc, acc, t.X, -t.Y);
            }
        }
    }
}

}  // namespace bn254_detail
}  // namespace libff
