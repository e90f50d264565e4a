/*
 * Applies the on-curve and low-order checks to the same X and Y variables.
 */
#include "ethsnarks/jubjub/validator.hpp"

namespace ethsnarks {
namespace jubjub {

// Members are built in declaration order, so NotLowOrder's variables are allocated before
// IsOnCurve's, even though IsOnCurve's constraints come first.
PointValidator::PointValidator(ProtoboardT& pb, const Params& params, const VariableT& X,
                               const VariableT& Y, const std::string& annotation_prefix)
    : GadgetT(pb, annotation_prefix),
      m_notloworder(pb, params, X, Y, FMT(annotation_prefix, ".notloworder")),
      m_isoncurve(pb, params, X, Y, FMT(annotation_prefix, ".isoncurve")) {}

void PointValidator::generate_r1cs_constraints() {
    m_isoncurve.generate_r1cs_constraints();
    m_notloworder.generate_r1cs_constraints();
}

void PointValidator::generate_r1cs_witness() {
    m_isoncurve.generate_r1cs_witness();
    m_notloworder.generate_r1cs_witness();
}

}  // namespace jubjub
}  // namespace ethsnarks
