// The published gadgets: packing, multi-packing, dual variable, disjunction,
// conjunction, comparison and IsNonZero.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "board_fixture.hpp"
#include "ethsnarks/gadgets/isnonzero.hpp"
#include "libsnark/gadgetlib1/gadgets/basic_gadgets.hpp"

namespace oxel {
namespace testing {
namespace {

using libsnark::comparison_gadget;
using libsnark::conjunction_gadget;
using libsnark::disjunction_gadget;
using libsnark::dual_variable_gadget;
using libsnark::multipacking_gadget;
using libsnark::packing_gadget;

// Helpers for tables of small values: vars allocates one variable per value in order, and ints
// reads values back through as_ulong, which is only meaningful for values that fit a machine word.
class BasicGadgets : public BoardTest {
 protected:
  VariableArrayT vars(const std::vector<long>& values) {
    VariableArrayT array;
    for (long v : values) array.push_back(var(v));
    return array;
  }
  std::vector<long> ints(const VariableArrayT& array) const {
    std::vector<long> out;
    for (const auto& v : array) out.push_back(static_cast<long>(pb.val(v).as_ulong()));
    return out;
  }
};

// ---------------------------------------------------------------- packing

TEST_F(BasicGadgets, PackingAddsOnePackingConstraintThenOneBitnessPerBit) {
  // The packing gadget allocates nothing of its own. Without bitness it adds one constraint; a
  // second call with bitness adds another packing constraint plus one per bit, so the count grows
  // from 1 to 1 + 1 + 5 = 7 instead of being replaced.
  VariableArrayT bits = vars({0, 0, 0, 0, 0});
  VariableT packed = var(0);
  const size_t before = numVariables();
  packing_gadget<FieldT> packing(pb, bits, packed, "p");
  EXPECT_EQ(numVariables(), before);
  packing.generate_r1cs_constraints(false);
  EXPECT_EQ(numConstraints(), 1u);
  packing.generate_r1cs_constraints(true);
  EXPECT_EQ(numConstraints(), 1u + 1u + 5u);
}

TEST_F(BasicGadgets, PackingFromPackedFillsBitsLeastSignificantFirst) {
  VariableArrayT bits = vars({0, 0, 0, 0, 0});
  // 0b10110 = 22, written into bits least significant first as 0,1,1,0,1.
  VariableT packed = var(0b10110);
  packing_gadget<FieldT> packing(pb, bits, packed, "p");
  packing.generate_r1cs_constraints(true);
  packing.generate_r1cs_witness_from_packed();
  EXPECT_EQ(ints(bits), (std::vector<long>{0, 1, 1, 0, 1}));
  EXPECT_TRUE(satisfied());
}

TEST_F(BasicGadgets, PackingFromBitsSumsWeightedBits) {
  // Bits 1,0,1,1 read least significant first give 1 + 4 + 8 = 13.
  VariableArrayT bits = vars({1, 0, 1, 1});
  VariableT packed = var(0);
  packing_gadget<FieldT> packing(pb, bits, packed, "p");
  packing.generate_r1cs_constraints(true);
  packing.generate_r1cs_witness_from_bits();
  EXPECT_EQ(val(packed), FieldT(13));
  EXPECT_TRUE(satisfied());
}

// Each case uses a fresh board, so constraint 0 is the packing constraint. 16 = 0b10000 leaves low
// bits 0,0,0,0 and 17 leaves 1,0,0,0; the dropped high bit breaks only the packing.
TEST_F(BasicGadgets, PackingOfTooWideValueKeepsLowBitsAndFailsOnlyThePackingConstraint) {
  struct Case {
    FieldT value;
    std::vector<long> lowBits;
  };
  const std::vector<Case> cases = {
      {FieldT(16), {0, 0, 0, 0}},
      {FieldT(17), {1, 0, 0, 0}},
      {-FieldT::one(), {0, 0, 0, 0}},  // r - 1 ends in 28 zero bits
  };
  for (const auto& c : cases) {
    ProtoboardT board;
    VariableArrayT bits;
    bits.allocate(board, 4, "");
    VariableT packed;
    packed.allocate(board, "");
    board.val(packed) = c.value;
    packing_gadget<FieldT> packing(board, bits, packed, "p");
    packing.generate_r1cs_constraints(true);
    EXPECT_NO_THROW(packing.generate_r1cs_witness_from_packed());
    EXPECT_FALSE(holds(board));
    EXPECT_EQ(board.constraint_system.first_unsatisfied(board.values), 0);
    // Only the packing constraint fails: the bits hold the low bits.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(board.val(bits[i]), FieldT(c.lowBits[i]));
  }
}

// The packing constraint holds, since 2 * 1 = 2, so only the bitness checks can catch a
// non-boolean bit; they follow the packing constraint, which puts bit 0's check at position 1.
TEST_F(BasicGadgets, PackingRejectsNonBooleanBit) {
  VariableArrayT bits = vars({2, 0, 0});  // 2 packs to 2 like the bits 0,1,0
  VariableT packed = var(2);
  packing_gadget<FieldT> packing(pb, bits, packed, "p");
  packing.generate_r1cs_constraints(true);
  EXPECT_EQ(failing(), (std::vector<size_t>{1}));  // bitness of bit 0
}

// ----------------------------------------------------------- multipacking

TEST_F(BasicGadgets, MultipackingPacksChunksInOrder) {
  // With chunk size 3 the eight bits form chunks 1,1,0 = 3, 0,1,0 = 2 and 1,1 = 3. Constraints are
  // one packing per chunk plus one bitness per bit, 3 + 8 = 11.
  VariableArrayT bits = vars({1, 1, 0, 0, 1, 0, 1, 1});  // chunks 1,1,0 | 0,1,0 | 1,1
  VariableArrayT packed = vars({0, 0, 0});
  const size_t before = numVariables();
  multipacking_gadget<FieldT> multi(pb, bits, packed, 3, "m");
  EXPECT_EQ(numVariables(), before);
  multi.generate_r1cs_constraints(true);
  EXPECT_EQ(numConstraints(), 3u + 8u);
  multi.generate_r1cs_witness_from_bits();
  EXPECT_EQ(ints(packed), (std::vector<long>{3, 2, 3}));
  EXPECT_TRUE(satisfied());

  // Rewriting the middle chunk to 5 = 0b101 and unpacking changes bits 3 to 5 only; the other
  // chunks come back unchanged.
  pb.val(packed[1]) = FieldT(5);
  multi.generate_r1cs_witness_from_packed();
  EXPECT_EQ(ints(bits), (std::vector<long>{1, 1, 0, 1, 0, 1, 1, 1}));
  EXPECT_TRUE(satisfied());
}

// Five bits in chunks of 3 make two chunks, so exactly two packed values are accepted; three
// packed values, or a chunk size of 0, throw std::logic_error at construction.
TEST_F(BasicGadgets, MultipackingNeedsOnePackedValuePerChunk) {
  VariableArrayT bits = vars({1, 1, 0, 0, 1});
  VariableArrayT twoPacked = vars({0, 0});
  VariableArrayT threePacked = vars({0, 0, 0});
  EXPECT_NO_THROW(multipacking_gadget<FieldT>(pb, bits, twoPacked, 3, "m"));
  EXPECT_THROW(multipacking_gadget<FieldT>(pb, bits, threePacked, 3, "m"), std::logic_error);
  EXPECT_THROW(multipacking_gadget<FieldT>(pb, bits, twoPacked, 0, "m"), std::logic_error);
}

// ---------------------------------------------------------- dual variable

TEST_F(BasicGadgets, DualVariableAllocationDependsOnConstructor) {
  {
    // Built from a width, the gadget allocates packed first and then the bits right after it, in
    // order.
    const uint32_t first = pb.next_free_var;
    dual_variable_gadget<FieldT> dual(pb, 3, "d");
    EXPECT_EQ(dual.packed.index, first);
    ASSERT_EQ(dual.bits.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(dual.bits[i].index, first + 1 + i);
  }
  {
    // Built from bits, it allocates only the packed variable.
    VariableArrayT bits = vars({1, 0});
    const uint32_t first = pb.next_free_var;
    dual_variable_gadget<FieldT> dual(pb, bits, "d");
    EXPECT_EQ(dual.packed.index, first);
    EXPECT_EQ(pb.next_free_var, first + 1);
  }
  {
    // Built from a packed variable, it allocates only the 4 bits.
    VariableT packed = var(6);
    const uint32_t first = pb.next_free_var;
    dual_variable_gadget<FieldT> dual(pb, packed, 4, "d");
    EXPECT_EQ(dual.packed.index, packed.index);
    EXPECT_EQ(dual.bits[0].index, first);
    EXPECT_EQ(pb.next_free_var, first + 4);
  }
}

// Eight bits give 9 constraints, one packing and eight bitness. 200 fits in 8 bits; 256 = 2^8 does
// not, so only the packing at position 0 fails.
TEST_F(BasicGadgets, DualVariableConstraintsAreThoseOfItsPacking) {
  dual_variable_gadget<FieldT> dual(pb, 8, "d");
  dual.generate_r1cs_constraints(true);
  EXPECT_EQ(numConstraints(), 9u);
  pb.val(dual.packed) = FieldT(200);
  dual.generate_r1cs_witness_from_packed();
  EXPECT_TRUE(satisfied());
  pb.val(dual.packed) = FieldT(256);
  dual.generate_r1cs_witness_from_packed();
  EXPECT_EQ(failing(), (std::vector<size_t>{0}));
}

// ------------------------------------------------------------ disjunction

TEST_F(BasicGadgets, DisjunctionIsOneWhenAnyInputIsNonZero) {
  // Any non-zero input counts, 7 included. The gadget allocates one variable and adds two
  // constraints, and flipping the output must break them.
  const std::vector<std::pair<std::vector<long>, long>> cases = {
      {{0}, 0}, {{1}, 1}, {{0, 0, 0}, 0}, {{0, 1, 0}, 1}, {{1, 1, 1}, 1}, {{0, 0, 7}, 1}};
  for (const auto& c : cases) {
    ProtoboardT board;
    VariableArrayT inputs;
    inputs.allocate(board, c.first.size(), "");
    for (size_t i = 0; i < c.first.size(); ++i) board.val(inputs[i]) = FieldT(c.first[i]);
    VariableT output;
    output.allocate(board, "");
    const size_t before = board.num_variables();
    disjunction_gadget<FieldT> disjunction(board, inputs, output, "or");
    EXPECT_EQ(board.num_variables(), before + 1);
    disjunction.generate_r1cs_constraints();
    EXPECT_EQ(board.num_constraints(), 2u);
    disjunction.generate_r1cs_witness();
    EXPECT_EQ(board.val(output), FieldT(c.second));
    EXPECT_TRUE(holds(board));
    // The opposite output cannot be proven.
    board.val(output) = FieldT::one() - FieldT(c.second);
    EXPECT_FALSE(holds(board));
  }
}

// An empty input array is rejected at construction with std::logic_error.
TEST_F(BasicGadgets, DisjunctionNeedsAnInput) {
  VariableT output = var(0);
  EXPECT_THROW(disjunction_gadget<FieldT>(pb, VariableArrayT(), output, "or"), std::logic_error);
}

// Every input here is 0 or 1; the output is 1 only when all are 1, and the flipped output must
// fail the two constraints.
TEST_F(BasicGadgets, ConjunctionIsOneWhenAllInputsAreOne) {
  const std::vector<std::pair<std::vector<long>, long>> cases = {
      {{1}, 1}, {{0}, 0}, {{1, 1, 1}, 1}, {{1, 0, 1}, 0}, {{0, 0}, 0}};
  for (const auto& c : cases) {
    ProtoboardT board;
    VariableArrayT inputs;
    inputs.allocate(board, c.first.size(), "");
    for (size_t i = 0; i < c.first.size(); ++i) board.val(inputs[i]) = FieldT(c.first[i]);
    VariableT output;
    output.allocate(board, "");
    conjunction_gadget<FieldT> conjunction(board, inputs, output, "and");
    conjunction.generate_r1cs_constraints();
    EXPECT_EQ(board.num_constraints(), 2u);
    conjunction.generate_r1cs_witness();
    EXPECT_EQ(board.val(output), FieldT(c.second));
    EXPECT_TRUE(holds(board));
    board.val(output) = FieldT::one() - FieldT(c.second);
    EXPECT_FALSE(holds(board));
  }
}

// ------------------------------------------------------------- comparison

struct ComparisonCase {
  unsigned int n;
  FieldT A;
  FieldT B;
  bool less;
  bool lessOrEq;
};

// For width n the gadget allocates n + 3 variables and adds n + 7 constraints, for n = 8 that is
// 11 and 15. The cases cover equal values, both ends of the 8-bit range, and width 1.
TEST_F(BasicGadgets, ComparisonOutcomesAndSize) {
  const unsigned int n = 8;
  const std::vector<ComparisonCase> cases = {
      {n, FieldT(3), FieldT(5), true, true},     {n, FieldT(5), FieldT(5), false, true},
      {n, FieldT(5), FieldT(3), false, false},   {n, FieldT(0L), FieldT(0L), false, true},
      {n, FieldT(0L), FieldT(255), true, true},   {n, FieldT(255), FieldT(0L), false, false},
      {n, FieldT(254), FieldT(255), true, true}, {n, FieldT(255), FieldT(255), false, true},
      {1, FieldT(0L), FieldT(1), true, true},     {1, FieldT(1), FieldT(0L), false, false},
  };
  for (const auto& c : cases) {
    ProtoboardT board;
    VariableT A, B, less, lessOrEq;
    A.allocate(board, "");
    B.allocate(board, "");
    less.allocate(board, "");
    lessOrEq.allocate(board, "");
    board.val(A) = c.A;
    board.val(B) = c.B;
    const size_t before = board.num_variables();
    comparison_gadget<FieldT> comparison(board, c.n, A, B, less, lessOrEq, "cmp");
    EXPECT_EQ(board.num_variables(), before + c.n + 3);
    comparison.generate_r1cs_constraints();
    EXPECT_EQ(board.num_constraints(), c.n + 7);
    comparison.generate_r1cs_witness();
    EXPECT_EQ(board.val(less), c.less ? FieldT::one() : FieldT::zero());
    EXPECT_EQ(board.val(lessOrEq), c.lessOrEq ? FieldT::one() : FieldT::zero());
    EXPECT_TRUE(holds(board));
    // Claiming the other answer for less fails.
    board.val(less) = c.less ? FieldT::zero() : FieldT::one();
    EXPECT_FALSE(holds(board));
  }
}

// With width 4 the seven new variables are alpha's four bits, the packed value, the not-all-zeros
// flag and an inverse, in that order, as the indices read below show.
TEST_F(BasicGadgets, ComparisonLaysOutAlphaThenPackedThenFlagThenInverse) {
  VariableT A = var(3), B = var(5), less = var(0), lessOrEq = var(0);
  const uint32_t first = pb.next_free_var;
  comparison_gadget<FieldT> comparison(pb, 4, A, B, less, lessOrEq, "cmp");
  comparison.generate_r1cs_constraints();
  comparison.generate_r1cs_witness();
  // 2^4 + 5 - 3 = 18 = 0b10010: alpha = 0,1,0,0 and less_or_eq = 1.
  const std::vector<long> alpha = {0, 1, 0, 0};
  // alpha holds the low four bits of 18, which are 0,1,0,0 least significant first.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(pb.val(VariableT(first + i)), FieldT(alpha[i]));
  EXPECT_EQ(pb.val(VariableT(first + 4)), FieldT(18));           // alpha_packed
  EXPECT_EQ(pb.val(VariableT(first + 5)), FieldT::one());        // not_all_zeros
  // The sum of alpha's bits is 1, so its inverse is also 1.
  EXPECT_EQ(pb.val(VariableT(first + 6)), FieldT::one());        // inv = 1 / (sum of alpha)
  EXPECT_EQ(pb.next_free_var, first + 7);
  // The first constraint makes not_all_zeros boolean.
  pb.val(VariableT(first + 5)) = FieldT(2);
  EXPECT_EQ(failing().front(), 0u);
}

// 256 needs nine bits, one more than the width; witness generation still runs without throwing,
// and the board is left unsatisfied.
TEST_F(BasicGadgets, ComparisonOfInputsWiderThanItsBitsLeavesTheBoardUnsatisfied) {
  VariableT A = var(0), B = var(256), less = var(0), lessOrEq = var(0);
  comparison_gadget<FieldT> comparison(pb, 8, A, B, less, lessOrEq, "cmp");
  comparison.generate_r1cs_constraints();
  EXPECT_NO_THROW(comparison.generate_r1cs_witness());
  EXPECT_FALSE(satisfied());
}

// -------------------------------------------------------------- IsNonZero

TEST_F(BasicGadgets, IsNonZeroAllocatesResultThenInverse) {
  // X takes index 1, so the gadget's result and inverse follow at 2 and 3, making 3 variables. The
  // inverse is X's field inverse when X is non-zero (for r - 1 it is r - 1 again) and zero
  // otherwise.
  const std::vector<std::pair<FieldT, bool>> cases = {
      {FieldT::zero(), false}, {FieldT::one(), true}, {FieldT(5), true}, {-FieldT::one(), true}};
  for (const auto& c : cases) {
    ProtoboardT board;
    VariableT X;
    X.allocate(board, "");
    board.val(X) = c.first;
    ethsnarks::IsNonZero isNonZero(board, X, "nz");
    EXPECT_EQ(isNonZero.result().index, 2u);
    EXPECT_EQ(isNonZero.M.index, 3u);
    EXPECT_EQ(board.num_variables(), 3u);
    isNonZero.generate_r1cs_constraints();
    EXPECT_EQ(board.num_constraints(), 3u);
    isNonZero.generate_r1cs_witness();
    EXPECT_EQ(board.val(isNonZero.result()), c.second ? FieldT::one() : FieldT::zero());
    EXPECT_EQ(board.val(isNonZero.M), c.second ? c.first.inverse() : FieldT::zero());
    EXPECT_TRUE(holds(board));
    // The opposite answer cannot be proven.
    board.val(isNonZero.result()) = c.second ? FieldT::zero() : FieldT::one();
    EXPECT_FALSE(holds(board));
  }
}

}  // namespace
}  // namespace testing
}  // namespace oxel
