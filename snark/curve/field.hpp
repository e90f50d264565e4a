// The circuit field: the BN254 scalar field.
#pragma once

#include "snark/curve/mcl_bn128_init.hpp"

namespace libff {
class mcl_bn128_pp;
}

namespace ethsnarks {
using ppT = libff::mcl_bn128_pp;
using FieldT = libff::mcl_bn128_Fr;
}  // namespace ethsnarks

namespace oxel {
using ethsnarks::FieldT;
}
