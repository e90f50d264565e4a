// Unchecked sum and difference, negation, equality test and the OR and AND
// chains. Members are declared in allocation order.
#pragma once

#include <string>
#include <vector>

#include "circuit/gadgets/constants_gadget.hpp"
#include "ethsnarks/gadgets/isnonzero.hpp"

namespace oxel {

// result = A + B in the field, without a range check.
class UnsafeAddGadget : public GadgetT {
 public:
  const VariableT A;
  const VariableT B;
  const VariableT sum;

  UnsafeAddGadget(ProtoboardT& pb, const VariableT& A, const VariableT& B,
                  const std::string& prefix);

  const VariableT& result() const { return sum; }

  // Adds (A + B) * 1 = result.
  void generate_r1cs_constraints();
  void generate_r1cs_witness();
};

// result = A - B in the field (a negative difference wraps around).
class UnsafeSubGadget : public GadgetT {
 public:
  const VariableT A;
  const VariableT B;
  const VariableT difference;

  UnsafeSubGadget(ProtoboardT& pb, const VariableT& A, const VariableT& B,
                  const std::string& prefix);

  const VariableT& result() const { return difference; }

  // Adds (A - B) * 1 = result.
  void generate_r1cs_constraints();
  void generate_r1cs_witness();
};

// result = 1 - a.
class NotGadget : public GadgetT {
 public:
  const VariableT a;
  const VariableT _not;

  NotGadget(ProtoboardT& pb, const VariableT& a, const std::string& prefix);

  const VariableT& result() const { return _not; }

  // Adds (with enforceBitness) a * (1 - a) = 0, then (1 - a) * 1 = result.
  void generate_r1cs_constraints(bool enforceBitness = true);
  void generate_r1cs_witness();
};

// result = 1 when A = B, else 0.
class EqualGadget : public GadgetT {
 public:
  UnsafeSubGadget difference;
  ethsnarks::IsNonZero isNonZero;
  NotGadget isZero;

  EqualGadget(ProtoboardT& pb, const VariableT& A, const VariableT& B, const std::string& prefix);

  const VariableT& result() const { return isZero.result(); }

  // The constraints of difference, isNonZero, then isZero with bitness.
  void generate_r1cs_constraints();
  void generate_r1cs_witness();
};

// OR of n >= 2 inputs, chained: results[i] = inputs[i+1] OR results[i-1].
// The inputs are not made boolean here.
class OrGadget : public GadgetT {
 public:
  const std::vector<VariableT> inputs;
  std::vector<VariableT> results;  // n - 1 allocated

  // Check: 1 < inputs.size().
  OrGadget(ProtoboardT& pb, const std::vector<VariableT>& inputs, const std::string& prefix);

  const VariableT& result() const { return results.back(); }

  // Adds (1 - a0) * (1 - a1) = 1 - r0, then (1 - ai) * (1 - r(i-2)) = 1 - r(i-1).
  void generate_r1cs_constraints();
  void generate_r1cs_witness();
};

// AND of n >= 2 inputs, chained: results[i] = inputs[i+1] AND results[i-1].
class AndGadget : public GadgetT {
 public:
  const std::vector<VariableT> inputs;
  std::vector<VariableT> results;  // n - 1 allocated

  // Check: 1 < inputs.size().
  AndGadget(ProtoboardT& pb, const std::vector<VariableT>& inputs, const std::string& prefix);

  const VariableT& result() const { return results.back(); }

  // Adds a0 * a1 = r0, then ai * r(i-2) = r(i-1).
  void generate_r1cs_constraints();
  void generate_r1cs_witness();
};

}  // namespace oxel
