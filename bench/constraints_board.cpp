// The constraint board with Poseidon copies: memory per constraint (shared
// master instances against light constraints of their own), time to build
// copies and compute their witnesses, witness throughput per thread, and
// the parallel satisfaction check.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <omp.h>

#include <memory>
#include <random>
#include <vector>

#include "snark/poseidon/poseidon.hpp"

using ethsnarks::FieldT;
using Board = libsnark::protoboard<FieldT>;
using MerkleNode = ethsnarks::Poseidon_gadget_T<5, 1, 6, 52, 4, 1, true>;

namespace {

void init() {
    static bool done = [] {
        libff::init_mcl_bn128_params();
        MerkleNode::get_master();
        return true;
    }();
    (void)done;
}

// Bytes handed out by malloc, small blocks and mapped large blocks alike.
std::size_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A board with `count` Merkle-node copies, their inputs filled.
struct CopiesBoard {
    Board pb;
    std::vector<MerkleNode> copies;

    explicit CopiesBoard(std::size_t count, bool constraints = true) {
        std::mt19937_64 rng(1);
        copies.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            libsnark::pb_variable_array<FieldT> inputs;
            inputs.allocate(pb, 4);
            for (const auto& v : inputs) pb.val(v) = FieldT(long(rng() >> 2));
            copies.emplace_back(pb, inputs, "node");
        }
        if (constraints)
            for (auto& copy : copies) copy.generate_r1cs_constraints();
    }
    void witness() {
        for (const auto& copy : copies) copy.generate_r1cs_witness();
    }
};

// The same circuit with every copy's constraints stored as light constraints
// of their own (the terms copied and renamed), instead of instances.
std::unique_ptr<Board> light_layout(const CopiesBoard& source) {
    auto pb = std::make_unique<Board>();
    const auto& master_constraints = MerkleNode::get_master()->board().constraint_system.constraints;
    for (const auto& copy : source.copies)
        for (const auto& constraint : master_constraints) {
            auto rename = [&](libsnark::linear_combination_light<FieldT> lc) {
                for (auto& term : lc.terms) term.index = copy.translate(term.index);
                return lc.terms;
            };
            pb->constraint_system.add_constraint(std::make_unique<libsnark::r1cs_constraint_light<FieldT>>(
                rename(constraint->getA()), rename(constraint->getB()), rename(constraint->getC())));
        }
    return pb;
}

constexpr std::size_t NUM_COPIES = 10000;

void BM_MemoryOf10kPoseidonCopies(benchmark::State& state) {
    init();
    for (auto _ : state) {
        const std::size_t before = heap_in_use();
        CopiesBoard board(NUM_COPIES, false);
        const std::size_t after_vars = heap_in_use();
        for (auto& copy : board.copies) copy.generate_r1cs_constraints();
        const std::size_t after_instances = heap_in_use();
        const double constraints = double(board.pb.num_constraints());
        std::unique_ptr<Board> light = light_layout(board);
        const std::size_t after_light = heap_in_use();

        std::size_t light_terms = 0;
        for (const auto& c : light->constraint_system.constraints)
            light_terms += c->getA().terms.size() + c->getB().terms.size() + c->getC().terms.size();

        state.counters["constraints"] = constraints;
        state.counters["variables"] = double(board.pb.num_variables());
        state.counters["values_bytes_per_var"] = double(after_vars - before) / double(board.pb.num_variables());
        state.counters["instance_bytes_per_constraint"] = double(after_instances - after_vars) / constraints;
        state.counters["light_bytes_per_constraint"] = double(after_light - after_instances) / constraints;
        state.counters["light_terms_per_constraint"] = double(light_terms) / constraints;
        // A full constraint keeps every term as an index and a 32-byte field element.
        state.counters["full_term_bytes_per_constraint"] =
            double(light_terms) / constraints * double(sizeof(libsnark::linear_term<FieldT>));
    }
}
BENCHMARK(BM_MemoryOf10kPoseidonCopies)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Build10kPoseidonCopies(benchmark::State& state) {
    init();
    for (auto _ : state) {
        auto board = std::make_unique<CopiesBoard>(NUM_COPIES);
        benchmark::DoNotOptimize(board->pb.num_constraints());
        state.PauseTiming();
        board.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(NUM_COPIES));
}
BENCHMARK(BM_Build10kPoseidonCopies)->Unit(benchmark::kMillisecond);

void BM_Witness10kPoseidonCopies(benchmark::State& state) {
    init();
    CopiesBoard board(NUM_COPIES);
    for (auto _ : state) board.witness();
    state.SetItemsProcessed(state.iterations() * std::int64_t(NUM_COPIES));
}
BENCHMARK(BM_Witness10kPoseidonCopies)->Unit(benchmark::kMillisecond);

// Hashes per second on each thread; every thread has its own board.
void BM_PoseidonWitnessPerThread(benchmark::State& state) {
    init();
    CopiesBoard board(64);
    for (auto _ : state) board.witness();
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_PoseidonWitnessPerThread)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

// About 1,000,000 constraints (4049 copies * 247), checked with 1..8 threads.
void BM_IsSatisfied1M(benchmark::State& state) {
    init();
    static CopiesBoard* board = [] {
        auto* b = new CopiesBoard(4049);
        b->witness();
        return b;
    }();
    const int threads = int(state.range(0));
    omp_set_num_threads(threads);
    for (auto _ : state) {
        const bool ok = board->pb.is_satisfied();
        if (!ok) state.SkipWithError("unsatisfied");
    }
    state.counters["constraints"] = double(board->pb.num_constraints());
    state.SetItemsProcessed(state.iterations() * std::int64_t(board->pb.num_constraints()));
}
BENCHMARK(BM_IsSatisfied1M)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
