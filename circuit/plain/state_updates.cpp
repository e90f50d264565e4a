/*
 * Builds the witness records of tree updates. Each function reads the proof, root and leaf value
 * from a RollupState before a change, applies the change, then reads the new root. Balance updates
 * change only the balances tree. A caller therefore applies all balance updates of an account
 * before applyAccountUpdate, which writes the account leaf with the balances root they produced.
 */
#include "circuit/plain/state_updates.hpp"

namespace oxel::plain {
namespace {

AccountLeaf leafOf(const AccountValues& values) {
    return {values.owner, values.publicKeyX, values.publicKeyY, values.nonce, values.balancesRoot};
}

}  // namespace

BalanceUpdate applyBalanceUpdate(RollupState& state, uint64_t accountId, uint64_t tokenId, const FieldT& balance) {
    // This may be the shared empty tree, so rootAfter is read again through state after the
    // change.
    const BalancesTree& tree = state.balances(accountId);
    BalanceUpdate update;
    update.token_id = FieldT(long(tokenId));
    // A leaf write leaves its siblings unchanged, so this proof serves both the before and the
    // after root.
    update.proof.data = tree.proof(tokenId);
    update.rootBefore = tree.root();
    update.before.balance = tree.balance(tokenId);
    update.after.balance = balance;
    state.stageBalance(accountId, tokenId, balance);
    // stageBalance may have inserted a new tree for this account, so the earlier reference is not
    // reused.
    update.rootAfter = state.balances(accountId).root();
    return update;
}

AccountUpdate applyAccountUpdate(RollupState& state, uint64_t accountId, const AccountValues& after) {
    AccountUpdate update;
    update.account_id = FieldT(long(accountId));
    update.proof.data = state.accounts().proof(accountId);
    update.rootBefore = state.root();
    update.before = leafOf(state.account(accountId));
    // setAccount swaps in the current balances root, so after.balancesRoot has no effect.
    state.setAccount(accountId, after);
    update.rootAfter = state.root();
    return update;
}

AccountUpdate unchangedAccountUpdate(const RollupState& state, uint64_t accountId) {
    AccountUpdate update;
    update.account_id = FieldT(long(accountId));
    update.proof.data = state.accounts().proof(accountId);
    update.rootBefore = state.root();
    // Both roots are equal, and before serves as the unchanged leaf.
    update.rootAfter = state.root();
    update.before = leafOf(state.account(accountId));
    return update;
}

}  // namespace oxel::plain
