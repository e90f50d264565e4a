#pragma once
// Paths through four-ary Merkle trees whose inner nodes are the Poseidon hash
// of their four children. Level i (0 = leaves) uses address bits 2i (bit0)
// and 2i + 1 (bit1): the running node sits in child slot bit0 + 2*bit1 and
// its three siblings, path entries 3i..3i+2, fill the other slots in
// ascending order.

#include <string>
#include <vector>

#include "circuit/gadgets/logic_gadgets.hpp"
#include "circuit/gadgets/selection_gadgets.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"
#include "snark/poseidon/poseidon.hpp"

namespace oxel {

// Places a node and its three siblings into the four child slots of their
// parent. Allocates 8 variables: or, and, then the six ternary results.
class merkle_path_selector_4 : public GadgetT {
public:
    OrGadget orBits;
    AndGadget andBits;
    TernaryGadget child0;     // or ? s0 : input
    TernaryGadget child1Pre;  // bit0 ? input : s0
    TernaryGadget child1;     // bit1 ? s1 : child1Pre
    TernaryGadget child2Pre;  // bit0 ? s2 : input
    TernaryGadget child2;     // bit1 ? child2Pre : s1
    TernaryGadget child3;     // and ? input : s2

    // Check: exactly three side nodes.
    merkle_path_selector_4(ProtoboardT& pb, const VariableT& input, const std::vector<VariableT>& sideNodes,
                           const VariableT& bit0, const VariableT& bit1, const std::string& prefix);

    // adds the Or, the And, then the six ternaries without bitness on their conditions
    void generate_r1cs_constraints();
    void generate_r1cs_witness();

    // The four children in slot order.
    std::vector<VariableT> getChildren() const;
};

// Climbs from a leaf to the root: one selector and one node hasher per level.
template <typename HashT>
class merkle_path_compute_4 : public GadgetT {
public:
    const size_t m_depth;
    const VariableArrayT m_address_bits;
    const VariableT m_leaf;
    const VariableArrayT m_path;

    std::vector<merkle_path_selector_4> m_selectors;
    std::vector<HashT> m_hashers;

    // Check: 2 * depth address bits and 3 * depth path entries.
    merkle_path_compute_4(ProtoboardT& pb, size_t in_depth, const VariableArrayT& in_address_bits,
                          const VariableT& in_leaf, const VariableArrayT& in_path, const std::string& prefix)
        : GadgetT(pb, prefix),
          m_depth(in_depth),
          m_address_bits(in_address_bits),
          m_leaf(in_leaf),
          m_path(in_path) {
        TCHECK_EQ(in_address_bits.size(), in_depth * 2) << "invalid inpuot address length";
        TCHECK_EQ(in_path.size(), in_depth * 3) << "invalid merkle path length";
        // Hashers are translators of their constraints: no element may move.
        m_selectors.reserve(m_depth);
        m_hashers.reserve(m_depth);
        for (size_t i = 0; i < m_depth; ++i) {
            const VariableT& input = i == 0 ? m_leaf : m_hashers.back().result();
            m_selectors.emplace_back(pb, input,
                                     std::vector<VariableT>{m_path[3 * i], m_path[3 * i + 1], m_path[3 * i + 2]},
                                     m_address_bits[2 * i], m_address_bits[2 * i + 1],
                                     FMT(prefix, ".selector_%zu", i));
            m_hashers.emplace_back(pb, VariableArrayT(m_selectors.back().getChildren()),
                                   FMT(prefix, ".hasher_%zu", i));
        }
    }

    // The root the path yields. Check: the path has a level.
    const VariableT& result() const {
        TCHECK_LT(0, m_hashers.size()) << "invalid `m_hasers` array length";
        return m_hashers.back().result();
    }

    // adds, level by level, the selector's constraints, then the node hasher's
    void generate_r1cs_constraints() {
        for (size_t i = 0; i < m_hashers.size(); ++i) {
            m_selectors[i].generate_r1cs_constraints();
            m_hashers[i].generate_r1cs_constraints();
        }
    }

    // The leaf, the path and the address bits must hold their values.
    void generate_r1cs_witness() {
        for (size_t i = 0; i < m_hashers.size(); ++i) {
            m_selectors[i].generate_r1cs_witness();
            m_hashers[i].generate_r1cs_witness();
        }
    }
};

// A path computation whose root must equal m_expected_root.
template <typename HashT>
class merkle_path_authenticator_4 : public merkle_path_compute_4<HashT> {
public:
    const VariableT m_expected_root;

    merkle_path_authenticator_4(ProtoboardT& pb, size_t in_depth, const VariableArrayT& in_address_bits,
                                const VariableT& in_leaf, const VariableArrayT& in_path,
                                const VariableT& in_expected_root, const std::string& prefix)
        : merkle_path_compute_4<HashT>(pb, in_depth, in_address_bits, in_leaf, in_path, prefix),
          m_expected_root(in_expected_root) {}

    // True when the computed root equals the expected one (after the witness).
    bool is_valid() const { return this->pb.val(this->result()) == this->pb.val(m_expected_root); }

    // adds the path's constraints, then result * 1 = expected root
    void generate_r1cs_constraints() {
        merkle_path_compute_4<HashT>::generate_r1cs_constraints();
        this->pb.add_r1cs_constraint(ConstraintT(this->result(), FieldT::one(), m_expected_root),
                                     FMT(this->annotation_prefix, ".expected_root"));
    }
};

// The node hasher of both trees and the paths built on it.
using HashMerkleTree = ethsnarks::Poseidon_gadget_T<5, 1, 6, 52, 4, 1, true>;
using MerklePathCheckT = merkle_path_authenticator_4<HashMerkleTree>;
using MerklePathT = merkle_path_compute_4<HashMerkleTree>;

}  // namespace oxel
