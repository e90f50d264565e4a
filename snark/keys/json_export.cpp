/*
 * Formats proofs and verification keys as JSON text for outside verifiers. Each point is moved to
 * affine form on a local copy, and its coordinates are written as 0x-prefixed hexadecimal produced
 * by GMP. vk2json_file builds the whole text first and hands it to the atomic file writer.
 */
#include "snark/keys/json_export.hpp"

#include <gmpxx.h>

#include <sstream>

#include "lib_utils/tarvik/utils/logging.hpp"
#include "snark/keys/key_files.hpp"

namespace ethsnarks {

namespace {

std::string hex_of(const libff::mcl_bn128_Fq& value)
{
    return bigintToString(value.as_bigint(), 16);
}

std::string hex_of(const libff::mcl_bn128_Fr& value)
{
    return bigintToString(value.as_bigint(), 16);
}

}  // namespace

std::string bigintToString(const libff::bigint<4>& value, unsigned base)
{
    mpz_class number;
    // The bigint is copied into a GMP integer so that GMP does the base conversion; a zero value
    // prints as "0".
    value.to_mpz(number.get_mpz_t());
    return number.get_str(static_cast<int>(base));
}

std::string toHex(const std::string& decimal)
{
    // Parses the decimal text into a four-limb bigint, then prints it in base 16; "255" gives
    // "ff".
    return bigintToString(libff::bigint<4>(decimal.c_str()), 16);
}

std::string outputPointG1AffineAsHex(libff::mcl_bn128_G1 point)
{
    // The point is taken by value, so the conversion to affine changes only this copy.
    point.to_affine_coordinates();
    return "\"0x" + hex_of(point.pt.X) + "\", \"0x" + hex_of(point.pt.Y) + "\"";
}

std::string outputPointG2AffineAsHex(libff::mcl_bn128_G2 point)
{
    point.to_affine_coordinates();
    // The two G2 coordinates sit in separate bracket pairs joined by a comma and a newline, so the
    // caller's outer brackets wrap all four numbers.
    return "[\"0x" + hex_of(point.pt.X.c1) + "\", \"0x" + hex_of(point.pt.X.c0) + "\"],\n [\"0x" +
           hex_of(point.pt.Y.c1) + "\", \"0x" + hex_of(point.pt.Y.c0) + "\"]";
}

std::string proof_to_json(const ProofT& proof, const std::vector<libff::mcl_bn128_Fr>& input)
{
    std::stringstream ss;
    ss << "{\n";
    ss << " \"A\" :[" << outputPointG1AffineAsHex(proof.g_A) << "],\n";
    ss << " \"B\"  :[" << outputPointG2AffineAsHex(proof.g_B) << "],\n";
    ss << " \"C\"  :[" << outputPointG1AffineAsHex(proof.g_C) << "],\n";
    ss << " \"input\" :"
       << "[";
    // Inputs are separated by ", "; an empty input list gives [].
    for (size_t i = 0; i < input.size(); ++i) {
        if (i != 0) {
            ss << ", ";
        }
        ss << "\"0x" << hex_of(input[i]) << "\"";
    }
    ss << "]\n";
    ss << "}";
    return ss.str();
}

std::string vk2json(const VerificationKeyT& vk)
{
    std::stringstream ss;
    ss << "{\n";
    ss << " \"alpha\" :[" << outputPointG1AffineAsHex(vk.alpha_g1) << "],\n";
    ss << " \"beta\"  :[" << outputPointG2AffineAsHex(vk.beta_g2) << "],\n";
    ss << " \"gamma\" :[" << outputPointG2AffineAsHex(vk.gamma_g2) << "],\n";
    ss << " \"delta\" :[" << outputPointG2AffineAsHex(vk.delta_g2) << "],\n";
    // The first IC point opens the list, and the points of the sparse rest follow it in the same
    // list.
    ss << "\"gammaABC\" :[[" << outputPointG1AffineAsHex(vk.gamma_ABC_g1.first) << "]";
    const auto& rest = vk.gamma_ABC_g1.rest;
    // Stops at the shorter of indices and values, and prints only the values in stored order, so
    // the indices themselves never appear in the text.
    for (size_t i = 0; i < rest.indices.size() && i < rest.values.size(); ++i) {
        ss << ",[" << outputPointG1AffineAsHex(rest.values[i]) << "]";
    }
    ss << "]";
    ss << "}";
    return ss.str();
}

void vk2json_file(const VerificationKeyT& vk, const std::string& path)
{
    const std::string text = vk2json(vk);
    // The lambda captures text by reference and is run by the writer before this call returns.
    write_file_atomically(path, "verification key", [&](std::ostream& out) { out << text; });
}

}  // namespace ethsnarks
