// The memory and disk estimates of key generations and proving pools, and
// the refusals they lead to.
#include <gtest/gtest.h>

#include "prover/key_generation_memory.hpp"
#include "prover/prover.hpp"

namespace {

constexpr uint64_t kGiB = uint64_t(1) << 30;

TEST(KeyGenerationMemory, EstimateCoversEveryMeasuredPeak) {
  // Peaks measured with key generation (KiB from /usr/bin/time -v, or GiB).
  struct Case {
    uint64_t block_size;
    double measured_gib;
  } cases[] = {
      {1, 544716.0 / (1 << 20)}, {8, 1813068.0 / (1 << 20)}, {16, 5.7}, {32, 7.1}, {64, 12.3},
  };
  for (const auto& c : cases) {
    const double estimate = static_cast<double>(oxel::block_key_generation_peak_bytes(c.block_size)) / kGiB;
    EXPECT_GE(estimate, c.measured_gib) << c.block_size;
    EXPECT_LT(estimate, c.measured_gib * 1.05) << c.block_size;
  }
  // Never less for a larger block.
  for (uint64_t n = 1; n < oxel::kMaxBlockSize; ++n) {
    EXPECT_LE(oxel::block_key_generation_peak_bytes(n), oxel::block_key_generation_peak_bytes(n + 1)) << n;
  }
}

TEST(KeyGenerationMemory, PoolEstimateCoversEveryMeasuredProofPeak) {
  // Peaks of proofs alone, keys loaded (KiB from /usr/bin/time -v, or GiB).
  struct Case {
    uint64_t block_size;
    double measured_gib;
  } cases[] = {
      {1, 279928.0 / (1 << 20)}, {2, 338984.0 / (1 << 20)}, {4, 542216.0 / (1 << 20)},
      {8, 1.0},                  {32, 3.6},                 {64, 6.9},
  };
  for (const auto& c : cases) {
    const double estimate = static_cast<double>(oxel::block_proving_peak_bytes(c.block_size)) / kGiB;
    EXPECT_GE(estimate, c.measured_gib) << c.block_size;
    EXPECT_LT(estimate, c.measured_gib * 1.05) << c.block_size;
  }
  // The smallest measured size not below: 3 slots take 4's, 9 take 32's.
  EXPECT_EQ(oxel::block_proving_peak_bytes(3), oxel::block_proving_peak_bytes(4));
  EXPECT_EQ(oxel::block_proving_peak_bytes(9), oxel::block_proving_peak_bytes(32));
  for (uint64_t n = 1; n < oxel::kMaxBlockSize; ++n) {
    EXPECT_LE(oxel::block_proving_peak_bytes(n), oxel::block_proving_peak_bytes(n + 1)) << n;
    // A key generation also builds the circuit and proves: never less.
    EXPECT_LT(oxel::block_proving_peak_bytes(n), oxel::block_key_generation_peak_bytes(n)) << n;
  }
}

TEST(KeyGenerationMemory, MemAvailableOfMeminfoTexts) {
  struct Case {
    const char* name;
    std::string text;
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
    EXPECT_EQ(oxel::mem_available_bytes(c.text), c.bytes) << c.name;
  }
  // This machine has a figure.
  EXPECT_TRUE(oxel::machine_available_memory().has_value());
}

TEST(KeyGenerationMemory, RefusalOnlyWhenTheEstimateIsAboveTheAvailableMemory) {
  EXPECT_EQ(oxel::memory_refusal(8, 2 * kGiB, 3 * kGiB), "");
  EXPECT_EQ(oxel::memory_refusal(8, 2 * kGiB, 2 * kGiB), "");
  EXPECT_EQ(oxel::memory_refusal(8, 2 * kGiB, std::nullopt), "");  // unknown: not refused
  EXPECT_EQ(oxel::memory_refusal(64, oxel::block_key_generation_peak_bytes(64), 5 * kGiB + kGiB / 5),
            "key generation for block size 64 refused: it needs about 12.3 GiB of memory and only "
            "5.2 GiB is available");
}

TEST(KeyGenerationMemory, PoolRefusalOnlyWhenTheEstimateIsAboveTheAvailableMemory) {
  EXPECT_EQ(oxel::pool_memory_refusal(8, kGiB, 2 * kGiB), "");
  EXPECT_EQ(oxel::pool_memory_refusal(8, kGiB, kGiB), "");
  EXPECT_EQ(oxel::pool_memory_refusal(8, kGiB, std::nullopt), "");  // unknown: not refused
  EXPECT_EQ(oxel::pool_memory_refusal(64, oxel::block_proving_peak_bytes(64), 3 * kGiB + kGiB / 2),
            "block pool for block size 64 refused: it needs about 6.9 GiB of memory and only 3.5 GiB is "
            "available");
  EXPECT_EQ(oxel::pool_memory_refusal(2, kGiB / 4 + kGiB / 16, kGiB / 4),
            "block pool for block size 2 refused: it needs about 0.3 GiB of memory and only 0.2 GiB is "
            "available");
}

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
  };
  for (const auto& c : cases) {
    EXPECT_GE(oxel::block_key_pair_bytes(c.block_size), c.measured) << c.block_size;
    EXPECT_LT(oxel::block_key_pair_bytes(c.block_size), c.measured * 1.05) << c.block_size;
  }
  for (uint64_t n = 1; n < oxel::kMaxBlockSize; ++n) {
    EXPECT_LE(oxel::block_key_pair_bytes(n), oxel::block_key_pair_bytes(n + 1)) << n;
  }
  // Twice the slots, twice the evaluation domain; no end for absurd sizes.
  EXPECT_EQ(oxel::block_key_pair_bytes(64), 8 * oxel::block_key_pair_bytes(8));
  EXPECT_GE(oxel::block_key_pair_bytes(UINT64_MAX), oxel::block_key_pair_bytes(64));
}

TEST(KeyGenerationDisk, RefusalOnlyWhenTheKeyPairDoesNotFit) {
  constexpr uint64_t kMiB = uint64_t(1) << 20;
  EXPECT_EQ(oxel::disk_refusal(1, "keys", 71 * kMiB, 72 * kMiB), "");
  EXPECT_EQ(oxel::disk_refusal(1, "keys", 71 * kMiB, 71 * kMiB), "");
  EXPECT_EQ(oxel::disk_refusal(1, "keys", 71 * kMiB, std::nullopt), "");  // unknown: not refused
  EXPECT_EQ(oxel::disk_refusal(1, "/mnt/keys", 70 * kMiB + kMiB / 2, 40 * kMiB - kMiB / 4),
            "key generation for block size 1 refused: the key directory /mnt/keys has 39.8 MiB free and the key "
            "pair needs about 70.5 MiB");
  EXPECT_TRUE(oxel::free_disk_bytes("/").has_value());
  EXPECT_FALSE(oxel::free_disk_bytes("/nonexistent/dir").has_value());
}

}  // namespace
