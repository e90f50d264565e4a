#include "snark/curve/mcl_bn128_tower.hpp"

#include "snark/curve/mcl_bn128_constants.hpp"
#include "snark/curve/mcl_bn128_init.hpp"
#include "snark/curve/mcl_bn128_setup_hooks.hpp"

namespace libff {

namespace bn254_detail {
mcl_bn128_Fq2 frob6_c1[6];
mcl_bn128_Fq2 frob6_c2[6];
mcl_bn128_Fq2 frob12_c1[12];
mcl_bn128_Fq2 twist_mul_by_q_X;
mcl_bn128_Fq2 twist_mul_by_q_Y;
mcl_bn128_Fq fq_two_inv;
bigint<4> fq2_sqrt_exp_q_minus_3_over_4;
bigint<4> fq2_sqrt_exp_q_minus_1_over_2;

namespace {
mcl_bn128_Fq2 pow_mpz(const mcl_bn128_Fq2& base, const mpz_class& e)
{
    mcl_bn128_Fq2 r = mcl_bn128_Fq2::one();
    for (long i = long(mpz_sizeinbase(e.get_mpz_t(), 2)) - 1; i >= 0; --i) {
        r = r.squared();
        if (mpz_tstbit(e.get_mpz_t(), mp_bitcnt_t(i))) r *= base;
    }
    return r;
}
}  // namespace

void init_tower_constants()
{
    mpz_class q;
    mcl_bn128_modulus_q.to_mpz(q.get_mpz_t());
    const mcl_bn128_Fq2 xi(mcl_bn128_Fq(9L), mcl_bn128_Fq(1L));
    mpz_class qk = 1;
    for (int k = 0; k < 12; ++k) {
        const mpz_class e = (qk - 1) / 6;  // exact: q^k = 1 mod 6
        frob12_c1[k] = pow_mpz(xi, e);
        if (k < 6) {
            frob6_c1[k] = pow_mpz(xi, (qk - 1) / 3);
            frob6_c2[k] = pow_mpz(xi, 2 * ((qk - 1) / 3));
        }
        qk *= q;
    }
    twist_mul_by_q_X = pow_mpz(xi, (q - 1) / 3);
    twist_mul_by_q_Y = pow_mpz(xi, (q - 1) / 2);
    fq_two_inv = mcl_bn128_Fq(2L).inverse();
    fq2_sqrt_exp_q_minus_3_over_4 = bigint<4>(mpz_class((q - 3) / 4).get_mpz_t());
    fq2_sqrt_exp_q_minus_1_over_2 = bigint<4>(mpz_class((q - 1) / 2).get_mpz_t());
}
}  // namespace bn254_detail

mcl_bn128_Fq2 mcl_bn128_Fq2::sqrt() const
{
    // Adj & Rodriguez-Henriquez, algorithm 9 (q = 3 mod 4).
    if (is_zero()) return zero();
    const mcl_bn128_Fq2 a1 = *this ^ bn254_detail::fq2_sqrt_exp_q_minus_3_over_4;
    const mcl_bn128_Fq2 alpha = a1.squared() * *this;
    const mcl_bn128_Fq2 x0 = a1 * *this;
    const mcl_bn128_Fq2 minus_one = -one();
    mcl_bn128_Fq2 x;
    if (alpha == minus_one) {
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
    if (is_zero()) return true;
    // a is a square in Fq2 exactly when its norm is a square in Fq.
    return (c0.squared() + c1.squared()).is_square();
}

mcl_bn128_Fq12 mcl_bn128_Fq12::cyclotomic_squared() const
{
    using Fq2 = mcl_bn128_Fq2;
    Fq2 z0 = c0.c0, z4 = c0.c1, z3 = c0.c2, z2 = c1.c0, z1 = c1.c1, z5 = c1.c2;
    Fq2 tmp = z0 * z1;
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
