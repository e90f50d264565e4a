#pragma once
// The unique 254-bit decomposition of a field element: bits (least
// significant first) that are boolean, pack to the element, and encode an
// integer smaller than r.

#include <string>
#include <vector>

#include "ethsnarks/gadgets/lookup_1bit.hpp"

namespace ethsnarks {

class field2bits_strict : public GadgetT {
public:
    // Allocated in this order.
    VariableArrayT m_bits;                      // 254 bits of the element
    VariableArrayT m_results;                   // 253 links of the comparison chain
    std::vector<lookup_1bit_gadget> m_comparisons;  // one per bit
    // Running products of the bits at the one-bits of r - 1, from the top
    // down: they bound the encoded integer by r - 1.
    VariableArrayT m_prefix_equal;

    field2bits_strict(ProtoboardT& pb, const VariableT& in_field_element,
                      const std::string& annotation_prefix);

    const VariableArrayT& result() const { return m_bits; }

    // adds, in order: 1 * (sum bits[i] * 2^i) = x; bits[i] boolean; the 254
    // comparison lookups; the chain cmp[252]*cmp[253] = results[252],
    // cmp[i-1]*results[i] = results[i-1]; then the bound by r - 1: for each
    // zero bit i of r - 1 below its top bit, bits[i] * (product of the bits at
    // the higher one-bits of r - 1) = 0
    void generate_r1cs_constraints();
    void generate_r1cs_witness();

private:
    VariableT m_element;
    std::vector<bool> m_modulus_minus_one_bits;
};

}  // namespace ethsnarks
