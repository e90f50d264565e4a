// BN254 arithmetic: field, group and pairing operations (one operation per iteration).
#include <benchmark/benchmark.h>

#include "libff/common/profiling.hpp"
#include "snark/curve/mcl_bn128_pp.hpp"

namespace {

using namespace libff;

// Building the global below runs this set-up during static initialisation, so every benchmark in
// the file sees initialised curve parameters and no profiling output.
struct CurveSetUp {
    CurveSetUp()
    {
        inhibit_profiling_info = true;
        inhibit_profiling_counters = true;
        mcl_bn128_pp::init_public_params();
    }
};
const CurveSetUp set_up;

void BM_FpMul(benchmark::State& state)
{
    mcl_bn128_Fq a = mcl_bn128_Fq::random_element();
    const mcl_bn128_Fq b = mcl_bn128_Fq::random_element();
    for (auto _ : state) {
        // Each result feeds the next iteration, so the operations form a chain and the figure is
        // the latency of one multiplication, not the throughput of independent ones.
        a = a * b;
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_FpMul);

void BM_FpSqr(benchmark::State& state)
{
    mcl_bn128_Fq a = mcl_bn128_Fq::random_element();
    for (auto _ : state) {
        // Same chain as BM_FpMul but through squared(), so the two figures show what squaring
        // costs against a general product.
        a = a.squared();
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_FpSqr);

void BM_FpAdd(benchmark::State& state)
{
    mcl_bn128_Fq a = mcl_bn128_Fq::random_element();
    const mcl_bn128_Fq b = mcl_bn128_Fq::random_element();
    for (auto _ : state) {
        a = a + b;
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_FpAdd);

void BM_FrMul(benchmark::State& state)
{
    mcl_bn128_Fr a = mcl_bn128_Fr::random_element();
    const mcl_bn128_Fr b = mcl_bn128_Fr::random_element();
    for (auto _ : state) {
        a = a * b;
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_FrMul);

void BM_FrSqr(benchmark::State& state)
{
    mcl_bn128_Fr a = mcl_bn128_Fr::random_element();
    for (auto _ : state) {
        a = a.squared();
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_FrSqr);

void BM_FpInverse(benchmark::State& state)
{
    mcl_bn128_Fq a = mcl_bn128_Fq::random_element();
    for (auto _ : state) {
        // Inverting twice returns the start value, so a alternates between two elements; the chain
        // still makes each inversion wait on the one before.
        a = a.inverse();
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_FpInverse);

void BM_Fp2Mul(benchmark::State& state)
{
    mcl_bn128_Fq2 a = mcl_bn128_Fq2::random_element();
    const mcl_bn128_Fq2 b = mcl_bn128_Fq2::random_element();
    for (auto _ : state) {
        a = a * b;
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_Fp2Mul);

void BM_Fp2Sqr(benchmark::State& state)
{
    mcl_bn128_Fq2 a = mcl_bn128_Fq2::random_element();
    for (auto _ : state) {
        a = a.squared();
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_Fp2Sqr);

void BM_Fp12Mul(benchmark::State& state)
{
    mcl_bn128_Fq12 a = mcl_bn128_Fq12::random_element();
    const mcl_bn128_Fq12 b = mcl_bn128_Fq12::random_element();
    for (auto _ : state) {
        a = a * b;
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_Fp12Mul);

template <typename G>
void BM_Add(benchmark::State& state)
{
    G a = G::random_element();
    // Doubling leaves b in a general projective form, so the addition below is the full projective
    // one, to set against BM_MixedAdd.
    const G b = G::random_element().dbl();  // not affine
    for (auto _ : state) {
        a = a + b;
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK_TEMPLATE(BM_Add, mcl_bn128_G1)->Name("BM_G1Add");
BENCHMARK_TEMPLATE(BM_Add, mcl_bn128_G2)->Name("BM_G2Add");

template <typename G>
void BM_MixedAdd(benchmark::State& state)
{
    G a = G::random_element();
    G b = G::random_element();
    // Normalised to affine coordinates, as mixed_add expects, before the loop so that only the
    // addition is timed.
    b.to_affine_coordinates();
    for (auto _ : state) {
        a = a.mixed_add(b);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK_TEMPLATE(BM_MixedAdd, mcl_bn128_G1)->Name("BM_G1MixedAdd");
BENCHMARK_TEMPLATE(BM_MixedAdd, mcl_bn128_G2)->Name("BM_G2MixedAdd");

template <typename G>
void BM_Dbl(benchmark::State& state)
{
    G a = G::random_element();
    for (auto _ : state) {
        a = a.dbl();
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK_TEMPLATE(BM_Dbl, mcl_bn128_G1)->Name("BM_G1Dbl");
BENCHMARK_TEMPLATE(BM_Dbl, mcl_bn128_G2)->Name("BM_G2Dbl");

template <typename G>
void BM_ScalarMul(benchmark::State& state)
{
    G a = G::random_element();
    // The scalar is the four-limb integer of a random Fr element, which may be shorter than the
    // field size.
    bigint<4> k = mcl_bn128_Fr::random_element().as_bigint();
    // Bit 61 of limb 3 is bit 3 * 64 + 61 = 253 overall, so k has exactly 254 bits and every
    // scalar multiplication runs over the full length.
    k.data[3] |= uint64_t(1) << 61;  // a full 254-bit scalar
    for (auto _ : state) {
        // The result becomes the next base point, chaining the multiplications as in the field
        // benchmarks.
        a = k * a;
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK_TEMPLATE(BM_ScalarMul, mcl_bn128_G1)->Name("BM_G1ScalarMul");
BENCHMARK_TEMPLATE(BM_ScalarMul, mcl_bn128_G2)->Name("BM_G2ScalarMul");

void BM_Pairing(benchmark::State& state)
{
    const mcl_bn128_G1 P = mcl_bn128_G1::random_element();
    const mcl_bn128_G2 Q = mcl_bn128_G2::random_element();
    // P and Q stay fixed, so each iteration computes the same complete pairing: Miller loop and
    // final exponentiation, which the next two benchmarks time apart.
    for (auto _ : state) benchmark::DoNotOptimize(mcl_bn128_pp::reduced_pairing(P, Q));
}
BENCHMARK(BM_Pairing)->Unit(benchmark::kMicrosecond);

void BM_MillerLoop(benchmark::State& state)
{
    // The precomputations for both points are done outside the loop, so only the Miller loop
    // itself is timed.
    const auto P = mcl_bn128_pp::precompute_G1(mcl_bn128_G1::random_element());
    const auto Q = mcl_bn128_pp::precompute_G2(mcl_bn128_G2::random_element());
    for (auto _ : state) benchmark::DoNotOptimize(mcl_bn128_pp::miller_loop(P, Q));
}
BENCHMARK(BM_MillerLoop)->Unit(benchmark::kMicrosecond);

void BM_FinalExponentiation(benchmark::State& state)
{
    // In libff, pairing gives the unreduced value, so f is a realistic input for timing the final
    // exponentiation alone.
    const mcl_bn128_GT f = mcl_bn128_pp::pairing(mcl_bn128_G1::random_element(), mcl_bn128_G2::random_element());
    for (auto _ : state) benchmark::DoNotOptimize(mcl_bn128_pp::final_exponentiation(f));
}
BENCHMARK(BM_FinalExponentiation)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
