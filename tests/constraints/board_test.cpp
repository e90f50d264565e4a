// The board: allocation, values, input sizes, per-thread value mode.

#include <gtest/gtest.h>

#include <thread>

#include "libsnark/gadgetlib1/gadget.hpp"
#include "libsnark/gadgetlib1/protoboard.hpp"
#include "snark/curve/field.hpp"

using ethsnarks::FieldT;
using Board = libsnark::protoboard<FieldT>;
using libsnark::pb_variable;

namespace {

// Fixture whose SetUpTestSuite runs once before any test of the suite, so the curve parameters
// behind FieldT are set before any field value is made.
class BoardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { libff::init_mcl_bn128_params(); }
};

// Index 0 holds the constant one and is not counted by num_variables, so the first free variable
// index is 1 and an empty board is trivially satisfied.
TEST_F(BoardTest, NewBoardHoldsOnlyTheConstantOne) {
    Board pb;
    EXPECT_EQ(pb.num_variables(), 0u);
    ASSERT_EQ(pb.values.size(), 1u);
    EXPECT_EQ(pb.values[0], FieldT::one());
    EXPECT_EQ(pb.val(libsnark::pb_variable<FieldT>(0)), FieldT::one());
    EXPECT_EQ(pb.num_constraints(), 0u);
    EXPECT_EQ(pb.next_free_var, 1u);
    EXPECT_EQ(pb.next_free_lc, 0u);
    EXPECT_TRUE(pb.is_satisfied());
}

// Indices are handed out in order of allocation: a=1, b=2, then arr takes 3..5, five variables in
// all, and values grows to match next_free_var.
TEST_F(BoardTest, AllocationKeepsTheInvariants) {
    Board pb;
    libsnark::pb_variable<FieldT> a, b;
    a.allocate(pb, "a");
    b.allocate(pb, "b");
    EXPECT_EQ(a.index, 1u);
    EXPECT_EQ(b.index, 2u);
    EXPECT_EQ(pb.val(a), FieldT::zero());
    EXPECT_EQ(pb.constraint_system.auxiliary_input_size, 2u);

    // set_input_sizes(1) moves the first allocated variable (a) from auxiliary to primary; the two
    // sizes still add up to num_variables.
    pb.set_input_sizes(1);
    EXPECT_EQ(pb.constraint_system.primary_input_size, 1u);
    EXPECT_EQ(pb.constraint_system.auxiliary_input_size, 1u);

    libsnark::pb_variable_array<FieldT> arr;
    arr.allocate(pb, 3, "arr");
    EXPECT_EQ(arr[0].index, 3u);
    EXPECT_EQ(arr[2].index, 5u);
    EXPECT_EQ(pb.values.size(), pb.next_free_var);
    EXPECT_EQ(pb.num_variables(), 5u);
    EXPECT_EQ(pb.constraint_system.primary_input_size + pb.constraint_system.auxiliary_input_size,
              pb.num_variables());

    pb.val(a) = FieldT(7);
    pb.val(b) = FieldT(9);
    // primary_input holds only a's value, while auxiliary_input holds b and the three array
    // entries.
    EXPECT_EQ(pb.primary_input(), std::vector<FieldT>({FieldT(7)}));
    EXPECT_EQ(pb.auxiliary_input().size(), 4u);
    // The full assignment is the values vector itself, not a copy.
    EXPECT_EQ(&pb.full_variable_assignment(), &pb.values);
}

TEST_F(BoardTest, BitArraysAreLeastSignificantFirst) {
    Board pb;
    libsnark::pb_variable_array<FieldT> bits;
    bits.allocate(pb, 8, "bits");
    // 0b10110001 is 177; bit i goes to bits[i], so the lowest bit comes first and reading the bits
    // back rebuilds 177.
    bits.fill_with_bits_of_ulong(pb, 0b10110001);
    const std::vector<bool> expected = {true, false, false, false, true, true, false, true};
    EXPECT_EQ(bits.get_bits(pb), expected);
    EXPECT_EQ(bits.get_field_element_from_bits(pb), FieldT(0b10110001));

    bits.fill_with_bits(pb, std::vector<bool>(8, false));
    EXPECT_EQ(bits.get_field_element_from_bits(pb), FieldT::zero());
    bits.fill_with_field_elements(pb, std::vector<FieldT>(8, FieldT(5)));
    EXPECT_EQ(bits.get_vals(pb), std::vector<FieldT>(8, FieldT(5)));
    // Every entry now holds 5, which is not a bit, so get_bits throws.
    EXPECT_THROW(bits.get_bits(pb), std::logic_error);
}

TEST_F(BoardTest, LinearCombinationSlotsAndVariables) {
    Board pb;
    libsnark::pb_variable<FieldT> x;
    x.allocate(pb);
    pb.val(x) = FieldT(3);

    libsnark::pb_linear_combination<FieldT> of_var(x);
    EXPECT_EQ(pb.lc_val(of_var), FieldT(3));
    // ONE names index 0, so this combination reads the constant one.
    libsnark::pb_linear_combination<FieldT> of_one(ONE);
    EXPECT_EQ(pb.lc_val(of_one), FieldT::one());

    // assign takes the first free combination slot (index 0); evaluate stores 3*2+5 = 11 there.
    libsnark::pb_linear_combination<FieldT> slot;
    slot.assign(pb, x * 2 + 5);
    EXPECT_EQ(slot.index, 0u);
    EXPECT_EQ(pb.lc_values.size(), pb.next_free_lc);
    slot.evaluate(pb);
    EXPECT_EQ(pb.lc_val(slot), FieldT(11));
}

// Terms are kept sorted by index with equal indices merged: the constant -4 sits at index 0, y at
// 1, and x's 2 and 5 add to 7 at index 3.
TEST_F(BoardTest, CombinationOperatorsMergeSortedTerms) {
    using libsnark::linear_combination;
    libsnark::pb_variable<FieldT> x(3), y(1);
    const linear_combination<FieldT> lc = x * 2 + y + x * 5 - 4;
    ASSERT_EQ(lc.terms.size(), 3u);
    EXPECT_EQ(lc.terms[0].index, 0u);
    EXPECT_EQ(lc.terms[0].coeff, -FieldT(4));
    EXPECT_EQ(lc.terms[1].index, 1u);
    EXPECT_EQ(lc.terms[2].index, 3u);
    EXPECT_EQ(lc.terms[2].coeff, FieldT(7));

    // Index 0 evaluates as one, not w[0] = 99; y reads w[1] = 10 and x reads w[3] = 100, giving 10
    // + 700 - 4 = 706.
    std::vector<FieldT> w = {FieldT(99), FieldT(10), FieldT::zero(), FieldT(100)};
    EXPECT_EQ(lc.evaluate(w), FieldT(10 + 700 - 4));
    EXPECT_EQ((1 - lc).evaluate(w), FieldT(1) - FieldT(706));
}

// The assertion report goes to the log (standard output); the exit status is 1.
TEST_F(BoardTest, BrokenIndexEndsTheProcess) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // In the threadsafe style each EXPECT_EXIT reruns the test in a child, which must exit with
    // status 1.
    Board pb;
    // The empty board has no variable 1, the slot index points at no combination value, and two
    // primary inputs exceed the one allocated variable.
    EXPECT_EXIT(pb.val(libsnark::pb_variable<FieldT>(1)), ::testing::ExitedWithCode(1), "");
    libsnark::pb_linear_combination<FieldT> slot;
    slot.index = 0;
    EXPECT_EXIT(pb.lc_val(slot), ::testing::ExitedWithCode(1), "");
    libsnark::pb_variable<FieldT> v;
    v.allocate(pb);
    EXPECT_EXIT(pb.set_input_sizes(2), ::testing::ExitedWithCode(1), "");
}

TEST_F(BoardTest, PerThreadValuesAreSeparate) {
    Board big, small;
    libsnark::pb_variable_array<FieldT> big_vars, small_vars;
    big_vars.allocate(big, 10);
    small_vars.allocate(small, 3);
    // With thread values on, val reads and writes a per-thread vector, leaving values at zero.
    big.use_thread_values = true;
    small.use_thread_values = true;

    big.val(big_vars[9]) = FieldT(42);
    small.val(small_vars[0]) = FieldT(5);
    EXPECT_EQ(big.values[10], FieldT::zero());
    EXPECT_EQ(small.values[1], FieldT::zero());
    EXPECT_EQ(big.val(ONE), FieldT::one());

    // The other thread starts with its own zeroed vector, and its write never reaches the main
    // thread's copy.
    std::thread other([&] {
        EXPECT_EQ(big.val(big_vars[9]), FieldT::zero());
        EXPECT_EQ(small.val(small_vars[0]), FieldT::zero());
        EXPECT_EQ(small.val(ONE), FieldT::one());
        big.val(big_vars[9]) = FieldT(1);
    });
    other.join();
    EXPECT_EQ(big.val(big_vars[9]), FieldT(42));
    // One vector serves every per-thread board of a thread: the smaller board
    // reads its own index range of it.
    EXPECT_EQ(small.val(small_vars[0]), FieldT(5));
    // The shared vector must cover the largest board: 10 variables plus the constant.
    EXPECT_GE(Board::thread_values.size(), 11u);
}

}  // namespace
