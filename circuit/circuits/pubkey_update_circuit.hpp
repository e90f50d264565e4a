#pragma once
// A public-key update: replaces account A's key, binds its owner, pays a
// float-coded fee from A's token-0 balance to the operator's token-0 balance
// and increments A's nonce. Signed with the key before the update unless the
// update is conditional.

#include "circuit/circuits/base_transaction_circuit.hpp"
#include "circuit/circuits/witness_model.hpp"
#include "circuit/gadgets/signature_gadgets.hpp"
#include "ethsnarks/gadgets/isnonzero.hpp"
#include "snark/poseidon/poseidon.hpp"

namespace oxel {

class PubkeyUpdateCircuit : public BaseTransactionCircuit {
public:
    // Members in allocation order.
    DualVariableGadget address;     // 160 bits, the owner to bind
    DualVariableGadget accountId;   // 32 bits
    DualVariableGadget validUntil;  // 32 bits
    DualVariableGadget nonce;       // 32 bits over account A's nonce
    VariableT publicKeyX;           // the new key
    VariableT publicKeyY;
    DualVariableGadget feeTokenId;  // 16 bits
    DualVariableGadget fee;         // 96 bits
    DualVariableGadget maxFee;      // 96 bits
    DualVariableGadget condType;    // 8 bits
    ethsnarks::Poseidon_gadget_T<8, 1, 6, 53, 7, 1, true> messageHash;
    OwnerValidGadget ownerCheck;        // owner before is 0 or address
    RequireLtGadget validUntilCheck;    // timestamp < valid_until
    RequireLeqGadget maxFeeCheck;       // fee <= max_fee
    ethsnarks::IsNonZero isConditional;
    NotGadget needsSignature;
    CompressPublicKey keyCompression;   // the new key is a curve point
    DynamicBalanceGadget senderFeeBalance;
    DynamicBalanceGadget operatorBalance;
    FloatGadget feeFloat;
    RequireAccuracyGadget feeAccuracy;
    TransferGadget feeTransfer;
    AddGadget nextNonce;
    UnsafeAddGadget conditionalCountAfter;

    PubkeyUpdateCircuit(libsnark::protoboard<FieldT>& pb, const TransactionState& state, const std::string& prefix);

    void generate_r1cs_constraints();
    void generate_r1cs_witness(const PubkeyUpdate& update);

    // cond_type, address, account_id, fee_token_id, fee code, compressed key
    // (256), nonce: 520 bits.
    VariableArrayT getPublicData() const override;
};

}  // namespace oxel
