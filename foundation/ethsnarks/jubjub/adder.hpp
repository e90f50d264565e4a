#pragma once
// (X3, Y3) = (X1, Y1) + (X2, Y2) on the twisted Edwards curve.

#include <string>

#include "ethsnarks/jubjub/params.hpp"

namespace ethsnarks {
namespace jubjub {

class PointAdder : public GadgetT {
public:
    const Params& m_params;
    const VariableT m_X1;
    const VariableT m_Y1;
    const VariableT m_X2;
    const VariableT m_Y2;

    // 7 variables, in this order.
    const VariableT m_beta;
    const VariableT m_gamma;
    const VariableT m_delta;
    const VariableT m_epsilon;
    const VariableT m_tau;
    const VariableT m_X3;
    const VariableT m_Y3;

    PointAdder(ProtoboardT& pb, const Params& params, const VariableT& X1, const VariableT& Y1,
               const VariableT& X2, const VariableT& Y2, const std::string& annotation_prefix);

    const VariableT& result_x() const { return m_X3; }
    const VariableT& result_y() const { return m_Y3; }

    // adds X1*Y2 = beta, Y1*X2 = gamma, Y1*Y2 = delta, X1*X2 = epsilon,
    // delta*epsilon = tau, X3*(1 + d*tau) = beta + gamma, Y3*(1 - d*tau) = delta - a*epsilon
    void generate_r1cs_constraints();
    void generate_r1cs_witness();
};

}  // namespace jubjub
}  // namespace ethsnarks
