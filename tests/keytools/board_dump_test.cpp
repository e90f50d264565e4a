// Constraint-system and witness dumps, checked by reading them back and
// evaluating every constraint independently of the board.

#include "keytools_fixture.hpp"
#include "snark/keys/converters/board_dump.hpp"

namespace keytools_test {
namespace {

using nlohmann::json;

// Curve parameters are set up once per suite, and each test gets its own temporary directory.
class BoardDumpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { libff::mcl_bn128_pp::init_public_params(); }
    oxel_test::TempDir dir_;
};

// A combination is a JSON object from a decimal variable index to a decimal coefficient text; the
// sum is Σ coefficient × witness[index].
FieldT combination_value(const json& combination, const std::vector<FieldT>& witness)
{
    FieldT sum = FieldT::zero();
    for (const auto& term : combination.items()) {
        const size_t index = std::stoul(term.key());
        EXPECT_LT(index, witness.size());
        // An out-of-range index is recorded as a failure and yields zero instead of reading past
        // the witness.
        if (index >= witness.size()) return FieldT::zero();
        sum = sum + FieldT(term.value().get<std::string>().c_str()) * witness[index];
    }
    return sum;
}

// Number of constraints of the dump that the witness dump does not satisfy.
size_t violated_constraints(const json& r1cs, const json& witness_text)
{
    // Witness entries are decimal texts in variable order, starting with the constant one at index
    // 0.
    std::vector<FieldT> witness;
    for (const auto& value : witness_text) witness.emplace_back(value.get<std::string>().c_str());
    size_t violated = 0;
    for (const auto& constraint : r1cs["constraints"]) {
        const FieldT a = combination_value(constraint[0], witness);
        const FieldT b = combination_value(constraint[1], witness);
        const FieldT c = combination_value(constraint[2], witness);
        // A constraint is counted as violated when A·B ≠ C over the field.
        if (!(a * b == c)) ++violated;
    }
    return violated;
}

TEST_F(BoardDumpTest, DumpsOfAPoseidonBoardSatisfyEveryConstraint)
{
    PoseidonBoard board;
    ASSERT_EQ(ethsnarks::r1cs2json(board.pb, dir_ / "r1cs.json"), 1);
    ASSERT_EQ(ethsnarks::witness2json(board.pb, dir_ / "witness.json"), 1);
    const json r1cs = json::parse(read_file(dir_ / "r1cs.json"));
    json witness = json::parse(read_file(dir_ / "witness.json"));

    EXPECT_EQ(r1cs["nPubInputs"], 1);
    EXPECT_EQ(r1cs["nOutputs"], 0);
    // Variable 0, the constant one, is counted in the dump but not by num_variables, hence the +
    // 1.
    EXPECT_EQ(r1cs["nVars"], board.pb.num_variables() + 1);
    EXPECT_EQ(r1cs["nConstraints"], board.pb.num_constraints());
    EXPECT_EQ(r1cs["constraints"].size(), board.pb.num_constraints());
    ASSERT_EQ(witness.size(), board.pb.num_variables() + 1);
    EXPECT_EQ(witness[0], "1");
    EXPECT_EQ(violated_constraints(r1cs, witness), 0u);

    // The Poseidon copy's constraints name the copy's variables, so changing
    // one of its values (the hash output) breaks the dump's constraints.
    const size_t output = board.hash->result().index;
    // The output value is raised by one and written back in decimal.
    witness[output] = ethsnarks::bigintToString((FieldT(witness[output].get<std::string>().c_str()) + FieldT::one()).as_bigint(), 10);
    EXPECT_GT(violated_constraints(r1cs, witness), 0u);
}

TEST_F(BoardDumpTest, ExactTextOfASmallBoard)
{
    // x is the one public input and y is private; in the dump, index 0 is the constant one, 1 is x
    // and 2 is y.
    Board pb;
    libsnark::pb_variable<FieldT> x, y;
    x.allocate(pb, "x");
    y.allocate(pb, "y");
    pb.set_input_sizes(1);
    // This constraint is x · (x + 2y) = −y; the values 5 and 0 do not satisfy it, and the dump
    // writes it anyway.
    pb.add_r1cs_constraint(libsnark::r1cs_constraint<FieldT>(x, x + 2 * y, FieldT(-1) * y), "c0");
    // An empty A combination is written as {}.
    pb.add_r1cs_constraint(libsnark::r1cs_constraint<FieldT>(libsnark::linear_combination<FieldT>(), 1, x), "c1");
    pb.val(x) = FieldT(5);
    pb.val(y) = FieldT::zero();

    ethsnarks::r1cs2json(pb, dir_ / "r1cs.json");
    // −1 is written as the field modulus minus one, so the expected text builds it with
    // bigintToString instead of spelling it out.
    EXPECT_EQ(read_file(dir_ / "r1cs.json"),
              "{\n \"nPubInputs\": 1,\n \"nOutputs\": 0,\n \"nVars\": 3,\n \"nConstraints\": 2,\n"
              " \"constraints\": [\n"
              "  [{\"1\": \"1\"},{\"1\": \"1\",\"2\": \"2\"},{\"2\": \"" +
                  ethsnarks::bigintToString((-FieldT::one()).as_bigint(), 10) +
                  "\"}],\n"
                  "  [{},{\"0\": \"1\"},{\"1\": \"1\"}]\n"
                  " ]\n}");
    ethsnarks::witness2json(pb, dir_ / "witness.json");
    EXPECT_EQ(read_file(dir_ / "witness.json"), "[\n \"1\",\n \"5\",\n \"0\"\n]");
}

TEST_F(BoardDumpTest, EmptyBoard)
{
    Board pb;
    ethsnarks::r1cs2json(pb, dir_ / "r1cs.json");
    // Even an empty board has the constant-one variable, so nVars is 1 and the witness holds "1".
    EXPECT_EQ(read_file(dir_ / "r1cs.json"),
              "{\n \"nPubInputs\": 0,\n \"nOutputs\": 0,\n \"nVars\": 1,\n \"nConstraints\": 0,\n"
              " \"constraints\": [\n ]\n}");
    ethsnarks::witness2json(pb, dir_ / "witness.json");
    EXPECT_EQ(read_file(dir_ / "witness.json"), "[\n \"1\"\n]");
}

TEST_F(BoardDumpTest, UnwritablePathIsNotReported)
{
    Board pb;
    // Both functions return 1 for a path in a directory that does not exist, and the test pins
    // that return value.
    EXPECT_EQ(ethsnarks::r1cs2json(pb, dir_ / "no/such/dir/r1cs.json"), 1);
    EXPECT_EQ(ethsnarks::witness2json(pb, dir_ / "no/such/dir/w.json"), 1);
}

}  // namespace
}  // namespace keytools_test
