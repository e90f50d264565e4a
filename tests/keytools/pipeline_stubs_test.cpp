// The whole-pipeline stubs: keys for a board written to files, and the
// in-memory generate-prove-verify round.

#include "groth16/json_import.hpp"
#include "keytools_fixture.hpp"
#include "snark/keys/converters/pipeline_stubs.hpp"
#include "snark/keys/key_files.hpp"
#include "snark/prover/prover.hpp"
#include "snark/prover/prover_context.hpp"

namespace keytools_test {
namespace {

// Curve parameters are set up once per suite, and each test gets its own scratch directory. No key
// pair is shared, so every test builds a fresh board with the default seed.
class PipelineStubsTest : public ::testing::Test {
protected:
    // mcl_bn128 parameters must be initialised before any board, key or prover touches field or
    // group values.
    static void SetUpTestSuite() { libff::mcl_bn128_pp::init_public_params(); }
    oxel_test::TempDir dir_;
};

TEST_F(PipelineStubsTest, SatisfiedBoardVerifies)
{
    PoseidonBoard board;
    // The board constructor computes the Poseidon witness and copies its result into out, so every
    // constraint holds.
    EXPECT_TRUE(ethsnarks::stub_test_proof_verify(board.pb));
}

TEST_F(PipelineStubsTest, UnsatisfiedBoardDoesNotVerify)
{
    PoseidonBoard board;
    // Adding one to out breaks only the final out == hash constraint. The stub must then report
    // false rather than throw.
    board.pb.val(board.out) = board.pb.val(board.out) + FieldT::one();
    EXPECT_FALSE(ethsnarks::stub_test_proof_verify(board.pb));
    // Out is restored, then input 2 is changed without rerunning the witness. Out and the stored
    // hash result still agree, but the Poseidon copy's own constraints no longer hold for the new
    // input.
    board.pb.val(board.out) = board.pb.val(board.hash->result());
    board.pb.val(board.inputs[2]) = FieldT(99);  // inside the Poseidon copy's inputs
    EXPECT_FALSE(ethsnarks::stub_test_proof_verify(board.pb));
}

TEST_F(PipelineStubsTest, GeneratedKeyFilesProveAndVerify)
{
    PoseidonBoard board;
    // Zero means success. Both files land in the per-test scratch directory and are then read back
    // through the ordinary loaders.
    EXPECT_EQ(ethsnarks::stub_genkeys_from_pb(board.pb, (dir_ / "pk").c_str(), (dir_ / "vk.json").c_str()), 0);
    const auto pk = ethsnarks::load_proving_key((dir_ / "pk").c_str());
    const auto vk = ethsnarks::vk_from_json(nlohmann::json::parse(read_file(dir_ / "vk.json")));

    libsnark::ProverContext<libff::mcl_bn128_pp> context;
    // The context must be prepared from the loaded key and this board before the prover runs on
    // the full assignment.
    libsnark::prepare_prover_context(context, pk, board.pb);
    const auto proof = libsnark::r1cs_gg_ppzksnark_zok_prover(context, board.pb.full_variable_assignment());
    EXPECT_TRUE(libsnark::r1cs_gg_ppzksnark_zok_verifier_strong_IC<libff::mcl_bn128_pp>(vk, board.pb.primary_input(),
                                                                                       proof));
    // The same proof checked against a public input one larger must fail, so the loaded
    // verification key really binds the input.
    EXPECT_FALSE(libsnark::r1cs_gg_ppzksnark_zok_verifier_strong_IC<libff::mcl_bn128_pp>(
        vk, {board.pb.primary_input()[0] + FieldT::one()}, proof));
}

TEST_F(PipelineStubsTest, NullPathIsRefused)
{
    PoseidonBoard board;
    // A null proving-key path must raise std::logic_error instead of returning a status code.
    EXPECT_THROW(ethsnarks::stub_genkeys_from_pb(board.pb, nullptr, (dir_ / "vk.json").c_str()), std::logic_error);
}

}  // namespace
}  // namespace keytools_test
