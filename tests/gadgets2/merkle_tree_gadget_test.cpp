// Four-ary Merkle path gadgets: slot rule, sizes, and roots against the
// out-of-circuit tree.

#include "board_fixture.hpp"
#include "circuit/gadgets/merkle_tree_gadget.hpp"
#include "circuit/plain/merkle_tree.hpp"
#include "circuit/plain/poseidon_hashes.hpp"

namespace gadgets2_test {
namespace {

using ethsnarks::VariableArrayT;
using ethsnarks::VariableT;

// Fixture whose helpers allocate on the shared fixture board pb, so every variable made in one
// test body accumulates on the same board.
class MerklePathTest : public BoardTest {
protected:
    // Allocates count bits filled from the binary form of value, lowest bit first, so bitsOf(9, 4)
    // holds 1, 0, 0, 1.
    VariableArrayT bitsOf(uint64_t value, size_t count) {
        VariableArrayT bits;
        bits.allocate(pb, count, "bits");
        bits.fill_with_bits_of_ulong(pb, value);
        return bits;
    }

    // One variable per element, in the order given.
    VariableArrayT values(const std::vector<FieldT>& vals) {
        VariableArrayT out;
        out.allocate(pb, vals.size(), "values");
        out.fill_with_field_elements(pb, vals);
        return out;
    }

    // The per-level constraint count of the path gadgets is checked against the hasher master
    // board, so this value scales the expected totals below.
    static size_t masterConstraints() { return oxel::HashMerkleTree::get_master()->board().num_constraints(); }
    // The master board's variable count less four; the path tests expect each level to add this
    // many hasher variables beside the selector's eight.
    static size_t hasherOwnVariables() { return oxel::HashMerkleTree::get_master()->board().num_variables() - 4; }
};

// For each slot the input lands at position slot and the three side nodes fill the other positions
// in their given order; slot 2 gives bit0 = 0, bit1 = 1 and children {s0, s1, in, s2}.
TEST_F(MerklePathTest, SelectorFollowsTheSlotRule) {
    const VariableT input = variable(FieldT(100));
    const std::vector<VariableT> side{variable(FieldT(1)), variable(FieldT(2)), variable(FieldT(3))};
    const FieldT in(100), s0(1), s1(2), s2(3);
    const std::vector<std::vector<FieldT>> expected{
        {in, s0, s1, s2}, {s0, in, s1, s2}, {s0, s1, in, s2}, {s0, s1, s2, in}};
    for (unsigned slot = 0; slot < 4; ++slot) {
        const VariableT bit0 = variable(FieldT(slot & 1));
        const VariableT bit1 = variable(FieldT(slot >> 1));
        // Counts are taken per iteration because the four selectors pile up on the same board.
        const size_t varsBefore = pb.num_variables(), constraintsBefore = pb.num_constraints();
        oxel::merkle_path_selector_4 selector(pb, input, side, bit0, bit1, "selector");
        // Each selector allocates exactly eight variables and, once constraints are generated,
        // adds exactly eight constraints.
        EXPECT_EQ(pb.num_variables() - varsBefore, 8u);
        selector.generate_r1cs_constraints();
        EXPECT_EQ(pb.num_constraints() - constraintsBefore, 8u);
        selector.generate_r1cs_witness();
        std::vector<FieldT> children;
        for (const auto& child : selector.getChildren()) children.push_back(pb.val(child));
        EXPECT_EQ(children, expected[slot]) << "slot " << slot;
    }
    // Checked once after the loop, so the constraints of all four selectors must hold together.
    EXPECT_TRUE(pb.is_satisfied());
}

// The side list must hold exactly three nodes; two or four throw std::logic_error at construction.
TEST_F(MerklePathTest, SelectorRefusesAnythingButThreeSideNodes) {
    const VariableT input = variable(FieldT(1));
    EXPECT_THROW(oxel::merkle_path_selector_4(pb, input, {input, input}, input, input, "s"), std::logic_error);
    EXPECT_THROW(oxel::merkle_path_selector_4(pb, input, {input, input, input, input}, input, input, "s"),
                 std::logic_error);
}

// A depth of 16 needs exactly 32 address bits (two per level) and 48 path entries (three per
// level); 31 or 33 bits, 15 bits at depth 8, or 47 entries each throw.
TEST_F(MerklePathTest, AddressAndPathLengthsAreChecked) {
    const VariableT leaf = variable(FieldT(1));
    const VariableArrayT path48 = values(std::vector<FieldT>(48, FieldT::zero()));
    for (size_t bits : {31u, 33u})
        EXPECT_THROW(oxel::MerklePathT(pb, 16, bitsOf(0, bits), leaf, path48, "path"), std::logic_error);
    EXPECT_THROW(oxel::MerklePathT(pb, 8, bitsOf(0, 15), leaf, path48, "path"), std::logic_error);
    EXPECT_THROW(oxel::MerklePathT(pb, 16, bitsOf(0, 32), leaf, values(std::vector<FieldT>(47)), "path"),
                 std::logic_error);
    // Depth 0 constructs without error, but result() throws because no level produced a value.
    oxel::MerklePathT empty(pb, 0, VariableArrayT(), leaf, VariableArrayT(), "empty");
    EXPECT_THROW(empty.result(), std::logic_error);
}

// Depth 8 gives 4^8 = 65536 leaves addressed by 16 bits, so 0xffff is the last leaf.
TEST_F(MerklePathTest, RootsMatchThePlainTreeAtEveryDigit) {
    // Base-4 digits 0..3 at different levels: 0b11'10'01'00 = slot 0, 1, 2, 3 on levels 0..3.
    oxel::plain::MerkleTree4 tree(8, oxel::plain::hashBalanceLeaf(FieldT::zero()));
    // Only these four leaves are set; leaf 5 stays at the default hash and its proof runs over
    // default siblings.
    for (uint64_t index : {0ull, 0xe4ull, 0xffffull, 0x1b1bull}) tree.setLeafHash(index, FieldT(index + 7));
    for (uint64_t index : {0ull, 0xe4ull, 0xffffull, 0x1b1bull, 5ull}) {
        // A fresh board per index lets the totals below be compared as absolute counts.
        Board board;
        VariableArrayT address;
        address.allocate(board, 16, "address");
        address.fill_with_bits_of_ulong(board, index);
        VariableArrayT path;
        path.allocate(board, 24, "path");
        path.fill_with_field_elements(board, tree.proof(index));
        VariableT leaf, root;
        leaf.allocate(board, "leaf");
        root.allocate(board, "root");
        board.val(leaf) = tree.leafHash(index);
        board.val(root) = tree.root();

        const size_t varsBefore = board.num_variables();
        oxel::MerklePathCheckT check(board, 8, address, leaf, path, root, "check");
        // Each of the 8 levels adds the selector's 8 variables plus the hasher's own.
        EXPECT_EQ(board.num_variables() - varsBefore, 8 * (8 + hasherOwnVariables()));
        check.generate_r1cs_constraints();
        // Each level adds 8 selector constraints plus the hasher's; the extra one is the final
        // comparison against root, which the next test shows is the last constraint.
        EXPECT_EQ(board.num_constraints(), 8 * (8 + masterConstraints()) + 1);
        // The expected root is fed in as a value, while the computed result comes from leaf,
        // address and path alone.
        check.generate_r1cs_witness();
        EXPECT_EQ(board.val(check.result()), tree.root()) << "leaf " << index;
        EXPECT_TRUE(check.is_valid());
        EXPECT_TRUE(board.is_satisfied()) << "leaf " << index;
    }
}

// Depth 2 gives 16 leaves and 4 address bits; leaf 9 has base-4 digits 1 then 2.
TEST_F(MerklePathTest, WrongExpectedRootBreaksOnlyTheLastConstraint) {
    oxel::plain::MerkleTree4 tree(2, FieldT::zero());
    tree.setLeafHash(9, FieldT(9));
    const VariableArrayT address = bitsOf(9, 4);
    const VariableArrayT path = values(tree.proof(9));
    const VariableT leaf = variable(FieldT(9));
    // The witness is computed from leaf and path, so every hashing constraint still holds and only
    // the equality with this off-by-one root can fail.
    const VariableT root = variable(tree.root() + FieldT::one());
    oxel::MerklePathCheckT check(pb, 2, address, leaf, path, root, "check");
    check.generate_r1cs_constraints();
    check.generate_r1cs_witness();
    EXPECT_FALSE(check.is_valid());
    // unsatisfied() lists failing constraint indices; exactly one is expected, and it is the last
    // one added.
    EXPECT_EQ(unsatisfied(), std::vector<size_t>{pb.num_constraints() - 1});
}

// One level: slot 0 puts the leaf first and slot 3 puts it last, and the hash takes the children
// in that slot order.
TEST_F(MerklePathTest, HashOfTheFourChildrenInSlotOrder) {
    const VariableT leaf = variable(FieldT(50));
    const VariableArrayT path = values({FieldT(1), FieldT(2), FieldT(3)});
    for (uint64_t slot : {0u, 3u}) {
        // Only the witness is generated here, since the test checks values and not constraints.
        oxel::MerklePathT compute(pb, 1, bitsOf(slot, 2), leaf, path, "compute");
        compute.generate_r1cs_witness();
        const FieldT expected = slot == 0
                                    ? oxel::plain::hashMerkleNode(FieldT(50), FieldT(1), FieldT(2), FieldT(3))
                                    : oxel::plain::hashMerkleNode(FieldT(1), FieldT(2), FieldT(3), FieldT(50));
        EXPECT_EQ(pb.val(compute.result()), expected) << "slot " << slot;
    }
}

}  // namespace
}  // namespace gadgets2_test
