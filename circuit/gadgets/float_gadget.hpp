// Decodes a float code given as bits into its value inside the circuit:
// result() = mantissa * base^exponent. Members are declared in allocation
// order.
#pragma once

#include <string>
#include <vector>

#include "circuit/gadgets/selection_gadgets.hpp"

namespace oxel {

class FloatGadget : public GadgetT {
 public:
  const Constants& constants;
  const FloatEncoding& floatEncoding;

  // The code's e + m bits, least significant first: mantissa bits [0, m),
  // then exponent bits [m, m + e).
  VariableArrayT bits;
  // values[i] for i < m builds the mantissa from its top bit down
  // (values[m - 1] is the mantissa); values[m + k] multiplies in exponent
  // bit k's factor, so the last entry is the decoded value.
  VariableArrayT values;
  // baseMultipliers[k] = base^(2^k), allocated alternately with the result
  // of ternaries[k] = (exponent bit k ? baseMultipliers[k] : 1).
  VariableArrayT baseMultipliers;
  std::vector<TernaryGadget> ternaries;

  // The encoding and the constants must outlive the gadget.
  FloatGadget(ProtoboardT& pb, const Constants& constants, const FloatEncoding& floatEncoding,
              const std::string& prefix);

  const VariableT& result() const { return values.back(); }

  // Adds, in order: every bit boolean; the mantissa steps
  // 2 * values[i-1] + bits[m-1-i] = values[i]; then for each exponent bit k:
  // baseMultipliers[k] (base, or the square of the one before), the ternary
  // with bitness, and values[m+k-1] * ternary = values[m+k].
  void generate_r1cs_constraints();
  // Fills every variable from the low e + m bits of the code.
  void generate_r1cs_witness(const FieldT& floatValue);
};

}  // namespace oxel
