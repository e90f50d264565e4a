#pragma once
// (X3, Y3) = 2 * (X1, Y1) on the twisted Edwards curve.

#include <string>

#include "ethsnarks/jubjub/params.hpp"

namespace ethsnarks {
namespace jubjub {

class PointDoubler : public GadgetT {
public:
    const Params& m_params;
    const VariableT m_X1;
    const VariableT m_Y1;

    // 6 variables, in this order.
    const VariableT m_alpha;
    const VariableT m_beta;
    const VariableT m_gamma;
    const VariableT m_delta;
    const VariableT m_X3;
    const VariableT m_Y3;

    PointDoubler(ProtoboardT& pb, const Params& params, const VariableT& X1, const VariableT& Y1,
                 const std::string& annotation_prefix);

    const VariableT& result_x() const { return m_X3; }
    const VariableT& result_y() const { return m_Y3; }

    // adds X1*X1 = alpha, Y1*Y1 = beta, (d*alpha)*beta = gamma, (2*X1)*Y1 = delta,
    // (gamma + 1)*X3 = delta, (gamma - 1)*Y3 = a*alpha - beta
    void generate_r1cs_constraints();
    void generate_r1cs_witness();
};

}  // namespace jubjub
}  // namespace ethsnarks
