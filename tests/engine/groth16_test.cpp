// End to end: generate keys, write and read the key files, prove, verify.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <omp.h>

#include <gtest/gtest.h>

#include "curve_fixture.hpp"
#include "groth16/json_import.hpp"
#include "groth16/r1cs_gg_ppzksnark_zok.hpp"
#include "prover/proof_team.hpp"
#include "random_circuit.hpp"
#include "snark/keys/json_export.hpp"
#include "snark/keys/key_files.hpp"
#include "snark/prover/prover.hpp"
#include "thread_creations.hpp"

namespace engine_test {
namespace {

using ppT = libff::mcl_bn128_pp;
using libsnark::mcl_proving_key_nozk;

struct ProvingSetup {
    libsnark::protoboard<FieldT> pb;
    libsnark::r1cs_gg_ppzksnark_zok_keypair<ppT> keypair;
    mcl_proving_key_nozk pk;
    libsnark::ProverContext<ppT> context;
};

// Keys through the key files, as the service uses them.
void set_up(ProvingSetup& s, const RandomCircuitShape& shape, const std::string& name)
{
    build_random_circuit(s.pb, shape);
    ASSERT_TRUE(s.pb.is_satisfied());
    s.keypair = libsnark::r1cs_gg_ppzksnark_zok_generator<ppT>(s.pb.get_constraint_system());
    const TempDir dir;
    const std::string path = dir / (name + ".pk");
    ethsnarks::writeToFile(path, mcl_proving_key_nozk(s.keypair.pk));
    s.pk = ethsnarks::loadFromFile<mcl_proving_key_nozk>(path);
    EXPECT_EQ(s.pk, mcl_proving_key_nozk(s.keypair.pk));
    libsnark::prepare_prover_context(s.context, s.pk, s.pb);
}

bool verify_text(const ethsnarks::VerificationKeyT& vk, const std::string& proof_text)
{
    const auto parsed = ethsnarks::proof_from_json(nlohmann::json::parse(proof_text));
    return libsnark::r1cs_gg_ppzksnark_zok_verifier_strong_IC<ppT>(vk, parsed.first, parsed.second);
}

class EndToEnd : public CurveTest, public ::testing::WithParamInterface<RandomCircuitShape> {};

INSTANTIATE_TEST_SUITE_P(Circuits, EndToEnd,
                         ::testing::Values(RandomCircuitShape{1, 2, 3, 2, 31},      // a few constraints
                                           RandomCircuitShape{2, 4, 9, 2, 32},      // two inputs
                                           RandomCircuitShape{1, 16, 3000, 3, 33}  // a few thousand
                                           ));

TEST_P(EndToEnd, ProveAndVerify)
{
    ProvingSetup s;
    set_up(s, GetParam(), "e2e");
    const auto& vk = s.keypair.vk;

    ::testing::internal::CaptureStdout();
    const std::string text = ethsnarks::prove(s.context, s.pb);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "* G1 elements in proof: 2\n* G2 elements in proof: 1\n* Proof size in bits: 1019\n");

    EXPECT_TRUE(verify_text(vk, text));
    // The verification key survives its text form.
    const auto vk_back = ethsnarks::vk_from_json(nlohmann::json::parse(ethsnarks::vk2json(vk)));
    EXPECT_EQ(vk_back, vk);
    EXPECT_TRUE(verify_text(vk_back, text));

    // Same board, same key: same text.
    EXPECT_EQ(ethsnarks::prove(s.context, s.pb), text);

    auto parsed = ethsnarks::proof_from_json(nlohmann::json::parse(text));
    ASSERT_EQ(parsed.first.size(), s.pb.num_inputs());
    EXPECT_EQ(parsed.first, s.pb.primary_input());
    const auto& proof = parsed.second;
    const auto& inputs = parsed.first;
    auto verify = [&](const std::vector<FieldT>& in, const ethsnarks::ProofT& p) {
        return libsnark::r1cs_gg_ppzksnark_zok_verifier_strong_IC<ppT>(vk, in, p);
    };
    EXPECT_TRUE(verify(inputs, proof));

    std::vector<FieldT> changed_input = inputs;
    changed_input[0] = changed_input[0] + FieldT::one();
    EXPECT_FALSE(verify(changed_input, proof));
    std::vector<FieldT> extra_input = inputs;
    extra_input.push_back(FieldT::one());
    EXPECT_FALSE(verify(extra_input, proof));

    ethsnarks::ProofT changed = proof;
    changed.g_A = changed.g_A + libff::mcl_bn128_G1::one();
    EXPECT_FALSE(verify(inputs, changed));
    changed = proof;
    changed.g_B = changed.g_B.dbl();
    EXPECT_FALSE(verify(inputs, changed));
    changed = proof;
    changed.g_C = -changed.g_C;
    EXPECT_FALSE(verify(inputs, changed));
    changed = proof;
    changed.g_C.pt.Y = changed.g_C.pt.Y + libff::mcl_bn128_Fq::one();  // off the curve
    EXPECT_FALSE(verify(inputs, changed));
    // Points at infinity are well formed but never verify.
    changed = proof;
    changed.g_A = libff::mcl_bn128_G1::zero();
    EXPECT_FALSE(verify(inputs, changed));
    changed = proof;
    changed.g_B = libff::mcl_bn128_G2::zero();
    EXPECT_FALSE(verify(inputs, changed));
    changed = proof;
    changed.g_C = libff::mcl_bn128_G1();
    EXPECT_FALSE(verify(inputs, changed));
}

TEST_F(CurveTest, ProofFromAnotherKeyPairFails)
{
    ProvingSetup s;
    set_up(s, RandomCircuitShape{1, 3, 12, 2, 41}, "other");
    const auto other = libsnark::r1cs_gg_ppzksnark_zok_generator<ppT>(s.pb.get_constraint_system());
    const mcl_proving_key_nozk other_pk(other.pk);
    libsnark::ProverContext<ppT> other_context;
    libsnark::prepare_prover_context(other_context, other_pk, s.pb);
    const std::string foreign = ethsnarks::prove(other_context, s.pb);
    EXPECT_TRUE(verify_text(other.vk, foreign));
    EXPECT_FALSE(verify_text(s.keypair.vk, foreign));
}

TEST_F(CurveTest, BasicRadix2DomainProvesTheSame)
{
    ProvingSetup s;
    set_up(s, RandomCircuitShape{1, 3, 12, 2, 45}, "basic");
    libsnark::Config basic;
    basic.fft = "basic_radix2";
    libsnark::ProverContext<ppT> context;
    libsnark::prepare_prover_context(context, s.pk, s.pb, basic);
    EXPECT_EQ(ethsnarks::prove(context, s.pb), ethsnarks::prove(s.context, s.pb));
}

TEST_F(CurveTest, KeyOfAnotherCircuitIsRefused)
{
    ProvingSetup s;
    set_up(s, RandomCircuitShape{1, 3, 12, 2, 51}, "mismatch");
    libsnark::protoboard<FieldT> bigger;
    build_random_circuit(bigger, RandomCircuitShape{1, 3, 20, 2, 52});
    libsnark::ProverContext<ppT> context;
    libsnark::prepare_prover_context(context, s.pk, bigger);
    EXPECT_THROW(ethsnarks::prove(context, bigger), std::exception);
}

TEST_F(CurveTest, UnsatisfiedWitnessIsRefusedAndContextStaysUsable)
{
    ProvingSetup s;
    set_up(s, RandomCircuitShape{1, 3, 12, 2, 61}, "unsat");
    const std::string good = ethsnarks::prove(s.context, s.pb);
    const libsnark::variable<FieldT> last(s.pb.num_variables());
    const FieldT saved = s.pb.val(last);
    s.pb.val(last) = saved + FieldT::one();
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(ethsnarks::prove(s.context, s.pb), std::exception);
    EXPECT_EQ(::testing::internal::GetCapturedStdout().find("elements in proof"), std::string::npos);
    s.pb.val(last) = saved;
    EXPECT_EQ(ethsnarks::prove(s.context, s.pb), good);
}

TEST_F(CurveTest, PreparedContextSizes)
{
    libsnark::protoboard<FieldT> pb;
    build_random_circuit(pb, RandomCircuitShape{1, 2, 5, 2, 71});  // 5 constraints + 1 input -> m = 8
    mcl_proving_key_nozk empty_key;
    libsnark::ProverContext<ppT> context;
    libsnark::prepare_prover_context(context, empty_key, pb);
    ASSERT_EQ(context.domain->m, 8u);
    EXPECT_EQ(context.aA, std::vector<FieldT>(9, FieldT::one()));
    EXPECT_EQ(context.aH.size(), 9u);
    const size_t N = pb.num_variables();
    EXPECT_EQ(context.scalars.size(), N + 1);
    EXPECT_EQ(context.h_scalars.size(), 7u);
    // An empty key does not fit the circuit: an error, not a crash.
    EXPECT_THROW(ethsnarks::prove(context, pb), std::exception);
}

}  // namespace
}  // namespace engine_test

namespace engine_test {
namespace {

// The witness map runs beside the windows on nested teams when there are
// threads and levels for it, before them otherwise: the same proof either
// way, and a refused witness leaves the context usable on both paths.
TEST_F(CurveTest, SameProofWithOrWithoutTheWitnessMapBesideTheWindows)
{
    ProvingSetup s;
    set_up(s, RandomCircuitShape{1, 16, 3000, 3, 71}, "overlap");
    const int saved_threads = omp_get_max_threads();
    const int saved_levels = omp_get_max_active_levels();
    const std::string reference = ethsnarks::prove(s.context, s.pb);
    EXPECT_TRUE(verify_text(s.keypair.vk, reference));
    const libsnark::variable<FieldT> last(s.pb.num_variables());
    const FieldT saved = s.pb.val(last);
    for (int levels : {1, 5}) {
        for (int threads : {1, 3, 4, 8}) {
            omp_set_max_active_levels(levels);
            omp_set_num_threads(threads);
            EXPECT_EQ(ethsnarks::prove(s.context, s.pb), reference) << threads << " threads, " << levels << " levels";
            s.pb.val(last) = saved + FieldT::one();
            EXPECT_THROW(ethsnarks::prove(s.context, s.pb), std::exception) << threads << " threads";
            s.pb.val(last) = saved;
        }
    }
    omp_set_max_active_levels(saved_levels);
    omp_set_num_threads(saved_threads);
    EXPECT_EQ(ethsnarks::prove(s.context, s.pb), reference);
}

}  // namespace
}  // namespace engine_test

namespace engine_test {
namespace {

// On a proving thread's team (nested regions inactive) every region asks for
// the whole team or for one thread: libgomp starts the team's threads once,
// when the team is made, and neither the key set-up nor a proof starts any.
// Reports on stderr what each step started.
void prove_twice_on_a_team(int team)
{
    const oxel::TeamLease lease("the test's proofs", static_cast<size_t>(team));
    if (lease.size() != static_cast<size_t>(team)) {
        std::fprintf(stderr, "a team of %zu threads\n", lease.size());
        std::_Exit(2);
    }
    long mark = threads_created();
    auto started = [&mark] {
        const long now = threads_created();
        const long count = now - mark;
        mark = now;
        return count;
    };
    ProvingSetup s;
    set_up(s, RandomCircuitShape{1, 16, 3000, 3, 81}, "team");
    const long by_set_up = started();
    const std::string first = ethsnarks::prove(s.context, s.pb);
    const long by_first = started();
    const std::string second = ethsnarks::prove(s.context, s.pb);
    const long by_second = started();
    if (second != first || !verify_text(s.keypair.vk, second)) {
        std::fprintf(stderr, "the proofs differ or do not verify\n");
        std::_Exit(3);
    }
    // The count sees libgomp's threads: a smaller team, then the whole one,
    // starts threads again.
    int sizes[2] = {0, 0};
#pragma omp parallel num_threads(2)
    sizes[0] = omp_get_num_threads();
#pragma omp parallel num_threads(team)
    sizes[1] = omp_get_num_threads();
    const long by_regrowth = started();
    std::fprintf(stderr,
                 "threads started: %ld by the key set-up, %ld by the first proof, %ld by the second; "
                 "teams of %d and %d then started %ld\n",
                 by_set_up, by_first, by_second, sizes[0], sizes[1], by_regrowth);
    std::_Exit(0);
}

class TeamThreadsDeathTest : public CurveTest, public ::testing::WithParamInterface<int> {};

// Teams below, at and above the transforms' radix 4.
INSTANTIATE_TEST_SUITE_P(Teams, TeamThreadsDeathTest, ::testing::Values(3, 4, 6, 8));

TEST_P(TeamThreadsDeathTest, ProofsStartNoThreadOnTheirTeam)
{
    // In a child of its own: the team's size and the process-wide nesting
    // level are the child's alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int team = GetParam();
    const std::string expected = "threads started: 0 by the key set-up, 0 by the first proof, 0 by the second; "
                                 "teams of 2 and " +
                                 std::to_string(team) + " then started [1-9]";
    EXPECT_EXIT(prove_twice_on_a_team(team), ::testing::ExitedWithCode(0), expected);
}

}  // namespace
}  // namespace engine_test
