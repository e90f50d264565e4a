#pragma once
// scalar * base for a constant base point, two scalar bits per window: window
// i looks up [O, 1, 2, 3] * (4^i * base) and the windows are summed.

#include <string>
#include <vector>

#include "ethsnarks/gadgets/lookup_2bit.hpp"
#include "ethsnarks/jubjub/adder.hpp"

namespace ethsnarks {
namespace jubjub {

class fixed_base_mul : public GadgetT {
public:
    std::vector<lookup_2bit_gadget> m_windows_x;
    std::vector<lookup_2bit_gadget> m_windows_y;
    std::vector<PointAdder> m_adders;  // adder k sums adder k-1 (or window 0) and window k

    // The scalar needs an even, non-zero number of bits (least significant first).
    fixed_base_mul(ProtoboardT& pb, const Params& params, const FieldT& base_x,
                   const FieldT& base_y, const VariableArrayT& in_scalar,
                   const std::string& annotation_prefix);

    const VariableT& result_x() const;
    const VariableT& result_y() const;

    // adds all x lookups, then all y lookups, then the adders
    void generate_r1cs_constraints();
    void generate_r1cs_witness();
};

}  // namespace jubjub
}  // namespace ethsnarks
