// libff's alt_bn128 curve is BN254, the curve of our own module: its fields
// are the module's fields (same moduli, same Montgomery form with R = 2^256),
// so the alt_bn128 names here are aliases and thin point types over them.
#pragma once

#include "snark/curve/mcl_bn128_init.hpp"

namespace libff {

using alt_bn128_Fr = mcl_bn128_Fr;
using alt_bn128_Fq = mcl_bn128_Fq;
using alt_bn128_Fq2 = mcl_bn128_Fq2;

// Sets up the BN254 module (its constants are compiled in: nothing to do).
void init_alt_bn128_params();

}  // namespace libff
