#include "snark/curve/bn_gls4.hpp"

namespace libff {
namespace bn254_detail {
namespace gls4 {

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;

// round(k g / 2^320) modulo 2^128: the nearest integer to beta_j, which is below 2^192,
// is only needed modulo 2^128 because the components it yields are small.
u128 round_beta(const bigint<4>& k, const uint64_t (&g)[4])
{
    u64 prod[8] = {0};
    for (int i = 0; i < 4; ++i) {
        u128 carry = 0;
        for (int j = 0; j < 4; ++j) {
            const u128 t = u128(k.data[i]) * g[j] + prod[i + j] + carry;
            prod[i + j] = u64(t);
            carry = t >> 64;
        }
        prod[i + 4] = u64(carry);
    }
    // add 2^319 and take bits 320..447
    const u128 low = u128(prod[4]) + (u128(1) << 63);
    u128 c = (u128(prod[6]) << 64) | prod[5];
    c += u64(low >> 64);
    return c;
}

}  // namespace

void split(const bigint<4>& k, uint64_t (&mag)[4], bool (&neg)[4])
{
    // v = (k, 0, 0, 0) - sum_j round(beta_j) b_j, exact modulo 2^128 since |v_i| < 2^64
    u128 v[4] = {(u128(k.data[1]) << 64) | k.data[0], 0, 0, 0};
    for (int j = 0; j < 4; ++j) {
        const u128 c = round_beta(k, rounding[j]);
        for (int i = 0; i < 4; ++i) v[i] -= c * u128(basis[j][i]);
    }
    for (int i = 0; i < 4; ++i) {
        const i128 s = i128(v[i]);
        neg[i] = s < 0;
        mag[i] = u64(neg[i] ? u128(-s) : u128(s));
    }
}

}  // namespace gls4
}  // namespace bn254_detail
}  // namespace libff
