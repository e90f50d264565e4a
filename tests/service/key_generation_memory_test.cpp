// The memory and disk estimates of key generations and proving pools, and
// the refusals they lead to.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "prover/key_generation_memory.hpp"
#include "prover/prover.hpp"
#include "service_test_util.hpp"

namespace {

// One gibibyte in bytes, used by the refusal tests to state memory figures.
constexpr uint64_t kGiB = uint64_t(1) << 30;

// Each estimate must lie between the measured peak and 5% above it. For block size 1, for example,
// it must fall in [544716, 571951.8) KiB.
TEST(KeyGenerationMemory, EstimateCoversEveryMeasuredPeak) {
  // Peaks measured with key generation (KiB from /usr/bin/time -v).
  struct Case {
    uint64_t block_size;
    double measured_kib;
  } cases[] = {
      {1, 544716}, {2, 751356}, {4, 1082012}, {8, 1837684}, {16, 4473112}, {32, 7156424}, {64, 12531612},
  };
  // The failure message streams the block size, so a failing case names its size.
  for (const auto& c : cases) {
    // Estimates are in bytes and the measurements in KiB, so the estimate is divided by 1024
    // before comparing.
    const double estimate = static_cast<double>(oxel::block_key_generation_peak_bytes(c.block_size)) / 1024;
    EXPECT_GE(estimate, c.measured_kib) << c.block_size;
    // The upper bound keeps the estimate from growing so large that it refuses work the machine
    // could run.
    EXPECT_LT(estimate, c.measured_kib * 1.05) << c.block_size;
  }
  // Never less for a larger block.
  for (uint64_t n = 1; n < oxel::kMaxBlockSize; ++n) {
    // Checks every adjacent pair from 1 up to kMaxBlockSize. A larger block must never be
    // estimated to need less, or a refusal could let a bigger size through.
    EXPECT_LE(oxel::block_key_generation_peak_bytes(n), oxel::block_key_generation_peak_bytes(n + 1)) << n;
  }
}

// This covers the pool side: proofs only, with keys already loaded. The same 5% window applies.
TEST(KeyGenerationMemory, PoolEstimateCoversEveryMeasuredProofPeak) {
  // Peaks of proofs alone, keys loaded (KiB from /usr/bin/time -v).
  struct Case {
    uint64_t block_size;
    double measured_kib;
  } cases[] = {
      {1, 279968}, {2, 339268}, {4, 543724}, {8, 1049920}, {16, 1903780}, {32, 3572868}, {64, 6861832},
  };
  for (const auto& c : cases) {
    // Bytes are converted to KiB here, as in the key generation test.
    const double estimate = static_cast<double>(oxel::block_proving_peak_bytes(c.block_size)) / 1024;
    EXPECT_GE(estimate, c.measured_kib) << c.block_size;
    EXPECT_LT(estimate, c.measured_kib * 1.05) << c.block_size;
  }
  // The smallest measured size not below: 3 slots take 4's, 9 take 16's.
  EXPECT_EQ(oxel::block_proving_peak_bytes(3), oxel::block_proving_peak_bytes(4));
  // Sizes between the measured ones take the next measured size up. The test expects 9 and 16 to
  // give the same figure, so unmeasured sizes are rounded up, never down.
  EXPECT_EQ(oxel::block_proving_peak_bytes(9), oxel::block_proving_peak_bytes(16));
  for (uint64_t n = 1; n < oxel::kMaxBlockSize; ++n) {
    // Monotonic in size, like the key generation estimate. The strict check below keeps each pool
    // estimate under the key generation estimate for the same size.
    EXPECT_LE(oxel::block_proving_peak_bytes(n), oxel::block_proving_peak_bytes(n + 1)) << n;
    // A key generation also builds the circuit and proves: never less.
    EXPECT_LT(oxel::block_proving_peak_bytes(n), oxel::block_key_generation_peak_bytes(n)) << n;
  }
}

// The parser must accept only a well-formed MemAvailable line in kB. Any other text yields nullopt
// rather than a wrong figure.
TEST(KeyGenerationMemory, MemAvailableOfMeminfoTexts) {
  struct Case {
    const char* name;
    std::string text;
    // nullopt means no figure can be read, not zero bytes.
    std::optional<uint64_t> bytes;
  } cases[] = {
      {"usual", "MemTotal:       24576000 kB\nMemFree:        1000 kB\nMemAvailable:   2048 kB\n", 2048 * 1024},
      {"last line without newline", "MemTotal: 5 kB\nMemAvailable: 7 kB", 7 * 1024},
      {"absent (old kernels)", "MemTotal:       24576000 kB\nMemFree:        1000 kB\n", std::nullopt},
      {"not a number", "MemAvailable:   lots kB\n", std::nullopt},
      {"unknown unit", "MemAvailable:   3 MB\n", std::nullopt},
      {"overflowing", "MemAvailable:   18446744073709551615 kB\n", std::nullopt},
      {"other name with the prefix", "XMemAvailable: 4 kB\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // A kB value is multiplied by 1024, so 2048 kB gives 2097152 bytes. The overflowing case is
    // the largest uint64 in kB, and times 1024 it no longer fits, so the expected result is
    // nullopt.
    EXPECT_EQ(oxel::mem_available_bytes(c.text), c.bytes) << c.name;
  }
  // This machine has a figure.
  EXPECT_TRUE(oxel::machine_available_memory().has_value());
}

// A file under a fake root directory, with the folders it lies in.
void write_under(const std::string& root, const std::string& path, const std::string& text) {
  // Creates each parent folder in turn. For "proc/self/cgroup" that is root/proc, then
  // root/proc/self. A mkdir that fails because the folder exists is ignored.
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    ::mkdir((root + "/" + path.substr(0, slash)).c_str(), 0755);
  }
  // The file goes in last, once every folder on its path exists.
  oxel_test::write_file(root + "/" + path, text);
}

// Files of a fake root directory (/proc/meminfo and cgroup files), and the
// available memory they give.
struct FakeRoot {
  std::string name;
  // The paths are relative to the fake root, with no leading slash.
  std::vector<std::pair<std::string, std::string>> files;  // under the root
  // The figure machine_available_memory must return for this root; nullopt when none can be known.
  std::optional<uint64_t> available;
};

void expect_available_memory(const std::string& meminfo, const std::vector<FakeRoot>& cases) {
  for (const auto& c : cases) {
    // Failures then carry the case name, since every case is checked by the same two expectations.
    SCOPED_TRACE(c.name);
    // Each case gets a fresh root, so files from one case cannot bound the memory of the next.
    oxel_test::TempDir root;
    write_under(root.path(), "proc/meminfo", meminfo);
    for (const auto& [path, text] : c.files) write_under(root.path(), path, text);
    // Checked both with and without a trailing slash on the root. Both spellings must find the
    // same files and give the same figure.
    EXPECT_EQ(oxel::machine_available_memory(root.path()), c.available);
    EXPECT_EQ(oxel::machine_available_memory(root.path() + "/"), c.available);
  }
}

// A 2-slot generation peaks at about 0.72 GiB: 1.2 GiB available lets it
// (and a 4-slot one) run, an 8-slot one is refused.
TEST(KeyGenerationMemory, TwoSlotGenerationRunsWithMemAvailableOf1_2GiB) {
  oxel_test::TempDir root;
  write_under(root.path(), "proc/meminfo", "MemTotal:  2097152 kB\nMemAvailable:    1258291 kB\n");
  const std::optional<uint64_t> available = oxel::machine_available_memory(root.path());
  // 1258291 kB is 1288489984 bytes, which is 1228.8 MiB, the figure the refusal message below
  // quotes.
  ASSERT_EQ(available, uint64_t(1258291) * 1024);
  EXPECT_EQ(oxel::memory_refusal(2, oxel::block_key_generation_peak_bytes(2), available), "");
  EXPECT_EQ(oxel::memory_refusal(4, oxel::block_key_generation_peak_bytes(4), available), "");
  // The 8-slot estimate is 1795.0 MiB, just above the measured 1837684 KiB (about 1794.6 MiB).
  // That is above 1228.8 MiB, so it is refused, while the 2- and 4-slot estimates fit.
  EXPECT_EQ(oxel::memory_refusal(8, oxel::block_key_generation_peak_bytes(8), available),
            "key generation for block size 8 refused: it needs about 1795.0 MiB of memory and only 1228.8 MiB "
            "is available");
}

// In a container /proc/meminfo shows the host: the cgroup's limit less its
// usage bounds the available memory, the process's own cgroup or one above
// it, v2 or v1.
TEST(KeyGenerationMemory, CgroupLimitBoundsTheAvailableMemory) {
  constexpr uint64_t kMiB = uint64_t(1) << 20;
  // MemAvailable is 2 GiB, so any cgroup bound above that is capped at 2048 MiB, as in "v2 limit
  // above MemAvailable" and "v2 unlimited".
  const std::string meminfo = "MemAvailable: 2097152 kB\n";  // 2 GiB
  const std::string v2 = "sys/fs/cgroup/";
  const std::string v1 = "sys/fs/cgroup/memory/";
  // First case: 1 GiB limit minus 256 MiB usage leaves 768 MiB. With the child at "max", the
  // parent's 512 MiB minus 256 MiB gives 256 MiB. Usage above the limit yields 0, not a wrapped
  // huge number. When a file is missing, MemAvailable alone decides. A v1 line counts only if one
  // of its controllers is exactly "memory", so "memoryx" does not match.
  expect_available_memory(meminfo, {
      {"v2 limit", {{"proc/self/cgroup", "0::/app.slice/oxel.service\n"},
                    {v2 + "app.slice/oxel.service/memory.max", "1073741824\n"},
                    {v2 + "app.slice/oxel.service/memory.current", "268435456\n"}},
       768 * kMiB},
      {"v2 limit of a parent", {{"proc/self/cgroup", "0::/app.slice/oxel.service\n"},
                                {v2 + "app.slice/oxel.service/memory.max", "max\n"},
                                {v2 + "app.slice/oxel.service/memory.current", "268435456\n"},
                                {v2 + "app.slice/memory.max", "536870912\n"},
                                {v2 + "app.slice/memory.current", "268435456\n"}},
       256 * kMiB},
      {"v2 in its own namespace", {{"proc/self/cgroup", "0::/\n"},
                                   {v2 + "memory.max", "1073741824\n"},
                                   {v2 + "memory.current", "1048576\n"}},
       1023 * kMiB},
      {"v2 usage above the limit", {{"proc/self/cgroup", "0::/c\n"},
                                    {v2 + "c/memory.max", "1048576\n"},
                                    {v2 + "c/memory.current", "2097152\n"}},
       0},
      {"v2 limit above MemAvailable", {{"proc/self/cgroup", "0::/c\n"},
                                       {v2 + "c/memory.max", "8589934592\n"},
                                       {v2 + "c/memory.current", "0\n"}},
       2048 * kMiB},
      {"v2 unlimited", {{"proc/self/cgroup", "0::/c\n"},
                        {v2 + "c/memory.max", "max\n"},
                        {v2 + "c/memory.current", "268435456\n"}},
       2048 * kMiB},
      {"v2 unreadable", {{"proc/self/cgroup", "0::/c\n"}}, 2048 * kMiB},
      {"v2 usage unreadable", {{"proc/self/cgroup", "0::/c\n"}, {v2 + "c/memory.max", "1048576\n"}},
       2048 * kMiB},
      {"no /proc/self/cgroup", {}, 2048 * kMiB},
      {"v1 memory controller", {{"proc/self/cgroup", "4:cpu,cpuacct:/docker/abc\n3:memory:/docker/abc\n"},
                                {v1 + "docker/abc/memory.limit_in_bytes", "536870912\n"},
                                {v1 + "docker/abc/memory.usage_in_bytes", "134217728\n"}},
       384 * kMiB},
      {"v1 among other controllers", {{"proc/self/cgroup", "7:cpu,memory,pids:/job\n"},
                                      {v1 + "job/memory.limit_in_bytes", "536870912\n"},
                                      {v1 + "job/memory.usage_in_bytes", "0\n"}},
       512 * kMiB},
      {"v1 mounted at the container's own cgroup",
       {{"proc/self/cgroup", "3:memory:/docker/abc\n"},
        {v1 + "memory.limit_in_bytes", "536870912\n"},
        {v1 + "memory.usage_in_bytes", "134217728\n"}},
       384 * kMiB},
      {"v1 unlimited", {{"proc/self/cgroup", "3:memory:/c\n"},
                        {v1 + "c/memory.limit_in_bytes", "9223372036854771712\n"},
                        {v1 + "c/memory.usage_in_bytes", "134217728\n"}},
       2048 * kMiB},
      {"v1 unreadable", {{"proc/self/cgroup", "3:memory:/c\n"}}, 2048 * kMiB},
      {"v1 without the memory controller", {{"proc/self/cgroup", "3:memoryx:/c\n"},
                                            {v1 + "c/memory.limit_in_bytes", "1048576\n"},
                                            {v1 + "c/memory.usage_in_bytes", "0\n"}},
       2048 * kMiB},
      {"hybrid: v1 memory, v2 without it", {{"proc/self/cgroup", "3:memory:/c\n0::/c\n"},
                                            {v1 + "c/memory.limit_in_bytes", "536870912\n"},
                                            {v1 + "c/memory.usage_in_bytes", "0\n"}},
       512 * kMiB},
  });
  // Without MemAvailable, the cgroup's bound alone.
  oxel_test::TempDir root;
  // No proc/meminfo is written here, so only the cgroup can give a figure: 1 GiB minus 0 usage.
  write_under(root.path(), "proc/self/cgroup", "0::/c\n");
  write_under(root.path(), v2 + "c/memory.max", "1073741824\n");
  write_under(root.path(), v2 + "c/memory.current", "0\n");
  EXPECT_EQ(oxel::machine_available_memory(root.path()), 1024 * kMiB);
  ::unlink((root.path() + "/" + v2 + "c/memory.max").c_str());
  // With memory.max gone and no meminfo, neither source has a figure, so nullopt is expected
  // rather than zero.
  EXPECT_EQ(oxel::machine_available_memory(root.path()), std::nullopt);
}

// File cache the kernel drops on demand is no used memory: the inactive part
// of it (memory.stat) leaves the usage, at each level read.
TEST(KeyGenerationMemory, InactiveFileCacheIsNoUsedMemory) {
  constexpr uint64_t kMiB = uint64_t(1) << 20;
  const std::string limit = std::to_string(2048 * kMiB) + "\n";  // 2 GiB
  const std::string usage = std::to_string(1946 * kMiB) + "\n";  // about 1.9 GiB
  // Worked figures: without the cache, 2048 − 1946 leaves 102 MiB. With 1638 MiB of inactive cache
  // taken out, usage is 308 MiB and 2048 − 308 leaves 1740 MiB.
  const std::string inactive = std::to_string(1638 * kMiB);      // about 1.6 GiB
  using Files = std::vector<std::pair<std::string, std::string>>;
  // Cgroup c at that limit and usage, with its memory.stat when given.
  auto v2 = [&](std::optional<std::string> stat) {
    Files files = {{"proc/self/cgroup", "0::/c\n"},
                   {"sys/fs/cgroup/c/memory.max", limit},
                   {"sys/fs/cgroup/c/memory.current", usage}};
    // A nullopt stat leaves memory.stat absent, which is the "v2 without memory.stat" case.
    if (stat) files.emplace_back("sys/fs/cgroup/c/memory.stat", *stat);
    return files;
  };
  auto v1 = [&](const std::string& stat) {
    // Every v1 case writes a memory.stat; only its text varies.
    return Files{{"proc/self/cgroup", "3:memory:/c\n"},
                 {"sys/fs/cgroup/memory/c/memory.limit_in_bytes", limit},
                 {"sys/fs/cgroup/memory/c/memory.usage_in_bytes", usage},
                 {"sys/fs/cgroup/memory/c/memory.stat", stat}};
  };
  // For v1, total_inactive_file wins over inactive_file: 1740 MiB matches the total, not the 1 MiB
  // figure. Names must match exactly, so "xinactive_file" and "inactive_files" are ignored.
  // Inactive cache above the usage counts as zero usage, giving the full 2 GiB. In "v2 parent's
  // cache" the parent's stat lowers the parent's own usage.
  const std::vector<FakeRoot> cases = {
      {"v2", v2("anon 1000\nfile 1800\nactive_file 99\ninactive_file " + inactive + "\n"), 1740 * kMiB},
      {"v1, the hierarchy's total",
       v1("cache 5\ninactive_file 1048576\ntotal_cache 7\ntotal_inactive_file " + inactive + "\n"), 1740 * kMiB},
      {"v1 without hierarchy totals", v1("cache 5\ninactive_file " + inactive + "\n"), 1740 * kMiB},
      {"v2 without the figure", v2("anon 1000\nxinactive_file 5\ninactive_files 5\n"), 102 * kMiB},
      {"v2 without memory.stat", v2(std::nullopt), 102 * kMiB},
      {"v2 figure that is no number", v2("inactive_file lots\n"), 102 * kMiB},
      {"v2 inactive above the usage", v2("inactive_file " + std::to_string(4096 * kMiB) + "\n"), 2048 * kMiB},
      {"v2 parent's cache", {{"proc/self/cgroup", "0::/p/c\n"},
                             {"sys/fs/cgroup/p/memory.max", limit},
                             {"sys/fs/cgroup/p/memory.current", usage},
                             {"sys/fs/cgroup/p/memory.stat", "inactive_file " + inactive + "\n"},
                             {"sys/fs/cgroup/p/c/memory.max", "max\n"},
                             {"sys/fs/cgroup/p/c/memory.current", usage}},
       1740 * kMiB},
  };
  // At 8 GiB, MemAvailable exceeds every cgroup figure above, so the cgroup bound is what each
  // case checks.
  expect_available_memory("MemAvailable: 8388608 kB\n", cases);  // 8 GiB
  // A 1-slot key generation (532 MiB) fits in the room the cache leaves.
  oxel_test::TempDir root;
  // Only the first case's cgroup files are written, with no meminfo, so the available figure is
  // 1740 MiB.
  for (const auto& [path, text] : cases[0].files) write_under(root.path(), path, text);
  // A 1-slot generation needs about 532 MiB, which fits in 1740 MiB but not in the 102 MiB left if
  // the cache counted as used.
  EXPECT_EQ(oxel::memory_refusal(1, oxel::block_key_generation_peak_bytes(1),
                                 oxel::machine_available_memory(root.path())),
            "");
}

TEST(KeyGenerationMemory, RefusalOnlyWhenTheEstimateIsAboveTheAvailableMemory) {
  EXPECT_EQ(oxel::memory_refusal(8, 2 * kGiB, 3 * kGiB), "");
  // Equal figures pass: the refusal happens only when the estimate is strictly above what is
  // available.
  EXPECT_EQ(oxel::memory_refusal(8, 2 * kGiB, 2 * kGiB), "");
  EXPECT_EQ(oxel::memory_refusal(8, 2 * kGiB, std::nullopt), "");  // unknown: not refused
  // 5 GiB + 1/5 GiB is 5324.8 MiB, against 12238.0 MiB for 64 slots. Both are printed with one
  // decimal.
  EXPECT_EQ(oxel::memory_refusal(64, oxel::block_key_generation_peak_bytes(64), 5 * kGiB + kGiB / 5),
            "key generation for block size 64 refused: it needs about 12238.0 MiB of memory and only "
            "5324.8 MiB is available");
}

TEST(KeyGenerationMemory, PoolRefusalOnlyWhenTheEstimateIsAboveTheAvailableMemory) {
  EXPECT_EQ(oxel::pool_memory_refusal(8, kGiB, 2 * kGiB), "");
  EXPECT_EQ(oxel::pool_memory_refusal(8, kGiB, kGiB), "");
  EXPECT_EQ(oxel::pool_memory_refusal(8, kGiB, std::nullopt), "");  // unknown: not refused
  // 3.5 GiB is 3584.0 MiB, and the 64-slot pool estimate is 6702.0 MiB, about 1 MiB over the
  // measured 6861832 KiB.
  EXPECT_EQ(oxel::pool_memory_refusal(64, oxel::block_proving_peak_bytes(64), 3 * kGiB + kGiB / 2),
            "block pool for block size 64 refused: it needs about 6702.0 MiB of memory and only 3584.0 MiB is "
            "available");
  // Figures a tenth of a GiB would round alike stay apart.
  EXPECT_EQ(oxel::pool_memory_refusal(2, 340 * (uint64_t(1) << 20), 300 * (uint64_t(1) << 20)),
            "block pool for block size 2 refused: it needs about 340.0 MiB of memory and only 300.0 MiB is "
            "available");
}

// Disk figures are compared in bytes directly, against the two files' sizes added together.
TEST(KeyGenerationDisk, EstimateCoversEveryMeasuredKeyPair) {
  // pk .raw + vk .json bytes written by --init-key.
  struct Case {
    uint64_t block_size;
    uint64_t measured;
  } cases[] = {
      {1, 73721302 + 1335},
      {2, 103350077 + 1332},
      {4, 188043511 + 1336},
      {8, 357431136 + 1331},
      {16, 704697263 + 1332},
      {32, 1392220767 + 1335},
      {64, 2767270263 + 1332},
  };
  for (const auto& c : cases) {
    EXPECT_GE(oxel::block_key_pair_bytes(c.block_size), c.measured) << c.block_size;
    // The same 5% window applies as for memory.
    EXPECT_LT(oxel::block_key_pair_bytes(c.block_size), c.measured * 1.05) << c.block_size;
  }
  for (uint64_t n = 1; n < oxel::kMaxBlockSize; ++n) {
    // Monotonic across all sizes up to kMaxBlockSize.
    EXPECT_LE(oxel::block_key_pair_bytes(n), oxel::block_key_pair_bytes(n + 1)) << n;
  }
  // Beyond the measured sizes: twice the slots, twice the evaluation domain;
  // no end for absurd sizes.
  EXPECT_EQ(oxel::block_key_pair_bytes(128), 2 * oxel::block_key_pair_bytes(64));
  // UINT64_MAX must not wrap to a figure below the 64-slot one, or an absurd size would pass the
  // disk check.
  EXPECT_GE(oxel::block_key_pair_bytes(UINT64_MAX), oxel::block_key_pair_bytes(64));
}

TEST(KeyGenerationDisk, RefusalOnlyWhenTheKeyPairDoesNotFit) {
  constexpr uint64_t kMiB = uint64_t(1) << 20;
  EXPECT_EQ(oxel::disk_refusal(1, "keys", 71 * kMiB, 72 * kMiB), "");
  // Free space equal to the need passes, as with memory.
  EXPECT_EQ(oxel::disk_refusal(1, "keys", 71 * kMiB, 71 * kMiB), "");
  EXPECT_EQ(oxel::disk_refusal(1, "keys", 71 * kMiB, std::nullopt), "");  // unknown: not refused
  // 70.5 MiB is needed and 39.75 MiB is free, printed as 39.8. The message names the directory and
  // gives the free space before the need.
  EXPECT_EQ(oxel::disk_refusal(1, "/mnt/keys", 70 * kMiB + kMiB / 2, 40 * kMiB - kMiB / 4),
            "key generation for block size 1 refused: the key directory /mnt/keys has 39.8 MiB free and the key "
            "pair needs about 70.5 MiB");
  // The root filesystem always exists, so a figure is expected. A missing directory gives nullopt,
  // which disk_refusal treats as not refused.
  EXPECT_TRUE(oxel::free_disk_bytes("/").has_value());
  EXPECT_FALSE(oxel::free_disk_bytes("/nonexistent/dir").has_value());
}

}  // namespace
