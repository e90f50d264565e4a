// The evaluation domains that serve sizes other than powers of two, on one
// thread: radix-2 kinds at about 10^5 points (basic radix-2 as the yardstick),
// the sequence kinds' Lagrange values (linear) and transforms (quadratic).

#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "libfqfft/evaluation_domain/domains/arithmetic_sequence_domain.hpp"
#include "libfqfft/evaluation_domain/domains/basic_radix2_domain.hpp"
#include "libfqfft/evaluation_domain/domains/geometric_sequence_domain.hpp"
#include "libfqfft/evaluation_domain/domains/step_radix2_domain.hpp"
#include "snark/curve/field.hpp"

namespace {

using FieldT = ethsnarks::FieldT;
using libfqfft::evaluation_domain;

// Values of the first benchmark argument; in make any value other than basic, step or geometric
// also gives the arithmetic domain.
enum Kind : int64_t { basic, step, geometric, arithmetic };

std::shared_ptr<evaluation_domain<FieldT>> make(int64_t kind, uint64_t m)
{
    // Function-local static: the field parameters are set once, before the first domain is built.
    static const bool ready = [] {
        libff::init_mcl_bn128_params();
        return true;
    }();
    (void)ready;
    // Each domain is returned through the common base type, so the benchmarks call FFT, iFFT and
    // the Lagrange evaluation the same way for every kind.
    switch (kind) {
    case basic: return std::make_shared<libfqfft::basic_radix2_domain<FieldT>>(m);
    case step: return std::make_shared<libfqfft::step_radix2_domain<FieldT>>(m);
    case geometric: return std::make_shared<libfqfft::geometric_sequence_domain<FieldT>>(m);
    default: return std::make_shared<libfqfft::arithmetic_sequence_domain<FieldT>>(m);
    }
}

std::vector<FieldT> values(uint64_t m)
{
    std::vector<FieldT> a(m);
    for (uint64_t i = 0; i < m; ++i) {
        a[i] = FieldT(static_cast<long>(i * 2654435761u + 1)).squared();
    }
    return a;
}

// {kind, size}
void BM_FFT(benchmark::State& state)
{
    const auto domain = make(state.range(0), static_cast<uint64_t>(state.range(1)));
    // Sized from domain->m so the vector always matches the domain it is transformed by.
    std::vector<FieldT> a = values(domain->m);
    for (auto _ : state) {
        // Transforms in place on the previous iteration's output, so nothing is allocated inside
        // the timed loop.
        domain->FFT(a);
        benchmark::DoNotOptimize(a.data());
    }
}
BENCHMARK(BM_FFT)
    ->Args({basic, 1 << 17})
    ->Args({step, (1 << 16) + (1 << 15)})
    ->Args({geometric, 1024})
    ->Args({geometric, 4096})
    ->Unit(benchmark::kMillisecond);

void BM_iFFT(benchmark::State& state)
{
    const auto domain = make(state.range(0), static_cast<uint64_t>(state.range(1)));
    std::vector<FieldT> a = values(domain->m);
    for (auto _ : state) {
        domain->iFFT(a);
        benchmark::DoNotOptimize(a.data());
    }
}
BENCHMARK(BM_iFFT)
    ->Args({basic, 1 << 17})
    ->Args({step, (1 << 16) + (1 << 15)})
    ->Args({geometric, 1024})
    ->Args({arithmetic, 1024})
    ->Unit(benchmark::kMillisecond);

// What the key generator asks of its domain.
void BM_Lagrange(benchmark::State& state)
{
    const auto domain = make(state.range(0), static_cast<uint64_t>(state.range(1)));
    // A fixed point t; each call returns one Lagrange value per domain point, 131072 values at 1
    // << 17.
    const FieldT t = FieldT(123456789).squared();
    for (auto _ : state) {
        benchmark::DoNotOptimize(domain->evaluate_all_lagrange_polynomials(t));
    }
}
BENCHMARK(BM_Lagrange)
    ->Args({basic, 1 << 17})
    ->Args({step, (1 << 16) + (1 << 15)})
    ->Args({geometric, 1 << 17})
    ->Args({arithmetic, 1 << 17})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
