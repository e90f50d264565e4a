#pragma once

#include <cstdint>

#include "lib_utils/tarvik/utils/logging.hpp"
#include "libff/common/profiling.hpp"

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
#pragma omp parallel for schedule(static)
    for (int64_t i = static_cast<int64_t>(c + n + 1); i < rows; ++i) {
        aA[i] = FieldT::zero();
        aB[i] = FieldT::zero();
        aH[i] = FieldT::zero();
    }
    libff::leave_block("Compute evaluation of polynomials A, B, C on set S");

    const FieldT g = FieldT::multiplicative_generator;
    libff::enter_block("Compute coefficients of polynomial A");
    domain->iFFT(aA);
    libff::leave_block("Compute coefficients of polynomial A");
    libff::enter_block("Compute evaluation of polynomial A on set T");
    domain->cosetFFT(aA, g);
    libff::leave_block("Compute evaluation of polynomial A on set T");
    libff::enter_block("Compute coefficients of polynomial B");
    domain->iFFT(aB);
    libff::leave_block("Compute coefficients of polynomial B");
    libff::enter_block("Compute evaluation of polynomial B on set T");
    domain->cosetFFT(aB, g);
    libff::leave_block("Compute evaluation of polynomial B on set T");
    libff::enter_block("Compute coefficients of polynomial C");
    domain->iFFT(aH);
    libff::leave_block("Compute coefficients of polynomial C");
    libff::enter_block("Compute evaluation of polynomial C on set T");
    domain->cosetFFT(aH, g);
    libff::leave_block("Compute evaluation of polynomial C on set T");

    libff::enter_block("Compute evaluation of polynomial H on set T");
#pragma omp parallel for schedule(static)
    for (int64_t i = 0; i < rows; ++i) {
        aH[i] = aA[i] * aB[i] - aH[i];
    }
    aH[m] = FieldT::zero();
    libff::enter_block("Divide by Z on set T");
    domain->divide_by_Z_on_coset(aH);
    libff::leave_block("Divide by Z on set T");
    libff::leave_block("Compute evaluation of polynomial H on set T");

    libff::enter_block("Compute coefficients of polynomial H");
    domain->icosetFFT(aH, g);
    libff::leave_block("Compute coefficients of polynomial H");
    // With the basic domain element m is not exchanged; keep it zero either way.
    aH[m] = FieldT::zero();
    libff::leave_block("Call to r1cs_to_qap_witness_map");
}

}  // namespace libsnark
