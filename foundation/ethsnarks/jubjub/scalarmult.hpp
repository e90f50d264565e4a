#pragma once
// scalar * (X, Y) for a point on the board, by double-and-add over the
// scalar bits (least significant first).

#include <string>
#include <vector>

#include "ethsnarks/jubjub/adder.hpp"
#include "ethsnarks/jubjub/conditional_point.hpp"
#include "ethsnarks/jubjub/doubler.hpp"

namespace ethsnarks {
namespace jubjub {

class ScalarMult : public GadgetT {
public:
    std::vector<PointDoubler> m_doublers;          // 2^i * P for i >= 1
    std::vector<ConditionalPoint> m_conditionals;  // bit i ? 2^i * P : O
    std::vector<PointAdder> m_adders;              // running sums

    // Needs at least two scalar bits.
    ScalarMult(ProtoboardT& pb, const Params& params, const VariableT& X, const VariableT& Y,
               const VariableArrayT& in_scalar, const std::string& annotation_prefix);

    const VariableT& result_x() const { return m_adders.back().result_x(); }
    const VariableT& result_y() const { return m_adders.back().result_y(); }

    // adds all doublers, then all conditionals, then all adders
    void generate_r1cs_constraints();
    void generate_r1cs_witness();
};

}  // namespace jubjub
}  // namespace ethsnarks
