#pragma once
// The unblinded Groth16 prover: A = alpha + sum a_i A_i, B = beta + sum a_i B_i,
// C = sum h_i H_i + sum over auxiliary a_i L_i. No randomness enters, so one
// key and one witness always give the same proof.

#include <string>
#include <vector>

#include "groth16/r1cs_gg_ppzksnark_zok.hpp"
#include "snark/constraints/protoboard.hpp"
#include "snark/curve/mcl_bn128_pp.hpp"
#include "snark/prover/prover_context.hpp"

namespace libsnark {

// assignment: the full value list (entry 0 the constant one). Throws when the
// key does not fit the context or the witness does not satisfy the system
// (H's top coefficients); prints the three proof-size lines on success.
r1cs_gg_ppzksnark_zok_proof<libff::mcl_bn128_pp> r1cs_gg_ppzksnark_zok_prover(
    ProverContext<libff::mcl_bn128_pp>& context, const std::vector<Fr<libff::mcl_bn128_pp>>& assignment);

}  // namespace libsnark

namespace ethsnarks {

// Proves the board's assignment and returns the proof text (proof_to_json)
// with the board's public inputs.
std::string prove(libsnark::ProverContext<libff::mcl_bn128_pp>& context,
                  const libsnark::protoboard<libff::mcl_bn128_Fr>& pb);

}  // namespace ethsnarks
