// Recursive-domain transforms of 2^20 and 2^22 elements on every thread
// (the vector holds m + 1 elements, as in the prover), on nested teams and
// on one team without nesting (as on a proving thread's team).

#include <vector>

#include <omp.h>

#include <benchmark/benchmark.h>

#include "snark/curve/field.hpp"
#include "snark/fft/recursive_domain.hpp"

namespace {

using FieldT = ethsnarks::FieldT;

void BM_FFT(benchmark::State& state)
{
    static const bool ready = [] {
        libff::init_mcl_bn128_params();
        return true;
    }();
    (void)ready;
    omp_set_max_active_levels(static_cast<int>(state.range(2)));
    const size_t m = size_t(1) << state.range(0);
    libfqfft::recursive_domain<FieldT> domain(m, libsnark::Config());
    std::vector<FieldT> a(m + 1);
    // Field arithmetic in place: nothing in the loop allocates or throws.
#pragma omp parallel for
    for (int64_t i = 0; i < static_cast<int64_t>(m); ++i) {
        a[i] = FieldT(static_cast<long>(i * 2654435761u + 1)).squared();
    }
    const bool coset = state.range(1) != 0;
    for (auto _ : state) {
        if (coset) {
            domain.cosetFFT(a, FieldT::multiplicative_generator);
        } else {
            domain.FFT(a);
        }
        benchmark::DoNotOptimize(a.data());
    }
    state.counters["threads"] = omp_get_max_threads();
}

// {log2 size, coset, active levels}
BENCHMARK(BM_FFT)
    ->Args({20, 0, 5})
    ->Args({20, 1, 5})
    ->Args({22, 0, 5})
    ->Args({20, 0, 1})
    ->Args({20, 1, 1})
    ->Args({22, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
