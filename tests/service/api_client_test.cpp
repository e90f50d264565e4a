// The node-server client against a fake node server on loopback.
#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dripping_server.hpp"
#include "fake_node_server.hpp"
#include "flooding_server.hpp"
#include "lib_utils/tarvik/utils/json_parse.hpp"
#include "prover/api_client.hpp"
#include "service_test_util.hpp"

namespace {

using oxel::ApiClient;
using oxel::ProverJob;
using oxel_test::FakeNodeServer;
using Failure = FakeNodeServer::Failure;

struct JobsOutcome {
  bool ok = false;
  std::string error;
  std::vector<ProverJob> jobs;
};

JobsOutcome get_jobs(ApiClient& client) {
  JobsOutcome out;
  Err err;
  out.ok = client.get_jobs({"proverQ", 8, 1})(err, out.jobs);
  out.error = err.message;
  return out;
}

TEST(ApiClient, GetJobsSendsCompactSortedBody) {
  FakeNodeServer node;
  ApiClient client(node.url());
  JobsOutcome out = get_jobs(client);
  ASSERT_TRUE(out.ok);
  EXPECT_TRUE(out.jobs.empty());
  auto requests = node.requests("/get_jobs");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body,
            R"({"preferred_block_number":1,"preferred_block_size":8,"prover_name":"proverQ"})");
  EXPECT_EQ(requests[0].content_type, "application/json");
}

TEST(ApiClient, JobListsThatAreRead) {
  const nlohmann::json block = {{"tx_witness", nlohmann::json::array({1, 2})}, {"timestamp", 5}};
  struct Case {
    std::string answer;
    size_t jobs;
  } cases[] = {
      {"[]", 0},
      {"null", 0},
      {nlohmann::json::array({{{"id", 7}, {"size", 8}, {"witness", block.dump()}, {"x", 1}}}).dump(), 1},
      // members no reader reads, of every kind, beside real ones
      {R"([{"meta":{"a":[1,{"b":null}],"c":"d"},"id":1,"size":8,"witness":"{}","n":1.5,"t":true},)"
       R"({"id":2,"size":8,"witness":"{}","note":"text","list":[[],{}]}])",
       2},
      // an object's member values count like array elements
      {nlohmann::json({{"a", {{"id", 1}, {"size", 8}, {"witness", "{}"}}},
                       {"b", {{"id", 2}, {"size", 32}, {"witness", "{}"}}}})
           .dump(),
       2},
  };
  for (const auto& c : cases) {
    FakeNodeServer node;
    node.queue_jobs(c.answer);
    ApiClient client(node.url());
    JobsOutcome out = get_jobs(client);
    ASSERT_TRUE(out.ok) << c.answer;
    EXPECT_EQ(out.jobs.size(), c.jobs) << c.answer;
  }
  FakeNodeServer node;
  node.queue_job(7, 8, block);
  ApiClient client(node.url());
  JobsOutcome out = get_jobs(client);
  ASSERT_EQ(out.jobs.size(), 1u);
  EXPECT_EQ(out.jobs[0].id, 7);
  EXPECT_EQ(out.jobs[0].size, 8u);
  EXPECT_EQ(*out.jobs[0].witness, block);
}

// A job whose id or size is not an integer of its field's range is dropped
// alone, with a warning; the jobs beside it are still read.
TEST(ApiClient, JobsWithIdsOrSizesOutOfRangeAreSkipped) {
  const nlohmann::json good = {{"id", 9}, {"size", 8}, {"witness", "{}"}};
  struct Case {
    nlohmann::json job;
    std::string warning;
  } cases[] = {
      {{{"id", 4294967301LL}, {"size", 8}, {"witness", "{}"}}, "skipped: id 4294967301 "},
      {{{"id", 1.9}, {"size", 8}, {"witness", "{}"}}, "skipped: id 1.9 "},
      {{{"id", 5.0}, {"size", 8}, {"witness", "{}"}}, "skipped: id 5.0 "},
      {{{"id", -3}, {"size", 8}, {"witness", "{}"}}, "skipped: id -3 "},
      {{{"id", 2147483648LL}, {"size", 8}, {"witness", "{}"}}, "skipped: id 2147483648 "},
      {{{"id", "5"}, {"size", 8}, {"witness", "{}"}}, "skipped: id \"5\" "},
      {{{"id", true}, {"size", 8}, {"witness", "{}"}}, "skipped: id true "},
      {{{"id", nullptr}, {"size", 8}, {"witness", "{}"}}, "skipped: id null "},
      {{{"size", 8}, {"witness", "{}"}}, "skipped: no id"},
      {{{"id", 1}, {"size", 4294967304LL}, {"witness", "{}"}}, "1 skipped: size 4294967304 "},
      {{{"id", 1}, {"size", 8.5}, {"witness", "{}"}}, "1 skipped: size 8.5 "},
      {{{"id", 1}, {"size", -8}, {"witness", "{}"}}, "1 skipped: size -8 "},
      {{{"id", 1}, {"size", "8"}, {"witness", "{}"}}, "1 skipped: size \"8\" "},
      {{{"id", 1}, {"witness", "{}"}}, "1 skipped: no size"},
      {{{"id", 12}, {"size", 8.0}, {"witness", "{}"}}, "12 skipped: size 8.0 "},
      {{{"id", 12}, {"size", nullptr}, {"witness", "{}"}}, "12 skipped: size null "},
      // a bad id wins over a bad witness: the job is dropped, not the answer
      {{{"id", -1}, {"size", 8}, {"witness", "{not json"}}, "skipped: id -1 "},
      // a long id is cut in the log line, control characters escaped
      {{{"id", std::string(5000, 'x') + "\n"}, {"size", 8}, {"witness", "{}"}}, "skipped: id \"xxx"},
  };
  for (const auto& c : cases) {
    FakeNodeServer node;
    node.queue_jobs(nlohmann::json::array({c.job, good}).dump());
    ApiClient client(node.url());
    oxel_test::LogCapture log;
    JobsOutcome out = get_jobs(client);
    ASSERT_TRUE(out.ok) << c.job;
    ASSERT_EQ(out.jobs.size(), 1u) << c.job;
    EXPECT_EQ(out.jobs[0].id, 9);
    const std::string text = log.text();
    EXPECT_NE(text.find("WARNING"), std::string::npos) << text;
    EXPECT_NE(text.find("Job " + c.warning), std::string::npos) << text;
    EXPECT_NE(text.find(node.url()), std::string::npos) << text;
    EXPECT_LT(text.size(), 400u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
  // The ends of the ranges are jobs like any other.
  std::vector<ProverJob> jobs;
  oxel::from_json(nlohmann::json::array({{{"id", 0}, {"size", 0}, {"witness", "{}"}},
                                         {{"id", 2147483647}, {"size", 4294967295LL}, {"witness", "{}"}}}),
                  jobs);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].id, 0);
  EXPECT_EQ(jobs[1].id, 2147483647);
  EXPECT_EQ(jobs[1].size, 4294967295u);
}

TEST(ApiClient, SingleJobRecordRefusesIdsOutOfRange) {
  oxel::ProverInputResponse response;
  oxel::from_json(nlohmann::json{{"job_id", 3}, {"block_size", 8}, {"j_witness_block", "[1]"}}, response);
  EXPECT_EQ(response.job_id, 3);
  EXPECT_EQ(*response.witness, nlohmann::json::array({1}));
  for (const nlohmann::json& bad : {nlohmann::json{{"job_id", 4294967299LL}, {"block_size", 8}},
                                    nlohmann::json{{"job_id", 1.9}, {"block_size", 8}},
                                    nlohmann::json{{"job_id", 3}, {"block_size", -8}}}) {
    nlohmann::json single = bad;
    single["j_witness_block"] = "[1]";
    EXPECT_THROW(oxel::from_json(single, response), std::invalid_argument) << bad;
  }
}

// A list is read into only what the client reads: members of a job other
// than its id, size and witness are passed over, never stored, and no key
// given twice inside them costs the job.
TEST(ApiClient, UnknownMembersOfJobsArePassedOver) {
  const std::string witness = R"("{\"tx_witness\": [1]}")";
  struct Case {
    std::string answer;
    std::string kept;
  } cases[] = {
      {R"([{"id":1,"meta":{"k":[1,2,{"z":3}]},"size":8,"witness":)" + witness + R"(,"x":"y"}])",
       R"([{"id":1,"size":8,"witness":)" + witness + "}]"},
      {R"({"a":{"id":1,"size":8,"witness":"{}","z":[{}]},"b":{"id":2,"extra":{"k":1,"k":2}}})",
       R"({"a":{"id":1,"size":8,"witness":"{}"},"b":{"id":2}})"},
      // what is no job is kept whole, for the reader to refuse
      {R"([5,[{"z":1}],{"z":1}])", R"([5,[{"z":1}],{}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    std::vector<tarvik::utils::JsonFault> faults;
    EXPECT_EQ(*oxel::parse_job_list(c.answer, faults), nlohmann::json::parse(c.kept));
    EXPECT_TRUE(faults.empty());
  }
  FakeNodeServer node;
  node.queue_jobs(R"([{"id":3,"size":8,"witness":"[1]","extra":{"k":1,"k":2}},)"
                  R"({"id":4,"size":8,"extra":{"k":1,"k":2},"witness":"[2]"}])");
  ApiClient client(node.url());
  oxel_test::LogCapture log;
  JobsOutcome out = get_jobs(client);
  ASSERT_TRUE(out.ok);
  ASSERT_EQ(out.jobs.size(), 2u) << log.text();
  EXPECT_EQ(*out.jobs[0].witness, nlohmann::json::array({1}));
  EXPECT_EQ(*out.jobs[1].witness, nlohmann::json::array({2}));
  EXPECT_EQ(log.text(), "");
}

// A list holding more values than any real one is refused as a whole, as
// soon as the value past the bound is met, whatever its values are and
// whether they are read or passed over; the bound itself is read.
TEST(ApiClient, JobListsPastTheirBoundAreRefused) {
  const size_t bound = oxel::kMaxJobListValues;
  const auto repeated = [](const std::string& head, const std::string& value, size_t count,
                           const std::string& tail) {
    std::string text = head;
    text.reserve(head.size() + count * (value.size() + 1) + tail.size());
    for (size_t i = 0; i < count; ++i) text += (i == 0 ? "" : ",") + value;
    return text + tail;
  };
  std::string members = "{";
  for (size_t i = 0; i <= bound; ++i) members += (i == 0 ? "\"j" : ",\"j") + std::to_string(i) + "\":{}";
  members += "}";
  const std::string job = R"([{"id":1,"size":8,"witness":"[1]","z":[)";
  const std::string refused[] = {
      repeated("[", "{}", 2 * bound, "]"),
      repeated("[", "{}", 2 * bound, ",x"),  // cut off, a syntax error after the bound
      repeated("[", "true", 2 * bound, "]"),
      repeated("[", "1", 2 * bound, "]"),
      members,
      // values of a member passed over count too: one past the bound
      repeated(job, "0", bound - 5, "]}]"),
  };
  for (const auto& answer : refused) {
    SCOPED_TRACE(answer.substr(0, 40) + "... " + std::to_string(answer.size()) + " bytes");
    FakeNodeServer node;
    node.queue_jobs(answer);
    ApiClient client(node.url());
    oxel_test::LogCapture log;
    try {
      get_jobs(client);
      ADD_FAILURE() << "read";
    } catch (const tarvik::utils::JsonTooLarge& e) {
      EXPECT_EQ(std::string(e.what()), "a job list holds more than " + std::to_string(bound) + " JSON values");
    }
    EXPECT_EQ(log.text(), "");
  }
  // At the bound: the list, the job and its 3 members and "z" with what it holds.
  FakeNodeServer node;
  node.queue_jobs(repeated(job, "0", bound - 6, "]}]"));
  ApiClient client(node.url());
  JobsOutcome out = get_jobs(client);
  ASSERT_TRUE(out.ok);
  ASSERT_EQ(out.jobs.size(), 1u);
  EXPECT_EQ(*out.jobs[0].witness, nlohmann::json::array({1}));
}

// One bad job is dropped alone, with a warning naming its id; the jobs beside
// it (before or after) are read. Nesting deeper than any block needs is
// refused while the answer is parsed, so the deep value is never built.
TEST(ApiClient, BadJobsAreSkippedAloneWithTheirIds) {
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  const std::string good = R"({"id": 10, "size": 8, "witness": "{\"tx_witness\": [1]}"})";
  struct Case {
    std::string job;      // JSON text of job 11
    std::string warning;  // what the log line says after "Job "
  } cases[] = {
      {R"({"id": 11, "size": 8, "witness": )" + deep + "}",
       "11 skipped: witness: JSON nested deeper than 64 levels"},
      {R"({"id": 11, "size": 8, "witness": ")" + deep + "\"}",
       "11 skipped: witness: JSON nested deeper than 64 levels"},
      {R"({"id": 11, "size": 8, "witness": 5})", "11 skipped: witness 5 is no string"},
      {R"({"id": 11, "size": 8, "witness": {"a": 1}})", "11 skipped: witness {\"a\":1} is no string"},
      {R"({"id": 11, "size": 8})", "11 skipped: no witness"},
      {R"({"id": 11, "size": 8, "witness": "{not json"})",
       "11 skipped: witness: [json.exception.parse_error"},
      {R"({"id": 11, "size": 8, "witness": "{\"timestamp\": 1, \"timestamp\": 2}"})",
       "11 skipped: witness: duplicate key 'timestamp' at the top level"},
      {R"({"id": 11, "size": 8, "witness": {"a": 1, "a": 2}})",
       "11 skipped: witness: duplicate key 'a' at [1].witness"},
      {R"({"id": 11, "size": 8, "witness": "{}", "extra": )" + deep + "}",
       "11 skipped: extra: JSON nested deeper than 64 levels"},
      {R"({"extra": {"k": )" + deep + R"(}, "id": 11, "size": 8, "witness": "{}"})",
       "11 skipped: extra: JSON nested deeper than 64 levels"},
      // no id to name: the place in the list instead
      {R"({"id": 11, "size": 8, "size": 8, "witness": "{}"})", "skipped: duplicate key 'size' at [1]"},
      {"5", "skipped: a job is no JSON object: 5"},
      {deep, "skipped: JSON nested deeper than 64 levels"},
  };
  for (const auto& c : cases) {
    for (bool bad_first : {false, true}) {
      SCOPED_TRACE(c.job.substr(0, 70) + (bad_first ? ", first" : ", second"));
      const std::string answer =
          bad_first ? "[" + c.job + ", " + good + "]" : "[" + good + ", " + c.job + "]";
      std::string warning = c.warning;
      const size_t place = warning.find("[1]");
      if (bad_first && place != std::string::npos) warning.replace(place, 3, "[0]");
      FakeNodeServer node;
      node.queue_jobs(answer);
      ApiClient client(node.url());
      oxel_test::LogCapture log;
      JobsOutcome out;
      ASSERT_NO_THROW(out = get_jobs(client));
      ASSERT_TRUE(out.ok);
      ASSERT_EQ(out.jobs.size(), 1u);
      EXPECT_EQ(out.jobs[0].id, 10);
      EXPECT_EQ(*out.jobs[0].witness, nlohmann::json({{"tx_witness", {1}}}));
      const std::string text = log.text();
      EXPECT_NE(text.find("WARNING"), std::string::npos) << text;
      EXPECT_NE(text.find("Job " + warning), std::string::npos) << text;
      EXPECT_NE(text.find(node.url()), std::string::npos) << text;
      EXPECT_LT(text.size(), 600u) << text;
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
  }
  // A list read before: the same rules.
  std::vector<ProverJob> jobs;
  oxel::from_json(nlohmann::json::array({{{"id", 1}, {"size", 8}, {"witness", deep}},
                                         {{"id", 2}, {"size", 8}, {"witness", "[1]"}}}),
                  jobs);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].id, 2);
  // A single job record has nothing beside it: its deep witness throws.
  oxel::ProverInputResponse response;
  EXPECT_THROW(oxel::from_json(nlohmann::json{{"job_id", 1}, {"block_size", 8}, {"j_witness_block", deep}},
                               response),
               tarvik::utils::JsonTooDeep);
}

// An answer that is no list of jobs as a whole throws.
TEST(ApiClient, MalformedJobListsThrow) {
  const std::string answers[] = {
      R"(5)",                                                                  // a lone value
      R"([{"id": 1,)",                                                         // body not JSON
      R"([{"id": 1, "size": 8, "witness": "{}"}, )" + std::string(100, '['),  // cut off, deep
      R"({"a": {"id": 1, "size": 8, "witness": "{}"}, "a": {"id": 2}})",      // the list's own keys
  };
  for (const auto& answer : answers) {
    FakeNodeServer node;
    node.queue_jobs(answer);
    ApiClient client(node.url());
    EXPECT_ANY_THROW(get_jobs(client)) << answer;
  }
}

TEST(ApiClient, FailedAnswersAreErrors) {
  {
    FakeNodeServer node;
    node.fail("/get_jobs", Failure::Status500);
    ApiClient client(node.url());
    JobsOutcome out = get_jobs(client);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "can't get the job from kelnode: node failure");
  }
  {
    FakeNodeServer node;
    node.fail("/get_jobs", Failure::Status404);
    ApiClient client(node.url());
    JobsOutcome out = get_jobs(client);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "can't get the job from kelnode: ");
  }
  int closed_port;
  {
    FakeNodeServer node;
    closed_port = node.port();
  }
  ApiClient refused("127.0.0.1:" + std::to_string(closed_port));
  JobsOutcome out = get_jobs(refused);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, "can't send get_job request to the server");
  EXPECT_EQ(refused.publish({1, 8, "{}", "00"}), -1);
  EXPECT_EQ(refused.working_on(1, "p"), -1);
}

TEST(ApiClient, StatusCallsSendTheirBodies) {
  FakeNodeServer node;
  ApiClient client(node.url());
  EXPECT_EQ(client.publish({7, 8, R"({"A":["0x1"]})", "ab01"}), 0);
  EXPECT_EQ(client.working_on(7, "proverQ"), 0);
  EXPECT_EQ(client.working_on(std::vector<int32_t>{1, 2}, "proverQ"), 0);
  EXPECT_EQ(client.prover_stopped("proverQ"), 0);
  auto requests = node.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].path, "/publish");
  EXPECT_EQ(requests[0].body,
            R"({"block_size":8,"data":"{\"A\":[\"0x1\"]}","job_id":7,"public_data":"ab01"})");
  EXPECT_EQ(requests[1].body, R"({"job_id":7,"prover_name":"proverQ"})");
  EXPECT_EQ(requests[2].body, R"({"job_ids":[1,2],"prover_name":"proverQ"})");
  EXPECT_EQ(requests[3].path, "/prover_stopped");
  EXPECT_EQ(requests[3].body, R"({"prover_name":"proverQ"})");
  for (const auto& r : requests) EXPECT_EQ(r.content_type, "application/json");

  node.fail("/publish", Failure::Status500);
  EXPECT_EQ(client.publish({7, 8, "{}", "00"}), -1);
}

TEST(ApiClient, UrlForms) {
  FakeNodeServer node;
  const std::string port = std::to_string(node.port());
  for (const std::string& url : {"http://127.0.0.1:" + port, "127.0.0.1:" + port}) {
    ApiClient client(url);
    EXPECT_EQ(client.working_on(1, "p"), 0) << url;
    EXPECT_EQ(client.url(), url);
  }
  // Not of the form as a whole: taken as a host name, so every call fails.
  ApiClient with_path("127.0.0.1:" + port + "/api");
  EXPECT_EQ(with_path.working_on(1, "p"), -1);
  EXPECT_EQ(node.requests().size(), 2u);

  for (const std::string scheme : {"https", "ftp"}) {
    try {
      ApiClient client(scheme + "://127.0.0.1:" + port);
      ADD_FAILURE() << scheme << " accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "'" + scheme + "' scheme is not supported.");
    }
  }
}

TEST(ApiClient, CloseEndsAHangingCallAndLaterCalls) {
  FakeNodeServer node;
  node.fail("/get_jobs", Failure::Hang);
  ApiClient client(node.url());
  auto start = std::chrono::steady_clock::now();
  auto call = std::async(std::launch::async, [&] { return get_jobs(client); });
  ASSERT_TRUE(node.wait_for("/get_jobs", 1));
  client.close();
  JobsOutcome out = call.get();
  // Well inside the client's 5 s read time-out: the close ended the call.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, "can't send get_job request to the server");
  EXPECT_EQ(client.working_on(1, "p"), -1);
  EXPECT_EQ(node.requests("/working_on").size(), 0u);
}

using oxel_test::DrippingServer;

// An answer that keeps dripping ends the call at the call's time limit, as a
// failed call: no read ever waits long enough for a per-read time-out.
TEST(ApiClient, DrippingAnswerEndsAtTheCallLimit) {
  struct Call {
    const char* name;
    std::function<bool(ApiClient&)> failed;
  } calls[] = {
      {"get_jobs",
       [](ApiClient& c) {
         JobsOutcome out = get_jobs(c);
         return !out.ok && out.error == "can't send get_job request to the server";
       }},
      {"publish", [](ApiClient& c) { return c.publish({7, 8, "{}", "00"}) == -1; }},
      {"working_on", [](ApiClient& c) { return c.working_on(7, "proverQ") == -1; }},
  };
  for (auto drip : {DrippingServer::Drip::Headers, DrippingServer::Drip::Body}) {
    for (const auto& call : calls) {
      DrippingServer server(drip);
      ApiClient client(server.url(), std::chrono::milliseconds(300));
      EXPECT_TRUE(call.failed(client)) << call.name;
      // The client hung up while the server was still dripping.
      EXPECT_TRUE(server.wait_abandoned(1)) << call.name << " drip " << int(drip);
      // A second call gets its own full limit and ends the same way.
      EXPECT_TRUE(call.failed(client)) << call.name;
      EXPECT_TRUE(server.wait_abandoned(2)) << call.name << " drip " << int(drip);
    }
  }
}

using oxel_test::FloodingServer;
using Framing = FloodingServer::Framing;

std::string too_large(size_t cap) { return "kelnode's answer exceeds " + std::to_string(cap) + " bytes"; }

// An answer past the cap ends the call as a failed call, however it is framed
// and whatever its status: the client hangs up instead of reading on.
TEST(ApiClient, AnswersPastTheCapAreRefusedWhileArriving) {
  constexpr size_t kCap = 1 << 20;
  constexpr size_t kFlood = 32 << 20;  // far more than the kernel buffers hold
  for (auto framing : {Framing::Length, Framing::Chunked, Framing::UntilClose}) {
    for (int status : {200, 500}) {
      const std::string name = "framing " + std::to_string(int(framing)) + " status " + std::to_string(status);
      FloodingServer server(framing, kFlood, status);
      ApiClient client(server.url(), ApiClient::kDefaultCallLimit, kCap);
      JobsOutcome out = get_jobs(client);
      EXPECT_FALSE(out.ok) << name;
      EXPECT_EQ(out.error, too_large(kCap)) << name;
      EXPECT_TRUE(server.wait_cut_short(1)) << name;
      EXPECT_EQ(client.publish({7, 8, "{}", "00"}), -1) << name;
      EXPECT_EQ(client.working_on(7, "proverQ"), -1) << name;
      EXPECT_EQ(client.prover_stopped("proverQ"), -1) << name;
      EXPECT_TRUE(server.wait_cut_short(4)) << name;
      EXPECT_EQ(server.completed(), 0) << name;
    }
  }
  {
    // A declared length past the cap is refused before any of the body came.
    FloodingServer server(Framing::DeclaredOnly, size_t(1) << 40);
    ApiClient client(server.url(), ApiClient::kDefaultCallLimit, kCap);
    EXPECT_EQ(get_jobs(client).error, too_large(kCap));
    EXPECT_TRUE(server.wait_cut_short(1));
  }
  // Head lines without end, each small, are refused past the head's bound.
  FloodingServer server(Framing::LongHead, ApiClient::kAnswerHeadBound * 3);
  ApiClient client(server.url(), ApiClient::kDefaultCallLimit, kCap);
  EXPECT_EQ(get_jobs(client).error,
            "kelnode's answer head exceeds " + std::to_string(ApiClient::kAnswerHeadBound) + " bytes");
  EXPECT_EQ(client.publish({7, 8, "{}", "00"}), -1);
  EXPECT_TRUE(server.wait_cut_short(2));
  EXPECT_EQ(server.completed(), 0);
}

TEST(ApiClient, AnswersUpToTheCapAreRead) {
  constexpr size_t kCap = 100000;
  for (auto framing : {Framing::Length, Framing::Chunked, Framing::UntilClose}) {
    const std::string name = "framing " + std::to_string(int(framing));
    {
      FloodingServer server(framing, kCap);
      ApiClient client(server.url(), ApiClient::kDefaultCallLimit, kCap);
      JobsOutcome out = get_jobs(client);
      EXPECT_TRUE(out.ok) << name << ": " << out.error;
      EXPECT_TRUE(out.jobs.empty()) << name;
      EXPECT_EQ(client.publish({7, 8, "{}", "00"}), 0) << name;
    }
    FloodingServer server(framing, kCap + 1);
    ApiClient client(server.url(), ApiClient::kDefaultCallLimit, kCap);
    EXPECT_EQ(get_jobs(client).error, too_large(kCap)) << name;
    EXPECT_EQ(client.publish({7, 8, "{}", "00"}), -1) << name;
  }
  // The default leaves room for many 64-slot blocks (under 2 MB each as
  // JSON, escaped into a string).
  EXPECT_GE(ApiClient::kDefaultAnswerCap, size_t(64) << 20);
}

// The body of a failed answer reaches the error text (and so the log) cut
// short and on one line.
TEST(ApiClient, FailureTextsAreCutAndEscaped) {
  FakeNodeServer node;
  node.fail("/get_jobs", Failure::Status500);
  node.set_failure_text(std::string(100000, 'x') + "\nWARNING forged\r\n");
  ApiClient client(node.url());
  JobsOutcome out = get_jobs(client);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error.rfind("can't get the job from kelnode: xxxx", 0), 0u) << out.error;
  EXPECT_LT(out.error.size(), 400u);
  EXPECT_EQ(out.error.find_first_of("\r\n"), std::string::npos) << out.error;
  EXPECT_NE(out.error.find("bytes]"), std::string::npos) << out.error;

  node.set_failure_text("two\nlines");
  EXPECT_EQ(get_jobs(client).error, "can't get the job from kelnode: two\\x0alines");
}

}  // namespace
