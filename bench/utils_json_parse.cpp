// Reading a generated 64-slot block witness (the largest block, as the
// "/prove" route, the C function and the job client get it): the library's
// own parse against the nesting-bounded parse every outside input goes
// through, from text and from a stream.
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "circuit/plain/block_generator.hpp"
#include "lib_utils/tarvik/utils/json_parse.hpp"
#include "snark/curve/mcl_bn128_init.hpp"

namespace {

const std::string& block_text() {
  static const std::string text = [] {
    libff::init_mcl_bn128_params();
    oxel::plain::BlockGenerator generator(7, 40);
    return generator.generate(generator.randomKinds(64)).witness.dump();
  }();
  return text;
}

void BM_LibraryParse(benchmark::State& state) {
  const std::string& text = block_text();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LibraryParse)->Unit(benchmark::kMillisecond);

void BM_BoundedParse(benchmark::State& state) {
  const std::string& text = block_text();
  for (auto _ : state) benchmark::DoNotOptimize(tarvik::utils::parse_json(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_BoundedParse)->Unit(benchmark::kMillisecond);

void BM_BoundedParseFromStream(benchmark::State& state) {
  const std::string& text = block_text();
  for (auto _ : state) {
    std::istringstream in(text);
    benchmark::DoNotOptimize(tarvik::utils::parse_json(in));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_BoundedParseFromStream)->Unit(benchmark::kMillisecond);

// A refused document costs no more than reading up to its 65th level.
void BM_BoundedParseRefusesDeepText(benchmark::State& state) {
  const std::string text = std::string(200000, '[') + std::string(200000, ']');
  for (auto _ : state) {
    try {
      tarvik::utils::parse_json(text);
    } catch (const tarvik::utils::JsonTooDeep&) {
    }
  }
}
BENCHMARK(BM_BoundedParseRefusesDeepText)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
