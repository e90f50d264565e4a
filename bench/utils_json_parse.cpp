// Reading a generated 64-slot block witness (the largest block, as the
// "/prove" route, the C function and the job client get it): the library's
// own parse against the nesting-bounded parse every outside input goes
// through, from text and from a stream. Then texts of 4 MiB made of long
// tokens, the shapes that cost the text feed most (it reads each token and
// what follows it ahead of the lexer): the library's parse against the
// bounded one, each of the same text.
#include <sstream>
#include <string>
#include <vector>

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

namespace {

// Copies of `item`, comma-separated, up to 4 MiB, between `open` and `close`.
std::string many(const std::string& open, const std::string& item, const std::string& close) {
  std::string text = open;
  for (size_t i = 0; text.size() < (size_t(4) << 20); ++i) {
    if (i > 0) text += ',';
    text += item;
  }
  return text + close;
}

struct Shape {
  const char* name;
  std::string text;
};

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = [] {
    std::string escapes;
    for (int i = 0; i < 500; ++i) escapes += "\\n\\u00e9\\ud83d\\ude00\\\"";
    std::string keys = "{";
    for (int i = 0; keys.size() < (size_t(4) << 20); ++i) {
      keys += (i > 0 ? ",\"" : "\"") + std::to_string(i) + std::string(8192, 'k') + "\":" + std::to_string(i);
    }
    keys += "}";
    return std::vector<Shape>{
        {"long numbers", many("{\"x\":[", "0." + std::string(4097, '0') + "1", "]}")},
        {"long strings with escapes", many("[", "\"" + escapes + "\"", "]")},
        {"long runs of blanks", many("[", std::string(8192, ' ') + "1", "]")},
        {"blanks broken by line breaks", many("[", std::string(4000, ' ') + "\n" + std::string(4000, '\t') + "true", "]")},
        {"long keys", keys},
    };
  }();
  return all;
}

void BM_ShapeLibraryParse(benchmark::State& state) {
  const Shape& shape = shapes()[size_t(state.range(0))];
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(shape.text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(shape.text.size()));
  state.SetLabel(shape.name);
}
BENCHMARK(BM_ShapeLibraryParse)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_ShapeBoundedParse(benchmark::State& state) {
  const Shape& shape = shapes()[size_t(state.range(0))];
  for (auto _ : state) benchmark::DoNotOptimize(tarvik::utils::parse_json(shape.text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(shape.text.size()));
  state.SetLabel(shape.name);
}
BENCHMARK(BM_ShapeBoundedParse)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
