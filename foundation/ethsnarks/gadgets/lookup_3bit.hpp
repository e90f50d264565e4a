#pragma once
// r = c[b0 + 2*b1 + 4*b2] for a constant eight-entry table and three bits.

#include <string>
#include <vector>

#include "ethsnarks/ethsnarks.hpp"

namespace ethsnarks {

class lookup_3bit_gadget : public GadgetT {
public:
    const std::vector<FieldT> c;
    const VariableArrayT b;
    const VariableT r;
    const VariableT precomp01;
    const VariableT precomp02;
    const VariableT precomp12;
    const VariableT precomp012;

    lookup_3bit_gadget(ProtoboardT& pb, const std::vector<FieldT>& c, const VariableArrayT& b,
                       const std::string& annotation_prefix);

    const VariableT& result() const { return r; }

    // adds b0*b1 = p01, b0*b2 = p02, b1*b2 = p12, p01*b2 = p012, then the
    // interpolation of the table over those products times 1 = r
    void generate_r1cs_constraints();
    void generate_r1cs_witness();
};

}  // namespace ethsnarks
