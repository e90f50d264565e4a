#pragma once
// The proof and verification-key texts. Numbers are "0x" + lower-case hex
// without padding; a G2 coordinate c0 + c1 u is written [c1, c0] (imaginary
// part first, as Ethereum's pairing precompile reads it). Points are written
// in affine form.

#include <string>
#include <vector>

#include "groth16/r1cs_gg_ppzksnark_zok.hpp"
#include "libff/algebra/fields/bigint.hpp"
#include "snark/curve/mcl_bn128_pp.hpp"

namespace ethsnarks {

using ProofT = libsnark::r1cs_gg_ppzksnark_zok_proof<libff::mcl_bn128_pp>;
using VerificationKeyT = libsnark::r1cs_gg_ppzksnark_zok_verification_key<libff::mcl_bn128_pp>;

// The value in the given base as GMP writes it (lower-case, no leading zeros).
std::string bigintToString(const libff::bigint<4>& value, unsigned base);
// Hexadecimal form of a decimal text below 2^256.
std::string toHex(const std::string& decimal);

// "\"0x<x>\", \"0x<y>\"" of the affine point.
std::string outputPointG1AffineAsHex(libff::mcl_bn128_G1 point);
// "[\"0x<x.c1>\", \"0x<x.c0>\"],\n [\"0x<y.c1>\", \"0x<y.c0>\"]" of the affine point.
std::string outputPointG2AffineAsHex(libff::mcl_bn128_G2 point);

std::string proof_to_json(const ProofT& proof, const std::vector<libff::mcl_bn128_Fr>& input);
std::string vk2json(const VerificationKeyT& vk);
// The text goes to a temporary file renamed over path; a failure throws
// "Cannot write verification key file <path>: <reason>" (see key_files.hpp).
void vk2json_file(const VerificationKeyT& vk, const std::string& path);

}  // namespace ethsnarks
