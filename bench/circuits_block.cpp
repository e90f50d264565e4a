// Block circuit figures: constraints and variables per block and per slot,
// time and peak memory to build a circuit, witness generation time, reading
// a block witness document and the layout fingerprint.
//
//   bench_circuits_block --benchmark_filter=Build/8
//   bench_circuits_block --benchmark_filter=Build/64   (alone: peak RSS is per process)

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>

#include "circuit/circuits/universal_circuit.hpp"
#include "circuit/circuits/witness_model.hpp"
#include "circuit/plain/block_generator.hpp"
#include "snark/constraints/layout_fingerprint.hpp"
#include "snark/curve/mcl_bn128_init.hpp"

namespace {

// Peak resident set size of the whole process in MiB: ru_maxrss counts kibibytes on Linux, so
// dividing by 1024 gives MiB. The figure never falls, so within one process it reflects the
// largest build run so far.
double peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void initOnce()
{
    // A function-local static runs the curve set-up once, however many benchmarks call initOnce
    // and in whatever order.
    static const bool done = [] {
        libff::init_mcl_bn128_params();
        return true;
    }();
    (void)done;
}

void BM_BuildCircuit(benchmark::State& state)
{
    initOnce();
    const unsigned slots = unsigned(state.range(0));
    size_t constraints = 0, variables = 0;
    // Each iteration builds a new protoboard and circuit, so the timed work is constraint
    // generation from an empty board; Iterations(1) below runs it once per size.
    for (auto _ : state) {
        libsnark::protoboard<oxel::FieldT> pb;
        oxel::UniversalCircuit circuit(pb, "block");
        circuit.generateConstraints(slots);
        constraints = pb.num_constraints();
        variables = pb.num_variables();
        benchmark::DoNotOptimize(constraints);
    }
    state.counters["constraints"] = double(constraints);
    state.counters["variables"] = double(variables);
    // Includes any fixed part of the circuit, so small slot counts read higher: for example 80000
    // constraints over 8 slots give 10000 per slot.
    state.counters["constraints_per_slot"] = double(constraints) / slots;
    state.counters["peak_rss_MiB"] = peakRssMiB();
}
BENCHMARK(BM_BuildCircuit)->Arg(1)->Arg(8)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_GenerateWitness(benchmark::State& state)
{
    initOnce();
    const unsigned slots = unsigned(state.range(0));
    libsnark::protoboard<oxel::FieldT> pb;
    oxel::UniversalCircuit circuit(pb, "block");
    // Constraints are generated once, outside the timed loop; each iteration only recomputes the
    // witness on the same protoboard.
    circuit.generateConstraints(slots);
    oxel::plain::BlockGenerator generator(1, 8 + slots);
    const auto block = generator.generate(generator.randomKinds(slots));
    bool satisfied = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(circuit.generateWitness(block.witness));
    }
    // Checked once after the loop, on the values the last witness generation left on the board,
    // and reported as 1 or 0.
    satisfied = pb.is_satisfied();
    state.counters["satisfied"] = satisfied ? 1 : 0;
}
BENCHMARK(BM_GenerateWitness)->Arg(8)->Unit(benchmark::kMillisecond);

// Reading a block witness document into records, every value width-checked.
void BM_ReadBlock(benchmark::State& state)
{
    initOnce();
    const unsigned slots = unsigned(state.range(0));
    oxel::plain::BlockGenerator generator(1, 8 + slots);
    const auto block = generator.generate(generator.randomKinds(slots));
    for (auto _ : state) {
        benchmark::DoNotOptimize(oxel::readBlock(block.witness));
    }
}
BENCHMARK(BM_ReadBlock)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

// The layout fingerprint of a built circuit.
void BM_LayoutFingerprint(benchmark::State& state)
{
    initOnce();
    libsnark::protoboard<oxel::FieldT> pb;
    oxel::UniversalCircuit circuit(pb, "block");
    // The range argument is the slot count, so the fingerprint is timed for circuits of 1 and 2
    // slots.
    circuit.generateConstraints(unsigned(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(oxel::layoutFingerprint(pb));
    }
    state.counters["constraints"] = double(pb.num_constraints());
}
BENCHMARK(BM_LayoutFingerprint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
