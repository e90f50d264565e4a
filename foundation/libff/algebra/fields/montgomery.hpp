// Limb-level Montgomery arithmetic: the hot path of every field operation.
//
// Values are n-limb little-endian integers below the modulus p; products are
// reduced with R = 2^(64n). The four-limb routines assume p < 2^254 (two spare
// bits, true of both BN254 moduli), which lets the reduction skip the final
// carry word and keeps sums of two reduced values inside four limbs.
#pragma once

#include <cstdint>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace libff {
namespace mont {

using u64 = uint64_t;
using u128 = unsigned __int128;

#define LIBFF_INLINE inline __attribute__((always_inline))

// ---------------------------------------------------------------- generic n

template <int n>
LIBFF_INLINE bool geq(const u64* a, const u64* p)
{
    for (int i = n - 1; i >= 0; --i)
        if (a[i] != p[i]) return a[i] > p[i];
    return true;
}

// r = a - b, returns the borrow.
template <int n>
LIBFF_INLINE u64 sub_raw(u64* r, const u64* a, const u64* b)
{
#if defined(__x86_64__)
    unsigned char c = 0;
#pragma GCC unroll 8
    for (int i = 0; i < n; ++i) {
        unsigned long long d;
        c = _subborrow_u64(c, a[i], b[i], &d);
        r[i] = d;
    }
    return c;
#else
    u64 borrow = 0;
#pragma GCC unroll 8
    for (int i = 0; i < n; ++i) {
        const u128 d = u128(a[i]) - b[i] - borrow;
        r[i] = u64(d);
        borrow = u64(d >> 64) & 1;
    }
    return borrow;
#endif
}

// r = a + b, returns the carry.
template <int n>
LIBFF_INLINE u64 add_raw(u64* r, const u64* a, const u64* b)
{
#if defined(__x86_64__)
    unsigned char c = 0;
#pragma GCC unroll 8
    for (int i = 0; i < n; ++i) {
        unsigned long long s;
        c = _addcarry_u64(c, a[i], b[i], &s);
        r[i] = s;
    }
    return c;
#else
    u64 carry = 0;
#pragma GCC unroll 8
    for (int i = 0; i < n; ++i) {
        const u128 s = u128(a[i]) + b[i] + carry;
        r[i] = u64(s);
        carry = u64(s >> 64);
    }
    return carry;
#endif
}

template <int n>
LIBFF_INLINE void add_mod(u64* r, const u64* a, const u64* b, const u64* p)
{
    u64 s[n], t[n];
    const u64 carry = add_raw<n>(s, a, b);
    const u64 borrow = sub_raw<n>(t, s, p);
    // keep s when it was already below p (borrow without carry)
    const bool keep = borrow && !carry;
#pragma GCC unroll 8
    for (int i = 0; i < n; ++i) r[i] = keep ? s[i] : t[i];
}

template <int n>
LIBFF_INLINE void sub_mod(u64* r, const u64* a, const u64* b, const u64* p)
{
    u64 d[n], t[n];
    const u64 borrow = sub_raw<n>(d, a, b);
    add_raw<n>(t, d, p);
#pragma GCC unroll 8
    for (int i = 0; i < n; ++i) r[i] = borrow ? t[i] : d[i];
}

template <int n>
LIBFF_INLINE void neg_mod(u64* r, const u64* a, const u64* p)
{
    u64 nz = 0;
    for (int i = 0; i < n; ++i) nz |= a[i];
    if (nz == 0) {
        for (int i = 0; i < n; ++i) r[i] = 0;
        return;
    }
    sub_raw<n>(r, p, a);
}

// Generic CIOS Montgomery product for any n (no assumption on spare bits).
template <int n>
inline void mul_generic(u64* r, const u64* a, const u64* b, const u64* p, u64 inv)
{
    u64 t[n + 2] = {0};
    for (int i = 0; i < n; ++i) {
        u64 carry = 0;
        for (int j = 0; j < n; ++j) {
            const u128 x = u128(a[j]) * b[i] + t[j] + carry;
            t[j] = u64(x);
            carry = u64(x >> 64);
        }
        u128 x = u128(t[n]) + carry;
        t[n] = u64(x);
        t[n + 1] = u64(x >> 64);
        const u64 m = t[0] * inv;
        x = u128(m) * p[0] + t[0];
        carry = u64(x >> 64);
        for (int j = 1; j < n; ++j) {
            x = u128(m) * p[j] + t[j] + carry;
            t[j - 1] = u64(x);
            carry = u64(x >> 64);
        }
        x = u128(t[n]) + carry;
        t[n - 1] = u64(x);
        t[n] = t[n + 1] + u64(x >> 64);
    }
    if (t[n] || geq<n>(t, p)) sub_raw<n>(t, t, p);
    for (int i = 0; i < n; ++i) r[i] = t[i];
}

// ---------------------------------------------------------------- four limbs

// Four-limb Montgomery product, p < 2^254 ("no final carry" CIOS).
LIBFF_INLINE void mul4_portable(u64* r, const u64* a, const u64* b, const u64* p, u64 inv)
{
    u64 t0 = 0, t1 = 0, t2 = 0, t3 = 0;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const u64 bi = b[i];
        u128 x = u128(a[0]) * bi + t0;
        u64 A = u64(x >> 64);
        t0 = u64(x);
        const u64 m = t0 * inv;
        x = u128(m) * p[0] + t0;
        u64 C = u64(x >> 64);

        x = u128(a[1]) * bi + t1 + A;
        A = u64(x >> 64);
        x = u128(m) * p[1] + u64(x) + C;
        C = u64(x >> 64);
        t0 = u64(x);

        x = u128(a[2]) * bi + t2 + A;
        A = u64(x >> 64);
        x = u128(m) * p[2] + u64(x) + C;
        C = u64(x >> 64);
        t1 = u64(x);

        x = u128(a[3]) * bi + t3 + A;
        A = u64(x >> 64);
        x = u128(m) * p[3] + u64(x) + C;
        C = u64(x >> 64);
        t2 = u64(x);

        t3 = C + A;
    }
    u64 t[4] = {t0, t1, t2, t3}, s[4];
    const u64 borrow = sub_raw<4>(s, t, p);
    r[0] = borrow ? t0 : s[0];
    r[1] = borrow ? t1 : s[1];
    r[2] = borrow ? t2 : s[2];
    r[3] = borrow ? t3 : s[3];
}

// out[0..7] = a * b, no reduction.
LIBFF_INLINE void mul4_wide_portable(u64* out, const u64* a, const u64* b)
{
    u64 t[8] = {0};
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        u64 carry = 0;
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            const u128 x = u128(a[j]) * b[i] + t[i + j] + carry;
            t[i + j] = u64(x);
            carry = u64(x >> 64);
        }
        t[i + 4] = carry;
    }
    for (int i = 0; i < 8; ++i) out[i] = t[i];
}

// out[0..7] = a^2, no reduction: the six cross products once, doubled, plus the squares.
LIBFF_INLINE void sqr4_wide_portable(u64* out, const u64* a)
{
    u64 t[8];
    u128 x = u128(a[0]) * a[1];
    t[1] = u64(x);
    x = u128(a[0]) * a[2] + u64(x >> 64);
    t[2] = u64(x);
    x = u128(a[0]) * a[3] + u64(x >> 64);
    t[3] = u64(x);
    t[4] = u64(x >> 64);
    x = u128(a[1]) * a[2] + t[3];
    t[3] = u64(x);
    x = u128(a[1]) * a[3] + t[4] + u64(x >> 64);
    t[4] = u64(x);
    t[5] = u64(x >> 64);
    x = u128(a[2]) * a[3] + t[5];
    t[5] = u64(x);
    t[6] = u64(x >> 64);
    // double (the cross sum is below 2^448, so the top bit lands in t7)
    t[7] = t[6] >> 63;
    for (int i = 6; i > 1; --i) t[i] = (t[i] << 1) | (t[i - 1] >> 63);
    t[1] <<= 1;
    u64 carry = 0;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const u128 sq = u128(a[i]) * a[i];
        const u128 lo = u128(i == 0 ? 0 : t[2 * i]) + u64(sq) + carry;
        t[2 * i] = u64(lo);
        const u128 hi = u128(t[2 * i + 1]) + u64(sq >> 64) + u64(lo >> 64);
        t[2 * i + 1] = u64(hi);
        carry = u64(hi >> 64);
    }
    for (int i = 0; i < 8; ++i) out[i] = t[i];
}

// Montgomery reduction of t < p * 2^256: r = t / 2^256 mod p, fully reduced.
// Four rounds on the low half leave at most p; the high half adds less than p.
LIBFF_INLINE void redc4_portable(u64* r, const u64* t, const u64* p, u64 inv)
{
    u64 w0 = t[0], w1 = t[1], w2 = t[2], w3 = t[3];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const u64 m = w0 * inv;
        u128 x = u128(m) * p[0] + w0;
        x = u128(m) * p[1] + w1 + u64(x >> 64);
        w0 = u64(x);
        x = u128(m) * p[2] + w2 + u64(x >> 64);
        w1 = u64(x);
        x = u128(m) * p[3] + w3 + u64(x >> 64);
        w2 = u64(x);
        w3 = u64(x >> 64);
    }
    const u64 w[4] = {w0, w1, w2, w3};
    u64 s[4], d[4];
    add_raw<4>(s, w, t + 4);
    const u64 borrow = sub_raw<4>(d, s, p);
    for (int i = 0; i < 4; ++i) r[i] = borrow ? s[i] : d[i];
}

LIBFF_INLINE void sqr4_portable(u64* r, const u64* a, const u64* p, u64 inv)
{
    u64 t[8];
    sqr4_wide_portable(t, a);
    redc4_portable(r, t, p, inv);
}

// Sum of two reduced values; p < 2^254 so the raw sum never leaves four limbs.
LIBFF_INLINE void add4(u64* r, const u64* a, const u64* b, const u64* p)
{
    u64 s[4], t[4];
    add_raw<4>(s, a, b);
    const u64 borrow = sub_raw<4>(t, s, p);
    r[0] = borrow ? s[0] : t[0];
    r[1] = borrow ? s[1] : t[1];
    r[2] = borrow ? s[2] : t[2];
    r[3] = borrow ? s[3] : t[3];
}

LIBFF_INLINE void sub4(u64* r, const u64* a, const u64* b, const u64* p)
{
    u64 d[4];
    const u64 borrow = sub_raw<4>(d, a, b);
    const u64 mask = 0 - borrow;
    const u64 q[4] = {p[0] & mask, p[1] & mask, p[2] & mask, p[3] & mask};
    add_raw<4>(r, d, q);
}

LIBFF_INLINE void dbl4(u64* r, const u64* a, const u64* p) { add4(r, a, a, p); }

// Quotient table for (9 x + z) mod p: with q = floor(k 2^250 / p), offset[k]
// is the byte offset of multiple[q] = q p (five limbs) in the table; for
// 2^253 <= p < 2^254 the estimate from the top eight bits is off by at most one.
struct alignas(64) mul9_table {
    uint16_t offset[256];
    u64 multiple[12][5];
    u64 p3 = 0;  // top limb of the p the table was made for

    void make(const u64* p)
    {
        for (int q = 0; q < 12; ++q) {
            u128 carry = 0;
            for (int i = 0; i < 4; ++i) {
                carry += u128(p[i]) * u64(q);
                multiple[q][i] = u64(carry);
                carry >>= 64;
            }
            multiple[q][4] = u64(carry);
        }
        for (int k = 0; k < 256; ++k) {
            // largest q with q p <= k 2^250
            const u64 top[5] = {0, 0, 0, u64(k) << 58, u64(k) >> 6};
            int q = 0;
            while (q < 11) {
                u64 d[5];
                if (sub_raw<5>(d, top, multiple[q + 1])) break;
                ++q;
            }
            offset[k] = uint16_t(sizeof(offset) + sizeof(multiple[0]) * q);
        }
        p3 = p[3];
    }
};

// r = (9 x + z) mod p for x < p, z < 2p (p < 2^254). The five-limb sum is below
// 11p < 16p; subtracting 8p, 4p, 2p and p where they fit leaves it below p.
// All in registers: the tower multiplies by 9 + i after most products.
LIBFF_INLINE void mul9_add4(u64* r, const u64* x, const u64* z, const u64* p)
{
    u64 v[5] = {x[0] << 3, (x[1] << 3) | (x[0] >> 61), (x[2] << 3) | (x[1] >> 61), (x[3] << 3) | (x[2] >> 61),
                x[3] >> 61};
    v[4] += add_raw<4>(v, v, x);
    v[4] += add_raw<4>(v, v, z);
#pragma GCC unroll 4
    for (int k = 3; k >= 0; --k) {
        const u64 m[5] = {p[0] << k, k ? (p[1] << k) | (p[0] >> (64 - k)) : p[1],
                          k ? (p[2] << k) | (p[1] >> (64 - k)) : p[2], k ? (p[3] << k) | (p[2] >> (64 - k)) : p[3],
                          k ? p[3] >> (64 - k) : 0};
        u64 d[5];
        const u64 borrow = sub_raw<5>(d, v, m);
#pragma GCC unroll 5
        for (int i = 0; i < 5; ++i) v[i] = borrow ? v[i] : d[i];
    }
    r[0] = v[0];
    r[1] = v[1];
    r[2] = v[2];
    r[3] = v[3];
}

}  // namespace mont
}  // namespace libff
