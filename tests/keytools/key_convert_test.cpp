// Proving-key converters: foreign key forms converted to the reduced key
// file must prove for the original verification key; damaged inputs throw.

#include <functional>

#include "keytools_fixture.hpp"
#include "lib_utils/tarvik/utils/json_parse.hpp"
#include "snark/keys/converters/pk_convert.hpp"
#include "snark/keys/converters/point_convert.hpp"
#include "snark/keys/key_files.hpp"
#include "snark/prover/prover.hpp"
#include "snark/prover/prover_context.hpp"

namespace keytools_test {
namespace {

using nlohmann::json;

// Fixture from KeytoolsTest supplying keypair_, board_ and dir_.
class KeyConvertTest : public KeytoolsTest {
protected:
    // Proves the board with the key file and checks the proof against the
    // original verification key.
    bool proves_for_original_vk(const std::string& reduced_path)
    {
        // True only if a proof made with the converted key is accepted by the original
        // verification key for the board's public input.
        const auto pk = ethsnarks::load_proving_key(reduced_path.c_str());
        libsnark::ProverContext<libff::mcl_bn128_pp> context;
        libsnark::prepare_prover_context(context, pk, board_->pb);
        const auto proof = libsnark::r1cs_gg_ppzksnark_zok_prover(context, board_->pb.full_variable_assignment());
        return libsnark::r1cs_gg_ppzksnark_zok_verifier_strong_IC<libff::mcl_bn128_pp>(
            keypair_->vk, board_->pb.primary_input(), proof);
    }

    // The reduced key built straight from the in-memory full key, compared byte for byte against
    // the converters' output.
    libsnark::mcl_proving_key_nozk direct_reduction() const { return libsnark::mcl_proving_key_nozk(keypair_->pk); }
};

TEST_F(KeyConvertTest, AltStreamThroughFullKeyToReducedKeyProves)
{
    const AltKey alt = to_alt(keypair_->pk);
    // Requires B_query to have entries, so the sparse index path is exercised.
    ASSERT_GT(alt.B_query.indices.size(), 0u);
    write_file(dir_ / "alt.pk", alt_stream(alt));

    EXPECT_EQ(ethsnarks::pk_alt2mcl(dir_ / "alt.pk", dir_ / "mcl.pk"), 1);
    const auto full = ethsnarks::loadFromFile<libsnark::mcl_proving_key>(dir_ / "mcl.pk");
    EXPECT_TRUE(full == keypair_->pk);  // indices, domain sizes and A entries at infinity kept

    EXPECT_EQ(ethsnarks::pk_mcl2nozk(dir_ / "mcl.pk", dir_ / "nozk.pk"), 1);
    EXPECT_TRUE(ethsnarks::load_proving_key((dir_ / "nozk.pk").c_str()) == direct_reduction());
    EXPECT_TRUE(proves_for_original_vk(dir_ / "nozk.pk"));
}

TEST_F(KeyConvertTest, AltStreamMarkerMayFollowWhiteSpace)
{
    // libff reads the marker as a formatted character.
    std::string stream = alt_stream(to_alt(keypair_->pk));
    // Leading whitespace before the marker must be accepted.
    stream.insert(0, " \n");
    write_file(dir_ / "alt.pk", stream);
    ethsnarks::pk_alt2mcl(dir_ / "alt.pk", dir_ / "mcl.pk");
    EXPECT_TRUE(ethsnarks::loadFromFile<libsnark::mcl_proving_key>(dir_ / "mcl.pk") == keypair_->pk);
}

TEST_F(KeyConvertTest, FullMclKeyToReducedKeyProves)
{
    ethsnarks::writeToFile(dir_ / "mcl.pk", keypair_->pk);
    EXPECT_EQ(ethsnarks::pk_mcl2nozk(dir_ / "mcl.pk", dir_ / "nozk.pk"), 1);
    EXPECT_TRUE(proves_for_original_vk(dir_ / "nozk.pk"));
}

TEST_F(KeyConvertTest, BellmanJsonToReducedKeyProves)
{
    write_file(dir_ / "key.json", bellman_json(keypair_->pk).dump());
    EXPECT_EQ(ethsnarks::pk_bellman2ethsnarks(dir_ / "key.json", dir_ / "nozk.pk"), 1);
    EXPECT_TRUE(ethsnarks::load_proving_key((dir_ / "nozk.pk").c_str()) == direct_reduction());
    EXPECT_TRUE(proves_for_original_vk(dir_ / "nozk.pk"));
}

// Random points round-trip, zero maps to zero and the generator maps to the generator.
TEST_F(KeyConvertTest, AltPointsConvertToTheSamePoints)
{
    const libff::mcl_bn128_G1 p = libff::mcl_bn128_G1::random_element();
    const libff::mcl_bn128_G2 q = libff::mcl_bn128_G2::random_element();
    EXPECT_TRUE(ethsnarks::G1T_alt2mcl(libff::alt_bn128_G1::from_mcl(p)) == p);
    EXPECT_TRUE(ethsnarks::G2T_alt2mcl(libff::alt_bn128_G2::from_mcl(q)) == q);
    EXPECT_TRUE(ethsnarks::G1T_alt2mcl(libff::alt_bn128_G1::zero()).is_zero());
    EXPECT_TRUE(ethsnarks::G1T_alt2mcl(libff::alt_bn128_G1::one()) == libff::mcl_bn128_G1::one());
}

TEST_F(KeyConvertTest, AltPointStreamForm)
{
    const libff::alt_bn128_G1 p = libff::alt_bn128_G1::from_mcl(libff::mcl_bn128_G1::random_element().dbl());
    const libff::alt_bn128_G2 q = libff::alt_bn128_G2::from_mcl(libff::mcl_bn128_G2::random_element().dbl());
    std::stringstream stream;
    stream << p << q << libff::alt_bn128_G1::zero();
    // A G1 point takes 65 characters and a G2 point 129; the first character is '0' for a finite
    // point and '1' for zero, as at offset 65 + 129.
    EXPECT_EQ(stream.str().size(), 65u + 129u + 65u);
    EXPECT_EQ(stream.str()[0], '0');
    EXPECT_EQ(stream.str()[65 + 129], '1');
    libff::alt_bn128_G1 p2, zero = libff::alt_bn128_G1::one();
    libff::alt_bn128_G2 q2;
    stream >> p2 >> q2 >> zero;
    ASSERT_TRUE(stream);
    EXPECT_TRUE(p2 == p);
    EXPECT_TRUE(p2.Z == libff::alt_bn128_Fq::one());  // read back in affine form
    EXPECT_TRUE(q2 == q);
    EXPECT_TRUE(zero.is_zero());

    // Forty characters cut into the first point, so the read must leave the stream failed.
    std::stringstream short_stream(stream.str().substr(0, 40));
    short_stream >> p2;
    EXPECT_FALSE(short_stream);
}

TEST_F(KeyConvertTest, JsonPointsReadJacobianCoordinatesAndInfinity)
{
    const libff::mcl_bn128_G1 p = libff::mcl_bn128_G1::random_element();
    EXPECT_TRUE(ethsnarks::readG1(g1_json(p, 7)) == p);
    // Z = 0 marks infinity, and hex texts are accepted as well as decimal.
    EXPECT_TRUE(ethsnarks::readG1(json::array({"0", "1", "0"})).is_zero());
    EXPECT_TRUE(ethsnarks::readG1(json::array({"0x1", "0x2", "0x1"})) == libff::mcl_bn128_G1::one());
    const libff::mcl_bn128_G2 q = libff::mcl_bn128_G2::random_element();
    EXPECT_TRUE(ethsnarks::readG2(g2_json(q)) == q);
}

// Malformed JSON points: each must throw, never crash.
TEST_F(KeyConvertTest, MalformedJsonPointsThrow)
{
    const json g1_cases[] = {
        json(nullptr),
        json::array({"1", "2"}),
        json::array({"1", "2", "1", "1"}),
        json{{"a", "1"}, {"b", "2"}, {"c", "1"}},  // an object of three members
        json::array({1, 2, 1}),                             // numbers, not texts
        json::array({"x", "2", "1"}),
        json::array({"1", "3", "1"}),  // off the curve
        json::array({"21888242871839275222246405745257275088696311157297823662689037894645226208583", "2", "1"}),  // q
    };
    for (const json& input : g1_cases) {
        EXPECT_ANY_THROW(ethsnarks::readG1(input)) << input.dump();
    }
    // The G2 cases are null, a missing third coordinate, a pair with one element, an altered
    // coordinate and a flat array of texts.
    const json g2 = g2_json(libff::mcl_bn128_G2::one());
    json short_pair = g2;
    short_pair[1] = json::array({"1"});
    json off_curve = g2;
    off_curve[0][0] = "5";
    const json g2_cases[] = {json(nullptr), json::array({g2[0], g2[1]}), short_pair, off_curve, json::array({"1", "2", "3"})};
    for (const json& input : g2_cases) {
        EXPECT_ANY_THROW(ethsnarks::readG2(input)) << input.dump();
    }
}

using Converter = std::function<int(const std::string&, const std::string&)>;

// One damaged-input case: the gtest name, the converter to run and the bytes to write.
struct DamagedInput {
    const char* name;
    Converter convert;
    std::function<std::string(const FullKey&)> content;  // null: no input file at all
};

// Lets gtest print the parameter by its name.
void PrintTo(const DamagedInput& c, std::ostream* out)
{
    *out << c.name;
}

class DamagedInputTest : public KeyConvertTest, public ::testing::WithParamInterface<DamagedInput> {};

TEST_P(DamagedInputTest, ThrowsAndWritesNothing)
{
    const DamagedInput& c = GetParam();
    // With null content no input file is written, which exercises the missing-file path.
    if (c.content) write_file(dir_ / "in", c.content(keypair_->pk));
    EXPECT_ANY_THROW(c.convert(dir_ / "in", dir_ / "out"));
    // A converter that throws must leave no output file behind.
    EXPECT_FALSE(std::ifstream(dir_ / "out").is_open());
}

std::string alt_of(const FullKey& key)
{
    return alt_stream(to_alt(key));
}

// Replaces the text from offset up to the next newline with count; if no newline follows, find
// returns npos and substr throws std::out_of_range.
std::string with_count(const std::string& stream, size_t offset, const std::string& count)
{
    const size_t end = stream.find('\n', offset);
    return stream.substr(0, offset) + count + stream.substr(end);
}

// Serialises the full key through a temporary file to get its exact bytes.
std::string mcl_of(const FullKey& key)
{
    oxel_test::TempDir dir;
    ethsnarks::writeToFile(dir / "k", key);
    return read_file(dir / "k");
}

std::string bellman_with(const FullKey& key, const std::function<void(json&)>& edit)
{
    // Edits a well-formed JSON key, so exactly one defect is introduced per case.
    json j = bellman_json(key);
    edit(j);
    return j.dump();
}

// The A count of the system's full key follows five records of 97, 97, 193,
// 97 and 193 bytes.
constexpr size_t kMclCountOffset = 677;

// Wraps the converters in one std::function type so they fit the parameter struct.
const Converter alt2mcl = ethsnarks::pk_alt2mcl;
const Converter mcl2nozk = ethsnarks::pk_mcl2nozk;
const Converter bellman = ethsnarks::pk_bellman2ethsnarks;

// Each case runs as its own test named after its name field; the alt and mcl cases flip a marker
// or curve byte, fill bytes 1 to 32 with 0xff, or rewrite a count line.
INSTANTIATE_TEST_SUITE_P(
    Converters, DamagedInputTest,
    ::testing::Values(
        DamagedInput{"alt_missing_file", alt2mcl, nullptr},
        DamagedInput{"alt_empty", alt2mcl, [](const FullKey&) { return std::string(); }},
        DamagedInput{"alt_truncated_point", alt2mcl, [](const FullKey& k) { return alt_of(k).substr(0, 40); }},
        DamagedInput{"alt_truncated_end", alt2mcl,
                     [](const FullKey& k) { const auto s = alt_of(k); return s.substr(0, s.size() - 1); }},
        DamagedInput{"alt_trailing_bytes", alt2mcl, [](const FullKey& k) { return alt_of(k) + "0"; }},
        DamagedInput{"alt_bad_marker", alt2mcl,
                     [](const FullKey& k) { auto s = alt_of(k); s[0] = 'x'; return s; }},
        DamagedInput{"alt_off_curve", alt2mcl,
                     [](const FullKey& k) { auto s = alt_of(k); s[1] = char(s[1] ^ 1); return s; }},
        DamagedInput{"alt_not_reduced", alt2mcl,
                     [](const FullKey& k) { auto s = alt_of(k); std::fill(s.begin() + 1, s.begin() + 33, '\xff'); return s; }},
        DamagedInput{"alt_count_too_large", alt2mcl,
                     [](const FullKey& k) { return with_count(alt_of(k), kAltCountOffset, "99999999999"); }},
        DamagedInput{"alt_count_too_small", alt2mcl,
                     [](const FullKey& k) { return with_count(alt_of(k), kAltCountOffset, std::to_string(k.A_query.size() - 1)); }},
        DamagedInput{"alt_count_not_a_number", alt2mcl,
                     [](const FullKey& k) { return with_count(alt_of(k), kAltCountOffset, "x"); }},
        DamagedInput{"alt_index_value_counts_differ", alt2mcl,
                     [](const FullKey& k) { FullKey c = k; c.B_query.indices.pop_back(); return alt_of(c); }},
        DamagedInput{"alt_index_outside_domain", alt2mcl,
                     [](const FullKey& k) { FullKey c = k; c.B_query.indices.back() = c.B_query.domain_size_; return alt_of(c); }},
        DamagedInput{"mcl_missing_file", mcl2nozk, nullptr},
        DamagedInput{"mcl_truncated", mcl2nozk,
                     [](const FullKey& k) { const auto s = mcl_of(k); return s.substr(0, s.size() / 2); }},
        DamagedInput{"mcl_given_an_alt_stream", mcl2nozk, alt_of},
        DamagedInput{"mcl_bad_marker", mcl2nozk,
                     [](const FullKey& k) { auto s = mcl_of(k); s[97] = 'x'; return s; }},
        DamagedInput{"mcl_not_reduced", mcl2nozk,
                     [](const FullKey& k) { auto s = mcl_of(k); std::fill(s.begin() + 1, s.begin() + 33, '\xff'); return s; }},
        DamagedInput{"mcl_count_too_large", mcl2nozk,
                     [](const FullKey& k) { return with_count(mcl_of(k), kMclCountOffset, "99999999999"); }},
        DamagedInput{"mcl_index_value_counts_differ", mcl2nozk,
                     [](const FullKey& k) { FullKey c = k; c.B_query.indices.pop_back(); return mcl_of(c); }},
        DamagedInput{"mcl_index_outside_domain", mcl2nozk,
                     [](const FullKey& k) { FullKey c = k; c.B_query.indices.back() = c.B_query.domain_size_; return mcl_of(c); }},
        DamagedInput{"bellman_missing_file", bellman, nullptr},
        DamagedInput{"bellman_bad_json", bellman, [](const FullKey&) { return std::string("{\"A\": [["); }},
        DamagedInput{"bellman_deeply_nested", bellman,
                     [](const FullKey&) { return "{\"A\": " + std::string(100000, '[') + std::string(100000, ']') + "}"; }},
        DamagedInput{"bellman_not_an_object", bellman, [](const FullKey&) { return std::string("[1, 2]"); }},
        DamagedInput{"bellman_list_not_a_list", bellman,
                     [](const FullKey& k) { return bellman_with(k, [](json& j) { j["hExps"] = "x"; }); }},
        DamagedInput{"bellman_missing_point", bellman,
                     [](const FullKey& k) { return bellman_with(k, [](json& j) { j.erase("vk_delta_2"); }); }},
        DamagedInput{"bellman_off_curve", bellman,
                     [](const FullKey& k) { return bellman_with(k, [](json& j) { j["A"][1][0] = "12345"; }); }},
        DamagedInput{"bellman_B2_shorter", bellman,
                     [](const FullKey& k) { return bellman_with(k, [](json& j) { j["B2"].erase(j["B2"].size() - 1); }); }},
        DamagedInput{"bellman_B1_longer_than_A", bellman,
                     [](const FullKey& k) {
                         // B1 and B2 each gain a copy of their element 1, so they grow longer than
                         // A.
                         return bellman_with(k, [](json& j) {
                             j["B1"].push_back(j["B1"][1]);
                             j["B2"].push_back(j["B2"][1]);
                         });
                     }},
        DamagedInput{"bellman_point_of_two", bellman,
                     [](const FullKey& k) { return bellman_with(k, [](json& j) { j["C"][3] = json::array({"1", "2"}); }); }},
        DamagedInput{"bellman_g2_pair_of_one", bellman,
                     [](const FullKey& k) { return bellman_with(k, [](json& j) { j["vk_beta_2"][2] = json::array({"1"}); }); }}),
    [](const ::testing::TestParamInfo<DamagedInput>& info) { return std::string(info.param.name); });

TEST_F(KeyConvertTest, BellmanMissingFileSaysSoOnStandardError)
{
    ::testing::internal::CaptureStderr();
    EXPECT_ANY_THROW(ethsnarks::pk_bellman2ethsnarks(dir_ / "none.json", dir_ / "out"));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Cannot open input file: " + (dir_ / "none.json")),
              std::string::npos);
}

// 1000 levels of nesting must be refused by the reader with JsonTooDeep specifically, while the
// 100000-level case above only needs any throw.
TEST_F(KeyConvertTest, BellmanKeyNestedTooDeepIsRefusedWhileRead)
{
    write_file(dir_ / "deep.json", "{\"A\": " + std::string(1000, '[') + std::string(1000, ']') + "}");
    EXPECT_THROW(ethsnarks::pk_bellman2ethsnarks(dir_ / "deep.json", dir_ / "out"),
                 tarvik::utils::JsonTooDeep);
    EXPECT_FALSE(std::ifstream(dir_ / "out").is_open());
}

TEST_F(KeyConvertTest, BellmanAbsentListsAreEmpty)
{
    json j = bellman_json(keypair_->pk);
    // All five lists are removed, while the single points stay.
    for (const char* key : {"A", "B1", "B2", "C", "hExps"}) j.erase(key);
    write_file(dir_ / "key.json", j.dump());
    ethsnarks::pk_bellman2ethsnarks(dir_ / "key.json", dir_ / "nozk.pk");
    const auto pk = ethsnarks::load_proving_key((dir_ / "nozk.pk").c_str());
    // Absent lists read as empty, while alpha_g1 and delta_g2 are still taken from the JSON.
    EXPECT_EQ(pk.A_query.domain_size(), 0u);
    EXPECT_TRUE(pk.B_query.empty());
    EXPECT_TRUE(pk.H_query.empty());
    EXPECT_TRUE(pk.L_query.empty());
    EXPECT_TRUE(pk.alpha_g1 == keypair_->pk.alpha_g1);
    EXPECT_TRUE(pk.delta_g2 == keypair_->pk.delta_g2);
}

}  // namespace
}  // namespace keytools_test
