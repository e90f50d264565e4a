#pragma once
// Groth16 over a pairing curve, in the "zok" form whose verification key
// carries alpha_g1 and beta_g2 (not their pairing): key pair types, proof,
// key generator and verifiers.

#include <cstddef>
#include <vector>

#include "groth16/accumulation_vector.hpp"
#include "groth16/knowledge_commitment.hpp"
#include "groth16/sparse_vector.hpp"
#include "snark/constraints/r1cs_constraint_system.hpp"

namespace libsnark {

template<typename ppT>
using G1 = typename ppT::G1_type;
template<typename ppT>
using G2 = typename ppT::G2_type;
template<typename ppT>
using Fr = typename ppT::Fp_type;

// The generator's full proving key (the prover reads the reduced key).
template<typename ppT>
struct r1cs_gg_ppzksnark_zok_proving_key {
    G1<ppT> alpha_g1;
    G1<ppT> beta_g1;
    G2<ppT> beta_g2;
    G1<ppT> delta_g1;
    G2<ppT> delta_g2;
    std::vector<G1<ppT>> A_query;                                  // one per variable, zeros included
    sparse_vector<knowledge_commitment<G2<ppT>, G1<ppT>>> B_query;  // non-zero B columns only
    std::vector<G1<ppT>> H_query;                                  // m - 1 points
    std::vector<G1<ppT>> L_query;                                  // one per auxiliary variable

    bool operator==(const r1cs_gg_ppzksnark_zok_proving_key& other) const
    {
        return alpha_g1 == other.alpha_g1 && beta_g1 == other.beta_g1 && beta_g2 == other.beta_g2 &&
               delta_g1 == other.delta_g1 && delta_g2 == other.delta_g2 && A_query == other.A_query &&
               B_query == other.B_query && H_query == other.H_query && L_query == other.L_query;
    }
};

template<typename ppT>
struct r1cs_gg_ppzksnark_zok_verification_key {
    G1<ppT> alpha_g1;
    G2<ppT> beta_g2;
    G2<ppT> gamma_g2;
    G2<ppT> delta_g2;
    accumulation_vector<G1<ppT>> gamma_ABC_g1;

    size_t G1_size() const { return 1 + gamma_ABC_g1.rest.size() + 1; }
    size_t G2_size() const { return 3; }

    bool operator==(const r1cs_gg_ppzksnark_zok_verification_key& other) const
    {
        return alpha_g1 == other.alpha_g1 && beta_g2 == other.beta_g2 && gamma_g2 == other.gamma_g2 &&
               delta_g2 == other.delta_g2 && gamma_ABC_g1 == other.gamma_ABC_g1;
    }
};

template<typename ppT>
struct r1cs_gg_ppzksnark_zok_keypair {
    r1cs_gg_ppzksnark_zok_proving_key<ppT> pk;
    r1cs_gg_ppzksnark_zok_verification_key<ppT> vk;
};

template<typename ppT>
struct r1cs_gg_ppzksnark_zok_proof {
    G1<ppT> g_A;
    G2<ppT> g_B;
    G1<ppT> g_C;

    size_t G1_size() const { return 2; }
    size_t G2_size() const { return 1; }
    bool is_well_formed() const { return g_A.is_well_formed() && g_B.is_well_formed() && g_C.is_well_formed(); }
    bool operator==(const r1cs_gg_ppzksnark_zok_proof& other) const
    {
        return g_A == other.g_A && g_B == other.g_B && g_C == other.g_C;
    }
};

// A fresh key pair for the constraint system, from random secrets and random
// generators of G1 and G2. The system's A and B columns are used as they are.
template<typename ppT>
r1cs_gg_ppzksnark_zok_keypair<ppT> r1cs_gg_ppzksnark_zok_generator(const r1cs_constraint_system<Fr<ppT>>& cs);

// Accepts when the input count matches the key and the pairing check holds.
template<typename ppT>
bool r1cs_gg_ppzksnark_zok_verifier_strong_IC(const r1cs_gg_ppzksnark_zok_verification_key<ppT>& vk,
                                             const std::vector<Fr<ppT>>& primary_input,
                                             const r1cs_gg_ppzksnark_zok_proof<ppT>& proof);

// The pairing check alone; inputs beyond the key's are ignored.
template<typename ppT>
bool r1cs_gg_ppzksnark_zok_verifier_weak_IC(const r1cs_gg_ppzksnark_zok_verification_key<ppT>& vk,
                                           const std::vector<Fr<ppT>>& primary_input,
                                           const r1cs_gg_ppzksnark_zok_proof<ppT>& proof);

}  // namespace libsnark

#include "groth16/r1cs_gg_ppzksnark_zok.tcc"
