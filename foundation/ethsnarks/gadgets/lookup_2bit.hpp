#pragma once
// r = c[b0 + 2*b1] for a constant four-entry table and two bits (b0 first).

#include <string>
#include <vector>

#include "ethsnarks/ethsnarks.hpp"

namespace ethsnarks {

class lookup_2bit_gadget : public GadgetT {
public:
    const std::vector<FieldT> c;
    const VariableArrayT b;
    const VariableT r;

    lookup_2bit_gadget(ProtoboardT& pb, const std::vector<FieldT>& c, const VariableArrayT& b,
                       const std::string& annotation_prefix);

    const VariableT& result() const { return r; }

    // adds ((c1 - c0) + b1*(c3 - c2 - c1 + c0)) * b0 = -c0 + r + b1*(c0 - c2)
    void generate_r1cs_constraints();
    void generate_r1cs_witness();
};

}  // namespace ethsnarks
