#pragma once
// Requires (X, Y) not to be one of the eight points whose order divides the
// cofactor: the x coordinate of 8 * (X, Y) must be non-zero.

#include <string>

#include "ethsnarks/gadgets/isnonzero.hpp"
#include "ethsnarks/jubjub/doubler.hpp"

namespace ethsnarks {
namespace jubjub {

class NotLowOrder : public GadgetT {
public:
    PointDoubler m_doubler_2;
    PointDoubler m_doubler_4;
    PointDoubler m_doubler_8;
    IsNonZero m_isnonzero;

    // 20 variables.
    NotLowOrder(ProtoboardT& pb, const Params& params, const VariableT& X, const VariableT& Y,
                const std::string& annotation_prefix);

    // 22 constraints: the three doublings, IsNonZero of x(8P), then result * 1 = 1
    void generate_r1cs_constraints();
    void generate_r1cs_witness();
};

}  // namespace jubjub
}  // namespace ethsnarks
