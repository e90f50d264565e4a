#include "snark/prover/prover.hpp"

#include <cstdio>

#include "lib_utils/tarvik/utils/logging.hpp"
#include "libff/common/profiling.hpp"
#include "snark/keys/json_export.hpp"
#include "snark/prover/multi_exp.hpp"
#include "snark/prover/qap_witness_map.hpp"

namespace libsnark {

using ppT = libff::mcl_bn128_pp;
using FieldT = Fr<ppT>;

namespace {

// The key must have been made for this circuit: its queries are indexed by the
// circuit's sizes.
void check_key_fits(const ProverContext<ppT>& context, const std::vector<FieldT>& assignment)
{
    TCHECK(context.pk != nullptr && context.cs != nullptr && context.domain != nullptr)
        << "prover context is not prepared";
    const auto& pk = *context.pk;
    const auto& cs = *context.cs;
    const size_t m = context.domain->m;
    TVALIDATE_EQ(assignment.size(), cs.num_variables() + 1) << "assignment does not match the constraint system";
    TVALIDATE_GE(pk.H_query.size(), m - 1) << "proving key does not fit the circuit: H_query too short";
    TVALIDATE_EQ(pk.L_query.size(), cs.num_variables() - cs.num_inputs())
        << "proving key does not fit the circuit: L_query length differs from the auxiliary input count";
    TVALIDATE(pk.A_query.is_valid()) << "proving key A_query is malformed";
    TVALIDATE(pk.B_query.is_valid()) << "proving key B_query is malformed";
}

}  // namespace

r1cs_gg_ppzksnark_zok_proof<ppT> r1cs_gg_ppzksnark_zok_prover(ProverContext<ppT>& context,
                                                             const std::vector<FieldT>& assignment)
{
    check_key_fits(context, assignment);
    const auto& pk = *context.pk;
    const auto& cs = *context.cs;
    const size_t m = context.domain->m;
    const size_t N = cs.num_variables();
    const size_t P = cs.num_inputs();

    libff::enter_block("Call to r1cs_gg_ppzksnark_zok_prover");
    libff::enter_block("Compute the polynomial H");
    r1cs_to_qap_witness_map<FieldT>(context.domain, cs, assignment, context.aA, context.aB, context.aH);
    TVALIDATE(!context.aH[m - 2].is_zero()) << "H's top coefficient is zero: the witness does not fit";
    TVALIDATE(context.aH[m - 1].is_zero()) << "H is not divisible: the witness does not satisfy the system";
    TVALIDATE(context.aH[m].is_zero()) << "H is not divisible: the witness does not satisfy the system";
    libff::leave_block("Compute the polynomial H");

    libff::enter_block("Compute the proof");
    libff::enter_block("Compute evaluation to A-query", false);
    const G1<ppT> evaluation_At = kc_multi_exp_with_mixed_addition<G1<ppT>, FieldT, libff::multi_exp_method_BDLO12>(
        pk.A_query, assignment.begin(), assignment.begin() + (N + 1), context.scalars, context.config);
    libff::leave_block("Compute evaluation to A-query", false);

    libff::enter_block("Compute evaluation to H-query", false);
    const G1<ppT> evaluation_Ht = libff::multi_exp<G1<ppT>, FieldT, libff::multi_exp_method_BDLO12>(
        pk.H_query.begin(), pk.H_query.begin() + (m - 1), context.aH.begin(), context.aH.begin() + (m - 1),
        context.scalars, context.config);
    libff::leave_block("Compute evaluation to H-query", false);

    libff::enter_block("Compute evaluation to L-query", false);
    const G1<ppT> evaluation_Lt = libff::multi_exp_with_mixed_addition<G1<ppT>, FieldT, libff::multi_exp_method_BDLO12>(
        pk.L_query.begin(), pk.L_query.end(), assignment.begin() + (P + 1), assignment.begin() + (N + 1),
        context.scalars, context.config);
    libff::leave_block("Compute evaluation to L-query", false);

    libff::enter_block("Compute evaluation to B-query", false);
    const G2<ppT> evaluation_Bt = kc_multi_exp_with_mixed_addition<G2<ppT>, FieldT, libff::multi_exp_method_BDLO12>(
        pk.B_query, assignment.begin(), assignment.begin() + (N + 1), context.scalars, context.config);
    libff::leave_block("Compute evaluation to B-query", false);

    r1cs_gg_ppzksnark_zok_proof<ppT> proof;
    proof.g_A = pk.alpha_g1 + evaluation_At;
    proof.g_B = pk.beta_g2 + evaluation_Bt;
    proof.g_C = evaluation_Ht + evaluation_Lt;
    libff::leave_block("Compute the proof");
    libff::leave_block("Call to r1cs_gg_ppzksnark_zok_prover");

    const size_t q_bits = libff::mcl_bn128_Fq::num_bits;
    libff::print_indent();
    printf("* G1 elements in proof: %zu\n", proof.G1_size());
    libff::print_indent();
    printf("* G2 elements in proof: %zu\n", proof.G2_size());
    libff::print_indent();
    printf("* Proof size in bits: %zu\n", proof.G1_size() * (q_bits + 1) + proof.G2_size() * (2 * q_bits + 1));
    return proof;
}

}  // namespace libsnark

namespace ethsnarks {

std::string prove(libsnark::ProverContext<libff::mcl_bn128_pp>& context,
                  const libsnark::protoboard<libff::mcl_bn128_Fr>& pb)
{
    const std::vector<libff::mcl_bn128_Fr> public_inputs = pb.primary_input();
    const auto proof = libsnark::r1cs_gg_ppzksnark_zok_prover(context, pb.full_variable_assignment());
    return proof_to_json(proof, public_inputs);
}

}  // namespace ethsnarks
