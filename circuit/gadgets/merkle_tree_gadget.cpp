/*
 * Builds the child-slot selector for one level of a four-ary Merkle path: two address bits place
 * the running node among its three siblings, using an Or and an And of the bits plus six
 * ternaries, two of them chained. Constraints and witness run in member order, and each ternary
 * reads only results made before it.
 */
#include "circuit/gadgets/merkle_tree_gadget.hpp"

namespace oxel {
namespace {

// The three side nodes of a level, checked before any member reads them.
const std::vector<VariableT>& checkedSideNodes(const std::vector<VariableT>& sideNodes) {
    // This runs when child0 is built, which is the first member that indexes sideNodes, so a wrong
    // count stops construction before indexes 1 and 2 are read.
    TCHECK_EQ(sideNodes.size(), 3u) << "invalid 4-bin merkle tree";
    return sideNodes;
}

}  // namespace

// Example: bit0 = 1, bit1 = 0 gives or = 1 and and = 0, so the children are s0, input, s1, s2,
// with the input in slot 1.
merkle_path_selector_4::merkle_path_selector_4(ProtoboardT& pb, const VariableT& input,
                                               const std::vector<VariableT>& sideNodes, const VariableT& bit0,
                                               const VariableT& bit1, const std::string& prefix)
    : GadgetT(pb, prefix),
      orBits(pb, {bit0, bit1}, ""),
      andBits(pb, {bit0, bit1}, ""),
      child0(pb, orBits.result(), checkedSideNodes(sideNodes)[0], input, ""),
      child1Pre(pb, bit0, input, sideNodes[0], ""),
      child1(pb, bit1, sideNodes[1], child1Pre.result(), ""),
      child2Pre(pb, bit0, sideNodes[2], input, ""),
      child2(pb, bit1, child2Pre.result(), sideNodes[1], ""),
      child3(pb, andBits.result(), input, sideNodes[2], "") {}

void merkle_path_selector_4::generate_r1cs_constraints() {
    orBits.generate_r1cs_constraints();
    andBits.generate_r1cs_constraints();
    child0.generate_r1cs_constraints(false);
    child1Pre.generate_r1cs_constraints(false);
    child1.generate_r1cs_constraints(false);
    child2Pre.generate_r1cs_constraints(false);
    child2.generate_r1cs_constraints(false);
    child3.generate_r1cs_constraints(false);
}

void merkle_path_selector_4::generate_r1cs_witness() {
    orBits.generate_r1cs_witness();
    andBits.generate_r1cs_witness();
    child0.generate_r1cs_witness();
    child1Pre.generate_r1cs_witness();
    child1.generate_r1cs_witness();
    child2Pre.generate_r1cs_witness();
    child2.generate_r1cs_witness();
    child3.generate_r1cs_witness();
}

std::vector<VariableT> merkle_path_selector_4::getChildren() const {
    return {child0.result(), child1.result(), child2.result(), child3.result()};
}

}  // namespace oxel
