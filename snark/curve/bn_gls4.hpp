// Four-dimensional split of G2 scalars through psi, the twisted Frobenius map, which
// acts on the order-r subgroup of the twist as multiplication by lambda = 6u^2 = q mod r:
// k = k0 + k1 lambda + k2 lambda^2 + k3 lambda^3 (mod r) with |k_i| below 2^64.
// Internal to the curve module; the constants are compile-time data, re-derived by a test.
#pragma once

#include <cstdint>

#include "libff/algebra/fields/bigint.hpp"
#include "snark/curve/mcl_bn128_fields.hpp"

namespace libff {
namespace bn254_detail {
namespace gls4 {

using i128 = __int128;

constexpr i128 u = mcl_bn128_u;

// Rows b_j of a reduced basis of {a : a0 + a1 lambda + a2 lambda^2 + a3 lambda^3 = 0 mod r}
// (determinant -r, every entry at most 2u + 1 in size).
constexpr i128 basis[4][4] = {{2 * u + 1, 0, 2 * u, 1},
                              {2 * u, u + 1, -u, u},
                              {u + 1, u, u, -2 * u},
                              {2 * u + 1, -u, -(u + 1), -u}};

// (k, 0, 0, 0) = sum_j beta_j b_j with beta_j = k c_j / r, c_j >= 0 (column 0 of the
// inverse basis times -r); rounding[j] = round(2^320 c_j / r), least significant limb first.
constexpr uint64_t rounding[4][4] = {
    {0x353ccca0e558c73cULL, 0x2dff291532e42728ULL, 0x55b4ca7ba3e5577fULL, 0x9e80318ab0d92b95ULL},
    {0x7d1fff2e5ce18e26ULL, 0x46f4bda995d51bb1ULL, 0x08e5da66fc7184aeULL, 0x9e80318ab0d92b93ULL},
    {0x6eb9c714773a6ef3ULL, 0xd91d232ec7e0b3d7ULL, 0x0000000000000002ULL, 0x0000000000000000ULL},
    {0x23038c29bb8bb500ULL, 0xc170977dcef3cd3fULL, 0x55b4ca7ba3e5577dULL, 0x9e80318ab0d92b95ULL}};

// omega = xi^((q^2 - 1) / 3), a cube root of unity in Fq, in Fq's Montgomery form
// (2^256 omega mod q): psi^2(x, y) = (omega x, -y).
constexpr uint64_t psi2_x_mont[4] = {0x3350c88e13e80b9cULL, 0x7dce557cdb5e56b9ULL, 0x6001b4b8b615564aULL,
                                     0x2682e617020217e0ULL};

// k = sum_i (neg[i] ? -mag[i] : mag[i]) lambda^i (mod r) for any k below 2^256.
void split(const bigint<4>& k, uint64_t (&mag)[4], bool (&neg)[4]);

}  // namespace gls4
}  // namespace bn254_detail
}  // namespace libff
