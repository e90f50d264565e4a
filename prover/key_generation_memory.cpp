#include "prover/key_generation_memory.hpp"

#include <sys/statvfs.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace oxel {

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;

// A figure measured at one block size, in MiB.
struct Measured {
  uint64_t block_size;
  uint64_t mib;
};

// Peak resident sizes of `oxel_node --local --init-key` runs on one block.
constexpr Measured kKeyGenerationPeaks[] = {
    {1, 532},     // 544716 KiB
    {8, 1771},    // 1813068 KiB
    {16, 5837},   // 5.7 GiB
    {32, 7271},   // 7.1 GiB
    {64, 12596},  // 12.3 GiB
};

// Peak resident sizes of `oxel_node --local` runs on one block, keys on disk.
constexpr Measured kProvingPeaks[] = {
    {1, 274},    // 279928 KiB
    {2, 332},    // 338984 KiB
    {4, 530},    // 542216 KiB
    {8, 1024},   // 1.0 GiB
    {32, 3687},  // 3.6 GiB
    {64, 7066},  // 6.9 GiB
};

// The figure of the smallest measured size not below the block size; null
// beyond the largest.
template <size_t N>
const Measured* measured_for(const Measured (&table)[N], uint64_t block_size) {
  for (const auto& entry : table) {
    if (block_size <= entry.block_size) return &entry;
  }
  return nullptr;
}

// A peak as measured; beyond the largest size, its peak scaled with the size.
template <size_t N>
uint64_t peak_bytes(const Measured (&peaks)[N], uint64_t block_size) {
  if (const Measured* peak = measured_for(peaks, block_size)) return peak->mib * kMiB;
  const auto& last = peaks[N - 1];
  return (last.mib * kMiB / last.block_size) * block_size;
}

// Key pair files (pk .raw + vk .json, the vk about 1.3 KB) written by
// `oxel_node --local --init-key`, rounded up to whole MiB. The proving key
// holds a few points per variable and one per point of the evaluation domain
// (the H query), so beyond the largest size measured it is scaled with the
// domain: twice the slots, twice the domain and twice the bytes (a slot adds
// about 91 k constraints; 8 slots have 793 k in a 2^20 domain, 64 slots 6.0 M
// in 2^23). A size between two measured ones takes the larger.
constexpr Measured kPairs[] = {
    {1, 71},   // 73721302 + 1335 bytes, 156 k constraints, domain 2^18
    {2, 99},   // 103350077 + 1332 bytes, 247 k constraints, domain 2^18
    {4, 180},  // 188043511 + 1336 bytes, 429 k constraints, domain 2^19
    {8, 341},  // 357431136 + 1331 bytes, 793 k constraints, domain 2^20
};

std::string gib(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f GiB", static_cast<double>(bytes) / (1024.0 * kMiB));
  return text;
}

std::string refusal(const std::string& what, uint64_t needed, std::optional<uint64_t> available) {
  if (!available || needed <= *available) return "";
  return what + " refused: it needs about " + gib(needed) + " of memory and only " + gib(*available) +
         " is available";
}

std::string mib(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f MiB", static_cast<double>(bytes) / kMiB);
  return text;
}

}  // namespace

uint64_t block_key_generation_peak_bytes(uint64_t block_size) {
  return peak_bytes(kKeyGenerationPeaks, block_size);
}

uint64_t block_proving_peak_bytes(uint64_t block_size) { return peak_bytes(kProvingPeaks, block_size); }

uint64_t block_key_pair_bytes(uint64_t block_size) {
  if (const Measured* pair = measured_for(kPairs, block_size)) return pair->mib * kMiB;
  const auto& last = kPairs[sizeof(kPairs) / sizeof(kPairs[0]) - 1];
  uint64_t slots = last.block_size;
  uint64_t bytes = last.mib * kMiB;
  while (slots < block_size && bytes <= UINT64_MAX / 2) {
    slots *= 2;
    bytes *= 2;
  }
  return bytes;
}

std::optional<uint64_t> free_disk_bytes(const std::string& path) {
  struct statvfs fs;
  if (::statvfs(path.c_str(), &fs) != 0) return std::nullopt;
  return static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
}

std::string disk_refusal(uint64_t block_size, const std::string& dir, uint64_t needed,
                         std::optional<uint64_t> available) {
  if (!available || needed <= *available) return "";
  return "key generation for block size " + std::to_string(block_size) + " refused: the key directory " + dir +
         " has " + mib(*available) + " free and the key pair needs about " + mib(needed);
}

std::optional<uint64_t> mem_available_bytes(const std::string& meminfo) {
  std::istringstream lines(meminfo);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, 13, "MemAvailable:") != 0) continue;
    std::istringstream fields(line.substr(13));
    uint64_t value = 0;
    std::string unit;
    if (!(fields >> value)) return std::nullopt;
    fields >> unit;
    if (unit == "kB") {
      if (value > UINT64_MAX / 1024) return std::nullopt;
      return value * 1024;
    }
    return unit.empty() ? std::optional<uint64_t>(value) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<uint64_t> machine_available_memory() {
  std::ifstream in("/proc/meminfo");
  if (!in) return std::nullopt;
  return mem_available_bytes(std::string(std::istreambuf_iterator<char>(in), {}));
}

std::string memory_refusal(uint64_t block_size, uint64_t needed, std::optional<uint64_t> available) {
  return refusal("key generation for block size " + std::to_string(block_size), needed, available);
}

std::string pool_memory_refusal(uint64_t block_size, uint64_t needed, std::optional<uint64_t> available) {
  return refusal("block pool for block size " + std::to_string(block_size), needed, available);
}

}  // namespace oxel
