#include "prover/key_generation_memory.hpp"

#include "lib_utils/tarvik/utils/cgroup_memberships.hpp"

#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <sstream>

namespace oxel {

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;

// A figure measured at one block size, in MiB.
struct Measured {
  uint64_t block_size;
  uint64_t mib;
};

// Peak resident sizes (maximum RSS of /usr/bin/time -v, rounded up to whole
// MiB) of `oxel_node --local --init-key --verify` runs on one generated block,
// on an 8-core machine; where two runs were measured, the larger.
constexpr Measured kKeyGenerationPeaks[] = {
    {1, 532},     // 544716 KiB
    {2, 734},     // 751356 KiB
    {4, 1057},    // 1082012 KiB
    {8, 1795},    // 1837684 KiB
    {16, 4369},   // 4473112 KiB
    {32, 6989},   // 7156424 KiB
    {64, 12238},  // 12531612 KiB
};

// The same for `oxel_node --local --verify` runs, keys on disk.
constexpr Measured kProvingPeaks[] = {
    {1, 274},    // 279968 KiB
    {2, 332},    // 339268 KiB
    {4, 531},    // 543724 KiB
    {8, 1026},   // 1049920 KiB
    {16, 1860},  // 1903780 KiB
    {32, 3490},  // 3572868 KiB
    {64, 6702},  // 6861832 KiB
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
// `oxel_node --local --init-key`, rounded up to whole MiB. A size between two
// measured ones takes the larger. The proving key holds a few points per
// variable and one per point of the evaluation domain (the H query), so
// beyond the largest size measured it would scale with the domain: twice the
// slots, twice the domain and twice the bytes.
constexpr Measured kPairs[] = {
    {1, 71},   // 73721302 + 1335 bytes, 156 k constraints, domain 2^18
    {2, 99},   // 103350077 + 1332 bytes, 247 k constraints, domain 2^18
    {4, 180},  // 188043511 + 1336 bytes, 429 k constraints, domain 2^19
    {8, 341},  // 357431136 + 1331 bytes, 793 k constraints, domain 2^20
    {16, 673},   // 704697263 + 1332 bytes, 1.5 M constraints, domain 2^21
    {32, 1328},  // 1392220767 + 1335 bytes, 3.0 M constraints, domain 2^22
    {64, 2640},  // 2767270263 + 1332 bytes, 6.0 M constraints, domain 2^23
};

std::string mib(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f MiB", static_cast<double>(bytes) / kMiB);
  return text;
}

std::string refusal(const std::string& what, uint64_t needed, std::optional<uint64_t> available) {
  if (!available || needed <= *available) return "";
  return what + " refused: it needs about " + mib(needed) + " of memory and only " + mib(*available) +
         " is available";
}

std::optional<std::string> read_text(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string text(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) return std::nullopt;
  return text;
}

// A decimal figure; nothing for anything else ("max" among them).
std::optional<uint64_t> decimal_figure(const std::string& text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The decimal figure a cgroup file holds; nothing for "max" (no limit) and
// anything else that is no number.
std::optional<uint64_t> cgroup_figure(const std::string& path) {
  std::optional<std::string> text = read_text(path);
  if (!text) return std::nullopt;
  while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
  return decimal_figure(*text);
}

// The figure of the first of names found in a cgroup's memory.stat ("name
// value" lines); nothing when none is there or it is no number.
std::optional<uint64_t> memory_stat_figure(const std::string& path, std::initializer_list<const char*> names) {
  std::optional<std::string> text = read_text(path);
  if (!text) return std::nullopt;
  for (const char* name : names) {
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string key, value;
      if (fields >> key && key == name) return fields >> value ? decimal_figure(value) : std::nullopt;
    }
  }
  return std::nullopt;
}

// cgroup v1 writes "no limit" as the largest page count in bytes
// (9223372036854771712 with 4 KiB pages).
constexpr uint64_t kNoCgroupLimit = uint64_t(1) << 62;

// The smallest limit less usage of the cgroup at path under the hierarchy
// mounted at base and of every cgroup above it: a parent's limit holds its
// children too. The usage counts file cache, which the kernel drops on
// demand: its inactive part (the first of inactive_names in memory.stat) is
// no used memory, as container tools count it. Nothing when none of them has
// a limit that can be read.
std::optional<uint64_t> cgroup_room(const std::string& base, std::string path, const char* limit_file,
                                    const char* usage_file, std::initializer_list<const char*> inactive_names) {
  std::optional<uint64_t> room;
  for (;;) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    const std::string dir = base + path + "/";
    const std::optional<uint64_t> limit = cgroup_figure(dir + limit_file);
    std::optional<uint64_t> usage = cgroup_figure(dir + usage_file);
    if (limit && usage && *limit < kNoCgroupLimit) {
      const uint64_t inactive = memory_stat_figure(dir + "memory.stat", inactive_names).value_or(0);
      *usage = *usage > inactive ? *usage - inactive : 0;
      const uint64_t left = *limit > *usage ? *limit - *usage : 0;
      room = room ? std::min(*room, left) : left;
    }
    if (path.empty()) return room;
    const size_t parent_end = path.rfind('/');
    path.erase(parent_end == std::string::npos ? 0 : parent_end);
  }
}

// The bound the cgroups of this process put on its memory (see
// machine_available_memory); nothing when there is none.
std::optional<uint64_t> cgroup_available_memory(const std::string& root) {
  std::optional<std::string> text = read_text(root + "proc/self/cgroup");
  if (!text) return std::nullopt;
  std::optional<uint64_t> bound;
  auto take = [&bound](std::optional<uint64_t> room) {
    if (room) bound = bound ? std::min(*bound, *room) : *room;
  };
  for (const tarvik::utils::CgroupMembership& group : tarvik::utils::parse_cgroup_memberships(*text)) {
    if (group.unified) {
      take(cgroup_room(root + "sys/fs/cgroup", group.path, "memory.max", "memory.current", {"inactive_file"}));
    } else if (group.has_controller("memory")) {
      // total_ counts the cgroups below too; without hierarchy only the own figure is there.
      take(cgroup_room(root + "sys/fs/cgroup/memory", group.path, "memory.limit_in_bytes", "memory.usage_in_bytes",
                       {"total_inactive_file", "inactive_file"}));
    }
  }
  return bound;
}

struct Reservations {
  std::mutex mutex;
  uint64_t total = 0;  // held by all MemoryReservations
  AvailableMemorySource source;
};

Reservations& reservations() {
  static Reservations* const instance = new Reservations;  // never destroyed: builds may end after exit begins
  return *instance;
}

std::optional<uint64_t> read_available_memory(Reservations& r) {
  return r.source ? r.source() : machine_available_memory();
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

std::optional<uint64_t> machine_available_memory(const std::string& root) {
  const std::string base = root.empty() || root.back() == '/' ? root : root + "/";
  std::optional<uint64_t> available;
  if (std::optional<std::string> meminfo = read_text(base + "proc/meminfo")) {
    available = mem_available_bytes(*meminfo);
  }
  if (std::optional<uint64_t> bound = cgroup_available_memory(base)) {
    available = available ? std::min(*available, *bound) : *bound;
  }
  return available;
}

void set_available_memory_source(AvailableMemorySource source) {
  Reservations& r = reservations();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.source = std::move(source);
}

MemoryReservation::~MemoryReservation() {
  Reservations& r = reservations();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.total -= bytes_;
}

std::optional<uint64_t> MemoryReservation::reserve(uint64_t needed) {
  Reservations& r = reservations();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::optional<uint64_t> available = read_available_memory(r);
  if (available) {
    const uint64_t others = r.total - bytes_;
    available = *available > others ? *available - others : 0;
  }
  if ((!available || needed <= *available) && needed > bytes_) {
    r.total += needed - bytes_;
    bytes_ = needed;
  }
  return available;
}

std::string memory_refusal(uint64_t block_size, uint64_t needed, std::optional<uint64_t> available) {
  return refusal("key generation for block size " + std::to_string(block_size), needed, available);
}

std::string pool_memory_refusal(uint64_t block_size, uint64_t needed, std::optional<uint64_t> available) {
  return refusal("block pool for block size " + std::to_string(block_size), needed, available);
}

}  // namespace oxel
