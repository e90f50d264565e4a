// The node-server client against a fake node server on loopback.
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_node_server.hpp"
#include "prover/api_client.hpp"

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
  EXPECT_EQ(out.jobs[0].witness, block);
  EXPECT_TRUE(out.jobs[0].id_is_plain_integer);
}

TEST(ApiClient, JobIdsThatCannotNameAFile) {
  struct Case {
    nlohmann::json id;
    bool plain;
  } cases[] = {{5, true}, {-3, true}, {5.7, false}, {true, false}, {4294967296LL, false}};
  for (const auto& c : cases) {
    std::vector<ProverJob> jobs;
    oxel::from_json(nlohmann::json::array({{{"id", c.id}, {"size", 8}, {"witness", "{}"}}}), jobs);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].id_is_plain_integer, c.plain) << c.id;
  }
}

TEST(ApiClient, MalformedJobListsThrow) {
  const std::string answers[] = {
      R"([{"id": 1, "size": 8}])",                          // no witness
      R"([{"id": 1, "size": 8, "witness": {"a": 1}}])",     // witness not a string
      R"([{"id": 1, "size": 8, "witness": "{not json"}])",  // witness text not JSON
      R"([{"size": 8, "witness": "{}"}])",                  // no id
      R"([{"id": "x", "size": 8, "witness": "{}"}])",       // id not a number
      R"(5)",                                               // a lone value
      R"([{"id": 1,)",                                      // body not JSON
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

}  // namespace
