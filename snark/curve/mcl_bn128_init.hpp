// Set-up of the BN254 curve module: field constants, curve coefficients, generators.
#pragma once

#include <gmpxx.h>

#include "snark/curve/curve_exception.hpp"
#include "snark/curve/mcl_bn128_fields.hpp"
#include "snark/curve/mcl_bn128_fq2.hpp"

namespace libff {

// Module constants, set by init_mcl_bn128_params().
extern mcl_bn128_Fq mcl_bn128_coeff_b;         // 3
extern mcl_bn128_Fq2 mcl_bn128_twist_coeff_b;  // 3 / (9 + i)
extern size_t mcl_bn128_Fq_s;
extern mcl_bn128_Fq mcl_bn128_Fq_nqr_to_t;
extern mpz_class mcl_bn128_Fq_t_minus_1_over_2;
extern size_t mcl_bn128_Fq2_s;
extern mcl_bn128_Fq2 mcl_bn128_Fq2_nqr_to_t;
extern mpz_class mcl_bn128_Fq2_t_minus_1_over_2;

// Sets every constant of the module; may be called again (same values).
void init_mcl_bn128_params();

}  // namespace libff
