/*
 * Builds one block slot. It decodes the type into a one-hot selector, runs every transaction
 * circuit on the same state and selects the active circuit's outputs. It verifies the signature
 * when the selection requires one, then applies the selected values as a chain of Merkle updates.
 * A's token and fee balances update A's balances root, A's leaf updates the accounts root, and
 * account B and then the operator each update the root left by the step before.
 */
#include "circuit/circuits/transaction_gadget.hpp"

#include "lib_utils/tarvik/utils/logging.hpp"

namespace oxel {

namespace {

// Packs an account gadget's current fields as a leaf; each account update uses it as its before
// value.
AccountState leafOf(const AccountGadget& account)
{
    return AccountState{account.owner, account.publicKey.x, account.publicKey.y, account.nonce,
                        account.balancesRoot};
}

}  // namespace

// The initializer order matters: each balance or account update takes the root produced by the one
// before it. The operator's owner, key and nonce pass through unchanged, so only its balances root
// changes.
TransactionGadget::TransactionGadget(libsnark::protoboard<FieldT>& pb, const ethsnarks::jubjub::Params& params,
                                     const Constants& constants, const VariableT& accountsRoot,
                                     const VariableT& timestamp, const VariableArrayT& operatorAccountID,
                                     const VariableT& numConditionalTransactions, const std::string& prefix)
    : libsnark::gadget<FieldT>(pb, prefix),
      constants(constants),
      txType(pb, 8, ""),
      selector(pb, constants, txType.packed, 5, ""),
      state(pb, params, constants, timestamp, numConditionalTransactions, txType.packed, ""),
      noop(pb, state, ""),
      deposit(pb, state, ""),
      withdraw(pb, state, ""),
      pubkeyUpdate(pb, state, ""),
      transfer(pb, state, ""),
      // Type-code order: 0 no-op, 1 deposit, 2 withdrawal, 3 transfer, 4 public-key update.
      txSelector(pb, state, selector.result(), {&noop, &deposit, &withdraw, &transfer, &pubkeyUpdate}, ""),
      accountIdA(pb, txSelector.aOutputs.at(ACCOUNT_A), ""),
      accountIdB(pb, txSelector.aOutputs.at(ACCOUNT_B), ""),
      accountIdANotZero(pb, accountIdA.packed, ""),
      accountIdBNotZero(pb, accountIdB.packed, ""),
      signatureVerifier(pb, params, constants, txSelector.uOutputs.at(SIGNER_PUBLIC_KEY_X),
                        txSelector.uOutputs.at(SIGNER_PUBLIC_KEY_Y), txSelector.uOutputs.at(MESSAGE_HASH),
                        txSelector.uOutputs.at(SIGNATURE_REQUIRED), ""),
      balanceUpdateTokenA(pb, state.accountA.account.balancesRoot, txSelector.aOutputs.at(TOKEN_ID),
                          BalanceState{state.accountA.tokenBalance.balance},
                          BalanceState{txSelector.uOutputs.at(BALANCE_A)}, ""),
      balanceUpdateFeeA(pb, balanceUpdateTokenA.result(), txSelector.aOutputs.at(FEE_TOKEN_ID),
                        BalanceState{state.accountA.feeBalance.balance},
                        BalanceState{txSelector.uOutputs.at(FEE_BALANCE_A)}, ""),
      accountUpdateA(pb, accountsRoot, txSelector.aOutputs.at(ACCOUNT_A), leafOf(state.accountA.account),
                     AccountState{txSelector.uOutputs.at(OWNER_A), txSelector.uOutputs.at(PUBLIC_KEY_X_A),
                                  txSelector.uOutputs.at(PUBLIC_KEY_Y_A), txSelector.uOutputs.at(NONCE_A),
                                  balanceUpdateFeeA.result()},
                     ""),
      balanceUpdateB(pb, state.accountB.account.balancesRoot, txSelector.aOutputs.at(FEE_TOKEN_ID),
                     BalanceState{state.accountB.balance.balance}, BalanceState{txSelector.uOutputs.at(BALANCE_B)},
                     ""),
      accountUpdateB(pb, accountUpdateA.result(), txSelector.aOutputs.at(ACCOUNT_B), leafOf(state.accountB.account),
                     AccountState{txSelector.uOutputs.at(OWNER_B), txSelector.uOutputs.at(PUBLIC_KEY_X_B),
                                  txSelector.uOutputs.at(PUBLIC_KEY_Y_B), txSelector.uOutputs.at(NONCE_B),
                                  balanceUpdateB.result()},
                     ""),
      balanceUpdateOperator(pb, state.operatorAccount.account.balancesRoot, txSelector.aOutputs.at(FEE_TOKEN_ID),
                            BalanceState{state.operatorAccount.balance.balance},
                            BalanceState{txSelector.uOutputs.at(BALANCE_OPERATOR)}, ""),
      accountUpdateOperator(pb, accountUpdateB.result(), operatorAccountID, leafOf(state.operatorAccount.account),
                            AccountState{state.operatorAccount.account.owner,
                                         state.operatorAccount.account.publicKey.x,
                                         state.operatorAccount.account.publicKey.y,
                                         state.operatorAccount.account.nonce, balanceUpdateOperator.result()},
                            "")
{
}

void TransactionGadget::generate_r1cs_constraints()
{
    // The no-op adds no constraints, so it is not called. The four other circuits come before
    // txSelector, whose selects read their outputs.
    txType.generate_r1cs_constraints(true);
    selector.generate_r1cs_constraints();
    deposit.generate_r1cs_constraints();
    withdraw.generate_r1cs_constraints();
    pubkeyUpdate.generate_r1cs_constraints();
    transfer.generate_r1cs_constraints();
    txSelector.generate_r1cs_constraints();
    // These pack the selected account bits into the ids checked below.
    accountIdA.generate_r1cs_constraints(true);
    accountIdB.generate_r1cs_constraints(true);
    accountIdANotZero.generate_r1cs_constraints();
    accountIdBNotZero.generate_r1cs_constraints();
    signatureVerifier.generate_r1cs_constraints();
    balanceUpdateTokenA.generate_r1cs_constraints();
    balanceUpdateFeeA.generate_r1cs_constraints();
    accountUpdateA.generate_r1cs_constraints();
    balanceUpdateB.generate_r1cs_constraints();
    accountUpdateB.generate_r1cs_constraints();
    balanceUpdateOperator.generate_r1cs_constraints();
    accountUpdateOperator.generate_r1cs_constraints();
}

void TransactionGadget::generate_r1cs_witness(const UniversalTransaction& tx)
{
    const Witness& witness = tx.witness;

    // The type comes first because the selector bits are derived from it.
    txType.generate_r1cs_witness(pb, tx.tx_type);
    selector.generate_r1cs_witness();

    // The before values are loaded first, because the transaction circuits read these balances,
    // nonces and owners while building their witnesses.
    state.accountA.tokenBalance.generate_r1cs_witness(witness.balance_update_from.before);
    state.accountA.feeBalance.generate_r1cs_witness(witness.balance_update_fee_from.before);
    state.accountA.account.generate_r1cs_witness(witness.account_update_from.before);
    state.accountB.balance.generate_r1cs_witness(witness.balance_update_to.before);
    state.accountB.account.generate_r1cs_witness(witness.account_update_to.before);
    state.operatorAccount.balance.generate_r1cs_witness(witness.balance_update_operator.before);
    state.operatorAccount.account.generate_r1cs_witness(witness.account_update_operator.before);

    // The transfer's witness comes before the public-key update's.
    deposit.generate_r1cs_witness(tx.deposit);
    withdraw.generate_r1cs_witness(tx.withdrawal);
    transfer.generate_r1cs_witness(tx.transfer);
    pubkeyUpdate.generate_r1cs_witness(tx.pubkey_update);

    // Each circuit has built its witness from its own record, and the selector now takes the
    // values of the slot's type.
    txSelector.generate_r1cs_witness();

    accountIdA.generate_r1cs_witness();
    accountIdB.generate_r1cs_witness();
    // Account 0 is refused here with a message, before the witness of the gadgets over these ids
    // is generated.
    TVALIDATE(!pb.val(accountIdA.packed).is_zero()) << "account A of a transaction must not be account 0";
    TVALIDATE(!pb.val(accountIdB.packed).is_zero()) << "account B of a transaction must not be account 0";
    accountIdANotZero.generate_r1cs_witness();
    accountIdBNotZero.generate_r1cs_witness();

    signatureVerifier.generate_r1cs_witness(witness.signature_from);

    // The updates follow the constraint chain in order: A's token balance, A's fee balance over
    // the resulting root, A's account, then B, then the operator.
    balanceUpdateTokenA.generate_r1cs_witness(witness.balance_update_from);
    balanceUpdateFeeA.generate_r1cs_witness(witness.balance_update_fee_from);
    accountUpdateA.generate_r1cs_witness(witness.account_update_from);
    balanceUpdateB.generate_r1cs_witness(witness.balance_update_to);
    accountUpdateB.generate_r1cs_witness(witness.account_update_to);
    balanceUpdateOperator.generate_r1cs_witness(witness.balance_update_operator);
    accountUpdateOperator.generate_r1cs_witness(witness.account_update_operator);
}

}  // namespace oxel
