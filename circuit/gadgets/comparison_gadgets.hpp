// The n-bit comparison with its five outcomes and the requirements built on
// it: less-or-equal, less-than and float accuracy. Members are declared in
// allocation order.
#pragma once

#include <cstdint>
#include <string>

#include "circuit/gadgets/arithmetic_gadgets.hpp"

namespace oxel {

// Compares A and B, both below 2^n: lt() = (A < B), leq() = (A <= B),
// eq() = (A == B), gte() = (A >= B), gt() = (A > B).
class LeqGadget : public GadgetT {
 public:
  const VariableT _lt;
  const VariableT _leq;
  libsnark::comparison_gadget<FieldT> comparison;
  NotGadget _gt;
  NotGadget _gte;
  AndGadget _eq;

  // Check: n + 1 <= NUM_BITS_FIELD_CAPACITY.
  LeqGadget(ProtoboardT& pb, const VariableT& A, const VariableT& B, uint64_t n,
            const std::string& prefix);

  const VariableT& lt() const { return _lt; }
  const VariableT& leq() const { return _leq; }
  const VariableT& eq() const { return _eq.result(); }
  const VariableT& gte() const { return _gte.result(); }
  const VariableT& gt() const { return _gt.result(); }

  // The comparison, then gt and gte with bitness, then eq.
  void generate_r1cs_constraints();
  void generate_r1cs_witness();
};

// A <= B for A and B below 2^n.
class RequireLeqGadget : public GadgetT {
 public:
  LeqGadget leqGadget;

  RequireLeqGadget(ProtoboardT& pb, const VariableT& A, const VariableT& B, uint64_t n,
                   const std::string& prefix);

  // The comparison's constraints, then leq * 1 = 1.
  void generate_r1cs_constraints();
  void generate_r1cs_witness();
};

// A < B for A and B below 2^n.
class RequireLtGadget : public GadgetT {
 public:
  LeqGadget leqGadget;

  RequireLtGadget(ProtoboardT& pb, const VariableT& A, const VariableT& B, uint64_t n,
                  const std::string& prefix);

  // The comparison's constraints, then lt * 1 = 1.
  void generate_r1cs_constraints();
  void generate_r1cs_witness();
};

// value is an n-bit number with exact * numerator / denominator <= value <= exact.
class RequireAccuracyGadget : public GadgetT {
 public:
  RangeCheckGadget rangeCheck;
  const VariableT exact;
  const Accuracy accuracy;
  RequireLeqGadget valueLeqExact;
  const VariableT exactTimesNumerator;
  const VariableT valueTimesDenominator;
  RequireLeqGadget productsLeq;  // over n + 32 bits

  RequireAccuracyGadget(ProtoboardT& pb, const VariableT& value, const VariableT& exact,
                        const Accuracy& accuracy, unsigned int n, const std::string& prefix);

  // The range check of value, value <= exact, exact * numerator =
  // exactTimesNumerator, value * denominator = valueTimesDenominator, then
  // exactTimesNumerator <= valueTimesDenominator.
  void generate_r1cs_constraints();
  void generate_r1cs_witness();
};

}  // namespace oxel
