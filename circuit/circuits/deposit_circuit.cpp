/*
 * Builds the deposit slot circuit. Inputs decoded from the deposit record are bound to account A's
 * state. A's new token balance and the raised conditional-transaction count become outputs for the
 * slot selector, and the inputs also form the data-availability bits. Constraints and witness
 * follow the member order, because each derived gadget reads the inputs set before it.
 */
#include "circuit/circuits/deposit_circuit.hpp"

#include "circuit/utils/utils.hpp"

namespace oxel {

DepositCircuit::DepositCircuit(libsnark::protoboard<FieldT>& pb, const TransactionState& state,
                               const std::string& prefix)
    : BaseTransactionCircuit(pb, state, prefix),
      toAddress(pb, 160, ""),
      accountId(pb, 32, ""),
      tokenId(pb, 16, ""),
      amount(pb, 96, ""),
      ownerCheck(pb, state.constants, state.accountA.account.owner, toAddress.packed, ""),
      startBalance(pb, state.accountA.tokenBalance, ""),
      depositValue(pb, amount.packed, ""),
      newBalance(pb, startBalance.balance(), depositValue.balance(), 96, ""),
      conditionalCountAfter(pb, state.numConditionalTransactions, state.constants.one, "")
{
    setArrayOutput(ACCOUNT_A, accountId.bits);
    setOutput(OWNER_A, toAddress.packed);
    setArrayOutput(TOKEN_ID, tokenId.bits);
    // The sum is range checked to 96 bits. A balance of 2^96 - 5 plus an amount of 10 would pass
    // 2^96 - 1, which leaves the constraints unsatisfiable.
    setOutput(BALANCE_A, newBalance.result());
    setOutput(SIGNATURE_REQUIRED, state.constants.zero);
    // The conditional count rises by exactly one for each deposit, because constants.one is the
    // added term; no signature is asked for.
    setOutput(NUM_CONDITIONAL_TRANSACTIONS_AFTER, conditionalCountAfter.result());
}

void DepositCircuit::generate_r1cs_constraints()
{
    // The true flag constrains each input's bits to be boolean, which holds the packed value
    // within its stated width.
    toAddress.generate_r1cs_constraints(true);
    accountId.generate_r1cs_constraints(true);
    tokenId.generate_r1cs_constraints(true);
    amount.generate_r1cs_constraints(true);
    ownerCheck.generate_r1cs_constraints();
    newBalance.generate_r1cs_constraints();
    conditionalCountAfter.generate_r1cs_constraints();
}

void DepositCircuit::generate_r1cs_witness(const Deposit& deposit)
{
    toAddress.generate_r1cs_witness(pb, deposit.to_address);
    accountId.generate_r1cs_witness(pb, deposit.account_id);
    tokenId.generate_r1cs_witness(pb, deposit.token_id);
    amount.generate_r1cs_witness(pb, deposit.amount);
    // The inputs are written first, because ownerCheck and newBalance read the values just set.
    ownerCheck.generate_r1cs_witness();
    newBalance.generate_r1cs_witness();
    conditionalCountAfter.generate_r1cs_witness();
}

VariableArrayT DepositCircuit::getPublicData() const
{
    return flattenReverse({toAddress.bits, accountId.bits, tokenId.bits, amount.bits});
}

}  // namespace oxel
