// The plain Poseidon hash and its constants against published and derived values.

#include <gtest/gtest.h>

#include <blake2.h>

#include "poseidon_vectors.hpp"
#include "snark/poseidon/poseidon_params.hpp"
#include "snark/poseidon/poseidon_plain.hpp"

using ethsnarks::FieldT;

namespace {

// Initialises the curve parameters once for the suite, before any FieldT is parsed from a string.
class PoseidonPlainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { libff::init_mcl_bn128_params(); }
};

// The 32-byte BLAKE2b digest of the seed string, written as lowercase hex, must equal the
// published value in the vectors file.
TEST_F(PoseidonPlainTest, ConstantChainStartsWithThePublishedDigest) {
    const std::string seed = "poseidon_constants";
    std::uint8_t digest[32];
    // The reference blake2b returns 0 on success. Its arguments are output, input, key, output
    // length, input length and key length, with no key here.
    ASSERT_EQ(blake2b(digest, seed.data(), nullptr, 32, seed.size(), 0), 0);
    char hex[65];
    // Each call writes two hex digits and a NUL. The last NUL lands in hex[64], which terminates
    // the string.
    for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    EXPECT_EQ(std::string(hex), poseidon_test::load_file()["published"]["blake2b32_poseidon_constants_hex"]);
}

// For 'C', i is the round index and j is unused. For 'M', i and j are row and column. For 'c', i
// is the position in the matrix chain.
struct ConstantCase {
    unsigned t, F, P;
    char which;  // 'C' round constant, 'M' matrix entry, 'c' matrix chain
    unsigned i, j;
    const char* value;
};

TEST_F(PoseidonPlainTest, ConstantsAndMatrixEntries) {
    const ConstantCase cases[] = {
        {6, 8, 57, 'C', 0, 0, "14397397413755236225575615486459253198602422701513067526754101844196324375522"},
        {6, 8, 57, 'C', 1, 0, "10405129301473404666785234951972711717481302463898292859783056520670200613128"},
        {6, 8, 57, 'C', 2, 0, "5179144822360023508491245509308555580251733042407187134628755730783052214509"},
        {6, 8, 57, 'C', 3, 0, "9132640374240188374542843306219594180154739721841249568925550236430986592615"},
        {6, 6, 52, 'C', 57, 0, "10156146186214948683880719664738535455146137901666656566575307300522957959544"},
        {9, 6, 53, 'C', 58, 0, "19908645952733301583346063785055921934459499091029406575311417879963332475861"},
        {6, 8, 57, 'C', 64, 0, "10635360132728137321700090133109897687122647659471659996419791842933639708516"},
        {6, 8, 57, 'M', 0, 0, "19167410339349846567561662441069598364702008768579734801591448511131028229281"},
        {6, 8, 57, 'M', 5, 5, "20261355950827657195644012399234591122288573679402601053407151083849785332516"},
        {5, 6, 52, 'M', 0, 0, "4977258759536702998522229302103997878600602264560359702680165243908162277980"},
        {5, 6, 52, 'M', 0, 1, "19167410339349846567561662441069598364702008768579734801591448511131028229281"},
        {5, 6, 52, 'M', 4, 4, "1712845821388089905746651754894206522004527237615042226559791118162382909269"},
        {9, 6, 53, 'M', 0, 0, "16378664841697311562845443097199265623838619398287411428110917414833007677155"},
        {9, 6, 53, 'M', 8, 8, "11398590172899810645820530606484864595574598270604175688862890426075002823331"},
        {0, 0, 0, 'c', 0, 0, "14132513739920849383792069751007754351800355055139761101807090020635929082500"},
        {0, 0, 0, 'c', 1, 0, "2944673226682481007627110343206629017840128596422012786319796010373889882365"},
    };
    // Two elements of the chain for this seed string, which the 'c' cases read by position.
    const std::vector<FieldT> matrix_chain = ethsnarks::poseidon_chain("poseidon_matrix_0000", 2);
    for (const ConstantCase& c : cases) {
        SCOPED_TRACE(std::string(1, c.which) + "[" + std::to_string(c.i) + "][" + std::to_string(c.j) +
                     "] t=" + std::to_string(c.t));
        const FieldT expected{std::string(c.value)};
        if (c.which == 'c') {
            EXPECT_EQ(matrix_chain[c.i], expected);
            continue;
        }
        const ethsnarks::PoseidonConstants& params = ethsnarks::poseidon_params(c.t, c.F, c.P);
        // There is one round constant for each of the F + P rounds.
        ASSERT_EQ(params.C.size(), c.F + c.P);
        // M is stored flat by rows, so entry [i][j] is at i·t + j. For t 5, M[4][4] is at position
        // 24.
        ASSERT_EQ(params.M.size(), c.t * c.t);
        EXPECT_EQ(c.which == 'C' ? params.C[c.i] : params.M[c.i * c.t + c.j], expected);
    }
}

// At least 16 vectors must load. The full state is compared only when the vector gives one, and
// the plain hash must return the state's first word.
TEST_F(PoseidonPlainTest, KnownAnswers) {
    const auto vectors = poseidon_test::load_vectors();
    ASSERT_GE(vectors.size(), 16u);
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.name + " with " + std::to_string(v.inputs.size()) + " inputs");
        const std::vector<FieldT> state = ethsnarks::poseidon_plain_state(v.t, v.F, v.P, v.inputs);
        EXPECT_EQ(state[0], v.output0);
        if (!v.full_state.empty()) {
            EXPECT_EQ(state, v.full_state);
        }
        EXPECT_EQ(ethsnarks::poseidon_plain(v.t, v.F, v.P, v.inputs), v.output0);
    }
}

// Six inputs for t 5 throw runtime_error, and so does F 5 with a single input.
TEST_F(PoseidonPlainTest, RejectsMoreInputsThanTheStateHolds) {
    EXPECT_THROW(ethsnarks::poseidon_plain(5, 6, 52, std::vector<FieldT>(6, FieldT::one())), std::runtime_error);
    EXPECT_THROW(ethsnarks::poseidon_plain(5, 5, 52, {FieldT::one()}), std::runtime_error);
}

}  // namespace
