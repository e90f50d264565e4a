#include "prover/key_generation_memory.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace oxel {

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;

struct MeasuredPeak {
  uint64_t block_size;
  uint64_t mib;
};

// Peak resident sizes of `oxel_node --local --init-key` runs on one block.
constexpr MeasuredPeak kKeyGenerationPeaks[] = {
    {1, 532},     // 544716 KiB
    {8, 1771},    // 1813068 KiB
    {16, 5837},   // 5.7 GiB
    {32, 7271},   // 7.1 GiB
    {64, 12596},  // 12.3 GiB
};

// Peak resident sizes of `oxel_node --local` runs on one block, keys on disk.
constexpr MeasuredPeak kProvingPeaks[] = {
    {1, 274},    // 279928 KiB
    {2, 332},    // 338984 KiB
    {4, 530},    // 542216 KiB
    {8, 1024},   // 1.0 GiB
    {32, 3687},  // 3.6 GiB
    {64, 7066},  // 6.9 GiB
};

// The peak of the smallest measured size not below the block size; beyond
// the largest, its peak scaled with the size.
template <size_t N>
uint64_t peak_bytes(const MeasuredPeak (&peaks)[N], uint64_t block_size) {
  for (const auto& peak : peaks) {
    if (block_size <= peak.block_size) return peak.mib * kMiB;
  }
  const auto& last = peaks[N - 1];
  return (last.mib * kMiB / last.block_size) * block_size;
}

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

}  // namespace

uint64_t block_key_generation_peak_bytes(uint64_t block_size) {
  return peak_bytes(kKeyGenerationPeaks, block_size);
}

uint64_t block_proving_peak_bytes(uint64_t block_size) { return peak_bytes(kProvingPeaks, block_size); }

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
