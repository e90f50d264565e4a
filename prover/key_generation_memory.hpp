// The memory and disk space a key generation takes, the memory a proving
// pool takes, and whether the machine has them now: a generation or a pool
// the machine cannot hold is refused before it starts instead of ending in
// the kernel's out-of-memory killer, or in a full disk after the hours the
// generation took.
#pragma once

#include <cstdint>
#include <functional>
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

// The memory this process may still take now: the smaller of MemAvailable
// (<root>/proc/meminfo) and, for its own cgroup (<root>/proc/self/cgroup)
// and each cgroup above it, the limit less the usage (v2: memory.max and
// memory.current under <root>/sys/fs/cgroup; v1: memory.limit_in_bytes and
// memory.usage_in_bytes under <root>/sys/fs/cgroup/memory). In a container
// /proc/meminfo shows the host. An unlimited or unreadable cgroup adds no
// bound; nothing when no figure can be read. root is "/" but in tests.
std::optional<uint64_t> machine_available_memory(const std::string& root = "/");

// Where the memory gates read the available memory: machine_available_memory
// unless replaced (tests; an empty source puts it back).
using AvailableMemorySource = std::function<std::optional<uint64_t>()>;
void set_available_memory_source(AvailableMemorySource source);

// A build's claim on the available memory, from its gate until the build
// ends (destruction), whether it succeeded or failed. A build in progress
// has not taken all its memory yet, so builds at once would each see the
// same free memory: a gate compares its estimate plus what the other
// reservations hold with the available memory. Once built, a pool's memory
// is taken and MemAvailable shows it.
class MemoryReservation {
 public:
  MemoryReservation() = default;
  ~MemoryReservation();
  MemoryReservation(const MemoryReservation&) = delete;
  MemoryReservation& operator=(const MemoryReservation&) = delete;

  // Under the one lock of all reservations: the available memory less what
  // the other reservations hold (nothing when unknown). When needed fits in
  // it, or it is unknown, this reservation holds needed from then on (or
  // what it held, when more).
  std::optional<uint64_t> reserve(uint64_t needed);

 private:
  uint64_t bytes_ = 0;
};

// Why a key generation that needs the given bytes cannot run with the given
// available memory (both in MiB); empty when it fits or when the available
// memory is unknown.
std::string memory_refusal(uint64_t block_size, uint64_t needed, std::optional<uint64_t> available);

// The same for building the proving pool of a size.
std::string pool_memory_refusal(uint64_t block_size, uint64_t needed, std::optional<uint64_t> available);

// Upper estimate (bytes) of the key pair's files (proving key and
// verification key) of the universal block circuit of a size; the rule is
// given beside the measured sizes.
uint64_t block_key_pair_bytes(uint64_t block_size);

// Bytes that an unprivileged process may still write in the file system of
// path (statvfs: f_bavail * f_frsize); nothing when it cannot be asked.
std::optional<uint64_t> free_disk_bytes(const std::string& path);

// Why a key generation whose files need the given bytes cannot run in the key
// directory dir with the given free bytes; empty when they fit or when the
// free space is unknown.
std::string disk_refusal(uint64_t block_size, const std::string& dir, uint64_t needed,
                         std::optional<uint64_t> available);

}  // namespace oxel
