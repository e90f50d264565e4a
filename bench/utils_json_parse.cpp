// Reading a generated 64-slot block witness (the largest block, as the
// "/prove" route, the C function and the job client get it): the library's
// own parse against the nesting-bounded parse every outside input goes
// through, from text and from a stream. Then texts of 4 MiB made of long
// tokens, the shapes that cost the text feed most (it reads each token and
// what follows it ahead of the lexer): the library's parse against the
// bounded one, each of the same text. Then texts refused after a long run
// of brackets, commas and literals with no string or number in it, 60 MiB
// each (--refused_run_mib=N for another size): the bounded parse, its bytes
// per second and the peak memory it adds over the resident memory before it
// (this parse bounds no count of values: the literals or empty objects of a
// run are all built before its refusal).
//   bench_utils_json_parse [--refused_run_mib=N] [benchmark flags...]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <malloc.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "circuit/plain/block_generator.hpp"
#include "lib_utils/tarvik/utils/allocator_settings.hpp"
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

namespace {

size_t refused_run_bytes = size_t(60) << 20;

// Texts of about `size` bytes with no string or number in them, all refused:
// "[" repeated then "x"; "[" repeated and cut; "[true,true,...x";
// "[{},{},...x"; {"a": then "[" repeated then "x".
constexpr int kRefusedRuns = 5;
const char* const kRefusedRunNames[kRefusedRuns] = {
    "[[[...x", "[[[... cut", "[true,true,...x", "[{},{},...x", "{\"a\":[[[...x"};

std::string refused_run(int shape, size_t size) {
  std::string text;
  text.reserve(size + 8);
  const auto repeat = [&text, size](const char* item, size_t tail) {
    const size_t length = std::strlen(item);
    while (text.size() + length + tail <= size) text += item;
  };
  switch (shape) {
    case 0:
      text.assign(size - 1, '[');
      text += 'x';
      break;
    case 1:
      text.assign(size, '[');
      break;
    case 2:
      text = "[";
      repeat("true,", 1);
      text += 'x';
      break;
    case 3:
      text = "[";
      repeat("{},", 1);
      text += 'x';
      break;
    default:
      text = "{\"a\":";
      text.append(size - text.size() - 1, '[');
      text += 'x';
      break;
  }
  return text;
}

// A figure of /proc/self/status (VmRSS, VmHWM) in KiB, or -1.
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  const size_t length = std::strlen(field);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
      return std::strtol(line.c_str() + length + 1, nullptr, 10);
    }
  }
  return -1;
}

// Gives back what earlier benchmarks freed (a parse could reuse it without
// the peak showing it), then brings the peak (VmHWM) down to the resident
// memory; false where the kernel does not let it.
bool reset_peak() {
  malloc_trim(0);
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return out.good();
}

// The peak over the resident memory before the parse (the text held), in
// MiB: "peak_MiB", the most one parse of all the iterations added.
void BM_RefusedRunBoundedParse(benchmark::State& state) {
  const int shape = int(state.range(0));
  std::string text = refused_run(shape, refused_run_bytes);
  const bool peak_known = reset_peak();
  const long resident = status_kib("VmRSS");
  std::string outcome = "taken";
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(tarvik::utils::parse_json(text));
    } catch (const tarvik::utils::JsonTooDeep&) {
      outcome = "too deep";
    } catch (const nlohmann::json::parse_error&) {
      outcome = "syntax error";
    } catch (const std::exception& e) {
      outcome = std::string("refused: ") + e.what();
    }
  }
  const long peak = status_kib("VmHWM");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  if (peak_known && peak >= 0 && resident >= 0) state.counters["peak_MiB"] = double(peak - resident) / 1024;
  char size[32];
  std::snprintf(size, sizeof size, " %.1f MiB, ", double(text.size()) / (1 << 20));
  state.SetLabel(kRefusedRunNames[shape] + (size + outcome) +
                 (peak_known ? "" : " (peak not known: /proc/self/clear_refs refused)"));
}
BENCHMARK(BM_RefusedRunBoundedParse)->DenseRange(0, kRefusedRuns - 1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The allocator as oxel_node sets it: a large block freed does not move
  // glibc's mmap threshold, so the first parse of a shape peaks as the
  // later ones do.
  tarvik::utils::settle_allocator();
  // Our own flag is taken out before the library reads the others.
  const char* const flag = "--refused_run_mib=";
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
      const long mib = std::strtol(argv[i] + std::strlen(flag), nullptr, 10);
      if (mib < 1 || mib > 1024) {
        std::fprintf(stderr, "%s takes 1 to 1024 MiB\n", flag);
        return 1;
      }
      refused_run_bytes = size_t(mib) << 20;
      continue;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
