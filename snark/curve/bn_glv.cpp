/*
 * Splits a scalar k into k1 + k2 lambda (mod r) by lattice rounding. k is first reduced below r,
 * then two approximate quotients c1 and c2 are taken with precomputed multipliers. They are
 * combined with the signed basis vectors in 320-bit two's-complement arithmetic and turned into
 * sign and magnitude at the end. The helpers above glv_split are its only building blocks.
 */
#include "snark/curve/bn_glv.hpp"

#include "snark/curve/mcl_bn128_fields.hpp"

namespace libff {
namespace bn254_detail {

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;

// Two's-complement 320-bit integer for the small signed sums of the split.
struct i320 {
    // w[0] is least significant; the top bit of w[4] is the sign.
    u64 w[5] = {0, 0, 0, 0, 0};
};

void add_to(i320& acc, const i320& x)
{
    u128 carry = 0;
    for (int i = 0; i < 5; ++i) {
        // Addition is modulo 2^320: the final carry is dropped, which is what lets sums of mixed
        // signs come out right.
        const u128 s = u128(acc.w[i]) + x.w[i] + carry;
        acc.w[i] = u64(s);
        carry = s >> 64;
    }
}

i320 negate(const i320& x)
{
    i320 r;
    u128 carry = 1;
    for (int i = 0; i < 5; ++i) {
        // Two's complement: ~x + 1 modulo 2^320, so 1 becomes all ones.
        const u128 s = u128(~x.w[i]) + carry;
        r.w[i] = u64(s);
        carry = s >> 64;
    }
    return r;
}

// (sign) * a * b for magnitudes below 2^128.
i320 signed_product(u128 a, u128 b, bool negative)
{
    const u64 a0 = u64(a), a1 = u64(a >> 64), b0 = u64(b), b1 = u64(b >> 64);
    const u128 p00 = u128(a0) * b0, p01 = u128(a0) * b1, p10 = u128(a1) * b0, p11 = u128(a1) * b1;
    i320 r;
    r.w[0] = u64(p00);
    // Schoolbook product of 64-bit halves; mid is at most 3(2^64 - 1), so it fits in 128 bits.
    u128 mid = (p00 >> 64) + u64(p01) + u64(p10);
    r.w[1] = u64(mid);
    u128 high = (mid >> 64) + (p01 >> 64) + (p10 >> 64) + u64(p11);
    r.w[2] = u64(high);
    // The product is below 2^256, so w[4] stays zero before any negation.
    r.w[3] = u64((high >> 64) + (p11 >> 64));
    return negative ? negate(r) : r;
}

// floor(k * g / 2^256) for g below 2^192.
u128 mul_shift_256(const bigint<4>& k, const bigint<4>& g)
{
    u64 prod[8] = {0};
    for (int i = 0; i < 4; ++i) {
        u128 carry = 0;
        for (int j = 0; j < 4; ++j) {
            const u128 t = u128(k.data[i]) * g.data[j] + prod[i + j] + carry;
            prod[i + j] = u64(t);
            carry = t >> 64;
        }
        prod[i + 4] = u64(carry);
    }
    // Limbs 4 and 5 are bits 256 to 383 of the 512-bit product; limbs 6 and 7 are discarded.
    return (u128(prod[5]) << 64) | prod[4];
}

void to_magnitude(const i320& x, bigint<4>& mag, bool& negative)
{
    negative = (x.w[4] >> 63) != 0;
    const i320 m = negative ? negate(x) : x;
    // w[4] is dropped; the magnitude must fit in 256 bits.
    for (int i = 0; i < 4; ++i) mag.data[i] = m.w[i];
}

}  // namespace

void glv_split(const glv_lattice& lat, const bigint<4>& k_in, bigint<4>& k1, bool& k1_neg, bigint<4>& k2,
               bool& k2_neg)
{
    // Each pass subtracts r once, leaving k in [0, r).
    bigint<4> k = k_in;
    while (!(k < mcl_bn128_modulus_r)) mont::sub_raw<4>(k.data, k.data, mcl_bn128_modulus_r.data);
    const u128 c1 = mul_shift_256(k, lat.g1);
    const u128 c2 = mul_shift_256(k, lat.g2);
    // k1 = k - c1 a1 - c2 a2
    i320 s1;
    for (int i = 0; i < 4; ++i) s1.w[i] = k.data[i];
    // The term is -c1 a1, so it is negated exactly when c1 and a1 share a sign: with c1_neg and
    // a1_neg both false, c1 a1 is subtracted.
    add_to(s1, signed_product(c1, lat.a1, !(lat.c1_neg != lat.a1_neg)));
    add_to(s1, signed_product(c2, lat.a2, !(lat.c2_neg != lat.a2_neg)));
    // k2 = -c1 b1 - c2 b2
    i320 s2;
    // s2 starts at zero, since k2 has no k term.
    add_to(s2, signed_product(c1, lat.b1, !(lat.c1_neg != lat.b1_neg)));
    add_to(s2, signed_product(c2, lat.b2, !(lat.c2_neg != lat.b2_neg)));
    to_magnitude(s1, k1, k1_neg);
    to_magnitude(s2, k2, k2_neg);
}

}  // namespace bn254_detail
}  // namespace libff
