// Baby Jubjub point gadgets and lookups against the out-of-circuit curve.

#include <gmpxx.h>

#include "board_fixture.hpp"
#include "circuit/plain/field_int.hpp"
#include "circuit/plain/jubjub.hpp"
#include "ethsnarks/gadgets/field2bits_strict.hpp"
#include "ethsnarks/gadgets/lookup_1bit.hpp"
#include "ethsnarks/gadgets/lookup_2bit.hpp"
#include "ethsnarks/gadgets/lookup_3bit.hpp"
#include "ethsnarks/jubjub/adder.hpp"
#include "ethsnarks/jubjub/conditional_point.hpp"
#include "ethsnarks/jubjub/doubler.hpp"
#include "ethsnarks/jubjub/fixed_base_mul.hpp"
#include "ethsnarks/jubjub/scalarmult.hpp"
#include "ethsnarks/jubjub/validator.hpp"

namespace gadgets2_test {
namespace {

using ethsnarks::VariableArrayT;
using ethsnarks::VariableT;
using oxel::plain::JubjubCurve;
using oxel::plain::JubjubPoint;

class JubjubGadgetTest : public BoardTest {
protected:
    // Reads each bit with GMP, so scalars wider than 64 bits work. Bit i of k goes into variable
    // i, least significant first.
    VariableArrayT scalarBits(const mpz_class& k, size_t count) {
        VariableArrayT bits;
        bits.allocate(pb, count, "scalar");
        for (size_t i = 0; i < count; ++i) pb.val(bits[i]) = mpz_tstbit(k.get_mpz_t(), i) ? FieldT::one() : FieldT::zero();
        return bits;
    }

    JubjubPoint valueOf(const VariableT& x, const VariableT& y) const { return {pb.val(x), pb.val(y)}; }

    ethsnarks::jubjub::Params params;
    const JubjubCurve& curve = JubjubCurve::babyJubjub();
};

TEST_F(JubjubGadgetTest, DefaultParamsAreBabyJubjub) {
    // Default-constructed params match the plain curve's coefficients and base point.
    EXPECT_EQ(params.a, curve.a());
    EXPECT_EQ(params.d, curve.d());
    EXPECT_EQ(params.Gx, curve.base().x);
    EXPECT_EQ(params.Gy, curve.base().y);
}

TEST_F(JubjubGadgetTest, AdderAndDoublerMatchThePlainCurve) {
    // p = 5G and q = 9G: two distinct points, neither the identity.
    const JubjubPoint p = curve.mul(curve.base(), 5), q = curve.mul(curve.base(), 9);
    const VariableT px = variable(p.x), py = variable(p.y), qx = variable(q.x), qy = variable(q.y);

    size_t vars = pb.num_variables();
    ethsnarks::jubjub::PointAdder adder(pb, params, px, py, qx, qy, "adder");
    // The adder allocates 7 variables and later 7 constraints. The doubler allocates 6 and adds 6
    // constraints (13 − 7).
    EXPECT_EQ(pb.num_variables() - vars, 7u);
    vars = pb.num_variables();
    ethsnarks::jubjub::PointDoubler doubler(pb, params, px, py, "doubler");
    EXPECT_EQ(pb.num_variables() - vars, 6u);

    adder.generate_r1cs_constraints();
    EXPECT_EQ(pb.num_constraints(), 7u);
    doubler.generate_r1cs_constraints();
    EXPECT_EQ(pb.num_constraints(), 13u);
    adder.generate_r1cs_witness();
    doubler.generate_r1cs_witness();
    EXPECT_EQ(valueOf(adder.result_x(), adder.result_y()), curve.add(p, q));
    EXPECT_EQ(valueOf(doubler.result_x(), doubler.result_y()), curve.dbl(p));
    EXPECT_TRUE(pb.is_satisfied());

    pb.val(adder.result_y()) += FieldT::one();
    // The adder's constraints were generated first, at indices 0 to 6. A bumped result y breaks
    // only index 6, the adder's last constraint.
    EXPECT_EQ(unsatisfied(), std::vector<size_t>{6});
}

TEST_F(JubjubGadgetTest, ConditionalPointIsThePointOrTheIdentity) {
    const JubjubPoint p = curve.mul(curve.base(), 3);
    // Both bit values run on the same board, so the final check covers both gadgets.
    for (long bit : {0L, 1L}) {
        const VariableT b = variable(FieldT(bit));
        ethsnarks::jubjub::ConditionalPoint cond(pb, params, variable(p.x), variable(p.y), b, "cond");
        cond.generate_r1cs_constraints();
        cond.generate_r1cs_witness();
        EXPECT_EQ(valueOf(cond.result_x(), cond.result_y()), bit ? p : JubjubCurve::identity());
    }
    EXPECT_TRUE(pb.is_satisfied());
}

TEST_F(JubjubGadgetTest, ValidatorAcceptsLargeOrderCurvePointsOnly) {
    const auto orderTwo = JubjubPoint{FieldT::zero(), -FieldT::one()};
    // fromY returns an optional, dereferenced here. The test relies on y = 7 giving a point.
    const auto full = *curve.fromY(FieldT(7));
    struct Case {
        const char* name;
        JubjubPoint point;
        bool valid;
    } cases[] = {
        {"base point", curve.base(), true},
        {"point of full order", full, true},
        {"identity", JubjubCurve::identity(), false},
        {"order two", orderTwo, false},
        {"order dividing 8", curve.mul(full, curve.subgroupOrder()), false},
        {"off the curve", {curve.base().x, curve.base().y + FieldT::one()}, false},
    };
    for (const Case& c : cases) {
        // A fresh board per case makes the counts absolute: 2 inputs plus 22 validator variables,
        // and 25 constraints.
        Board board;
        VariableT x, y;
        x.allocate(board, "x");
        y.allocate(board, "y");
        board.val(x) = c.point.x;
        board.val(y) = c.point.y;
        ethsnarks::jubjub::PointValidator validator(board, params, x, y, "validator");
        EXPECT_EQ(board.num_variables(), 2u + 22u);
        validator.generate_r1cs_constraints();
        EXPECT_EQ(board.num_constraints(), 25u);
        validator.generate_r1cs_witness();
        EXPECT_EQ(board.is_satisfied(), c.valid) << c.name;
    }
}

TEST_F(JubjubGadgetTest, FixedBaseMulMatchesThePlainCurve) {
    // The scalars include 0, 1, the subgroup order minus one, and the field modulus minus one. The
    // last exceeds the subgroup order, so the plain multiplication decides the expected point.
    for (const mpz_class& k : std::vector<mpz_class>{mpz_class(0), mpz_class(1), mpz_class(123456789), JubjubCurve::babyJubjub().subgroupOrder() - 1,
                               oxel::plain::field_modulus() - 1}) {
        Board board;
        VariableArrayT bits;
        bits.allocate(board, 254, "scalar");
        for (size_t i = 0; i < 254; ++i) board.val(bits[i]) = mpz_tstbit(k.get_mpz_t(), i) ? FieldT::one() : FieldT::zero();
        ethsnarks::jubjub::fixed_base_mul mul(board, params, params.Gx, params.Gy, bits, "mul");
        // 254 scalar bits, plus 126 additions at 7 variables each, the same 7 counted for
        // PointAdder above.
        EXPECT_EQ(board.num_variables(), 254u + 254u + 126u * 7u);
        mul.generate_r1cs_constraints();
        // The extra 126 × 7 matches 7 constraints per addition, as counted for the adder above.
        EXPECT_EQ(board.num_constraints(), 254u + 126u * 7u);
        mul.generate_r1cs_witness();
        EXPECT_EQ(JubjubPoint({board.val(mul.result_x()), board.val(mul.result_y())}), curve.mul(curve.base(), k))
            << k.get_str();
        EXPECT_TRUE(board.is_satisfied()) << k.get_str();
    }
}

TEST_F(JubjubGadgetTest, FixedBaseMulNeedsAnEvenNumberOfBits) {
    // Three bits are refused at construction, so the gadget takes an even number of bits.
    EXPECT_THROW(ethsnarks::jubjub::fixed_base_mul(pb, params, params.Gx, params.Gy, scalarBits(5, 3), "mul"),
                 std::logic_error);
    // Two bits holding 3 give 3G. Only the witness is generated; no constraints are made.
    ethsnarks::jubjub::fixed_base_mul two(pb, params, params.Gx, params.Gy, scalarBits(3, 2), "mul");
    two.generate_r1cs_witness();
    EXPECT_EQ(valueOf(two.result_x(), two.result_y()), curve.mul(curve.base(), 3));
}

TEST_F(JubjubGadgetTest, ScalarMultMatchesThePlainCurve) {
    const JubjubPoint p = curve.mul(curve.base(), 77);
    const VariableT px = variable(p.x), py = variable(p.y);
    // The scalar has 40 decimal digits, too wide for 64 bits, so scalarBits is used rather than
    // bitsOf.
    const mpz_class k("9876543210987654321098765432109876543210");
    const VariableArrayT bits = scalarBits(k, 254);
    const size_t vars = pb.num_variables();
    ethsnarks::jubjub::ScalarMult mult(pb, params, px, py, bits, "mult");
    // Both counts are 2 plus 15 per step for 253 = 254 − 1 steps.
    EXPECT_EQ(pb.num_variables() - vars, 2u + 15u * 253u);
    mult.generate_r1cs_constraints();
    EXPECT_EQ(pb.num_constraints(), 2u + 15u * 253u);
    mult.generate_r1cs_witness();
    EXPECT_EQ(valueOf(mult.result_x(), mult.result_y()), curve.mul(p, k));
    EXPECT_TRUE(pb.is_satisfied());
    // A one-bit scalar is refused at construction.
    EXPECT_THROW(ethsnarks::jubjub::ScalarMult(pb, params, px, py, scalarBits(1, 1), "m"), std::logic_error);
}

TEST_F(JubjubGadgetTest, LookupsSelectTheirTableEntry) {
    const std::vector<FieldT> table{FieldT(11), FieldT(22), FieldT(33), FieldT(44),
                                    FieldT(55), FieldT(66), FieldT(77), FieldT(88)};
    // The one-bit lookup uses bit 0 and the two-bit lookup uses bits 0 and 1. That is why they
    // pick entries index & 1 and index & 3, and the three-bit lookup picks entry index.
    for (unsigned index = 0; index < 8; ++index) {
        const VariableArrayT bits = scalarBits(index, 3);
        ethsnarks::lookup_1bit_gadget one(pb, {table[0], table[1]}, bits[0], "one");
        ethsnarks::lookup_2bit_gadget two(pb, {table[0], table[1], table[2], table[3]}, {bits[0], bits[1]}, "two");
        ethsnarks::lookup_3bit_gadget three(pb, table, bits, "three");
        for (auto* g : std::vector<ethsnarks::GadgetT*>{&one, &two, &three}) (void)g;
        one.generate_r1cs_constraints();
        two.generate_r1cs_constraints();
        three.generate_r1cs_constraints();
        one.generate_r1cs_witness();
        two.generate_r1cs_witness();
        three.generate_r1cs_witness();
        EXPECT_EQ(pb.val(one.result()), table[index & 1]);
        EXPECT_EQ(pb.val(two.result()), table[index & 3]);
        EXPECT_EQ(pb.val(three.result()), table[index]);
        EXPECT_TRUE(pb.is_satisfied()) << index;
        // Moving the result off its table entry must break a constraint.
        pb.val(three.result()) += FieldT::one();
        EXPECT_FALSE(pb.is_satisfied()) << index;
        // Restored because every iteration adds gadgets to the same board. A left-over bump would
        // fail the next iteration's satisfied check.
        pb.val(three.result()) -= FieldT::one();
    }
}

class Field2BitsStrictTest : public BoardTest {
protected:
    // Writes the bits of an integer and the values every later variable
    // would take for them, as a cheating prover would.
    static void forgeBits(Board& board, const ethsnarks::field2bits_strict& bits, const mpz_class& v) {
        // Writes bit i of v, which may be v ≥ r, into bit variable i.
        for (size_t i = 0; i < 254; ++i)
            board.val(bits.m_bits[i]) = mpz_tstbit(v.get_mpz_t(), i) ? FieldT::one() : FieldT::zero();
        // The comparisons are recomputed from the forged bits before the chain below reads their
        // results.
        for (auto comparison : bits.m_comparisons) comparison.generate_r1cs_witness();
        const size_t n = 254;
        // The chain runs from the top: results[n − 2] is the product of the last two comparisons,
        // and each lower results[i − 1] is comparison i − 1 times results[i].
        board.val(bits.m_results[n - 2]) =
            board.val(bits.m_comparisons[n - 2].result()) * board.val(bits.m_comparisons[n - 1].result());
        for (size_t i = n - 2; i > 0; --i)
            board.val(bits.m_results[i - 1]) = board.val(bits.m_comparisons[i - 1].result()) * board.val(bits.m_results[i]);
        // The prefix starts at the top bit. Each lower bit position where r − 1 has a one
        // multiplies in that bit and fills the next prefix variable. That gives one prefix
        // variable per one bit of r − 1 below the top, the rOnes − 1 counted in the test below.
        FieldT prefix = board.val(bits.m_bits[n - 1]);
        size_t next = 0;
        const mpz_class rMinusOne = oxel::plain::field_modulus() - 1;
        for (size_t i = n - 1; i-- > 0;) {
            if (!mpz_tstbit(rMinusOne.get_mpz_t(), i)) continue;
            prefix = prefix * board.val(bits.m_bits[i]);
            board.val(bits.m_prefix_equal[next++]) = prefix;
        }
    }
};

TEST_F(Field2BitsStrictTest, CanonicalBitsSatisfyEveryConstraint) {
    const mpz_class r = oxel::plain::field_modulus();
    // Besides 0, 1 and 12345, this covers r − 1, its half, and 2^253, which is still below r.
    for (const mpz_class& v : std::vector<mpz_class>{mpz_class(0), mpz_class(1), mpz_class(12345), r - 1, (r - 1) / 2, mpz_class(1) << 253}) {
        Board board;
        VariableT x;
        x.allocate(board, "x");
        board.val(x) = oxel::plain::to_field(v);
        ethsnarks::field2bits_strict bits(board, x, "bits");
        EXPECT_EQ(bits.result().size(), 254u);
        // The library's 254 bits, 253 chain links and 254 lookups, then the
        // running products of the bound by r - 1.
        const size_t rOnes = mpz_popcount(mpz_class(r - 1).get_mpz_t());
        EXPECT_EQ(board.num_variables(), 1 + 254 + 253 + 254 + (rOnes - 1));
        bits.generate_r1cs_constraints();
        // 762 of the library, then one per bit below the top one.
        EXPECT_EQ(board.num_constraints(), 762u + 253u);
        bits.generate_r1cs_witness();
        EXPECT_TRUE(board.is_satisfied()) << v.get_str();
        mpz_class packed = 0;
        // Repacks the bits least significant first. Equality with v shows the decomposition is the
        // canonical one.
        for (size_t i = 0; i < 254; ++i)
            if (board.val(bits.result()[i]) == FieldT::one()) mpz_setbit(packed.get_mpz_t(), i);
        EXPECT_EQ(packed, v);
    }
}

TEST_F(Field2BitsStrictTest, TheEncodingOfXPlusRIsRejected) {
    // x + r still fits 254 bits for small x and packs to x in the field; only
    // the bound by r - 1 refuses it.
    const mpz_class r = oxel::plain::field_modulus();
    // The last value is the largest x with x + r inside 254 bits: x + r = 2^254 − 1.
    for (const mpz_class& x : std::vector<mpz_class>{mpz_class(0), mpz_class(5), (mpz_class(1) << 254) - r - 1}) {
        Board board;
        VariableT element;
        element.allocate(board, "x");
        board.val(element) = oxel::plain::to_field(x);
        ethsnarks::field2bits_strict bits(board, element, "bits");
        // Constraints already on the board before this gadget's. The gadget's own indices are
        // counted from here.
        const size_t first = board.num_constraints();
        bits.generate_r1cs_constraints();
        const size_t libraryConstraints = 762;
        bits.generate_r1cs_witness();
        const mpz_class alias = x + r;
        forgeBits(board, bits, alias);
        const std::vector<size_t> failing = unsatisfiedConstraints(board);
        ASSERT_FALSE(failing.empty()) << x.get_str();
        // Packing and bitness hold: the failure is in the added bound.
        for (size_t index : failing) EXPECT_GE(index, first + 1 + 254) << x.get_str();
        bool boundFails = false;
        // At least one failure must fall after the library's 762 constraints, in the bound by r −
        // 1.
        for (size_t index : failing) boundFails |= index >= first + libraryConstraints;
        EXPECT_TRUE(boundFails) << x.get_str();
    }
}

}  // namespace
}  // namespace gadgets2_test
