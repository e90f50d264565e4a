#pragma once
// Blocks that the block circuit would prove although their ledger comes out
// wrong, and blocks that no witness can satisfy: refused while the witness is
// read, before any value is assigned. The circuit itself does not enforce
// these rules, so a verifier that accepts a proof learns nothing about them.

#include "circuit/circuits/witness_model.hpp"

namespace oxel {

// Throws a Validate failure (std::runtime_error) naming the slot (its index in
// tx_witness) and the values of the first rule the block breaks:
// - a transfer of a non-zero amount pays its fee in another token than the
//   one it sends (the receiver would be credited in the fee token);
// - a key update with a non-zero fee names a fee token other than 0 (its fee
//   is taken from token 0);
// - a deposit to address 0, or a key update naming address 0 (the account
//   would have no owner, and any later transfer could claim it);
// - a key update to a curve point of small order (8P is the neutral point:
//   anyone could sign for the account); the removal (0, 0) is no curve point;
// - a block timestamp, an account A nonce (a no-op's account 1 included) or
//   the operator's nonce of 2^32 - 1: no witness satisfies the strict
//   valid_until of the unused records or the 32-bit nonce increments.
// Only each slot's own record is checked: the records of the kinds it does
// not use are the circuit's business.
void checkBlockRules(const Block& block);

}  // namespace oxel
