#pragma once
// The key generator's view of the QAP: every variable's A, B and C polynomial
// evaluated at a point t, with the powers of t and Z(t). Same row layout and
// domain size as the witness map.

#include <cstdint>
#include <memory>
#include <vector>

#include "libfqfft/evaluation_domain/evaluation_domain.hpp"
#include "snark/constraints/r1cs_constraint_system.hpp"

namespace libsnark {

template<typename FieldT>
struct qap_instance_evaluation {
    uint64_t num_variables_;
    uint64_t degree_;
    uint64_t num_inputs_;
    std::shared_ptr<libfqfft::evaluation_domain<FieldT>> domain;
    FieldT t;
    std::vector<FieldT> At, Bt, Ct;  // N + 1 values, indexed by variable
    std::vector<FieldT> Ht;          // t^0 .. t^m
    FieldT Zt;

    uint64_t num_variables() const { return num_variables_; }
    uint64_t degree() const { return degree_; }
    uint64_t num_inputs() const { return num_inputs_; }
};

template<typename FieldT>
qap_instance_evaluation<FieldT> r1cs_to_qap_instance_map_with_evaluation(const r1cs_constraint_system<FieldT>& cs,
                                                                        const FieldT& t);

}  // namespace libsnark

#include "snark/prover/qap_instance_map.tcc"
