// Proving one generated block of 8 slots (or OXEL_BENCH_SLOTS) the way the
// service does: key generation and key files once, then per proof the
// witness, the satisfaction check and the unblinded prover, and the whole
// road of an HTTP request ("/prove" on loopback to the answer).
//
// OXEL_BENCH_KEY_DIR reuses a key directory (keys are generated into it when
// missing); otherwise a temporary one is used.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include "circuit/plain/block_generator.hpp"
#include "common/temp_dir.hpp"
#include "prover/groth16_backend.hpp"
#include "prover/prover.hpp"
#include "prover/server/service.hpp"
#include "snark/curve/mcl_bn128_init.hpp"

namespace {

unsigned slots() {
  const char* env = std::getenv("OXEL_BENCH_SLOTS");
  return env != nullptr ? static_cast<unsigned>(std::atoi(env)) : 8u;
}

std::string key_dir() {
  static std::string dir = [] {
    const char* env = std::getenv("OXEL_BENCH_KEY_DIR");
    if (env != nullptr) return std::string(env);
    static const oxel_test::TempDir made("oxel_bench_keys_");  // removed at exit
    return made.path();
  }();
  return dir;
}

const nlohmann::json& block() {
  static nlohmann::json generated = [] {
    libff::init_mcl_bn128_params();
    oxel::plain::BlockGenerator generator(7);
    return generator.generate(generator.randomKinds(slots())).witness;
  }();
  return generated;
}

long file_size(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Key generation for the size (the pool's first build), with the key file sizes.
void BM_KeyGenerationAndPool(benchmark::State& state) {
  oxel::proving_key_dir = key_dir();
  oxel::generate_key_if_not_exist = true;
  block();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto pool = oxel::TaskPool::Global().get(slots());
    state.counters["pool_build_s"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["pk_bytes"] = file_size(oxel::proving_key_path(key_dir(), slots()));
  state.counters["vk_bytes"] = file_size(oxel::verification_key_path(key_dir(), slots()));
}
BENCHMARK(BM_KeyGenerationAndPool)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The steps of one proof on a pool's prover.
void BM_ProofSteps(benchmark::State& state) {
  auto pool = oxel::TaskPool::Global().get(slots());
  double witness = 0, satisfied = 0, proof = 0;
  for (auto _ : state) {
    oxel::ProverLease prover(*pool);
    auto t0 = std::chrono::steady_clock::now();
    prover->circuit->generate_witness(block());
    auto t1 = std::chrono::steady_clock::now();
    if (!prover->circuit->is_satisfied()) state.SkipWithError("block not satisfied");
    auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(prover->circuit->prove(0));
    auto t3 = std::chrono::steady_clock::now();
    witness += std::chrono::duration<double, std::milli>(t1 - t0).count();
    satisfied += std::chrono::duration<double, std::milli>(t2 - t1).count();
    proof += std::chrono::duration<double, std::milli>(t3 - t2).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["witness_ms"] = witness / n;
  state.counters["satisfied_ms"] = satisfied / n;
  state.counters["prover_ms"] = proof / n;
}
BENCHMARK(BM_ProofSteps)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the HTTP request to the answer, on loopback.
void BM_HttpProve(benchmark::State& state) {
  oxel::TaskPool::Global().get(slots());
  httplib::Server server;
  oxel::server::set_up_routes(server);
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(600, 0);
  const std::string text = block().dump();
  for (auto _ : state) {
    auto res = client.Post("/prove", httplib::Params{{"block_json_str", text}});
    if (!res || res->body.find("\"proof\"") == std::string::npos) state.SkipWithError("no proof");
  }
  server.stop();
  listener.join();
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = usage.ru_maxrss / 1024.0;
}
BENCHMARK(BM_HttpProve)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
