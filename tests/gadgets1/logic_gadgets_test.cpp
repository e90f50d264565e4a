// Unchecked add and sub, Not, Equal, and the Or and And chains.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "board_fixture.hpp"

namespace oxel {
namespace testing {
namespace {

class LogicGadgets : public BoardTest {
 protected:
  // Allocates one variable per value on the fixture board, in order.
  std::vector<VariableT> vars(const std::vector<long>& values) {
    std::vector<VariableT> list;
    for (long v : values) list.push_back(var(v));
    return list;
  }
};

TEST_F(LogicGadgets, UnsafeAddAndSubComputeInTheField) {
  struct Case {
    FieldT A, B, sum, difference;
  };
  const std::vector<Case> cases = {
      {FieldT(5), FieldT(6), FieldT(11), -FieldT::one()},
      {FieldT(6), FieldT(5), FieldT(11), FieldT::one()},
      {-FieldT::one(), FieldT(2), FieldT::one(), -FieldT(3)},  // no overflow check
  };
  for (const auto& c : cases) {
    ProtoboardT board;
    VariableT A, B;
    A.allocate(board, "");
    B.allocate(board, "");
    board.val(A) = c.A;
    board.val(B) = c.B;
    UnsafeAddGadget add(board, A, B, "add");
    UnsafeSubGadget sub(board, A, B, "sub");
    // Each gadget allocates only its result.
    EXPECT_EQ(board.num_variables(), 4u);
    add.generate_r1cs_constraints();
    sub.generate_r1cs_constraints();
    EXPECT_EQ(board.num_constraints(), 2u);
    add.generate_r1cs_witness();
    sub.generate_r1cs_witness();
    EXPECT_EQ(board.val(add.result()), c.sum);
    EXPECT_EQ(board.val(sub.result()), c.difference);
    EXPECT_TRUE(holds(board));
    // Changing the sum breaks the add constraint, so a wrong result cannot satisfy the board.
    board.val(add.result()) += FieldT::one();
    EXPECT_FALSE(holds(board));
  }
}

TEST_F(LogicGadgets, NotNegatesABitAndRejectsNonBits) {
  struct Case {
    long a;
    long result;
    bool satisfiedWithBitness;
  };
  // The result is 1 - a. With a = 2 that gives -1, which passes the single result constraint but
  // fails the extra bit check added when bitness is true.
  const std::vector<Case> cases = {{0, 1, true}, {1, 0, true}, {2, -1, false}};
  for (const auto& c : cases) {
    for (bool bitness : {true, false}) {
      ProtoboardT board;
      VariableT a;
      a.allocate(board, "");
      board.val(a) = FieldT(c.a);
      NotGadget notGadget(board, a, "not");
      EXPECT_EQ(board.num_variables(), 2u);
      notGadget.generate_r1cs_constraints(bitness);
      EXPECT_EQ(board.num_constraints(), bitness ? 2u : 1u);
      notGadget.generate_r1cs_witness();
      EXPECT_EQ(board.val(notGadget.result()), FieldT(c.result));
      EXPECT_EQ(holds(board), bitness ? c.satisfiedWithBitness : true);
    }
  }
}

TEST_F(LogicGadgets, EqualIsOneExactlyForEqualValues) {
  struct Case {
    FieldT A, B;
    bool equal;
  };
  const std::vector<Case> cases = {{FieldT(7), FieldT(7), true},
                                   {FieldT(7), FieldT(8), false},
                                   {FieldT::zero(), FieldT::zero(), true},
                                   {FieldT::zero(), -FieldT::one(), false}};
  for (const auto& c : cases) {
    ProtoboardT board;
    VariableT A, B;
    A.allocate(board, "");
    B.allocate(board, "");
    board.val(A) = c.A;
    board.val(B) = c.B;
    EqualGadget equal(board, A, B, "eq");
    // Besides A and B, the gadget allocates four variables and adds six constraints.
    EXPECT_EQ(board.num_variables(), 2u + 4u);
    equal.generate_r1cs_constraints();
    EXPECT_EQ(board.num_constraints(), 6u);
    equal.generate_r1cs_witness();
    EXPECT_EQ(board.val(equal.result()), c.equal ? FieldT::one() : FieldT::zero());
    EXPECT_TRUE(holds(board));
    // Claiming the other answer (with a consistent negation) still fails.
    board.val(equal.isNonZero.result()) = c.equal ? FieldT::one() : FieldT::zero();
    board.val(equal.result()) = c.equal ? FieldT::zero() : FieldT::one();
    EXPECT_FALSE(holds(board));
  }
}

struct ChainCase {
  std::vector<long> inputs;
  long orResult;
  long andResult;
};

TEST_F(LogicGadgets, OrAndAndChainsOverBits) {
  const std::vector<ChainCase> cases = {
      {{0, 0}, 0, 0},       {{0, 1}, 1, 0},       {{1, 0}, 1, 0},          {{1, 1}, 1, 1},
      {{0, 0, 0}, 0, 0},    {{0, 0, 1}, 1, 0},    {{1, 1, 1}, 1, 1},       {{1, 1, 0}, 1, 0},
      {{0, 0, 0, 1}, 1, 0}, {{1, 1, 1, 1}, 1, 1}, {{0, 0, 0, 0}, 0, 0},
  };
  for (const auto& c : cases) {
    ProtoboardT board;
    std::vector<VariableT> inputs;
    for (long v : c.inputs) {
      VariableT input;
      input.allocate(board, "");
      board.val(input) = FieldT(v);
      inputs.push_back(input);
    }
    const size_t n = inputs.size();
    OrGadget orGadget(board, inputs, "or");
    AndGadget andGadget(board, inputs, "and");
    // Each chain of n inputs allocates n - 1 link results, and each gadget adds one constraint per
    // link.
    EXPECT_EQ(board.num_variables(), n + 2 * (n - 1));
    ::testing::internal::CaptureStdout();
    orGadget.generate_r1cs_constraints();
    andGadget.generate_r1cs_constraints();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(board.num_constraints(), 2 * (n - 1));
    // For more than three inputs, both gadgets print a warning line while still adding their
    // constraints.
    EXPECT_EQ(printed, n > 3 ? "[OrGadget] unexpected input length 4\n"
                               "[AndGadget] unexpected input length 4\n"
                             : "");
    orGadget.generate_r1cs_witness();
    andGadget.generate_r1cs_witness();
    EXPECT_EQ(board.val(orGadget.result()), FieldT(c.orResult));
    EXPECT_EQ(board.val(andGadget.result()), FieldT(c.andResult));
    EXPECT_TRUE(holds(board));
    // Flipping the Or result alone breaks its last link.
    board.val(orGadget.result()) = FieldT(1 - c.orResult);
    EXPECT_FALSE(holds(board));
  }
}

TEST_F(LogicGadgets, OrAndAndNeedTwoInputsAndAllocateNothingOtherwise) {
  // Fewer than two inputs throw logic_error before anything is allocated.
  for (const auto& inputs : {vars({}), vars({1})}) {
    const size_t before = numVariables();
    EXPECT_THROW(OrGadget(pb, inputs, "or"), std::logic_error);
    EXPECT_THROW(AndGadget(pb, inputs, "and"), std::logic_error);
    EXPECT_EQ(numVariables(), before);
  }
}

}  // namespace
}  // namespace testing
}  // namespace oxel
