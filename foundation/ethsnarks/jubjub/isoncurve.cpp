/*
 * Requires a point to satisfy a*x^2 + y^2 = 1 + d*x^2*y^2, using its two squares as helper
 * variables.
 */
#include "ethsnarks/jubjub/isoncurve.hpp"

#include "ethsnarks/utils/make_variable.hpp"

namespace ethsnarks {
namespace jubjub {

IsOnCurve::IsOnCurve(ProtoboardT& pb, const Params& params, const VariableT& X, const VariableT& Y,
                     const std::string& annotation_prefix)
    : GadgetT(pb, annotation_prefix),
      m_params(params),
      m_X(X),
      m_Y(Y),
      m_xx(make_variable(pb, FMT(annotation_prefix, ".xx"))),
      m_yy(make_variable(pb, FMT(annotation_prefix, ".yy"))) {}

void IsOnCurve::generate_r1cs_constraints() {
    pb.add_r1cs_constraint(ConstraintT(m_X, m_X, m_xx), ".xx");
    pb.add_r1cs_constraint(ConstraintT(m_Y, m_Y, m_yy), ".yy");
    // The witness fills only the squares, so an off-curve point fails this constraint. The
    // identity (0, 1) passes: 0 = 0 + 1 - 1.
    pb.add_r1cs_constraint(
        ConstraintT(m_params.d * m_xx, m_yy, m_params.a * m_xx + m_yy - FieldT::one()),
        "a*x^2 + y^2 = 1 + d*x^2*y^2");
}

void IsOnCurve::generate_r1cs_witness() {
    pb.val(m_xx) = pb.val(m_X) * pb.val(m_X);
    pb.val(m_yy) = pb.val(m_Y) * pb.val(m_Y);
}

}  // namespace jubjub
}  // namespace ethsnarks
