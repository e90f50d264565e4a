// The local generator and the job client in-process over the fake backend
// and a fake node server: what they log, publish and save, and that no bad
// input ends them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "dripping_server.hpp"
#include "fake_backend.hpp"
#include "fake_node_server.hpp"
#include "flooding_server.hpp"
#include "prover/client/client.hpp"
#include "prover/local/generator.hpp"
#include "prover/prover.hpp"
#include "prover/utils.hpp"
#include "service_test_util.hpp"

namespace {

using namespace oxel_test;
using Failure = FakeNodeServer::Failure;

class FrontendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    use_fake_backend();
    oxel::proving_key_dir = keys_.path();
    oxel::generate_key_if_not_exist = true;
    oxel::is_verify = false;
    oxel::client::save_dir.clear();
    oxel::client::strict_mode = false;
    oxel::client::block_size = 8;
    oxel::client::heartbeat_interval = 2000;
    oxel::client::publish_retry_pauses_ms = {10, 20, 40};
  }
  void TearDown() override {
    oxel::generate_key_if_not_exist = false;
    oxel::is_verify = false;
  }

  static size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  TempDir keys_;
};

// ------------------------------------------------------------ local generator

TEST_F(FrontendTest, LocalGeneratorGoesOnAfterEveryBadFile) {
  TempDir dir;
  write_file(dir / "block_1.json", fake_block(21).dump());
  write_file(dir / "block_2.json", "{not json");
  write_file(dir / "block_3.json", fake_block(21, {{"unsatisfied", true}}).dump());
  write_file(dir / "block_4.json", fake_block(65).dump());  // refused size
  write_file(dir / "blockchain", fake_block(21).dump());
  write_file(dir / "notes.txt", "{not json");
  ASSERT_EQ(::symlink((dir / "missing").c_str(), (dir / "block_5.json").c_str()), 0);

  oxel::local::local_enable = true;
  oxel::local::block_file_path = dir / "absent.json";
  oxel::local::block_file_dir = dir.path();
  oxel::is_verify = true;
  LogCapture log;
  testing::internal::CaptureStdout();
  oxel::local::local_generator();
  const std::string out = testing::internal::GetCapturedStdout();
  oxel::local::local_enable = false;

  const std::string text = log.text();
  EXPECT_TRUE(log.has("Block file: " + (dir / "absent.json") + " open failed, skip"));
  // A link that leads nowhere is no block file: skipped, as a FIFO is.
  EXPECT_TRUE(log.has("Block file: " + (dir / "block_5.json") + " is not a regular file, skip"));
  EXPECT_TRUE(log.has("Block file: " + (dir / "block_2.json") + " is not JSON, skip"));
  // The failing file is named on the line before its error.
  const size_t failure = text.find("Proff generate failed with error: block witness is not satisfied");
  ASSERT_NE(failure, std::string::npos) << text;
  const size_t line_end = text.rfind('\n', failure);
  ASSERT_NE(line_end, std::string::npos) << text;
  const size_t line_start = text.rfind('\n', line_end - 1) + 1;  // 0 past the first line
  EXPECT_NE(text.substr(line_start, line_end - line_start)
                .find("Block file: " + (dir / "block_3.json") + " cannot be proved:"),
            std::string::npos)
      << text;
  EXPECT_TRUE(log.has("Block file: " + (dir / "block_4.json") + " cannot be proved"));
  EXPECT_EQ(count(text, "Proof generate succeed with "), 2u);
  EXPECT_EQ(count(text, "Proof verified succeed"), 2u);
  EXPECT_FALSE(log.has("notes.txt"));
  for (const char* name : {"block_1.json\n", "block_2.json\n", "blockchain\n", "block_5.json\n"}) {
    EXPECT_NE(out.find(name), std::string::npos) << name;
  }
  EXPECT_EQ(out.find("notes.txt"), std::string::npos);
  EXPECT_TRUE(oxel::frontend_failed());
}

// File names are outside text: one with an escape sequence and a line break
// reaches standard output and the log escaped, and forges no line.
TEST_F(FrontendTest, LocalFileNamesReachTheLogEscaped) {
  const std::string name = "block_x\x1b[2J\r\n[Monday] INFO Proof verified succeed";
  const std::string escaped = "block_x\\x1b[2J\\x0d\\x0a[Monday] INFO Proof verified succeed";
  TempDir dir;
  write_file(dir / name, "{not json");
  oxel::local::local_enable = true;
  oxel::local::block_file_path = dir / "single\nfile";
  oxel::local::block_file_dir = dir.path();
  LogCapture log;
  testing::internal::CaptureStdout();
  oxel::local::local_generator();
  const std::string out = testing::internal::GetCapturedStdout();
  oxel::local::local_enable = false;

  EXPECT_EQ(out, escaped + "\n");
  const std::string text = log.text();
  EXPECT_TRUE(log.has("Block file: " + dir.path() + "/single\\x0afile open failed, skip")) << text;
  EXPECT_TRUE(log.has("Block file: " + dir.path() + "/" + escaped + " is not JSON, skip")) << text;
  EXPECT_EQ(count(text, "\n"), 2u) << text;
  EXPECT_EQ(text.find("\x1b[2J"), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
}

// Keys whose proofs never verify: the task fails, with or without --verify.
TEST_F(FrontendTest, LocalProofThatDoesNotVerifyIsNotWritten) {
  oxel::generate_key_if_not_exist = false;
  ASSERT_TRUE(oxel::ensure_directory(keys_ / "pk"));
  ASSERT_TRUE(oxel::ensure_directory(keys_ / "vk"));
  write_file(keys_ / "pk/block_key_22_mcl_bn128.pk.raw", "key-22");
  write_file(keys_ / "vk/block_key_22_mcl_bn128.vk.json", "another key");
  TempDir dir;
  write_file(dir / "block.json", fake_block(22).dump());
  for (bool verify : {false, true}) {
    SCOPED_TRACE(verify ? "--verify" : "without --verify");
    oxel::is_verify = verify;
    LogCapture log;
    EXPECT_FALSE(oxel::local::local_proof(dir / "block.json", 0));
    EXPECT_TRUE(log.has("Proff generate failed with error: proof does not verify against the "
                        "verification key; the proving key file " +
                        (keys_ / "pk/block_key_22_mcl_bn128.pk.raw") + " may be damaged"));
    EXPECT_FALSE(log.has("Proof generate succeed"));
  }
}

// Entries that are no regular files are skipped before they are read: a FIFO
// without a writer would block the open for ever, a device would be read
// without end.
TEST_F(FrontendTest, LocalGeneratorReadsRegularFilesOnly) {
  TempDir dir;
  write_file(dir / "block_1.json", fake_block(21).dump());
  ASSERT_EQ(::mkfifo((dir / "block_fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "single_fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir / "block_dir").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir / "block_zero").c_str()), 0);
  // Opening these fails (ENXIO, ENOENT): their kind is seen before any open.
  ASSERT_TRUE(make_unix_socket(dir / "block_socket"));
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "block_dangling").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "block_socket").c_str(), (dir / "block_to_socket").c_str()), 0);

  oxel::local::local_enable = true;
  oxel::local::block_file_path = dir / "single_fifo";
  oxel::local::block_file_dir = dir.path();
  LogCapture log;
  testing::internal::CaptureStdout();
  auto run = std::async(std::launch::async, [] { oxel::local::local_generator(); });
  // Bounded: should a read block, a writer is opened on each FIFO to let it end.
  if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the local generator blocked";
    while (run.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      for (const char* fifo : {"block_fifo", "single_fifo"}) {
        const int fd = ::open((dir / fifo).c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
    }
  }
  run.get();
  testing::internal::GetCapturedStdout();
  oxel::local::local_enable = false;

  // The file given by name must be a block file; the directory's strays are skipped.
  EXPECT_TRUE(log.has("Block file: " + (dir / "single_fifo") + " is not a regular file")) << log.text();
  EXPECT_FALSE(log.has("Block file: " + (dir / "single_fifo") + " is not a regular file, skip")) << log.text();
  for (const char* name :
       {"block_fifo", "block_dir", "block_zero", "block_socket", "block_dangling", "block_to_socket"}) {
    EXPECT_TRUE(log.has("Block file: " + (dir / name) + " is not a regular file, skip")) << name;
  }
  EXPECT_FALSE(log.has("open failed")) << log.text();
  EXPECT_EQ(count(log.text(), "Proof generate succeed with "), 1u);
}

TEST_F(FrontendTest, LocalGeneratorRefusesDeeplyNestedFiles) {
  TempDir dir;
  write_file(dir / "deep.json", std::string(1000, '[') + std::string(1000, ']'));
  LogCapture log;
  EXPECT_FALSE(oxel::local::local_proof(dir / "deep.json", 0));
  EXPECT_TRUE(log.has("Block file: " + (dir / "deep.json") +
                      " is not JSON, skip: JSON nested deeper than 64 levels"));
}

// A block file is bounded like a request body: a larger one is refused by its
// size before any of it is read (a sparse file of gigabytes costs no disk).
TEST_F(FrontendTest, LocalBlockFilesAreBoundedBeforeTheyAreRead) {
  constexpr off_t kBound = off_t(16) << 20;
  TempDir dir;
  const struct {
    const char* name;
    off_t size;
  } sparse[] = {{"block_3g", off_t(3) << 30}, {"block_over", kBound + 1}, {"single.json", off_t(5) << 30}};
  for (const auto& file : sparse) {
    const int fd = ::open((dir / file.name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, file.size), 0);
    ::close(fd);
  }
  // At the bound exactly: read and proved.
  std::string at_bound = fake_block(29).dump();
  at_bound.resize(static_cast<size_t>(kBound), ' ');
  write_file(dir / "block_at_bound", at_bound);

  oxel::local::local_enable = true;
  oxel::local::block_file_path = dir / "single.json";
  oxel::local::block_file_dir = dir.path();
  LogCapture log;
  testing::internal::CaptureStdout();
  oxel::local::local_generator();
  testing::internal::GetCapturedStdout();
  oxel::local::local_enable = false;

  for (const auto& file : sparse) {
    EXPECT_TRUE(log.has("Block file: " + (dir / file.name) + " is " + std::to_string(file.size) +
                        " bytes, more than the bound of 16777216 bytes, skip"))
        << file.name << "\n" << log.text().substr(0, 2000);
  }
  EXPECT_EQ(count(log.text(), "Proof generate succeed with "), 1u);
  EXPECT_TRUE(oxel::frontend_failed());
}

// ------------------------------------------------------------------ job client

oxel::ProverJob job_of(int32_t id, const nlohmann::json& block) {
  oxel::ProverJob job;
  job.id = id;
  job.size = block.is_object() && block.contains("tx_witness")
                 ? static_cast<uint32_t>(block["tx_witness"].size())
                 : 0;
  job.witness = block;
  job.witness_text = block.dump();
  return job;
}

TEST_F(FrontendTest, JobIsProvedWithHeartbeatsAndPublished) {
  FakeNodeServer node;
  auto client = std::make_shared<oxel::ApiClient>(node.url());
  oxel::client::heartbeat_interval = 50;
  oxel::ProverJob job = job_of(41, fake_block(23, {{"prove_ms", 400}}));
  LogCapture log;
  oxel::client::run_prover_job(job, client, 0);
  const size_t beats = node.requests("/working_on").size();
  EXPECT_GE(beats, 2u);
  for (const auto& r : node.requests("/working_on")) {
    EXPECT_EQ(r.body, R"({"job_id":41,"prover_name":"proverQ"})");
  }
  auto published = node.requests("/publish");
  ASSERT_EQ(published.size(), 1u);
  nlohmann::json body = nlohmann::json::parse(published[0].body);
  EXPECT_EQ(body["job_id"], 41);
  EXPECT_EQ(body["block_size"], 23);  // the block's own size, not block-size 8
  EXPECT_EQ(nlohmann::json::parse(body["data"].get<std::string>())["input"][0], "key-23");
  EXPECT_EQ(body["public_data"], std::string(46, 'a'));
  EXPECT_TRUE(log.has("Proof generate succeed for block: 41"));
  // No report after the proof ended.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(node.requests("/working_on").size(), beats);
}

TEST_F(FrontendTest, FailedJobsAreLoggedAndNothingIsPublished) {
  FakeNodeServer node;
  auto client = std::make_shared<oxel::ApiClient>(node.url());
  const nlohmann::json blocks[] = {
      fake_block(24, {{"unsatisfied", true}}),  // failed task
      fake_block(65),                           // refused size
      nlohmann::json::object(),                 // no tx_witness
      nlohmann::json("text"),
  };
  LogCapture log;
  int32_t id = 50;
  for (const auto& block : blocks) {
    oxel::ProverJob job = job_of(id++, block);
    EXPECT_NO_THROW(oxel::client::run_prover_job(job, client, 0));
  }
  EXPECT_TRUE(log.has("Fail to genearte the proof with error: block witness is not satisfied"));
  EXPECT_TRUE(log.has("Proof generate for block: 51 failed: "));
  EXPECT_TRUE(log.has("Proof generate for block: 53 failed: "));
  EXPECT_EQ(node.requests("/publish").size(), 0u);
}

TEST_F(FrontendTest, ProofThatDoesNotVerifyIsNeitherPublishedNorSaved) {
  oxel::generate_key_if_not_exist = false;
  ASSERT_TRUE(oxel::ensure_directory(keys_ / "pk"));
  ASSERT_TRUE(oxel::ensure_directory(keys_ / "vk"));
  write_file(keys_ / "pk/block_key_25_mcl_bn128.pk.raw", "key-25");
  write_file(keys_ / "vk/block_key_25_mcl_bn128.vk.json", "another key");
  FakeNodeServer node;
  auto client = std::make_shared<oxel::ApiClient>(node.url());
  TempDir save;
  oxel::client::save_dir = save.path();
  LogCapture log;
  int32_t id = 60;
  for (bool verify : {false, true}) {
    oxel::is_verify = verify;
    oxel::ProverJob job = job_of(id++, fake_block(25));
    oxel::client::run_prover_job(job, client, 0);
  }
  EXPECT_EQ(count(log.text(), "Fail to genearte the proof with error: proof does not verify "
                              "against the verification key; the proving key file " +
                                  (keys_ / "pk/block_key_25_mcl_bn128.pk.raw") + " may be damaged"),
            2u);
  EXPECT_EQ(node.requests("/publish").size(), 0u);
  EXPECT_FALSE(exists(save / "proof_60.json"));
  EXPECT_FALSE(exists(save / "proof_61.json"));

  oxel::generate_key_if_not_exist = true;
  oxel::is_verify = true;
  oxel::ProverJob good = job_of(62, fake_block(26));
  oxel::client::run_prover_job(good, client, 0);
  EXPECT_TRUE(log.has("Proof verified succeed"));
  EXPECT_EQ(node.requests("/publish").size(), 1u);
}

TEST_F(FrontendTest, FailedPublishIsRetriedThenKeptInSaveDir) {
  FakeNodeServer node;
  auto client = std::make_shared<oxel::ApiClient>(node.url());
  node.fail("/publish", Failure::Status500, 2);
  oxel::ProverJob job = job_of(70, fake_block(27));
  oxel::client::run_prover_job(job, client, 0);
  EXPECT_EQ(node.requests("/publish").size(), 3u);  // two failures, then accepted

  TempDir save;
  oxel::client::save_dir = save.path();
  node.fail("/publish", Failure::Status500);
  LogCapture log;
  oxel::ProverJob lost = job_of(71, fake_block(27));
  oxel::client::run_prover_job(lost, client, 0);
  EXPECT_EQ(node.requests("/publish").size(), 3u + 4u);
  EXPECT_TRUE(log.has("Fail to publish the proof of job 71 to " + node.url()));
  nlohmann::json saved = nlohmann::json::parse(read_file(save / "proof_71.json"));
  EXPECT_EQ(saved["job_id"], 71);
  EXPECT_EQ(saved["block_size"], 27);
  EXPECT_FALSE(saved["data"].get<std::string>().empty());
}

TEST_F(FrontendTest, PollingAsksServersInOrderAndSurvivesEachFailure) {
  FakeNodeServer refusing_500, malformed, hanging_404, serving;
  DrippingServer dripping(DrippingServer::Drip::Body);
  FloodingServer flooding(FloodingServer::Framing::Chunked, 8 << 20);
  refusing_500.fail("/get_jobs", Failure::Status500);
  malformed.fail("/get_jobs", Failure::MalformedJson);
  hanging_404.fail("/get_jobs", Failure::Status404);
  serving.queue_job(5, 8, fake_block(8));
  int closed_port;
  {
    FakeNodeServer gone;
    closed_port = gone.port();
  }
  std::vector<std::shared_ptr<oxel::ApiClient>> clients = {
      std::make_shared<oxel::ApiClient>("127.0.0.1:" + std::to_string(closed_port)),
      std::make_shared<oxel::ApiClient>(refusing_500.url()),
      std::make_shared<oxel::ApiClient>(malformed.url()),
      std::make_shared<oxel::ApiClient>(hanging_404.url()),
      std::make_shared<oxel::ApiClient>(dripping.url(), std::chrono::milliseconds(300)),
      std::make_shared<oxel::ApiClient>(flooding.url(), oxel::ApiClient::kDefaultCallLimit, 1 << 20),
      std::make_shared<oxel::ApiClient>(serving.url()),
  };
  LogCapture log;
  oxel::client::PollResult poll = oxel::client::require_prover_job(clients, "proverQ", 8, 1);
  ASSERT_EQ(poll.jobs.size(), 1u);
  EXPECT_EQ(poll.client, clients[6]);
  EXPECT_EQ(count(log.text(), "Network Error: "), 5u);
  EXPECT_TRUE(log.has("Network Error: can't get the job from kelnode: node failure for " +
                      refusing_500.url()));
  EXPECT_TRUE(log.has("Bad job list from " + malformed.url()));
  EXPECT_TRUE(log.has("Network Error: can't send get_job request to the server for " +
                      dripping.url()));
  EXPECT_TRUE(log.has("Network Error: kelnode's answer exceeds 1048576 bytes for " + flooding.url()));
  EXPECT_TRUE(log.has("Server:" + serving.url() + " get job:1"));

  // Nothing left: no jobs, the last client named.
  poll = oxel::client::require_prover_job(clients, "proverQ", 8, 1);
  EXPECT_TRUE(poll.jobs.empty());
  EXPECT_EQ(poll.client, clients[6]);
  EXPECT_TRUE(oxel::client::require_prover_job({}, "proverQ", 8, 1).client == nullptr);
}

// What a node server sends reaches the log cut short and escaped: one line
// per failed server, none forged.
TEST_F(FrontendTest, NodeServerTextsReachTheLogCutAndEscaped) {
  const std::string forged = "\n2026-01-01 00:00:00 INFO forged line\r\n";
  FakeNodeServer failing, unreadable;
  failing.fail("/get_jobs", Failure::Status500);
  failing.set_failure_text(std::string(100000, 'x') + forged);
  // A parse error quotes the text it stopped in.
  unreadable.queue_jobs("[\"" + std::string(100000, 'y') + forged);
  std::vector<std::shared_ptr<oxel::ApiClient>> clients = {std::make_shared<oxel::ApiClient>(failing.url()),
                                                           std::make_shared<oxel::ApiClient>(unreadable.url())};
  LogCapture log;
  EXPECT_TRUE(oxel::client::require_prover_job(clients, "proverQ", 8, 1).jobs.empty());
  const std::string text = log.text();
  EXPECT_EQ(count(text, "\n"), 2u) << text;
  EXPECT_LT(text.size(), 1500u) << text;
  EXPECT_EQ(count(text, "forged"), 0u) << text;
  EXPECT_TRUE(log.has("Network Error: can't get the job from kelnode: xxxx")) << text;
  EXPECT_TRUE(log.has("Bad job list from " + unreadable.url())) << text;
}

// A bad job beside a good one costs only itself: the good one is polled,
// proved and published, the bad one named in a warning.
TEST_F(FrontendTest, GoodJobBesideABadOneIsProvedAndPublished) {
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  const nlohmann::json good = {{"id", 10}, {"size", 8}, {"witness", fake_block(28).dump()}};
  FakeNodeServer node;
  node.queue_jobs("[" + good.dump() + R"(, {"id": 11, "size": 8, "witness": )" + deep + "}]");
  auto client = std::make_shared<oxel::ApiClient>(node.url());
  LogCapture log;
  oxel::client::PollResult poll = oxel::client::require_prover_job({client}, "proverQ", 8, 2);
  EXPECT_FALSE(log.has("Bad job list")) << log.text();
  EXPECT_TRUE(log.has("Job 11 skipped: witness: JSON nested deeper than 64 levels, from " + node.url()))
      << log.text();
  ASSERT_EQ(poll.jobs.size(), 1u);
  EXPECT_EQ(poll.jobs[0].id, 10);
  oxel::client::run_prover_job(poll.jobs[0], poll.client, 0);
  const auto published = node.requests("/publish");
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(published[0].body)["job_id"], 10);
}

// A list holding more values than any real one is a bad job list: logged as
// an error naming the bound, and the next server is asked.
TEST_F(FrontendTest, JobListPastItsBoundIsBadAndTheNextServerIsAsked) {
  std::string empties = "[";
  for (size_t i = 0; i < 2 * oxel::kMaxJobListValues; ++i) empties += i == 0 ? "{}" : ",{}";
  FakeNodeServer flooding, serving;
  flooding.queue_jobs(empties + "]");
  serving.queue_job(5, 8, fake_block(8));
  std::vector<std::shared_ptr<oxel::ApiClient>> clients = {std::make_shared<oxel::ApiClient>(flooding.url()),
                                                           std::make_shared<oxel::ApiClient>(serving.url())};
  LogCapture log;
  oxel::client::PollResult poll = oxel::client::require_prover_job(clients, "proverQ", 8, 1);
  ASSERT_EQ(poll.jobs.size(), 1u);
  EXPECT_EQ(poll.client, clients[1]);
  const std::string text = log.text();
  EXPECT_TRUE(log.has("ERROR Bad job list from " + flooding.url() + ": a job list holds more than " +
                      std::to_string(oxel::kMaxJobListValues) + " JSON values"))
      << text.substr(0, 2000);
  EXPECT_EQ(count(text, "\n"), 2u) << text.substr(0, 2000);
  EXPECT_EQ(serving.requests("/get_jobs").size(), 1u);
}

// Jobs with members no reader reads are proved and published as any, four
// asked for at once; a job whose unread member nests too deep is skipped
// alone.
TEST_F(FrontendTest, JobsWithUnknownMembersAreProvedAndPublished) {
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  std::string answer = "[";
  for (int32_t id = 1; id <= 4; ++id) {
    nlohmann::json job = {{"id", id}, {"size", 8}, {"witness", fake_block(8).dump()}};
    job["zz_meta"] = {{"by", "node"}, {"tries", {1, 2}}};
    job["zz_note"] = "from the queue";
    answer += job.dump() + ",";
  }
  answer += R"({"id": 9, "size": 8, "witness": "{}", "zz": )" + deep + "}]";
  FakeNodeServer node;
  node.queue_jobs(answer);
  LogCapture log;
  oxel::client::PollResult poll =
      oxel::client::require_prover_job({std::make_shared<oxel::ApiClient>(node.url())}, "proverQ", 8, 4);
  ASSERT_EQ(poll.jobs.size(), 4u) << log.text();
  EXPECT_TRUE(log.has("Job 9 skipped: zz: JSON nested deeper than 64 levels, from " + node.url())) << log.text();
  oxel::client::run_jobs(poll);
  std::vector<int> published;
  for (const auto& r : node.requests("/publish")) published.push_back(nlohmann::json::parse(r.body)["job_id"]);
  EXPECT_EQ(published, (std::vector<int>{1, 2, 3, 4}));
}

// A task's error text may quote outside text: it reaches the log on one
// line without control bytes, from the job client and the local generator.
TEST_F(FrontendTest, TaskErrorTextsReachTheLogOnOneLine) {
  const std::string raw = "bad \x01 key\n2026-01-01 00:00:00 INFO forged line";
  FakeNodeServer node;
  auto client = std::make_shared<oxel::ApiClient>(node.url());
  TempDir dir;
  write_file(dir / "block.json", fake_block(30, {{"throw", raw}}).dump());
  for (bool local : {false, true}) {
    SCOPED_TRACE(local ? "local" : "client");
    LogCapture log;
    if (local) {
      EXPECT_FALSE(oxel::local::local_proof(dir / "block.json", 0));
    } else {
      oxel::ProverJob job = job_of(80, fake_block(31, {{"throw", raw}}));
      oxel::client::run_prover_job(job, client, 0);
    }
    const std::string logged = log.text();
    EXPECT_TRUE(log.has("bad \\x01 key\\x0a2026-01-01 00:00:00 INFO forged line")) << logged;
    EXPECT_EQ(count(logged, "forged"), 1u) << logged;
  }
}

TEST_F(FrontendTest, StrictModeKeepsOnlyJobsOfTheBlockSize) {
  FakeNodeServer only_32, mixed;
  nlohmann::json job32 = {{"id", 1}, {"size", 32}, {"witness", fake_block(32).dump()}};
  nlohmann::json job8 = {{"id", 2}, {"size", 8}, {"witness", fake_block(8).dump()}};
  only_32.queue_jobs(nlohmann::json::array({job32}).dump());
  mixed.queue_jobs(nlohmann::json::array({job8, job32}).dump());
  std::vector<std::shared_ptr<oxel::ApiClient>> clients = {
      std::make_shared<oxel::ApiClient>(only_32.url()),
      std::make_shared<oxel::ApiClient>(mixed.url())};
  oxel::client::strict_mode = true;
  auto poll = oxel::client::require_prover_job(clients, "proverQ", 8, 2);
  oxel::client::strict_mode = false;
  ASSERT_EQ(poll.jobs.size(), 1u);
  EXPECT_EQ(poll.jobs[0].id, 2);
  EXPECT_EQ(poll.client, clients[1]);
}

// Strict mode bounds memory by the pool it builds, and a pool is built for the
// witness's own slot count: a job whose declared size or witness slot count
// is not the block size, or whose witness has no list of slots to count, is
// skipped (neither saved, proved nor published), and no pool of its witness's
// size is built.
TEST_F(FrontendTest, StrictModeGoesByTheWitnessSlotCount) {
  nlohmann::json keyed_slots = nlohmann::json::object();
  for (int i = 0; i < 50; ++i) keyed_slots[std::to_string(i)] = {{"tx_type", "Noop"}};
  const struct Case {
    int32_t id;
    uint32_t declared;
    nlohmann::json witness;
    const char* warning;  // null: the job is kept
  } cases[] = {
      {7, 50, fake_block(51),
       "Job 7 skipped in strict mode: declared size 50, witness of 51 slots, block-size 50, from "},
      {8, 51, fake_block(50),
       "Job 8 skipped in strict mode: declared size 51, witness of 50 slots, block-size 50, from "},
      {10, 50, {{"no_witness", 1}},
       "Job 10 skipped in strict mode: declared size 50, witness without slots, block-size 50, from "},
      {11, 50, {{"tx_witness", keyed_slots}},
       "Job 11 skipped in strict mode: declared size 50, witness without slots, block-size 50, from "},
      {12, 50, nlohmann::json::array({fake_block(50)}),
       "Job 12 skipped in strict mode: declared size 50, witness without slots, block-size 50, from "},
      {9, 50, fake_block(50), nullptr},
  };
  nlohmann::json list = nlohmann::json::array();
  for (const auto& c : cases) {
    list.push_back({{"id", c.id}, {"size", c.declared}, {"witness", c.witness.dump()}});
  }
  FakeNodeServer node;
  node.queue_jobs(list.dump());
  TempDir save;
  oxel::client::save_dir = save.path();
  oxel::client::strict_mode = true;
  oxel::client::block_size = 50;
  LogCapture log;
  oxel::client::PollResult poll = oxel::client::require_prover_job(
      {std::make_shared<oxel::ApiClient>(node.url())}, "proverQ", 50, std::size(cases));
  oxel::client::strict_mode = false;
  for (const auto& c : cases) {
    if (c.warning != nullptr) {
      EXPECT_TRUE(log.has(c.warning + node.url())) << log.text();
    }
  }
  ASSERT_EQ(poll.jobs.size(), 1u);
  EXPECT_EQ(poll.jobs[0].id, 9);
  oxel::client::run_jobs(poll);

  const auto published = node.requests("/publish");
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(published[0].body)["job_id"], 9);
  EXPECT_EQ(dir_entries(save.path()), std::vector<std::string>{"block_9.json"});
  const std::string status = oxel::TaskPool::Global().collect_status();
  EXPECT_NE(status.find("* Block Size(Tx Container): 50\n"), std::string::npos) << status;
  EXPECT_EQ(status.find("* Block Size(Tx Container): 51\n"), std::string::npos) << status;
}

// A node server that lists one id twice: the first job of the id is saved,
// proved and published; the second is skipped with a warning naming the id.
TEST_F(FrontendTest, SecondJobOfAnIdInOneListIsSkipped) {
  const nlohmann::json first = fake_block(56);
  const nlohmann::json second = fake_block(56, {{"prove_ms", 1}});
  const nlohmann::json other = fake_block(56, {{"prove_ms", 2}});
  FakeNodeServer node;
  node.queue_jobs(nlohmann::json::array({{{"id", 51}, {"size", 56}, {"witness", first.dump()}},
                                         {{"id", 52}, {"size", 56}, {"witness", other.dump()}},
                                         {{"id", 51}, {"size", 56}, {"witness", second.dump()}}})
                      .dump());
  TempDir save;
  oxel::client::save_dir = save.path();
  LogCapture log;
  oxel::client::PollResult poll =
      oxel::client::require_prover_job({std::make_shared<oxel::ApiClient>(node.url())}, "proverQ", 8, 3);
  EXPECT_TRUE(log.has("Job 51 skipped: its id is given twice in one list, from " + node.url())) << log.text();
  EXPECT_EQ(count(log.text(), "skipped"), 1u) << log.text();
  ASSERT_EQ(poll.jobs.size(), 2u);
  oxel::client::run_jobs(poll);

  std::vector<int> published;
  for (const auto& r : node.requests("/publish")) published.push_back(nlohmann::json::parse(r.body)["job_id"]);
  EXPECT_EQ(published, (std::vector<int>{51, 52}));
  EXPECT_EQ(read_file(save / "block_51.json"), first.dump(2));
  EXPECT_EQ(read_file(save / "block_52.json"), other.dump(2));
}

// A saved job is the witness as the node server sent it, members the prover
// passes over included (at the top and inside a slot), while the proof reads
// what it reads; a witness that cannot be parsed whole is proved unsaved.
TEST_F(FrontendTest, SavedJobsHoldTheWitnessAsSent) {
  nlohmann::json annotated = fake_block(14);
  annotated["zz_note"] = {{"by", "operator"}, {"list", {1, 2, 3}}};
  annotated["tx_witness"][1]["zz_extra"] = "kept";
  struct Case {
    int32_t id;
    std::string witness;
    const char* saved;  // the file, or null when not saved
  } cases[] = {
      {81, annotated.dump(), "whole"},
      // The prover never reads "zz": the key given twice there is found only
      // by the parse of the whole witness.
      {82, fake_block(14).dump().insert(1, R"("zz":{"a":1,"a":2},)"), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    FakeNodeServer node;
    node.queue_jobs(nlohmann::json::array({{{"id", c.id}, {"size", 14}, {"witness", c.witness}}}).dump());
    TempDir save;
    oxel::client::save_dir = save.path();
    LogCapture log;
    oxel::client::PollResult poll =
        oxel::client::require_prover_job({std::make_shared<oxel::ApiClient>(node.url())}, "proverQ", 8, 1);
    ASSERT_EQ(poll.jobs.size(), 1u);
    EXPECT_FALSE(poll.jobs[0].witness->contains("zz_note"));
    oxel::client::run_jobs(poll);
    EXPECT_EQ(node.requests("/publish").size(), 1u);
    const std::string file = save / ("block_" + std::to_string(c.id) + ".json");
    if (c.saved != nullptr) {
      EXPECT_EQ(read_file(file), nlohmann::json::parse(c.witness).dump(2));
    } else {
      EXPECT_FALSE(exists(file));
      EXPECT_TRUE(log.has("Job 82 cannot be saved to " + file + ": duplicate key 'a' at zz")) << log.text();
    }
  }
  // Without save-dir no text is kept beside the witness.
  oxel::client::save_dir.clear();
  FakeNodeServer node;
  node.queue_job(83, 14, annotated);
  oxel::client::PollResult poll =
      oxel::client::require_prover_job({std::make_shared<oxel::ApiClient>(node.url())}, "proverQ", 8, 1);
  ASSERT_EQ(poll.jobs.size(), 1u);
  EXPECT_TRUE(poll.jobs[0].witness_text.empty());
}

TEST_F(FrontendTest, SavedJobsAreNamedByTheirIds) {
  TempDir save;
  oxel::ProverJob job = job_of(5, fake_block(2));
  EXPECT_TRUE(oxel::client::save_job(save.path(), job));
  EXPECT_EQ(read_file(save / "block_5.json"), fake_block(2).dump(2));
  EXPECT_FALSE(oxel::client::save_job(save / "missing", job));
}

}  // namespace
