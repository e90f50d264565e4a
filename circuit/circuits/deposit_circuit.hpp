#pragma once
// A deposit: credits an amount of a token to account A and sets its owner.
// Signature not required; every deposit counts as a conditional transaction.

#include "circuit/circuits/base_transaction_circuit.hpp"
#include "circuit/circuits/witness_model.hpp"

namespace oxel {

class DepositCircuit : public BaseTransactionCircuit {
public:
    // Members in allocation order.
    DualVariableGadget toAddress;        // 160 bits, the owner to set
    DualVariableGadget accountId;        // 32 bits, account A
    DualVariableGadget tokenId;          // 16 bits
    DualVariableGadget amount;           // 96 bits
    OwnerValidGadget ownerCheck;         // owner before is 0 or toAddress
    DynamicBalanceGadget startBalance;   // account A's token balance before
    DynamicBalanceGadget depositValue;   // the amount
    AddGadget newBalance;                // balance + amount, below 2^96
    UnsafeAddGadget conditionalCountAfter;  // count before + 1

    DepositCircuit(libsnark::protoboard<FieldT>& pb, const TransactionState& state, const std::string& prefix);

    void generate_r1cs_constraints();
    void generate_r1cs_witness(const Deposit& deposit);

    // to_address (160), account_id (32), token_id (16), amount (96): 304 bits.
    VariableArrayT getPublicData() const override;
};

}  // namespace oxel
