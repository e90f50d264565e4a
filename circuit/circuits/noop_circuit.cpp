/*
 * Sets only the signature flag, to zero, so an empty slot asks for no signature.
 */
#include "circuit/circuits/noop_circuit.hpp"

namespace oxel {

NoopCircuit::NoopCircuit(libsnark::protoboard<FieldT>& pb, const TransactionState& state, const std::string& prefix)
    : BaseTransactionCircuit(pb, state, prefix)
{
    setOutput(SIGNATURE_REQUIRED, state.constants.zero);
}

}  // namespace oxel
