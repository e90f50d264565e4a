// BigInt arithmetic at the sizes the float encoder meets (field elements of
// up to 254 bits, 77 decimal digits), and a log statement below the level.
#include <benchmark/benchmark.h>

#include <string>

#include "lib_utils/BigInt.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"

namespace {

// A 77-digit constant; the benchmarks below multiply, add, divide and take square roots of it, so
// each figure is for operands of the width the encoder meets.
const BigInt kField(std::string(
    "21888242871839275222246405745257275088548364400416034343698204186575808495617"));
const BigInt kHalf(std::string("10944121435919637611123202872628637544274182200208017171849102093287904247808"));

void BM_BigIntMultiply77Digits(benchmark::State& state) {
  // The product of two 77-digit values has about 154 digits; DoNotOptimize keeps each result so
  // the multiplication is not dropped as unused.
  for (auto _ : state) benchmark::DoNotOptimize(kField * kHalf);
}
BENCHMARK(BM_BigIntMultiply77Digits);

void BM_BigIntDivide154By77Digits(benchmark::State& state) {
  // The dividend is built once, outside the timed loop, and 12345 is added so the division leaves
  // a remainder; only the division is timed.
  const BigInt product = kField * kHalf + 12345LL;
  for (auto _ : state) benchmark::DoNotOptimize(product / kField);
}
BENCHMARK(BM_BigIntDivide154By77Digits);

void BM_BigIntAdd77Digits(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kField + kHalf);
}
BENCHMARK(BM_BigIntAdd77Digits);

void BM_BigIntSqrt77Digits(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sqrt(kField));
}
BENCHMARK(BM_BigIntSqrt77Digits);

void BM_LogStatementBelowLevel(benchmark::State& state) {
  // With the threshold at INFO the DEBUG statement below falls under the level, so the loop times
  // a skipped log statement rather than the formatting of its operands.
  tarvik::utils::opt_log_level = tarvik::utils::log_level_INFO;
  const std::string text = "not built";
  for (auto _ : state) {
    TLOG(DEBUG) << text << kField;
    // ClobberMemory makes the compiler treat memory as read and written here, so the loop body
    // cannot be discarded as having no effect.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LogStatementBelowLevel);

}  // namespace

BENCHMARK_MAIN();
