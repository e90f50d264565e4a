// What hostile HTTP peers get from the proving server: oversized, slow, idle
// and too many connections, and request text that tries to reach the log.
// Every peer here is on the loopback and every loop is bounded.
#include <sys/resource.h>

#include <atomic>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "failing_allocations.hpp"
#include "fake_backend.hpp"
#include "lib_utils/tarvik/utils/out_of_memory.hpp"
#include "prover/prover.hpp"
#include "prover/server/guarded_server.hpp"
#include "prover/server/proof_admission.hpp"
#include "prover/server/service.hpp"
#include "raw_connection.hpp"
#include "service_test_util.hpp"

namespace {

using namespace oxel_test;
using std::chrono::milliseconds;
using oxel::server::ServerLimits;

// Bounds the wait for an answer that must come; generous, as the machine may
// be busy with other tests.
const milliseconds kAnswerWait(20000);

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// How many answers (status lines) a peer received.
size_t answer_count(const std::string& received) {
  size_t count = 0;
  for (size_t at = received.find("HTTP/1."); at != std::string::npos; at = received.find("HTTP/1.", at + 1)) {
    const std::string line = received.substr(at, 13);  // "HTTP/1.1 200 "
    count += line.size() == 13 && std::isdigit(static_cast<unsigned char>(line[7])) && line[8] == ' ' &&
             std::all_of(line.begin() + 9, line.begin() + 12, [](unsigned char c) { return std::isdigit(c); }) &&
             line[12] == ' ';
  }
  return count;
}

class ServerLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    use_fake_backend();
    oxel::proving_key_dir = keys_.path();
    oxel::generate_key_if_not_exist = true;
  }
  void TearDown() override {
    stop();
    oxel::generate_key_if_not_exist = false;
  }

  // `more_routes` adds routes of the test's own beside the server's.
  void start(const ServerLimits& limits = ServerLimits(),
             const std::function<void(httplib::Server&)>& more_routes = nullptr) {
    server_ = std::make_unique<oxel::server::GuardedServer>(limits);
    oxel::server::set_up_routes(*server_);
    if (more_routes) more_routes(*server_);
    port_ = server_->bind_to_any_port("127.0.0.1");
    listening_ = std::async(std::launch::async, [this] { server_->listen_after_bind(); });
    for (int i = 0; i < 2000 && !server_->is_running(); ++i) std::this_thread::sleep_for(milliseconds(1));
    ASSERT_TRUE(server_->is_running());
  }
  // True when the server has stopped within the wait.
  bool stop(milliseconds wait = milliseconds(20000)) {
    if (!server_) return true;
    server_->stop();
    const bool stopped = listening_.wait_for(wait) == std::future_status::ready;
    if (stopped) server_.reset();
    return stopped;
  }

  httplib::Client client(milliseconds wait = kAnswerWait) {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(wait);
    c.set_read_timeout(wait);
    return c;
  }

  // A normal request still gets its answer within `wait`.
  void expect_served(const std::string& when, milliseconds wait = kAnswerWait) {
    auto res = client(wait).Get("/");
    ASSERT_TRUE(res) << when << ": " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200) << when;
  }

  static std::string form_head(const std::string& path, const std::string& extra_headers) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
           "Content-Type: application/x-www-form-urlencoded\r\n" + extra_headers + "\r\n";
  }

  TempDir keys_;
  std::unique_ptr<oxel::server::GuardedServer> server_;
  std::future<void> listening_;
  int port_ = 0;
};

// ---------------------------------------------------------------- request size

TEST_F(ServerLimitsTest, BodiesAboveTheCapAreRefusedBeforeTheyAreRead) {
  ServerLimits limits;
  limits.max_body_bytes = 64 << 10;
  start(limits);
  const std::string chunk(4096, 'x');
  struct Case {
    std::string name;
    std::string head;
    std::string body_piece;  // sent repeatedly until the server answers
    std::string status_line;
  };
  const std::vector<Case> cases = {
      {"2 GB declared", form_head("/prove", "Content-Length: 2147483648\r\n"), "", "HTTP/1.1 413 "},
      {"cap + 1 declared", form_head("/prove", "Content-Length: 65537\r\n"), "", "HTTP/1.1 413 "},
      {"cap + 1 declared on status route", form_head("/", "Content-Length: 65537\r\n"), "",
       "HTTP/1.1 413 "},
      {"cap + 1 declared, asking to close", form_head("/prove", "Connection: close\r\nContent-Length: 65537\r\n"),
       "", "HTTP/1.1 413 "},
      {"cap + 1 declared, expecting 100-continue",
       form_head("/prove", "Expect: 100-continue\r\nContent-Length: 65537\r\n"), "", "HTTP/1.1 413 "},
      {"cap + 1 declared over HTTP/1.0",
       "POST /prove HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 65537\r\n\r\n",
       "", "HTTP/1.1 413 "},
      {"length beyond 64 bits", form_head("/prove", "Content-Length: 99999999999999999999999\r\n"), "",
       "HTTP/1.1 413 "},
      {"length not a number", form_head("/prove", "Content-Length: 12abc\r\n"), "", "HTTP/1.1 400 "},
      // a body must declare its length
      {"chunked stream", form_head("/prove", "Transfer-Encoding: chunked\r\n"),
       "1000\r\n" + chunk + "\r\n", "HTTP/1.1 411 "},
      {"chunked stream on status route", form_head("/", "Transfer-Encoding: chunked\r\n"),
       "1000\r\n" + chunk + "\r\n", "HTTP/1.1 411 "},
      {"chunked stream on unknown path", form_head("/nowhere", "Transfer-Encoding: chunked\r\n"),
       "1000\r\n" + chunk + "\r\n", "HTTP/1.1 411 "},
      {"stream without length", form_head("/prove", "Connection: close\r\n"), chunk,
       "HTTP/1.1 411 "},
      // a small compressed body can unpack to any size
      {"compressed body", form_head("/prove", "Content-Encoding: gzip\r\nContent-Length: 20\r\n"), "",
       "HTTP/1.1 415 "},
      {"head above its cap", "POST /prove HTTP/1.1\r\n", "X-Filler: " + chunk + "\r\n",
       "HTTP/1.1 431 "},
  };
  for (const auto& c : cases) {
    RawConnection conn(port_);
    ASSERT_TRUE(conn.connected()) << c.name;
    conn.send(c.head);
    // At most 16 times the cap: far beyond it, yet bounded.
    for (int i = 0; i < 256 && !c.body_piece.empty(); ++i) {
      if (!conn.send(c.body_piece, milliseconds(500)) || conn.read_until("\r\n", milliseconds(0))) break;
    }
    conn.read_until_closed(kAnswerWait);
    EXPECT_EQ(conn.received().rfind(c.status_line, 0), 0u) << c.name << ": " << conn.received().substr(0, 200);
    EXPECT_NE(conn.received().find("{\"error\":\""), std::string::npos) << c.name;
    EXPECT_EQ(count_of(conn.received(), "Connection: close\r\n"), 1u) << c.name;
    // A closing answer, framed by its length.
    EXPECT_EQ(count_of(conn.received(), "Keep-Alive"), 0u) << c.name << ": " << conn.received().substr(0, 300);
    const size_t body_at = conn.received().find("\r\n\r\n");
    ASSERT_NE(body_at, std::string::npos) << c.name;
    EXPECT_NE(conn.received().find("Content-Length: " + std::to_string(conn.received().size() - body_at - 4) +
                                   "\r\n"),
              std::string::npos)
        << c.name << ": " << conn.received().substr(0, 300);
  }
  expect_served("after the refused bodies");
}

TEST_F(ServerLimitsTest, TheDefaultCapLeavesRoomForTheLargestBlock) {
  start();
  // A body at the default cap is read whole: a 16 MiB form value that is not
  // JSON fails only when parsed.
  const size_t cap = ServerLimits().max_body_bytes;
  const std::string prefix = "block_json_str=";
  auto at_cap = client().Post("/prove", prefix + std::string(cap - prefix.size(), 'x'),
                              "application/x-www-form-urlencoded");
  ASSERT_TRUE(at_cap);
  EXPECT_EQ(at_cap->status, 500);
  EXPECT_EQ(at_cap->get_header_value("EXCEPTION_WHAT").rfind("[json.exception.parse_error", 0), 0u);

  RawConnection above(port_);
  above.send(form_head("/prove", "Content-Length: " + std::to_string(cap + 1) + "\r\n"));
  EXPECT_TRUE(above.read_until_closed(kAnswerWait));
  const std::string& answer = above.received();
  EXPECT_EQ(answer.rfind("HTTP/1.1 413 ", 0), 0u) << answer;
  const size_t body_at = answer.find("\r\n\r\n");
  ASSERT_NE(body_at, std::string::npos) << answer;
  EXPECT_EQ(answer.substr(body_at + 4),
            "{\"error\":\"request body is above the limit of 16777216 bytes\"}");
}

TEST_F(ServerLimitsTest, ABlockOfExactlyTheCapIsProved) {
  ServerLimits limits;
  limits.max_body_bytes = 64 << 10;
  start(limits);
  nlohmann::json block = fake_block(31);
  block["padding"] = "";
  const std::string bare = "block_json_str=" + url_encode(block.dump());
  block["padding"] = std::string(limits.max_body_bytes - bare.size(), 'p');
  const std::string body = "block_json_str=" + url_encode(block.dump());
  ASSERT_EQ(body.size(), limits.max_body_bytes);
  auto res = client().Post("/prove", body, "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_TRUE(nlohmann::json::parse(res->body).contains("proof")) << res->body.substr(0, 200);
}

// Waits (bounded) until the bytes of request bodies the server holds pass
// `test`.
template <typename Test>
bool wait_for_bodies(const oxel::server::GuardedServer& server, Test test) {
  for (int i = 0; i < 2000 && !test(server.body_bytes_in_memory()); ++i) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  return test(server.body_bytes_in_memory());
}

TEST_F(ServerLimitsTest, BodiesInMemoryAtOnceShareOneBudget) {
  ServerLimits limits;
  limits.max_body_bytes = 64 << 10;
  limits.body_budget_bytes = 100 << 10;
  start(limits);
  // 59000 bytes of one body have arrived and hold their share of the budget.
  RawConnection holder(port_);
  const std::string holder_body = "block_json_str=" + std::string(60000 - 15, 'x');
  holder.send(form_head("/prove", "Content-Length: 60000\r\n") + holder_body.substr(0, 59000));
  ASSERT_TRUE(wait_for_bodies(*server_, [](size_t bytes) { return bytes >= 59000; }));
  struct Case {
    std::string name;
    std::string head;
    size_t body_bytes;  // sent whole after the head
    std::string status_line;
  };
  const std::vector<Case> cases = {
      {"arriving beyond the rest", form_head("/prove", "Content-Length: 50000\r\n"), 50000, "HTTP/1.1 503 "},
      // refused before any of it takes the budget
      {"chunked, arriving beyond the rest", form_head("/prove", "Transfer-Encoding: chunked\r\n"), 50000,
       "HTTP/1.1 411 "},
      // read whole, then refused as not JSON
      {"within the rest", form_head("/prove", "Content-Length: 30000\r\n"), 30000, "HTTP/1.1 500 "},
      {"without body", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 0, "HTTP/1.1 200 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A refused body gives its bytes back just after its answer.
    ASSERT_TRUE(wait_for_bodies(*server_, [](size_t bytes) { return bytes == 59000; }));
    RawConnection conn(port_);
    std::string body = "block_json_str=" + std::string(c.body_bytes - std::min<size_t>(c.body_bytes, 15), 'x');
    if (c.body_bytes == 0) body.clear();
    if (c.head.find("chunked") != std::string::npos) {
      char size[32];
      std::snprintf(size, sizeof(size), "%zx\r\n", body.size());
      body = size + body + "\r\n0\r\n\r\n";
    }
    conn.send(c.head);
    conn.send(body, milliseconds(500));  // the server may stop reading at its refusal
    conn.read_until("\r\n", kAnswerWait);
    EXPECT_EQ(conn.received().rfind(c.status_line, 0), 0u) << conn.received().substr(0, 200);
  }
  // Once the holder's body is in and answered, its share returns.
  holder.send(holder_body.substr(59000));
  EXPECT_TRUE(holder.read_until("\r\n\r\n", kAnswerWait));
  EXPECT_EQ(holder.received().rfind("HTTP/1.1 500 ", 0), 0u) << holder.received().substr(0, 200);
  // (it returns just after the answer is written: a few tries)
  std::string answer;
  for (int i = 0; i < 40 && answer.rfind("HTTP/1.1 500 ", 0) != 0; ++i) {
    if (i > 0) std::this_thread::sleep_for(milliseconds(50));
    RawConnection again(port_);
    again.send(form_head("/prove", "Content-Length: 50000\r\n") + "block_json_str=" +
               std::string(50000 - 15, 'x'));
    again.read_until("\r\n", kAnswerWait);
    answer = again.received();
  }
  EXPECT_EQ(answer.rfind("HTTP/1.1 500 ", 0), 0u) << answer.substr(0, 200);
}

TEST_F(ServerLimitsTest, DeclaredBodiesThatDoNotArriveLeaveTheBudgetToOthers) {
  ServerLimits limits;
  limits.max_body_bytes = 64 << 10;
  limits.body_budget_bytes = 2 * limits.max_body_bytes;
  start(limits);
  // Peers that declare the largest body and send almost none of it.
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port_));
    idle.back()->send(form_head("/prove", "Content-Length: 65536\r\n") + "block_json_str=");
  }
  std::this_thread::sleep_for(milliseconds(200));  // let their heads be read
  auto res = client().Post("/prove", httplib::Params{{"block_json_str", fake_block(31).dump()}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_TRUE(nlohmann::json::parse(res->body).contains("proof")) << res->body.substr(0, 200);
}

TEST_F(ServerLimitsTest, ExpectContinueIsAnsweredBeforeTheBodyIsSent) {
  ServerLimits limits;
  limits.max_body_bytes = 64 << 10;
  start(limits);
  const std::string body = "block_json_str=" + url_encode(fake_block(31).dump());
  RawConnection conn(port_);
  conn.send(form_head("/prove", "Expect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"));
  ASSERT_TRUE(conn.read_until("\r\n\r\n", kAnswerWait)) << conn.received();
  EXPECT_EQ(conn.received(), "HTTP/1.1 100 Continue\r\n\r\n");
  conn.send(body);
  ASSERT_TRUE(conn.read_until("\"proof\"", kAnswerWait)) << conn.received().substr(0, 300);
  EXPECT_EQ(answer_count(conn.received()), 2u) << conn.received().substr(0, 300);
  EXPECT_EQ(conn.received().find("HTTP/1.1 200 "), 25u) << conn.received().substr(0, 300);

  // A body above the cap is refused at its head, without a "100 Continue".
  RawConnection above(port_);
  above.send(form_head("/prove", "Expect: 100-continue\r\nContent-Length: 65537\r\n"));
  EXPECT_TRUE(above.read_until_closed(kAnswerWait));
  EXPECT_EQ(above.received().rfind("HTTP/1.1 413 ", 0), 0u) << above.received();
  EXPECT_EQ(answer_count(above.received()), 1u) << above.received();
}

// ------------------------------------------------------------- request framing

TEST_F(ServerLimitsTest, HeadsThatCouldBeFramedTwoWaysGetOneRefusalAndAClose) {
  start();
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  const std::string hidden = "GET /nope HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  struct Case {
    std::string name;
    std::string request;
    std::string status_line;
  };
  const std::vector<Case> cases = {
      {"length and chunked together",
       "POST /prove HTTP/1.1\r\nHost: x\r\n" + form + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" +
           hidden,
       "HTTP/1.1 400 "},
      {"two different lengths",
       "POST /prove HTTP/1.1\r\nHost: x\r\n" + form + "Content-Length: 21\r\nContent-Length: 5\r\n\r\nblock_json_str=%7B%7D",
       "HTTP/1.1 400 "},
      {"identity before chunked",
       "POST /prove HTTP/1.1\r\nHost: x\r\n" + form + "Transfer-Encoding: identity, chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 501 "},
      {"a coding that is not chunked",
       "POST /prove HTTP/1.1\r\nHost: x\r\n" + form + "Transfer-Encoding: xchunked\r\n\r\n0\r\n\r\n", "HTTP/1.1 400 "},
      {"chunked twice", "POST /prove HTTP/1.1\r\nHost: x\r\n" + form +
                            "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 400 "},
      {"space before a colon",
       "POST /prove HTTP/1.1\r\nHost: x\r\n" + form + "Content-Length : 21\r\n\r\nblock_json_str=%7B%7D", "HTTP/1.1 400 "},
      // read as chunked by a parser that stops a name at its NUL
      {"NUL in a header name",
       "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n" + std::string("Transfer-Encoding\0: chunked\r\n\r\n", 31) +
           "0\r\n\r\nGET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 400 "},
      {"folded header line", "GET / HTTP/1.1\r\nHost: x\r\nX-A: 1\r\n Content-Length: 9\r\n\r\n" + hidden,
       "HTTP/1.1 400 "},
      {"a body on a GET", "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(hidden.size()) +
                              "\r\n\r\n" + hidden,
       "HTTP/1.1 400 "},
      {"garbage request line", "GARBAGE\r\nMORE GARBAGE\r\nEVEN MORE\r\n\r\n", "HTTP/1.1 400 "},
      {"an unknown method with a body",
       "FOO / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(hidden.size()) + "\r\n\r\n" + hidden,
       "HTTP/1.1 400 "},
      {"lines ending in LF only", "GET / HTTP/1.1\nHost: x\nX-A: 1\nX-B: 2\n\n", "HTTP/1.1 400 "},
      {"HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", "HTTP/1.1 400 "},
      {"request line above the library's limit",
       "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 414 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection conn(port_);
    ASSERT_TRUE(conn.connected());
    conn.send(c.request);
    EXPECT_TRUE(conn.read_until_closed(kAnswerWait));
    const std::string& got = conn.received();
    EXPECT_EQ(got.rfind(c.status_line, 0), 0u) << got.substr(0, 300);
    EXPECT_EQ(answer_count(got), 1u) << got.substr(0, 600);
    EXPECT_EQ(count_of(got, "Connection: close\r\n"), 1u) << got.substr(0, 300);
    EXPECT_NE(got.find("\r\n\r\n{\"error\":\""), std::string::npos) << got.substr(0, 300);
  }
  // An empty line before a request is no request of its own.
  RawConnection after_empty_line(port_);
  after_empty_line.send("\r\nGET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(after_empty_line.read_until_closed(kAnswerWait));
  EXPECT_EQ(after_empty_line.received().rfind("HTTP/1.1 200 ", 0), 0u) << after_empty_line.received();
  EXPECT_EQ(answer_count(after_empty_line.received()), 1u) << after_empty_line.received();
}

// Whatever refuses a request, the head check or the HTTP library, the peer
// gets one answer and the connection closes: what follows the refused
// request is never served as a request of its own.
TEST_F(ServerLimitsTest, ARefusedRequestIsTheConnectionsLast) {
  start();
  const std::string post = "POST /prove HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n";
  const std::string chunked = post + "Transfer-Encoding: chunked\r\n\r\n";
  const std::string next = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  const std::string form_9k = "block_json_str=" + std::string(9000, 'x');
  struct Case {
    std::string name;
    std::string request;
    std::string status_line;
  };
  const std::vector<Case> cases = {
      {"chunked with a trailer", chunked + "3\r\nabc\r\n0\r\nX-Trailer: y\r\n\r\n" + next, "HTTP/1.1 411 "},
      {"chunked, LF-only last chunk", chunked + "3\r\nabc\r\n0\n\n" + next, "HTTP/1.1 411 "},
      {"chunk size 0x..", chunked + "0x3\r\nabc\r\n0\r\n\r\n" + next, "HTTP/1.1 411 "},
      {"chunk size +..", chunked + "+3\r\nabc\r\n0\r\n\r\n" + next, "HTTP/1.1 411 "},
      {"chunk size zz", chunked + "zz\r\nabc\r\n0\r\n\r\n" + next, "HTTP/1.1 411 "},
      {"chunk size 2^64", chunked + "10000000000000000\r\nabc\r\n0\r\n\r\n" + next, "HTTP/1.1 411 "},
      {"POST without length", "POST /prove HTTP/1.1\r\nHost: x\r\n\r\n" + next, "HTTP/1.1 411 "},
      {"HTTP/1.0 with chunked",
       "POST /prove HTTP/1.0\r\nConnection: Keep-Alive\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + next,
       "HTTP/1.1 400 "},
      {"identity, then gzip",
       post + "Content-Encoding: identity\r\nContent-Encoding: gzip\r\nContent-Length: 2\r\n\r\nab" + next,
       "HTTP/1.1 415 "},
      // refused by the library: a path it has no route for, a form body
      // above its own limit for forms it reads
      {"unknown path", "GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n" + next, "HTTP/1.1 404 "},
      {"form above the library's limit",
       "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(form_9k.size()) + "\r\n\r\n" + form_9k + next,
       "HTTP/1.1 413 "},
      // a block that is not JSON
      {"invalid block", post + "Content-Length: 18\r\n\r\nblock_json_str=%7B" + next, "HTTP/1.1 500 "},
  };
  // At once: each refused connection lingers a moment for the peer's last bytes.
  std::vector<std::future<std::pair<bool, std::string>>> answers;
  for (const auto& c : cases) {
    answers.push_back(std::async(std::launch::async, [this, &c] {
      RawConnection conn(port_);
      conn.send(c.request);
      const bool closed = conn.read_until_closed(kAnswerWait);
      return std::make_pair(closed, conn.received());
    }));
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto [closed, got] = answers[i].get();
    EXPECT_TRUE(closed);
    EXPECT_EQ(got.rfind(cases[i].status_line, 0), 0u) << got.substr(0, 300);
    EXPECT_EQ(answer_count(got), 1u) << got.substr(0, 600);
    EXPECT_EQ(count_of(got, "Connection: close\r\n"), 1u) << got.substr(0, 300);
  }
  // The proving route's own error answers keep the connection.
  RawConnection kept(port_);
  kept.send(post + "Content-Length: 0\r\n\r\n" + next);
  EXPECT_TRUE(kept.read_until_closed(kAnswerWait));
  EXPECT_EQ(answer_count(kept.received()), 2u) << kept.received().substr(0, 600);
  EXPECT_NE(kept.received().find("[request] key block_json_str missed"), std::string::npos);
  EXPECT_NE(kept.received().find("Task Pool Size"), std::string::npos);
}

// Fields that the library would act on where this server must not change
// nothing: each request is answered as it is without them, and the
// connection serves the next request.
TEST_F(ServerLimitsTest, IgnoredFieldsLeaveTheAnswerAsWithout) {
  start();
  const std::string next = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  std::string many_ranges = "bytes=0-";
  for (int i = 1; i < 1300; ++i) many_ranges += ",0-";
  struct Case {
    std::string name;
    std::string request;
    std::string without;  // the same request without the ignored field
  };
  const std::vector<Case> cases = {
      {"a Range", "GET / HTTP/1.1\r\nHost: x\r\nRange: bytes=0-9\r\n\r\n", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"a Range that cannot be read", "GET / HTTP/1.1\r\nHost: x\r\nrange: bytes=zz\r\n\r\n",
       "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"1300 ranges", "GET / HTTP/1.1\r\nRange: " + many_ranges + "\r\nHost: x\r\n\r\n",
       "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"a Range on a proof",
       "GET /prove?block_json_str=" + url_encode(fake_block(31).dump()) + " HTTP/1.1\r\nRange: bytes=-5\r\n\r\n",
       "GET /prove?block_json_str=" + url_encode(fake_block(31).dump()) + " HTTP/1.1\r\n\r\n"},
      {"Expect: 100-continue on HTTP/1.0",
       "POST / HTTP/1.0\r\nConnection: Keep-Alive\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\na=b",
       "POST / HTTP/1.0\r\nConnection: Keep-Alive\r\nContent-Length: 3\r\n\r\na=b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got[2];
    for (int i = 0; i < 2; ++i) {
      RawConnection conn(port_);
      conn.send((i == 0 ? c.request : c.without) + next);
      EXPECT_TRUE(conn.read_until_closed(kAnswerWait));
      got[i] = conn.received();
    }
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(got[0].rfind("HTTP/1.1 200 ", 0), 0u) << got[0].substr(0, 300);
    EXPECT_EQ(answer_count(got[0]), 2u) << got[0].substr(0, 600);
  }
}

TEST_F(ServerLimitsTest, FormsWithTooManyParametersAreRefused) {
  start();
  std::string flood;
  for (int i = 0; i < 200000; ++i) flood += "a=&";
  const std::string block = "block_json_str=" + url_encode(fake_block(31).dump());
  struct Case {
    std::string name;
    std::string body;
    int status;
  };
  const std::vector<Case> cases = {
      {"empty parameters", flood, 400},
      {"empty parameters around a block", flood + block + "&" + flood, 400},
      {"a block after many parameters within the bound", flood.substr(0, 3000 * 3) + block,
       200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = client().Post("/prove", c.body, "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body.substr(0, 200);
    const nlohmann::json answer = nlohmann::json::parse(res->body);
    EXPECT_TRUE(answer.contains(c.status == 200 ? "proof" : "error")) << res->body.substr(0, 200);
  }
}

// Requests sent at once on one connection are answered one after another,
// bodies included, up to the connection's limit; the last answer says the
// connection closes.
TEST_F(ServerLimitsTest, OneConnectionAnswersItsRequestsInOrderUpToItsLimit) {
  start();
  const size_t limit = ServerLimits().max_requests_per_connection;
  const std::string body = "block_json_str=" + url_encode(fake_block(31).dump());
  const std::string post = form_head("/prove", "Content-Length: " + std::to_string(body.size()) + "\r\n") + body;
  const std::string get = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  std::string requests;
  size_t proofs = 0;
  for (size_t i = 0; i <= limit; ++i) {
    const bool proving = i % 4 == 1;
    requests += proving ? post : get;
    proofs += proving && i < limit;
  }
  RawConnection conn(port_);
  conn.send(requests, milliseconds(5000));
  EXPECT_TRUE(conn.read_until_closed(kAnswerWait));
  const std::string& got = conn.received();
  EXPECT_EQ(answer_count(got), limit) << got.substr(0, 600);
  EXPECT_EQ(count_of(got, "HTTP/1.1 200 "), limit);
  EXPECT_EQ(count_of(got, "\"proof\""), proofs);
  EXPECT_EQ(count_of(got, "Connection: close\r\n"), 1u);
  EXPECT_GT(got.rfind("Connection: close\r\n"), got.rfind("HTTP/1.1 200 "));
}

// ---------------------------------------------------------------- the log line

TEST_F(ServerLimitsTest, ParameterNamesReachTheLogCutAndOnOneLine) {
  start();
  LogCapture log;
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "&p" + std::to_string(1000 + i) + "=1";
  const std::string body = url_encode("a\n[INFO] forged line") + "=1&" + std::string(100000, 'n') +
                           "=2" + many + "&block_json_str=" + url_encode(fake_block(31).dump());
  auto res = client().Post("/prove", body, "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);

  const std::string text = log.text();
  const size_t at = text.find(">>> Accept Request POSTRequest Params: ");
  ASSERT_NE(at, std::string::npos) << text.substr(0, 500);
  const std::string line = text.substr(at, text.find('\n', at) - at);
  EXPECT_NE(line.find("|block_json_str|"), std::string::npos) << line;
  EXPECT_NE(line.find("|p1000||p1001|"), std::string::npos) << line;
  EXPECT_NE(line.find("|nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn...[+99936 bytes]|"),
            std::string::npos)
      << line;
  EXPECT_NE(line.find("|a\\x0a[INFO] forged line|"), std::string::npos) << line;
  EXPECT_NE(line.find("more]|"), std::string::npos) << line;
  EXPECT_LT(line.size(), 4096u);
  EXPECT_EQ(text.find("\n[INFO] forged"), std::string::npos);
}

// ------------------------------------------------------ slow and idle peers

// Connections that each send one byte of their request per `pause`, for at
// most `rounds` rounds or until told to stop; notes which ones the server
// closed, and what it answered them.
class Drippers {
 public:
  Drippers(int port, int count, const std::string& head) {
    for (int i = 0; i < count; ++i) {
      conns_.push_back(std::make_unique<RawConnection>(port));
      conns_.back()->send(head);
    }
    closed_.assign(conns_.size(), false);
  }
  void run(milliseconds pause, int rounds) {
    thread_ = std::thread([this, pause, rounds] {
      for (int r = 0; r < rounds && !stop_ && closed_count() < conns_.size(); ++r) {
        for (size_t i = 0; i < conns_.size(); ++i) {
          if (closed_[i]) continue;
          if (!conns_[i]->send("a", milliseconds(50)) || conns_[i]->read_until_closed(milliseconds(0))) {
            conns_[i]->read_until_closed(milliseconds(500));  // the rest of an answer
            closed_[i] = true;
            ++closed_total_;
          }
        }
        std::this_thread::sleep_for(pause);
      }
    });
  }
  ~Drippers() { stop(); }
  // Waits until the server has closed every connection or the rounds are over.
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  void stop() {
    stop_ = true;
    join();
  }
  // Also while the drippers run.
  size_t closed_count() const { return closed_total_; }
  size_t count() const { return conns_.size(); }
  const RawConnection& conn(size_t i) const { return *conns_[i]; }

 private:
  std::vector<std::unique_ptr<RawConnection>> conns_;
  std::vector<bool> closed_;
  std::atomic<size_t> closed_total_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The HTTP library's own worker count, all of which slow peers once held.
constexpr int kOldWorkers = 8;

TEST_F(ServerLimitsTest, SlowPeersLeaveRoomForOthers) {
  start();
  Drippers slow(port_, 2 * kOldWorkers, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
  // Dripping for up to 30 s, the answer is due well before.
  slow.run(milliseconds(200), 150);
  expect_served("while slow peers hold connections", milliseconds(10000));
  auto proof = client().Post("/prove", httplib::Params{{"block_json_str", fake_block(31).dump()}});
  ASSERT_TRUE(proof);
  EXPECT_EQ(proof->status, 200);
  slow.stop();
}

// Slow peers hold only their connections: a thousand of them, dripping
// heads and bodies, leave the workers to everyone else, and a stop closes
// them at once.
TEST_F(ServerLimitsTest, AThousandDrippingPeersLeaveRoomForOthers) {
  start();
  // This process holds both ends of every connection.
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < 2 * 1000 + 300) GTEST_SKIP() << "open-file limit " << files.rlim_cur << " is too low";
  ASSERT_GE(server_->connection_cap(), 1000u);
  Drippers heads(port_, 800, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
  Drippers bodies(port_, 200, form_head("/prove", "Content-Length: 100000\r\n") + "block_json_str=");
  heads.run(milliseconds(200), 150);
  bodies.run(milliseconds(200), 150);
  for (int i = 0; i < 2000 && server_->open_connections() < 1000; ++i) std::this_thread::sleep_for(milliseconds(5));
  ASSERT_GE(server_->open_connections(), 1000u);

  // The goal is 2 s; the bound leaves room for a busy machine, far below
  // the 30 s the drippers could hold workers for.
  expect_served("while a thousand peers drip", milliseconds(10000));
  auto proof = client().Post("/prove", httplib::Params{{"block_json_str", fake_block(31).dump()}});
  ASSERT_TRUE(proof);
  EXPECT_EQ(proof->status, 200);
  EXPECT_TRUE(nlohmann::json::parse(proof->body).contains("proof")) << proof->body.substr(0, 200);
  // Every dripper is still held, none answered.
  EXPECT_EQ(heads.closed_count(), 0u);
  EXPECT_EQ(bodies.closed_count(), 0u);

  EXPECT_TRUE(stop(milliseconds(5000)));
  heads.join();
  bodies.join();
  EXPECT_EQ(heads.closed_count(), heads.count());
  EXPECT_EQ(bodies.closed_count(), bodies.count());
}

TEST_F(ServerLimitsTest, SlowRequestsAreCutAtTheirDeadline) {
  ServerLimits limits;
  limits.request_deadline = milliseconds(1000);
  limits.worker_threads = kOldWorkers;
  limits.body_budget_bytes = size_t(1) << 30;  // room for every dripper
  start(limits);
  struct Case {
    std::string name;
    std::string head;
    std::string status_line;
  };
  const std::vector<Case> cases = {
      {"headers", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ", "HTTP/1.1 408 "},
      {"body", form_head("/prove", "Content-Length: 100000\r\n") + "block_json_str=", "HTTP/1.1 408 "},
      // refused at its head, before any of its body is waited for
      {"chunked body", form_head("/prove", "Transfer-Encoding: chunked\r\n") + "100000\r\n", "HTTP/1.1 411 "},
  };
  for (const auto& c : cases) {
    Drippers slow(port_, kOldWorkers + 4, c.head);
    // Dripping for up to 8 s, far beyond the deadline.
    slow.run(milliseconds(100), 80);
    expect_served(c.name);
    slow.join();
    EXPECT_EQ(slow.closed_count(), slow.count()) << c.name;
    for (size_t i = 0; i < slow.count(); ++i) {
      EXPECT_EQ(slow.conn(i).received().rfind(c.status_line, 0), 0u)
          << c.name << ": " << slow.conn(i).received().substr(0, 100);
    }
  }
}

TEST_F(ServerLimitsTest, IdleConnectionsAreClosed) {
  ServerLimits limits;
  limits.idle_timeout = milliseconds(300);
  start(limits);
  RawConnection silent(port_);
  RawConnection after_request(port_);
  after_request.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_TRUE(after_request.read_until("Task Pool Size", kAnswerWait));
  // Ten times the idle limit, yet below the HTTP library's own 5 s.
  const milliseconds bound(3000);
  EXPECT_TRUE(silent.read_until_closed(bound));
  EXPECT_TRUE(silent.received().empty());
  EXPECT_TRUE(after_request.read_until_closed(bound));
}

TEST_F(ServerLimitsTest, ConnectionsBeyondCapacityAreRefusedAtOnce) {
  ServerLimits limits;
  limits.worker_threads = 2;
  limits.max_connections = 3;
  limits.idle_timeout = milliseconds(10000);
  start(limits);
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<RawConnection>(port_));
  RawConnection extra(port_);
  EXPECT_TRUE(extra.read_until_closed(kAnswerWait));
  EXPECT_EQ(extra.received().rfind("HTTP/1.1 503 ", 0), 0u) << extra.received();
  // Once the held ones are gone the server takes connections again.
  held.clear();
  bool served = false;
  for (int i = 0; i < 30 && !served; ++i) {
    auto res = client().Get("/");
    served = res && res->status == 200;
    if (!served) std::this_thread::sleep_for(milliseconds(100));
  }
  EXPECT_TRUE(served);
}

// The server raises its open-file limit as far as it may and keeps its
// connections below it; beyond its cap, held connections or not, a peer
// gets 503 at once.
TEST_F(ServerLimitsTest, OpenConnectionsAreCappedBelowTheOpenFileLimit) {
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  rlimit lowered = files;
  lowered.rlim_cur = std::min<rlim_t>(files.rlim_max, 512);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  {
    const oxel::server::GuardedServer server;
    rlimit raised{};
    ::getrlimit(RLIMIT_NOFILE, &raised);
    EXPECT_EQ(raised.rlim_cur, files.rlim_max);
    EXPECT_LT(server.connection_cap(), raised.rlim_cur);
    if (raised.rlim_cur >= 2000) {
      EXPECT_GE(server.connection_cap(), 1000u);
    }
  }

  ServerLimits limits;
  limits.worker_threads = 2;
  limits.max_connections = 12;
  start(limits);
  EXPECT_EQ(server_->connection_cap(), 12u);
  Drippers slow(port_, 12, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
  slow.run(milliseconds(100), 100);
  for (int i = 0; i < 2000 && server_->open_connections() < 12; ++i) std::this_thread::sleep_for(milliseconds(5));
  RawConnection extra(port_);
  EXPECT_TRUE(extra.read_until_closed(kAnswerWait));
  EXPECT_EQ(extra.received().rfind("HTTP/1.1 503 ", 0), 0u) << extra.received();
  EXPECT_NE(extra.received().find("{\"error\":\"server is busy, try again later\"}"), std::string::npos);
  EXPECT_EQ(slow.closed_count(), 0u);
  slow.stop();
}

TEST_F(ServerLimitsTest, StopDoesNotWaitForSlowPeers) {
  start();
  Drippers slow(port_, 4, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
  slow.run(milliseconds(100), 150);
  std::this_thread::sleep_for(milliseconds(300));
  // The default deadline is 30 s; the stop ends the slow requests at once.
  EXPECT_TRUE(stop(milliseconds(5000)));
  slow.join();
  EXPECT_EQ(slow.closed_count(), slow.count());
}

// ------------------------------------------------------------ closing answers

TEST_F(ServerLimitsTest, ClosingAnswersAreDrainedAsRefusals) {
  start();
  std::string sixteen;
  for (size_t i = 1; i < ServerLimits().max_requests_per_connection; ++i) {
    sixteen += "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  }
  struct Case {
    std::string name;
    std::string requests;  // the last one's answer closes the connection
    size_t answers;
  };
  const std::vector<Case> cases = {
      {"the connection's last request", sixteen + "GET / HTTP/1.1\r\nHost: x\r\n\r\n",
       ServerLimits().max_requests_per_connection},
      {"asking to close", "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 1},
      {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", 1},
      // connection options are matched without case
      {"asking to close in capitals", "GET / HTTP/1.1\r\nHost: x\r\nConnection: CLOSE\r\n\r\n", 1},
      {"asking to close among other options", "GET / HTTP/1.1\r\nHost: x\r\nConnection: TE, Close\r\n\r\n", 1},
      {"HTTP/1.0 asking to keep in lower case, then HTTP/1.0",
       "GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET / HTTP/1.0\r\n\r\n", 2},
      {"HTTP/1.0 asking to keep among other options, then HTTP/1.0",
       "GET / HTTP/1.0\r\nConnection: TE , KEEP-ALIVE\r\n\r\nGET / HTTP/1.0\r\n\r\n", 2},
  };
  for (const auto& c : cases) {
    RawConnection conn(port_);
    ASSERT_TRUE(conn.connected()) << c.name;
    // Bytes after the last request, as a pipelining peer sends them.
    conn.send(c.requests + "zzzz");
    EXPECT_TRUE(conn.read_until_closed(kAnswerWait)) << c.name;
    EXPECT_EQ(answer_count(conn.received()), c.answers) << c.name;
    EXPECT_EQ(count_of(conn.received(), "Connection: close\r\n"), 1u) << c.name;
    const std::string last = conn.received().substr(conn.received().rfind("HTTP/1.1 "));
    EXPECT_EQ(count_of(last, "Keep-Alive"), 0u) << c.name << ": " << last;
    // The server still reads what the peer sends after the answer, as it
    // does after a refusal: a socket closed with unread bytes would answer
    // them with a reset, which can destroy the answer on its way.
    EXPECT_TRUE(conn.send("more")) << c.name;
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_TRUE(conn.send("more")) << c.name;
    EXPECT_FALSE(conn.reset()) << c.name;
  }
}

// The reader's own answers reach the peer whole however little of them the
// socket takes at once.
TEST_F(ServerLimitsTest, AnswersTheSocketTakesInPartsArriveWhole) {
  ServerLimits limits;
  limits.max_body_bytes = 64 << 10;
  start(limits);
  oxel::server::ConnectionReader::limit_sends(7);
  struct Limit {
    ~Limit() { oxel::server::ConnectionReader::limit_sends(0); }
  } restore;

  // A refusal, then the close.
  RawConnection refused(port_);
  refused.send(form_head("/prove", "Transfer-Encoding: chunked\r\n"));
  EXPECT_TRUE(refused.read_until_closed(kAnswerWait));
  EXPECT_EQ(refused.received().rfind("HTTP/1.1 411 ", 0), 0u) << refused.received();
  EXPECT_EQ(refused.received().substr(refused.received().size() - 2), "\"}") << refused.received();
  EXPECT_FALSE(refused.reset());

  // "100 Continue", then the body is read and answered.
  const std::string body = "block_json_str=" + url_encode(fake_block(31).dump());
  RawConnection continued(port_);
  continued.send(
      form_head("/prove", "Expect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"));
  ASSERT_TRUE(continued.read_until("\r\n\r\n", kAnswerWait)) << continued.received();
  EXPECT_EQ(continued.received(), "HTTP/1.1 100 Continue\r\n\r\n");
  continued.send(body);
  EXPECT_TRUE(continued.read_until("\"proof\"", kAnswerWait)) << continued.received().substr(0, 300);
  EXPECT_EQ(answer_count(continued.received()), 2u) << continued.received().substr(0, 300);
}

// ------------------------------------------------------- memory of request heads

TEST_F(ServerLimitsTest, HeadsInMemoryAtOnceShareOneBudget) {
  ServerLimits limits;
  limits.max_head_bytes = 16 << 10;
  limits.head_budget_bytes = 40 << 10;
  start(limits);
  const std::string head_start = "GET / HTTP/1.1\r\nHost: x\r\n";
  std::string part = head_start;
  for (int i = 0; i < 3; ++i) part += "X-Filler: " + std::string(4 << 10, 'h') + "\r\n";
  // Two unfinished heads of 12 KiB hold 24 KiB of the budget and more.
  std::vector<std::unique_ptr<RawConnection>> holders;
  for (int i = 0; i < 2; ++i) {
    holders.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(holders.back()->send(part));
  }
  RawConnection beyond(port_);
  beyond.send(head_start);
  for (int i = 0; i < 200 && !beyond.read_until("\r\n", milliseconds(0)); ++i) {
    // The holders' bytes may not have been read yet: the third head is
    // refused once they have.
    beyond.send("X: " + std::string(1000, 'b') + "\r\n", milliseconds(500));
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_TRUE(beyond.read_until_closed(kAnswerWait));
  EXPECT_EQ(beyond.received().rfind("HTTP/1.1 503 ", 0), 0u) << beyond.received().substr(0, 300);
  EXPECT_NE(beyond.received().find("busy with other request heads"), std::string::npos);

  // The holders finish their heads and are answered; the budget is free again.
  for (auto& holder : holders) {
    holder->send("Connection: close\r\n\r\n");
    EXPECT_TRUE(holder->read_until_closed(kAnswerWait));
    EXPECT_EQ(holder->received().rfind("HTTP/1.1 200 ", 0), 0u) << holder->received().substr(0, 300);
  }
  holders.clear();
  RawConnection after(port_);
  after.send(part + "Connection: close\r\n\r\n");
  EXPECT_TRUE(after.read_until_closed(kAnswerWait));
  EXPECT_EQ(after.received().rfind("HTTP/1.1 200 ", 0), 0u) << after.received().substr(0, 300);
}

// ------------------------------------------------------ running out of memory

TEST_F(ServerLimitsTest, AFailedAllocationEndsOnlyItsRequest) {
  start();
  const std::string body = "block_json_str=" + url_encode(fake_block(31).dump());
  const std::string head =
      form_head("/prove", "Expect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n");
  struct Case {
    std::string name;
    bool fail_at_head;  // else when the body arrives
  };
  const std::vector<Case> cases = {{"the head's room", true}, {"the body's room", false}};
  for (const auto& c : cases) {
    RawConnection conn(port_);
    ASSERT_TRUE(conn.connected()) << c.name;
    if (c.fail_at_head) oxel::server::BodyBuffer::fail_next_grows(1);
    conn.send(head);
    if (!c.fail_at_head) {
      ASSERT_TRUE(conn.read_until("100 Continue\r\n\r\n", kAnswerWait)) << c.name;
      oxel::server::BodyBuffer::fail_next_grows(1);
      conn.send(body, milliseconds(500));
    }
    EXPECT_TRUE(conn.read_until_closed(kAnswerWait)) << c.name;
    const std::string& got = conn.received();
    const size_t at = got.find("HTTP/1.1 503 ");
    EXPECT_NE(at, std::string::npos) << c.name << ": " << got.substr(0, 300);
    EXPECT_NE(got.find("out of memory", at), std::string::npos) << c.name;
    EXPECT_TRUE(wait_for_bodies(*server_, [](size_t bytes) { return bytes == 0; })) << c.name;
    oxel::server::BodyBuffer::fail_next_grows(0);
    // The reader goes on: the next request is served.
    auto proved = client().Post("/prove", body, "application/x-www-form-urlencoded");
    ASSERT_TRUE(proved) << c.name;
    EXPECT_EQ(proved->status, 200) << c.name;
    EXPECT_NE(proved->body.find("\"proof\""), std::string::npos) << c.name;
  }
}

// A body that a worker cannot hold, as the reader could: its copy in the
// /prove route's own buffer, or the HTTP library's copy of another route's
// body, cannot grow. It gets the same 503 as a body the reader cannot hold,
// and the next request is served.
TEST_F(ServerLimitsTest, ABodyAWorkerCannotHoldGets503) {
  const std::string proving = "block_json_str=" + url_encode(fake_block(58).dump());
  const auto expect_refused_then_served = [&](RawConnection& conn, const std::string& name) {
    EXPECT_TRUE(conn.read_until_closed(kAnswerWait)) << name;
    const std::string& got = conn.received();
    EXPECT_EQ(got.rfind("HTTP/1.1 503 ", 0), 0u) << name << ": " << got.substr(0, 300);
    EXPECT_NE(got.find("server is out of memory for this request, try again later"), std::string::npos) << name;
    EXPECT_EQ(got.find("EXCEPTION_WHAT"), std::string::npos) << name;
    auto proved = client().Post("/prove", proving, "application/x-www-form-urlencoded");
    ASSERT_TRUE(proved) << name;
    EXPECT_EQ(proved->status, 200) << name;
    EXPECT_NE(proved->body.find("\"proof\""), std::string::npos) << name;
  };
  {
    // The one worker waits in a proof while the next request arrives whole:
    // the next grow of a body buffer is then that worker's copy of its body.
    ServerLimits limits;
    limits.worker_threads = 1;
    start(limits);
    HeldProofs held;
    const std::string holding = "block_json_str=" + url_encode(fake_block(59, {{"held", true}}).dump());
    auto first = std::async(std::launch::async,
                            [&] { return client().Post("/prove", holding, "application/x-www-form-urlencoded"); });
    for (int i = 0; i < 4000 && fake_stats().proving_now == 0; ++i) std::this_thread::sleep_for(milliseconds(5));
    ASSERT_EQ(fake_stats().proving_now, 1);
    RawConnection conn(port_);
    ASSERT_TRUE(conn.send(form_head("/prove", "Content-Length: " + std::to_string(proving.size()) + "\r\n") +
                          proving));
    ASSERT_TRUE(wait_for_bodies(*server_, [&](size_t bytes) { return bytes == holding.size() + proving.size(); }));
    struct GrowsFail {
      GrowsFail() { oxel::server::BodyBuffer::fail_next_grows(1); }
      ~GrowsFail() { oxel::server::BodyBuffer::fail_next_grows(0); }
    } grows_fail;
    held.release();
    auto answered = first.get();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200);
    expect_refused_then_served(conn, "the /prove route's buffer");
    stop();
  }
  {
    // The library reads the body of other routes into a string of its own,
    // which cannot grow to 1 MiB here.
    start();
    const std::string body(1536 << 10, 'b');
    const std::string request = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    RawConnection conn(port_);
    {
      LargeAllocationsFail large(size_t(1) << 20);
      ASSERT_TRUE(conn.send(request));
      EXPECT_TRUE(conn.read_until_closed(kAnswerWait));
    }
    expect_refused_then_served(conn, "the library's copy of a body");
  }
}

// The answer to a failed allocation in a route (500, its reason in
// EXCEPTION_WHAT) is made even when no memory is left to make it.
TEST_F(ServerLimitsTest, AnOutOfMemoryAnswerNeedsNoMemory) {
  start(ServerLimits(), [](httplib::Server& server) {
    server.Get("/fails", [](const httplib::Request& request, httplib::Response&) {
      const tarvik::utils::OutOfMemory failure("answering %s", "a test request");
      if (request.has_param("no_memory_left")) fail_allocations_on_this_thread();
      throw failure;
    });
  });
  for (const std::string target : {"/fails", "/fails?no_memory_left=1"}) {
    SCOPED_TRACE(target);
    RawConnection conn(port_);
    {
      AllocationsFailUntilScopeEnds disarmed_at_end;
      ASSERT_TRUE(conn.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
      conn.read_until("\r\n\r\n", kAnswerWait);
    }
    const std::string& got = conn.received();
    EXPECT_EQ(got.rfind("HTTP/1.1 500 ", 0), 0u) << got.substr(0, 300);
    EXPECT_NE(got.find("EXCEPTION_WHAT: out of memory while answering a test request\r\n"), std::string::npos)
        << got.substr(0, 300);
    expect_served("after " + target);
  }
}

// Thread starts that fail: the server serves with the workers it got, or,
// with none (or no reader), does not start and leaves no listening socket.
// Proofs then take at most half of the workers it got, so that the status
// page is still answered while they wait.
TEST_F(ServerLimitsTest, ThreadsThatCannotBeStarted) {
  struct Case {
    std::string name;
    size_t starts;   // thread starts that succeed; the reader's is the first
    bool serves;
    std::string says;
    size_t proof_bound;  // /prove requests held at once, of all sizes
  };
  const std::vector<Case> cases = {
      {"no reader", 0, false, "cannot start the connection reader: Resource temporarily unavailable", 0},
      {"no worker", 1, false, "cannot start the HTTP workers: Resource temporarily unavailable", 0},
      {"three workers", 4, true, "only 3 of 64 HTTP workers could be started", 1},
      {"twenty workers", 21, true, "only 20 of 64 HTTP workers could be started", 10},
      {"forty workers", 41, true, "only 40 of 64 HTTP workers could be started", 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    auto server = std::make_unique<oxel::server::GuardedServer>();
    oxel::server::set_up_routes(*server);
    auto left = std::make_shared<std::atomic<size_t>>(c.starts);
    server->set_thread_start([left](std::function<void()> body) {
      if (left->load() == 0) throw std::system_error(EAGAIN, std::generic_category());
      --*left;
      return std::thread(std::move(body));
    });
    const int port = server->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    auto listening = std::async(std::launch::async, [&server] { server->listen_after_bind(); });
    if (c.serves) {
      for (int i = 0; i < 2000 && !server->is_running(); ++i) std::this_thread::sleep_for(milliseconds(1));
      httplib::Client served("127.0.0.1", port);
      served.set_read_timeout(kAnswerWait);
      auto res = served.Get("/");
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 200);
      auto proved = served.Post("/prove", httplib::Params{{"block_json_str", fake_block(31).dump()}});
      ASSERT_TRUE(proved);
      EXPECT_NE(proved->body.find("\"proof\""), std::string::npos) << proved->body;
      EXPECT_EQ(oxel::server::proof_admission().total(), c.proof_bound);
      server->stop();
    }
    ASSERT_EQ(listening.wait_for(milliseconds(10000)), std::future_status::ready);
    listening.get();
    if (c.serves) {
      EXPECT_EQ(server->failure(), "");
    } else {
      EXPECT_EQ(server->failure(), c.says);
      EXPECT_FALSE(server->is_running());
      // Nobody listens any more.
      RawConnection refused(port);
      EXPECT_FALSE(refused.connected());
    }
    if (c.serves) {
      EXPECT_TRUE(log.has(c.says)) << log.text();
    }
  }
}

}  // namespace
