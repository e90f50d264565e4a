// Requirement gadgets: equality, implication, inequality under a condition,
// non-zero and the owner check.
#include <gtest/gtest.h>

#include <vector>

#include "board_fixture.hpp"

namespace oxel {
namespace testing {
namespace {

class RequirementGadgets : public BoardTest {};

TEST_F(RequirementGadgets, RequireEqualHoldsOnlyForEqualValues) {
  struct Case {
    long A, B;
    bool holds;
  };
  // run builds the gadget and returns the failing constraints it finds; an empty list means every
  // constraint holds.
  for (const Case& c : std::vector<Case>{{4, 4, true}, {4, 5, false}, {0, 1, false}}) {
    ConstantsBoard board;
    VariableT A = board.var(c.A), B = board.var(c.B);
    const auto failed = board.run(
        [&](ProtoboardT& pb, const Constants&) { return RequireEqualGadget(pb, A, B, "req"); }, 0,
        1);
    EXPECT_EQ(failed.empty(), c.holds);
  }
}

TEST_F(RequirementGadgets, RequireEqualOfAVariableWithItselfStillAddsItsConstraint) {
  VariableT A = var(9);
  const size_t before = numConstraints();
  // Each call adds a constraint even when both sides are the same variable. Identical constraints
  // are not deduplicated.
  requireEqual(pb, A, A, "same");
  requireEqual(pb, A, A, "same");
  EXPECT_EQ(numConstraints(), before + 2);
  EXPECT_TRUE(satisfied());
}

TEST_F(RequirementGadgets, IfThenRequireOnlyBindsWhenTheConditionIsSet) {
  struct Case {
    long condition, requirement;
    std::vector<size_t> failing;
  };
  // When the condition is 0, any requirement value passes. When the condition is 1, the
  // requirement must be 1. A condition of 2 fails only the condition's boolean check.
  const std::vector<Case> cases = {
      {0, 0, {}}, {0, 1, {}}, {0, 5, {}}, {1, 1, {}},
      {1, 0, {3}},   // only or * 1 = 1
      {2, 1, {0}},   // a non-boolean condition
  };
  for (const auto& c : cases) {
    ConstantsBoard board;
    VariableT condition = board.var(c.condition), requirement = board.var(c.requirement);
    EXPECT_EQ(board.run(
                  [&](ProtoboardT& pb, const Constants&) {
                    return IfThenRequireGadget(pb, condition, requirement, "ifThen");
                  },
                  2, 4),
              c.failing)
        << c.condition << " => " << c.requirement;
  }
}

TEST_F(RequirementGadgets, IfThenRequireNotEqual) {
  struct Case {
    long condition, A, B;
    bool holds;
  };
  const std::vector<Case> cases = {
      {0, 3, 3, true}, {0, 3, 4, true}, {1, 3, 4, true}, {1, 3, 3, false}};
  for (const auto& c : cases) {
    ProtoboardT board;
    VariableT condition, A, B;
    condition.allocate(board, "");
    A.allocate(board, "");
    B.allocate(board, "");
    board.val(condition) = FieldT(c.condition);
    board.val(A) = FieldT(c.A);
    board.val(B) = FieldT(c.B);
    IfThenRequireNotEqualGadget gadget(board, condition, A, B, "ne");
    // Besides the three inputs, the gadget allocates seven variables and adds twelve constraints.
    EXPECT_EQ(board.num_variables(), 3u + 7u);
    gadget.generate_r1cs_constraints();
    EXPECT_EQ(board.num_constraints(), 12u);
    gadget.generate_r1cs_witness();
    EXPECT_EQ(holds(board), c.holds);
    if (!c.holds) {
      // When the condition is set and A equals B, only the last constraint, number 11, fails.
      EXPECT_EQ(board.constraint_system.first_unsatisfied(board.values), 11);
    }
  }
}

TEST_F(RequirementGadgets, RequireNotZeroSurvivesAZeroAndLeavesItsConstraintUnsatisfied) {
  struct Case {
    FieldT a;
    bool holds;
  };
  for (const Case& c : std::vector<Case>{{FieldT(7), true}, {-FieldT::one(), true},
                                         {FieldT::zero(), false}}) {
    ProtoboardT board;
    VariableT a;
    a.allocate(board, "");
    board.val(a) = c.a;
    RequireNotZeroGadget gadget(board, a, "nz");
    EXPECT_EQ(board.num_variables(), 2u);
    gadget.generate_r1cs_constraints();
    EXPECT_EQ(board.num_constraints(), 1u);
    // With a zero input, the witness leaves the inverse at zero instead of throwing. The one
    // constraint then fails, so a zero is caught by the board, not during witness generation.
    EXPECT_NO_THROW(gadget.generate_r1cs_witness());
    EXPECT_EQ(holds(board), c.holds);
    if (!c.holds) {
      EXPECT_EQ(board.val(gadget.inverse), FieldT::zero());
    }
  }
}

TEST_F(RequirementGadgets, OwnerValidAcceptsAnEmptySlotOrTheSameOwner) {
  struct Case {
    long owner, newOwner;
    std::vector<size_t> failing;
  };
  // An owner of 0 accepts any new owner. A non-zero owner must equal the new owner, and a mismatch
  // fails only constraint 13.
  const std::vector<Case> cases = {
      {0, 6, {}}, {0, 0, {}}, {6, 6, {}},
      {5, 6, {13}},  // only the requirement constraint
  };
  for (const auto& c : cases) {
    ConstantsBoard board;
    VariableT owner = board.var(c.owner), newOwner = board.var(c.newOwner);
    EXPECT_EQ(board.run(
                  [&](ProtoboardT& pb, const Constants& constants) {
                    return OwnerValidGadget(pb, constants, owner, newOwner, "owner");
                  },
                  9, 14),
              c.failing)
        << c.owner << " / " << c.newOwner;
  }
}

}  // namespace
}  // namespace testing
}  // namespace oxel
