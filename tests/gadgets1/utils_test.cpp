// Rearranging arrays of board variables and forcing two variables equal.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "board_fixture.hpp"

namespace oxel {
namespace testing {
namespace {

// Wraps each index in a VariableT in list order, so arrays can be built directly from plain
// integer lists.
VariableArrayT indices(const std::vector<uint32_t>& list) {
  VariableArrayT array;
  for (uint32_t i : list) array.emplace_back(VariableT(i));
  return array;
}

// Reads each variable's index back in array order, so results compare as integer vectors and a
// failing expectation prints the indices.
std::vector<uint32_t> indicesOf(const VariableArrayT& array) {
  std::vector<uint32_t> list;
  for (const auto& v : array) list.push_back(v.index);
  return list;
}

TEST(BitArrays, FlattenReverseReversesEachArrayInListOrder) {
  struct Case {
    std::vector<std::vector<uint32_t>> arrays;
    std::vector<uint32_t> result;
  };
  // Each array is reversed where it stands, and the arrays keep their list order: {1,2,3},{4,5}
  // gives 3,2,1,5,4, not the 5,4,3,2,1 of reversing the concatenation. Empty arrays add nothing,
  // so an empty list and a list of two empties both give an empty result.
  const std::vector<Case> cases = {
      {{}, {}},
      {{{}, {}}, {}},
      {{{1, 2, 3}, {4, 5}}, {3, 2, 1, 5, 4}},
      {{{1, 2}, {}, {3, 4}}, {2, 1, 4, 3}},
      {{{7}}, {7}},
  };
  for (const auto& c : cases) {
    std::vector<VariableArrayT> arrays;
    for (const auto& a : c.arrays) arrays.push_back(indices(a));
    EXPECT_EQ(indicesOf(flattenReverse(arrays)), c.result);
  }
}

TEST(BitArrays, ReverseEqualsFlattenReverseOfOneArray) {
  const VariableArrayT array = indices({4, 8, 15, 16, 23, 42});
  EXPECT_EQ(indicesOf(reverse(array)), (std::vector<uint32_t>{42, 23, 16, 15, 8, 4}));
  EXPECT_EQ(indicesOf(reverse(array)), indicesOf(flattenReverse({array})));
  EXPECT_EQ(indicesOf(reverse(indices({9}))), std::vector<uint32_t>{9});
  EXPECT_TRUE(reverse(VariableArrayT()).empty());
}

// 254 = 2 × 127. Joining subArray(bits, 0, 127) and subArray(bits, 127, 127) must give back
// 1..254, so the second argument is a start offset and the third a length.
TEST(BitArrays, SubArrayHalvesCoverA254BitArrayOnce) {
  std::vector<uint32_t> all;
  for (uint32_t i = 1; i <= 254; ++i) all.push_back(i);
  const VariableArrayT bits = indices(all);
  const VariableArrayT low = subArray(bits, 0, 127);
  const VariableArrayT high = subArray(bits, 127, 127);
  ASSERT_EQ(low.size(), 127u);
  ASSERT_EQ(high.size(), 127u);
  std::vector<uint32_t> joined = indicesOf(low);
  const auto upper = indicesOf(high);
  joined.insert(joined.end(), upper.begin(), upper.end());
  EXPECT_EQ(joined, all);
}

TEST(BitArrays, SubArrayBeyondTheEndIsRejected) {
  const VariableArrayT bits = indices({1, 2, 3, 4});
  // Start 4 with length 0 ends exactly at the size 4 and is allowed, as is 1 + 3 = 4.
  EXPECT_NO_THROW(subArray(bits, 4, 0));
  EXPECT_NO_THROW(subArray(bits, 1, 3));
  // 2 + 3 = 5 passes the size 4, so this is refused.
  EXPECT_THROW(subArray(bits, 2, 3), std::logic_error);
  // Summed in 32-bit unsigned arithmetic, 0xFFFFFFFF + 2 wraps to 1, which is below the size. This
  // case expects rejection even then.
  EXPECT_THROW(subArray(bits, 0xFFFFFFFFu, 2), std::logic_error);
}

class RequireEqualTest : public BoardTest {};

// requireEqual writes A × (variable 0, the board's constant one) = B. Both sides are given the
// value 3, so the one constraint holds. Setting B to 4 makes constraint 0 the only failing one.
TEST_F(RequireEqualTest, AddsOneConstraintWithTheFirstVariableOnTheASide) {
  VariableT A = var(3), B = var(3);
  requireEqual(pb, A, B, "equal");
  ASSERT_EQ(numConstraints(), 1u);
  const auto& constraint = *pb.constraint_system.constraints[0];
  ASSERT_EQ(constraint.getA().terms.size(), 1u);
  EXPECT_EQ(constraint.getA().terms[0].index, A.index);
  ASSERT_EQ(constraint.getB().terms.size(), 1u);
  EXPECT_EQ(constraint.getB().terms[0].index, 0u);
  ASSERT_EQ(constraint.getC().terms.size(), 1u);
  EXPECT_EQ(constraint.getC().terms[0].index, B.index);
  EXPECT_TRUE(satisfied());
  pb.val(B) = FieldT(4);
  EXPECT_EQ(failing(), std::vector<size_t>{0});
}

}  // namespace
}  // namespace testing
}  // namespace oxel
