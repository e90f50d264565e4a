/*
 * Builds the before-state gadgets of one transaction slot, and the base circuit whose constructor
 * fills each of the 21 output keys with a default drawn from that state or from the constants.
 * Per-type circuits then overwrite entries through setOutput and setArrayOutput, which accept only
 * keys the constructor already placed in the matching map. By default both token ids are token 0,
 * both account ids are account 1, and a signature by A's key over a zero message hash is required.
 */
#include "circuit/circuits/base_transaction_circuit.hpp"

#include "lib_utils/tarvik/utils/logging.hpp"

namespace oxel {

TxAccountState::TxAccountState(libsnark::protoboard<FieldT>& pb, const std::string& prefix)
    : libsnark::gadget<FieldT>(pb, prefix), balance(pb, ""), account(pb, "")
{
}

TxSenderAccountState::TxSenderAccountState(libsnark::protoboard<FieldT>& pb, const std::string& prefix)
    : libsnark::gadget<FieldT>(pb, prefix), tokenBalance(pb, ""), feeBalance(pb, ""), account(pb, "")
{
}

// Params and constants are held by reference, so they must outlive this state and every circuit
// built on it.
TransactionState::TransactionState(libsnark::protoboard<FieldT>& pb, const ethsnarks::jubjub::Params& params,
                                   const Constants& constants, const VariableT& timestamp,
                                   const VariableT& numConditionalTransactions, const VariableT& txType,
                                   const std::string& prefix)
    : libsnark::gadget<FieldT>(pb, prefix),
      params(params),
      constants(constants),
      timestamp(timestamp),
      numConditionalTransactions(numConditionalTransactions),
      txType(txType),
      accountA(pb, ""),
      accountB(pb, ""),
      operatorAccount(pb, "")
{
}

namespace {

VariableArrayT zeros(const Constants& constants, std::size_t count)
{
    // Each entry names the same constant zero variable, so no new board variables are allocated.
    return VariableArrayT(count, constants.zero);
}

// Account 1: the constant one followed by 31 zeros.
VariableArrayT accountOne(const Constants& constants)
{
    VariableArrayT bits;
    bits.emplace_back(constants.one);
    const VariableArrayT rest = zeros(constants, 31);
    bits.insert(bits.end(), rest.begin(), rest.end());
    // Bits are least significant first, so the 32 bits encode the value 1.
    return bits;
}

}  // namespace

BaseTransactionCircuit::BaseTransactionCircuit(libsnark::protoboard<FieldT>& pb, const TransactionState& state,
                                               const std::string& prefix)
    : libsnark::gadget<FieldT>(pb, prefix), state(state)
{
    const Constants& constants = state.constants;
    const TxSenderAccountState& a = state.accountA;
    const TxAccountState& b = state.accountB;

    // The two token ids are 16 bits wide; all zeros means token 0.
    aOutputs[TOKEN_ID] = zeros(constants, 16);
    uOutputs[BALANCE_A] = a.tokenBalance.balance;
    aOutputs[FEE_TOKEN_ID] = zeros(constants, 16);
    uOutputs[FEE_BALANCE_A] = a.feeBalance.balance;
    aOutputs[ACCOUNT_A] = accountOne(constants);
    uOutputs[OWNER_A] = a.account.owner;
    uOutputs[PUBLIC_KEY_X_A] = a.account.publicKey.x;
    uOutputs[PUBLIC_KEY_Y_A] = a.account.publicKey.y;
    uOutputs[NONCE_A] = a.account.nonce;
    uOutputs[BALANCE_B] = b.balance.balance;
    aOutputs[ACCOUNT_B] = accountOne(constants);
    uOutputs[OWNER_B] = b.account.owner;
    uOutputs[PUBLIC_KEY_X_B] = b.account.publicKey.x;
    uOutputs[PUBLIC_KEY_Y_B] = b.account.publicKey.y;
    uOutputs[NONCE_B] = b.account.nonce;
    uOutputs[BALANCE_OPERATOR] = state.operatorAccount.balance.balance;
    // A zero message hash with SIGNATURE_REQUIRED set to one means that, unless a circuit
    // overrides it, A's key must sign.
    uOutputs[MESSAGE_HASH] = constants.zero;
    uOutputs[SIGNER_PUBLIC_KEY_X] = a.account.publicKey.x;
    uOutputs[SIGNER_PUBLIC_KEY_Y] = a.account.publicKey.y;
    uOutputs[SIGNATURE_REQUIRED] = constants.one;
    // With no override, the count of conditional transactions passes through unchanged.
    uOutputs[NUM_CONDITIONAL_TRANSACTIONS_AFTER] = state.numConditionalTransactions;
}

void BaseTransactionCircuit::setOutput(TxVariable txVariable, const VariableT& var)
{
    // The 4 array keys live only in aOutputs, so passing one of them here fails the check, and the
    // reverse holds for setArrayOutput.
    TCHECK(uOutputs.find(txVariable) != uOutputs.end())
        << "cannot find the key:" << static_cast<int>(txVariable) << " in `uOutputs`";
    // The check guarantees that this replaces an existing entry, even though operator[] would also
    // insert a new one.
    uOutputs[txVariable] = var;
}

void BaseTransactionCircuit::setArrayOutput(TxVariable txVariable, const VariableArrayT& var)
{
    TCHECK(aOutputs.find(txVariable) != aOutputs.end())
        << "cannot find the key:" << static_cast<int>(txVariable) << " in `aOutputs`";
    aOutputs[txVariable] = var;
}

}  // namespace oxel
