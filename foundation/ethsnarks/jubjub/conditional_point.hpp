#pragma once
// (x2, y2) = bit ? (x1, y1) : (0, 1), the identity.

#include <string>

#include "ethsnarks/jubjub/params.hpp"

namespace ethsnarks {
namespace jubjub {

class ConditionalPoint : public GadgetT {
public:
    const VariableT m_X1;
    const VariableT m_Y1;
    const VariableT m_bit;
    const VariableT m_X2;
    const VariableT m_Y2;

    ConditionalPoint(ProtoboardT& pb, const Params& params, const VariableT& X1,
                     const VariableT& Y1, const VariableT& bit,
                     const std::string& annotation_prefix);

    const VariableT& result_x() const { return m_X2; }
    const VariableT& result_y() const { return m_Y2; }

    // adds x1*bit = x2, y1*bit = y2 - 1 + bit
    void generate_r1cs_constraints();
    void generate_r1cs_witness();
};

}  // namespace jubjub
}  // namespace ethsnarks
