#pragma once
// The board and the vocabulary gadgets use with it.

#include "libsnark/common/fmt.hpp"
#include "libsnark/gadgetlib1/pb_variable.hpp"
#include "libsnark/gadgetlib1/boolean_constraint.hpp"
#include "snark/constraints/protoboard.hpp"
