// The alt_bn128 public parameters in the form the proving templates expect.
#pragma once

#include "libff/algebra/curves/alt_bn128/alt_bn128_g1.hpp"
#include "libff/algebra/curves/alt_bn128/alt_bn128_g2.hpp"
#include "libff/algebra/curves/alt_bn128/alt_bn128_init.hpp"
#include "libff/algebra/curves/public_params.hpp"

namespace libff {

class alt_bn128_pp {
public:
    using Fp_type = alt_bn128_Fr;
    using G1_type = alt_bn128_G1;
    using G2_type = alt_bn128_G2;
    using Fq_type = alt_bn128_Fq;
    using Fqe_type = alt_bn128_Fq2;

    static void init_public_params() { init_alt_bn128_params(); }
};

}  // namespace libff
