// The two BN254 prime fields: the scalar field Fr (the circuit field) and the base field Fq.
#pragma once

#include "libff/algebra/fields/bigint.hpp"
#include "libff/algebra/fields/fp.hpp"

namespace libff {

const mp_size_t mcl_bn128_r_limbs = 4;
const mp_size_t mcl_bn128_q_limbs = 4;

// Zero until init_mcl_bn128_params() runs.
extern bigint<mcl_bn128_r_limbs> mcl_bn128_modulus_r;
extern bigint<mcl_bn128_q_limbs> mcl_bn128_modulus_q;

using mcl_bn128_Fr = Fp_model<mcl_bn128_r_limbs, mcl_bn128_modulus_r>;
using mcl_bn128_Fq = Fp_model<mcl_bn128_q_limbs, mcl_bn128_modulus_q>;

}  // namespace libff
