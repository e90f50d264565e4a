/*
 * Adds two curve points with x3 = (x1*y2 + y1*x2) / (1 + d*x1*x2*y1*y2) and y3 = (y1*y2 - a*x1*x2)
 * / (1 - d*x1*x2*y1*y2). Each product gets its own variable, so every constraint holds a single
 * multiplication. Each division becomes a multiplication of the result by its denominator. The
 * witness computes the same values in the order the constraints read them.
 */
#include "ethsnarks/jubjub/adder.hpp"

#include "ethsnarks/utils/make_variable.hpp"

namespace ethsnarks {
namespace jubjub {

PointAdder::PointAdder(ProtoboardT& pb, const Params& params, const VariableT& X1,
                       const VariableT& Y1, const VariableT& X2, const VariableT& Y2,
                       const std::string& annotation_prefix)
    : GadgetT(pb, annotation_prefix),
      m_params(params),
      m_X1(X1),
      m_Y1(Y1),
      m_X2(X2),
      m_Y2(Y2),
      m_beta(make_variable(pb, FMT(annotation_prefix, ".beta"))),
      m_gamma(make_variable(pb, FMT(annotation_prefix, ".gamma"))),
      m_delta(make_variable(pb, FMT(annotation_prefix, ".delta"))),
      m_epsilon(make_variable(pb, FMT(annotation_prefix, ".epsilon"))),
      m_tau(make_variable(pb, FMT(annotation_prefix, ".tau"))),
      m_X3(make_variable(pb, FMT(annotation_prefix, ".x3"))),
      m_Y3(make_variable(pb, FMT(annotation_prefix, ".y3"))) {}

void PointAdder::generate_r1cs_constraints() {
    pb.add_r1cs_constraint(ConstraintT(m_X1, m_Y2, m_beta), ".beta");
    pb.add_r1cs_constraint(ConstraintT(m_Y1, m_X2, m_gamma), ".gamma");
    pb.add_r1cs_constraint(ConstraintT(m_Y1, m_Y2, m_delta), ".delta");
    pb.add_r1cs_constraint(ConstraintT(m_X1, m_X2, m_epsilon), ".epsilon");
    // tau = x1*x2*y1*y2 is the term shared by both denominators.
    pb.add_r1cs_constraint(ConstraintT(m_delta, m_epsilon, m_tau), ".tau");
    pb.add_r1cs_constraint(
        ConstraintT(m_X3, LinearCombinationT(FieldT::one()) + m_params.d * m_tau, m_beta + m_gamma),
        ".x3");
    pb.add_r1cs_constraint(
        ConstraintT(m_Y3, LinearCombinationT(FieldT::one()) - m_params.d * m_tau,
                    m_delta - m_params.a * m_epsilon),
        ".y3");
}

void PointAdder::generate_r1cs_witness() {
    // Example: adding the identity (0, 1) as the second point gives beta = x1, gamma = 0, delta =
    // y1 and epsilon = tau = 0, so x3 = x1 and y3 = y1.
    const FieldT x1 = pb.val(m_X1), y1 = pb.val(m_Y1), x2 = pb.val(m_X2), y2 = pb.val(m_Y2);
    pb.val(m_beta) = x1 * y2;
    pb.val(m_gamma) = y1 * x2;
    pb.val(m_delta) = y1 * y2;
    pb.val(m_epsilon) = x1 * x2;
    pb.val(m_tau) = pb.val(m_delta) * pb.val(m_epsilon);
    const FieldT dtau = m_params.d * pb.val(m_tau);
    // Denominators vanish only for points off the curve; the inverse of 0 is 0
    // and the constraints then fail.
    pb.val(m_X3) = (pb.val(m_beta) + pb.val(m_gamma)) * (FieldT::one() + dtau).inverse();
    pb.val(m_Y3) =
        (pb.val(m_delta) - m_params.a * pb.val(m_epsilon)) * (FieldT::one() - dtau).inverse();
}

}  // namespace jubjub
}  // namespace ethsnarks
