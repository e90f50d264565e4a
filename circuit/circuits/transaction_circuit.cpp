/*
 * Merges a slot's transaction circuits through a one-hot selector. For each scalar and array
 * output key, a select gadget is built over every circuit's value, and this gadget's own output
 * maps are repointed to the selected results. Later gadgets therefore read one set of outputs
 * whatever the slot's type. Data-availability bits are padded to a fixed width and selected the
 * same way.
 */
#include "circuit/circuits/transaction_circuit.hpp"

#include "lib_utils/tarvik/utils/logging.hpp"

namespace oxel {

TransactionStateWithTxSelectorGadget::TransactionStateWithTxSelectorGadget(
    libsnark::protoboard<FieldT>& pb, const TransactionState& state, const VariableArrayT& selector,
    const std::vector<const BaseTransactionCircuit*>& transactions, const std::string& prefix)
    : BaseTransactionCircuit(pb, state, prefix)
{
    // Each transaction needs its own selector bit.
    TCHECK_EQ(selector.size(), transactions.size()) << "invalid expanded selector size";

    // The output maps are not changed while they are walked: only the
    // entries' variables are replaced.
    scalarSelects.reserve(uOutputs.size());
    for (auto& [key, output] : uOutputs) {
        std::vector<VariableT> values;
        // Every transaction circuit must hold a value for each key this gadget holds.
        for (const BaseTransactionCircuit* tx : transactions) values.push_back(tx->uOutputs.at(key));
        scalarSelects.emplace_back(pb, state.constants, selector, values, "");
        output = scalarSelects.back().result();
    }

    // As for the scalar selects, the capacity is reserved up front so that emplace_back never
    // reallocates the gadgets already built.
    arraySelects.reserve(aOutputs.size());
    for (auto& [key, output] : aOutputs) {
        std::vector<VariableArrayT> values;
        for (const BaseTransactionCircuit* tx : transactions) values.push_back(tx->aOutputs.at(key));
        arraySelects.emplace_back(pb, state.constants, selector, values, "");
        output = arraySelects.back().result();
    }

    std::vector<VariableArrayT> data;
    for (const BaseTransactionCircuit* tx : transactions) {
        VariableArrayT da = tx->getPublicData();
        // The width is (68 - 1) * 8 = 536 bits, excluding the type byte. A deposit's 304 bits gain
        // 232 zero bits, and a longer record fails here at construction.
        TCHECK_LE(da.size(), (TX_DATA_AVAILABILITY_SIZE - 1) * 8);
        while (da.size() < (TX_DATA_AVAILABILITY_SIZE - 1) * 8) da.emplace_back(state.constants.zero);
        data.push_back(da);
    }
    dataSelects.reserve(1);
    dataSelects.emplace_back(pb, state.constants, selector, data, "");
}

void TransactionStateWithTxSelectorGadget::generate_r1cs_constraints()
{
    for (auto& select : scalarSelects) select.generate_r1cs_constraints();
    for (auto& select : arraySelects) select.generate_r1cs_constraints();
    for (auto& select : dataSelects) select.generate_r1cs_constraints();
}

void TransactionStateWithTxSelectorGadget::generate_r1cs_witness()
{
    for (auto& select : scalarSelects) select.generate_r1cs_witness();
    for (auto& select : arraySelects) select.generate_r1cs_witness();
    for (auto& select : dataSelects) select.generate_r1cs_witness();
}

VariableArrayT TransactionStateWithTxSelectorGadget::getPublicData() const
{
    // dataSelects holds exactly one gadget, the one built in the constructor.
    return dataSelects.back().result();
}

}  // namespace oxel
