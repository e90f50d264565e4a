// The compiled constants of the curve module: coefficients, the tower's Frobenius
// coefficients, the endomorphisms and their lattices, the distinguished points and
// the window tables. Field elements are written as their Montgomery limbs (x 2^256
// mod q, least significant first). The curve tests re-derive every value from the
// BN parameter u. All are constant-initialized: they hold before any code runs,
// and the set-up call has nothing left to do.
#include <cstdint>
#include <vector>

#include "snark/curve/bn_glv.hpp"
#include "snark/curve/mcl_bn128_constants.hpp"
#include "snark/curve/mcl_bn128_g1.hpp"
#include "snark/curve/mcl_bn128_g2.hpp"
#include "snark/curve/mcl_bn128_gt.hpp"

namespace libff {

namespace {
using u64 = uint64_t;
using Fq = mcl_bn128_Fq;
using Fq2 = mcl_bn128_Fq2;
using Fq6 = mcl_bn128_Fq6;
using Fq12 = mcl_bn128_Fq12;

// Takes the four limbs as the Montgomery form, least significant first, so no conversion runs and
// the result can be constexpr; passing a plain integer here would give that integer times 2^-256
// mod q instead.
constexpr Fq fq(u64 l0, u64 l1, u64 l2, u64 l3) { return Fq::from_montgomery(bigint<4>({l0, l1, l2, l3})); }
// Joins two 64-bit halves with the high half first, so u128(0, 5) is 5 and u128(1, 0) is 2^64; the
// lattice entries below are written this way.
constexpr unsigned __int128 u128(u64 hi, u64 lo) { return (static_cast<unsigned __int128>(hi) << 64) | lo; }
// The default-constructed Fq, used below as the zero coordinate, including the Z that marks a
// point at infinity.
constexpr Fq fq_zero;
// The field's Montgomery one from fp_constants, that is 2^256 mod q, so this is the element 1 and
// not the limb value 1.
constexpr Fq fq_one = Fq::from_montgomery(fp_constants<4, mcl_bn128_modulus_q>::one);
// 1 + 0i in Fq2; it is the Z of the G2 generator, the Y of the G2 zero point and the first entry
// of the GT one.
constexpr Fq2 fq2_one(fq_one, fq_zero);
}  // namespace

// y^2 = x^3 + 3 and its twist y^2 = x^3 + 3 / xi, xi = 9 + i.
constexpr Fq mcl_bn128_coeff_b =
    fq(0x7a17caa950ad28d7, 0x1f6ac17ae15521b9, 0x334bea4e696bd284, 0x2a1f6744ce179d8e);
// A curve coefficient reaches ec_jacobian only through Params::b(), which its doubling and
// addition never call, so this value matters to is_on_curve and not to point arithmetic.
constexpr Fq2 mcl_bn128_twist_coeff_b =
    Fq2(fq(0x3bf938e377b802a8, 0x020b1b273633535d, 0x26b7edf049755260, 0x2514c6324384a86d),
        fq(0x38e7ecccd1dcff67, 0x65f0b37d93ce0d3e, 0xd749d0dd22ac00aa, 0x0141b9ce4a688d4d));

// Square roots: q - 1 = 2 t1 and q^2 - 1 = 2^4 t2 (t1, t2 odd); 3^t1 and (2 + i)^t2.
constexpr size_t mcl_bn128_Fq_s = 1;
// Same limbs as fp_constants<4, q>::nqr_to_t and root_of_unity, so the copies must change
// together.
constexpr Fq mcl_bn128_Fq_nqr_to_t =
    fq(0x68c3488912edefaa, 0x8d087f6872aabf4f, 0x51e1a24709081231, 0x2259d6b14729c0fa);
// Same limbs as fp_constants<4, q>::t_minus_1_over_2; with q - 1 = 2 t1, (t1 - 1) / 2 equals (q -
// 3) / 4, which is why fq2_sqrt_exp_q_minus_3_over_4 repeats it.
constexpr bigint<4> mcl_bn128_Fq_t_minus_1_over_2 =
    bigint<4>({0x4f082305b61f3f51, 0x65e05aa45a1c72a3, 0x6e14116da0605617, 0x0c19139cb84c680a});
// Since s is 1 for Fq, q - 1 has one factor of two, so q + 1 supplies the other three of the four
// in q^2 - 1 = (q - 1)(q + 1).
constexpr size_t mcl_bn128_Fq2_s = 4;
// Two limb groups in the same Montgomery form as every other Fq in this file make up the Fq2
// element.
constexpr Fq2 mcl_bn128_Fq2_nqr_to_t =
    Fq2(fq(0x801dd97687961532, 0xb2fe144b3e84d778, 0x936464b898f81824, 0x2581f70bad99ce67),
        fq(0x60b5b57507394ed9, 0xf3a19577808492c9, 0xd0048196eb1419ec, 0x0e752acf9ba98a59));
// Eight limbs because q is below 2^254, so q^2 - 1 is below 2^508 and (t2 - 1) / 2, after dividing
// by 2^5, still needs more than four limbs.
constexpr bigint<8> mcl_bn128_Fq2_t_minus_1_over_2 = bigint<8>(
    {0x09daa2c5113aeb4d, 0xe5301039684f5608, 0x425280c4e36cb656, 0x682344f4abd09216,
     0x31376fd2e1a6359c, 0xe5805c2a88b1bab0, 0xe2ccd37be01a4690, 0x00492e25c3b1e5fc});

namespace bn254_detail {

// xi^((q^k - 1) / 3)
constexpr Fq2 frob6_c1[6] = {
    Fq2(fq(0xd35d438dc58f0d9d, 0x0a78eb28f5c70b3d, 0x666ea36f7879462c, 0x0e0a77c19a07df2f),
        fq(0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000)),
    Fq2(fq(0xb5773b104563ab30, 0x347f91c8a9aa6454, 0x7a007127242e0991, 0x1956bcd8118214ec),
        fq(0x6e849f1ea0aa4757, 0xaa1c7b6d89f89141, 0xb6e713cdfae0ca3a, 0x26694fbb4e82ebc3)),
    Fq2(fq(0x3350c88e13e80b9c, 0x7dce557cdb5e56b9, 0x6001b4b8b615564a, 0x2682e617020217e0),
        fq(0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000)),
    Fq2(fq(0xc9af22f716ad6bad, 0xb311782a4aa662b2, 0x19eeaf64e248c7f4, 0x20273e77e3439f82),
        fq(0xacc02860f7ce93ac, 0x3933d5817ba76b4c, 0x69e6188b446c8467, 0x0a46036d4417cc55)),
    Fq2(fq(0x71930c11d782e155, 0xa6bb947cffbe3323, 0xaa303344d4741444, 0x2c3b3f0d26594943),
        fq(0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000)),
    Fq2(fq(0xf91aba2654e8e3b1, 0x4771cb2fdc92ce12, 0xdcb16ae0fc8bdf35, 0x274aa195cd9d8be4),
        fq(0x5cfc50ae18811f8b, 0x4bb28433cb43988c, 0x4fd35f13c3b56219, 0x301949bd2fc8883a))};
// xi^(2 (q^k - 1) / 3)
constexpr Fq2 frob6_c2[6] = {
    Fq2(fq(0xd35d438dc58f0d9d, 0x0a78eb28f5c70b3d, 0x666ea36f7879462c, 0x0e0a77c19a07df2f),
        fq(0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000)),
    Fq2(fq(0x7361d77f843abe92, 0xa5bb2bd3273411fb, 0x9c941f314b3e2399, 0x15df9cddbb9fd3ec),
        fq(0x5dddfd154bd8c949, 0x62cb29a5a4445b60, 0x37bc870a0c7dd2b9, 0x24830a9d3171f0fd)),
    Fq2(fq(0x71930c11d782e155, 0xa6bb947cffbe3323, 0xaa303344d4741444, 0x2c3b3f0d26594943),
        fq(0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000)),
    Fq2(fq(0x448a93a57b6762df, 0xbfd62df528fdeadf, 0xd858f5d00e9bd47a, 0x06b03d4d3476ec58),
        fq(0x2b19daf4bcc936d1, 0xa1a54e7a56f4299f, 0xb533eee05adeaef1, 0x170c812b84dda0b2)),
    Fq2(fq(0x3350c88e13e80b9c, 0x7dce557cdb5e56b9, 0x6001b4b8b615564a, 0x2682e617020217e0),
        fq(0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000)),
    Fq2(fq(0x843420f1d8dadbd6, 0x31f010c9183fcdb2, 0x436330b527a76049, 0x13d47447f11adfe4),
        fq(0xef494023a857fa74, 0x2a925d02d5ab101a, 0x83b015829ba62f10, 0x2539111d0c13aea3))};
// xi^((q^k - 1) / 6)
constexpr Fq2 frob12_c1[12] = {
    Fq2(fq(0xd35d438dc58f0d9d, 0x0a78eb28f5c70b3d, 0x666ea36f7879462c, 0x0e0a77c19a07df2f),
        fq(0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000)),
    Fq2(fq(0xaf9ba69633144907, 0xca6b1d7387afb78a, 0x11bded5ef08a2087, 0x02f34d751a1f3a7c),
        fq(0xa222ae234c492d72, 0xd00f02a4565de15b, 0xdc2ff3a253dfc926, 0x10a75716b3899551)),
    Fq2(fq(0xca8d800500fa1bf2, 0xf0c5d61468b39769, 0x0e201271ad0d4418, 0x04290f65bad856e6),
        fq(0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000)),
    Fq2(fq(0x365316184e46d97d, 0x0af7129ed4c96d9f, 0x659da72fca1009b5, 0x08116d8983a20d23),
        fq(0xb1df4af7c39c1939, 0x3d9f02878a73bf7f, 0x9b2220928caf0ae0, 0x26684515eff054a6)),
    Fq2(fq(0x3350c88e13e80b9c, 0x7dce557cdb5e56b9, 0x6001b4b8b615564a, 0x2682e617020217e0),
        fq(0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000)),
    Fq2(fq(0x86b76f821b329076, 0x408bf52b4d19b614, 0x53dfb9d0d985e92d, 0x051e20146982d2a7),
        fq(0x0fbc9cd47752ebc7, 0x6d8fffe33415de24, 0xbef22cf038cf41b9, 0x15c0edff3c66bf54)),
    Fq2(fq(0x68c3488912edefaa, 0x8d087f6872aabf4f, 0x51e1a24709081231, 0x2259d6b14729c0fa),
        fq(0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000)),
    Fq2(fq(0x8c84e580a568b440, 0xcd164d1de0c21302, 0xa692585790f737d5, 0x2d7100fdc71265ad),
        fq(0x99fdddf38c33cfd5, 0xc77267ed1213e931, 0xdc2052142da18f36, 0x1fbcf75c2da80ad7)),
    Fq2(fq(0x71930c11d782e155, 0xa6bb947cffbe3323, 0xaa303344d4741444, 0x2c3b3f0d26594943),
        fq(0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000)),
    Fq2(fq(0x05cd75fe8a3623ca, 0x8c8a57f293a85cee, 0x52b29e86b7714ea8, 0x2852e0e95d8f9306),
        fq(0x8a41411f14e0e40e, 0x59e26809ddfe0b0d, 0x1d2e2523f4d24d7d, 0x09fc095cf1414b83)),
    Fq2(fq(0x08cfc388c494f1ab, 0x19b315148d1373d4, 0x584e90fdcb6c0213, 0x09e1685bdf2f8849),
        fq(0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000)),
    Fq2(fq(0xb5691c94bd4a6cd1, 0x56f575661b581478, 0x64708be5a7fb6f30, 0x2b462e5e77aecd82),
        fq(0x2c63ef42612a1180, 0x29f16aae345bec69, 0xf95e18c648b216a4, 0x1aa36073a4cae0d4))};

// xi^((q - 1) / 3) and xi^((q - 1) / 2)
constexpr Fq2 twist_mul_by_q_X =
    Fq2(fq(0xb5773b104563ab30, 0x347f91c8a9aa6454, 0x7a007127242e0991, 0x1956bcd8118214ec),
        fq(0x6e849f1ea0aa4757, 0xaa1c7b6d89f89141, 0xb6e713cdfae0ca3a, 0x26694fbb4e82ebc3));
// twist_mul_by_q_X above has the same limbs as frob6_c1[1], because xi^((q - 1) / 3) is the k = 1
// entry of that table; a change to one must be matched in the other.
constexpr Fq2 twist_mul_by_q_Y =
    Fq2(fq(0xe4bbdd0c2936b629, 0xbb30f162e133bacb, 0x31a9d1b6f9645366, 0x253570bea500f8dd),
        fq(0xa1d77ce45ffe77c7, 0x07affd117826d1db, 0x6d16bd27bb7edc6b, 0x2c87200285defecc));
// The Montgomery form of (q + 1) / 2, the element that gives 1 mod q when doubled, since q is odd.
constexpr Fq fq_two_inv = fq(0x87bee7d24f060572, 0xd0fd2add2f1c6ae5, 0x8f5f7492fcfd4f44, 0x1f37631a3d9cbfac);
// Same limbs as mcl_bn128_Fq_t_minus_1_over_2 above; it is an exponent, so it is a plain bigint
// and does not go through fq().
constexpr bigint<4> fq2_sqrt_exp_q_minus_3_over_4 =
    bigint<4>({0x4f082305b61f3f51, 0x65e05aa45a1c72a3, 0x6e14116da0605617, 0x0c19139cb84c680a});
// Equal limb for limb to fp_constants<4, q>::euler, (q - 1) / 2; as an exponent it is stored as a
// plain integer.
constexpr bigint<4> fq2_sqrt_exp_q_minus_1_over_2 =
    bigint<4>({0x9e10460b6c3e7ea3, 0xcbc0b548b438e546, 0xdc2822db40c0ac2e, 0x183227397098d014});

// x(lambda G) for G = (1, 2), lambda = 36u^3 + 18u^2 + 6u + 1: a cube root of unity.
constexpr Fq g1_endo_beta = fq(0x71930c11d782e155, 0xa6bb947cffbe3323, 0xaa303344d4741444, 0x2c3b3f0d26594943);

// Short basis (a_i + b_i lambda = 0 mod r) by the extended Euclidean algorithm, and
// the rounding constants g1 = 2^256 b2 / det, g2 = -2^256 b1 / det (truncated).
constexpr glv_lattice g1_lattice = {
    bigint<4>({0x8b17ea66b99c90dd, 0x5bfc41088d8daaa7, 0xb3c4d79d41a91758, 0x0000000000000000}),  // lambda
    u128(0x0000000000000000, 0x89d3256894d213e3),  // a1 = 2u + 1
    u128(0x6f4d8248eeb859fc, 0x8211bbeb7d4f1128),  // b1 = -(6u^2 + 2u)
    u128(0x6f4d8248eeb859fd, 0x0be4e1541221250b),  // a2 = 6u^2 + 4u + 1
    u128(0x0000000000000000, 0x89d3256894d213e3),  // b2 = 2u + 1
    false, true, false, false,
    bigint<4>({0xd91d232ec7e0b3d7, 0x0000000000000002, 0x0000000000000000, 0x0000000000000000}),
    bigint<4>({0x7a7bd9d4391eb18d, 0x4ccef014a773d2cf, 0x0000000000000002, 0x0000000000000000}),
    false, false};

}  // namespace bn254_detail

// One function-local static built on the first call; each call returns a non-const reference to
// that same object, so all callers share it.
mcl_bn128_G1& mcl_bn128_G1::G1_zero()
{
    // Z is zero, which marks the point at infinity in Jacobian form; Y is one and X zero.
    static mcl_bn128_G1 value(point_type{fq_zero, fq_one, fq_zero});
    return value;
}

// Z is one, so X and Y are the affine coordinates; X is fq_one, and the point checks out as 2^2 =
// 4 = 1^3 + 3 on y^2 = x^3 + 3.
mcl_bn128_G1& mcl_bn128_G1::G1_one()
{
    // (1, 2)
    static mcl_bn128_G1 value(
        point_type{fq_one, fq(0xa6ba871b8b1e1b3a, 0x14f1d651eb8e167b, 0xccdd46def0f28c58, 0x1c14ef83340fbe5e), fq_one});
    return value;
}

// Built like G1_zero: X and Z are the zero Fq2 and Y is fq2_one, shared through one static object.
mcl_bn128_G2& mcl_bn128_G2::G2_zero()
{
    static mcl_bn128_G2 value(point_type{Fq2(), fq2_one, Fq2()});
    return value;
}

mcl_bn128_G2& mcl_bn128_G2::G2_one()
{
    // Z is fq2_one, so the two Fq2 pairs are the affine x and y on the twist; each Fq2 is two
    // Montgomery limb groups.
    static mcl_bn128_G2 value(point_type{
        Fq2(fq(0x8e83b5d102bc2026, 0xdceb1935497b0172, 0xfbb8264797811adf, 0x19573841af96503b),
            fq(0xafb4737da84c6140, 0x6043dd5a5802d8c4, 0x09e950fc52a02f86, 0x14fef0833aea7b6b)),
        Fq2(fq(0x619dfa9d886be9f6, 0xfe7fd297f59e9b78, 0xff9e1a62231b7dfe, 0x28fd7eebae9e4206),
            fq(0x64095b56c71856ee, 0xdc57f922327d3cbb, 0x55f935be33351076, 0x0da4a0e693fd6482)),
        fq2_one});
    return value;
}

// The first Fq6 half holds (1, 0, 0) and the second half is zero, which gives the multiplicative
// one of the Fq12 tower, shared as one static object.
mcl_bn128_GT& mcl_bn128_GT::GT_one()
{
    static mcl_bn128_GT value(Fq12(Fq6(fq2_one, Fq2(), Fq2()), Fq6()));
    return value;
}

// The published libff bn128 tables; vectors, as the templates expect (built on first use).
std::vector<uint64_t>& mcl_bn128_G1::wnaf_window_table()
{
    // Built once, on the first call; the vector is returned by non-const reference, so every
    // caller reads and can change the same table.
    static std::vector<uint64_t> table = {10, 24, 40, 132};
    return table;
}

std::vector<uint64_t>& mcl_bn128_G1::fixed_base_exp_window_table()
{
    // The entries, zeros included, are kept exactly as given; the vector type is what the
    // templates take.
    static std::vector<uint64_t> table = {1,      4,    10,   25,    62,     158,     362,      807,
                                          2090,   4460, 9280, 43303, 0,      0,       210999,   506869,
                                          930023, 0,    0,    8350812, 21708139, 29482996};
    return table;
}

std::vector<uint64_t>& mcl_bn128_G2::wnaf_window_table()
{
    // Same pattern as the G1 table: a static vector built on the first call and shared by
    // reference.
    static std::vector<uint64_t> table = {7, 18, 35, 116};
    return table;
}

std::vector<uint64_t>& mcl_bn128_G2::fixed_base_exp_window_table()
{
    // Same pattern as the G1 fixed-base table: a static vector with its entries and zeros kept as
    // given.
    static std::vector<uint64_t> table = {1,      4,      11,      26,      61,     154,    353,    772,
                                          2026,   4399,   10493,   37055,   49929,  114503, 161445, 470648,
                                          1059822, 0,     5450848, 5566796, 0,      33055218};
    // Every constant here is either constexpr or a function-local static, so there is nothing left
    // to set up; calling this any number of times, or never, changes nothing.
    return table;
}

// Everything is compiled in; the call stays for the callers that set the curve up first.
void init_mcl_bn128_params() {}

}  // namespace libff
