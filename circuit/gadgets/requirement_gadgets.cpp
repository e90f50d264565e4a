/*
 * Implements the requirement gadgets, each as a single constraint or as a small chain of logic
 * gadgets whose final boolean is pinned to one. Each chained gadget fills its witness in
 * constructor order, because every later member reads the result of an earlier one. The pinning
 * constraints add no variable of their own.
 */
#include "circuit/gadgets/requirement_gadgets.hpp"

#include "circuit/utils/utils.hpp"

namespace oxel {

// --------------------------------------------------------- RequireEqual

RequireEqualGadget::RequireEqualGadget(ProtoboardT& pb, const VariableT& A, const VariableT& B,
                                       const std::string& prefix)
    : GadgetT(pb, prefix), A(A), B(B) {}

void RequireEqualGadget::generate_r1cs_constraints() {
  requireEqual(pb, A, B, FMT(annotation_prefix, ".requireEqual"));
}

void RequireEqualGadget::generate_r1cs_witness() {}

// -------------------------------------------------------- IfThenRequire

IfThenRequireGadget::IfThenRequireGadget(ProtoboardT& pb, const VariableT& condition,
                                         const VariableT& requirement, const std::string& prefix)
    : GadgetT(pb, prefix),
      notCondition(pb, condition, ""),
      orGadget(pb, {notCondition.result(), requirement}, "") {}

void IfThenRequireGadget::generate_r1cs_constraints() {
  notCondition.generate_r1cs_constraints(true);
  orGadget.generate_r1cs_constraints();
  // Pinning the Or to one works as follows: condition 1 gives notCondition 0, so requirement must
  // be 1, while condition 0 leaves requirement to whatever the Or accepts.
  pb.add_r1cs_constraint(ConstraintT(orGadget.result(), FieldT::one(), FieldT::one()),
                         FMT(annotation_prefix, ".valid"));
}

void IfThenRequireGadget::generate_r1cs_witness() {
  notCondition.generate_r1cs_witness();
  orGadget.generate_r1cs_witness();
}

// ------------------------------------------------ IfThenRequireNotEqual

IfThenRequireNotEqualGadget::IfThenRequireNotEqualGadget(ProtoboardT& pb,
                                                         const VariableT& condition,
                                                         const VariableT& A, const VariableT& B,
                                                         const std::string& prefix)
    : GadgetT(pb, prefix),
      equal(pb, A, B, ""),
      notEqual(pb, equal.result(), ""),
      ifThenRequire(pb, condition, notEqual.result(), "") {}

// In the chain, equal is 1 when A = B, notEqual flips it, and the implication requires notEqual
// whenever condition holds. Example: condition 1 with A = B = 4 gives notEqual 0 and an
// unsatisfied constraint.
void IfThenRequireNotEqualGadget::generate_r1cs_constraints() {
  equal.generate_r1cs_constraints();
  notEqual.generate_r1cs_constraints(true);
  ifThenRequire.generate_r1cs_constraints();
}

void IfThenRequireNotEqualGadget::generate_r1cs_witness() {
  equal.generate_r1cs_witness();
  notEqual.generate_r1cs_witness();
  ifThenRequire.generate_r1cs_witness();
}

// ------------------------------------------------------- RequireNotZero

RequireNotZeroGadget::RequireNotZeroGadget(ProtoboardT& pb, const VariableT& a,
                                           const std::string& prefix)
    : GadgetT(pb, prefix), a(a), inverse(allocatedVariable(pb)) {}

void RequireNotZeroGadget::generate_r1cs_constraints() {
  // No field element times zero gives one, so a zero a cannot satisfy this for any value of
  // inverse.
  pb.add_r1cs_constraint(ConstraintT(a, inverse, FieldT::one()), FMT(annotation_prefix, ".a * 1/a == 1"));
}

void RequireNotZeroGadget::generate_r1cs_witness() {
  const FieldT value = pb.val(a);
  pb.val(inverse) = value.is_zero() ? FieldT::zero() : value.inverse();
}

// ----------------------------------------------------------- OwnerValid

OwnerValidGadget::OwnerValidGadget(ProtoboardT& pb, const Constants& constants,
                                   const VariableT& owner, const VariableT& newOwner,
                                   const std::string& prefix)
    : GadgetT(pb, prefix),
      newOwnerEqualsOwner(pb, newOwner, owner, ""),
      ownerIsEmpty(pb, owner, constants.zero, ""),
      ownerAllowed(pb, {newOwnerEqualsOwner.result(), ownerIsEmpty.result()}, ""),
      requireOwnerAllowed(pb, ownerAllowed.result(), constants.one, "") {}

// Example: owner 0 with newOwner 7 gives ownerIsEmpty 1 and passes. Owner 5 with newOwner 7 makes
// both equalities 0, so the Or is 0 and its required equality with one fails.
void OwnerValidGadget::generate_r1cs_constraints() {
  newOwnerEqualsOwner.generate_r1cs_constraints();
  ownerIsEmpty.generate_r1cs_constraints();
  ownerAllowed.generate_r1cs_constraints();
  requireOwnerAllowed.generate_r1cs_constraints();
}

// requireOwnerAllowed has no witness step here: its witness method is empty, and both of its sides
// come from ownerAllowed and the constants.
void OwnerValidGadget::generate_r1cs_witness() {
  newOwnerEqualsOwner.generate_r1cs_witness();
  ownerIsEmpty.generate_r1cs_witness();
  ownerAllowed.generate_r1cs_witness();
}

}  // namespace oxel
