/*
 * Doubles a curve point with x3 = 2*x*y / (1 + d*x^2*y^2) and y3 = (a*x^2 - y^2) / (d*x^2*y^2 -
 * 1). Squares and products get their own variables, so each constraint holds a single
 * multiplication. Each quotient is checked by multiplying the result by its denominator, and the
 * witness fills the variables in constraint order.
 */
#include "ethsnarks/jubjub/doubler.hpp"

#include "ethsnarks/utils/make_variable.hpp"

namespace ethsnarks {
namespace jubjub {

PointDoubler::PointDoubler(ProtoboardT& pb, const Params& params, const VariableT& X1,
                           const VariableT& Y1, const std::string& annotation_prefix)
    : GadgetT(pb, annotation_prefix),
      m_params(params),
      m_X1(X1),
      m_Y1(Y1),
      m_alpha(make_variable(pb, FMT(annotation_prefix, ".alpha"))),
      m_beta(make_variable(pb, FMT(annotation_prefix, ".beta"))),
      m_gamma(make_variable(pb, FMT(annotation_prefix, ".gamma"))),
      m_delta(make_variable(pb, FMT(annotation_prefix, ".delta"))),
      m_X3(make_variable(pb, FMT(annotation_prefix, ".x3"))),
      m_Y3(make_variable(pb, FMT(annotation_prefix, ".y3"))) {}

void PointDoubler::generate_r1cs_constraints() {
    pb.add_r1cs_constraint(ConstraintT(m_X1, m_X1, m_alpha), ".alpha");
    pb.add_r1cs_constraint(ConstraintT(m_Y1, m_Y1, m_beta), ".beta");
    // gamma = d*x^2*y^2. Because d is a constant scaling the linear side, this still takes only
    // one multiplication.
    pb.add_r1cs_constraint(ConstraintT(m_params.d * m_alpha, m_beta, m_gamma), ".gamma");
    pb.add_r1cs_constraint(ConstraintT(FieldT(2) * m_X1, m_Y1, m_delta), ".delta");
    pb.add_r1cs_constraint(ConstraintT(m_gamma + FieldT::one(), m_X3, m_delta), ".x3");
    pb.add_r1cs_constraint(
        ConstraintT(LinearCombinationT(m_gamma) - FieldT::one(), m_Y3, m_params.a * m_alpha - m_beta),
        ".y3");
}

void PointDoubler::generate_r1cs_witness() {
    // Example: doubling the identity (0, 1) gives alpha = 0, beta = 1 and gamma = delta = 0, so x3
    // = 0 and y3 = (0 - 1)/(0 - 1) = 1.
    const FieldT x = pb.val(m_X1), y = pb.val(m_Y1);
    pb.val(m_alpha) = x * x;
    pb.val(m_beta) = y * y;
    pb.val(m_gamma) = m_params.d * pb.val(m_alpha) * pb.val(m_beta);
    pb.val(m_delta) = FieldT(2) * x * y;
    // The inverse of 0 is 0: off-curve inputs fail the constraints.
    pb.val(m_X3) = pb.val(m_delta) * (pb.val(m_gamma) + FieldT::one()).inverse();
    pb.val(m_Y3) = (m_params.a * pb.val(m_alpha) - pb.val(m_beta)) *
                   (pb.val(m_gamma) - FieldT::one()).inverse();
}

}  // namespace jubjub
}  // namespace ethsnarks
