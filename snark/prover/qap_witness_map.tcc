#pragma once

#include <cstdint>

#include "lib_utils/tarvik/utils/logging.hpp"
#include "libff/common/profiling.hpp"
#include "snark/fft/recursive_domain.hpp"

namespace libsnark {

template<typename FieldT>
void r1cs_to_qap_witness_map(const std::shared_ptr<libfqfft::evaluation_domain<FieldT>>& domain,
                             const r1cs_constraint_system<FieldT>& cs, const std::vector<FieldT>& full_assignment,
                             std::vector<FieldT>& aA, std::vector<FieldT>& aB, std::vector<FieldT>& aH)
{
    const uint64_t m = domain->m;
    const uint64_t c = cs.num_constraints();
    const uint64_t n = cs.num_inputs();
    TCHECK_GE(m, c + n + 1) << "domain too small for the constraint system";
    TCHECK_EQ(full_assignment.size(), cs.num_variables() + 1) << "assignment size";
    TCHECK(aA.size() == m + 1 && aB.size() == m + 1 && aH.size() == m + 1) << "QAP buffers need m + 1 elements";

    libff::enter_block("Call to r1cs_to_qap_witness_map");
    libff::enter_block("Compute evaluation of polynomials A, B, C on set S");
    const int64_t constraints = static_cast<int64_t>(c);
    // Arithmetic in place: nothing in the loop allocates or throws.
#pragma omp parallel for schedule(static)
    for (int64_t i = 0; i < constraints; ++i) {
        const IConstraint<FieldT>& constraint = *cs.constraints[i];
        aA[i] = constraint.evaluateA(full_assignment);
        aB[i] = constraint.evaluateB(full_assignment);
        aH[i] = constraint.evaluateC(full_assignment);
    }
    for (uint64_t i = 0; i <= n; ++i) {
        aA[c + i] = full_assignment[i];
        aB[c + i] = FieldT::zero();
        aH[c + i] = FieldT::zero();
    }
    const int64_t rows = static_cast<int64_t>(m);
    // Arithmetic in place: nothing in the loop allocates or throws.
#pragma omp parallel for schedule(static)
    for (int64_t i = static_cast<int64_t>(c + n + 1); i < rows; ++i) {
        aA[i] = FieldT::zero();
        aB[i] = FieldT::zero();
        aH[i] = FieldT::zero();
    }
    libff::leave_block("Compute evaluation of polynomials A, B, C on set S");

    const FieldT g = FieldT::multiplicative_generator;
    // The recursive domain offers the same steps with fewer passes over the data.
    auto* recursive = dynamic_cast<libfqfft::recursive_domain<FieldT>*>(domain.get());
    auto to_coset = [&](std::vector<FieldT>& a, const char* coefficients_step, const char* coset_step) {
        if (recursive != nullptr) {
            libff::enter_block(coefficients_step);
            libff::leave_block(coefficients_step);
            libff::enter_block(coset_step);
            recursive->evaluations_to_coset(a, g);
            libff::leave_block(coset_step);
            return;
        }
        libff::enter_block(coefficients_step);
        domain->iFFT(a);
        libff::leave_block(coefficients_step);
        libff::enter_block(coset_step);
        domain->cosetFFT(a, g);
        libff::leave_block(coset_step);
    };
    to_coset(aA, "Compute coefficients of polynomial A", "Compute evaluation of polynomial A on set T");
    to_coset(aB, "Compute coefficients of polynomial B", "Compute evaluation of polynomial B on set T");
    to_coset(aH, "Compute coefficients of polynomial C", "Compute evaluation of polynomial C on set T");

    libff::enter_block("Compute evaluation of polynomial H on set T");
    // Arithmetic in place: nothing in the loop allocates or throws.
#pragma omp parallel for schedule(static)
    for (int64_t i = 0; i < rows; ++i) {
        aH[i] = aA[i] * aB[i] - aH[i];
    }
    aH[m] = FieldT::zero();
    libff::enter_block("Divide by Z on set T");
    if (recursive == nullptr) {
        domain->divide_by_Z_on_coset(aH);
    }
    libff::leave_block("Divide by Z on set T");
    libff::leave_block("Compute evaluation of polynomial H on set T");

    libff::enter_block("Compute coefficients of polynomial H");
    if (recursive != nullptr) {
        recursive->coset_divided_by_Z_to_coefficients(aH, g);
    } else {
        domain->icosetFFT(aH, g);
    }
    libff::leave_block("Compute coefficients of polynomial H");
    // With the basic domain element m is not exchanged; keep it zero either way.
    aH[m] = FieldT::zero();
    libff::leave_block("Call to r1cs_to_qap_witness_map");
}

}  // namespace libsnark
