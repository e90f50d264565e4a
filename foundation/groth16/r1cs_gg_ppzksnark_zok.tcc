#pragma once

#include <cstdio>

#include "groth16/fixed_base_exp.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"
#include "libff/common/profiling.hpp"
#include "libff/common/stop_checks.hpp"
#include "snark/prover/multi_exp.hpp"
#include "snark/prover/qap_instance_map.hpp"

namespace libsnark {

// Key generation of a large circuit takes minutes: it reports each step and
// how much of the point work is done, weighing a G2 exponentiation as three G1.
class keygen_progress {
public:
    explicit keygen_progress(double total_work) : total_(total_work > 0 ? total_work : 1) {}

    void step(const char* name, double work)
    {
        TLOG(INFO) << "Key generation: " << name << " (" << static_cast<int>(100.0 * done_ / total_) << "% done)";
        done_ += work;
    }

    void finish() { TLOG(INFO) << "Key generation: done (100%)"; }

private:
    double total_;
    double done_ = 0;
};

template<typename ppT>
r1cs_gg_ppzksnark_zok_keypair<ppT> r1cs_gg_ppzksnark_zok_generator(const r1cs_constraint_system<Fr<ppT>>& cs)
{
    using FieldT = Fr<ppT>;
    libff::enter_block("Call to r1cs_gg_ppzksnark_zok_generator");

    const FieldT t = FieldT::random_element();
    const FieldT alpha = FieldT::random_element();
    const FieldT beta = FieldT::random_element();
    const FieldT gamma = FieldT::random_element();
    const FieldT delta = FieldT::random_element();
    const FieldT gamma_inverse = gamma.inverse();
    const FieldT delta_inverse = delta.inverse();

    TLOG(INFO) << "Key generation: QAP evaluation of " << cs.num_constraints() << " constraints";
    const qap_instance_evaluation<FieldT> qap = r1cs_to_qap_instance_map_with_evaluation(cs, t);
    libff::print_indent();
    printf("* QAP number of variables: %zu\n", static_cast<size_t>(qap.num_variables()));
    libff::print_indent();
    printf("* QAP pre degree: %zu\n", cs.num_constraints());
    libff::print_indent();
    printf("* QAP degree: %zu\n", static_cast<size_t>(qap.degree()));
    libff::print_indent();
    printf("* QAP number of input variables: %zu\n", static_cast<size_t>(qap.num_inputs()));

    const size_t N = qap.num_variables();
    const size_t n = qap.num_inputs();
    const size_t m = qap.degree();

    // (beta A_i(t) + alpha B_i(t) + C_i(t)) / gamma for the inputs (and the one),
    // / delta for the auxiliary variables.
    std::vector<FieldT> gamma_ABC(n + 1);
    std::vector<FieldT> Lt(N - n);
    for (size_t i = 0; i <= N; ++i) {
        libff::stop_check(i);
        const FieldT combined = beta * qap.At[i] + alpha * qap.Bt[i] + qap.Ct[i];
        if (i <= n) {
            gamma_ABC[i] = combined * gamma_inverse;
        } else {
            Lt[i - n - 1] = combined * delta_inverse;
        }
    }
    std::vector<FieldT> Ht_scaled(m - 1);
    const FieldT Zt_over_delta = qap.Zt * delta_inverse;
    for (size_t i = 0; i + 1 < m; ++i) {
        libff::stop_check(i);
        Ht_scaled[i] = qap.Ht[i] * Zt_over_delta;
    }
    std::vector<uint64_t> B_indices;
    std::vector<FieldT> B_values;
    for (size_t i = 0; i <= N; ++i) {
        if (!qap.Bt[i].is_zero()) {
            B_indices.push_back(i);
            B_values.push_back(qap.Bt[i]);
        }
    }

    const double g2_weight = 3;
    keygen_progress progress(static_cast<double>(N + 1) + (1 + g2_weight) * static_cast<double>(B_values.size()) +
                             static_cast<double>(m - 1) + static_cast<double>(N - n) + static_cast<double>(n + 1));
    progress.step("fixed-base tables", 0);

    const G1<ppT> g1 = G1<ppT>::random_element();
    const G2<ppT> g2 = G2<ppT>::random_element();
    const size_t scalar_bits = FieldT::size_in_bits();
    const size_t g1_count = (N + 1) + B_values.size() + (m - 1) + (N - n) + (n + 1) + 3;
    const fixed_base_table<G1<ppT>> g1_table = make_fixed_base_table(g1, g1_count, scalar_bits);
    const fixed_base_table<G2<ppT>> g2_table = make_fixed_base_table(g2, B_values.size() + 3, scalar_bits);

    r1cs_gg_ppzksnark_zok_keypair<ppT> keypair;
    auto& pk = keypair.pk;
    const std::vector<G1<ppT>> g1_singles = batch_exp(g1_table, std::vector<FieldT>{alpha, beta, delta});
    const std::vector<G2<ppT>> g2_singles = batch_exp(g2_table, std::vector<FieldT>{beta, gamma, delta});
    pk.alpha_g1 = g1_singles[0];
    pk.beta_g1 = g1_singles[1];
    pk.delta_g1 = g1_singles[2];
    pk.beta_g2 = g2_singles[0];
    pk.delta_g2 = g2_singles[2];

    progress.step("A-query", static_cast<double>(N + 1));
    libff::enter_block("Compute the A-query");
    pk.A_query = batch_exp(g1_table, qap.At);
    libff::leave_block("Compute the A-query");

    progress.step("B-query", (1 + g2_weight) * static_cast<double>(B_values.size()));
    libff::enter_block("Compute the B-query");
    const std::vector<G2<ppT>> B_g2 = batch_exp(g2_table, B_values);
    const std::vector<G1<ppT>> B_g1 = batch_exp(g1_table, B_values);
    pk.B_query.domain_size_ = N + 1;
    pk.B_query.indices = B_indices;
    pk.B_query.values.reserve(B_indices.size());
    for (size_t i = 0; i < B_indices.size(); ++i) {
        pk.B_query.values.emplace_back(B_g2[i], B_g1[i]);
    }
    libff::leave_block("Compute the B-query");

    progress.step("H-query", static_cast<double>(m - 1));
    libff::enter_block("Compute the H-query");
    pk.H_query = batch_exp(g1_table, Ht_scaled);
    libff::leave_block("Compute the H-query");

    progress.step("L-query", static_cast<double>(N - n));
    libff::enter_block("Compute the L-query");
    pk.L_query = batch_exp(g1_table, Lt);
    libff::leave_block("Compute the L-query");

    auto& vk = keypair.vk;
    vk.alpha_g1 = pk.alpha_g1;
    vk.beta_g2 = pk.beta_g2;
    vk.gamma_g2 = g2_singles[1];
    vk.delta_g2 = pk.delta_g2;
    progress.step("verification key", static_cast<double>(n + 1));
    std::vector<G1<ppT>> gamma_ABC_g1 = batch_exp(g1_table, gamma_ABC);
    const G1<ppT> first = gamma_ABC_g1[0];
    gamma_ABC_g1.erase(gamma_ABC_g1.begin());
    vk.gamma_ABC_g1 = accumulation_vector<G1<ppT>>(first, sparse_vector<G1<ppT>>(std::move(gamma_ABC_g1)));

    progress.finish();
    libff::leave_block("Call to r1cs_gg_ppzksnark_zok_generator");
    return keypair;
}

template<typename ppT>
bool r1cs_gg_ppzksnark_zok_verifier_weak_IC(const r1cs_gg_ppzksnark_zok_verification_key<ppT>& vk,
                                           const std::vector<Fr<ppT>>& primary_input,
                                           const r1cs_gg_ppzksnark_zok_proof<ppT>& proof)
{
    using FieldT = Fr<ppT>;
    if (!proof.is_well_formed()) {
        return false;
    }
    // acc = first + sum of x_i * rest_i over the key's entries that have an input.
    std::vector<G1<ppT>> points;
    std::vector<FieldT> scalars;
    const auto& rest = vk.gamma_ABC_g1.rest;
    for (size_t i = 0; i < rest.indices.size() && i < rest.values.size(); ++i) {
        if (rest.indices[i] < primary_input.size()) {
            points.push_back(rest.values[i]);
            scalars.push_back(primary_input[rest.indices[i]]);
        }
    }
    libff::scalar_scratch scratch;
    const G1<ppT> acc =
        vk.gamma_ABC_g1.first + libff::multi_exp<G1<ppT>, FieldT, libff::multi_exp_method_bos_coster>(
                                    points.begin(), points.end(), scalars.begin(), scalars.end(), scratch, Config());

    const auto A_pre = ppT::precompute_G1(proof.g_A);
    const auto B_pre = ppT::precompute_G2(proof.g_B);
    const auto acc_pre = ppT::precompute_G1(acc);
    const auto C_pre = ppT::precompute_G1(proof.g_C);
    const auto gamma_pre = ppT::precompute_G2(vk.gamma_g2);
    const auto delta_pre = ppT::precompute_G2(vk.delta_g2);
    const auto QAP1 = ppT::miller_loop(A_pre, B_pre);
    const auto QAP2 = ppT::double_miller_loop(acc_pre, gamma_pre, C_pre, delta_pre);
    const auto QAP = ppT::final_exponentiation(QAP1 * QAP2.unitary_inverse());
    return QAP == ppT::reduced_pairing(vk.alpha_g1, vk.beta_g2);
}

template<typename ppT>
bool r1cs_gg_ppzksnark_zok_verifier_strong_IC(const r1cs_gg_ppzksnark_zok_verification_key<ppT>& vk,
                                             const std::vector<Fr<ppT>>& primary_input,
                                             const r1cs_gg_ppzksnark_zok_proof<ppT>& proof)
{
    if (primary_input.size() != vk.gamma_ABC_g1.domain_size()) {
        return false;
    }
    return r1cs_gg_ppzksnark_zok_verifier_weak_IC<ppT>(vk, primary_input, proof);
}

}  // namespace libsnark
