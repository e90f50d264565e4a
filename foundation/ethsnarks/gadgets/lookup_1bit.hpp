#pragma once
// r = c[b] for a constant two-entry table and one bit b.

#include <string>
#include <vector>

#include "ethsnarks/ethsnarks.hpp"

namespace ethsnarks {

class lookup_1bit_gadget : public GadgetT {
public:
    const std::vector<FieldT> c;
    const VariableT b;
    const VariableT r;

    lookup_1bit_gadget(ProtoboardT& pb, const std::vector<FieldT>& c, const VariableT& b,
                       const std::string& annotation_prefix);

    const VariableT& result() const { return r; }

    // adds (c0 + b*c1 - b*c0) * 1 = r
    void generate_r1cs_constraints();
    void generate_r1cs_witness();
};

}  // namespace ethsnarks
