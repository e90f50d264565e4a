#pragma once
// The no-op: a slot that carries no transaction and changes nothing.

#include "circuit/circuits/base_transaction_circuit.hpp"

namespace oxel {

class NoopCircuit : public BaseTransactionCircuit {
public:
    NoopCircuit(libsnark::protoboard<FieldT>& pb, const TransactionState& state, const std::string& prefix);

    void generate_r1cs_constraints() {}
    void generate_r1cs_witness() {}

    // No data-availability bits.
    VariableArrayT getPublicData() const override { return VariableArrayT(); }
};

}  // namespace oxel
