#pragma once
// Short names for the libsnark vocabulary over the circuit field, as the
// ethsnarks gadgets spell them.

#include "libsnark/gadgetlib1/gadget.hpp"
#include "libsnark/gadgetlib1/pb_variable.hpp"
#include "libsnark/gadgetlib1/protoboard.hpp"
#include "snark/curve/field.hpp"

namespace ethsnarks {

using ProtoboardT = libsnark::protoboard<FieldT>;
using VariableT = libsnark::pb_variable<FieldT>;
using VariableArrayT = libsnark::pb_variable_array<FieldT>;
using LinearTermT = libsnark::linear_term<FieldT>;
using LinearCombinationT = libsnark::linear_combination<FieldT>;
using LinearCombinationArrayT = libsnark::pb_linear_combination_array<FieldT>;
using ConstraintT = libsnark::r1cs_constraint<FieldT>;
using GadgetT = libsnark::gadget<FieldT>;

}  // namespace ethsnarks
