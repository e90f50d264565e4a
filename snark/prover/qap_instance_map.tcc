#pragma once

#include "libff/common/profiling.hpp"
#include "libff/common/stop_checks.hpp"
#include "libfqfft/evaluation_domain/get_evaluation_domain.hpp"
#include "snark/constraints/constant_storage.hpp"
#include "snark/fft/get_domain.hpp"

namespace libsnark {

namespace detail {

template<typename FieldT>
void accumulate_column(std::vector<FieldT>& column, const linear_combination_light<FieldT>& lc, const FieldT& weight,
                       const ConstantStorage<FieldT>& table)
{
    for (const linear_term_light& term : lc.terms) {
        column[term.index] = column[term.index] + weight * table[term.coeff_index];
    }
}

}  // namespace detail

template<typename FieldT>
qap_instance_evaluation<FieldT> r1cs_to_qap_instance_map_with_evaluation(const r1cs_constraint_system<FieldT>& cs,
                                                                        const FieldT& t)
{
    libff::enter_block("Call to r1cs_to_qap_instance_map_with_evaluation");
    const uint64_t c = cs.num_constraints();
    const uint64_t n = cs.num_inputs();
    const uint64_t N = cs.num_variables();
    const uint32_t size = ethsnarks::qap_domain_size(static_cast<uint32_t>(c), static_cast<uint32_t>(n));
    std::shared_ptr<libfqfft::evaluation_domain<FieldT>> domain = libfqfft::get_evaluation_domain<FieldT>(size);
    const uint64_t m = domain->m;
    tarvik::utils::interrupt_point();  // between steps of many page faults each

    qap_instance_evaluation<FieldT> qap;
    qap.num_variables_ = N;
    qap.degree_ = m;
    qap.num_inputs_ = n;
    qap.domain = domain;
    qap.t = t;
    qap.At.assign(N + 1, FieldT::zero());
    tarvik::utils::interrupt_point();
    qap.Bt.assign(N + 1, FieldT::zero());
    tarvik::utils::interrupt_point();
    qap.Ct.assign(N + 1, FieldT::zero());
    tarvik::utils::interrupt_point();
    qap.Ht.reserve(m + 1);
    qap.Zt = domain->compute_vanishing_polynomial(t);

    libff::enter_block("Compute evaluations of A, B, C, H at t");
    const std::vector<FieldT> u = domain->evaluate_all_lagrange_polynomials(t);
    for (uint64_t i = 0; i <= n; ++i) {
        qap.At[i] = u[c + i];
    }
    const ConstantStorage<FieldT>& table = ConstantStorage<FieldT>::getInstance();
    for (uint64_t i = 0; i < c; ++i) {
        libff::stop_check(i);
        const IConstraint<FieldT>& constraint = *cs.constraints[i];
        detail::accumulate_column(qap.At, constraint.getA(), u[i], table);
        detail::accumulate_column(qap.Bt, constraint.getB(), u[i], table);
        detail::accumulate_column(qap.Ct, constraint.getC(), u[i], table);
    }
    FieldT power = FieldT::one();
    for (uint64_t j = 0; j <= m; ++j) {
        libff::stop_check(j);
        qap.Ht.push_back(power);
        power = power * t;
    }
    libff::leave_block("Compute evaluations of A, B, C, H at t");
    libff::leave_block("Call to r1cs_to_qap_instance_map_with_evaluation");
    return qap;
}

}  // namespace libsnark
