// The real oxel_node proving generated blocks: over HTTP (two sizes at once,
// concurrent requests), as local files and as node-server jobs; every proof
// is checked with the verifier against the written verification key. One
// test, so the key pairs are generated once.
#include <cctype>
#include <future>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "child_process.hpp"
#include "fake_node_server.hpp"
#include "prover/groth16_backend.hpp"
#include "service_test_util.hpp"

namespace {

using namespace oxel_test;

// Writes a generated block and returns its path; with public_data, also the
// public data the generator expects the proof to carry.
std::string blockgen(const std::string& dir, int slots, int seed, const std::string& extra = "",
                     std::string* public_data = nullptr) {
  std::string tag;
  for (char c : extra) tag.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  const std::string path = dir + "/gen_" + std::to_string(slots) + "_" + std::to_string(seed) + tag + ".json";
  const std::string bin = oxel_node_path().substr(0, oxel_node_path().size() - 9) + "oxel_blockgen";
  std::string cmd = bin + " --slots " + std::to_string(slots) + " --seed " +
                    std::to_string(seed) + " " + extra + " --out " + path;
  if (public_data) cmd += " --expected " + path + ".expected";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  if (public_data) {
    *public_data = nlohmann::json::parse(read_file(path + ".expected")).value("public_data", "");
  }
  return path;
}

// Resident memory (VmRSS) of a process, in KiB; 0 when it cannot be read.
uint64_t resident_kib(pid_t pid) {
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6));
  }
  return 0;
}

class Verifier {
 public:
  explicit Verifier(const std::string& key_dir) : key_dir_(key_dir) {
    backend_ = oxel::make_groth16_backend(oxel::make_universal_block_circuit);
    backend_->init_public_params();
  }
  bool verify(int size, const std::string& proof) {
    auto engine = backend_->new_engine();
    engine->load_verification_key(key_dir_ + "/vk/block_key_" + std::to_string(size) +
                                  "_mcl_bn128.vk.json");
    return engine->verify(proof);
  }

 private:
  std::string key_dir_;
  std::unique_ptr<oxel::ProvingBackend> backend_;
};

TEST(EndToEnd, ProvesGeneratedBlocksThroughEveryFrontEnd) {
  TempDir dir;
  const std::string keys = dir / "keys";
  const std::string one = read_file(blockgen(dir.path(), 1, 1));
  const std::string two = read_file(blockgen(dir.path(), 2, 2));
  const std::string bad = read_file(blockgen(dir.path(), 1, 3, "--invalid bad-signature"));

  // HTTP: two new sizes at once, then concurrent requests on one size.
  ChildProcess server({"--server", "--server-host", "127.0.0.1", "--server-port", "0", "--key-dir", keys,
                       "--init-key"},
                      dir / "server.log");
  const int port = server.listening_port();
  ASSERT_GT(port, 0) << server.output();
  httplib::Client probe("127.0.0.1", port);
  ASSERT_TRUE(server.wait_until([&] { return static_cast<bool>(probe.Get("/")); }))
      << server.output();
  auto prove = [port](const std::string& block) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(600, 0);  // the first request of a size generates its keys
    auto res = client.Post("/prove", httplib::Params{{"block_json_str", block}});
    return res ? std::make_pair(res->status, res->body) : std::make_pair(-1, std::string());
  };
  auto first = std::async(std::launch::async, prove, one);
  auto second = std::async(std::launch::async, prove, two);
  auto a1 = first.get();
  auto a2 = second.get();
  ASSERT_EQ(a1.first, 200) << server.output();
  ASSERT_EQ(a2.first, 200) << server.output();
  nlohmann::json proof1 = nlohmann::json::parse(a1.second);
  nlohmann::json proof2 = nlohmann::json::parse(a2.second);
  ASSERT_TRUE(proof1.contains("proof")) << a1.second;
  ASSERT_TRUE(proof2.contains("proof")) << a2.second;
  EXPECT_EQ(proof1["public_data"].get<std::string>().size(), 2u * (76 + 68));
  EXPECT_EQ(proof2["public_data"].get<std::string>().size(), 2u * (76 + 2 * 68));
  Verifier verifier(keys);
  EXPECT_TRUE(verifier.verify(1, proof1["proof"].dump()));
  EXPECT_TRUE(verifier.verify(2, proof2["proof"].dump()));
  EXPECT_FALSE(verifier.verify(2, proof1["proof"].dump()));

  // A block that cannot be valid (one transaction repeated), of a size
  // without keys: refused before any key generation, no pool kept.
  nlohmann::json repeated = nlohmann::json::parse(one);
  for (int i = 0; i < 2; ++i) repeated["tx_witness"].push_back(repeated["tx_witness"][0]);
  auto early = prove(repeated.dump());
  EXPECT_EQ(early.first, 200);
  EXPECT_EQ(nlohmann::json::parse(early.second).value("error", ""),
            "block refused before key generation: slot 1: account A's proof does not lead to the "
            "accounts root left by slot 0's operator update")
      << early.second;
  EXPECT_FALSE(exists(keys + "/pk/block_key_3_mcl_bn128.pk.raw"));
  EXPECT_FALSE(exists(keys + "/vk/block_key_3_mcl_bn128.vk.json"));
  EXPECT_EQ(probe.Get("/")->body.find("Block Size(Tx Container): 3\n"), std::string::npos);

  std::vector<std::future<std::pair<int, std::string>>> same;
  for (int i = 0; i < 3; ++i) same.push_back(std::async(std::launch::async, prove, one));
  for (auto& s : same) {
    auto answer = s.get();
    EXPECT_EQ(answer.first, 200);
    EXPECT_EQ(answer.second, a1.second);  // unblinded: the same block, the same proof
  }
  // Owned accounts in every role: the last blocks of an account's life, after
  // account 1 and the operator took owners, proved with the same keys.
  for (int slots : {1, 2}) {
    SCOPED_TRACE(std::to_string(slots) + " slots of an account's life");
    std::string expected_data;
    const std::string life = read_file(blockgen(dir.path(), slots, 5, "--life", &expected_data));
    auto answer = prove(life);
    ASSERT_EQ(answer.first, 200);
    nlohmann::json proved = nlohmann::json::parse(answer.second);
    ASSERT_TRUE(proved.contains("proof")) << answer.second;
    EXPECT_EQ(proved["public_data"], expected_data);
    EXPECT_TRUE(verifier.verify(slots, proved["proof"].dump()));
  }

  auto refused = prove(bad);
  EXPECT_EQ(refused.first, 200);
  EXPECT_TRUE(nlohmann::json::parse(refused.second).contains("error")) << refused.second;
  // A block the circuit's Validate refuses: the answer says why, on one line.
  auto zero = prove(read_file(blockgen(dir.path(), 1, 4, "--invalid zero-account-id")));
  EXPECT_EQ(zero.first, 200);
  const std::string reason = nlohmann::json::parse(zero.second).value("error", "");
  EXPECT_EQ(reason.rfind("Validate Failed: [", 0), 0u) << reason;
  EXPECT_NE(reason.find("of a transaction must not be account 0"), std::string::npos) << reason;
  EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
  // A block the prover refuses before any proving work: the answer names the
  // rule, the slot and the value, and holds no proof.
  nlohmann::json last_nonce = nlohmann::json::parse(one);
  last_nonce["tx_witness"][0]["witness"]["account_update_from"]["account_before"]["nonce"] = 4294967295u;
  const auto ruled = prove(last_nonce.dump());
  EXPECT_EQ(ruled.first, 200);
  const nlohmann::json ruled_answer = nlohmann::json::parse(ruled.second);
  EXPECT_FALSE(ruled_answer.contains("proof")) << ruled.second;
  EXPECT_NE(ruled_answer.value("error", "").find("slot 0: account A (account_id "), std::string::npos)
      << ruled.second;
  EXPECT_NE(ruled_answer.value("error", "").find(") has nonce 4294967295"), std::string::npos) << ruled.second;

  // SIGINT while a proof runs: the request is answered, the process ends with 0.
  auto during = std::async(std::launch::async, prove, two);
  ASSERT_TRUE(server.wait_for_output("generate witness for task: api-server", std::chrono::seconds(60)));
  server.interrupt();
  EXPECT_EQ(server.wait(), 0) << server.output();
  EXPECT_NE(during.get().first, 500);
  EXPECT_TRUE(server.output_has("Server stopped"));

  // A server with the keys of sizes 1 and 2 on disk and no pool yet: blocks
  // of a hundred bytes for those sizes build no pool (each would hold its
  // circuit and keys for the life of the process) and leave the resident
  // memory as it was; valid blocks then build the pools and prove, also with
  // fields the circuit does not read changed.
  {
    ChildProcess loaded({"--server", "--server-host", "127.0.0.1", "--server-port", "0", "--key-dir", keys},
                        dir / "loaded.log");
    const int loaded_port = loaded.listening_port();
    ASSERT_GT(loaded_port, 0) << loaded.output();
    httplib::Client status("127.0.0.1", loaded_port);
    ASSERT_TRUE(loaded.wait_until([&] { return static_cast<bool>(status.Get("/")); })) << loaded.output();
    auto post = [loaded_port](const std::string& block) {
      httplib::Client client("127.0.0.1", loaded_port);
      client.set_read_timeout(120, 0);
      auto res = client.Post("/prove", httplib::Params{{"block_json_str", block}});
      return res ? std::make_pair(res->status, res->body) : std::make_pair(-1, std::string());
    };
    // Warm the request path once, then take the idle figure.
    EXPECT_EQ(post(R"({"tx_witness":[1]})").first, 200);
    const uint64_t idle = resident_kib(loaded.pid());
    for (int round = 0; round < 4; ++round) {
      for (const char* junk : {R"({"tx_witness":[1]})", R"({"tx_witness":[1,1]})"}) {
        SCOPED_TRACE(junk);
        const auto answer = post(junk);
        EXPECT_EQ(answer.first, 200);
        EXPECT_EQ(nlohmann::json::parse(answer.second).value("error", "").rfind(
                      "block refused before key generation: the witness does not parse: ", 0),
                  0u)
            << answer.second;
      }
    }
    const uint64_t after_junk = resident_kib(loaded.pid());
    EXPECT_LT(after_junk, idle + 8 * 1024) << idle << " KiB idle";
    EXPECT_EQ(status.Get("/")->body.find("Block Size(Tx Container)"), std::string::npos);

    std::string expected_two;
    nlohmann::json changed = nlohmann::json::parse(read_file(blockgen(dir.path(), 2, 7, "", &expected_two)));
    nlohmann::json& slot = changed["tx_witness"][0]["witness"];
    for (const char* balance : {"balance_update_from", "balance_update_fee_from", "balance_update_operator"}) {
      const std::string after = slot[balance]["after"]["balance"].get<std::string>();
      slot[balance]["after"]["balance"] = std::to_string(std::stoull(after) + 1);
      slot[balance]["token_id"] = slot[balance]["token_id"].get<int>() + 1;
    }
    slot["account_update_to"]["account_id"] = slot["account_update_to"]["account_id"].get<int>() + 1;
    const auto proved_two = post(changed.dump());
    ASSERT_EQ(proved_two.first, 200);
    const nlohmann::json answer_two = nlohmann::json::parse(proved_two.second);
    ASSERT_TRUE(answer_two.contains("proof")) << proved_two.second;
    EXPECT_EQ(answer_two["public_data"], expected_two);
    EXPECT_TRUE(verifier.verify(2, answer_two["proof"].dump()));
    const auto proved_one = post(one);
    ASSERT_EQ(proved_one.first, 200);
    EXPECT_EQ(proved_one.second, a1.second);
    loaded.interrupt();
    EXPECT_EQ(loaded.wait(), 0) << loaded.output();
  }

  // Local files with the keys now in place.
  TempDir files;
  write_file(files / "block_1.json", one);
  write_file(files / "block_2.json", two);
  write_file(files / "block_bad.json", bad);
  ChildProcess local({"--local", "--local-fdir", files.path(), "--key-dir", keys, "--verify"},
                     dir / "local.log");
  EXPECT_EQ(local.wait(std::chrono::seconds(600)), 1) << local.output();  // one bad block
  const std::string text = local.output();
  size_t verified = 0;
  for (size_t at = text.find("Proof verified succeed"); at != std::string::npos;
       at = text.find("Proof verified succeed", at + 1)) {
    ++verified;
  }
  EXPECT_EQ(verified, 2u) << text;
  EXPECT_NE(text.find("Proff generate failed with error: "), std::string::npos);

  // A node-server job: proved with heartbeats, verified, published.
  FakeNodeServer node;
  node.queue_job(77, 1, nlohmann::json::parse(one));
  ChildProcess client({"--client", "-b", "8", "--url", node.url(), "--key-dir", keys,
                       "--heartbeat", "20", "--cycle-wait", "50", "--verify"},
                      dir / "client.log");
  ASSERT_TRUE(client.wait_until([&] { return !node.requests("/publish").empty(); },
                                std::chrono::seconds(600)))
      << client.output();
  client.interrupt();
  EXPECT_EQ(client.wait(), 0) << client.output();
  nlohmann::json published = nlohmann::json::parse(node.requests("/publish")[0].body);
  EXPECT_EQ(published["job_id"], 77);
  EXPECT_EQ(published["block_size"], 1);
  EXPECT_EQ(published["public_data"], proof1["public_data"]);
  EXPECT_TRUE(verifier.verify(1, published["data"].get<std::string>()));
  EXPECT_TRUE(client.output_has("Proof verified succeed"));
}

}  // namespace
