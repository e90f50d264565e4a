#pragma once
// The slot's selector: for every output key, the value of the circuit whose
// type the slot has, and that circuit's data-availability bits padded to a
// fixed width.

#include <vector>

#include "circuit/circuits/base_transaction_circuit.hpp"

namespace oxel {

// Bytes of one slot record in the public data: the type byte and 67 data bytes.
constexpr unsigned TX_DATA_AVAILABILITY_SIZE = 68;

class TransactionStateWithTxSelectorGadget : public BaseTransactionCircuit {
public:
    std::vector<SelectGadget> scalarSelects;      // one per scalar key, ascending
    std::vector<ArraySelectGadget> arraySelects;  // one per array key, ascending
    std::vector<ArraySelectGadget> dataSelects;   // the data bits

    // selector: one-hot bits, bit k belonging to transactions[k].
    TransactionStateWithTxSelectorGadget(libsnark::protoboard<FieldT>& pb, const TransactionState& state,
                                         const VariableArrayT& selector,
                                         const std::vector<const BaseTransactionCircuit*>& transactions,
                                         const std::string& prefix);

    void generate_r1cs_constraints();
    void generate_r1cs_witness();

    // The selected circuit's data bits followed by zeros: 536 entries.
    VariableArrayT getPublicData() const override;
};

}  // namespace oxel
