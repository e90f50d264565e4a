// The real oxel_node on loopback: exit statuses, the orderly stop, and the
// front ends surviving bad input and failing peers.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <grp.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <string.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "circuit/plain/block_generator.hpp"
#include "child_process.hpp"
#include "common/unused_uid.hpp"
#include "fake_node_server.hpp"
#include "prover/api_client.hpp"
#include "service_test_util.hpp"
#include "small_file_system.hpp"

namespace {

using namespace oxel_test;
using Failure = FakeNodeServer::Failure;

class ProcessTest : public ::testing::Test {
 protected:
  std::string out(const std::string& name) { return dir_ / (name + ".log"); }
  std::string key_dir() { return dir_ / "keys"; }

  // The port of a server started on port 0, once it answers its status page
  // (bounded waits); -1 when it does not.
  static int serving_port(ChildProcess& node, const std::string& log_file = "") {
    const int port = node.listening_port(log_file);
    if (port < 0) return -1;
    httplib::Client client("127.0.0.1", port);
    const bool serving = node.wait_until([&] {
      auto res = client.Get("/");
      return res && res->status == 200;
    });
    return serving ? port : -1;
  }

  // A block's /prove request (its proof may take minutes).
  static httplib::Result post_block(int port, const std::string& block) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(300, 0);
    return client.Post("/prove", httplib::Params{{"block_json_str", block}});
  }

  static void expect_proved(int port, const std::string& block, ChildProcess& node) {
    auto res = post_block(port, block);
    ASSERT_TRUE(res) << node.output();
    EXPECT_EQ(res->status, 200) << res->body;
    EXPECT_TRUE(nlohmann::json::parse(res->body).contains("proof")) << res->body << node.output();
  }

  static bool wait_for_requests(ChildProcess& node, FakeNodeServer& server, const std::string& path,
                                size_t count) {
    return node.wait_until([&] { return server.requests(path).size() >= count; });
  }

  TempDir dir_;
};

// The key directory of the 1-slot key pair the local run tests share (made
// once, below); empty when it could not be made.
std::string shared_key_dir();
bool generate_block(const std::string& path, int seed);

// "K" stands for an empty key directory, "SK" for the shared 1-slot keys;
// "NOBLOCK" for a directory without a block file, "STRAY" for one with a
// block that proves beside entries named block_* that are no regular files.
TEST_F(ProcessTest, ExitStatuses) {
  TempDir no_block, stray;
  write_file(no_block / "other.json", "{}");
  ASSERT_EQ(::mkdir((no_block / "sub").c_str(), 0700), 0);
  ASSERT_TRUE(generate_block(stray / "block_1.json", 14));
  ASSERT_EQ(::mkdir((stray / "block_dir").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo((stray / "block_fifo").c_str(), 0600), 0);
  ASSERT_TRUE(make_unix_socket(stray / "block_socket"));
  ASSERT_EQ(::symlink((stray / "gone").c_str(), (stray / "block_dangling").c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> says = {};  // lines of the output, each in part
  } cases[] = {
      {{"--help"}, 255},
      {{"--no-such-option"}, 1},
      {{"--block-size=7"}, 1},
      {{}, 0},                                            // no front end
      {{"--local"}, 1, {"Local run: no block to prove, give --local-fpath FILE or --local-fdir DIR"}},
      {{"--local", "--local-fpath", ""}, 1, {"Local run: --local-fpath is given an empty path, nothing is proved"}},
      {{"--local", "--local-fdir", "NOBLOCK"},
       1,
       {" holds no regular file whose name begins with \"block\", nothing is proved"}},
      {{"--local", "--local-fdir", "STRAY", "--key-dir", "SK"},
       0,
       {"/block_dir is not a regular file, skip", "/block_fifo is not a regular file, skip",
        "/block_socket is not a regular file, skip", "/block_dangling is not a regular file, skip",
        "Proof generate succeed with "}},
      {{"--client"}, 1},                                  // no block size
      {{"--client", "-b", "8", "--url", "https://127.0.0.1:1", "--key-dir", "K"}, 1},
      {{"--local", "--local-fdir", "/nonexistent/dir"}, 1},
  };
  int i = 0;
  for (auto& c : cases) {
    for (auto& a : c.args) {
      if (a == "K") a = key_dir();
      if (a == "SK") a = shared_key_dir();
      if (a == "NOBLOCK") a = no_block.path();
      if (a == "STRAY") a = stray.path();
    }
    ChildProcess node(c.args, out("case" + std::to_string(i++)));
    EXPECT_EQ(node.wait(), c.status) << testing::PrintToString(c.args) << "\n" << node.output();
    for (const auto& line : c.says) EXPECT_TRUE(node.output_has(line)) << line << "\n" << node.output();
  }
}

TEST_F(ProcessTest, ServerAnswersErrorsAndStopsOnSigint) {
  ChildProcess node({"--server", "--server-host", "127.0.0.1", "--server-port", "0", "--key-dir", key_dir()},
                    out("server"));
  const int port = serving_port(node);
  ASSERT_GT(port, 0) << node.output();
  httplib::Client client("127.0.0.1", port);
  auto status = client.Get("/");
  EXPECT_EQ(status->body, ">>> Task Pool Size: 0\n");
  EXPECT_EQ(client.Get("/prove")->body, R"({"error":"[request] key block_json_str missed"})");
  auto bad = client.Post("/prove", httplib::Params{{"block_json_str", "{oops"}});
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 500);
  EXPECT_TRUE(bad->has_header("EXCEPTION_WHAT"));
  auto empty = client.Post("/prove", httplib::Params{{"block_json_str", R"({"tx_witness":[]})"}});
  EXPECT_EQ(empty->status, 500);
  EXPECT_EQ(client.Get("/prove?block_json_str=1")->status, 500);
  EXPECT_EQ(client.Get("/")->status, 200);  // still serving

  node.interrupt();
  EXPECT_EQ(node.wait(), 0) << node.output();
  EXPECT_TRUE(node.output_has("Server listen at 127.0.0.1:" + std::to_string(port)));
  EXPECT_TRUE(node.output_has("Server stopped"));
  EXPECT_EQ(node.output().find("Initialize ZKP public params"),
            node.output().rfind("Initialize ZKP public params"));  // built once
}

// With too little address space for its threads, the process ends in order:
// it names the thread it could not start and exits with 1, promptly.
TEST_F(ProcessTest, NoRoomForThreadsEndsTheProcessInOrder) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
  // The child inherits the limit at its fork; this process gets its own
  // back at once and allocates nothing meanwhile.
  const std::vector<std::string> args = {"--server", "--server-host", "127.0.0.1", "--server-port", "0",
                                         "--key-dir", key_dir()};
  const std::string log_file = out("no_room");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = rlim_t(40000) << 10;  // enough to load, not for 8 MiB thread stacks
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &small), 0);
  std::unique_ptr<ChildProcess> node;
  try {
    node = std::make_unique<ChildProcess>(args, log_file);
  } catch (...) {
  }
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &saved), 0);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->wait(std::chrono::seconds(10)), 1) << node->output();
  EXPECT_TRUE(node->output_has("Resource temporarily unavailable")) << node->output();
  EXPECT_TRUE(node->output_has("cannot start the")) << node->output();
  EXPECT_FALSE(node->output_has("terminate called")) << node->output();
}

// The address space of a process in KiB (VmSize), 0 when unknown.
uint64_t address_space_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7));
  }
  return 0;
}

// A first proof whose pool cannot get the memory for its circuit is answered
// 500 with the reason; no half-built pool is kept, the server serves on, and
// once the memory is there the same block builds the pool and is proved.
TEST_F(ProcessTest, FirstProofWithoutMemoryForItsPoolIsAnsweredAndTheServerServesOn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
  const std::string keys = shared_key_dir();
  ASSERT_FALSE(keys.empty());
  ASSERT_TRUE(generate_block(dir_ / "block.json", 21));
  const httplib::Params block{{"block_json_str", read_file(dir_ / "block.json")}};
  ChildProcess node({"--server", "--server-host", "127.0.0.1", "--server-port", "0", "--key-dir", keys},
                    out("no_memory"));
  const int port = serving_port(node);
  ASSERT_GT(port, 0) << node.output();
  // Room for the server's requests, not for the circuit of the pool (about
  // 100 MiB at 1 slot): the limit is set on the running server, whose
  // threads have all started.
  rlimit unlimited{};
  ASSERT_EQ(::prlimit(node.pid(), RLIMIT_AS, nullptr, &unlimited), 0);
  const uint64_t in_use = address_space_kib(node.pid());
  ASSERT_GT(in_use, 0u);
  rlimit small = unlimited;
  small.rlim_cur = rlim_t(in_use + 48 * 1024) << 10;
  ASSERT_EQ(::prlimit(node.pid(), RLIMIT_AS, &small, nullptr), 0);

  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(300, 0);
  auto refused = client.Post("/prove", block);
  ASSERT_TRUE(refused) << node.output();
  EXPECT_EQ(refused->status, 500);
  EXPECT_EQ(refused->get_header_value("EXCEPTION_WHAT"),
            "out of memory while building the block pool for block size 1");
  auto status = client.Get("/");
  ASSERT_TRUE(status) << node.output();
  EXPECT_EQ(status->body, ">>> Task Pool Size: 0\n");

  ASSERT_EQ(::prlimit(node.pid(), RLIMIT_AS, &unlimited, nullptr), 0);
  auto proved = client.Post("/prove", block);
  ASSERT_TRUE(proved) << node.output();
  EXPECT_EQ(proved->status, 200);
  EXPECT_TRUE(nlohmann::json::parse(proved->body).contains("proof")) << proved->body;

  node.interrupt();
  EXPECT_EQ(node.wait(), 0) << node.output();
  EXPECT_FALSE(node.output_has("terminate called")) << node.output();
}

// libgomp gives a team's threads the stack OMP_STACKSIZE asks for, and ends
// the process when one cannot start: the look at the room before a team is
// made uses that stack. With 1 GiB stacks under an address-space limit of
// about 2.9 GiB, the first proof gets a short team and an answer, the
// server serves on, and once the limit is lifted the block is proved.
TEST_F(ProcessTest, TeamsWithLargeStacksUnderAnAddressSpaceLimitLeaveTheServerServing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
  const std::string keys = shared_key_dir();
  ASSERT_FALSE(keys.empty());
  ASSERT_TRUE(generate_block(dir_ / "block.json", 22));
  const httplib::Params block{{"block_json_str", read_file(dir_ / "block.json")}};
  ChildProcess node({"--server", "--server-host", "127.0.0.1", "--server-port", "0", "--key-dir", keys},
                    out("large_stacks"), "", [] {
                      ::setenv("OMP_STACKSIZE", "1G", 1);
                      ::setenv("OMP_NUM_THREADS", "4", 1);
                      rlimit limit{};
                      if (::getrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
                      limit.rlim_cur = rlim_t(3000000) << 10;  // ulimit -v 3000000
                      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
                    });
  const int port = serving_port(node);
  ASSERT_GT(port, 0) << node.output();
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(300, 0);
  auto first = client.Post("/prove", block);
  ASSERT_TRUE(first) << node.output();
  EXPECT_TRUE(first->status == 200 || first->status == 500) << first->status;
  EXPECT_TRUE(node.output_has("runs on an OpenMP team of ")) << node.output();
  EXPECT_FALSE(node.output_has("libgomp")) << node.output();
  ASSERT_TRUE(node.running()) << node.output();

  rlimit unlimited{};
  ASSERT_EQ(::prlimit(node.pid(), RLIMIT_AS, nullptr, &unlimited), 0);
  unlimited.rlim_cur = unlimited.rlim_max;
  ASSERT_EQ(::prlimit(node.pid(), RLIMIT_AS, &unlimited, nullptr), 0);
  auto proved = client.Post("/prove", block);
  ASSERT_TRUE(proved) << node.output();
  EXPECT_EQ(proved->status, 200) << node.output();
  node.interrupt();
  EXPECT_EQ(node.wait(), 0) << node.output();
}

// A block padded to 16 MiB with a member no reader reads, "zz":[{},{},...],
// sent to a server with little address space (1,500,000 KiB, where parsing
// such a body used to end the process from the JSON library's teardown): it
// is refused as it is parsed, past the bound of values, without building
// the padding. The plain block is answered before and after (here: no key
// for its size, once the plain check took it); the server stops with 0.
TEST_F(ProcessTest, PaddedBodiesAreAnsweredWithLittleAddressSpace) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve far more address space than the limit";
#else
  ASSERT_TRUE(generate_block(dir_ / "block.json", 21));
  const std::string block = nlohmann::json::parse(read_file(dir_ / "block.json")).dump();
  ASSERT_EQ(block.find_first_of("&+%"), std::string::npos);  // a form body as it is
  const size_t size = (size_t(16) << 20) - 64;
  const std::string open = "block_json_str=" + block.substr(0, block.size() - 1);
  std::string values = open + ",\"zz\":[";
  while (values.size() + 5 < size) values += "{},";
  values += "{}]}";

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = rlim_t(1500000) << 10;
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &small), 0);
  std::unique_ptr<ChildProcess> node;
  try {
    node = std::make_unique<ChildProcess>(
        std::vector<std::string>{"--server", "--server-host", "127.0.0.1", "--server-port", "0", "--key-dir",
                                 key_dir()},
        out("padded"));
  } catch (...) {
  }
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &saved), 0);
  ASSERT_TRUE(node);
  // A body refused before it is sent whole (503: no memory to hold it) fails
  // the send; the HTTP client writes without MSG_NOSIGNAL. Ignored only now,
  // as children inherit an ignored signal.
  ::signal(SIGPIPE, SIG_IGN);
  const int port = serving_port(*node);
  ASSERT_GT(port, 0) << node->output();
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(120, 0);
  const char* form = "application/x-www-form-urlencoded";
  auto plain = client.Post("/prove", "block_json_str=" + block, form);
  ASSERT_TRUE(plain) << node->output();
  EXPECT_NE(plain->get_header_value("EXCEPTION_WHAT").find("block_key_1_mcl_bn128.pk.raw not exist"),
            std::string::npos);
  for (int round = 0; round < 2; ++round) {
    auto refused = client.Post("/prove", values, form);
    ASSERT_TRUE(refused) << node->output();
    EXPECT_EQ(refused->status, 500);
    EXPECT_EQ(refused->get_header_value("EXCEPTION_WHAT").rfind("a block witness holds more than ", 0), 0u)
        << refused->get_header_value("EXCEPTION_WHAT");
    auto again = client.Post("/prove", "block_json_str=" + block, form);
    ASSERT_TRUE(again) << node->output();
    EXPECT_EQ(again->status, plain->status);
    EXPECT_EQ(again->get_header_value("EXCEPTION_WHAT"), plain->get_header_value("EXCEPTION_WHAT"));
  }
  auto status = client.Get("/");
  ASSERT_TRUE(status) << node->output();
  EXPECT_EQ(status->status, 200);
  node->interrupt();
  EXPECT_EQ(node->wait(std::chrono::seconds(60)), 0) << node->output();
  EXPECT_FALSE(node->output_has("terminate called")) << node->output();
#endif
}

// A figure ("VmRSS", "VmSize") of a process's status in KiB, 0 when unknown.
uint64_t status_kib(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1));
  }
  return 0;
}

// In a child, before it starts oxel_node: at most two CPUs, so the process
// may make two arenas, whatever the machine.
void run_on_two_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) != 0) return;
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
    if (CPU_ISSET(cpu, &set)) {
      CPU_SET(cpu, &two);
      ++taken;
    }
  }
  (void)::sched_setaffinity(0, sizeof(two), &two);
}

// Large bodies, refused one after another, leave the server's resident
// memory as it was and take none of its address space for good (glibc's
// allocator, left to itself, keeps 31 to 47 MiB resident, and an arena of
// 64 MiB of address space, for each worker that served one). Then, under a
// limit on the address space with room for the pool and the proof but not
// for such arenas, a block is proved.
TEST_F(ProcessTest, RefusedBodiesGiveTheirMemoryBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators keep freed memory on purpose";
#else
  const std::string keys = shared_key_dir();
  ASSERT_FALSE(keys.empty());
  ASSERT_TRUE(generate_block(dir_ / "block.json", 23));
  const std::string block = nlohmann::json::parse(read_file(dir_ / "block.json")).dump();
  ASSERT_EQ(block.find_first_of("&+%"), std::string::npos);  // a form body as it is
  // A valid block of a size without keys: refused after it is parsed.
  ASSERT_EQ(std::system((oxel_blockgen_path() + " --slots 2 --seed 23 --out " + (dir_ / "two.json") + " > /dev/null")
                            .c_str()),
            0);
  const std::string two = nlohmann::json::parse(read_file(dir_ / "two.json")).dump();
  ASSERT_EQ(two.find_first_of("&+%"), std::string::npos);
  const std::string text(size_t(15) << 20, 'x');
  const std::string breaks(size_t(15) << 20, '\n');
  struct Shape {
    const char* name;
    std::string body;
  };
  const Shape shapes[] = {
      {"a string, then ]", "block_json_str={\"zz\":\"" + text + "\"]"},
      {"a string as a key, then :1", "block_json_str={\"zz\":\"" + text + "\":1"},
      {"line breaks, then a block of a size without keys",
       "block_json_str=" + breaks + two},
  };

  ChildProcess node({"--server", "--server-host", "127.0.0.1", "--server-port", "0", "--key-dir", keys},
                    out("refused"), "", run_on_two_cpus);
  const int port = serving_port(node);
  ASSERT_GT(port, 0) << node.output();
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(300, 0);
  const char* form = "application/x-www-form-urlencoded";
  // The request path warmed once, then the figures before the bodies.
  ASSERT_TRUE(client.Post("/prove", "block_json_str={\"tx_witness\":[1]}", form)) << node.output();
  const uint64_t resident = status_kib(node.pid(), "VmRSS");
  const uint64_t address_space = status_kib(node.pid(), "VmSize");
  ASSERT_GT(resident, 0u);
  ASSERT_GT(address_space, 0u);
  // Room for the 1-slot pool and its proof (about 300 MiB of address
  // space) and for a body parsed, not for twelve arenas of 64 MiB.
  rlimit unlimited{};
  ASSERT_EQ(::prlimit(node.pid(), RLIMIT_AS, nullptr, &unlimited), 0);
  rlimit limited = unlimited;
  limited.rlim_cur = rlim_t(address_space + 640 * 1024) << 10;
  ASSERT_EQ(::prlimit(node.pid(), RLIMIT_AS, &limited, nullptr), 0);

  for (int round = 0; round < 4; ++round) {
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(shape.name);
      auto refused = client.Post("/prove", shape.body, form);
      ASSERT_TRUE(refused) << node.output();
      EXPECT_NE(refused->status, 200);
      EXPECT_FALSE(refused->get_header_value("EXCEPTION_WHAT").empty());
    }
  }
  // Twelve bodies: well under what glibc left to itself keeps for one worker.
  EXPECT_LT(status_kib(node.pid(), "VmRSS"), resident + 24 * 1024) << resident << " KiB before the bodies";
  EXPECT_LT(status_kib(node.pid(), "VmSize"), address_space + 160 * 1024)
      << address_space << " KiB before the bodies";

  auto proved = client.Post("/prove", "block_json_str=" + block, form);
  ASSERT_TRUE(proved) << node.output();
  EXPECT_EQ(proved->status, 200) << proved->get_header_value("EXCEPTION_WHAT");
  EXPECT_TRUE(nlohmann::json::parse(proved->body, nullptr, false).contains("proof")) << proved->body;

  node.interrupt();
  EXPECT_EQ(node.wait(), 0) << node.output();
  EXPECT_FALSE(node.output_has("terminate called")) << node.output();
#endif
}

// Service managers stop with SIGTERM, a closing terminal sends SIGHUP: both
// stop the process as SIGINT does, and the log file keeps every line.
TEST_F(ProcessTest, StopSignalsEndTheServerInOrderWithEveryLogLine) {
  for (const int signal_number : {SIGTERM, SIGHUP}) {
    const std::string name = strsignal(signal_number);
    const std::string log_file = dir_ / ("signal" + std::to_string(signal_number) + ".log");
    ChildProcess node({"--server", "--server-host", "127.0.0.1", "--server-port", "0", "--key-dir", key_dir(),
                       "--log-file", log_file},
                      out("signal" + std::to_string(signal_number)));
    const int port = serving_port(node, log_file);
    ASSERT_GT(port, 0) << name << "\n" << node.output() << read_file(log_file);
    httplib::Client client("127.0.0.1", port);
    const int requests = 20;
    for (int i = 0; i < requests; ++i) {
      ASSERT_TRUE(client.Get("/prove?n" + std::to_string(i) + "=1")) << name;
    }
    node.interrupt(signal_number);
    EXPECT_EQ(node.wait(std::chrono::seconds(60)), 0) << name << "\n" << node.output();
    const std::string text = read_file(log_file);
    for (int i = 0; i < requests; ++i) {
      EXPECT_NE(text.find("|n" + std::to_string(i) + "|"), std::string::npos) << name << " " << i;
    }
    EXPECT_NE(text.find("thread safe exit ..."), std::string::npos) << name << "\n" << text;
    EXPECT_NE(text.find("Server stopped"), std::string::npos) << name << "\n" << text;
  }
}

// Every defect the block generator makes, in blocks of two slots (and a key
// of small order given as an account's first key, in eight), sent to a
// server that would generate the keys of that size: each is refused before
// the generation, and neither a key nor a pool of that size is made.
TEST_F(ProcessTest, BlocksThatCannotBeValidMakeNoKeyAndNoPool) {
  ChildProcess node({"--server", "--server-host", "127.0.0.1", "--server-port", "0", "--key-dir", key_dir(),
                     "--init-key"},
                    out("server"));
  const int port = serving_port(node);
  ASSERT_GT(port, 0) << node.output();
  const std::string blockgen = oxel_node_path().substr(0, oxel_node_path().size() - 9) + "oxel_blockgen";
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(600, 0);  // a key generation, should one start
  std::vector<std::string> blocks;  // oxel_blockgen arguments
  for (oxel::plain::InvalidKind kind : oxel::plain::allInvalidKinds()) {
    blocks.push_back("--slots 2 --seed 41 --invalid " + std::string(oxel::plain::invalidKindName(kind)));
  }
  blocks.push_back("--slots 8 --seed 2 --invalid small-order-key");
  for (const std::string& args : blocks) {
    SCOPED_TRACE(args);
    const std::string block = dir_ / ("invalid_" + std::to_string(&args - blocks.data()) + ".json");
    ASSERT_EQ(std::system((blockgen + " " + args + " --out " + block).c_str()), 0);
    auto res = client.Post("/prove", httplib::Params{{"block_json_str", read_file(block)}});
    ASSERT_TRUE(res) << node.output();
    EXPECT_EQ(res->status, 200);
    const std::string error = nlohmann::json::parse(res->body).value("error", "");
    EXPECT_EQ(error.rfind("block refused before key generation: ", 0), 0u) << res->body;
  }
  EXPECT_EQ(dir_entries(key_dir() + "/pk"), std::vector<std::string>{});
  EXPECT_EQ(dir_entries(key_dir() + "/vk"), std::vector<std::string>{});
  auto status = client.Get("/");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->body.find("Block Size(Tx Container): 2\n"), std::string::npos) << status->body;
  EXPECT_EQ(status->body.find("Block Size(Tx Container): 8\n"), std::string::npos) << status->body;
  EXPECT_FALSE(node.output_has("generating key pair")) << node.output();
  node.interrupt();
  EXPECT_EQ(node.wait(), 0) << node.output();
}

TEST_F(ProcessTest, UnbindableServerStopsNothingElse) {
  HeldPort taken;  // the port is in use
  ChildProcess node({"--server", "--server-host", "127.0.0.1", "--server-port",
                     std::to_string(taken.port()), "--local", "--local-fpath", dir_ / "none.json"},
                    out("unbindable"));
  EXPECT_EQ(node.wait(std::chrono::seconds(30)), 1) << node.output();
  EXPECT_TRUE(node.output_has("Server stopped"));
  EXPECT_TRUE(node.output_has("Block file: " + (dir_ / "none.json") + " open failed, skip"));
}

TEST_F(ProcessTest, SecondServerOnAPortIsRefused) {
  ChildProcess first({"--server", "--server-host", "127.0.0.1", "--server-port", "0"}, out("first"));
  const int port = serving_port(first);
  ASSERT_GT(port, 0) << first.output();
  ChildProcess second({"--server", "--server-host", "127.0.0.1", "--server-port", std::to_string(port)},
                      out("second"));
  EXPECT_EQ(second.wait(std::chrono::seconds(30)), 1) << second.output();
  EXPECT_TRUE(second.output_has("Server cannot listen at 127.0.0.1:" + std::to_string(port)));
  first.interrupt();
  EXPECT_EQ(first.wait(), 0) << first.output();
}

TEST_F(ProcessTest, LocalGeneratorGoesThroughEveryEntry) {
  TempDir blocks;
  write_file(blocks / "block_1.json", "{not json");
  write_file(blocks / "block_2.json", R"({"tx_witness": []})");
  write_file(blocks / "block_3.json", R"({"no_witness": 1})");
  write_file(blocks / "other.json", "{not json");
  ChildProcess node({"--local", "--local-fdir", blocks.path(), "--key-dir", key_dir()},
                    out("local"));
  EXPECT_EQ(node.wait(), 1) << node.output();
  const std::string text = node.output();
  EXPECT_NE(text.find("Block file: " + (blocks / "block_1.json") + " is not JSON, skip"),
            std::string::npos);
  EXPECT_NE(text.find("Block file: " + (blocks / "block_2.json") + " cannot be proved"),
            std::string::npos);
  EXPECT_NE(text.find("Block file: " + (blocks / "block_3.json") + " cannot be proved"),
            std::string::npos);
  EXPECT_EQ(text.find("other.json"), std::string::npos);
}

// A FIFO in place of the proving key would block its open for ever, deaf to
// SIGINT: the program names the file and ends.
TEST_F(ProcessTest, FifoInPlaceOfTheProvingKeyEndsTheProgram) {
  ASSERT_EQ(::mkdir(key_dir().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((key_dir() + "/pk").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((key_dir() + "/vk").c_str(), 0755), 0);
  const std::string pk = key_dir() + "/pk/block_key_1_mcl_bn128.pk.raw";
  write_file(key_dir() + "/vk/block_key_1_mcl_bn128.vk.json", "{}");
  ASSERT_EQ(::mkfifo(pk.c_str(), 0600), 0);
  // A block that passes the check before a pool is built, so the keys are read.
  const std::string blockgen = oxel_node_path().substr(0, oxel_node_path().size() - 9) + "oxel_blockgen";
  ASSERT_EQ(std::system((blockgen + " --slots 1 --seed 5 --out " + dir_ / "block.json").c_str()), 0);
  ChildProcess node({"--local", "--local-fpath", dir_ / "block.json", "--key-dir", key_dir()},
                    out("fifo"));
  EXPECT_EQ(node.wait(), 1) << node.output();
  EXPECT_TRUE(node.output_has("proving key file " + pk + " is not a regular file")) << node.output();
}

// A key directory on a small file system: the generation is refused before
// it starts (no circuit is built, nothing is written) and the log says why.
// A leftover proving key that is a symbolic link to a larger file elsewhere
// counts for nothing: removing the link frees no space here.
TEST_F(ProcessTest, KeyGenerationIntoASmallFileSystemIsRefusedUpFront) {
  const std::string block = dir_ / "block.json";
  const std::string blockgen = oxel_node_path().substr(0, oxel_node_path().size() - 9) + "oxel_blockgen";
  ASSERT_EQ(std::system((blockgen + " --slots 1 --seed 1 --out " + block).c_str()), 0);
  const std::string elsewhere = dir_ / "old_key.pk.raw";
  std::ofstream(elsewhere) << std::string(size_t(70) << 20, 'k');
  const struct {
    const char* name;
    bool linked_leftover;
  } cases[] = {{"no leftover key", false}, {"a leftover key linked to a 70 MiB file elsewhere", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SmallFileSystem disk("40m");
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const std::string keys = disk / "keys";
    std::vector<std::string> left_in_pk;
    if (c.linked_leftover) {
      ASSERT_EQ(::mkdir(keys.c_str(), 0755), 0);
      ASSERT_EQ(::mkdir((keys + "/pk").c_str(), 0755), 0);
      ASSERT_EQ(::symlink(elsewhere.c_str(), (keys + "/pk/block_key_1_mcl_bn128.pk.raw").c_str()), 0);
      left_in_pk = {"block_key_1_mcl_bn128.pk.raw"};
    }
    ChildProcess node({"--local", "--local-fpath", block, "--key-dir", keys, "--init-key"}, out("small"));
    EXPECT_EQ(node.wait(), 1) << node.output();
    EXPECT_TRUE(node.output_has("Block file: " + block + " cannot be proved: key generation for block size 1 "
                                "refused: the key directory " + keys + " has "))
        << node.output();
    EXPECT_TRUE(node.output_has(" MiB free and the key pair needs about ")) << node.output();
    EXPECT_FALSE(node.output_has("generating key pair")) << node.output();
    EXPECT_EQ(dir_entries(keys + "/pk"), left_in_pk);
    EXPECT_EQ(dir_entries(keys + "/vk"), std::vector<std::string>{});
  }
}

// Two processes that need the same new key pair in one key directory: one
// generates it, the other waits for the pair's lock and then loads what the
// first wrote. The test holds the lock first, so both are waiting for it
// before either starts. The prover is unblinded: one key pair, one proof.
TEST_F(ProcessTest, KeyGenerationIsExclusivePerKeyDirectoryAndSize) {
  const std::string block = dir_ / "block.json";
  ASSERT_EQ(std::system((oxel_blockgen_path() + " --slots 1 --seed 5 --out " + block).c_str()), 0);
  ASSERT_EQ(::mkdir(key_dir().c_str(), 0755), 0);
  const int lock = ::open((key_dir() + "/block_key_1_mcl_bn128.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);

  const std::vector<std::string> args = {"--local", "--local-fpath", block, "--key-dir", key_dir(),
                                         "--init-key", "--verify"};
  ChildProcess first(args, out("first"));
  ChildProcess second(args, out("second"));
  const std::string waits = "key pair block_key_1_mcl_bn128 waits for another process";
  const bool both_wait = first.wait_for_output(waits) && second.wait_for_output(waits);
  ::close(lock);
  ASSERT_TRUE(both_wait) << first.output() << second.output();
  EXPECT_EQ(first.wait(std::chrono::seconds(600)), 0) << first.output();
  EXPECT_EQ(second.wait(std::chrono::seconds(600)), 0) << second.output();

  const std::string generating = "generating key pair block_key_1_mcl_bn128";
  EXPECT_EQ(first.output_has(generating) + second.output_has(generating), 1);
  auto proof = [](const std::string& text) {
    const size_t at = text.find("Proof generate succeed with ");
    return at == std::string::npos ? std::string() : text.substr(at, text.find("\n}", at) - at);
  };
  EXPECT_FALSE(proof(first.output()).empty()) << first.output();
  EXPECT_EQ(proof(first.output()), proof(second.output()));
  EXPECT_TRUE(first.output_has("Proof verified succeed"));
  EXPECT_TRUE(second.output_has("Proof verified succeed"));
}

// SIGINT during an 8-slot key generation (minutes of work at large sizes):
// every long step looks at the stop, so the run ends within seconds, says
// which generation it stopped, and leaves no file of the pair, nor a
// temporary one. The bound is generous for a loaded machine; the stop
// itself takes well under a second.
TEST_F(ProcessTest, StopSignalEndsAKeyGenerationPromptly) {
  const std::string block = dir_ / "block.json";
  ASSERT_EQ(std::system((oxel_blockgen_path() + " --slots 8 --seed 3 --out " + block + " > /dev/null").c_str()), 0);
  ChildProcess node({"--local", "--local-fpath", block, "--key-dir", key_dir(), "--init-key"}, out("keygen"));
  ASSERT_TRUE(node.wait_for_output("generating key pair block_key_8_mcl_bn128", std::chrono::seconds(300)))
      << node.output();
  node.interrupt(SIGINT);
  const auto signalled = std::chrono::steady_clock::now();
  EXPECT_EQ(node.wait(std::chrono::seconds(300)), 130) << node.output();
  const std::chrono::duration<double> stopping = std::chrono::steady_clock::now() - signalled;
  EXPECT_LT(stopping.count(), 10.0) << node.output();
  EXPECT_TRUE(node.output_has("key generation for block size 8 stopped; no file of key pair "
                              "block_key_8_mcl_bn128 is left"))
      << node.output();
  EXPECT_FALSE(node.output_has("Key generation: done")) << node.output();
  EXPECT_EQ(dir_entries(key_dir() + "/pk"), std::vector<std::string>{});
  EXPECT_EQ(dir_entries(key_dir() + "/vk"), std::vector<std::string>{});
}

// ---------------------------------------------------- local runs of 1-slot blocks
// A script that runs the prover and then uploads its proofs must tell a run
// that proved every block from one that did not: a block that cannot be
// proved ends the run with 1, a stop signal before every block was proved
// with 128 + the signal's number.

// A 1-slot block of the block generator, written to path.
bool generate_block(const std::string& path, int seed) {
  return std::system((oxel_blockgen_path() + " --slots 1 --seed " + std::to_string(seed) + " --out " + path +
                      " > /dev/null")
                         .c_str()) == 0;
}

// The 1-slot key pair the local run tests share, made once by a run that
// proves its block: that run's status and output are kept.
struct SharedKeys {
  TempDir dir;
  int status = -1;
  std::string output;
  std::string path() const { return dir / "keys"; }
};

const SharedKeys& shared_keys() {
  // Destroyed at exit, which removes the keys.
  static const std::unique_ptr<SharedKeys> keys = [] {
    auto made = std::make_unique<SharedKeys>();
    if (generate_block(made->dir / "block_1.json", 11)) {
      ChildProcess node({"--local", "--local-fpath", made->dir / "block_1.json", "--key-dir", made->path(),
                         "--init-key", "--verify"},
                        made->dir / "run.log");
      made->status = node.wait(std::chrono::seconds(300));
      made->output = node.output();
    }
    return made;
  }();
  return *keys;
}

std::string shared_key_dir() { return shared_keys().status == 0 ? shared_keys().path() : std::string(); }

TEST_F(ProcessTest, LocalRunThatProvesEveryBlockEndsWithZero) {
  const SharedKeys& keys = shared_keys();
  EXPECT_EQ(keys.status, 0) << keys.output;
  EXPECT_NE(keys.output.find("Proof verified succeed"), std::string::npos) << keys.output;
}

TEST_F(ProcessTest, LocalRunStoppedBeforeEveryBlockWasProvedEndsWith128PlusTheSignal) {
  ASSERT_TRUE(generate_block(dir_ / "single.json", 12));
  {
    SCOPED_TRACE("SIGINT during the key generation");
    ChildProcess node({"--local", "--local-fpath", dir_ / "single.json", "--key-dir", key_dir(), "--init-key"},
                      out("keygen"));
    ASSERT_TRUE(node.wait_for_output("generating key pair block_key_1_mcl_bn128")) << node.output();
    node.interrupt(SIGINT);
    EXPECT_EQ(node.wait(std::chrono::seconds(300)), 130) << node.output();
    EXPECT_FALSE(node.output_has("Proof generate succeed")) << node.output();
  }
  const SharedKeys& keys = shared_keys();
  ASSERT_EQ(keys.status, 0) << keys.output;
  // The proof of the run's only block ends at its next interrupt point. It
  // waits at its first one until the stop begins: a fast machine would
  // otherwise finish it before any signal sent after "Generating proof".
  const struct {
    int signal_number;
    int status;
  } stops[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  for (const auto& stop : stops) {
    SCOPED_TRACE(std::string(strsignal(stop.signal_number)) + " during the proof of the only block");
    ChildProcess node({"--local", "--local-fpath", dir_ / "single.json", "--key-dir", keys.path()},
                      out("only" + std::to_string(stop.signal_number)), "",
                      [] { ::setenv("OXEL_PROOF_WAITS_FOR_STOP", "1", 1); });
    ASSERT_TRUE(node.wait_for_output("Generating proof")) << node.output();
    node.interrupt(stop.signal_number);
    EXPECT_EQ(node.wait(std::chrono::seconds(300)), stop.status) << node.output();
    EXPECT_FALSE(node.output_has("Proof generate succeed")) << node.output();
    // The hook is named at the start: an operator who finds it set learns why no proof ends.
    EXPECT_TRUE(node.output_has("WARNING OXEL_PROOF_WAITS_FOR_STOP is set: every proof waits until the stop "
                                "begins, so no proof ends before a stop signal"))
        << node.output();
  }
  {
    SCOPED_TRACE("SIGTERM between and during proofs");
    TempDir blocks;
    const int count = 6;
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(::link((dir_ / "single.json").c_str(), (blocks / ("block_" + std::to_string(i))).c_str()), 0);
    }
    ChildProcess node({"--local", "--local-fdir", blocks.path(), "--key-dir", keys.path()}, out("proofs"));
    ASSERT_TRUE(node.wait_for_output("Proof generate succeed")) << node.output();
    node.interrupt(SIGTERM);
    EXPECT_EQ(node.wait(std::chrono::seconds(300)), 143) << node.output();
    const std::string text = node.output();
    size_t proved = 0;
    for (size_t at = text.find("Proof generate succeed"); at != std::string::npos;
         at = text.find("Proof generate succeed", at + 1)) {
      ++proved;
    }
    EXPECT_LT(proved, size_t(count)) << text;
    EXPECT_FALSE(node.output_has("OXEL_PROOF_WAITS_FOR_STOP")) << text;  // unset: not named
  }
}

// True when a user without rights of its own may reach the path (search
// each folder on the way, read or run the file).
bool reachable_by_others(const std::string& path, mode_t needed) {
  for (std::string at = path; !at.empty() && at != "/"; at = at.substr(0, at.rfind('/'))) {
    struct stat st;
    if (::stat(at.c_str(), &st) != 0) return false;
    if ((st.st_mode & (at == path ? needed : S_IXOTH)) == 0) return false;
  }
  return true;
}

// Lets a server run as another user read the shared keys; false when
// oxel_node or the keys lie where such a user cannot reach them.
bool share_keys_with_others(const SharedKeys& keys) {
  bool opened = ::chmod(keys.dir.path().c_str(), 0755) == 0;
  for (const char* sub : {"", "/pk", "/vk"}) opened = ::chmod((keys.path() + sub).c_str(), 0755) == 0 && opened;
  for (const char* sub : {"/pk", "/vk"}) {
    for (const std::string& name : dir_entries(keys.path() + sub)) {
      opened = ::chmod((keys.path() + sub + "/" + name).c_str(), 0644) == 0 && opened;
    }
  }
  EXPECT_TRUE(opened) << "the key files could not be opened to other users";
  return opened && reachable_by_others(oxel_node_path(), S_IXOTH) && reachable_by_others(keys.path(), S_IXOTH);
}

// A server run as a user id of its own, unused (root is not held by
// RLIMIT_NPROC): the shared keys opened to it, and a 1-slot block.
struct OtherUser {
  uid_t uid = 0;
  std::string keys;
  std::string block;
};

// Sets `user` up, the block written into `dir`; skips the test where a
// server cannot run so.
void set_up_other_user(OtherUser& user, const std::string& dir, int seed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to start the server as another user";
  const SharedKeys& keys = shared_keys();
  ASSERT_EQ(keys.status, 0) << keys.output;
  if (!share_keys_with_others(keys)) {
    GTEST_SKIP() << "oxel_node or the key folder lies where another user cannot reach it";
  }
  ASSERT_TRUE(generate_block(dir + "/block.json", seed));
  user.block = read_file(dir + "/block.json");
  user.keys = keys.path();
  user.uid = unused_uid();
}

// In a child: drops to the user id, under RLIMIT_NPROC `threads`; ends the
// child with 126 when it cannot.
void become_user_with_threads(uid_t uid, rlim_t threads) {
  const rlimit limit{threads, threads};
  if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setrlimit(RLIMIT_NPROC, &limit) != 0 ||
      ::setuid(uid) != 0) {
    ::_exit(126);
  }
}

// Under a limit on threads (RLIMIT_NPROC; a pids cgroup acts the same), the
// server keeps the threads of a proof (its proving thread and OpenMP team)
// before its workers take the rest: a 1-slot proof is made, and SIGINT ends
// the server with 0. With too few threads to serve at all, it ends with 1
// and says why. Root is not held by the limit: the server runs as a user
// id of its own, unused.
TEST_F(ProcessTest, ThreadLimitLeavesAProofItsThreads) {
  OtherUser user;
  set_up_other_user(user, dir_.path(), 15);
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string& block = user.block;
  const uid_t uid = user.uid;
  struct Case {
    rlim_t threads;
    const char* omp_threads;  // OMP_NUM_THREADS, when set
    bool serves;
  } cases[] = {
      {20, nullptr, true}, {40, nullptr, true}, {70, nullptr, true}, {20, "1", true}, {5, nullptr, false},
  };
  for (const Case& c : cases) {
    const std::string name = "ulimit -u " + std::to_string(c.threads) + (c.omp_threads ? " OMP_NUM_THREADS=1" : "");
    SCOPED_TRACE(name);
    const auto in_child = [uid, c] {
      if (c.omp_threads != nullptr) ::setenv("OMP_NUM_THREADS", c.omp_threads, 1);
      become_user_with_threads(uid, c.threads);
    };
    ChildProcess node({"--server", "--server-host", "127.0.0.1", "--server-port", "0", "--key-dir", user.keys},
                      out("limit_" + std::to_string(&c - cases)), "", in_child);
    if (!c.serves) {
      EXPECT_EQ(node.wait(std::chrono::seconds(30)), 1) << node.output();
      EXPECT_TRUE(node.output_has("cannot start the ")) << node.output();
      continue;
    }
    const int port = serving_port(node);
    ASSERT_GT(port, 0) << node.output();
    EXPECT_TRUE(node.output_has("threads: ")) << node.output();  // what was chosen
    expect_proved(port, block, node);
    node.interrupt();
    EXPECT_EQ(node.wait(), 0) << node.output();
  }
}

// At start the server counts only threads that stay (the main thread, the
// stop signal thread and its own): at the smallest limit that serves, every
// start serves, and one thread fewer, every start ends with 1 saying why.
// Without keys: nothing is proved.
TEST_F(ProcessTest, ThreadLimitGivesTheSameStartEveryTime) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to start the server as another user";
  if (!reachable_by_others(oxel_node_path(), S_IXOTH)) GTEST_SKIP() << "oxel_node lies where another user cannot reach it";
  const uid_t uid = unused_uid();
  const std::string running = " threads of uid " + std::to_string(uid) + " running)";
  for (const rlim_t threads : {rlim_t(6), rlim_t(5)}) {
    for (int start = 0; start < 10; ++start) {
      SCOPED_TRACE("ulimit -u " + std::to_string(threads) + ", start " + std::to_string(start + 1));
      ChildProcess node({"--server", "--server-host", "127.0.0.1", "--server-port", "0", "--key-dir", dir_.path()},
                        out("start_" + std::to_string(threads) + "_" + std::to_string(start)), "",
                        [uid, threads] { become_user_with_threads(uid, threads); });
      const std::string counted = "(RLIMIT_NPROC " + std::to_string(threads) + ", 3" + running;
      if (threads == 5) {
        EXPECT_EQ(node.wait(std::chrono::seconds(30)), 1) << node.output();
        EXPECT_TRUE(node.output_has("cannot start the HTTP workers: 2 more threads may be started " + counted +
                                    ", and serving needs 3"))
            << node.output();
        continue;
      }
      ASSERT_GT(serving_port(node), 0) << node.output();
      EXPECT_TRUE(node.output_has("threads: 3 more may be started " + counted)) << node.output();
      node.interrupt();
      EXPECT_EQ(node.wait(), 0) << node.output();
    }
  }
}

// Beside the local run or the client, the server shares out the threads a
// limit leaves before those front ends start any thread, and leaves them the
// threads they hold at once (the local run: its own and the worker of the
// block file it proves; the client: its own, a job's worker and its
// heartbeat). So it counts the same 3 threads as alone; at the smallest limit
// that serves, their work runs beside a proof's threads (a client's job comes
// once the server's proving thread stays) and SIGINT ends the process with
// 0; one thread fewer, it ends with 1 and says why.
TEST_F(ProcessTest, ThreadLimitLeavesTheOtherFrontEndsTheirThreads) {
  OtherUser user;
  set_up_other_user(user, dir_.path(), 17);
  if (IsSkipped() || HasFatalFailure()) return;
  TempDir blocks;  // the local run's block, where the server's user reads it
  const std::string block_file = blocks / "block.json";
  write_file(block_file, user.block);
  ASSERT_EQ(::chmod(blocks.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(block_file.c_str(), 0644), 0);
  if (!reachable_by_others(block_file, S_IROTH)) GTEST_SKIP() << "the block lies where another user cannot reach it";
  const uid_t uid = user.uid;
  const std::string running = " threads of uid " + std::to_string(uid) + " running)";
  struct Case {
    bool local;
    bool client;
    rlim_t left_to_them;  // threads the other front ends hold at once
  } cases[] = {{true, false, 2}, {false, true, 3}, {true, true, 5}};
  for (const Case& c : cases) {
    // The main thread, the stop signal thread and the server's; the reader,
    // a worker and a proving thread; those of the other front ends.
    const rlim_t smallest = 3 + 3 + c.left_to_them;
    for (const rlim_t threads : {smallest, smallest - 1}) {
      const std::string name = std::string(c.local ? " --local" : "") + (c.client ? " --client" : "") +
                               ", ulimit -u " + std::to_string(threads);
      SCOPED_TRACE(name);
      FakeNodeServer jobs;
      std::vector<std::string> args = {"--server", "--server-host", "127.0.0.1", "--server-port", "0",
                                       "--key-dir", user.keys};
      if (c.local) args.insert(args.end(), {"--local", "--local-fpath", block_file});
      if (c.client) {
        // Size 8 has no keys: a job's worker and heartbeat start, and its proof fails at once.
        args.insert(args.end(), {"--client", "-b", "8", "--cycle-wait", "50", "--url", jobs.url()});
      }
      ChildProcess node(args, out("beside_" + std::to_string(&c - cases) + "_" + std::to_string(threads)), "",
                        [uid, threads] { become_user_with_threads(uid, threads); });
      const std::string counted = "(RLIMIT_NPROC " + std::to_string(threads) + ", 3" + running;
      if (threads < smallest) {
        EXPECT_EQ(node.wait(std::chrono::seconds(30)), 1) << node.output();
        EXPECT_TRUE(node.output_has("cannot start the HTTP workers: " + std::to_string(threads - 3) +
                                    " more threads may be started " + counted + ", and serving needs " +
                                    std::to_string(smallest - 3) + ": "))
            << node.output();
        continue;
      }
      const int port = serving_port(node);
      ASSERT_GT(port, 0) << node.output();
      EXPECT_TRUE(node.output_has("threads: " + std::to_string(threads - 3) + " more may be started " + counted))
          << node.output();
      expect_proved(port, user.block, node);
      if (c.local) {
        EXPECT_TRUE(node.wait_for_output("Proof generate succeed with")) << node.output();
      }
      if (c.client) {
        jobs.queue_job(1, 8, nlohmann::json::object());
        EXPECT_TRUE(node.wait_for_output("Proof generate for block: 1 failed: ")) << node.output();
      }
      ASSERT_GT(serving_port(node), 0) << node.output();  // still serving
      node.interrupt();
      EXPECT_EQ(node.wait(), 0) << node.output();
    }
  }
}

// When another process of the server's user takes the threads left, a proof
// whose proving thread cannot start gets 500 naming that thread and the
// limit, and is proved once that process has ended.
TEST_F(ProcessTest, ProofWhoseThreadCannotStartNamesItAndTheLimit) {
  OtherUser user;
  set_up_other_user(user, dir_.path(), 16);
  if (IsSkipped() || HasFatalFailure()) return;
  const uid_t uid = user.uid;
  constexpr rlim_t kThreads = 40;
  ChildProcess node({"--server", "--server-host", "127.0.0.1", "--server-port", "0", "--key-dir", user.keys},
                    out("node"), "", [uid] { become_user_with_threads(uid, kThreads); });
  const int port = serving_port(node);
  ASSERT_GT(port, 0) << node.output();
  {
    // Threads of the same user until no more can start; they stay until it
    // is killed (and reaped, with them).
    ChildProcess hog({}, out("hog"), "", [uid] {
      become_user_with_threads(uid, kThreads);
      pthread_attr_t attr;
      ::pthread_attr_init(&attr);
      ::pthread_attr_setstacksize(&attr, PTHREAD_STACK_MIN);
      pthread_t thread;
      while (::pthread_create(&thread, &attr, [](void*) -> void* {
               for (;;) ::pause();
             }, nullptr) == 0) {
      }
      const char full[] = "no more threads\n";
      if (::write(1, full, sizeof full - 1) < 0) ::_exit(1);
      for (;;) ::pause();
    });
    ASSERT_TRUE(hog.wait_until([&] { return hog.output_has("no more threads"); })) << hog.output();
    auto res = post_block(port, user.block);
    ASSERT_TRUE(res) << node.output();
    EXPECT_EQ(res->status, 500);
    const std::string what = res->get_header_value("EXCEPTION_WHAT");
    EXPECT_EQ(what.rfind("cannot start the proving thread for the proofs of block size 1: ", 0), 0u) << what;
    EXPECT_NE(what.find("; 0 more threads may be started (RLIMIT_NPROC 40, "), std::string::npos) << what;
    hog.interrupt(SIGKILL);
    hog.wait();
  }
  expect_proved(port, user.block, node);
  node.interrupt();
  EXPECT_EQ(node.wait(), 0) << node.output();
}

// A block whose account update leaves another root than its record says:
// the dump of the accounts and the error reach the output as printable
// text, the field values as decimal numbers, and the run ends with 1. The
// plain check refuses such a block before a pool is built, so a good block
// builds the pool first.
TEST_F(ProcessTest, BlockWithAWrongRootAfterLeavesPrintableOutput) {
  const SharedKeys& keys = shared_keys();
  ASSERT_EQ(keys.status, 0) << keys.output;
  ASSERT_TRUE(generate_block(dir_ / "good.json", 13));
  TempDir bad;
  nlohmann::json block = nlohmann::json::parse(read_file(dir_ / "good.json"));
  nlohmann::json& root_after = block["tx_witness"][0]["witness"]["account_update_from"]["root_after"];
  ASSERT_TRUE(root_after.is_string()) << block.dump().substr(0, 2000);
  const std::string given = root_after.get<std::string>();
  ASSERT_FALSE(given.empty());
  ASSERT_NE(given.back(), '9');
  root_after = given.substr(0, given.size() - 1) + std::string(1, given.back() + 1);
  write_file(bad / "block_bad.json", block.dump());

  ChildProcess node({"--local", "--local-fpath", dir_ / "good.json", "--local-fdir", bad.path(), "--key-dir",
                     keys.path()},
                    out("root"));
  EXPECT_EQ(node.wait(), 1) << node.output();
  const std::string text = node.output();
  EXPECT_EQ(unprintable_at(text), std::string::npos) << text;
  const size_t dump = text.find("rootBefore: \n- owner: ");
  ASSERT_NE(dump, std::string::npos) << text;
  for (const char* field : {"- owner: ", "- publicKeyX: ", "- publicKeyY: ", "- nonce: ", "- balancesRoot: "}) {
    const size_t at = text.find(field, dump);
    ASSERT_NE(at, std::string::npos) << field << "\n" << text;
    const size_t start = at + std::string(field).size();
    const size_t end = text.find('\n', start);
    const std::string value = text.substr(start, end - start);
    EXPECT_FALSE(value.empty()) << field;
    EXPECT_EQ(value.find_first_not_of("0123456789"), std::string::npos) << field << value;
  }
  EXPECT_EQ(text.find("refused"), std::string::npos) << text;
  EXPECT_NE(text.find("Proof generate succeed"), std::string::npos) << text;
  EXPECT_NE(text.find("Proff generate failed with error: "), std::string::npos) << text;
  EXPECT_NE(text.find(root_after.get<std::string>()), std::string::npos) << text;
}

TEST_F(ProcessTest, ClientSurvivesFailingNodeServersAndStopsOnSigint) {
  FakeNodeServer failing, malformed, oversized, hanging;
  failing.fail("/get_jobs", Failure::Status500);
  malformed.fail("/get_jobs", Failure::MalformedJson);
  // More values than any real list: refused, and the next server asked.
  std::string ones = "[1";
  for (size_t i = 0; i < oxel::kMaxJobListValues; ++i) ones += ",1";
  oversized.queue_jobs(ones + "]");
  // Jobs that cannot be proved: refused sizes, and a block that cannot be
  // valid for a size without a pool (refused before its keys are looked for).
  hanging.queue_job(1, 8, nlohmann::json::object());
  hanging.queue_job(2, 8, nlohmann::json{{"tx_witness", nlohmann::json::array()}});
  hanging.queue_jobs("[{\"id\": 3, \"size\": 8, \"witness\": \"{\\\"tx_witness\\\": [1]}\"}]");
  ChildProcess node({"--client", "-b", "8", "--cycle-wait", "50", "--heartbeat", "50",
                     "--url", failing.url(), "--url", malformed.url(), "--url", oversized.url(),
                     "--url", hanging.url(),
                     "--key-dir", key_dir(), "--save-dir", dir_ / "saved"},
                    out("client"));
  // Three jobs taken, then the next poll of the last server hangs.
  ASSERT_TRUE(wait_for_requests(node, hanging, "/get_jobs", 3)) << node.output();
  EXPECT_TRUE(wait_for_requests(node, failing, "/get_jobs", 3));
  hanging.fail("/get_jobs", Failure::Hang);
  ASSERT_TRUE(wait_for_requests(node, hanging, "/get_jobs", 4)) << node.output();
  EXPECT_TRUE(node.running());
  node.interrupt();
  EXPECT_EQ(node.wait(), 0) << node.output();

  const std::string text = node.output();
  EXPECT_NE(text.find("Block pool of size 8 cannot be built"), std::string::npos);
  EXPECT_NE(text.find("Network Error: can't get the job from kelnode: node failure for " +
                      failing.url()),
            std::string::npos);
  EXPECT_NE(text.find("Bad job list from " + malformed.url()), std::string::npos);
  EXPECT_NE(text.find("ERROR Bad job list from " + oversized.url() + ": a job list holds more than " +
                      std::to_string(oxel::kMaxJobListValues) + " JSON values"),
            std::string::npos);
  for (const char* id : {"1", "2"}) {
    EXPECT_NE(text.find("Proof generate for block: " + std::string(id) + " failed: "),
              std::string::npos)
        << id;
  }
  EXPECT_NE(text.find("Fail to genearte the proof with error: block refused before key generation: the witness "
                      "does not parse: "),
            std::string::npos);
  EXPECT_EQ(hanging.requests("/publish").size(), 0u);
  EXPECT_EQ(mode_of(dir_ / "saved"), 0755u);
  EXPECT_EQ(read_file(dir_ / "saved/block_3.json"), "{\n  \"tx_witness\": [\n    1\n  ]\n}");
}

// Jobs a node server should never have sent: ids out of range are dropped
// alone, a deeply nested witness drops its answer; the client keeps polling.
TEST_F(ProcessTest, ClientDropsJobsItCannotTrustAndKeepsPolling) {
  FakeNodeServer node;
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  node.queue_jobs(nlohmann::json::array({{{"id", 1}, {"size", 8}, {"witness", deep}}}).dump());
  node.queue_jobs(nlohmann::json::array({{{"id", 4294967301LL}, {"size", 8}, {"witness", "{}"}},
                                         {{"id", 1.9}, {"size", 8}, {"witness", "{}"}},
                                         {{"id", 7}, {"size", 8}, {"witness", "{}"}}})
                      .dump());
  ChildProcess client({"--client", "-b", "8", "--cycle-wait", "50", "--url", node.url(),
                       "--key-dir", key_dir(), "--save-dir", dir_ / "saved"},
                      out("untrusted"));
  ASSERT_TRUE(wait_for_requests(client, node, "/get_jobs", 4)) << client.output();
  client.interrupt();
  EXPECT_EQ(client.wait(), 0) << client.output();

  const std::string text = client.output();
  // The deep witness drops its own job only, with a warning naming it.
  EXPECT_NE(text.find("Job 1 skipped: witness: JSON nested deeper than 64 levels, from " + node.url()),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Job skipped: id 4294967301 "), std::string::npos) << text;
  EXPECT_NE(text.find("Job skipped: id 1.9 "), std::string::npos) << text;
  EXPECT_NE(text.find("Proof generate for block: 7"), std::string::npos) << text;
  for (const char* id : {"1", "5"}) {
    EXPECT_EQ(text.find("Proof generate for block: " + std::string(id)), std::string::npos) << id;
  }
  EXPECT_TRUE(exists(dir_ / "saved/block_7.json"));
  EXPECT_FALSE(exists(dir_ / "saved/block_5.json"));
  EXPECT_FALSE(exists(dir_ / "saved/block_1.json"));
  for (const auto& r : node.requests("/working_on")) EXPECT_NE(r.body.find("\"job_id\":7"), std::string::npos);
}

}  // namespace
