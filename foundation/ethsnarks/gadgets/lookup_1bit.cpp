/*
 * Selects one of two constants by a bit, using a single linear constraint.
 */
#include "ethsnarks/gadgets/lookup_1bit.hpp"

#include "ethsnarks/utils/make_variable.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"

namespace ethsnarks {

lookup_1bit_gadget::lookup_1bit_gadget(ProtoboardT& pb, const std::vector<FieldT>& c,
                                       const VariableT& b, const std::string& annotation_prefix)
    : GadgetT(pb, annotation_prefix), c(c), b(b), r(make_variable(pb, FMT(annotation_prefix, ".r"))) {
    TCHECK_EQ(c.size(), 2u) << "a one-bit lookup table holds two entries";
}

void lookup_1bit_gadget::generate_r1cs_constraints() {
    // The constraint is c0 + b*(c1 - c0): b = 0 gives c0 and b = 1 gives c1. For any other b the
    // constraint and the witness disagree, so b must be boolean.
    pb.add_r1cs_constraint(
        ConstraintT(LinearCombinationT(c[0]) + c[1] * b - c[0] * b, FieldT::one(), r), ".r");
}

void lookup_1bit_gadget::generate_r1cs_witness() {
    pb.val(r) = pb.val(b).is_zero() ? c[0] : c[1];
}

}  // namespace ethsnarks
