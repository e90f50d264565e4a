#pragma once
// Tree updates applied to a RollupState together with the witness records
// the update gadgets read, in the order a block slot applies them: balance
// updates change an account's balances tree, then the account update writes
// the account leaf with the new balances root.

#include <cstdint>

#include "circuit/gadgets/witness_records.hpp"
#include "circuit/plain/merkle_tree.hpp"

namespace oxel::plain {

// Sets one balance in the account's balances tree (the account leaf is left
// for the following account update) and returns the record of that change.
BalanceUpdate applyBalanceUpdate(RollupState& state, uint64_t accountId, uint64_t tokenId, const FieldT& balance);

// Writes the account leaf: `after` with the balances root of the account's
// current balances tree. Returns the record of that change.
AccountUpdate applyAccountUpdate(RollupState& state, uint64_t accountId, const AccountValues& after);

// The record of an update that changes nothing (an account left as it is).
AccountUpdate unchangedAccountUpdate(const RollupState& state, uint64_t accountId);

}  // namespace oxel::plain
