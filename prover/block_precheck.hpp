// A cheap check of a block witness in plain code, without the circuit, for a
// block whose size has no keys yet: a block that cannot be valid must not
// cost a key generation (minutes, gigabytes of memory and of key files).
//
// It parses the witness, compares its slot count with the block size and
// follows the state through every Merkle update in the order the circuit
// chains them: per slot account A's token balance, A's fee balance, A's
// account, B's balance, B's account, the operator's balance and account; then
// the block's own update of the operator account (nonce + 1). Each update's
// leaf before and proof must give the root the previous update left, and
// where the leaf after is known here (balances, the operator) its root after.
// The circuit still checks everything else (signatures, amounts, rules).
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace oxel {

// Why the block cannot be valid; empty when it passes. Slots are counted from
// 0, as in "tx_witness".
std::string block_precheck_refusal(const nlohmann::json& block, uint64_t block_size);

}  // namespace oxel
