// The two BN254 prime fields: the scalar field Fr (the circuit field) and the base field Fq.
// Their constants are compiled in (re-derived from the BN parameter by the curve tests),
// so they hold before any code runs.
#pragma once

#include <cstdint>

#include "libff/algebra/fields/bigint.hpp"
#include "libff/algebra/fields/fp.hpp"

namespace libff {

const mp_size_t mcl_bn128_r_limbs = 4;
const mp_size_t mcl_bn128_q_limbs = 4;

// The BN parameter: r = 36u^4 + 36u^3 + 18u^2 + 6u + 1 and q = 36u^4 + 36u^3 + 24u^2 + 6u + 1.
inline constexpr uint64_t mcl_bn128_u = 4965661367192848881ULL;
inline constexpr bigint<mcl_bn128_r_limbs> mcl_bn128_modulus_r{
    {0x43e1f593f0000001, 0x2833e84879b97091, 0xb85045b68181585d, 0x30644e72e131a029}};
inline constexpr bigint<mcl_bn128_q_limbs> mcl_bn128_modulus_q{
    {0x3c208c16d87cfd47, 0x97816a916871ca8d, 0xb85045b68181585d, 0x30644e72e131a029}};

// Fr: generator 7 (root of unity 7^t of order 2^28), non-residue 5.
template <>
struct fp_constants<4, mcl_bn128_modulus_r> {
    static constexpr bool compiled = true;
    static constexpr size_t num_bits = 254;
    // (p - 1) / 2
    static constexpr bigint<4> euler{
        {0xa1f0fac9f8000000, 0x9419f4243cdcb848, 0xdc2822db40c0ac2e, 0x183227397098d014}};
    static constexpr size_t s = 28;
    // p - 1 = 2^s t, t odd
    static constexpr bigint<4> t{
        {0x9b9709143e1f593f, 0x181585d2833e8487, 0x131a029b85045b68, 0x000000030644e72e}};
    static constexpr bigint<4> t_minus_1_over_2{
        {0xcdcb848a1f0fac9f, 0x0c0ac2e9419f4243, 0x098d014dc2822db4, 0x0000000183227397}};
    static constexpr mp_limb_t inv = 0xc2e1f593efffffffULL;  // -p^-1 mod 2^64
    // 2^512 mod p
    static constexpr bigint<4> Rsquared{
        {0x1bb8e645ae216da7, 0x53fe3ab1e35c59e3, 0x8c49833d53bb8085, 0x0216d0b17f4e44a5}};
    // 2^768 mod p
    static constexpr bigint<4> Rcubed{
        {0x5e94d8e1b4bf0040, 0x2a489cbe1cfbb6b8, 0x893cc664a19fcfed, 0x0cf8594b7fcc657c}};
    // Montgomery forms from here on: 2^256 mod p
    static constexpr bigint<4> one{
        {0xac96341c4ffffffb, 0x36fc76959f60cd29, 0x666ea36f7879462e, 0x0e0a77c19a07df2f}};
    static constexpr bigint<4> nqr{{0x1b0d0ef99fffffe6, 0xeaba68a3a32a913f, 0x47d8eb76d8dd0689, 0x15d0085520f5bbc3}};
    static constexpr bigint<4> nqr_to_t{
        {0x636e735580d13d9c, 0xa22bf3742445ffd6, 0x56452ac01eb203d8, 0x1860ef942963f9e7}};
    static constexpr bigint<4> multiplicative_generator{
        {0x3057819e4fffffdb, 0x307f6d866832bb01, 0x5c65ec9f484e3a89, 0x0180a96573d3d9f8}};
    static constexpr bigint<4> root_of_unity{
        {0x9632c7c5b639feb8, 0x985ce3400d0ff299, 0xb2dd880001b0ecd8, 0x1d69070d6d98ce29}};
};

// Fq: generator and non-residue 3; 3^t = q - 1.
template <>
struct fp_constants<4, mcl_bn128_modulus_q> {
    static constexpr bool compiled = true;
    static constexpr size_t num_bits = 254;
    // (p - 1) / 2
    static constexpr bigint<4> euler{
        {0x9e10460b6c3e7ea3, 0xcbc0b548b438e546, 0xdc2822db40c0ac2e, 0x183227397098d014}};
    static constexpr size_t s = 1;
    // p - 1 = 2^s t, t odd
    static constexpr bigint<4> t{
        {0x9e10460b6c3e7ea3, 0xcbc0b548b438e546, 0xdc2822db40c0ac2e, 0x183227397098d014}};
    static constexpr bigint<4> t_minus_1_over_2{
        {0x4f082305b61f3f51, 0x65e05aa45a1c72a3, 0x6e14116da0605617, 0x0c19139cb84c680a}};
    static constexpr mp_limb_t inv = 0x87d20782e4866389ULL;  // -p^-1 mod 2^64
    // 2^512 mod p
    static constexpr bigint<4> Rsquared{
        {0xf32cfc5b538afa89, 0xb5e71911d44501fb, 0x47ab1eff0a417ff6, 0x06d89f71cab8351f}};
    // 2^768 mod p
    static constexpr bigint<4> Rcubed{
        {0xb1cd6dafda1530df, 0x62f210e6a7283db6, 0xef7f0b0c0ada0afb, 0x20fd6e902d592544}};
    // Montgomery forms from here on: 2^256 mod p
    static constexpr bigint<4> one{
        {0xd35d438dc58f0d9d, 0x0a78eb28f5c70b3d, 0x666ea36f7879462c, 0x0e0a77c19a07df2f}};
    static constexpr bigint<4> nqr{{0x7a17caa950ad28d7, 0x1f6ac17ae15521b9, 0x334bea4e696bd284, 0x2a1f6744ce179d8e}};
    static constexpr bigint<4> nqr_to_t{
        {0x68c3488912edefaa, 0x8d087f6872aabf4f, 0x51e1a24709081231, 0x2259d6b14729c0fa}};
    static constexpr bigint<4> multiplicative_generator{
        {0x7a17caa950ad28d7, 0x1f6ac17ae15521b9, 0x334bea4e696bd284, 0x2a1f6744ce179d8e}};
    static constexpr bigint<4> root_of_unity{
        {0x68c3488912edefaa, 0x8d087f6872aabf4f, 0x51e1a24709081231, 0x2259d6b14729c0fa}};
};

using mcl_bn128_Fr = Fp_model<mcl_bn128_r_limbs, mcl_bn128_modulus_r>;
using mcl_bn128_Fq = Fp_model<mcl_bn128_q_limbs, mcl_bn128_modulus_q>;

// The fast four-limb product needs two spare bits in the modulus.
static_assert(mcl_bn128_modulus_r.data[3] >> 62 == 0 && mcl_bn128_modulus_q.data[3] >> 62 == 0);
static_assert(fp_constants<4, mcl_bn128_modulus_r>::inv * mcl_bn128_modulus_r.data[0] == ~0ULL);
static_assert(fp_constants<4, mcl_bn128_modulus_q>::inv * mcl_bn128_modulus_q.data[0] == ~0ULL);

}  // namespace libff
