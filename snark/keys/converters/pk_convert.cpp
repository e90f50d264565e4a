/*
 * Converts proving keys from other tools into the system's key files. A libff alt_bn128 stream key
 * is mapped point by point onto the system's curve. A full key file is reduced. A bellman-style
 * JSON object is parsed into a full key and then reduced. Each converter builds the whole key in
 * memory before writing, so a failed read throws before any output file is touched.
 */
#include "snark/keys/converters/pk_convert.hpp"

#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "lib_utils/tarvik/utils/json_parse.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"
#include "snark/keys/converters/alt_key_stream.hpp"
#include "snark/keys/converters/point_convert.hpp"
#include "snark/keys/key_files.hpp"

namespace ethsnarks {

namespace {

using nlohmann::json;

// A list member; an absent member is an empty list.
const json& list_member(const json& object, const char* key)
{
    // A static empty array lets a missing list be returned by reference, the same way as a present
    // one.
    static const json empty = json::array();
    const auto it = object.find(key);
    if (it == object.end()) return empty;
    TVALIDATE(it->is_array()) << "bellman proving key: \"" << key << "\" is not a list";
    return *it;
}

// A point member; an absent one is null and fails in readG1/readG2.
const json& point_member(const json& object, const char* key)
{
    // A default json value is null, whose size is 0, so readG1 and readG2 refuse it at their size
    // check.
    static const json absent;
    const auto it = object.find(key);
    return it == object.end() ? absent : *it;
}

}  // namespace

int pk_alt2mcl(const std::string& input_path, const std::string& output_path)
{
    // libff's alt_bn128 parameters must be set up before its points can be read.
    libff::alt_bn128_pp::init_public_params();
    const libsnark::alt_proving_key alt = loadFromFile<libsnark::alt_proving_key>(input_path);

    libsnark::mcl_proving_key key;
    key.alpha_g1 = G1T_alt2mcl(alt.alpha_g1);
    key.beta_g1 = G1T_alt2mcl(alt.beta_g1);
    key.beta_g2 = G2T_alt2mcl(alt.beta_g2);
    key.delta_g1 = G1T_alt2mcl(alt.delta_g1);
    key.delta_g2 = G2T_alt2mcl(alt.delta_g2);
    key.A_query.reserve(alt.A_query.size());
    for (const auto& p : alt.A_query) key.A_query.push_back(G1T_alt2mcl(p));
    // The domain size and index list carry over unchanged; only the point pairs are mapped, in the
    // same order, so indices and values stay in step.
    key.B_query.domain_size_ = alt.B_query.domain_size_;
    key.B_query.indices = alt.B_query.indices;
    key.B_query.values.reserve(alt.B_query.values.size());
    for (const auto& entry : alt.B_query.values) {
        // Each entry's G2 half (g) comes first and its G1 half (h) second, matching the order the
        // key's sparse values take.
        key.B_query.values.emplace_back(G2T_alt2mcl(entry.g), G1T_alt2mcl(entry.h));
    }
    key.H_query.reserve(alt.H_query.size());
    for (const auto& p : alt.H_query) key.H_query.push_back(G1T_alt2mcl(p));
    key.L_query.reserve(alt.L_query.size());
    for (const auto& p : alt.L_query) key.L_query.push_back(G1T_alt2mcl(p));

    writeToFile(output_path, key);
    return 1;
}

int pk_mcl2nozk(const std::string& input_path, const std::string& output_path)
{
    // The system's curve parameters must be set up before its key stream can be read.
    libff::mcl_bn128_pp::init_public_params();
    const libsnark::mcl_proving_key full = loadFromFile<libsnark::mcl_proving_key>(input_path);
    writeToFile(output_path, libsnark::mcl_proving_key_nozk(full));
    return 1;
}

int pk_bellman2ethsnarks(const std::string& input_path, const std::string& output_path)
{
    libsnark::mcl_proving_key key;

    json input;
    {
        std::ifstream in(input_path);
        if (!in.is_open()) {
            std::cerr << "Cannot open input file: " << input_path << std::endl;
        }
        input = tarvik::utils::parse_json(in);  // a file that did not open fails here with the parse error
    }
    TVALIDATE(input.is_object()) << "bellman proving key: " << input_path << " is not a JSON object";

    const json& A = list_member(input, "A");
    key.A_query.reserve(A.size());
    for (const json& p : A) key.A_query.push_back(readG1(p));

    const json& B1 = list_member(input, "B1");
    const json& B2 = list_member(input, "B2");
    // Equal lengths let one index address both lists. B1 may be shorter than A but not longer,
    // because A's length becomes the domain size.
    TVALIDATE_EQ(B1.size(), B2.size()) << "bellman proving key: \"B1\" and \"B2\" differ in length";
    TVALIDATE_LE(B1.size(), A.size()) << "bellman proving key: \"B1\" is longer than \"A\"";
    key.B_query.domain_size_ = A.size();
    for (size_t i = 0; i < B1.size(); ++i) {
        const libff::mcl_bn128_G1 h = readG1(B1[i]);
        // B1 of [P, 0, Q] gives indices 0 and 2 with B2[0] and B2[2].
        if (h.is_zero()) continue;  // the matching "B2" entry is dropped unread
        key.B_query.indices.push_back(i);
        key.B_query.values.emplace_back(readG2(B2[i]), h);
    }

    const json& C = list_member(input, "C");
    // The first two C entries are skipped, so L_query gets C.size() - 2 points, or none when C has
    // two entries or fewer.
    for (size_t i = 2; i < C.size(); ++i) key.L_query.push_back(readG1(C[i]));

    const json& H = list_member(input, "hExps");
    key.H_query.reserve(H.size());
    for (const json& p : H) key.H_query.push_back(readG1(p));

    // Each of these single points is required: an absent member reaches readG1 or readG2 as null
    // and throws.
    key.alpha_g1 = readG1(point_member(input, "vk_alfa_1"));
    key.beta_g1 = readG1(point_member(input, "vk_beta_1"));
    key.delta_g1 = readG1(point_member(input, "vk_delta_1"));
    key.beta_g2 = readG2(point_member(input, "vk_beta_2"));
    key.delta_g2 = readG2(point_member(input, "vk_delta_2"));

    // Only the reduced form is written; the full key built here is discarded.
    writeToFile(output_path, libsnark::mcl_proving_key_nozk(key));
    return 1;
}

}  // namespace ethsnarks
