// Bucket multi-exponentiation in G1 and G2: 2^16 .. 2^20 random points with
// random scalars, on one thread and on every thread.
//
//   bench_engine_multi_exp --benchmark_filter=G1

#include <sys/resource.h>

#include <vector>

#include <omp.h>

#include <benchmark/benchmark.h>

#include "lib_utils/tarvik/utils/region_failure.hpp"
#include "libff/common/profiling.hpp"
#include "snark/curve/mcl_bn128_pp.hpp"
#include "snark/prover/multi_exp.hpp"

namespace {

using FieldT = libff::mcl_bn128_Fr;

// CPU seconds of the whole process (every thread); with OpenMP's passive
// waits this is the work done, whatever else the machine runs.
double process_cpu_seconds()
{
    // User and system time added, seconds plus microseconds: 2 s 500000 us user and 0 s 250000 us
    // system give 2.75.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

void init_once()
{
    // Function-local static: the curve parameters are set and profiling output turned off exactly
    // once.
    static const bool done = [] {
        libff::mcl_bn128_pp::init_public_params();
        libff::inhibit_profiling_info = true;
        libff::inhibit_profiling_counters = true;
        return true;
    }();
    (void)done;
}

// Affine points (as read from a key file): a random walk, normalised in batches.
template<typename T>
const std::vector<T>& points(size_t n)
{
    // The cache only grows. A request for no more than the cached size returns the larger vector
    // and callers read its first n entries; a larger request regenerates every point up to n.
    static std::vector<T> cache;
    if (cache.size() < n) {
        init_once();
        cache.resize(n);
        // Chunk c covers [n*c/64, n*(c+1)/64); with n = 65536 that is 1024 points each, and the
        // integer split leaves no gap or overlap when n is not a multiple of 64.
        const int chunks = 64;
        tarvik::utils::RegionFailure failure;  // a batch that gets no memory
#pragma omp parallel for schedule(dynamic, 1)
        for (int c = 0; c < chunks; ++c) {
            // An exception must not leave an OpenMP loop body, so each chunk runs inside
            // failure.run and rethrow after the loop reports a chunk that failed.
            failure.run([&] {
                const size_t begin = n * c / chunks;
                const size_t end = n * (c + 1) / chunks;
                // Each chunk walks from its own random start by a fixed random step, one group
                // addition per point.
                T p = T::random_element();
                const T step = T::random_element();
                std::vector<T> batch;
                for (size_t i = begin; i < end; ++i) {
                    batch.push_back(p);
                    p = p + step;
                }
                // The batch is normalised together and then copied into its own slice of the
                // cache; chunks write disjoint slices, so no lock is needed.
                T::batch_to_special_all_non_zeros(batch);
                std::copy(batch.begin(), batch.end(), cache.begin() + begin);
            });
        }
        failure.rethrow();
    }
    return cache;
}

const std::vector<FieldT>& scalars(size_t n)
{
    static std::vector<FieldT> cache;
    init_once();
    // Scalars are appended, not regenerated, so values already cached are kept when a larger n is
    // asked for.
    while (cache.size() < n) {
        cache.push_back(FieldT::random_element());
    }
    return cache;
}

template<typename T>
void BM_MultiExp(benchmark::State& state)
{
    const size_t n = size_t(1) << state.range(0);
    // A threads argument of 0 means every processor.
    const int threads = state.range(1) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(1));
    const auto& p = points<T>(n);
    const auto& s = scalars(n);
    // The scratch for n scalars is made once, outside the timed loop, so allocating it is not
    // counted.
    libff::scalar_scratch scratch(n);
    const libsnark::Config config;
    // The previous thread count is restored after the loop, so later benchmarks in this process do
    // not inherit this one's count.
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    const double cpu_start = process_cpu_seconds();
    for (auto _ : state) {
        T result = libff::multi_exp<T, FieldT, libff::multi_exp_method_BDLO12>(
            p.begin(), p.begin() + n, s.begin(), s.begin() + n, scratch, config);
        benchmark::DoNotOptimize(result);
    }
    // kAvgIterations divides the CPU seconds by the iteration count, giving CPU time per
    // multi-exponentiation to set against the real time.
    state.counters["cpu_s"] = benchmark::Counter(process_cpu_seconds() - cpu_start, benchmark::Counter::kAvgIterations);
    omp_set_num_threads(saved);
    state.counters["threads"] = threads;
    state.counters["points"] = static_cast<double>(n);
}

void G1(benchmark::State& state)
{
    BM_MultiExp<libff::mcl_bn128_G1>(state);
}
void G2(benchmark::State& state)
{
    BM_MultiExp<libff::mcl_bn128_G2>(state);
}

// {log2 points, threads (0 = all)}
BENCHMARK(G1)
    ->Args({16, 1})->Args({16, 0})->Args({18, 1})->Args({18, 0})->Args({20, 1})->Args({20, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(G2)->Args({18, 1})->Args({18, 0})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
