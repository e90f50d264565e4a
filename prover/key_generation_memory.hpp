// The memory a key generation and a proving pool take and whether the
// machine has it now, so a generation or a pool the machine cannot hold is
// refused before it starts instead of ending in the kernel's out-of-memory
// killer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace oxel {

// Upper estimate (bytes) of the peak resident memory of a process that builds
// the universal block circuit of a size and generates its key pair: the peak
// measured at the smallest measured size not below it. Most buffers follow
// the evaluation domain, which grows in powers of two, so the need rises in
// steps rather than along a line.
uint64_t block_key_generation_peak_bytes(uint64_t block_size);

// Upper estimate (bytes) of the peak resident memory of a process that
// loads the keys of a size and proves one block with them: what its pool
// holds for the life of the process, and its proofs' buffers. Same rule as
// above, with the peaks of proofs alone.
uint64_t block_proving_peak_bytes(uint64_t block_size);

// The "MemAvailable:" figure of a /proc/meminfo text, in bytes.
std::optional<uint64_t> mem_available_bytes(const std::string& meminfo);

// MemAvailable of this machine now; nothing when it cannot be read.
std::optional<uint64_t> machine_available_memory();

// Why a key generation that needs the given bytes cannot run with the given
// available memory; empty when it fits or when the available memory is unknown.
std::string memory_refusal(uint64_t block_size, uint64_t needed, std::optional<uint64_t> available);

// The same for building the proving pool of a size.
std::string pool_memory_refusal(uint64_t block_size, uint64_t needed, std::optional<uint64_t> available);

}  // namespace oxel
