// Cost of one log line written to a log file (each line is flushed as it is
// written), against the same line kept in memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "common/temp_dir.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"

namespace {

namespace tu = tarvik::utils;

void BM_LogLineToFile(benchmark::State& state) {
  const oxel_test::TempDir dir("oxel_bench_log_lines_");
  const std::string path = dir / "lines.log";
  tu::opt_log_file = path;
  tu::set_log_file();
  for (auto _ : state) {
    TLOG(INFO) << ">>> Accept Request POSTRequest Params: |block_json_str|";
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_LogLineToFile);

void BM_LogLineToMemory(benchmark::State& state) {
  std::ostringstream out;
  tu::opt_log_stream = &out;
  for (auto _ : state) {
    TLOG(INFO) << ">>> Accept Request POSTRequest Params: |block_json_str|";
    if (out.tellp() > (1 << 20)) out.str("");
  }
}
BENCHMARK(BM_LogLineToMemory);

}  // namespace

BENCHMARK_MAIN();
