#pragma once
// JSON dumps of a board for outside tools: its constraint system and its
// assignment, every number in decimal. Both return 1; a file that cannot be
// written is not reported (an ERROR line is logged).

#include <ostream>
#include <string>

#include "snark/constraints/protoboard.hpp"
#include "snark/curve/field.hpp"

namespace ethsnarks {

// {"<variable index>": "<coefficient>",...} in stored order.
void constraint2json(const libsnark::linear_combination_light<FieldT>& combination, std::ostream& out);

// "nPubInputs", "nOutputs" (always 0), "nVars" (counting the constant one),
// "nConstraints" and "constraints" ([A, B, C] per constraint, board order).
int r1cs2json(const libsnark::protoboard<FieldT>& pb, const std::string& path);

// The values of variables 0 (the constant one) to the last allocated one;
// in per-thread value mode the calling thread's values.
int witness2json(const libsnark::protoboard<FieldT>& pb, const std::string& path);

}  // namespace ethsnarks
