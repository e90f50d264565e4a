#pragma once
// One transaction slot of the block circuit: the type with its one-hot
// decoding, the before-state, all five per-type circuits (each constrained in
// every slot, the unused ones on the default records), the selector, the
// non-zero account id checks, the signature check and the seven Merkle
// updates that carry the selected effect into the accounts tree.

#include "circuit/circuits/base_transaction_circuit.hpp"
#include "circuit/circuits/deposit_circuit.hpp"
#include "circuit/circuits/noop_circuit.hpp"
#include "circuit/circuits/pubkey_update_circuit.hpp"
#include "circuit/circuits/transaction_circuit.hpp"
#include "circuit/circuits/transfer_circuit.hpp"
#include "circuit/circuits/withdraw_circuit.hpp"
#include "circuit/circuits/witness_model.hpp"
#include "circuit/gadgets/signature_gadgets.hpp"

namespace oxel {

class TransactionGadget : public libsnark::gadget<FieldT> {
public:
    // Members in allocation order.
    const Constants& constants;
    DualVariableGadget txType;                 // 8 bits
    Int2IndexArrayExpanderGadget selector;     // one-hot bits for codes 0..4
    TransactionState state;
    NoopCircuit noop;
    DepositCircuit deposit;
    WithdrawCircuit withdraw;
    PubkeyUpdateCircuit pubkeyUpdate;
    TransferCircuit transfer;
    TransactionStateWithTxSelectorGadget txSelector;
    DualVariableGadget accountIdA;             // from the selected ACCOUNT_A bits
    DualVariableGadget accountIdB;             // from the selected ACCOUNT_B bits
    RequireNotZeroGadget accountIdANotZero;
    RequireNotZeroGadget accountIdBNotZero;
    SignatureVerifier signatureVerifier;
    UpdateBalanceGadget balanceUpdateTokenA;   // A's balance at TOKEN_ID
    UpdateBalanceGadget balanceUpdateFeeA;     // A's balance at FEE_TOKEN_ID
    UpdateAccountGadget accountUpdateA;
    UpdateBalanceGadget balanceUpdateB;        // B's balance at FEE_TOKEN_ID
    UpdateAccountGadget accountUpdateB;
    UpdateBalanceGadget balanceUpdateOperator; // the operator's balance at FEE_TOKEN_ID
    UpdateAccountGadget accountUpdateOperator; // its result is the slot's accounts root after

    TransactionGadget(libsnark::protoboard<FieldT>& pb, const ethsnarks::jubjub::Params& params,
                      const Constants& constants, const VariableT& accountsRoot, const VariableT& timestamp,
                      const VariableArrayT& operatorAccountID, const VariableT& numConditionalTransactions,
                      const std::string& prefix);

    TransactionGadget(const TransactionGadget&) = delete;
    TransactionGadget& operator=(const TransactionGadget&) = delete;

    void generate_r1cs_constraints();
    void generate_r1cs_witness(const UniversalTransaction& tx);

    const VariableT& getNumConditionalTransactionsAfter() const
    {
        return txSelector.uOutputs.at(NUM_CONDITIONAL_TRANSACTIONS_AFTER);
    }
};

}  // namespace oxel
