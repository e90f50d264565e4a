// A check of a block witness in plain code, without the circuit, before a
// pool is built for its size: building one costs the circuit's constraints
// and its keys in memory for the life of the process (and, for a size
// without keys, a key generation), so a block that cannot be valid must not
// cause one.
//
// It refuses what the witness step or the circuit would refuse, as far as
// plain code can decide it: the witness reader's value checks, the slot count
// against the block size, the witness step's block rules (checkBlockRules),
// account 0 as account A or B, proofs of the wrong length, and every Merkle
// update that does not chain. The updates are addressed as the circuit
// addresses them: by the indices the slot's transaction record gives (or the
// defaults of a no-op), never by the ids in the update records, which the
// circuit does not read. A record's root_after leads into the next proof.
//
// After each slot's updates, the rules of its transaction circuit, on the
// values it reads (the record, the block's timestamp and the leaves before):
// the signature's R is a curve point not of small order (in every slot); the
// EdDSA signature of the record's message by account A's key when cond_type
// is 0 (deposits and no-ops sign nothing); valid_until after the timestamp;
// the exact fee within max_fee; a withdrawal's amount rules (cond_type 1 the
// whole balance, 2 nothing); the owner rules (a deposit's to_address and a
// key update's address are account A's owner or A has none, a transfer's
// to_address is account B's or B has none, and is not 0); a key update's new
// key on the curve or (0, 0); and the balances: the amounts and fees (their
// float values, where the circuit moves those) are covered by the balances
// they leave and keep the balances they join within 96 bits. What plain code
// cannot decide passes: a signature by a key off the curve is left to the
// circuit, whose additions there are not the group's.
//
// Last, the roots after: each leaf after as the circuit computes it from the
// record and the leaves before (balances moved by the amounts and fees, A's
// nonce raised where its circuit raises it, the owners, and the new key),
// hashed along its update's path, must give the record's root_after; so must
// the closing operator update's leaf, its nonce raised by one.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace oxel {

// Why the block cannot be valid; empty when it passes. Slots are counted from
// 0, as in "tx_witness".
std::string block_precheck_refusal(const nlohmann::json& block, uint64_t block_size);

}  // namespace oxel
