// Tests a value for zero: result() is 1 when X is non-zero and 0 when it is
// zero. Allocates Y (the result), then M (the inverse witness).
#pragma once

#include <string>

#include "ethsnarks/ethsnarks.hpp"

namespace ethsnarks {

class IsNonZero : public GadgetT {
 public:
  const VariableT X;
  const VariableT Y;
  const VariableT M;

  IsNonZero(ProtoboardT& pb, const VariableT& X, const std::string& annotation_prefix);

  const VariableT& result() const { return Y; }

  // Adds Y * (1 - Y) = 0, then X * (1 - Y) = 0, then X * M = Y.
  void generate_r1cs_constraints();
  // M = 1/X and Y = 1 when X is non-zero, otherwise M = 0 and Y = 0.
  void generate_r1cs_witness();
};

}  // namespace ethsnarks
