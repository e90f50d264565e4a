// The five-outcome comparison and the requirements built on it.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "board_fixture.hpp"

namespace oxel {
namespace testing {
namespace {

class ComparisonGadgets : public BoardTest {};

struct LeqCase {
  FieldT A;
  FieldT B;
  // lt, leq, eq, gte, gt
  std::vector<long> outcomes;
};

// For width 32 the gadget adds 40 variables and 44 constraints. Cases include equality, zero on
// either side and the largest 32-bit value 2^32 - 1.
TEST_F(ComparisonGadgets, LeqGivesAllFiveOutcomes) {
  const FieldT max32 = pow2(32) - FieldT::one();
  const std::vector<LeqCase> cases = {
      {FieldT(3), FieldT(9), {1, 1, 0, 0, 0}},       {FieldT(9), FieldT(9), {0, 1, 1, 1, 0}},
      {FieldT(9), FieldT(3), {0, 0, 0, 1, 1}},       {FieldT::zero(), max32, {1, 1, 0, 0, 0}},
      {max32, FieldT::zero(), {0, 0, 0, 1, 1}},      {max32, max32, {0, 1, 1, 1, 0}},
      {FieldT::zero(), FieldT::zero(), {0, 1, 1, 1, 0}},
  };
  for (const auto& c : cases) {
    ConstantsBoard board;
    VariableT A = board.var(c.A), B = board.var(c.B);
    std::vector<long> outcomes;
    // run returns only failing positions and does not hand back the gadget, so here it checks
    // counts and satisfaction only.
    const auto failed = board.run(
        [&](ProtoboardT& pb, const Constants&) {
          LeqGadget leq(pb, A, B, 32, "leq");
          return leq;
        },
        32 + 8, 32 + 12);
    EXPECT_TRUE(failed.empty());
    // Rebuild on a second board to read the outcomes through the accessors.
    ConstantsBoard second;
    VariableT A2 = second.var(c.A), B2 = second.var(c.B);
    LeqGadget leq(second.pb, A2, B2, 32, "leq");
    leq.generate_r1cs_constraints();
    leq.generate_r1cs_witness();
    for (const auto& v : {leq.lt(), leq.leq(), leq.eq(), leq.gte(), leq.gt()}) {
      outcomes.push_back(static_cast<long>(second.pb.val(v).as_ulong()));
    }
    EXPECT_EQ(outcomes, c.outcomes);
    EXPECT_TRUE(holds(second.pb));
  }
}

// Each requirement adds one constraint to the 32-bit comparison, n + 13 against n + 12, with the
// same n + 8 variables. When the relation is false only that last constraint, position n + 12,
// fails: 4, 4 passes leq but not lt.
TEST_F(ComparisonGadgets, RequireLeqAndLtFailOnlyTheirFinalConstraint) {
  struct Case {
    long A, B;
    bool leqHolds, ltHolds;
  };
  const std::vector<Case> cases = {{3, 4, true, true}, {4, 4, true, false}, {5, 4, false, false}};
  const size_t n = 32;
  for (const auto& c : cases) {
    {
      ConstantsBoard board;
      VariableT A = board.var(c.A), B = board.var(c.B);
      const auto failed = board.run(
          [&](ProtoboardT& pb, const Constants&) { return RequireLeqGadget(pb, A, B, n, "leq"); },
          n + 8, n + 13);
      EXPECT_EQ(failed, c.leqHolds ? std::vector<size_t>{} : std::vector<size_t>{n + 12});
    }
    {
      ConstantsBoard board;
      VariableT A = board.var(c.A), B = board.var(c.B);
      const auto failed = board.run(
          [&](ProtoboardT& pb, const Constants&) { return RequireLtGadget(pb, A, B, n, "lt"); },
          n + 8, n + 13);
      EXPECT_EQ(failed, c.ltHolds ? std::vector<size_t>{} : std::vector<size_t>{n + 12});
    }
  }
}

// For n = 32, 2^32 + 2^33 - 0 needs 34 bits, while 2^32 - 2^33 and 2^32 + 7 - 2^40 are negative
// and wrap to huge field elements. The gadget must not throw, but some constraint must fail.
TEST_F(ComparisonGadgets, ComparisonWhoseDifferenceNeedsMoreBitsIsNotSatisfied) {
  // 2^n + B - A must fit n + 1 bits; these differences do not.
  const std::vector<std::pair<FieldT, FieldT>> cases = {{FieldT::zero(), pow2(33)},
                                                        {pow2(33), FieldT::zero()},
                                                        {pow2(40), FieldT(7)}};
  for (const auto& c : cases) {
    ConstantsBoard board;
    VariableT A = board.var(c.first), B = board.var(c.second);
    std::vector<size_t> failed;
    EXPECT_NO_THROW(failed = board.run(
                        [&](ProtoboardT& pb, const Constants&) { return LeqGadget(pb, A, B, 32, "leq"); },
                        40, 44));
    EXPECT_FALSE(failed.empty());
  }
}

TEST_F(ComparisonGadgets, RequireAccuracyBoundsTheValueFromBothSides) {
  const Accuracy accuracy = {995, 1000};
  const size_t n = 96;
  // Constraint positions: range check n + 1, value <= exact n + 13, the two
  // products, then exact * num <= value * den over n + 32 bits.
  const size_t valueLeqExactFinal = (n + 1) + (n + 12);
  // 97 + 109 + 2 + 140 = 348, the last of the 3n + 61 = 349 constraints.
  const size_t productsFinal = (n + 1) + (n + 13) + 2 + (n + 32 + 12);
  struct Case {
    long value;
    std::vector<size_t> failing;
  };
  // With accuracy 995/1000 and exact 1000, 994 fails the products check, 1000 * 995 = 995000 > 994
  // * 1000 = 994000, while 995 gives equality and passes. 1001 exceeds exact and fails value <=
  // exact.
  const std::vector<Case> cases = {{995, {}},
                                   {996, {}},
                                   {1000, {}},
                                   {994, {productsFinal}},
                                   {1001, {valueLeqExactFinal}}};
  for (const auto& c : cases) {
    ConstantsBoard board;
    VariableT value = board.var(c.value), exact = board.var(1000);
    EXPECT_EQ(board.run(
                  [&](ProtoboardT& pb, const Constants&) {
                    return RequireAccuracyGadget(pb, value, exact, accuracy, n, "accuracy");
                  },
                  3 * n + 50, 3 * n + 61),
              c.failing)
        << c.value;
  }
}

TEST_F(ComparisonGadgets, RequireAccuracyAcceptsTheDecodedFloatsOfBothEncodings) {
  struct Case {
    FloatEncoding encoding;
    Accuracy accuracy;
    long exact;
  };
  // The worst cases: just above a power of ten the mantissa loses the most.
  const std::vector<Case> cases = {{Float16Encoding, Float16Accuracy, 20499},
                                   {Float16Encoding, Float16Accuracy, 2049},
                                   {Float24Encoding, Float24Accuracy, 5242899},
                                   {Float24Encoding, Float24Accuracy, 524289}};
  for (const auto& c : cases) {
    // The code's low m bits are the mantissa and the bits above them the exponent; the value is
    // mantissa * 10^exponent, decoded in plain integers here and checked against the exact value
    // in the circuit.
    const uint32_t code = toFloat(BigInt(static_cast<long long>(c.exact)), c.encoding);
    const uint32_t m = c.encoding.numBitsMantissa;
    long decoded = static_cast<long>(code & ((1u << m) - 1));
    for (uint32_t e = 0; e < (code >> m); ++e) decoded *= 10;
    ConstantsBoard board;
    VariableT value = board.var(decoded), exact = board.var(c.exact);
    EXPECT_TRUE(board
                    .run(
                        [&](ProtoboardT& pb, const Constants&) {
                          return RequireAccuracyGadget(pb, value, exact, c.accuracy, 96, "acc");
                        },
                        3 * 96 + 50, 3 * 96 + 61)
                    .empty())
        << c.exact << " decodes to " << decoded;
  }
}

// At 220 bits construction succeeds, and at 221 it throws std::logic_error before any constraint
// is built.
TEST_F(ComparisonGadgets, RequireAccuracyWidthPlusProductBitsMustFitTheField) {
  VariableT value = var(1), exact = var(1);
  EXPECT_NO_THROW(RequireAccuracyGadget(pb, value, exact, Float16Accuracy, 220, "acc"));
  EXPECT_THROW(RequireAccuracyGadget(pb, value, exact, Float16Accuracy, 221, "acc"),
               std::logic_error);
}

}  // namespace
}  // namespace testing
}  // namespace oxel
