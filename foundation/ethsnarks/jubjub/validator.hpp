#pragma once
// Requires (X, Y) to be a curve point that is not of low order.

#include <string>

#include "ethsnarks/jubjub/isoncurve.hpp"
#include "ethsnarks/jubjub/notloworder.hpp"

namespace ethsnarks {
namespace jubjub {

class PointValidator : public GadgetT {
public:
    // Allocated in this order (22 variables).
    NotLowOrder m_notloworder;
    IsOnCurve m_isoncurve;

    PointValidator(ProtoboardT& pb, const Params& params, const VariableT& X, const VariableT& Y,
                   const std::string& annotation_prefix);

    // 25 constraints: IsOnCurve first, then NotLowOrder
    void generate_r1cs_constraints();
    void generate_r1cs_witness();
};

}  // namespace jubjub
}  // namespace ethsnarks
