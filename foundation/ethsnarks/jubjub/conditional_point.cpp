/*
 * Picks a point or the identity (0, 1) by a bit, using two constraints and two new variables.
 */
#include "ethsnarks/jubjub/conditional_point.hpp"

#include "ethsnarks/utils/make_variable.hpp"

namespace ethsnarks {
namespace jubjub {

ConditionalPoint::ConditionalPoint(ProtoboardT& pb, const Params& params, const VariableT& X1,
                                   const VariableT& Y1, const VariableT& bit,
                                   const std::string& annotation_prefix)
    : GadgetT(pb, annotation_prefix),
      m_X1(X1),
      m_Y1(Y1),
      m_bit(bit),
      m_X2(make_variable(pb, FMT(annotation_prefix, ".x2"))),
      m_Y2(make_variable(pb, FMT(annotation_prefix, ".y2"))) {}

void ConditionalPoint::generate_r1cs_constraints() {
    pb.add_r1cs_constraint(ConstraintT(m_X1, m_bit, m_X2), ".x2");
    // bit = 1 gives y2 = y1, while bit = 0 gives 0 = y2 - 1, so y2 = 1. Together with x2 = x1*bit,
    // this yields (x1, y1) or (0, 1) for a boolean bit.
    pb.add_r1cs_constraint(
        ConstraintT(m_Y1, m_bit, LinearCombinationT(m_Y2) - FieldT::one() + m_bit), ".y2");
}

void ConditionalPoint::generate_r1cs_witness() {
    const FieldT bit = pb.val(m_bit);
    pb.val(m_X2) = pb.val(m_X1) * bit;
    pb.val(m_Y2) = pb.val(m_Y1) * bit + FieldT::one() - bit;
}

}  // namespace jubjub
}  // namespace ethsnarks
