// Witness-side costs of the generic circuit gadgets: the float encoder (once
// per amount or fee of every transaction) and the witness of a float decoder
// and of a 96-bit comparison.
#include <benchmark/benchmark.h>

#include <string>

#include "circuit/gadgets/math_gadgets.hpp"
#include "snark/curve/mcl_bn128_init.hpp"

namespace {

// The curve parameters are set up once per process, because the static's initializer runs only on
// the first call; every benchmark that builds field elements or a protoboard calls this first, so
// the order in which benchmarks run does not matter.
void initField() {
  static const bool ready = [] {
    libff::init_mcl_bn128_params();
    return true;
  }();
  (void)ready;
}

void BM_ToFloat24FromBigInt(benchmark::State& state) {
  // The same decimal amount as the field benchmark below, so the BigInt and field paths encode one
  // value.
  const BigInt amount(std::string("79228162514264337593543950335"));
  for (auto _ : state) benchmark::DoNotOptimize(oxel::toFloat(amount, oxel::Float24Encoding));
}
BENCHMARK(BM_ToFloat24FromBigInt);

void BM_ToFloat24FromField(benchmark::State& state) {
  initField();
  const oxel::FieldT amount("79228162514264337593543950335");
  for (auto _ : state) benchmark::DoNotOptimize(oxel::toFloat(amount, oxel::Float24Encoding));
}
BENCHMARK(BM_ToFloat24FromField);

void BM_FloatGadget24Witness(benchmark::State& state) {
  initField();
  oxel::ProtoboardT pb;
  oxel::Constants constants(pb, "constants");
  constants.generate_r1cs_witness();
  oxel::FloatGadget gadget(pb, constants, oxel::Float24Encoding, "float");
  // 16777215 is 2^24 − 1, the code with all 24 bits set; it is decoded again on every iteration.
  const oxel::FieldT code(16777215L);
  for (auto _ : state) {
    // Each call overwrites the gadget's witness values on the same board, so the iterations do not
    // add variables.
    gadget.generate_r1cs_witness(code);
    benchmark::DoNotOptimize(pb.val(gadget.result()));
  }
}
BENCHMARK(BM_FloatGadget24Witness);

void BM_RequireLeq96Witness(benchmark::State& state) {
  initField();
  oxel::ProtoboardT pb;
  oxel::VariableT A, B;
  A.allocate(pb, "");
  B.allocate(pb, "");
  // A is below B, and both are assigned before the gadget is built; its witness step reads these
  // values.
  pb.val(A) = oxel::FieldT("79228162514264337593543950000");
  pb.val(B) = oxel::FieldT("79228162514264337593543950335");
  // The width of 96 bits bounds both operands being compared.
  oxel::RequireLeqGadget leq(pb, A, B, 96, "leq");
  for (auto _ : state) {
    leq.generate_r1cs_witness();
    benchmark::DoNotOptimize(pb.val(leq.leqGadget.leq()));
  }
}
BENCHMARK(BM_RequireLeq96Witness);

}  // namespace

BENCHMARK_MAIN();
