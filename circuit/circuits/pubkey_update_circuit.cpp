/*
 * Builds the public-key update slot circuit. It decodes the record, hashes the signed fields with
 * Poseidon, and checks expiry, the fee bound and the new key's compression. It then moves the
 * float-decoded fee from A's fee balance to the operator's balance and raises A's nonce by one.
 * Outputs go to the slot selector, and the record's fields plus the compressed key form the
 * data-availability bits.
 */
#include "circuit/circuits/pubkey_update_circuit.hpp"

#include "circuit/utils/utils.hpp"

namespace oxel {

namespace {

// This helper lets a bare variable be allocated inside the member-initializer list. As a result,
// publicKeyX and publicKeyY are on the board before messageHash takes them as inputs.
VariableT allocated(libsnark::protoboard<FieldT>& pb)
{
    VariableT var;
    var.allocate(pb, "");
    return var;
}

}  // namespace

PubkeyUpdateCircuit::PubkeyUpdateCircuit(libsnark::protoboard<FieldT>& pb, const TransactionState& state,
                                         const std::string& prefix)
    : BaseTransactionCircuit(pb, state, prefix),
      address(pb, 160, ""),
      accountId(pb, 32, ""),
      validUntil(pb, 32, ""),
      nonce(pb, state.accountA.account.nonce, 32, ""),
      publicKeyX(allocated(pb)),
      publicKeyY(allocated(pb)),
      feeTokenId(pb, 16, ""),
      fee(pb, 96, ""),
      maxFee(pb, 96, ""),
      condType(pb, 8, ""),
      messageHash(pb,
                  VariableArrayT{accountId.packed, feeTokenId.packed, maxFee.packed, publicKeyX, publicKeyY,
                                 validUntil.packed, nonce.packed},
                  ""),
      ownerCheck(pb, state.constants, state.accountA.account.owner, address.packed, ""),
      validUntilCheck(pb, state.timestamp, validUntil.packed, 32, ""),
      maxFeeCheck(pb, fee.packed, maxFee.packed, 96, ""),
      isConditional(pb, condType.packed, ".isConditional"),
      needsSignature(pb, isConditional.result(), ".needsSignature"),
      keyCompression(pb, state.params, state.constants, publicKeyX, publicKeyY, ""),
      senderFeeBalance(pb, state.accountA.feeBalance, ""),
      operatorBalance(pb, state.operatorAccount.balance, ""),
      feeFloat(pb, state.constants, Float16Encoding, ""),
      feeAccuracy(pb, feeFloat.result(), fee.packed, Float16Accuracy, 96, ""),
      feeTransfer(pb, senderFeeBalance, operatorBalance, feeFloat.result(), ""),
      nextNonce(pb, state.accountA.account.nonce, state.constants.one, 32, ""),
      conditionalCountAfter(pb, state.numConditionalTransactions, isConditional.result(), "")
{
    // A's owner and key take the update's values. A's fee balance and the operator's balance are
    // the ones left after feeTransfer.
    setArrayOutput(ACCOUNT_A, accountId.bits);
    setOutput(OWNER_A, address.packed);
    setOutput(PUBLIC_KEY_X_A, publicKeyX);
    setOutput(PUBLIC_KEY_Y_A, publicKeyY);
    // nextNonce is a 32-bit add, so an account whose nonce is 2^32 - 1 cannot make this update.
    setOutput(NONCE_A, nextNonce.result());
    setArrayOutput(TOKEN_ID, feeTokenId.bits);
    setOutput(FEE_BALANCE_A, senderFeeBalance.balance());
    setOutput(BALANCE_OPERATOR, operatorBalance.balance());
    setOutput(MESSAGE_HASH, messageHash.result());
    // needsSignature negates isConditional. A cond_type of 0 needs a signature over messageHash;
    // any nonzero cond_type needs none and adds 1 to the conditional count. The hash covers
    // max_fee rather than fee, which is why fee <= max_fee is required.
    setOutput(SIGNATURE_REQUIRED, needsSignature.result());
    setOutput(NUM_CONDITIONAL_TRANSACTIONS_AFTER, conditionalCountAfter.result());
}

void PubkeyUpdateCircuit::generate_r1cs_constraints()
{
    address.generate_r1cs_constraints(true);
    accountId.generate_r1cs_constraints(true);
    validUntil.generate_r1cs_constraints(true);
    nonce.generate_r1cs_constraints(true);
    feeTokenId.generate_r1cs_constraints(true);
    fee.generate_r1cs_constraints(true);
    maxFee.generate_r1cs_constraints(true);
    condType.generate_r1cs_constraints(true);
    messageHash.generate_r1cs_constraints();
    ownerCheck.generate_r1cs_constraints();
    validUntilCheck.generate_r1cs_constraints();
    maxFeeCheck.generate_r1cs_constraints();
    isConditional.generate_r1cs_constraints();
    needsSignature.generate_r1cs_constraints(true);
    keyCompression.generate_r1cs_constraints();
    feeFloat.generate_r1cs_constraints();
    feeAccuracy.generate_r1cs_constraints();
    feeTransfer.generate_r1cs_constraints();
    nextNonce.generate_r1cs_constraints();
    conditionalCountAfter.generate_r1cs_constraints();
}

void PubkeyUpdateCircuit::generate_r1cs_witness(const PubkeyUpdate& update)
{
    address.generate_r1cs_witness(pb, update.address);
    accountId.generate_r1cs_witness(pb, update.account_id);
    validUntil.generate_r1cs_witness(pb, update.valid_until);
    // nonce takes no value because it is built over account A's nonce, so A's account witness must
    // already be set.
    nonce.generate_r1cs_witness();
    // The key is written directly, before messageHash and keyCompression read it.
    pb.val(publicKeyX) = update.public_key_x;
    pb.val(publicKeyY) = update.public_key_y;
    feeTokenId.generate_r1cs_witness(pb, update.fee_token_id);
    fee.generate_r1cs_witness(pb, update.fee);
    maxFee.generate_r1cs_witness(pb, update.max_fee);
    condType.generate_r1cs_witness(pb, update.cond_type);
    messageHash.generate_r1cs_witness();
    ownerCheck.generate_r1cs_witness();
    validUntilCheck.generate_r1cs_witness();
    maxFeeCheck.generate_r1cs_witness();
    isConditional.generate_r1cs_witness();
    needsSignature.generate_r1cs_witness();
    keyCompression.generate_r1cs_witness();
    // The fee is encoded to its float code here. feeAccuracy then requires the decoded value to
    // stay close enough to fee, and feeTransfer moves the decoded value, not fee itself.
    feeFloat.generate_r1cs_witness(FieldT(static_cast<long>(toFloat(update.fee, Float16Encoding))));
    feeAccuracy.generate_r1cs_witness();
    feeTransfer.generate_r1cs_witness();
    nextNonce.generate_r1cs_witness();
    conditionalCountAfter.generate_r1cs_witness();
}

VariableArrayT PubkeyUpdateCircuit::getPublicData() const
{
    // Sign flag, a zero bit, then publicKeyY from bit 253 down to bit 0.
    const VariableArrayT compressedKey = reverse(flattenReverse(
        {VariableArrayT{keyCompression.sign()}, VariableArrayT{state.constants.zero}, keyCompression.result()}));
    // The widths sum to 8 + 160 + 32 + 16 + 16 (fee code) + 256 + 32 = 520 bits. That is under the
    // 536 bits the selector pads each slot to.
    return flattenReverse({condType.bits, address.bits, accountId.bits, feeTokenId.bits, feeFloat.bits, compressedKey,
                           nonce.bits});
}

}  // namespace oxel
