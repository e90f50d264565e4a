// The circuit constants: layout, values and their pinning constraints.
#include <gtest/gtest.h>

#include <vector>

#include "board_fixture.hpp"

namespace oxel {
namespace testing {
namespace {

// Each test builds its own Constants on the fixture board `pb`.
class ConstantsTest : public BoardTest {};

// Lists the members in their allocation and constraint order, so that position i in this list is
// also constraint i and variable offset i. Any test that walks members and constraints in step
// relies on this order.
std::vector<const VariableT*> members(const Constants& c) {
  return {&c.zero,   &c.one,   &c.two,       &c.three,     &c.four,          &c.five,
          &c.six,    &c.seven, &c.eight,     &c.nine,      &c.ten,           &c._1000,
          &c._1001,  &c._10000, &c._100000,  &c.fixedBase, &c.maxAmount,     &c.txTypeTransfer,
          &c.txTypeWithdrawal};
}

// Gives the value expected for each entry of members(), position by position: 10^18 for fixedBase,
// 2^96 - 1 for maxAmount, 3 for txTypeTransfer and 2 for txTypeWithdrawal.
std::vector<FieldT> expectedValues() {
  return {FieldT::zero(), FieldT(1),     FieldT(2),       FieldT(3),    FieldT(4),
          FieldT(5),      FieldT(6),     FieldT(7),       FieldT(8),    FieldT(9),
          FieldT(10),     FieldT(1000),  FieldT(1001),    FieldT(10000), FieldT(100000),
          FieldT(10) ^ 18ul, pow2(96) - FieldT::one(), FieldT(3), FieldT(2)};
}

TEST_F(ConstantsTest, FollowTheOnePublicInputInTableOrderAndStartAtZero) {
  // The public input is allocated before Constants, so the constants start right after it. With
  // var(0L) the input is variable 1, and constant i sits at variable 2 + i.
  VariableT publicInput = var(0L);
  pb.set_input_sizes(1);
  Constants constants(pb, "constants");
  // Allocation alone leaves every constant at zero and adds no constraints. Those come only from
  // generate_r1cs_constraints and generate_r1cs_witness.
  EXPECT_EQ(pb.values.size(), 21u);  // the one variable, the input, 19 constants
  const auto vars = members(constants);
  for (size_t i = 0; i < vars.size(); ++i) {
    EXPECT_EQ(vars[i]->index, publicInput.index + 1 + i);
    EXPECT_EQ(val(*vars[i]), FieldT::zero());
  }
  EXPECT_EQ(numConstraints(), 0u);
}

TEST_F(ConstantsTest, WitnessSatisfiesOneConstraintPerConstant) {
  Constants constants(pb, "constants");
  constants.generate_r1cs_constraints();
  // One constraint per member: 19 in all.
  EXPECT_EQ(numConstraints(), 19u);
  EXPECT_FALSE(pb.is_satisfied());  // every value but zero still differs
  // The witness writes each expected value, so all 19 constraints then hold.
  constants.generate_r1cs_witness();
  EXPECT_TRUE(pb.is_satisfied());
  const auto vars = members(constants);
  const auto values = expectedValues();
  for (size_t i = 0; i < vars.size(); ++i) EXPECT_EQ(val(*vars[i]), values[i]) << i;
}

TEST_F(ConstantsTest, ChangingOneConstantFailsExactlyItsConstraint) {
  Constants constants(pb, "constants");
  constants.generate_r1cs_constraints();
  constants.generate_r1cs_witness();
  const auto vars = members(constants);
  // Raising one member by one must break only the constraint with the same position. Restoring the
  // value before the next step keeps every iteration isolated.
  for (size_t i = 0; i < vars.size(); ++i) {
    const FieldT kept = val(*vars[i]);
    pb.val(*vars[i]) = kept + FieldT::one();
    EXPECT_EQ(failing(), std::vector<size_t>{i});
    pb.val(*vars[i]) = kept;
  }
  EXPECT_TRUE(satisfied());
}

// Coefficients are stored as indices into ConstantStorage, not as field values, so the test
// compares coeff_index.
TEST_F(ConstantsTest, ConstraintIsMemberTimesOneEqualsValueOnTheOneVariable) {
  Constants constants(pb, "constants");
  constants.generate_r1cs_constraints();
  using Storage = libsnark::ConstantStorage<FieldT>;
  // Constraint 0 pins `zero` and has the form zero * one = 0 * one. Variable index 0 is the
  // constant-one variable.
  const auto& zeroConstraint = *pb.constraint_system.constraints[0];
  ASSERT_EQ(zeroConstraint.getA().terms.size(), 1u);
  EXPECT_EQ(zeroConstraint.getA().terms[0].index, constants.zero.index);
  EXPECT_EQ(zeroConstraint.getA().terms[0].coeff_index, Storage::ONE_POSITION);
  ASSERT_EQ(zeroConstraint.getB().terms.size(), 1u);
  EXPECT_EQ(zeroConstraint.getB().terms[0].index, 0u);
  EXPECT_EQ(zeroConstraint.getB().terms[0].coeff_index, Storage::ONE_POSITION);
  // Zero is a term with coefficient zero, not an empty combination.
  ASSERT_EQ(zeroConstraint.getC().terms.size(), 1u);
  EXPECT_EQ(zeroConstraint.getC().terms[0].index, 0u);
  EXPECT_EQ(zeroConstraint.getC().terms[0].coeff_index, Storage::ZERO_POSITION);

  // Constraint 16 matches members()[16], which is maxAmount. Its right side's coefficient, looked
  // up in storage, is 2^96 - 1.
  const auto& maxAmountConstraint = *pb.constraint_system.constraints[16];
  ASSERT_EQ(maxAmountConstraint.getC().terms.size(), 1u);
  EXPECT_EQ(Storage::getInstance()[maxAmountConstraint.getC().terms[0].coeff_index],
            pow2(96) - FieldT::one());
}

TEST_F(ConstantsTest, ValuesListsZeroToTen) {
  Constants constants(pb, "constants");
  constants.generate_r1cs_witness();
  // `values` has eleven entries for 0 to 10 and reuses the members' variables. Entry 10 has the
  // same index as `ten`, so no extra variables are added.
  ASSERT_EQ(constants.values.size(), 11u);
  for (size_t i = 0; i < constants.values.size(); ++i) {
    EXPECT_EQ(val(constants.values[i]), FieldT(static_cast<long>(i)));
  }
  EXPECT_EQ(constants.values[10].index, constants.ten.index);
}

TEST_F(ConstantsTest, LargeConstantsAreExact) {
  Constants constants(pb, "constants");
  constants.generate_r1cs_witness();
  // Checks the large constants against their decimal forms. This catches any loss of precision
  // that building them from smaller numbers could cause.
  EXPECT_EQ(val(constants.maxAmount), FieldT("79228162514264337593543950335"));
  EXPECT_EQ(val(constants.maxAmount) + FieldT::one(), pow2(96));
  EXPECT_EQ(val(constants.fixedBase), FieldT("1000000000000000000"));
}

TEST_F(ConstantsTest, BitLimitsMatchTheField) {
  EXPECT_EQ(NUM_BITS_MAX_VALUE, FieldT::size_in_bits());
  EXPECT_EQ(NUM_BITS_FIELD_CAPACITY, FieldT::capacity());
}

}  // namespace
}  // namespace testing
}  // namespace oxel
