// Gadgets that force a condition: equality, implication, inequality under a
// condition, non-zero and the owner check. They have no result. Members are
// declared in allocation order.
#pragma once

#include <string>

#include "circuit/gadgets/logic_gadgets.hpp"

namespace oxel {

// A = B. Allocates nothing.
class RequireEqualGadget : public GadgetT {
 public:
  const VariableT A;
  const VariableT B;

  RequireEqualGadget(ProtoboardT& pb, const VariableT& A, const VariableT& B,
                     const std::string& prefix);

  // Adds A * 1 = B.
  void generate_r1cs_constraints();
  // Nothing to fill: both sides come from elsewhere.
  void generate_r1cs_witness();
};

// condition => requirement, for a boolean condition.
class IfThenRequireGadget : public GadgetT {
 public:
  NotGadget notCondition;
  OrGadget orGadget;  // !condition || requirement

  IfThenRequireGadget(ProtoboardT& pb, const VariableT& condition, const VariableT& requirement,
                      const std::string& prefix);

  // The constraints of notCondition (with bitness) and orGadget, then or * 1 = 1.
  void generate_r1cs_constraints();
  void generate_r1cs_witness();
};

// condition => A != B.
class IfThenRequireNotEqualGadget : public GadgetT {
 public:
  EqualGadget equal;
  NotGadget notEqual;
  IfThenRequireGadget ifThenRequire;

  IfThenRequireNotEqualGadget(ProtoboardT& pb, const VariableT& condition, const VariableT& A,
                              const VariableT& B, const std::string& prefix);

  void generate_r1cs_constraints();
  void generate_r1cs_witness();
};

// a != 0.
class RequireNotZeroGadget : public GadgetT {
 public:
  const VariableT a;
  const VariableT inverse;

  RequireNotZeroGadget(ProtoboardT& pb, const VariableT& a, const std::string& prefix);

  // Adds a * inverse = 1.
  void generate_r1cs_constraints();
  // inverse = 1/a; a zero a has no inverse and leaves inverse at zero, so the
  // constraint fails.
  void generate_r1cs_witness();
};

// The owner slot holds newOwner already or is empty (0).
class OwnerValidGadget : public GadgetT {
 public:
  EqualGadget newOwnerEqualsOwner;
  EqualGadget ownerIsEmpty;
  OrGadget ownerAllowed;
  RequireEqualGadget requireOwnerAllowed;

  OwnerValidGadget(ProtoboardT& pb, const Constants& constants, const VariableT& owner,
                   const VariableT& newOwner, const std::string& prefix);

  void generate_r1cs_constraints();
  void generate_r1cs_witness();
};

}  // namespace oxel
