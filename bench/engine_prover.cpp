// A whole unblinded proof of a synthetic circuit of about 2^20 constraints
// with one public input, and each of its steps on the same context: the QAP
// witness map and the four multi-exponentiations. The set-up (circuit, key
// generation) runs once and is reported as its own figures.
//
//   bench_engine_prover [--benchmark_filter=...]   (env OXEL_BENCH_LOG2 = 20 by default)

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <vector>

#include <omp.h>

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include "groth16/json_import.hpp"
#include "groth16/r1cs_gg_ppzksnark_zok.hpp"
#include "libff/common/profiling.hpp"
#include "libsnark/gadgetlib1/pb_variable.hpp"
#include "snark/keys/proving_key_nozk.hpp"
#include "snark/prover/multi_exp.hpp"
#include "snark/prover/prover.hpp"
#include "snark/prover/qap_witness_map.hpp"

namespace {

using ppT = libff::mcl_bn128_pp;
using FieldT = libff::mcl_bn128_Fr;
using G1 = libff::mcl_bn128_G1;
using G2 = libff::mcl_bn128_G2;

// CPU seconds of the whole process (every thread); with OpenMP's passive
// waits this is the work done, whatever else the machine runs.
double process_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

double peak_rss_mb()
{
    // ru_maxrss counts kibibytes on Linux; dividing by 1024 reports the process peak so far, in
    // the units labelled MB in the counters.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Constraints shaped like a block circuit's: a quarter are bit checks
// b * (1 - b) = 0, the rest products of small linear combinations whose
// output is a fresh variable; coefficients from a small set.
void build_synthetic_circuit(libsnark::protoboard<FieldT>& pb, size_t constraints)
{
    // A fixed seed makes the circuit identical on every run, so figures from different runs
    // compare.
    std::mt19937_64 rng(42);
    std::vector<libsnark::pb_variable<FieldT>> vars;
    // Allocates a variable, sets its value at once and records it in vars, the pool that lc draws
    // terms from.
    auto fresh = [&](const FieldT& value) {
        libsnark::pb_variable<FieldT> v;
        v.allocate(pb);
        pb.val(v) = value;
        vars.push_back(v);
        return v;
    };
    // Allocated first, so it is the one public input once set_input_sizes(1) runs at the end.
    fresh(FieldT::random_element());  // the public input
    // Sixteen more variables give lc a pool to draw from before any constraint exists.
    for (int i = 0; i < 16; ++i) {
        fresh(FieldT::random_element());
    }
    const FieldT coefficients[] = {FieldT(1), FieldT(2), FieldT(3), -FieldT(1), FieldT(1 << 16)};
    auto lc = [&](size_t terms) {
        libsnark::linear_combination<FieldT> result;
        for (size_t t = 0; t < terms; ++t) {
            // Terms come from the 64 most recent variables, or all of them while fewer exist: with
            // 100 variables the index falls between 36 and 99.
            result.add_term(vars[vars.size() - 1 - rng() % std::min<size_t>(vars.size(), 64)],
                            coefficients[rng() % 5]);
        }
        return result;
    };
    const auto& values = pb.full_variable_assignment();
    for (size_t i = 0; i < constraints; ++i) {
        if (i % 4 == 0) {
            const auto bit = fresh(FieldT(static_cast<long>(rng() % 2)));
            // b * (1 - b) = 0 holds only for b = 0 or 1, so the random bit keeps the constraint
            // satisfied.
            pb.add_r1cs_constraint(libsnark::r1cs_constraint<FieldT>(bit, 1 - libsnark::linear_combination<FieldT>(bit), 0));
        } else {
            const auto a = lc(3);
            const auto b = lc(2);
            // The output variable takes the product of the two combinations as evaluated on the
            // assignment, so a * b = out holds for the witness.
            const FieldT value = a.evaluate(values) * b.evaluate(values);
            const auto out = fresh(value);
            pb.add_r1cs_constraint(libsnark::r1cs_constraint<FieldT>(a, b, out));
        }
    }
    // Called after all allocations, marking the first variable as the single public input.
    pb.set_input_sizes(1);
}

// Everything the benchmarks share: the circuit with its witness, both keys and the prover context
// built from them.
struct Fixture {
    libsnark::protoboard<FieldT> pb;
    libsnark::r1cs_gg_ppzksnark_zok_verification_key<ppT> vk;
    libsnark::r1cs_gg_ppzksnark_zok_proving_key_nozk<ppT> pk;
    libsnark::ProverContext<ppT> context;
};

Fixture& fixture()
{
    // Built on the first call only, so the costly set-up runs once per process whichever
    // benchmarks the filter keeps; its times go to stderr instead of the counters.
    static std::unique_ptr<Fixture> f = [] {
        libff::mcl_bn128_pp::init_public_params();
        libff::inhibit_profiling_info = true;
        libff::inhibit_profiling_counters = true;
        // Allows parallel regions nested up to five levels deep for every step measured here.
        omp_set_max_active_levels(5);
        const char* env = std::getenv("OXEL_BENCH_LOG2");
        // An unset OXEL_BENCH_LOG2 gives 20.
        const size_t log2 = env ? std::strtoul(env, nullptr, 10) : 20;
        auto made = std::make_unique<Fixture>();
        using clock = std::chrono::steady_clock;
        auto t0 = clock::now();
        // Two below the power of two: the default 20 asks for 1048574 constraints, and 18 for
        // 262142.
        build_synthetic_circuit(made->pb, (size_t(1) << log2) - 2);
        auto t1 = clock::now();
        auto keypair = libsnark::r1cs_gg_ppzksnark_zok_generator<ppT>(made->pb.get_constraint_system());
        auto t2 = clock::now();
        // The proving key is converted to the unblinded form, which the prover context and the
        // four multi-exponentiation benchmarks read.
        made->pk = libsnark::r1cs_gg_ppzksnark_zok_proving_key_nozk<ppT>(keypair.pk);
        made->vk = keypair.vk;
        // Prepared last, from the converted key and the filled board; every benchmark reuses this
        // one context.
        libsnark::prepare_prover_context(made->context, made->pk, made->pb);
        std::cerr << "circuit: " << made->pb.num_constraints() << " constraints, " << made->pb.num_variables()
                  << " variables, domain " << made->context.domain->m << "; built in "
                  << std::chrono::duration<double>(t1 - t0).count() << " s, keys generated in "
                  << std::chrono::duration<double>(t2 - t1).count() << " s; threads " << omp_get_max_threads()
                  << std::endl;
        return made;
    }();
    return *f;
}

void WholeProof(benchmark::State& state)
{
    Fixture& f = fixture();
    std::string text;
    const double cpu_start = process_cpu_seconds();
    for (auto _ : state) {
        // The proof comes back as JSON text; only the last one is kept, for the check after the
        // loop.
        text = ethsnarks::prove(f.context, f.pb);
    }
    state.counters["cpu_s"] = benchmark::Counter(process_cpu_seconds() - cpu_start, benchmark::Counter::kAvgIterations);
    const auto parsed = ethsnarks::proof_from_json(nlohmann::json::parse(text));
    // Parses the last proof and checks it against the verification key; 1 means it verified, so a
    // fast figure from a wrong proof shows up as 0.
    state.counters["verified"] = libsnark::r1cs_gg_ppzksnark_zok_verifier_strong_IC<ppT>(f.vk, parsed.first, parsed.second);
    state.counters["peak_rss_MB"] = peak_rss_mb();
}

void WitnessMap(benchmark::State& state)
{
    Fixture& f = fixture();
    const double cpu_start = process_cpu_seconds();
    for (auto _ : state) {
        // Writes aA, aB and aH on the context in place, the same buffers a proof would fill.
        libsnark::r1cs_to_qap_witness_map<FieldT>(f.context.domain, *f.context.cs, f.pb.full_variable_assignment(),
                                                  f.context.aA, f.context.aB, f.context.aH);
    }
    state.counters["cpu_s"] = benchmark::Counter(process_cpu_seconds() - cpu_start, benchmark::Counter::kAvgIterations);
}

void MultiExpA(benchmark::State& state)
{
    Fixture& f = fixture();
    const auto& w = f.pb.full_variable_assignment();
    const double cpu_start = process_cpu_seconds();
    for (auto _ : state) {
        // The same key-and-assignment multi-exponentiation the proof makes for A, using the
        // context's scalar scratch and configuration.
        benchmark::DoNotOptimize(libsnark::kc_multi_exp_with_mixed_addition<G1, FieldT, libff::multi_exp_method_BDLO12>(
            f.pk.A_query, w.begin(), w.end(), f.context.scalars, f.context.config));
    }
    state.counters["cpu_s"] = benchmark::Counter(process_cpu_seconds() - cpu_start, benchmark::Counter::kAvgIterations);
    state.counters["points"] = static_cast<double>(f.pk.A_query.size());
}

void MultiExpB(benchmark::State& state)
{
    Fixture& f = fixture();
    const auto& w = f.pb.full_variable_assignment();
    const double cpu_start = process_cpu_seconds();
    for (auto _ : state) {
        benchmark::DoNotOptimize(libsnark::kc_multi_exp_with_mixed_addition<G2, FieldT, libff::multi_exp_method_BDLO12>(
            f.pk.B_query, w.begin(), w.end(), f.context.scalars, f.context.config));
    }
    state.counters["cpu_s"] = benchmark::Counter(process_cpu_seconds() - cpu_start, benchmark::Counter::kAvgIterations);
    state.counters["points"] = static_cast<double>(f.pk.B_query.size());
}

void MultiExpH(benchmark::State& state)
{
    Fixture& f = fixture();
    const size_t m = f.context.domain->m;
    // Run once before timing so aH holds the real coefficients the H multi-exponentiation works
    // on.
    libsnark::r1cs_to_qap_witness_map<FieldT>(f.context.domain, *f.context.cs, f.pb.full_variable_assignment(),
                                              f.context.aA, f.context.aB, f.context.aH);
    const double cpu_start = process_cpu_seconds();
    for (auto _ : state) {
        // Only the first m - 1 entries of H_query and aH take part: a domain of 2^20 gives 1048575
        // points.
        benchmark::DoNotOptimize(libff::multi_exp<G1, FieldT, libff::multi_exp_method_BDLO12>(
            f.pk.H_query.begin(), f.pk.H_query.begin() + (m - 1), f.context.aH.begin(),
            f.context.aH.begin() + (m - 1), f.context.scalars, f.context.config));
    }
    state.counters["cpu_s"] = benchmark::Counter(process_cpu_seconds() - cpu_start, benchmark::Counter::kAvgIterations);
    state.counters["points"] = static_cast<double>(m - 1);
}

void MultiExpL(benchmark::State& state)
{
    Fixture& f = fixture();
    const auto& w = f.pb.full_variable_assignment();
    const size_t P = f.pb.num_inputs();
    const double cpu_start = process_cpu_seconds();
    for (auto _ : state) {
        // The scalars skip the first P + 1 entries of the assignment; with one public input they
        // start at w.begin() + 2 and pair with L_query in order.
        benchmark::DoNotOptimize(libff::multi_exp_with_mixed_addition<G1, FieldT, libff::multi_exp_method_BDLO12>(
            f.pk.L_query.begin(), f.pk.L_query.end(), w.begin() + (P + 1), w.end(), f.context.scalars,
            f.context.config));
    }
    state.counters["cpu_s"] = benchmark::Counter(process_cpu_seconds() - cpu_start, benchmark::Counter::kAvgIterations);
    state.counters["points"] = static_cast<double>(f.pk.L_query.size());
    state.counters["peak_rss_MB"] = peak_rss_mb();
}

// Registered in this order, so the separate steps run before the whole proof; each takes two
// iterations timed on the wall clock, since the work spreads over threads.
BENCHMARK(WitnessMap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(MultiExpA)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(MultiExpB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(MultiExpH)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(MultiExpL)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(WholeProof)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
