// Light constraints, the coefficient table and the satisfaction check.

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <random>
#include <thread>

#include "libsnark/gadgetlib1/protoboard.hpp"
#include "snark/curve/field.hpp"

using ethsnarks::FieldT;
using Board = libsnark::protoboard<FieldT>;
using Table = libsnark::ConstantStorage<FieldT>;
using libsnark::linear_combination;
using libsnark::pb_variable;
using libsnark::pb_variable_array;
using libsnark::r1cs_constraint;

namespace {

// Initialises the curve parameters once for the whole suite, before any FieldT value is built by
// the tests below.
class LightConstraintTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { libff::init_mcl_bn128_params(); }
};

// A value no other test interns: the table is process-wide.
FieldT fresh_value(std::uint64_t tag) {
    // The counter is static and atomic, so calls from any thread each take a different value. The
    // first call with tag 1 gives the large constant times 1 plus 1 << 20, that is plus 1048576.
    // Repeated calls with the same tag therefore differ.
    static std::atomic<std::uint64_t> counter{1};
    return FieldT("987654321987654321987654321") * FieldT(long(tag)) + FieldT(long(counter++ << 20));
}

// Maps every master index i > 0 to i + shift and counts its calls.
struct ShiftTranslator final : libsnark::ITranslator {
    // Added to every nonzero master index. Index 0 is left alone because it stands for the
    // constant one.
    std::uint32_t shift;
    // Mutable because translate is const. The satisfaction test reads this counter to prove that
    // each constraint was evaluated.
    mutable std::atomic<std::size_t> calls{0};
    int swaps = 0;
    explicit ShiftTranslator(std::uint32_t shift) : shift(shift) {}
    // With shift 14, index 3 becomes 17 and index 0 stays 0.
    std::uint32_t translate(std::uint32_t i) const override {
        ++calls;
        return i == 0 ? 0 : i + shift;
    }
    // Only counts. The test checks that an instance forwards its swap here instead of changing the
    // master.
    void swapAB() override { ++swaps; }
};

// The table is a process-wide singleton whose entry 0 is one and entry 1 is zero. Constraints
// whose coefficients are only 1, 0 and -1 can grow it by at most the single value -1.
TEST_F(LightConstraintTest, TableStartsWithOneAndZero) {
    Table& table = Table::getInstance();
    EXPECT_EQ(&table, &Table::getInstance());
    EXPECT_EQ(table[0], FieldT::one());
    EXPECT_EQ(table[1], FieldT::zero());
    EXPECT_EQ(table.findOrAppend(FieldT::one()), 0u);
    EXPECT_EQ(table.findOrAppend(FieldT::zero()), 1u);

    const std::size_t before = table.size();
    Board pb;
    pb_variable<FieldT> x;
    x.allocate(pb);
    // 1 - x gives coefficient 1 on ONE and -1 on x, and C is the constant 0.
    pb.add_r1cs_constraint(r1cs_constraint<FieldT>(x, 1 - x, 0));  // coefficients 1, -1 and 0
    pb.add_r1cs_constraint(r1cs_constraint<FieldT>(x, x, x));
    const std::size_t after_minus_one = table.size();
    // Other tests in the process may already have interned -1, so the size can grow by one or stay
    // the same.
    EXPECT_LE(after_minus_one, before + 1);  // -1 may be new, nothing else
    // Only one and zero appear as coefficients here, so the size must stay unchanged.
    pb.add_r1cs_constraint(r1cs_constraint<FieldT>(x * FieldT::one(), ONE, linear_combination<FieldT>(x) * 0));
    EXPECT_EQ(table.size(), after_minus_one);
}

// findOrAppend returns the current size for a new value, returns the same position again on a
// repeat, and stores the value only once.
TEST_F(LightConstraintTest, NewCoefficientGetsTheNextPosition) {
    Table& table = Table::getInstance();
    const FieldT value = fresh_value(1);
    const std::size_t size = table.size();
    EXPECT_EQ(table.findOrAppend(value), size);
    EXPECT_EQ(table.findOrAppend(value), size);
    EXPECT_EQ(table.size(), size + 1);
    EXPECT_EQ(table[std::uint32_t(size)], value);
    // snapshot returns a copy of the table. The test checks that the copy holds both the new value
    // at its position and one at 0.
    const std::vector<FieldT> copy = table.snapshot();
    ASSERT_GE(copy.size(), size + 1);
    EXPECT_EQ(copy[size], value);
    EXPECT_EQ(copy[0], FieldT::one());
}

// Terms are stored in the order given: the duplicate y is not merged and the zero coefficient is
// not dropped.
TEST_F(LightConstraintTest, TermsAreKeptAsGiven) {
    Board pb;
    pb_variable<FieldT> x, y;
    x.allocate(pb);
    y.allocate(pb);
    linear_combination<FieldT> a;
    a.add_term(y, 3);
    a.add_term(x, 0);
    a.add_term(y, 4);
    a.add_term(ONE, 7);
    pb.add_r1cs_constraint(r1cs_constraint<FieldT>(a, ONE, x));
    const auto light = pb.constraint_system.constraints[0]->getA();
    ASSERT_EQ(light.terms.size(), 4u);
    const Table& table = Table::getInstance();
    EXPECT_EQ(light.terms[0].index, y.index);
    EXPECT_EQ(table[light.terms[0].coeff_index], FieldT(3));
    EXPECT_EQ(light.terms[1].index, x.index);
    // Entry 1 of the table is zero, so the zero coefficient maps straight to position 1.
    EXPECT_EQ(light.terms[1].coeff_index, 1u);  // zero coefficient kept
    EXPECT_EQ(light.terms[2].index, y.index);
    EXPECT_EQ(table[light.terms[2].coeff_index], FieldT(4));
    // ONE is variable index 0.
    EXPECT_EQ(light.terms[3].index, 0u);

    // The constant term reads its coefficient, never entry 0 of the assignment.
    std::vector<FieldT> w = {FieldT(1000), FieldT(2), FieldT(5)};
    // Entry 0 of w is 1000 on purpose. With y = 5 and x = 2, the result is 3·5 + 0·2 + 4·5 + 7 =
    // 42. Reading w[0] for the constant term would give 7000 instead.
    EXPECT_EQ(pb.constraint_system.constraints[0]->evaluateA(w), FieldT(3 * 5 + 4 * 5 + 7));
}

// 50 random constraints are each checked against the full linear-combination evaluation, over
// three random assignments.
TEST_F(LightConstraintTest, LightEvaluationEqualsFullEvaluation) {
    std::mt19937_64 rng(11);
    Board pb;
    pb_variable_array<FieldT> vars;
    vars.allocate(pb, 20);
    std::vector<r1cs_constraint<FieldT>> full;
    for (int i = 0; i < 50; ++i) {
        linear_combination<FieldT> lcs[3];
        for (auto& lc : lcs) {
            // Between 0 and 5 terms, so some combinations are empty.
            const int terms = int(rng() % 6);
            // Indices 0..20 cover ONE plus the 20 allocated variables. A third of the coefficients
            // are 0..4, which hits the zero and one entries. The rest are large products.
            for (int k = 0; k < terms; ++k)
                lc.add_term(pb_variable<FieldT>(std::uint32_t(rng() % 21)),
                            rng() % 3 == 0 ? FieldT(long(rng() % 5)) : FieldT(long(rng() >> 2)) * FieldT(long(rng() >> 2)));
        }
        full.emplace_back(lcs[0], lcs[1], lcs[2]);
        pb.add_r1cs_constraint(full.back());
    }
    for (int round = 0; round < 3; ++round) {
        // Index 0 is skipped, so the constant stays one.
        for (std::size_t v = 1; v < pb.values.size(); ++v) pb.values[v] = FieldT(long(rng() >> 2));
        for (std::size_t i = 0; i < full.size(); ++i) {
            const auto& light = *pb.constraint_system.constraints[i];
            EXPECT_EQ(light.evaluateA(pb.values), full[i].a.evaluate(pb.values));
            EXPECT_EQ(light.evaluateB(pb.values), full[i].b.evaluate(pb.values));
            EXPECT_EQ(light.evaluateC(pb.values), full[i].c.evaluate(pb.values));
        }
    }
}

// An instance reads the master's terms, renames each index through the translator, and keeps the
// coefficient positions. swapAB goes to the translator only.
TEST_F(LightConstraintTest, InstanceTranslatesIndicesAndForwardsSwap) {
    Board master_pb;
    pb_variable_array<FieldT> vars;
    vars.allocate(master_pb, 3);
    const FieldT coeff = fresh_value(2);
    master_pb.add_r1cs_constraint(r1cs_constraint<FieldT>(vars[2] * coeff + 1, vars[0], vars[1]));
    // The board stores constraints through a base pointer; this test relies on entry 0 being a
    // light constraint.
    auto* master = static_cast<libsnark::r1cs_constraint_light<FieldT>*>(master_pb.constraint_system.constraints[0].get());

    // The master variables take indices 1..3, so vars[2] is index 3 and maps to 17, and vars[0]
    // maps to 15.
    ShiftTranslator translator(14);  // 3 -> 17
    libsnark::r1cs_constraint_light_instance<FieldT> instance(master, &translator);
    const auto a = instance.getA();
    ASSERT_EQ(a.terms.size(), 2u);
    EXPECT_EQ(a.terms[0].index, 0u);
    EXPECT_EQ(a.terms[1].index, 17u);
    // The coefficient is not interned again: the instance shares the master's table position.
    EXPECT_EQ(a.terms[1].coeff_index, master->a.terms[1].coeff_index);

    // w is zero at index 0, yet A still yields coeff·2 + 1, because the constant term reads its
    // coefficient and not w[0].
    std::vector<FieldT> w(18, FieldT::zero());
    w[17] = FieldT(2);
    w[15] = FieldT(3);
    EXPECT_EQ(instance.evaluateA(w), coeff * FieldT(2) + FieldT::one());
    EXPECT_EQ(instance.evaluateB(w), FieldT(3));

    // The swap reaches the translator. The master's B keeps its single term.
    instance.swapAB();
    EXPECT_EQ(translator.swaps, 1);
    EXPECT_EQ(master->b.terms.size(), 1u);  // the master itself is untouched
    // Swapping the master itself moves the two-term A into B.
    master->swapAB();
    EXPECT_EQ(master->a.terms.size(), 1u);
    EXPECT_EQ(master->b.terms.size(), 2u);
}

// 2000 instances of one master constraint x·y = z, each shifted by 3i onto its own three
// variables.
TEST_F(LightConstraintTest, SatisfactionChecksEveryConstraint) {
    Board master_pb;
    pb_variable_array<FieldT> vars;
    vars.allocate(master_pb, 3);
    master_pb.add_r1cs_constraint(r1cs_constraint<FieldT>(vars[0], vars[1], vars[2]));
    auto* master = static_cast<libsnark::r1cs_constraint_light<FieldT>*>(master_pb.constraint_system.constraints[0].get());

    const int count = 2000;
    Board pb;
    pb_variable_array<FieldT> own;
    // own[3i] has index 3i + 1, which is where shift 3i sends master index 1.
    own.allocate(pb, 3 * count);
    ShiftTranslator translator(0);
    // A deque keeps earlier elements in place when emplace_back grows it, so each instance's
    // pointer to &shifts.back() stays valid.
    std::deque<ShiftTranslator> shifts;
    for (int i = 0; i < count; ++i) {
        shifts.emplace_back(std::uint32_t(3 * i));
        pb.constraint_system.add_constraint(
            std::make_unique<libsnark::r1cs_constraint_light_instance<FieldT>>(master, &shifts.back()));
        // The witness is (i + 2)·(i + 3) = z for each copy, so every instance holds.
        pb.val(own[3 * i]) = FieldT(i + 2);
        pb.val(own[3 * i + 1]) = FieldT(i + 3);
        pb.val(own[3 * i + 2]) = FieldT(i + 2) * FieldT(i + 3);
    }
    EXPECT_TRUE(pb.is_satisfied());
    // Breaks only copy 777's z.
    pb.val(own[3 * 777 + 2]) += FieldT::one();
    for (auto& s : shifts) s.calls = 0;
    EXPECT_FALSE(pb.is_satisfied());
    // Each instance has one term in each of A, B and C, so 3 translate calls mean it was
    // evaluated. Every copy reaches 3, which shows the check does not stop at the first failure.
    for (const auto& s : shifts) EXPECT_EQ(s.calls, 3u);  // every constraint, even after the failure
    // first_unsatisfied gives the position of the broken constraint.
    EXPECT_EQ(pb.constraint_system.first_unsatisfied(pb.values), 777);

    // A board with no constraints counts as satisfied.
    Board empty;
    EXPECT_TRUE(empty.is_satisfied());
}

// Appends from several threads while readers hold references to entries:
// entries never move and every value is stored once.
TEST_F(LightConstraintTest, TableEntriesStayPutWhileOthersAppend) {
    Table& table = Table::getInstance();
    const FieldT anchor = fresh_value(3);
    const std::uint32_t anchor_position = table.findOrAppend(anchor);
    // A reference taken before the appends. The reader thread compares it against the anchor value
    // throughout.
    const FieldT& held = table[anchor_position];

    const int writers = 4, values_per_writer = 5000;
    std::vector<std::vector<FieldT>> values(writers);
    for (int w = 0; w < writers; ++w)
        for (int i = 0; i < values_per_writer; ++i) values[w].push_back(fresh_value(100 + std::uint64_t(w)));
    // Every writer appends this value midway. All of them must get the same position.
    const FieldT shared = fresh_value(4);

    std::vector<std::vector<std::uint32_t>> positions(writers);
    std::vector<std::uint32_t> shared_positions(writers);
    std::atomic<bool> done{false};
    std::atomic<int> reader_errors{0};
    std::thread reader([&] {
        while (!done) {
            // Checks both the held reference and a fresh lookup, so a moved entry or a torn read
            // counts as an error.
            if (!(held == anchor) || !(table[anchor_position] == anchor)) ++reader_errors;
            // Reads the newest entry while writers may be appending past it.
            const std::size_t size = table.size();
            (void)table[std::uint32_t(size - 1)];
        }
    });
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < values_per_writer; ++i) {
                positions[w].push_back(table.findOrAppend(values[w][i]));
                // At i = 2500 each writer interns the shared value among its own values.
                if (i == values_per_writer / 2) shared_positions[w] = table.findOrAppend(shared);
            }
        });
    }
    for (auto& t : threads) t.join();
    done = true;
    reader.join();

    EXPECT_EQ(reader_errors, 0);
    EXPECT_TRUE(held == anchor);
    // One position for the shared value across all writers, which shows it was stored once.
    for (int w = 1; w < writers; ++w) EXPECT_EQ(shared_positions[w], shared_positions[0]);
    // Each position returned during the race still reads back its own value.
    for (int w = 0; w < writers; ++w)
        for (int i = 0; i < values_per_writer; ++i) ASSERT_EQ(table[positions[w][i]], values[w][i]);
}

}  // namespace
