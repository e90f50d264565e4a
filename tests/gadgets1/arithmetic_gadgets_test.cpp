// Range-checked add and sub, running quantities and transfers, and the dual
// variable.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "board_fixture.hpp"

namespace oxel {
namespace testing {
namespace {

class ArithmeticGadgets : public BoardTest {};

struct RangeCase {
  FieldT A;
  FieldT B;
  std::vector<size_t> failing;  // counted from the gadget's first constraint
};

// With 96 bits the largest sum that fits is 2^96 - 1, so 2^96 - 2 + 1 is accepted while 2^96 - 1 +
// 1 = 2^96, or 2^96 + 0, needs a 97th bit and breaks only constraint 1, the packing of the sum
// into its bits.
TEST_F(ArithmeticGadgets, AddRequiresTheSumToFitItsBits) {
  const std::vector<RangeCase> cases = {
      {FieldT(2), FieldT(3), {}},
      {pow2(96) - FieldT(2), FieldT::one(), {}},
      {pow2(96) - FieldT::one(), FieldT::one(), {1}},  // only the packing constraint
      {pow2(96), FieldT::zero(), {1}},
  };
  for (const auto& c : cases) {
    ConstantsBoard board;
    VariableT A = board.var(c.A), B = board.var(c.B);
    std::vector<size_t> failed;
    // Witness generation must not throw for a sum that is too wide; the overflow shows up only as
    // unsatisfied constraints, which the test compares case by case.
    EXPECT_NO_THROW(failed = board.run(
                        [&](ProtoboardT& pb, const Constants&) {
                          return AddGadget(pb, A, B, 96, "add");
                        },
                        96 + 1, 96 + 2));
    EXPECT_EQ(failed, c.failing);
  }
}

TEST_F(ArithmeticGadgets, SubRequiresANonNegativeDifferenceThatFitsItsBits) {
  // The difference is range checked like the sum, so a negative difference fails too: in the field
  // 5 - 6 becomes r - 1, far wider than 96 bits. 2^96 - 0 needs 97 bits, while 2^96 - 1 is the
  // widest value that passes.
  const std::vector<RangeCase> cases = {
      {FieldT(5), FieldT(5), {}},
      {FieldT(5), FieldT(3), {}},
      {FieldT(5), FieldT(6), {1}},  // wraps to r - 1: only the packing constraint
      {pow2(96), FieldT::zero(), {1}},
      {pow2(96) - FieldT::one(), FieldT::zero(), {}},
  };
  for (const auto& c : cases) {
    ConstantsBoard board;
    VariableT A = board.var(c.A), B = board.var(c.B);
    std::vector<size_t> failed;
    EXPECT_NO_THROW(failed = board.run(
                        [&](ProtoboardT& pb, const Constants&) {
                          return SubGadget(pb, A, B, 96, "sub");
                        },
                        96 + 1, 96 + 2));
    EXPECT_EQ(failed, c.failing);
  }
}

// The fixture's own board is used; only construction is tested, and any width above 252 bits is
// rejected at construction with std::logic_error before constraints are built.
TEST_F(ArithmeticGadgets, RangeCheckedGadgetsLimitTheirWidthToTheFieldCapacity) {
  VariableT A = var(1), B = var(1);
  EXPECT_NO_THROW(AddGadget(pb, A, B, 252, "add"));
  EXPECT_NO_THROW(SubGadget(pb, A, B, 252, "sub"));
  EXPECT_NO_THROW(LeqGadget(pb, A, B, 252, "leq"));
  EXPECT_THROW(AddGadget(pb, A, B, 253, "add"), std::logic_error);
  EXPECT_THROW(SubGadget(pb, A, B, 253, "sub"), std::logic_error);
  EXPECT_THROW(LeqGadget(pb, A, B, 253, "leq"), std::logic_error);
}

TEST_F(ArithmeticGadgets, TransferMovesAnAmountBetweenRunningQuantities) {
  struct Case {
    FieldT from, to, amount;
    FieldT fromAfter, toAfter;
    bool holds;
  };
  // Each case lists both running values after the transfer. The third case writes 2 - 3 = r - 1
  // and the fourth writes 2^96 into the receiver; both values are still written, and only the
  // constraints fail.
  const std::vector<Case> cases = {
      {FieldT(10), FieldT(5), FieldT(3), FieldT(7), FieldT(8), true},
      {FieldT(3), FieldT(0L), FieldT(3), FieldT::zero(), FieldT(3), true},
      {FieldT(2), FieldT(5), FieldT(3), -FieldT::one(), FieldT(8), false},  // not enough
      {FieldT(1), pow2(96) - FieldT::one(), FieldT(1), FieldT::zero(), pow2(96), false},
  };
  for (const auto& c : cases) {
    ConstantsBoard board;
    DynamicVariableGadget from(board.pb, board.var(c.from), "from");
    DynamicVariableGadget to(board.pb, board.var(c.to), "to");
    VariableT amount = board.var(c.amount);
    std::vector<size_t> failed = board.run(
        [&](ProtoboardT& pb, const Constants&) {
          return TransferGadget(pb, from, to, amount, "transfer");
        },
        194, 196);
    // Each running quantity starts with one variable, and the transfer appends one new variable to
    // it, so back() reads the value after the transfer.
    ASSERT_EQ(from.variables.size(), 2u);
    ASSERT_EQ(to.variables.size(), 2u);
    EXPECT_EQ(board.pb.val(from.back()), c.fromAfter);
    EXPECT_EQ(board.pb.val(to.back()), c.toAfter);
    EXPECT_EQ(failed.empty(), c.holds);
  }
}

// A running quantity built without a value has no variables, so back() throws std::logic_error;
// after add, back() returns that very variable.
TEST_F(ArithmeticGadgets, RunningQuantityWithoutValueHasNoBack) {
  DynamicVariableGadget empty(pb, "empty");
  EXPECT_THROW(empty.back(), std::logic_error);
  VariableT v = var(4);
  empty.add(v);
  EXPECT_EQ(empty.back().index, v.index);
}

// The width constructor allocates packed first, at the board's next free index, and neither flag
// is set. Three bits give 4 constraints, one packing and one bitness per bit. The value 5 = 0b101
// is split least significant bit first.
TEST_F(ArithmeticGadgets, DualVariableFromWidthTakesItsValueDirectly) {
  const uint32_t first = pb.next_free_var;
  DualVariableGadget dual(pb, 3, "dual");
  EXPECT_EQ(dual.packed.index, first);
  EXPECT_FALSE(dual.fromPacked);
  EXPECT_FALSE(dual.fromBits);
  dual.generate_r1cs_constraints(true);
  EXPECT_EQ(numConstraints(), 4u);
  dual.generate_r1cs_witness(pb, FieldT(5));
  EXPECT_EQ(val(dual.bits[0]), FieldT::one());
  EXPECT_EQ(val(dual.bits[1]), FieldT::zero());
  EXPECT_EQ(val(dual.bits[2]), FieldT::one());
  EXPECT_TRUE(satisfied());
  dual.generate_r1cs_witness();  // nothing to do for this direction
  EXPECT_EQ(val(dual.packed), FieldT(5));
  // A value too wide for the bits is written, and only the packing fails.
  EXPECT_NO_THROW(dual.generate_r1cs_witness(pb, FieldT(13)));
  EXPECT_EQ(failing(), std::vector<size_t>{0});
}

// Built over an existing packed variable, the gadget takes its value from it: 6 = 0b0110 sets bits
// 1 and 2. Giving it a value instead throws std::runtime_error and leaves packed at 6.
TEST_F(ArithmeticGadgets, DualVariableFromPackedFillsItsBits) {
  VariableT packed = var(6);
  DualVariableGadget dual(pb, packed, 4, "dual");
  EXPECT_TRUE(dual.fromPacked);
  EXPECT_EQ(dual.packed.index, packed.index);
  dual.generate_r1cs_constraints(true);
  dual.generate_r1cs_witness();
  EXPECT_EQ(val(dual.bits[1]), FieldT::one());
  EXPECT_EQ(val(dual.bits[2]), FieldT::one());
  EXPECT_TRUE(satisfied());
  EXPECT_THROW(dual.generate_r1cs_witness(pb, FieldT(3)), std::runtime_error);
  EXPECT_EQ(val(packed), FieldT(6));
}

// Bits are read least significant first, so 1,1,0,1 packs to 1 + 2 + 8 = 11. As with a packed
// source, supplying a value throws.
TEST_F(ArithmeticGadgets, DualVariableFromBitsFillsItsPackedValue) {
  VariableArrayT bits;
  for (long b : {1L, 1L, 0L, 1L}) bits.push_back(var(b));
  DualVariableGadget dual(pb, bits, "dual");
  EXPECT_TRUE(dual.fromBits);
  dual.generate_r1cs_constraints(true);
  dual.generate_r1cs_witness();
  EXPECT_EQ(val(dual.packed), FieldT(11));
  EXPECT_TRUE(satisfied());
  EXPECT_THROW(dual.generate_r1cs_witness(pb, FieldT(3)), std::runtime_error);
}

}  // namespace
}  // namespace testing
}  // namespace oxel
