/*
 * Rejects points whose eight-fold multiple has x = 0. It doubles the point three times and tests
 * the last x for being non-zero. Each doubler reads the previous one's result, so constraints and
 * witnesses are generated in chain order.
 */
#include "ethsnarks/jubjub/notloworder.hpp"

namespace ethsnarks {
namespace jubjub {

NotLowOrder::NotLowOrder(ProtoboardT& pb, const Params& params, const VariableT& X,
                         const VariableT& Y, const std::string& annotation_prefix)
    : GadgetT(pb, annotation_prefix),
      m_doubler_2(pb, params, X, Y, FMT(annotation_prefix, ".2P")),
      m_doubler_4(pb, params, m_doubler_2.result_x(), m_doubler_2.result_y(),
                  FMT(annotation_prefix, ".4P")),
      m_doubler_8(pb, params, m_doubler_4.result_x(), m_doubler_4.result_y(),
                  FMT(annotation_prefix, ".8P")),
      m_isnonzero(pb, m_doubler_8.result_x(), FMT(annotation_prefix, ".isnonzero")) {}

void NotLowOrder::generate_r1cs_constraints() {
    m_doubler_2.generate_r1cs_constraints();
    m_doubler_4.generate_r1cs_constraints();
    m_doubler_8.generate_r1cs_constraints();
    m_isnonzero.generate_r1cs_constraints();
    // Forces the IsNonZero result to 1, which its constraints allow only when x(8P) is non-zero.
    // Any point whose order divides 8 has 8P equal to the identity (0, 1), so it fails here.
    pb.add_r1cs_constraint(ConstraintT(m_isnonzero.result(), FieldT::one(), FieldT::one()),
                           ".x(8P) != 0");
}

void NotLowOrder::generate_r1cs_witness() {
    m_doubler_2.generate_r1cs_witness();
    m_doubler_4.generate_r1cs_witness();
    m_doubler_8.generate_r1cs_witness();
    m_isnonzero.generate_r1cs_witness();
}

}  // namespace jubjub
}  // namespace ethsnarks
