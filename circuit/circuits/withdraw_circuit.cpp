/*
 * Builds the withdrawal circuit: a 96-bit exact amount leaves account A's token balance, and a
 * float-coded fee goes to the operator. The constructor wires every check and output.
 * generate_r1cs_constraints adds them once, and generate_r1cs_witness assigns the fields from a
 * Withdrawal and then each derived gadget after its inputs. cond_type 1 forces the whole balance
 * out and cond_type 2 forces a zero amount. Neither of those raises the nonce. getPublicData gives
 * the 536 data bits of a slot.
 */
#include "circuit/circuits/withdraw_circuit.hpp"

#include "circuit/utils/utils.hpp"

namespace oxel {

// owner and nonce decompose account A's stored values instead of taking new inputs, and the hash
// signs that stored nonce.
WithdrawCircuit::WithdrawCircuit(libsnark::protoboard<FieldT>& pb, const TransactionState& state,
                                 const std::string& prefix)
    : BaseTransactionCircuit(pb, state, prefix),
      accountId(pb, 32, ""),
      tokenId(pb, 16, ""),
      amount(pb, 96, ""),
      feeTokenId(pb, 16, ""),
      fee(pb, 96, ""),
      validUntil(pb, 32, ""),
      onchainDataHash(pb, 160, ""),
      maxFee(pb, 96, ""),
      nonce(pb, state.accountA.account.nonce, 32, ""),
      condType(pb, 8, ""),
      isWithdrawalTx(pb, state.txType, state.constants.txTypeWithdrawal, ""),
      owner(pb, state.accountA.account.owner, 160, ""),
      messageHash(pb,
                  VariableArrayT{accountId.packed, tokenId.packed, amount.packed, feeTokenId.packed, maxFee.packed,
                                 onchainDataHash.packed, validUntil.packed, nonce.packed},
                  ""),
      validUntilCheck(pb, state.timestamp, validUntil.packed, 32, ""),
      maxFeeCheck(pb, fee.packed, maxFee.packed, 96, ""),
      isConditional(pb, condType.packed, ""),
      needsSignature(pb, isConditional.result(), ""),
      senderBalance(pb, state.accountA.tokenBalance, ""),
      amountIsZero(pb, amount.packed, state.constants.zero, ""),
      amountIsBalance(pb, amount.packed, senderBalance.balance(), ""),
      condTypeIsOne(pb, condType.packed, state.constants.one, ""),
      condTypeIsTwo(pb, condType.packed, state.constants.two, ""),
      requireFullBalance(pb, condTypeIsOne.result(), amountIsBalance.result(), ""),
      requireZeroAmount(pb, condTypeIsTwo.result(), amountIsZero.result(), ""),
      senderFeeBalance(pb, state.accountA.feeBalance, ""),
      operatorBalance(pb, state.operatorAccount.balance, ""),
      feeFloat(pb, state.constants, Float16Encoding, ""),
      feeAccuracy(pb, feeFloat.result(), fee.packed, Float16Accuracy, 96, ""),
      feeTransfer(pb, senderFeeBalance, operatorBalance, feeFloat.result(), ""),
      balanceAfter(pb, senderBalance.balance(), amount.packed, 96, ""),
      condTypeOneOrTwo(pb, {condTypeIsOne.result(), condTypeIsTwo.result()}, ""),
      notCondTypeOneOrTwo(pb, condTypeOneOrTwo.result(), ""),
      incrementNonce(pb, {isWithdrawalTx.result(), notCondTypeOneOrTwo.result()}, ""),
      nextNonce(pb, state.accountA.account.nonce, incrementNonce.result(), 32, ""),
      conditionalCountAfter(pb, state.numConditionalTransactions, state.constants.one, "")
{
    setArrayOutput(ACCOUNT_A, accountId.bits);
    setArrayOutput(TOKEN_ID, tokenId.bits);
    // BALANCE_A comes from balanceAfter, which is built from the token balance and the exact
    // amount, while the fee balance is moved by feeTransfer.
    setOutput(BALANCE_A, balanceAfter.result());
    setArrayOutput(FEE_TOKEN_ID, feeTokenId.bits);
    setOutput(FEE_BALANCE_A, senderFeeBalance.balance());
    setOutput(BALANCE_OPERATOR, operatorBalance.balance());
    setOutput(MESSAGE_HASH, messageHash.result());
    setOutput(SIGNATURE_REQUIRED, needsSignature.result());
    setOutput(NUM_CONDITIONAL_TRANSACTIONS_AFTER, conditionalCountAfter.result());
    setOutput(NONCE_A, nextNonce.result());
}

void WithdrawCircuit::generate_r1cs_constraints()
{
    accountId.generate_r1cs_constraints(true);
    tokenId.generate_r1cs_constraints(true);
    amount.generate_r1cs_constraints(true);
    feeTokenId.generate_r1cs_constraints(true);
    fee.generate_r1cs_constraints(true);
    validUntil.generate_r1cs_constraints(true);
    onchainDataHash.generate_r1cs_constraints(true);
    maxFee.generate_r1cs_constraints(true);
    nonce.generate_r1cs_constraints(true);
    condType.generate_r1cs_constraints(true);
    isWithdrawalTx.generate_r1cs_constraints();
    owner.generate_r1cs_constraints(true);
    messageHash.generate_r1cs_constraints();
    validUntilCheck.generate_r1cs_constraints();
    maxFeeCheck.generate_r1cs_constraints();
    isConditional.generate_r1cs_constraints();
    // Passing true requires the negated flag to be boolean.
    needsSignature.generate_r1cs_constraints(true);
    amountIsZero.generate_r1cs_constraints();
    amountIsBalance.generate_r1cs_constraints();
    condTypeIsOne.generate_r1cs_constraints();
    condTypeIsTwo.generate_r1cs_constraints();
    requireFullBalance.generate_r1cs_constraints();
    requireZeroAmount.generate_r1cs_constraints();
    feeFloat.generate_r1cs_constraints();
    feeAccuracy.generate_r1cs_constraints();
    feeTransfer.generate_r1cs_constraints();
    balanceAfter.generate_r1cs_constraints();
    condTypeOneOrTwo.generate_r1cs_constraints();
    notCondTypeOneOrTwo.generate_r1cs_constraints(true);
    incrementNonce.generate_r1cs_constraints();
    nextNonce.generate_r1cs_constraints();
    conditionalCountAfter.generate_r1cs_constraints();
}

void WithdrawCircuit::generate_r1cs_witness(const Withdrawal& withdrawal)
{
    accountId.generate_r1cs_witness(pb, withdrawal.account_id);
    tokenId.generate_r1cs_witness(pb, withdrawal.token_id);
    amount.generate_r1cs_witness(pb, withdrawal.amount);
    feeTokenId.generate_r1cs_witness(pb, withdrawal.fee_token_id);
    fee.generate_r1cs_witness(pb, withdrawal.fee);
    validUntil.generate_r1cs_witness(pb, withdrawal.valid_until);
    onchainDataHash.generate_r1cs_witness(pb, withdrawal.onchain_data_hash);
    maxFee.generate_r1cs_witness(pb, withdrawal.max_fee);
    // With no argument, these derive the bits from account A's stored value, which must already be
    // assigned.
    nonce.generate_r1cs_witness();
    condType.generate_r1cs_witness(pb, withdrawal.cond_type);

    isWithdrawalTx.generate_r1cs_witness();
    owner.generate_r1cs_witness();

    messageHash.generate_r1cs_witness();

    validUntilCheck.generate_r1cs_witness();
    maxFeeCheck.generate_r1cs_witness();
    isConditional.generate_r1cs_witness();
    needsSignature.generate_r1cs_witness();

    amountIsZero.generate_r1cs_witness();
    amountIsBalance.generate_r1cs_witness();
    condTypeIsOne.generate_r1cs_witness();
    condTypeIsTwo.generate_r1cs_witness();
    requireFullBalance.generate_r1cs_witness();
    requireZeroAmount.generate_r1cs_witness();

    // The fee code comes from the exact fee. feeAccuracy then bounds how far the decoded value may
    // drift from it.
    feeFloat.generate_r1cs_witness(FieldT(static_cast<long>(toFloat(withdrawal.fee, Float16Encoding))));
    feeAccuracy.generate_r1cs_witness();

    feeTransfer.generate_r1cs_witness();
    balanceAfter.generate_r1cs_witness();

    // The nonce increment needs both condition-type flags, so it follows them here.
    condTypeOneOrTwo.generate_r1cs_witness();
    notCondTypeOneOrTwo.generate_r1cs_witness();
    incrementNonce.generate_r1cs_witness();
    nextNonce.generate_r1cs_witness();
    conditionalCountAfter.generate_r1cs_witness();
}

// Widths are 8 + 160 + 32 + 16 + 96 + 16 + 16 + 32 + 160 = 536 bits, which with the 8 type bits
// fills a 544-bit slot. The amount is published exactly, not as a float code.
VariableArrayT WithdrawCircuit::getPublicData() const
{
    return flattenReverse({condType.bits, owner.bits, accountId.bits, tokenId.bits, amount.bits, feeTokenId.bits,
                           feeFloat.bits, nonce.bits, onchainDataHash.bits});
}

}  // namespace oxel
