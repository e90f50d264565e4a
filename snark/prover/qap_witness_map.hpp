#pragma once
// From a full assignment, the coefficients of H(x) = (A(x) B(x) - C(x)) / Z(x)
// of the constraint system's QAP, computed in place in three buffers of m + 1
// elements. Row i < c is constraint i; row c + i (i <= n) is the input row of
// variable i (A = that variable, B = C = 0); the remaining rows are zero.

#include <memory>
#include <vector>

#include "libfqfft/evaluation_domain/evaluation_domain.hpp"
#include "snark/constraints/r1cs_constraint_system.hpp"

namespace libsnark {

// Afterwards aH[0 .. m) holds H's coefficients and aH[m] is zero; aA and aB
// hold working values. A satisfied system gives aH[m - 1] = 0.
template<typename FieldT>
void r1cs_to_qap_witness_map(const std::shared_ptr<libfqfft::evaluation_domain<FieldT>>& domain,
                             const r1cs_constraint_system<FieldT>& cs, const std::vector<FieldT>& full_assignment,
                             std::vector<FieldT>& aA, std::vector<FieldT>& aB, std::vector<FieldT>& aH);

}  // namespace libsnark

#include "snark/prover/qap_witness_map.tcc"
