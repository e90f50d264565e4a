// The HTTP routes over the fake backend, served on a loopback port.
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "fake_backend.hpp"
#include "prover/prover.hpp"
#include "prover/server/guarded_server.hpp"
#include "prover/server/proof_admission.hpp"
#include "prover/server/service.hpp"
#include "raw_connection.hpp"
#include "service_test_util.hpp"

namespace {

using namespace oxel_test;
using oxel::server::ProofAdmission;
using std::chrono::milliseconds;

// Bounds the wait for what must come; generous, as the machine may be busy
// with other tests.
const milliseconds kWait(20000);

bool wait_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    use_fake_backend();
    oxel::proving_key_dir = keys_.path();
    oxel::generate_key_if_not_exist = true;
    oxel::server::set_up_routes(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void TearDown() override {
    server_.stop();
    thread_.join();
    oxel::generate_key_if_not_exist = false;
  }

  httplib::Client client() { return httplib::Client("127.0.0.1", port_); }

  httplib::Result post_block(const std::string& block_text) {
    httplib::Params params{{"block_json_str", block_text}};
    return client().Post("/prove", params);
  }

  // The whole request to prove a block.
  static std::string prove_request(const nlohmann::json& block) {
    const std::string body = "block_json_str=" + url_encode(block.dump());
    return "POST /prove HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  // A request whose peer stays for its answer.
  std::unique_ptr<RawConnection> send_and_stay(const nlohmann::json& block) {
    auto connection = std::make_unique<RawConnection>(port_);
    EXPECT_TRUE(connection->send(prove_request(block)));
    return connection;
  }

  // A request whose peer closes its connection as soon as it is sent.
  void send_and_leave(const nlohmann::json& block) { RawConnection(port_).send(prove_request(block)); }

  // A proof of a block of the size answered with a proof.
  void expect_proved(uint64_t size) {
    auto res = post_block(fake_block(size).dump());
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_TRUE(nlohmann::json::parse(res->body).contains("proof")) << res->body.substr(0, 200);
  }

  void expect_status_page() {
    auto res = client().Get("/");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
  }

  static size_t held(uint64_t size) { return oxel::server::proof_admission().held(size); }

  TempDir keys_;
  oxel::server::GuardedServer server_;
  std::thread thread_;
  int port_ = 0;
};

TEST_F(ServerTest, ProvesABlockByQueryAndByForm) {
  const std::string block = fake_block(31).dump();
  auto by_query = client().Get(("/prove?block_json_str=" + url_encode(block)).c_str());
  auto by_form = post_block(block);
  for (httplib::Result* res : std::vector<httplib::Result*>{&by_query, &by_form}) {
    ASSERT_TRUE(*res);
    EXPECT_EQ((*res)->status, 200);
    EXPECT_EQ((*res)->get_header_value("Content-Type"), "text/plain");
    nlohmann::json answer = nlohmann::json::parse((*res)->body);
    EXPECT_TRUE(answer["proof"].is_object());
    EXPECT_EQ(answer["public_data"], std::string(62, 'a'));
    // compact, "proof" before "public_data"
    EXPECT_EQ((*res)->body.rfind("{\"proof\":{", 0), 0u);
    EXPECT_EQ((*res)->body.find(' '), std::string::npos);
  }
}

TEST_F(ServerTest, LargeFormBodiesAreRead) {
  nlohmann::json block = fake_block(32);
  block["padding"] = std::string(200000, 'x');  // blocks are far above 8 KiB
  auto res = post_block(block.dump() + " ");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_TRUE(nlohmann::json::parse(res->body).contains("proof")) << res->body.substr(0, 200);
  // '+' and escapes of a form body decode as a browser encodes them.
  auto spaced = client().Post("/prove", "block_json_str=%7B%22tx_witness%22+:+%5B%5D%7D",
                              "application/x-www-form-urlencoded");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->status, 500);  // parsed, then refused as block size 0
  EXPECT_EQ(spaced->get_header_value("EXCEPTION_WHAT"),
            "block size 0: a block holds at least one transaction");
}

TEST_F(ServerTest, ErrorAnswers) {
  struct Case {
    std::string name;
    httplib::Result res;
    int status;
    std::string body;          // "" = not checked
    std::string exception;     // expected EXCEPTION_WHAT, "-" = absent
  };
  LogCapture log;
  std::vector<Case> cases;
  cases.push_back({"raw JSON body", client().Post("/prove", fake_block(31).dump(), "application/json"),
                   200, R"({"error":"[request] key block_json_str missed"})", "-"});
  cases.push_back({"no parameter", client().Get("/prove"), 200,
                   R"({"error":"[request] key block_json_str missed"})", "-"});
  cases.push_back({"not JSON", post_block("{not json"), 500, "", "[json.exception.parse_error"});
  cases.push_back({"empty value", post_block(""), 500, "", "[json.exception.parse_error"});
  cases.push_back({"nested too deep", post_block(std::string(1000, '[') + std::string(1000, ']')),
                   500, "", "JSON nested deeper than 64 levels"});
  cases.push_back({"size above 64", post_block(fake_block(65).dump()), 500, "",
                   "block size 65 is above the largest supported size 64"});
  cases.push_back({"unsatisfied", post_block(fake_block(31, {{"unsatisfied", true}}).dump()), 200,
                   R"({"error":"block witness is not satisfied"})", "-"});
  cases.push_back({"unknown path", client().Get("/other"), 404, "", "-"});
  for (auto& c : cases) {
    ASSERT_TRUE(c.res) << c.name;
    EXPECT_EQ(c.res->status, c.status) << c.name;
    if (!c.body.empty()) {
      EXPECT_EQ(c.res->body, c.body) << c.name;
    }
    if (c.status == 500) {
      EXPECT_TRUE(c.res->body.empty()) << c.name;
    }
    if (c.exception == "-") {
      EXPECT_FALSE(c.res->has_header("EXCEPTION_WHAT")) << c.name;
    } else {
      EXPECT_EQ(c.res->get_header_value("EXCEPTION_WHAT").rfind(c.exception, 0), 0u)
          << c.name << ": " << c.res->get_header_value("EXCEPTION_WHAT");
    }
  }
  EXPECT_TRUE(log.has(">>> Accept Request POSTRequest Params: |block_json_str|"));

  // A Check report: 500 with its reason in the header.
  oxel::generate_key_if_not_exist = false;
  auto missing_key = post_block(fake_block(33).dump());
  ASSERT_TRUE(missing_key);
  EXPECT_EQ(missing_key->status, 500);
  EXPECT_EQ(missing_key->get_header_value("EXCEPTION_WHAT"),
            "Check Failed: [generate_key_if_not_exist] proving key file: " +
                oxel::proving_key_path(oxel::proving_key_dir, 33) + " not exist.");
  // ... and the server keeps serving.
  EXPECT_EQ(client().Get("/")->status, 200);
}

TEST_F(ServerTest, TheProvingRouteByMediaType) {
  const std::string block = fake_block(31).dump();
  const std::string form = "block_json_str=" + url_encode(block);
  const std::string multipart = "--XyZ\r\nContent-Disposition: form-data; name=\"block_json_str\"\r\n\r\n" +
                                block + "\r\n--XyZ--\r\n";
  struct Case {
    std::string content_type;
    std::string body;
    int status;
    std::string key;  // the answer's member
  };
  const std::vector<Case> cases = {
      {"application/x-www-form-urlencoded", form, 200, "proof"},
      // media types are matched without case, and parameters may follow
      {"APPLICATION/X-WWW-FORM-URLENCODED", form, 200, "proof"},
      {"application/x-www-form-urlencoded; charset=utf-8", form, 200, "proof"},
      {"Application/X-WWW-Form-UrlEncoded ; charset=UTF-8", form, 200, "proof"},
      // not a form: no parameters in it
      {"application/json", block, 200, "error"},
      {"multipart/form-data; boundary=XyZ", multipart, 415, "error"},
      {"Multipart/Form-Data; boundary=XyZ", multipart, 415, "error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_type);
    auto res = client().Post("/prove", c.body, c.content_type.c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->get_header_value("EXCEPTION_WHAT");
    const nlohmann::json answer = nlohmann::json::parse(res->body.empty() ? "null" : res->body);
    EXPECT_TRUE(answer.is_object() && answer.contains(c.key)) << res->body.substr(0, 200);
  }
}

// The block is one value, read whole: a NUL byte does not end it, and a
// second block_json_str (in the query or the body) is refused, not chosen from.
TEST_F(ServerTest, TheBlockParameterIsOneWholeValue) {
  const std::string block = url_encode(fake_block(31).dump());
  const std::string other = url_encode(fake_block(32).dump());
  struct Case {
    std::string name;
    std::string path;
    std::string body;  // posted as a form unless empty
    int status;
    std::string reason;  // the start of EXCEPTION_WHAT (500) or the answer's "error"
  };
  const std::string not_json = "[json.exception.parse_error";
  const std::string twice = "parameter block_json_str is given more than once";
  const std::vector<Case> cases = {
      {"NUL, then garbage", "/prove", "block_json_str=" + block + "%00garbage{{{", 500, not_json},
      {"two blocks split by a NUL", "/prove", "block_json_str=" + block + "%00" + other, 500, not_json},
      {"NUL in the query", "/prove?block_json_str=" + block + "%00garbage", "", 500, not_json},
      {"NUL at the end", "/prove", "block_json_str=" + block + "%00", 500, not_json},
      {"query and body", "/prove?block_json_str=%7B%7D", "block_json_str=" + block, 400, twice},
      {"query and body, same value", "/prove?block_json_str=" + block, "block_json_str=" + block, 400, twice},
      {"twice in the body", "/prove", "block_json_str=" + block + "&block_json_str=" + other, 400, twice},
      {"twice in the body, the second empty", "/prove", "block_json_str=" + block + "&block_json_str=", 400,
       twice},
      {"twice in the query", "/prove?block_json_str=" + block + "&block_json_str=" + block, "", 400, twice},
      // names as the HTTP library reads them, which keeps a pair once
      {"twice in the query, %u-escaped", "/prove?%u0062lock_json_str=1&%u0062lock_json_str=1", "", 400, twice},
      {"twice in the query, after an '='", "/prove?=block_json_str=1&=block_json_str=1", "", 400, twice},
      {"in the query, %u-escaped, and in the body", "/prove?%u0062lock_json_str=1", "block_json_str=" + block,
       400, twice},
      {"twice in the body, %u-escaped", "/prove", "block_json_str=%7B%7D&%u0062lock_json_str=x", 400, twice},
      {"twice in the body, after an '='", "/prove", "block_json_str=" + block + "&=block_json_str=x", 400,
       twice},
      {"in the body, %u-escaped, and in the query", "/prove?block_json_str=" + block, "%u0062lock_json_str=x",
       400, twice},
      // the whole value, which is no JSON, rather than the text after its last '='
      {"'=' inside the query's value", "/prove?block_json_str=" + block + "=1", "", 500, not_json},
  };
  const int proofs = fake_stats().proofs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = c.body.empty() ? client().Get(c.path.c_str())
                              : client().Post(c.path.c_str(), c.body, "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body.substr(0, 200);
    if (c.status == 500) {
      EXPECT_EQ(res->get_header_value("EXCEPTION_WHAT").rfind(c.reason, 0), 0u)
          << res->get_header_value("EXCEPTION_WHAT");
    } else {
      EXPECT_EQ(res->body, nlohmann::json({{"error", c.reason}}).dump());
    }
  }
  EXPECT_EQ(fake_stats().proofs, proofs);
  // One block in the query and other parameters in the body is still proved.
  auto res = client().Post(("/prove?block_json_str=" + block).c_str(), "a=1&b=2",
                           "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_TRUE(nlohmann::json::parse(res->body).contains("proof")) << res->body.substr(0, 200);
  // So is one block in the body under a name the HTTP library reads as its.
  for (const std::string name : {"%u0062lock_json_str=", "=block_json_str=", "block%5Fjson%5Fstr="}) {
    res = client().Post("/prove", "a=1&" + name + block, "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_TRUE(nlohmann::json::parse(res->body).contains("proof"))
        << name << ": " << res->body.substr(0, 200);
  }
  // So is a block whose text holds '=' and "%u" escapes, unescaped in the query.
  nlohmann::json marked = fake_block(31);
  marked["memo"] = "a=b=\xc3\xa9";
  std::string query = url_encode(marked.dump());
  for (const auto& [escaped, raw] : {std::make_pair("%3D", "="), std::make_pair("%C3%A9", "%u00e9")}) {
    for (size_t at = query.find(escaped); at != std::string::npos; at = query.find(escaped, at)) {
      query.replace(at, std::strlen(escaped), raw);
    }
  }
  ASSERT_NE(query.find("a=b="), std::string::npos);
  res = client().Get(("/prove?block_json_str=" + query).c_str());
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->get_header_value("EXCEPTION_WHAT");
  EXPECT_TRUE(nlohmann::json::parse(res->body).contains("proof")) << res->body.substr(0, 200);
}

TEST_F(ServerTest, ProofThatDoesNotVerifyIsAnErrorAnswer) {
  oxel::generate_key_if_not_exist = false;
  ASSERT_TRUE(oxel::ensure_directory(keys_ / "pk"));
  ASSERT_TRUE(oxel::ensure_directory(keys_ / "vk"));
  write_file(keys_ / "pk/block_key_37_mcl_bn128.pk.raw", "key-37");
  write_file(keys_ / "vk/block_key_37_mcl_bn128.vk.json", "another key");
  auto res = post_block(fake_block(37).dump());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  const nlohmann::json expected = {
      {"error", "proof does not verify against the verification key; the proving key file " +
                    (keys_ / "pk/block_key_37_mcl_bn128.pk.raw") + " may be damaged"}};
  EXPECT_EQ(res->body, expected.dump());
}

TEST_F(ServerTest, ParameterNamesAreLoggedInOrder) {
  LogCapture log;
  client().Get("/prove?b=1&a=2");
  EXPECT_TRUE(log.has(">>> Accept Request GETRequest Params: |a||b|"));
}

TEST_F(ServerTest, StatusPage) {
  oxel::TaskPool::Global().get(34);
  auto res = client().Post("/", "", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain");
  EXPECT_EQ(res->body.rfind(">>> Task Pool Size: ", 0), 0u);
  EXPECT_NE(res->body.find("* Block Size(Tx Container): 34\n* Free Pool Size: 1\n"),
            std::string::npos);
}

TEST_F(ServerTest, ConcurrentRequestsOnOneSizeAndOnTwoSizes) {
  std::vector<std::future<httplib::Result>> answers;
  for (int i = 0; i < 4; ++i) {
    answers.push_back(std::async(std::launch::async, [this] {
      return post_block(fake_block(35, {{"prove_ms", 20}}).dump());
    }));
  }
  answers.push_back(std::async(std::launch::async, [this] { return post_block(fake_block(36).dump()); }));
  for (auto& a : answers) {
    auto res = a.get();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_TRUE(nlohmann::json::parse(res->body).contains("proof")) << res->body;
  }
}

// 100 requests whose peers leave at once queue behind a proof of their size
// that is held: none of them is proved, they free their workers without
// waiting for that proof, and meanwhile the status page and a proof of
// another size are answered.
TEST_F(ServerTest, AHundredAbandonedRequestsHoldUpNothing) {
  auto& stats = fake_stats();
  const uint64_t size = 62;
  HeldProofs proofs_held;
  auto first = send_and_stay(fake_block(size, {{"held", true}}));
  ASSERT_TRUE(wait_until([&] { return stats.proving_now > 0; }));
  const int proofs = stats.proofs;
  LogCapture log;
  for (int i = 0; i < 100; ++i) send_and_leave(fake_block(size, {{"held", true}}));
  expect_status_page();
  expect_proved(63);
  // Each of the 100 is dropped or refused (on a busy machine some reach a
  // worker only now), and only the request whose proof is held is left.
  size_t abandoned = 0;
  size_t refused = 0;
  EXPECT_TRUE(wait_until([&] {
    abandoned = count_of(log.text(), "proof request api-server for block size 62 abandoned");
    refused = count_of(log.text(), "proof request for block size 62 refused");
    return abandoned + refused == 100;
  })) << abandoned << " + " << refused << "\n" << log.text().substr(0, 2000);
  EXPECT_TRUE(wait_until([&] { return held(size) == 1; })) << held(size);
  EXPECT_GT(abandoned, 0u);
  proofs_held.release();
  ASSERT_TRUE(first->read_until("\"proof\"", kWait)) << first->received();
  EXPECT_EQ(stats.proofs, proofs + 2);  // the held one and the other size's
}

// A peer that shuts its sending side after its requests is still there for
// each request it sent more after, be those bytes read by the server
// already: only a request with nothing after it is dropped (its 400 reaches
// a peer that still listens).
TEST_F(ServerTest, AHalfClosedPeerIsThereForEachRequestItSentMoreAfter) {
  const std::string prove = prove_request(fake_block(38));
  const std::string status = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string dropped = "closed before its proof started";
  struct Case {
    std::string name;
    std::string requests;  // in one write, then the sending side is shut
    std::vector<std::string> answers;  // a part of each, in order
  };
  const std::vector<Case> cases = {
      {"a proof, then the status", prove + status, {"\"proof\"", "Task Pool Size"}},
      {"two proofs, then the status", prove + prove + status, {"\"proof\"", "\"proof\"", "Task Pool Size"}},
      {"two proofs", prove + prove, {"\"proof\"", dropped}},
      {"a proof", prove, {dropped}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection conn(port_);
    ASSERT_TRUE(conn.send(c.requests));
    conn.shut_sending();
    EXPECT_TRUE(conn.read_until_closed(kWait));
    const std::string& got = conn.received();
    EXPECT_EQ(count_of(got, "HTTP/1.1 "), c.answers.size()) << got;
    size_t at = 0;
    for (const std::string& answer : c.answers) {
      at = got.find("HTTP/1.1 ", at);
      ASSERT_NE(at, std::string::npos) << got;
      const size_t next = got.find("HTTP/1.1 ", at + 1);
      EXPECT_NE(got.substr(at, next - at).find(answer), std::string::npos) << answer << " in " << got;
      at = next;
    }
  }
}

// Requests for one size wait up to its bound, a pool's build included;
// beyond it, or beyond the bound of all sizes, they are refused at once with
// 503 and Retry-After, and the connection is closed. The status page and the
// sizes below their bound are served meanwhile.
TEST_F(ServerTest, RequestsBeyondTheBoundAreRefused) {
  const ProofAdmission& admission = oxel::server::proof_admission();
  ASSERT_EQ(admission.per_size(), 16u);
  ASSERT_EQ(admission.total(), 48u);
  struct Case {
    std::string name;
    std::vector<uint64_t> busy;  // sizes whose bound is filled, each with held requests
    bool hold_key_generation;    // of the first busy size
    uint64_t refused;
    uint64_t served;  // 0: none, all sizes being busy
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"one size", {50}, false, 50, 51, "16 proof requests for block size 50 are waiting already"},
      {"one size, waiting for its key generation", {52}, true, 52, 53,
       "16 proof requests for block size 52 are waiting already"},
      {"all sizes", {54, 55, 56}, false, 60, 0, "48 proof requests are waiting already"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Key generations run one at a time: the size served has its pool.
    if (c.served != 0) oxel::TaskPool::Global().get(c.served);
    std::unique_ptr<HeldKeyGeneration> generation;
    if (c.hold_key_generation) {
      generation = std::make_unique<HeldKeyGeneration>(static_cast<uint32_t>(c.busy[0]));
    }
    HeldProofs proofs_held;
    std::vector<std::unique_ptr<RawConnection>> waiting;
    for (const uint64_t size : c.busy) {
      for (size_t i = 0; i < admission.per_size(); ++i) {
        waiting.push_back(send_and_stay(fake_block(size, {{"held", true}})));
      }
    }
    for (const uint64_t size : c.busy) {
      ASSERT_TRUE(wait_until([&] { return held(size) == admission.per_size(); }))
          << size << ": " << held(size);
    }
    RawConnection refused(port_);
    ASSERT_TRUE(refused.send(prove_request(fake_block(c.refused))));
    ASSERT_TRUE(refused.read_until_closed(kWait)) << refused.received();
    const std::string& got = refused.received();
    EXPECT_EQ(got.rfind("HTTP/1.1 503 ", 0), 0u) << got;
    EXPECT_NE(got.find("\r\nRetry-After: 10\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("\r\nConnection: close\r\n"), std::string::npos) << got;
    const std::string body = got.substr(got.find("\r\n\r\n") + 4);
    EXPECT_EQ(body, nlohmann::json({{"error", "server is busy: " + c.reason + ", try again later"}}).dump());
    expect_status_page();
    if (c.served != 0) expect_proved(c.served);
    generation.reset();
    proofs_held.release();
    for (auto& connection : waiting) {
      EXPECT_TRUE(connection->read_until("\"proof\"", kWait)) << connection->received();
    }
    for (const uint64_t size : c.busy) EXPECT_TRUE(wait_until([&] { return held(size) == 0; }));
  }
}

}  // namespace
