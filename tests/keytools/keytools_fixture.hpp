#pragma once
// Shared pieces of the key-tool tests: a small board with one public input
// and a Poseidon copy, scratch files, and writers of the foreign key forms
// (libff's alt_bn128 stream, bellman JSON) made from a key of our generator.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/temp_dir.hpp"
#include "groth16/r1cs_gg_ppzksnark_zok.hpp"
#include "libff/algebra/curves/alt_bn128/alt_bn128_pp.hpp"
#include "libsnark/gadgetlib1/pb_variable.hpp"
#include "snark/constraints/protoboard.hpp"
#include "snark/curve/field.hpp"
#include "snark/curve/mcl_bn128_pp.hpp"
#include "snark/keys/json_export.hpp"
#include "snark/poseidon/poseidon.hpp"

namespace keytools_test {

using ethsnarks::FieldT;
using Board = libsnark::protoboard<FieldT>;
using KeyPair = libsnark::r1cs_gg_ppzksnark_zok_keypair<libff::mcl_bn128_pp>;
using FullKey = libsnark::r1cs_gg_ppzksnark_zok_proving_key<libff::mcl_bn128_pp>;
using AltKey = libsnark::r1cs_gg_ppzksnark_zok_proving_key<libff::alt_bn128_pp>;
using Hash4 = ethsnarks::Poseidon_gadget_T<5, 1, 6, 52, 4, 1, true>;

// Variable 1 is the single public input, the hash of four private inputs
// computed by a Poseidon copy; a last constraint ties the two together.
class PoseidonBoard {
public:
    Board pb;
    libsnark::pb_variable<FieldT> out;
    libsnark::pb_variable_array<FieldT> inputs;
    std::unique_ptr<Hash4> hash;

    explicit PoseidonBoard(long seed = 3)
    {
        out.allocate(pb, "out");
        pb.set_input_sizes(1);
        inputs.allocate(pb, 4, "inputs");
        hash.reset(new Hash4(pb, inputs, "hash"));
        hash->generate_r1cs_constraints();
        pb.add_r1cs_constraint(libsnark::r1cs_constraint<FieldT>(out, 1, hash->result()), "out == hash");
        for (size_t i = 0; i < inputs.size(); ++i) pb.val(inputs[i]) = FieldT(seed + long(i) * 7);
        hash->generate_r1cs_witness();
        pb.val(out) = pb.val(hash->result());
    }
};

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// --- libff's alt_bn128 stream form of a full key -----------------------------

inline AltKey to_alt(const FullKey& key)
{
    using libff::alt_bn128_G1;
    using libff::alt_bn128_G2;
    AltKey alt;
    alt.alpha_g1 = alt_bn128_G1::from_mcl(key.alpha_g1);
    alt.beta_g1 = alt_bn128_G1::from_mcl(key.beta_g1);
    alt.beta_g2 = alt_bn128_G2::from_mcl(key.beta_g2);
    alt.delta_g1 = alt_bn128_G1::from_mcl(key.delta_g1);
    alt.delta_g2 = alt_bn128_G2::from_mcl(key.delta_g2);
    for (const auto& p : key.A_query) alt.A_query.push_back(alt_bn128_G1::from_mcl(p));
    alt.B_query.domain_size_ = key.B_query.domain_size_;
    alt.B_query.indices = key.B_query.indices;
    for (const auto& e : key.B_query.values) {
        alt.B_query.values.emplace_back(alt_bn128_G2::from_mcl(e.g), alt_bn128_G1::from_mcl(e.h));
    }
    for (const auto& p : key.H_query) alt.H_query.push_back(alt_bn128_G1::from_mcl(p));
    for (const auto& p : key.L_query) alt.L_query.push_back(alt_bn128_G1::from_mcl(p));
    return alt;
}

template<typename T>
void write_alt_list(std::ostream& out, const std::vector<T>& v)
{
    out << v.size() << "\n";
    for (const auto& p : v) out << p;
}

// As libff writes it: points and lists back to back, numbers with "\n".
inline std::string alt_stream(const AltKey& key)
{
    std::ostringstream out;
    out << key.alpha_g1 << key.beta_g1 << key.beta_g2 << key.delta_g1 << key.delta_g2;
    write_alt_list(out, key.A_query);
    out << key.B_query.domain_size_ << "\n" << key.B_query.indices.size() << "\n";
    for (uint64_t index : key.B_query.indices) out << index << "\n";
    out << key.B_query.values.size() << "\n";
    for (const auto& e : key.B_query.values) out << e.g << e.h;
    write_alt_list(out, key.H_query);
    write_alt_list(out, key.L_query);
    return out.str();
}

// Offset of the A_query count in an alt stream: three G1 and two G2 records.
constexpr size_t kAltCountOffset = 3 * 65 + 2 * 129;

// --- bellman JSON form -------------------------------------------------------

inline std::string dec(const libff::mcl_bn128_Fq& x)
{
    return ethsnarks::bigintToString(x.as_bigint(), 10);
}

// Jacobian [X, Y, Z] of the point scaled by z (so Z is not 1), decimal;
// infinity as ["0", "1", "0"].
inline nlohmann::json g1_json(const libff::mcl_bn128_G1& p, long z = 3)
{
    if (p.is_zero()) return nlohmann::json::array({"0", "1", "0"});
    libff::mcl_bn128_G1 a = p;
    a.to_affine_coordinates();
    const libff::mcl_bn128_Fq Z(z), Z2 = Z.squared();
    return nlohmann::json::array({dec(a.pt.X * Z2), dec(a.pt.Y * Z2 * Z), dec(Z)});
}

inline nlohmann::json g2_json(const libff::mcl_bn128_G2& p)
{
    libff::mcl_bn128_G2 a = p;
    a.to_affine_coordinates();
    const auto pair = [](const libff::mcl_bn128_Fq2& x) { return nlohmann::json::array({dec(x.c0), dec(x.c1)}); };
    return nlohmann::json::array({pair(a.pt.X), pair(a.pt.Y), pair(a.pt.Z)});
}

inline nlohmann::json bellman_json(const FullKey& key)
{
    nlohmann::json j;
    j["A"] = nlohmann::json::array();
    for (const auto& p : key.A_query) j["A"].push_back(g1_json(p));
    // B1 and B2 over every variable; entries outside the B query are at
    // infinity in B1 and hold junk in B2 (it must be dropped unread).
    j["B1"] = nlohmann::json::array();
    j["B2"] = nlohmann::json::array();
    size_t next = 0;
    for (size_t i = 0; i < key.A_query.size(); ++i) {
        if (next < key.B_query.indices.size() && key.B_query.indices[next] == i) {
            j["B1"].push_back(g1_json(key.B_query.values[next].h, 5));
            j["B2"].push_back(g2_json(key.B_query.values[next].g));
            ++next;
        } else {
            j["B1"].push_back(g1_json(libff::mcl_bn128_G1::zero()));
            j["B2"].push_back("junk");
        }
    }
    // C covers every variable: the constant one and the public input first.
    j["C"] = nlohmann::json::array({g1_json(key.alpha_g1), g1_json(key.beta_g1)});
    for (const auto& p : key.L_query) j["C"].push_back(g1_json(p));
    j["hExps"] = nlohmann::json::array();
    for (const auto& p : key.H_query) j["hExps"].push_back(g1_json(p, 1));
    j["vk_alfa_1"] = g1_json(key.alpha_g1);
    j["vk_beta_1"] = g1_json(key.beta_g1);
    j["vk_delta_1"] = g1_json(key.delta_g1);
    j["vk_beta_2"] = g2_json(key.beta_g2);
    j["vk_delta_2"] = g2_json(key.delta_g2);
    return j;
}

// Curve set-up and one key pair of the Poseidon board for the whole suite.
class KeytoolsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        libff::mcl_bn128_pp::init_public_params();
        board_ = new PoseidonBoard();
        keypair_ = new KeyPair(libsnark::r1cs_gg_ppzksnark_zok_generator<libff::mcl_bn128_pp>(
            board_->pb.constraint_system));
    }
    static void TearDownTestSuite()
    {
        delete keypair_;
        delete board_;
        keypair_ = nullptr;
        board_ = nullptr;
    }

    inline static PoseidonBoard* board_ = nullptr;
    inline static KeyPair* keypair_ = nullptr;
    oxel_test::TempDir dir_;
};

}  // namespace keytools_test
