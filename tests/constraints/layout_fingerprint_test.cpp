// The layout fingerprint: a known answer for a small board, and every kind of
// layout change, a swap of two constraints of equal size included, moves it.

#include <gtest/gtest.h>

#include <set>

#include "libsnark/gadgetlib1/gadget.hpp"
#include "libsnark/gadgetlib1/protoboard.hpp"
#include "snark/constraints/layout_fingerprint.hpp"

namespace {

using ethsnarks::FieldT;
using Board = libsnark::protoboard<FieldT>;
using Constraint = libsnark::r1cs_constraint<FieldT>;
using libsnark::pb_variable;

enum class Change {
    None,
    SwapTwoConstraints,  // x * y = z and y * z = w change places
    SwapAB,              // y * x = z
    OtherCoefficient,    // x + 3 y
    OtherVariable,       // x * w = z
    TermOrder,           // 2 y + x
    ExtraVariable,       // one more variable, in no constraint
    MorePublicInputs,    // two public inputs in place of one
    ExtraConstraint,     // x * 1 = x appended
};

// x * y = z, y * z = w, (x + 2 y) * 1 = w over four variables, one public.
std::string fingerprintOf(Change change)
{
    Board pb;
    pb_variable<FieldT> x, y, z, w;
    x.allocate(pb, "x");
    y.allocate(pb, "y");
    z.allocate(pb, "z");
    w.allocate(pb, "w");
    if (change == Change::ExtraVariable) {
        pb_variable<FieldT> unused;
        unused.allocate(pb, "unused");
    }
    pb.set_input_sizes(change == Change::MorePublicInputs ? 2 : 1);

    const Constraint first = change == Change::SwapAB          ? Constraint(y, x, z)
                             : change == Change::OtherVariable ? Constraint(x, w, z)
                                                               : Constraint(x, y, z);
    const Constraint second(y, z, w);
    if (change == Change::SwapTwoConstraints) {
        pb.add_r1cs_constraint(second, "");
        pb.add_r1cs_constraint(first, "");
    } else {
        pb.add_r1cs_constraint(first, "");
        pb.add_r1cs_constraint(second, "");
    }
    // Terms appended as given: the sum operators may order them.
    const FieldT factor(change == Change::OtherCoefficient ? 3 : 2);
    libsnark::linear_combination<FieldT> sum;
    if (change == Change::TermOrder) {
        sum.add_term(y, factor);
        sum.add_term(x, FieldT::one());
    } else {
        sum.add_term(x, FieldT::one());
        sum.add_term(y, factor);
    }
    pb.add_r1cs_constraint(Constraint(sum, 1, w), "");
    if (change == Change::ExtraConstraint) pb.add_r1cs_constraint(Constraint(x, 1, x), "");
    return oxel::layoutFingerprint(pb);
}

class LayoutFingerprintTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { libff::init_mcl_bn128_params(); }
};

// The digest of the byte string the header documents, computed apart from
// this code (BLAKE2b with a 32-byte digest).
TEST_F(LayoutFingerprintTest, KnownAnswerForASmallBoard)
{
    EXPECT_EQ(fingerprintOf(Change::None), "48102a5b36d3021404aec9debe19d57822112a3df8b684835ab79321657edeec");
}

TEST_F(LayoutFingerprintTest, EveryLayoutChangeMovesTheFingerprint)
{
    const Change changes[] = {Change::None,          Change::SwapTwoConstraints, Change::SwapAB,
                              Change::OtherCoefficient, Change::OtherVariable,   Change::TermOrder,
                              Change::ExtraVariable, Change::MorePublicInputs,   Change::ExtraConstraint};
    std::set<std::string> seen;
    for (const Change change : changes) {
        const std::string fingerprint = fingerprintOf(change);
        EXPECT_EQ(fingerprint.size(), 64u);
        EXPECT_TRUE(seen.insert(fingerprint).second) << "change " << int(change) << " left the fingerprint alone";
        // The same layout built again gives the same fingerprint.
        EXPECT_EQ(fingerprintOf(change), fingerprint);
    }
}

}  // namespace
