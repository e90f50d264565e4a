// Proof and verification-key texts and their readers.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "curve_fixture.hpp"
#include "groth16/json_import.hpp"
#include "snark/keys/json_export.hpp"

namespace engine_test {
namespace {

using libff::mcl_bn128_G1;
using libff::mcl_bn128_G2;

// Formats a base-field coordinate as "0x" followed by its base-16 digits, the same way the
// exporter prints coordinates, so the tests can build expected texts from a point's fields.
std::string hex(const libff::mcl_bn128_Fq& value)
{
    return "0x" + ethsnarks::bigintToString(value.as_bigint(), 16);
}

TEST_F(CurveTest, NumberTexts)
{
    EXPECT_EQ(ethsnarks::toHex("255"), "ff");
    // Zero prints as "0", never as an empty string; the zero bigint on the next line gives the
    // same result.
    EXPECT_EQ(ethsnarks::toHex("0"), "0");
    EXPECT_EQ(ethsnarks::bigintToString(libff::bigint<4>(), 16), "0");
    // Setting the second 64-bit limb makes the value 2^64. That is 18446744073709551616 in decimal
    // and a 1 followed by sixteen zeros in hex, which checks that the digits carry across limbs.
    libff::bigint<4> big;
    big.data[1] = 1;
    EXPECT_EQ(ethsnarks::bigintToString(big, 10), "18446744073709551616");
    EXPECT_EQ(ethsnarks::bigintToString(big, 16), "10000000000000000");
}

TEST_F(CurveTest, ProofTextLayout)
{
    // Fixes the whole proof text byte for byte: the spacing, the newlines and the order A, B, C,
    // input.
    ethsnarks::ProofT proof;
    // The G1 generator is (1, 2) in affine form, so A prints as "0x1", "0x2".
    proof.g_A = mcl_bn128_G1::one();
    proof.g_B = mcl_bn128_G2::one();
    // proof.g_C stays cleared: printed as 0x0, 0x0.
    mcl_bn128_G2 b = proof.g_B;
    // Each G2 coordinate prints as a pair [c1, c0], and the two pairs are separated by ",\n ".
    const std::string b_text = "[\"" + hex(b.pt.X.c1) + "\", \"" + hex(b.pt.X.c0) + "\"],\n [\"" + hex(b.pt.Y.c1) +
                               "\", \"" + hex(b.pt.Y.c0) + "\"]";
    const std::string head = "{\n \"A\" :[\"0x1\", \"0x2\"],\n \"B\"  :[" + b_text +
                             "],\n \"C\"  :[\"0x0\", \"0x0\"],\n \"input\" :[";
    // With no inputs the list is empty, "input" :[], and closes with "]\n}".
    EXPECT_EQ(ethsnarks::proof_to_json(proof, {}), head + "]\n}");
    EXPECT_EQ(ethsnarks::proof_to_json(proof, {FieldT(255)}), head + "\"0xff\"]\n}");
    // Inputs are separated by ", ", and zero prints as "0x0" rather than as an empty string.
    EXPECT_EQ(ethsnarks::proof_to_json(proof, {FieldT::zero(), FieldT(16)}), head + "\"0x0\", \"0x10\"]\n}");
}

TEST_F(CurveTest, PointsPrintAffineAndReadBack)
{
    const mcl_bn128_G1 g1 = mcl_bn128_G1::random_element();  // Jacobian, Z != 1
    const mcl_bn128_G2 g2 = mcl_bn128_G2::random_element();
    // The generated point must not already have Z == 1, so the round trip below really goes
    // through the affine conversion.
    ASSERT_FALSE(g1.is_special());
    // The exporter prints "x, y" with no brackets; wrapping it in [ ] makes the text a JSON array.
    const nlohmann::json g1_json = nlohmann::json::parse("[" + ethsnarks::outputPointG1AffineAsHex(g1) + "]");
    const mcl_bn128_G1 g1_back = ethsnarks::create_G1(g1_json[0], g1_json[1]);
    EXPECT_EQ(g1_back, g1);
    // A point read back has Z == 1, since it is built from affine coordinates.
    EXPECT_TRUE(g1_back.is_special());

    const nlohmann::json g2_json = nlohmann::json::parse("[" + ethsnarks::outputPointG2AffineAsHex(g2) + "]");
    // The G2 text is [[x.c1, x.c0], [y.c1, y.c0]], and create_G2 takes its arguments in that same
    // order.
    const mcl_bn128_G2 g2_back = ethsnarks::create_G2(g2_json[0][0], g2_json[0][1], g2_json[1][0], g2_json[1][1]);
    EXPECT_EQ(g2_back, g2);
    mcl_bn128_G2 affine = g2;
    affine.to_affine_coordinates();
    // Group equality alone would also accept a different Jacobian form of the point, so the
    // coordinates are compared with the normalized copy directly.
    EXPECT_TRUE(g2_back.pt.X == affine.pt.X && g2_back.pt.Y == affine.pt.Y);
    // The imaginary half comes first.
    EXPECT_EQ(g2_json[0][0].get<std::string>(), hex(affine.pt.X.c1));

    // Decimal texts are read too.
    EXPECT_EQ(ethsnarks::create_G1("1", "2"), mcl_bn128_G1::one());
    // A coordinate with non-digit characters throws instead of reading as some value.
    EXPECT_THROW(ethsnarks::create_G1("0x1", "zz"), std::exception);
}

TEST_F(CurveTest, ProofRoundTrip)
{
    ethsnarks::ProofT proof;
    proof.g_A = mcl_bn128_G1::random_element();
    proof.g_B = mcl_bn128_G2::random_element();
    proof.g_C = mcl_bn128_G1::random_element();
    // Zero and -1 (the largest field element, r - 1) are included so that both ends of the field
    // survive the text round trip.
    const std::vector<FieldT> inputs = {FieldT::random_element(), FieldT::zero(), -FieldT::one()};
    // proof_from_json returns a pair: the inputs first, then the proof.
    const auto back = ethsnarks::proof_from_json(nlohmann::json::parse(ethsnarks::proof_to_json(proof, inputs)));
    EXPECT_EQ(back.first, inputs);
    EXPECT_EQ(back.second, proof);
}

TEST_F(CurveTest, ProofReaderRefusesBadTexts)
{
    ethsnarks::ProofT proof;
    proof.g_A = mcl_bn128_G1::one();
    proof.g_B = mcl_bn128_G2::one();
    proof.g_C = mcl_bn128_G1::one();
    nlohmann::json good = nlohmann::json::parse(ethsnarks::proof_to_json(proof, {FieldT(5)}));
    EXPECT_NO_THROW(ethsnarks::proof_from_json(good));

    // The modulus r itself is not a field element, so this input must be refused. The other bad
    // inputs are non-hex digits, a negative number and an empty text.
    const std::string r_hex = "0x" + ethsnarks::bigintToString(libff::mcl_bn128_modulus_r, 16);
    for (const nlohmann::json& bad_input : {nlohmann::json::array({r_hex}), nlohmann::json::array({"0xzz"}),
                                            nlohmann::json::array({"-1"}), nlohmann::json::array({""})}) {
        nlohmann::json bad = good;
        bad["input"] = bad_input;
        EXPECT_THROW(ethsnarks::proof_from_json(bad), std::exception) << bad_input.dump();
    }
    nlohmann::json missing = good;
    missing.erase("C");
    EXPECT_THROW(ethsnarks::proof_from_json(missing), std::exception);
    nlohmann::json flat_b = good;
    // B must be a pair of pairs; a flat pair of numbers is refused.
    flat_b["B"] = nlohmann::json::array({"0x1", "0x2"});
    EXPECT_THROW(ethsnarks::proof_from_json(flat_b), std::exception);
    EXPECT_THROW(ethsnarks::proof_from_json(nlohmann::json()), std::exception);
}

// Builds a key whose gamma_ABC holds a first point plus `inputs` further points, so its
// domain_size equals `inputs`.
ethsnarks::VerificationKeyT random_vk(size_t inputs)
{
    ethsnarks::VerificationKeyT vk;
    vk.alpha_g1 = mcl_bn128_G1::random_element();
    vk.beta_g2 = mcl_bn128_G2::random_element();
    vk.gamma_g2 = mcl_bn128_G2::random_element();
    vk.delta_g2 = mcl_bn128_G2::random_element();
    std::vector<mcl_bn128_G1> rest;
    for (size_t i = 0; i < inputs; ++i) {
        rest.push_back(mcl_bn128_G1::random_element());
    }
    // The further points become a sparse vector with indices 0 to inputs - 1.
    vk.gamma_ABC_g1 = libsnark::accumulation_vector<mcl_bn128_G1>(mcl_bn128_G1::random_element(),
                                                                   libsnark::sparse_vector<mcl_bn128_G1>(std::move(rest)));
    return vk;
}

TEST_F(CurveTest, VerificationKeyTextAndRoundTrip)
{
    for (size_t inputs : {0u, 1u, 3u}) {
        const auto vk = random_vk(inputs);
        const std::string text = ethsnarks::vk2json(vk);
        // rfind at position 0 tests that the text starts with this prefix.
        EXPECT_EQ(text.rfind("{\n \"alpha\" :[", 0), 0u);
        EXPECT_NE(text.find("],\n\"gammaABC\" :[["), std::string::npos);
        // The key text ends with "]]}", with no trailing newline.
        EXPECT_EQ(text.substr(text.size() - 3), "]]}");
        const auto back = ethsnarks::vk_from_json(nlohmann::json::parse(text));
        EXPECT_EQ(back, vk);
        EXPECT_EQ(back.gamma_ABC_g1.domain_size(), inputs);
    }
    // A null JSON value fails with nlohmann's type_error specifically, not just any exception.
    EXPECT_THROW(ethsnarks::vk_from_json(nlohmann::json()), nlohmann::json::type_error);
}

// A point of the twist outside the order-r subgroup: x counts up from 1 until
// x^3 + b is a square. The twist's group order is r times a large cofactor,
// so such a point is never in the subgroup.
mcl_bn128_G2 twist_point_outside_subgroup()
{
    for (long i = 1;; ++i) {
        // x = i + 1·u, with the real part i and the imaginary part 1. About half of the elements
        // of Fq2 are squares, so the loop ends after a few values of i.
        const libff::mcl_bn128_Fq2 x(libff::mcl_bn128_Fq(i), libff::mcl_bn128_Fq::one());
        const libff::mcl_bn128_Fq2 rhs = x.squared() * x + libff::mcl_bn128_twist_coeff_b;
        if (!rhs.is_square()) continue;
        mcl_bn128_G2 point;
        point.pt.X = x;
        point.pt.Y = rhs.sqrt();
        // Z = 1 makes the point affine, with the chosen x and y.
        point.pt.Z = libff::mcl_bn128_Fq2::one();
        return point;
    }
}

// A verification key is checked when it is read: a changed digit or a point
// of the twist outside the subgroup would otherwise surface only as proofs
// that never verify. The error names the damaged member.
TEST_F(CurveTest, VerificationKeyPointsOutsideTheSubgroupAreRefused)
{
    const auto intact = random_vk(2);
    const nlohmann::json text = nlohmann::json::parse(ethsnarks::vk2json(intact));
    ASSERT_NO_THROW(ethsnarks::vk_from_json(text));

    const mcl_bn128_G2 outside = twist_point_outside_subgroup();
    // The point lies on the curve, so only the subgroup check can be what refuses it.
    ASSERT_TRUE(outside.is_well_formed());
    // r times the point is not zero, which proves the point is outside the order-r subgroup.
    ASSERT_FALSE(libff::scalar_mul(outside, libff::mcl_bn128_G2::order()).is_zero());
    auto with_outside = intact;
    with_outside.gamma_g2 = outside;
    const nlohmann::json outside_text = nlohmann::json::parse(ethsnarks::vk2json(with_outside));

    // The last hexadecimal digit of a coordinate, moved by one.
    auto changed = [&text](const nlohmann::json::json_pointer& at) {
        nlohmann::json copy = text;
        std::string value = copy[at].get<std::string>();
        char& digit = value.back();
        // Lowers the digit by one. '0' becomes '1' and 'a' becomes '9', so the result is always a
        // hex digit that differs from the original.
        digit = digit == '0' ? '1' : digit == 'a' ? '9' : static_cast<char>(digit - 1);
        copy[at] = value;
        return copy;
    };
    // Each case pairs a damaged key text with the member name its error must contain.
    const struct {
        nlohmann::json vk;
        std::string member;
    } cases[] = {
        {changed(nlohmann::json::json_pointer("/alpha/1")), "alpha_g1"},
        {changed(nlohmann::json::json_pointer("/beta/0/0")), "beta_g2"},
        {changed(nlohmann::json::json_pointer("/gamma/1/1")), "gamma_g2"},
        {changed(nlohmann::json::json_pointer("/delta/0/1")), "delta_g2"},
        {changed(nlohmann::json::json_pointer("/gammaABC/0/0")), "gamma_ABC_g1[0]"},
        {changed(nlohmann::json::json_pointer("/gammaABC/2/1")), "gamma_ABC_g1[2]"},
        {outside_text, "gamma_g2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        try {
            ethsnarks::vk_from_json(c.vk);
            // Reached only when vk_from_json accepted a damaged key.
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& e) {
            // "/gammaABC/2/1" alters the third gamma_ABC point (two inputs give three points). So
            // the error must name gamma_ABC_g1[2], counting from the first point.
            EXPECT_NE(std::string(e.what()).find(c.member + " is not a point of the curve subgroup"),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST_F(CurveTest, VerificationKeyFile)
{
    const auto vk = random_vk(1);
    const TempDir dir;
    const std::string path = dir / "vk.json";
    ethsnarks::vk2json_file(vk, path);
    std::ifstream in(path);
    // Reads the whole file into a string so it can be compared with vk2json's text.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, ethsnarks::vk2json(vk));
    std::remove(path.c_str());

    try {
        // The parent directory does not exist, so the write must throw runtime_error. Its message
        // carries the path and the system's reason.
        ethsnarks::vk2json_file(vk, "/nonexistent/dir/vk.json");
        ADD_FAILURE() << "written";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot write verification key file /nonexistent/dir/vk.json: ", 0), 0u)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
    }
    // The failed write leaves no file at the target path.
    std::ifstream missing("/nonexistent/dir/vk.json");
    EXPECT_FALSE(missing.is_open());
}

}  // namespace
}  // namespace engine_test
