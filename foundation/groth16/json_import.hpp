#pragma once
// Reading the proof and verification-key texts back. Every point is built
// from its coordinate texts ("0x" hexadecimal or decimal, below q); the
// verification key's points are checked when it is read, the proof's by the
// verifier.

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "groth16/r1cs_gg_ppzksnark_zok.hpp"
#include "snark/curve/mcl_bn128_pp.hpp"

namespace ethsnarks {

using ProofT = libsnark::r1cs_gg_ppzksnark_zok_proof<libff::mcl_bn128_pp>;
using VerificationKeyT = libsnark::r1cs_gg_ppzksnark_zok_verification_key<libff::mcl_bn128_pp>;
using InputsT = std::vector<libff::mcl_bn128_Fr>;

libff::mcl_bn128_G1 create_G1(const std::string& x, const std::string& y);
// Texts in the order X.c1, X.c0, Y.c1, Y.c0 (imaginary part first).
libff::mcl_bn128_G2 create_G2(const std::string& x_c1, const std::string& x_c0, const std::string& y_c1,
                              const std::string& y_c0);

// A scalar-field element from "0x" hexadecimal or decimal text; a value that
// is not below the field modulus is refused.
libff::mcl_bn128_Fr parse_field_element(const std::string& text);

// Keys "A", "B", "C" and "input". Missing keys or wrong shapes throw the JSON
// library's errors; bad numbers throw.
std::pair<InputsT, ProofT> proof_from_json(const nlohmann::json& in_proof);

// Keys "alpha", "beta", "gamma", "delta" and "gammaABC" (at least one entry).
// Every point must be in the order-r subgroup of its curve: the first that is
// not is named by std::invalid_argument ("gamma_g2 is not a point of the curve
// subgroup").
VerificationKeyT vk_from_json(const nlohmann::json& in_vk);

}  // namespace ethsnarks
