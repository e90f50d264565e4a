#pragma once
// A withdrawal: takes an exact amount out of account A's token balance and
// pays a float-coded fee to the operator. cond_type 1 must withdraw the whole
// balance, cond_type 2 nothing; both leave the nonce alone. Every withdrawal
// counts as a conditional transaction.

#include "circuit/circuits/base_transaction_circuit.hpp"
#include "circuit/circuits/witness_model.hpp"
#include "ethsnarks/gadgets/isnonzero.hpp"
#include "snark/poseidon/poseidon.hpp"

namespace oxel {

class WithdrawCircuit : public BaseTransactionCircuit {
public:
    // Members in allocation order.
    DualVariableGadget accountId;        // 32 bits
    DualVariableGadget tokenId;          // 16 bits
    DualVariableGadget amount;           // 96 bits, exact
    DualVariableGadget feeTokenId;       // 16 bits
    DualVariableGadget fee;              // 96 bits, exact
    DualVariableGadget validUntil;       // 32 bits
    DualVariableGadget onchainDataHash;  // 160 bits
    DualVariableGadget maxFee;           // 96 bits
    DualVariableGadget nonce;            // 32 bits over account A's nonce
    DualVariableGadget condType;         // 8 bits
    EqualGadget isWithdrawalTx;          // txType == 2
    DualVariableGadget owner;            // 160 bits over account A's owner
    ethsnarks::Poseidon_gadget_T<9, 1, 6, 53, 8, 1, true> messageHash;
    RequireLtGadget validUntilCheck;     // timestamp < valid_until
    RequireLeqGadget maxFeeCheck;        // fee <= max_fee
    ethsnarks::IsNonZero isConditional;
    NotGadget needsSignature;
    DynamicBalanceGadget senderBalance;
    EqualGadget amountIsZero;
    EqualGadget amountIsBalance;
    EqualGadget condTypeIsOne;
    EqualGadget condTypeIsTwo;
    IfThenRequireGadget requireFullBalance;
    IfThenRequireGadget requireZeroAmount;
    DynamicBalanceGadget senderFeeBalance;
    DynamicBalanceGadget operatorBalance;
    FloatGadget feeFloat;
    RequireAccuracyGadget feeAccuracy;
    TransferGadget feeTransfer;
    SubGadget balanceAfter;
    OrGadget condTypeOneOrTwo;
    NotGadget notCondTypeOneOrTwo;
    AndGadget incrementNonce;
    AddGadget nextNonce;
    UnsafeAddGadget conditionalCountAfter;

    WithdrawCircuit(libsnark::protoboard<FieldT>& pb, const TransactionState& state, const std::string& prefix);

    void generate_r1cs_constraints();
    void generate_r1cs_witness(const Withdrawal& withdrawal);

    // cond_type, owner, account_id, token_id, amount, fee_token_id, fee code,
    // nonce, onchain_data_hash: 536 bits.
    VariableArrayT getPublicData() const override;
};

}  // namespace oxel
