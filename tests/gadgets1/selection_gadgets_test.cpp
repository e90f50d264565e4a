// Ternary choice, array ternary, selection by one-hot bits and the index
// expander.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "board_fixture.hpp"

namespace oxel {
namespace testing {
namespace {

class SelectionGadgets : public BoardTest {
 protected:
  // Every test shares one board that already holds satisfied Constants. baseConstraints marks
  // where each test's own constraints begin.
  void SetUp() override {
    BoardTest::SetUp();
    constants = std::make_unique<Constants>(pb, "constants");
    constants->generate_r1cs_constraints();
    constants->generate_r1cs_witness();
    baseConstraints = numConstraints();
  }

  std::vector<VariableT> vars(const std::vector<long>& values) {
    std::vector<VariableT> list;
    for (long v : values) list.push_back(var(v));
    return list;
  }
  std::vector<long> ints(const std::vector<VariableT>& list) const {
    std::vector<long> out;
    // Reads values through as_ulong, so this works only for small non-negative results.
    for (const auto& v : list) out.push_back(static_cast<long>(val(v).as_ulong()));
    return out;
  }

  std::unique_ptr<Constants> constants;
  size_t baseConstraints = 0;
};

TEST_F(SelectionGadgets, TernaryPicksXForOneAndYOtherwise) {
  struct Case {
    long b;
    long result;
    bool holdsWithBitness;
    bool holdsWithoutBitness;
  };
  // x = 10, y = 20. b = 2 gives y, which breaks b * (y - x) = y - result.
  const std::vector<Case> cases = {{1, 10, true, true}, {0, 20, true, true}, {2, 20, false, false}};
  for (const auto& c : cases) {
    for (bool bitness : {true, false}) {
      ProtoboardT board;
      VariableT b, x, y;
      b.allocate(board, "");
      x.allocate(board, "");
      y.allocate(board, "");
      board.val(b) = FieldT(c.b);
      board.val(x) = FieldT(10);
      board.val(y) = FieldT(20);
      TernaryGadget ternary(board, b, x, y, "t");
      EXPECT_EQ(board.num_variables(), 4u);
      ternary.generate_r1cs_constraints(bitness);
      EXPECT_EQ(board.num_constraints(), bitness ? 2u : 1u);
      ternary.generate_r1cs_witness();
      EXPECT_EQ(board.val(ternary.result()), FieldT(c.result));
      EXPECT_EQ(holds(board), bitness ? c.holdsWithBitness : c.holdsWithoutBitness);
    }
  }
}

// With x = y, the selection constraint holds for any b. Only the bit check on b fails, and it is
// the first constraint after the constants.
TEST_F(SelectionGadgets, TernaryWithNonBooleanSelectorAndEqualBranchesOnlyFailsBitness) {
  VariableT b = var(2), x = var(7), y = var(7);
  TernaryGadget ternary(pb, b, x, y, "t");
  ternary.generate_r1cs_constraints(true);
  ternary.generate_r1cs_witness();
  EXPECT_EQ(failing(), std::vector<size_t>{baseConstraints});
}

TEST_F(SelectionGadgets, ArrayTernaryChoosesWholeArrays) {
  for (long b : {0L, 1L, 3L}) {
    ProtoboardT board;
    VariableT bit;
    bit.allocate(board, "");
    board.val(bit) = FieldT(b);
    std::vector<VariableT> x, y;
    for (long i = 0; i < 3; ++i) {
      VariableT xi, yi;
      xi.allocate(board, "");
      yi.allocate(board, "");
      board.val(xi) = FieldT(i);
      board.val(yi) = FieldT(100 + i);
      x.push_back(xi);
      y.push_back(yi);
    }
    const size_t before = board.num_variables();
    ArrayTernaryGadget ternary(board, bit, x, y, "at");
    // One result variable per element.
    EXPECT_EQ(board.num_variables(), before + 3);
    ternary.generate_r1cs_constraints();
    // One constraint per element, plus one bit check on the shared selector.
    EXPECT_EQ(board.num_constraints(), 3u + 1u);
    ternary.generate_r1cs_witness();
    for (long i = 0; i < 3; ++i) {
      EXPECT_EQ(board.val(ternary.result()[i]), FieldT(b == 1 ? i : 100 + i));
    }
    EXPECT_EQ(holds(board), b != 3);
  }
}

TEST_F(SelectionGadgets, ArrayTernaryNeedsArraysOfOneSize) {
  VariableT b = var(1);
  const size_t before = numVariables();
  // The sizes are checked before anything is allocated. The three variables counted are the ones
  // the test's own vars() calls created.
  EXPECT_THROW(ArrayTernaryGadget(pb, b, vars({1, 2}), vars({3}), "at"), std::logic_error);
  EXPECT_EQ(numVariables(), before + 3);  // only the test's own variables
}

TEST_F(SelectionGadgets, SelectTakesTheHighestSetBitOrZero) {
  struct Case {
    std::vector<long> selector;
    long result;
  };
  // Results are chained from the first value to the last, so a later set bit overrides an earlier
  // one: {1, 0, 1} gives 33. With no bit set the result stays 0.
  const std::vector<Case> cases = {
      {{0, 0, 0}, 0}, {{1, 0, 0}, 11}, {{0, 1, 0}, 22}, {{0, 0, 1}, 33}, {{1, 0, 1}, 33}};
  for (const auto& c : cases) {
    const size_t constraintsBefore = numConstraints();
    const size_t variablesBefore = numVariables();
    SelectGadget select(pb, *constants, vars(c.selector), vars({11, 22, 33}), "select");
    // 6 is the three selector and three value variables made by vars(); the gadget adds 3.
    EXPECT_EQ(numVariables(), variablesBefore + 6 + 3);
    select.generate_r1cs_constraints();
    EXPECT_EQ(numConstraints(), constraintsBefore + 3);
    select.generate_r1cs_witness();
    EXPECT_EQ(val(select.result()), FieldT(c.result));
    EXPECT_TRUE(satisfied());
  }
}

TEST_F(SelectionGadgets, SelectNeedsOneSelectorBitPerValue) {
  EXPECT_THROW(SelectGadget(pb, *constants, vars({1, 0}), vars({1, 2, 3}), "select"),
               std::logic_error);
  // Empty inputs construct without error, but there is no result to return, so result() throws.
  SelectGadget empty(pb, *constants, {}, {}, "select");
  EXPECT_THROW(empty.result(), std::logic_error);
}

TEST_F(SelectionGadgets, ArraySelectChoosesArraysElementByElement) {
  struct Case {
    std::vector<long> selector;
    std::vector<long> result;
    bool valid;
  };
  const std::vector<Case> cases = {
      {{0, 0}, {0, 0}, true}, {{1, 0}, {1, 2}, true}, {{0, 1}, {3, 4}, true},
      {{1, 1}, {3, 4}, true}, {{2, 0}, {0, 0}, false}};
  for (const auto& c : cases) {
    const size_t constraintsBefore = numConstraints();
    const size_t variablesBefore = numVariables();
    // These arrays are allocated fresh on the shared board in every case.
    const std::vector<VariableArrayT> values = {VariableArrayT(vars({1, 2})),
                                                VariableArrayT(vars({3, 4}))};
    ArraySelectGadget select(pb, *constants, vars(c.selector), values, "select");
    EXPECT_EQ(numVariables(), variablesBefore + 6 + 2 * 2);
    select.generate_r1cs_constraints();
    // Two array ternaries, each adding one constraint per element plus a bit check.
    EXPECT_EQ(numConstraints(), constraintsBefore + 2 * (2 + 1));
    select.generate_r1cs_witness();
    EXPECT_EQ(ints(select.result()), c.result);
    EXPECT_EQ(satisfied(), c.valid);
    if (!c.valid) {
      // Leave the shared board clean for the next case.
      pb.val(select.ternaries[0].b) = FieldT::zero();
    }
  }
}

TEST_F(SelectionGadgets, ArraySelectOverArraysOfDifferentSizesFailsTheArrayTernaryCheck) {
  const std::vector<VariableArrayT> values = {VariableArrayT(vars({1, 2})),
                                              VariableArrayT(vars({3}))};
  EXPECT_THROW(ArraySelectGadget(pb, *constants, vars({0, 1}), values, "select"),
               std::logic_error);
  // Unequal array sizes throw whether one or two selector bits are given.
  EXPECT_THROW(ArraySelectGadget(pb, *constants, vars({0}), values, "select"), std::logic_error);
}

TEST_F(SelectionGadgets, ExpanderTurnsAnIndexIntoOneHotBits) {
  for (long index = 0; index <= 5; ++index) {
    const size_t constraintsBefore = numConstraints();
    const size_t variablesBefore = numVariables();
    VariableT indexVar = var(index);
    Int2IndexArrayExpanderGadget expander(pb, *constants, indexVar, 5, "expand");
    // 1 is indexVar; the gadget allocates 5 variables for each of the 5 positions.
    EXPECT_EQ(numVariables(), variablesBefore + 1 + 5 * 5);
    expander.generate_r1cs_constraints();
    EXPECT_EQ(numConstraints(), constraintsBefore + 7 * 5 + 1);
    expander.generate_r1cs_witness();
    for (long k = 0; k < 5; ++k) {
      EXPECT_EQ(val(expander.result()[k]), k == index ? FieldT::one() : FieldT::zero());
    }
    // Index 5 is outside the bound 5, so every bit is 0 and only the final sum check fails.
    if (index < 5) {
      EXPECT_TRUE(satisfied()) << index;
    } else {
      // Only lastSum * 1 = one fails.
      EXPECT_EQ(failing(), std::vector<size_t>{numConstraints() - 1});
    }
  }
}

TEST_F(SelectionGadgets, ExpanderBoundCannotExceedTheConstantValues) {
  VariableT index = var(0L);
  // A bound of 11 matches the 11 entries of constants.values; one more throws logic_error.
  EXPECT_NO_THROW(Int2IndexArrayExpanderGadget(pb, *constants, index, 11, "expand"));
  EXPECT_THROW(Int2IndexArrayExpanderGadget(pb, *constants, index, 12, "expand"),
               std::logic_error);
}

}  // namespace
}  // namespace testing
}  // namespace oxel
