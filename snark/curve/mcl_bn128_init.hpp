// The BN254 curve module's set-up call and its published constants.
#pragma once

#include <gmpxx.h>

#include "snark/curve/curve_exception.hpp"
#include "snark/curve/mcl_bn128_fields.hpp"
#include "snark/curve/mcl_bn128_fq2.hpp"

namespace libff {

// Module constants, compiled in (mcl_bn128_constants.cpp).
extern const mcl_bn128_Fq mcl_bn128_coeff_b;         // 3
extern const mcl_bn128_Fq2 mcl_bn128_twist_coeff_b;  // 3 / (9 + i)
extern const size_t mcl_bn128_Fq_s;
extern const mcl_bn128_Fq mcl_bn128_Fq_nqr_to_t;
extern const bigint<4> mcl_bn128_Fq_t_minus_1_over_2;
extern const size_t mcl_bn128_Fq2_s;
extern const mcl_bn128_Fq2 mcl_bn128_Fq2_nqr_to_t;
extern const bigint<8> mcl_bn128_Fq2_t_minus_1_over_2;

// Every constant of the module is compiled in and valid before any code runs:
// this call does nothing and may be made any number of times.
void init_mcl_bn128_params();

}  // namespace libff
