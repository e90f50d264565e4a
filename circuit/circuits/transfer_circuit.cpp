/*
 * Builds the transfer circuit. The constructor allocates each transaction field as a
 * bit-decomposed variable, wires the checks, float codes and balance moves over them, and hands
 * the slot selector its values through setOutput and setArrayOutput. generate_r1cs_constraints
 * runs once after construction. generate_r1cs_witness then fills the fields from a Transfer and
 * evaluates every derived gadget after its inputs. getPublicData joins the bits that this
 * transaction contributes to the block's public data.
 */
#include "circuit/circuits/transfer_circuit.hpp"

#include "circuit/utils/utils.hpp"

namespace oxel {

// Members are initialized in declaration order, so each gadget has to be declared after every
// member it reads, for example messageHash after nonce. owner and nonce are not free inputs: they
// decompose account A's stored owner and nonce, so the signed nonce is always A's current one.
TransferCircuit::TransferCircuit(libsnark::protoboard<FieldT>& pb, const TransactionState& state,
                                 const std::string& prefix)
    : BaseTransactionCircuit(pb, state, prefix),
      accountId(pb, 32, ""),
      toAccountId(pb, 32, ""),
      tokenId(pb, 16, ""),
      amount(pb, 96, ""),
      feeTokenId(pb, 16, ""),
      fee(pb, 96, ""),
      validUntil(pb, 32, ""),
      condType(pb, 8, ""),
      owner(pb, state.accountA.account.owner, 160, ""),
      toAddress(pb, 160, ""),
      nonce(pb, state.accountA.account.nonce, 32, ""),
      maxFee(pb, 96, ""),
      putAddressInDA(pb, 1, ""),
      isTransferTx(pb, state.txType, state.constants.txTypeTransfer, ""),
      toAddressNotZero(pb, isTransferTx.result(), toAddress.packed, state.constants.zero, ""),
      validUntilCheck(pb, state.timestamp, validUntil.packed, 32, ""),
      maxFeeCheck(pb, fee.packed, maxFee.packed, 96, ""),
      messageHash(pb,
                  VariableArrayT{accountId.packed, toAddress.packed, tokenId.packed, amount.packed,
                                 feeTokenId.packed, maxFee.packed, validUntil.packed, nonce.packed},
                  ""),
      senderBalance(pb, state.accountA.tokenBalance, ""),
      senderFeeBalance(pb, state.accountA.feeBalance, ""),
      receiverBalance(pb, state.accountB.balance, ""),
      operatorBalance(pb, state.operatorAccount.balance, ""),
      receiverOwnerCheck(pb, state.constants, state.accountB.account.owner, toAddress.packed, ""),
      isConditional(pb, condType.packed, ".isConditional"),
      needsSignature(pb, isConditional.result(), ".needsSignature"),
      includeToAddress(pb, {receiverOwnerCheck.ownerIsEmpty.result(), isConditional.result(), putAddressInDA.packed},
                       ""),
      includeOwner(pb, {isConditional.result(), putAddressInDA.packed}, ""),
      daToAddress(pb, includeToAddress.result(), toAddress.bits, VariableArrayT(160, state.constants.zero), ""),
      daOwner(pb, includeOwner.result(), owner.bits, VariableArrayT(160, state.constants.zero), ""),
      feeFloat(pb, state.constants, Float16Encoding, ""),
      feeAccuracy(pb, feeFloat.result(), fee.packed, Float16Accuracy, 96, ""),
      amountFloat(pb, state.constants, Float24Encoding, ""),
      amountAccuracy(pb, amountFloat.result(), amount.packed, Float24Accuracy, 96, ""),
      feeTransfer(pb, senderFeeBalance, operatorBalance, feeFloat.result(), ""),
      amountTransfer(pb, senderBalance, receiverBalance, amountFloat.result(), ""),
      nextNonce(pb, state.accountA.account.nonce, state.constants.one, 32, ""),
      conditionalCountAfter(pb, state.numConditionalTransactions, isConditional.result(), "")
{
    setArrayOutput(ACCOUNT_A, accountId.bits);
    setArrayOutput(TOKEN_ID, tokenId.bits);
    setArrayOutput(FEE_TOKEN_ID, feeTokenId.bits);
    setOutput(BALANCE_A, senderBalance.balance());
    setOutput(FEE_BALANCE_A, senderFeeBalance.balance());
    setArrayOutput(ACCOUNT_B, toAccountId.bits);
    // B's owner output is to_address, and receiverOwnerCheck accepts it only when B's stored owner
    // is zero or already equal to it.
    setOutput(OWNER_B, toAddress.packed);
    setOutput(BALANCE_B, receiverBalance.balance());
    setOutput(BALANCE_OPERATOR, operatorBalance.balance());
    setOutput(MESSAGE_HASH, messageHash.result());
    setOutput(SIGNATURE_REQUIRED, needsSignature.result());
    // isConditional is 0 or 1, so an incoming count of 3 becomes 4 when cond_type is 5 and stays 3
    // when cond_type is 0.
    setOutput(NUM_CONDITIONAL_TRANSACTIONS_AFTER, conditionalCountAfter.result());
    // A transfer always raises A's nonce by one, whether it is conditional or not.
    setOutput(NONCE_A, nextNonce.result());
}

void TransferCircuit::generate_r1cs_constraints()
{
    // Passing true makes every bit boolean and makes the bits sum to the packed value, which
    // bounds each field to its width (amount < 2^96, condType < 256).
    accountId.generate_r1cs_constraints(true);
    toAccountId.generate_r1cs_constraints(true);
    tokenId.generate_r1cs_constraints(true);
    amount.generate_r1cs_constraints(true);
    feeTokenId.generate_r1cs_constraints(true);
    fee.generate_r1cs_constraints(true);
    validUntil.generate_r1cs_constraints(true);
    condType.generate_r1cs_constraints(true);
    owner.generate_r1cs_constraints(true);
    toAddress.generate_r1cs_constraints(true);
    nonce.generate_r1cs_constraints(true);
    maxFee.generate_r1cs_constraints(true);
    putAddressInDA.generate_r1cs_constraints(true);

    isTransferTx.generate_r1cs_constraints();
    // The non-zero address rule holds only when the slot's type is the transfer code. The circuit
    // is constrained in every slot, and the zero to_address of a default record must not fail in
    // other slots.
    toAddressNotZero.generate_r1cs_constraints();
    validUntilCheck.generate_r1cs_constraints();
    maxFeeCheck.generate_r1cs_constraints();
    messageHash.generate_r1cs_constraints();
    receiverOwnerCheck.generate_r1cs_constraints();
    isConditional.generate_r1cs_constraints();
    // Passing true requires the negated flag to be boolean.
    needsSignature.generate_r1cs_constraints(true);
    // Each data-availability flag is followed by the selection it drives.
    includeToAddress.generate_r1cs_constraints();
    daToAddress.generate_r1cs_constraints();
    includeOwner.generate_r1cs_constraints();
    daOwner.generate_r1cs_constraints();
    // The fee and amount that move are the decoded float values. The accuracy gadgets only bound
    // how far those values may drift from the exact 96-bit fields that maxFeeCheck and the hash
    // use.
    feeFloat.generate_r1cs_constraints();
    feeAccuracy.generate_r1cs_constraints();
    amountFloat.generate_r1cs_constraints();
    amountAccuracy.generate_r1cs_constraints();
    feeTransfer.generate_r1cs_constraints();
    amountTransfer.generate_r1cs_constraints();
    nextNonce.generate_r1cs_constraints();
    conditionalCountAfter.generate_r1cs_constraints();
}

void TransferCircuit::generate_r1cs_witness(const Transfer& transfer)
{
    accountId.generate_r1cs_witness(pb, transfer.account_id);
    toAccountId.generate_r1cs_witness(pb, transfer.to_account_id);
    tokenId.generate_r1cs_witness(pb, transfer.token_id);
    amount.generate_r1cs_witness(pb, transfer.amount);
    feeTokenId.generate_r1cs_witness(pb, transfer.fee_token_id);
    fee.generate_r1cs_witness(pb, transfer.fee);
    validUntil.generate_r1cs_witness(pb, transfer.valid_until);
    condType.generate_r1cs_witness(pb, transfer.cond_type);

    // With no argument, these take their packed value from account A's state and derive the bits
    // from it, so that state must already be assigned.
    owner.generate_r1cs_witness();
    toAddress.generate_r1cs_witness(pb, transfer.to_address);
    nonce.generate_r1cs_witness();
    maxFee.generate_r1cs_witness(pb, transfer.max_fee);
    putAddressInDA.generate_r1cs_witness(pb, transfer.put_address_in_da);

    isTransferTx.generate_r1cs_witness();
    toAddressNotZero.generate_r1cs_witness();
    validUntilCheck.generate_r1cs_witness();
    maxFeeCheck.generate_r1cs_witness();

    messageHash.generate_r1cs_witness();

    receiverOwnerCheck.generate_r1cs_witness();
    isConditional.generate_r1cs_witness();
    needsSignature.generate_r1cs_witness();
    includeToAddress.generate_r1cs_witness();
    daToAddress.generate_r1cs_witness();
    includeOwner.generate_r1cs_witness();
    daOwner.generate_r1cs_witness();

    // The float code is computed from the exact fee. If the encoding rounds too far, feeAccuracy's
    // constraints become unsatisfied instead of this call failing.
    feeFloat.generate_r1cs_witness(FieldT(static_cast<long>(toFloat(transfer.fee, Float16Encoding))));
    feeAccuracy.generate_r1cs_witness();
    amountFloat.generate_r1cs_witness(FieldT(static_cast<long>(toFloat(transfer.amount, Float24Encoding))));
    amountAccuracy.generate_r1cs_witness();

    // The balance moves run only after both float codes are assigned, because they move the
    // decoded values.
    feeTransfer.generate_r1cs_witness();
    amountTransfer.generate_r1cs_witness();
    nextNonce.generate_r1cs_witness();
    conditionalCountAfter.generate_r1cs_witness();
}

// Widths are 8 + 32 + 32 + 16 + 24 + 16 + 16 + 32 + 160 + 160 = 496 bits. The two addresses are
// zero unless the transfer is conditional, the flag asks for them, or (for to_address only) B's
// owner is still empty.
VariableArrayT TransferCircuit::getPublicData() const
{
    return flattenReverse({condType.bits, accountId.bits, toAccountId.bits, tokenId.bits, amountFloat.bits,
                           feeTokenId.bits, feeFloat.bits, nonce.bits, daToAddress.result(), daOwner.result()});
}

}  // namespace oxel
