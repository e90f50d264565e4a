#pragma once
// Requires (X, Y) to lie on the curve.

#include <string>

#include "ethsnarks/jubjub/params.hpp"

namespace ethsnarks {
namespace jubjub {

class IsOnCurve : public GadgetT {
public:
    const Params& m_params;
    const VariableT m_X;
    const VariableT m_Y;
    const VariableT m_xx;
    const VariableT m_yy;

    IsOnCurve(ProtoboardT& pb, const Params& params, const VariableT& X, const VariableT& Y,
              const std::string& annotation_prefix);

    // adds X*X = xx, Y*Y = yy, (d*xx)*yy = a*xx + yy - 1
    void generate_r1cs_constraints();
    void generate_r1cs_witness();
};

}  // namespace jubjub
}  // namespace ethsnarks
