#pragma once
// The outputs every per-type transaction circuit reports, the slot's state
// before the transaction, and the common base of the per-type circuits.

#include <map>
#include <string>

#include "circuit/gadgets/account_gadget.hpp"
#include "circuit/gadgets/math_gadgets.hpp"
#include "ethsnarks/jubjub/params.hpp"

namespace oxel {

// The 21 output keys; 0, 2, 4 and 10 are bit arrays (least significant first),
// the others single variables. Each key's default means "unchanged" or "not
// involved".
enum TxVariable {
    TOKEN_ID = 0,
    BALANCE_A,
    FEE_TOKEN_ID,
    FEE_BALANCE_A,
    ACCOUNT_A,
    OWNER_A,
    PUBLIC_KEY_X_A,
    PUBLIC_KEY_Y_A,
    NONCE_A,
    BALANCE_B,
    ACCOUNT_B,
    OWNER_B,
    PUBLIC_KEY_X_B,
    PUBLIC_KEY_Y_B,
    NONCE_B,
    BALANCE_OPERATOR,
    MESSAGE_HASH,
    SIGNER_PUBLIC_KEY_X,
    SIGNER_PUBLIC_KEY_Y,
    SIGNATURE_REQUIRED,
    NUM_CONDITIONAL_TRANSACTIONS_AFTER,
};

// One account before the transaction: its balance at the addressed token and
// its leaf.
class TxAccountState : public libsnark::gadget<FieldT> {
public:
    BalanceGadget balance;
    AccountGadget account;

    TxAccountState(libsnark::protoboard<FieldT>& pb, const std::string& prefix);
};

// Account A before the transaction: its balances at TOKEN_ID and FEE_TOKEN_ID
// and its leaf.
class TxSenderAccountState : public libsnark::gadget<FieldT> {
public:
    BalanceGadget tokenBalance;
    BalanceGadget feeBalance;
    AccountGadget account;

    TxSenderAccountState(libsnark::protoboard<FieldT>& pb, const std::string& prefix);
};

// A slot's before-state; its 19 variables are bound only through the slot's
// Merkle updates.
class TransactionState : public libsnark::gadget<FieldT> {
public:
    const ethsnarks::jubjub::Params& params;
    const Constants& constants;
    // Variables are board indices: holding them by value names the same
    // variables as the owners do.
    const VariableT timestamp;
    const VariableT numConditionalTransactions;
    const VariableT txType;

    TxSenderAccountState accountA;
    TxAccountState accountB;
    TxAccountState operatorAccount;

    TransactionState(libsnark::protoboard<FieldT>& pb, const ethsnarks::jubjub::Params& params,
                     const Constants& constants, const VariableT& timestamp,
                     const VariableT& numConditionalTransactions, const VariableT& txType,
                     const std::string& prefix);
};

// Base of the per-type circuits: the output maps filled with their defaults.
// Circuits are held by value in their slot and never deleted through a base
// pointer, so there is no virtual destructor.
class BaseTransactionCircuit : public libsnark::gadget<FieldT> {
public:
    const TransactionState& state;
    std::map<TxVariable, VariableT> uOutputs;
    std::map<TxVariable, VariableArrayT> aOutputs;

    BaseTransactionCircuit(libsnark::protoboard<FieldT>& pb, const TransactionState& state,
                           const std::string& prefix);

    // Replaces the scalar output of a key that already has one (Check).
    void setOutput(TxVariable txVariable, const VariableT& var);
    // Replaces the array output of a key that already has one (Check).
    void setArrayOutput(TxVariable txVariable, const VariableArrayT& var);

    // The data-availability bits, each field most significant bit first.
    virtual VariableArrayT getPublicData() const = 0;

protected:
    ~BaseTransactionCircuit() = default;
    BaseTransactionCircuit(const BaseTransactionCircuit&) = default;
};

}  // namespace oxel
