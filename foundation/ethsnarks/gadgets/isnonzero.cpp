/*
 * Witnesses whether X is non-zero, using a boolean Y and a helper M across three constraints.
 */
#include "ethsnarks/gadgets/isnonzero.hpp"

namespace ethsnarks {
namespace {

// Allocates one variable under the given annotation, so it can be used in member initialisers.
VariableT allocated(ProtoboardT& pb, const std::string& annotation) {
  VariableT var;
  var.allocate(pb, annotation);
  return var;
}

}  // namespace

IsNonZero::IsNonZero(ProtoboardT& pb, const VariableT& X, const std::string& annotation_prefix)
    : GadgetT(pb, annotation_prefix),
      X(X),
      Y(allocated(pb, FMT(annotation_prefix, ".Y"))),
      M(allocated(pb, FMT(annotation_prefix, ".M"))) {}

void IsNonZero::generate_r1cs_constraints() {
  libsnark::generate_boolean_r1cs_constraint<FieldT>(pb, Y, FMT(annotation_prefix, ".Y_boolean"));
  // For non-zero X this forces Y = 1.
  pb.add_r1cs_constraint(ConstraintT(X, FieldT::one() - Y, FieldT::zero()),
                         FMT(annotation_prefix, ".X*(1-Y)=0"));
  // For X = 0 this forces Y = 0. For non-zero X it demands M = 1/X, so the witness must supply the
  // inverse.
  pb.add_r1cs_constraint(ConstraintT(X, M, Y), FMT(annotation_prefix, ".X*M=Y"));
}

void IsNonZero::generate_r1cs_witness() {
  const FieldT x = pb.val(X);
  if (x.is_zero()) {
    pb.val(M) = FieldT::zero();
    pb.val(Y) = FieldT::zero();
  } else {
    pb.val(M) = x.inverse();
    pb.val(Y) = FieldT::one();
  }
}

}  // namespace ethsnarks
