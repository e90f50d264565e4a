/*
 * Provides the Fq2 square root and squareness test, and the Fq12 squaring and 64-bit powering that
 * are valid only in the cyclotomic subgroup. sqrt returns zero both for zero and for non-squares,
 * and it checks its candidate root by squaring it.
 */
#include "snark/curve/mcl_bn128_tower.hpp"

#include "snark/curve/mcl_bn128_constants.hpp"

namespace libff {

mcl_bn128_Fq2 mcl_bn128_Fq2::sqrt() const
{
    // Adj & Rodriguez-Henriquez, algorithm 9 (q = 3 mod 4).
    if (is_zero()) return zero();
    const mcl_bn128_Fq2 a1 = *this ^ bn254_detail::fq2_sqrt_exp_q_minus_3_over_4;
    // From a1 = a^((q-3)/4) come alpha = a^((q-1)/2) and x0 = a^((q+1)/4).
    const mcl_bn128_Fq2 alpha = a1.squared() * *this;
    const mcl_bn128_Fq2 x0 = a1 * *this;
    const mcl_bn128_Fq2 minus_one = -one();
    mcl_bn128_Fq2 x;
    if (alpha == minus_one) {
        // Since i^2 = -1, i * (c0 + c1 i) = -c1 + c0 i.
        x = mcl_bn128_Fq2(-x0.c1, x0.c0);  // i * x0
    } else {
        const mcl_bn128_Fq2 b = (one() + alpha) ^ bn254_detail::fq2_sqrt_exp_q_minus_1_over_2;
        x = b * x0;
    }
    if (x.squared() != *this) return zero();
    return x;
}

bool mcl_bn128_Fq2::is_square() const
{
    // The norm is c0^2 + c1^2 because i^2 = -1.
    if (is_zero()) return true;
    // a is a square in Fq2 exactly when its norm is a square in Fq.
    return (c0.squared() + c1.squared()).is_square();
}

mcl_bn128_Fq12 mcl_bn128_Fq12::cyclotomic_squared() const
{
    using Fq2 = mcl_bn128_Fq2;
    // The coefficients are renamed so that the pairs (z0, z1), (z2, z3) and (z4, z5) can each be
    // squared as an Fq4 element. The return statement undoes this mapping.
    Fq2 z0 = c0.c0, z4 = c0.c1, z3 = c0.c2, z2 = c1.c0, z1 = c1.c1, z5 = c1.c2;
    Fq2 tmp = z0 * z1;
    // t0 = z0^2 + xi z1^2, built from one product of sums, and t1 = 2 z0 z1.
    const Fq2 t0 = (z0 + z1) * (z0 + z1.mul_by_xi()) - tmp - tmp.mul_by_xi();
    const Fq2 t1 = tmp.dbl();
    tmp = z2 * z3;
    const Fq2 t2 = (z2 + z3) * (z2 + z3.mul_by_xi()) - tmp - tmp.mul_by_xi();
    const Fq2 t3 = tmp.dbl();
    tmp = z4 * z5;
    const Fq2 t4 = (z4 + z5) * (z4 + z5.mul_by_xi()) - tmp - tmp.mul_by_xi();
    const Fq2 t5 = tmp.dbl();

    z0 = (t0 - z0).dbl() + t0;
    z1 = (t1 + z1).dbl() + t1;
    tmp = t5.mul_by_xi();
    z2 = (tmp + z2).dbl() + tmp;
    z3 = (t4 - z3).dbl() + t4;
    z4 = (t2 - z4).dbl() + t2;
    z5 = (t3 + z5).dbl() + t3;
    return {mcl_bn128_Fq6(z0, z4, z3), mcl_bn128_Fq6(z2, z1, z5)};
}

mcl_bn128_Fq12 mcl_bn128_Fq12::cyclotomic_exp(uint64_t e) const
{
    mcl_bn128_Fq12 r = one();
    bool found = false;
    // For e = 5 = 101b, r becomes x, is squared twice, and is multiplied by x at the last bit,
    // giving x^5. Leading zero bits cost nothing, and e = 0 yields one.
    for (int i = 63; i >= 0; --i) {
        if (found) r = r.cyclotomic_squared();
        if ((e >> i) & 1) {
            found = true;
            r = r * *this;
        }
    }
    return r;
}

}  // namespace libff
