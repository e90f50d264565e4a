// Field inversion by the binary extended Euclidean algorithm (variable time; the
// prover inverts only public values such as point coordinates).
#pragma once

#include "libff/algebra/fields/montgomery.hpp"

namespace libff {
namespace mont {

namespace inverse_detail {

LIBFF_INLINE bool is_one4(const u64* x) { return x[0] == 1 && (x[1] | x[2] | x[3]) == 0; }

// x >>= k for 0 < k < 64.
LIBFF_INLINE void shr4(u64* x, unsigned k)
{
    x[0] = (x[0] >> k) | (x[1] << (64 - k));
    x[1] = (x[1] >> k) | (x[2] << (64 - k));
    x[2] = (x[2] >> k) | (x[3] << (64 - k));
    x[3] >>= k;
}

// x := x / 2^k mod p (0 < k < 64): add the multiple of p that clears the low k bits, then shift.
LIBFF_INLINE void div_pow2_mod(u64* x, unsigned k, const u64* p, u64 inv)
{
    const u64 m = (x[0] * inv) & ((u64(1) << k) - 1);
    u64 t[5];
    u128 carry = 0;
    for (int i = 0; i < 4; ++i) {
        const u128 s = u128(m) * p[i] + x[i] + carry;
        t[i] = u64(s);
        carry = s >> 64;
    }
    t[4] = u64(carry);
    x[0] = (t[0] >> k) | (t[1] << (64 - k));
    x[1] = (t[1] >> k) | (t[2] << (64 - k));
    x[2] = (t[2] >> k) | (t[3] << (64 - k));
    x[3] = (t[3] >> k) | (t[4] << (64 - k));
    if (geq<4>(x, p)) sub_raw<4>(x, x, p);
}

// Strips the factors 2 of u (non-zero), dividing x by the same power of 2 mod p.
LIBFF_INLINE void strip_twos(u64* u, u64* x, const u64* p, u64 inv)
{
    while (u[0] == 0) {
        u[0] = u[1];
        u[1] = u[2];
        u[2] = u[3];
        u[3] = 0;
        div_pow2_mod(x, 32, p, inv);
        div_pow2_mod(x, 32, p, inv);
    }
    const unsigned k = unsigned(__builtin_ctzll(u[0]));
    if (k) {
        shr4(u, k);
        div_pow2_mod(x, k, p, inv);
    }
}

}  // namespace inverse_detail

// r = a^-1 mod p for 0 < a < p (plain integers, not Montgomery forms).
inline void inverse4_plain(u64* r, const u64* a, const u64* p, u64 inv)
{
    using namespace inverse_detail;
    u64 u[4] = {a[0], a[1], a[2], a[3]};
    u64 v[4] = {p[0], p[1], p[2], p[3]};
    u64 x1[4] = {1, 0, 0, 0}, x2[4] = {0, 0, 0, 0};
    strip_twos(u, x1, p, inv);
    while (!is_one4(u) && !is_one4(v)) {
        if (geq<4>(u, v)) {
            sub_raw<4>(u, u, v);
            sub_mod<4>(x1, x1, x2, p);
            strip_twos(u, x1, p, inv);
        } else {
            sub_raw<4>(v, v, u);
            sub_mod<4>(x2, x2, x1, p);
            strip_twos(v, x2, p, inv);
        }
    }
    const u64* x = is_one4(u) ? x1 : x2;
    for (int i = 0; i < 4; ++i) r[i] = x[i];
}

}  // namespace mont
}  // namespace libff
