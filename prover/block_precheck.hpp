// A check of a block witness in plain code, without the circuit, before a
// pool is built for its size: building one costs the circuit's constraints
// and its keys in memory for the life of the process (and, for a size
// without keys, a key generation), so a block that cannot be valid must not
// cause one.
//
// It refuses what the witness step or the circuit would refuse, as far as
// plain code can tell without signatures and amounts: the witness reader's
// value checks, the slot count against the block size, the witness step's
// block rules (checkBlockRules), account 0 as account A or B, proofs of the
// wrong length, and every Merkle update that does not chain. The updates are
// addressed as the circuit addresses them: by the indices the slot's
// transaction record gives (or the defaults of a no-op), never by the ids in
// the update records, which the circuit does not read. A record's root_after
// leads into the next proof only where the circuit requires it to be the
// root it computes; no root is built from a value the circuit computes itself
// (balances or nonces after). Signatures, amounts and owners are left to the
// circuit.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace oxel {

// Why the block cannot be valid; empty when it passes. Slots are counted from
// 0, as in "tx_witness".
std::string block_precheck_refusal(const nlohmann::json& block, uint64_t block_size);

}  // namespace oxel
