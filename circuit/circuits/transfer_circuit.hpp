#pragma once
// A transfer: moves a float-coded amount from account A's token balance to
// account B and pays a float-coded fee to the operator. Conditional transfers
// (cond_type != 0) need no signature, count as conditional transactions and
// publish both addresses.

#include "circuit/circuits/base_transaction_circuit.hpp"
#include "circuit/circuits/witness_model.hpp"
#include "ethsnarks/gadgets/isnonzero.hpp"
#include "snark/poseidon/poseidon.hpp"

namespace oxel {

class TransferCircuit : public BaseTransactionCircuit {
public:
    // Members in allocation order.
    DualVariableGadget accountId;       // 32 bits
    DualVariableGadget toAccountId;     // 32 bits
    DualVariableGadget tokenId;         // 16 bits
    DualVariableGadget amount;          // 96 bits, exact
    DualVariableGadget feeTokenId;      // 16 bits
    DualVariableGadget fee;             // 96 bits, exact
    DualVariableGadget validUntil;      // 32 bits
    DualVariableGadget condType;        // 8 bits
    DualVariableGadget owner;           // 160 bits over account A's owner
    DualVariableGadget toAddress;       // 160 bits
    DualVariableGadget nonce;           // 32 bits over account A's nonce
    DualVariableGadget maxFee;          // 96 bits
    DualVariableGadget putAddressInDA;  // 1 bit
    EqualGadget isTransferTx;           // txType == 3
    IfThenRequireNotEqualGadget toAddressNotZero;
    RequireLtGadget validUntilCheck;    // timestamp < valid_until
    RequireLeqGadget maxFeeCheck;       // fee <= max_fee
    ethsnarks::Poseidon_gadget_T<9, 1, 6, 53, 8, 1, true> messageHash;
    DynamicBalanceGadget senderBalance;
    DynamicBalanceGadget senderFeeBalance;
    DynamicBalanceGadget receiverBalance;
    DynamicBalanceGadget operatorBalance;
    OwnerValidGadget receiverOwnerCheck;  // receiver's owner is 0 or to_address
    ethsnarks::IsNonZero isConditional;
    NotGadget needsSignature;
    OrGadget includeToAddress;
    OrGadget includeOwner;
    ArrayTernaryGadget daToAddress;
    ArrayTernaryGadget daOwner;
    FloatGadget feeFloat;
    RequireAccuracyGadget feeAccuracy;
    FloatGadget amountFloat;
    RequireAccuracyGadget amountAccuracy;
    TransferGadget feeTransfer;
    TransferGadget amountTransfer;
    AddGadget nextNonce;
    UnsafeAddGadget conditionalCountAfter;

    TransferCircuit(libsnark::protoboard<FieldT>& pb, const TransactionState& state, const std::string& prefix);

    void generate_r1cs_constraints();
    void generate_r1cs_witness(const Transfer& transfer);

    // cond_type, account_id, to_account_id, token_id, amount code,
    // fee_token_id, fee code, nonce, to_address or zero, owner or zero: 496 bits.
    VariableArrayT getPublicData() const override;
};

}  // namespace oxel
