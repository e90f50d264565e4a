/*
 * Computes the optimal ate pairing on BN254 in three stages. Precomputing Q walks a projective
 * point R over the non-adjacent digits of 6u + 2, storing one line per doubling, one per non-zero
 * digit and two for Frobenius images of Q. The Miller loop replays those lines in that same order
 * at the affine P while squaring one shared accumulator. Final exponentiation applies the easy
 * part, then a cyclotomic chain built on exp_by_neg_z. Streams carry raw Montgomery limbs and
 * reject non-canonical ones on read.
 */
#include "snark/curve/mcl_bn128_pairing.hpp"

#include <algorithm>
#include <iostream>

#include "libff/common/profiling.hpp"
#include "snark/curve/coordinate_text.hpp"
#include "snark/curve/mcl_bn128_constants.hpp"

namespace libff {

namespace {

using Fq = mcl_bn128_Fq;
using Fq2 = mcl_bn128_Fq2;
using Fq6 = mcl_bn128_Fq6;
using Fq12 = mcl_bn128_Fq12;

// 6u + 2 in non-adjacent form: the digits of the Miller loop.
struct loop_digits {
    int digit[80] = {};
    int length = 0;
    constexpr loop_digits()
    {
        unsigned __int128 k = (unsigned __int128)mcl_bn128_u * 6 + 2;
        // For 7 the loop emits -1, 0, 0, 1 (8 - 1): k & 3 = 3 gives d = -1, and k becomes 8. A
        // positive k always ends on digit 1.
        while (k > 0) {
            int d = 0;
            if (k & 1) {
                d = 2 - int(k & 3);
                if (d > 0)
                    k -= unsigned(d);
                else
                    k += unsigned(-d);
            }
            digit[length++] = d;
            k >>= 1;
        }
    }
};
constexpr loop_digits ate_loop;

// R on the twist in homogeneous projective coordinates (x = X/Z, y = Y/Z).
struct projective_twist_point {
    Fq2 X, Y, Z;
};

Fq6 doubling_step(projective_twist_point& R)
{
    const Fq2 X = R.X, Y = R.Y, Z = R.Z;
    const Fq2 A = (X * Y) * bn254_detail::fq_two_inv;
    const Fq2 B = Y.squared();
    const Fq2 C = Z.squared();
    const Fq2 D = C + C + C;
    const Fq2 E = mcl_bn128_twist_coeff_b * D;
    const Fq2 F = E + E + E;
    const Fq2 G = (B + F) * bn254_detail::fq_two_inv;
    const Fq2 H = (Y + Z).squared() - (B + C);
    const Fq2 I = E - B;
    const Fq2 J = X.squared();
    const Fq2 E2 = E.squared();
    R.X = A * (B - F);
    R.Y = G.squared() - (E2 + E2 + E2);
    R.Z = B * H;
    return Fq6(I.mul_by_xi(), -H, J + J + J);
}

// Adds the affine point (x2, y2) to R and returns the chord line in the same layout. D and E are
// the x and y differences scaled by Z1.
Fq6 addition_step(const Fq2& x2, const Fq2& y2, projective_twist_point& R)
{
    const Fq2 X1 = R.X, Y1 = R.Y, Z1 = R.Z;
    const Fq2 D = X1 - x2 * Z1;
    const Fq2 E = Y1 - y2 * Z1;
    const Fq2 F = D.squared();
    const Fq2 G = E.squared();
    const Fq2 H = D * F;
    const Fq2 I = X1 * F;
    const Fq2 J = H + Z1 * G - (I + I);
    R.X = D * J;
    R.Y = E * (I - J) - (H * Y1);
    R.Z = Z1 * H;
    return Fq6((E * x2 - D * y2).mul_by_xi(), D, -E);
}

// The q-power Frobenius on the twist, for an affine point.
void twist_frobenius(Fq2& x, Fq2& y)
{
    x = x.conjugate() * bn254_detail::twist_mul_by_q_X;
    y = y.conjugate() * bn254_detail::twist_mul_by_q_Y;
}

inline void apply_line(Fq12& f, const Fq6& c, const Fq& xP, const Fq& yP)
{
    // c2 carries ell_VV and multiplies xP; c1 carries ell_VW and multiplies yP.
    f = f.mul_by_line(c.c0, c.c2 * xP, c.c1 * yP);
}

bool same_limbs(const Fq6& a, const Fq6& b) { return a == b; }

}  // namespace

size_t mcl_bn128_ate_coeff_count()
{
    // Counts two lines for the Frobenius additions, one doubling per digit below the top, and one
    // more per non-zero digit. For digits -1, 0, 0, 1 that is 2 + 1 + 1 + 2 = 6.
    size_t count = 2;
    for (int i = ate_loop.length - 2; i >= 0; --i) count += ate_loop.digit[i] != 0 ? 2 : 1;
    return count;
}

bool mcl_bn128_ate_G2_precomp::operator==(const mcl_bn128_ate_G2_precomp& other) const
{
    // Sizes are compared first so std::equal never reads past the shorter vector.
    return Q == other.Q && coeffs.size() == other.coeffs.size() &&
           std::equal(coeffs.begin(), coeffs.end(), other.coeffs.begin(), same_limbs);
}

mcl_bn128_ate_G1_precomp mcl_bn128_ate_precompute_G1(const mcl_bn128_G1& P)
{
    enter_block("Call to mcl_bn128_ate_precompute_G1");
    mcl_bn128_ate_G1_precomp result;
    result.P = P;
    // Affine form lets the Miller loop use X and Y directly as xP and yP.
    result.P.to_affine_coordinates();
    leave_block("Call to mcl_bn128_ate_precompute_G1");
    return result;
}

mcl_bn128_ate_G2_precomp mcl_bn128_ate_precompute_G2(const mcl_bn128_G2& Q)
{
    enter_block("Call to mcl_bn128_ate_precompute_G2");
    mcl_bn128_ate_G2_precomp result;
    result.Q = Q;
    const size_t count = mcl_bn128_ate_coeff_count();
    // Zero entries keep the size at count, matching what the Miller loop checks.
    if (Q.is_zero()) {
        // The pairing with the point at infinity is the identity; the loop skips these lines.
        result.coeffs.assign(count, Fq6());
        leave_block("Call to mcl_bn128_ate_precompute_G2");
        return result;
    }
    mcl_bn128_G2 Qa = Q;
    Qa.to_affine_coordinates();
    const Fq2 qx = Qa.pt.X, qy = Qa.pt.Y, minus_qy = -Qa.pt.Y;
    result.coeffs.reserve(count);
    // R starts at Q because the top digit of the expansion is always 1, so the loop begins one
    // digit lower.
    projective_twist_point R{qx, qy, Fq2::one()};
    for (int i = ate_loop.length - 2; i >= 0; --i) {
        result.coeffs.push_back(doubling_step(R));
        const int d = ate_loop.digit[i];
        if (d == 1) result.coeffs.push_back(addition_step(qx, qy, R));
        // Digit -1 adds -Q, taken by negating y.
        if (d == -1) result.coeffs.push_back(addition_step(qx, minus_qy, R));
    }
    Fq2 q1x = qx, q1y = qy;
    twist_frobenius(q1x, q1y);
    Fq2 q2x = q1x, q2y = q1y;
    twist_frobenius(q2x, q2y);
    // Adds pi(Q), then subtracts pi^2(Q) through its negated y. These are the two trailing entries
    // the count reserves.
    result.coeffs.push_back(addition_step(q1x, q1y, R));
    result.coeffs.push_back(addition_step(q2x, -q2y, R));
    leave_block("Call to mcl_bn128_ate_precompute_G2");
    return result;
}

namespace {
// Miller loop over any number of pairs, sharing the squarings of f.
Fq12 multi_miller_loop(const mcl_bn128_ate_G1_precomp* const* ps, const mcl_bn128_ate_G2_precomp* const* qs,
                       size_t pairs)
{
    const size_t count = mcl_bn128_ate_coeff_count();
    // At most two pairs are held, matching the callers in this file, which pass one or two.
    const mcl_bn128_ate_G1_precomp* live_p[2] = {};
    const mcl_bn128_ate_G2_precomp* live_q[2] = {};
    size_t live = 0;
    for (size_t k = 0; k < pairs; ++k) {
        // A pair with a zero point, or a precomputation of another length, contributes nothing by
        // being skipped rather than read out of range.
        if (ps[k]->P.is_zero() || qs[k]->Q.is_zero() || qs[k]->coeffs.size() != count) continue;
        live_p[live] = ps[k];
        live_q[live] = qs[k];
        ++live;
    }
    Fq12 f = Fq12::one();
    size_t idx = 0;
    for (int i = ate_loop.length - 2; i >= 0; --i) {
        // f is still one on the first step, so its squaring is skipped.
        if (i != ate_loop.length - 2) f = f.squared();
        // idx walks coeffs in the order precompute_G2 pushed them: a doubling line, then an
        // addition line for a non-zero digit.
        const size_t lines = ate_loop.digit[i] != 0 ? 2 : 1;
        for (size_t l = 0; l < lines; ++l, ++idx)
            for (size_t k = 0; k < live; ++k)
                apply_line(f, live_q[k]->coeffs[idx], live_p[k]->P.pt.X, live_p[k]->P.pt.Y);
    }
    // The two Frobenius lines close the loop.
    for (size_t l = 0; l < 2; ++l, ++idx)
        for (size_t k = 0; k < live; ++k)
            apply_line(f, live_q[k]->coeffs[idx], live_p[k]->P.pt.X, live_p[k]->P.pt.Y);
    return f;
}

// u in width-4 signed-window form: odd digits in [-7, 7], 14 non-zero against 24
// in non-adjacent form; with x^3, x^5, x^7 made first, 17 products instead of 23.
struct u_window_digits {
    int digit[70] = {};
    int length = 0;
    constexpr u_window_digits()
    {
        unsigned __int128 k = mcl_bn128_u;
        while (k > 0) {
            int d = 0;
            // An odd k gives digit k mod 16 moved into [-8, 7], hence odd and in [-7, 7]. For 13,
            // the digit is -3 and k becomes 16; later, digit 1 at position 4 completes 16 - 3.
            if (k & 1) {
                d = int(k & 15);
                if (d >= 8) d -= 16;
                if (d > 0)
                    k -= unsigned(d);
                else
                    k += unsigned(-d);
            }
            digit[length++] = d;
            k >>= 1;
        }
    }
};
constexpr u_window_digits u_digits;

// elt^(-u) for elt in the cyclotomic subgroup, where the inverse is the conjugate.
Fq12 exp_by_neg_z(const Fq12& elt)
{
    Fq12 odd[4];  // elt, elt^3, elt^5, elt^7
    odd[0] = elt;
    const Fq12 sq = elt.cyclotomic_squared();
    // Each step multiplies by elt^2, giving elt^3, elt^5 and elt^7.
    for (int i = 1; i < 4; ++i) odd[i] = odd[i - 1] * sq;
    Fq12 r = odd[(u_digits.digit[u_digits.length - 1] - 1) / 2];  // the top digit is positive
    for (int i = u_digits.length - 2; i >= 0; --i) {
        r = r.cyclotomic_squared();
        const int d = u_digits.digit[i];
        if (d > 0) r = r * odd[(d - 1) / 2];
        // In the cyclotomic subgroup the conjugate is the inverse, so negative digits cost no
        // inversion.
        if (d < 0) r = r * odd[(-d - 1) / 2].unitary_inverse();
    }
    // Conjugating the result turns elt^u into elt^(-u).
    return r.unitary_inverse();
}

// elt^((q^4 - q^2 + 1) / r * 2u(6u^2 + 3u + 1)) (Fuentes-Castaneda et al.).
Fq12 final_exponentiation_last_chunk(const Fq12& elt)
{
    const Fq12 A = exp_by_neg_z(elt);
    const Fq12 B = A.cyclotomic_squared();
    const Fq12 C = B.cyclotomic_squared();
    const Fq12 D = C * B;
    const Fq12 E = exp_by_neg_z(D);
    const Fq12 F = E.cyclotomic_squared();
    const Fq12 G = exp_by_neg_z(F);
    const Fq12 H = D.unitary_inverse();
    const Fq12 I = G.unitary_inverse();
    const Fq12 J = I * E;
    const Fq12 K = J * H;
    const Fq12 L = K * B;
    const Fq12 M = K * E;
    const Fq12 N = M * elt;
    const Fq12 O = L.frobenius_map(1);
    const Fq12 P = O * N;
    const Fq12 Q = K.frobenius_map(2);
    const Fq12 R = Q * P;
    const Fq12 S = elt.unitary_inverse();
    const Fq12 T = S * L;
    const Fq12 U = T.frobenius_map(3);
    return U * R;
}
}  // namespace

mcl_bn128_GT mcl_bn128_ate_miller_loop(const mcl_bn128_ate_G1_precomp& prec_P,
                                       const mcl_bn128_ate_G2_precomp& prec_Q)
{
    const mcl_bn128_ate_G1_precomp* ps[1] = {&prec_P};
    const mcl_bn128_ate_G2_precomp* qs[1] = {&prec_Q};
    return mcl_bn128_GT(multi_miller_loop(ps, qs, 1));
}

mcl_bn128_GT mcl_bn128_double_ate_miller_loop(const mcl_bn128_ate_G1_precomp& prec_P1,
                                              const mcl_bn128_ate_G2_precomp& prec_Q1,
                                              const mcl_bn128_ate_G1_precomp& prec_P2,
                                              const mcl_bn128_ate_G2_precomp& prec_Q2)
{
    const mcl_bn128_ate_G1_precomp* ps[2] = {&prec_P1, &prec_P2};
    const mcl_bn128_ate_G2_precomp* qs[2] = {&prec_Q1, &prec_Q2};
    return mcl_bn128_GT(multi_miller_loop(ps, qs, 2));
}

mcl_bn128_GT mcl_bn128_final_exponentiation(const mcl_bn128_GT& elt)
{
    enter_block("Call to mcl_bn128_final_exponentiation");
    const Fq12& f = elt.elem;
    // easy part: f^((q^6 - 1)(q^2 + 1))
    const Fq12 f1 = f.unitary_inverse() * f.inverse();
    // f^(q^6) is the conjugate, so the line above forms f^(q^6 - 1). Raising it to q^2 + 1 here
    // lands in the cyclotomic subgroup that the last chunk's squarings and conjugates assume.
    const Fq12 f2 = f1.frobenius_map(2) * f1;
    const mcl_bn128_GT result(final_exponentiation_last_chunk(f2));
    leave_block("Call to mcl_bn128_final_exponentiation");
    return result;
}

namespace {
template <typename T>
bool coordinates_canonical(const T& value)
{
    // Views the value as sizeof(T) / sizeof(Fq) consecutive Fq coordinates; for example, 384 / 32
    // = 12 for GT.
    const auto* limbs = reinterpret_cast<const Fq*>(&value);
    for (size_t i = 0; i < sizeof(T) / sizeof(Fq); ++i)
        if (!(limbs[i].mont_repr < mcl_bn128_modulus_q)) return false;
    return true;
}

template <typename T>
void read_coordinates(std::istream& in, T& value)
{
    // Reading into a temporary leaves value untouched on a short read or a non-canonical
    // coordinate.
    T raw;
    if (!in.read(reinterpret_cast<char*>(&raw), sizeof(raw))) return;
    if (!coordinates_canonical(raw)) {
        in.setstate(std::ios::failbit);
        return;
    }
    value = raw;
}
}  // namespace

std::ostream& operator<<(std::ostream& out, const mcl_bn128_GT& g)
{
    return out.write(reinterpret_cast<const char*>(&g.elem), sizeof(g.elem));
}

std::istream& operator>>(std::istream& in, mcl_bn128_GT& g)
{
    read_coordinates(in, g.elem);
    return in;
}

std::ostream& operator<<(std::ostream& out, const mcl_bn128_ate_G1_precomp& p)
{
    return out.write(reinterpret_cast<const char*>(&p.P.pt), sizeof(p.P.pt));
}

std::istream& operator>>(std::istream& in, mcl_bn128_ate_G1_precomp& p)
{
    read_coordinates(in, p.P.pt);
    return in;
}

std::ostream& operator<<(std::ostream& out, const mcl_bn128_ate_G2_precomp& p)
{
    out.write(reinterpret_cast<const char*>(&p.Q.pt), sizeof(p.Q.pt));
    // The count is a decimal text line between binary blocks, and the reader consumes it with >>
    // and get().
    out << p.coeffs.size() << "\n";
    for (const auto& c : p.coeffs) out.write(reinterpret_cast<const char*>(&c), sizeof(c));
    return out;
}

std::istream& operator>>(std::istream& in, mcl_bn128_ate_G2_precomp& p)
{
    constexpr size_t record = sizeof(mcl_bn128_ate_ell_coeffs);
    read_coordinates(in, p.Q.pt);
    uint64_t count = 0;
    in >> count;
    in.get();
    if (!in) return in;
    const long long left = bn254_detail::remaining_bytes(in);
    // Each record is one Fq6 of 192 bytes, so 1920 bytes left admit at most 10. When the size is
    // unknown, counts above 2^20 are refused.
    if ((left >= 0 && count > uint64_t(left) / record) || (left < 0 && count > (uint64_t(1) << 20))) {
        in.setstate(std::ios::failbit);
        return in;
    }
    // On a failed read the vector keeps its full length, with the unread entries
    // default-constructed.
    p.coeffs.assign(size_t(count), mcl_bn128_ate_ell_coeffs());
    for (auto& c : p.coeffs) {
        read_coordinates(in, c);
        if (!in) return in;
    }
    return in;
}

}  // namespace libff
