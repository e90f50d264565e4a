// Proving pools and C functions over the fake backend: lending, key set-up,
// refusals and per-thread results.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <new>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "circuit/plain/block_generator.hpp"
#include "failing_allocations.hpp"
#include "fake_backend.hpp"
#include "lib_utils/tarvik/utils/log_excerpt.hpp"
#include "lib_utils/tarvik/utils/threads.hpp"
#include "prover/block_precheck.hpp"
#include "prover/c_api.h"
#include "prover/key_generation_memory.hpp"
#include "prover/proof_team.hpp"
#include "prover/prover.hpp"
#include "service_test_util.hpp"

namespace {

using namespace oxel_test;
using oxel::ProofTask;
using oxel::TaskPool;

// The task pool lives for the whole test program, so every test takes block
// sizes of its own and its own key directory.
class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    use_fake_backend();
    ::umask(022);
    oxel::proving_key_dir = keys_.path() + "/conf";
    oxel::generate_key_if_not_exist = true;
  }
  void TearDown() override { oxel::generate_key_if_not_exist = false; }

  ProofTask prove(const nlohmann::json& block) {
    ProofTask task;
    task.name = "test";
    task.witness = &block;
    TaskPool::Global().process(task);
    return task;
  }

  TempDir keys_;
};

TEST_F(PoolTest, KeysAreGeneratedOnceIntoA0755KeyDirectory) {
  const int generated = fake_stats().keypairs_generated;
  LogCapture log;
  auto pool = TaskPool::Global().get(3);
  EXPECT_EQ(fake_stats().keypairs_generated, generated + 1);
  EXPECT_TRUE(log.has("create proving key directory: " + oxel::proving_key_dir));
  EXPECT_TRUE(log.has("generating key pair block_key_3_mcl_bn128"));
  EXPECT_TRUE(log.has("loading key pair block_key_3_mcl_bn128"));
  for (const char* dir : {"", "/pk", "/vk"}) {
    EXPECT_EQ(mode_of(oxel::proving_key_dir + dir), 0755u) << dir;
  }
  EXPECT_TRUE(exists(oxel::proving_key_dir + "/pk/block_key_3_mcl_bn128.pk.raw"));
  EXPECT_TRUE(exists(oxel::proving_key_dir + "/vk/block_key_3_mcl_bn128.vk.json"));
  EXPECT_EQ(TaskPool::Global().get(3), pool);
  EXPECT_EQ(fake_stats().keypairs_generated, generated + 1);
  EXPECT_EQ(pool->collect_status(),
            "* Pool Capcity: 1\n* Block Size(Tx Container): 3\n* Free Pool Size: 1\n"
            "* Work Pool Size: 0\n");

  ProofTask task = prove(fake_block(3));
  EXPECT_TRUE(task.success) << task.error;
  EXPECT_EQ(task.public_data, "aaaaaa");
  EXPECT_EQ(nlohmann::json::parse(task.proof)["input"][0], "key-3");
}

TEST_F(PoolTest, MissingKeyWithoutInitKeyIsRefusedBeforeTheCircuitIsBuilt) {
  oxel::generate_key_if_not_exist = false;
  const int built = fake_stats().circuits_built;
  EXPECT_THROW(TaskPool::Global().get(5), std::logic_error);
  EXPECT_EQ(fake_stats().circuits_built, built);
  EXPECT_EQ(TaskPool::Global().collect_status().find("Block Size(Tx Container): 5\n"),
            std::string::npos);
  // The key in place: the next request builds the pool.
  write_file(oxel::proving_key_dir + "/pk/block_key_5_mcl_bn128.pk.raw", "key-5");
  write_file(oxel::proving_key_dir + "/vk/block_key_5_mcl_bn128.vk.json", "key-5");
  EXPECT_TRUE(prove(fake_block(5)).success);
}

TEST_F(PoolTest, UnreadableVerificationKeyLeavesNoPool) {
  oxel::generate_key_if_not_exist = false;
  ASSERT_TRUE(oxel::ensure_directory(oxel::proving_key_dir));
  ASSERT_TRUE(oxel::ensure_directory(oxel::proving_key_dir + "/pk"));
  write_file(oxel::proving_key_dir + "/pk/block_key_6_mcl_bn128.pk.raw", "key-6");
  EXPECT_ANY_THROW(TaskPool::Global().get(6));
  write_file(oxel::proving_key_dir + "/vk/block_key_6_mcl_bn128.vk.json", "key-6");
  EXPECT_TRUE(prove(fake_block(6)).success);
}

TEST_F(PoolTest, BlocksThatAreRefusedBeforeAnyPoolIsBuilt) {
  const int built = fake_stats().circuits_built;
  const nlohmann::json blocks[] = {
      nlohmann::json::object(),                                   // no tx_witness
      {{"tx_witness", nlohmann::json::array()}},                  // size 0
      {{"tx_witness", nullptr}},                                  // size 0
      fake_block(65),                                             // above 64
      fake_block(1000),
      nlohmann::json("text"),                                     // not an object
      nlohmann::json::array({1, 2}),
  };
  for (const auto& block : blocks) {
    ProofTask task;
    task.witness = &block;
    EXPECT_ANY_THROW(TaskPool::Global().process(task)) << block.dump().substr(0, 60);
  }
  EXPECT_THROW(TaskPool::Global().get(0), std::invalid_argument);
  EXPECT_THROW(TaskPool::Global().get(65), std::invalid_argument);
  EXPECT_EQ(fake_stats().circuits_built, built);
}

// The system's plain check before pool builds while it lives (the fixture's
// is the fake one).
struct PlainPoolBuildCheck {
  PlainPoolBuildCheck() { oxel::set_pool_build_check(oxel::block_precheck_refusal); }
  ~PlainPoolBuildCheck() { oxel::set_pool_build_check(fake_pool_build_check); }
};

// A block that cannot be valid (one transaction repeated: its updates do not
// chain) costs no key generation for a size without keys: refused with the
// reason, no key files, no pool kept. Sizes with a pool leave every check to
// the circuit.
TEST_F(PoolTest, BlockThatCannotBeValidIsRefusedBeforeKeyGeneration) {
  // Sizes no other test of this program uses: pools live as long as the process.
  PlainPoolBuildCheck plain_check;
  oxel::plain::BlockGenerator generator(21, 8);
  auto repeated = [](const nlohmann::json& block, size_t n) {
    nlohmann::json copy = block;
    for (size_t i = 1; i < n; ++i) copy["tx_witness"].push_back(block["tx_witness"][0]);
    return copy;
  };
  const nlohmann::json one = generator.generate({oxel::plain::TxKind::Transfer}).witness;
  const int generated = fake_stats().keypairs_generated;
  const int built = fake_stats().circuits_built;

  for (size_t size : {57, 58}) {
    SCOPED_TRACE(size);
    ProofTask refused = prove(repeated(one, size));
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.error,
              "block refused before key generation: slot 1: account A's proof does not lead to the "
              "accounts root left by slot 0's operator update");
    EXPECT_FALSE(exists(oxel::proving_key_path(oxel::proving_key_dir, size)));
    EXPECT_FALSE(exists(oxel::verification_key_path(oxel::proving_key_dir, size)));
    EXPECT_EQ(TaskPool::Global().collect_status().find("Block Size(Tx Container): " + std::to_string(size) + "\n"),
              std::string::npos);
  }
  EXPECT_EQ(fake_stats().keypairs_generated, generated);
  EXPECT_EQ(fake_stats().circuits_built, built);

  // A block that passes generates the keys as before; the pool then takes
  // every block of its size to the circuit.
  EXPECT_TRUE(prove(generator.generate(generator.randomKinds(58)).witness).success);
  EXPECT_EQ(fake_stats().keypairs_generated, generated + 1);
  EXPECT_TRUE(prove(repeated(one, 58)).success);  // the fake circuit proves anything

  // Key files in place without a pool: checked all the same, as loading them
  // builds a pool that stays.
  ASSERT_TRUE(oxel::ensure_directory(oxel::proving_key_dir + "/pk"));
  ASSERT_TRUE(oxel::ensure_directory(oxel::proving_key_dir + "/vk"));
  write_file(oxel::proving_key_path(oxel::proving_key_dir, 59), "key-59");
  write_file(oxel::verification_key_path(oxel::proving_key_dir, 59), "key-59");
  const int built_before_59 = fake_stats().circuits_built;
  EXPECT_EQ(prove(repeated(one, 59)).error,
            "block refused before key generation: slot 1: account A's proof does not lead to the "
            "accounts root left by slot 0's operator update");
  EXPECT_EQ(fake_stats().circuits_built, built_before_59);
  EXPECT_TRUE(prove(generator.generate(generator.randomKinds(59)).witness).success);
  EXPECT_EQ(fake_stats().keypairs_generated, generated + 1);
}

// Blocks of a hundred bytes for sizes whose keys are on disk: loading the
// keys would build a pool that holds its circuits and keys for the life of
// the process. None is built; each answer gives the reason. A valid block of
// the size then builds the pool and proves.
TEST_F(PoolTest, JunkBlocksBuildNoPoolForSizesWithKeys) {
  // Sizes no other test of this program uses: pools live as long as the process.
  PlainPoolBuildCheck plain_check;
  oxel::generate_key_if_not_exist = false;
  ASSERT_TRUE(oxel::ensure_directory(oxel::proving_key_dir));
  ASSERT_TRUE(oxel::ensure_directory(oxel::proving_key_dir + "/pk"));
  ASSERT_TRUE(oxel::ensure_directory(oxel::proving_key_dir + "/vk"));
  for (uint64_t size : {61, 62}) {
    write_file(oxel::proving_key_path(oxel::proving_key_dir, size), "key-" + std::to_string(size));
    write_file(oxel::verification_key_path(oxel::proving_key_dir, size), "key-" + std::to_string(size));
  }
  auto pool_count = [] {
    const std::string status = TaskPool::Global().collect_status();
    return std::stoul(status.substr(status.find(": ") + 2));
  };
  auto of_size = [](uint64_t size, const nlohmann::json& element) {
    nlohmann::json block = {{"tx_witness", nlohmann::json::array()}};
    for (uint64_t i = 0; i < size; ++i) block["tx_witness"].push_back(element);
    return block;
  };
  const int built = fake_stats().circuits_built;
  const size_t pools = pool_count();
  const std::string size_61 = "Block Size(Tx Container): 61\n";
  const std::string size_62 = "Block Size(Tx Container): 62\n";

  const struct {
    std::string name;
    nlohmann::json block;
    std::string reason;  // its start, after the prefix
  } cases[] = {
      {"numbers", of_size(61, 1), "the witness does not parse: "},
      {"numbers", of_size(62, 1), "the witness does not parse: "},
      {"empty objects", of_size(62, nlohmann::json::object()), "the witness does not parse: "},
      {"no-ops without witness", of_size(61, {{"tx_type", "Noop"}}), "the witness does not parse: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.block.dump().substr(0, 40));
    const ProofTask task = prove(c.block);
    EXPECT_FALSE(task.success);
    const std::string prefix = "block refused before key generation: " + c.reason;
    EXPECT_EQ(task.error.substr(0, prefix.size()), prefix) << task.error;
  }
  EXPECT_EQ(fake_stats().circuits_built, built);
  EXPECT_EQ(pool_count(), pools);
  EXPECT_EQ(TaskPool::Global().collect_status().find(size_61), std::string::npos);
  EXPECT_EQ(TaskPool::Global().collect_status().find(size_62), std::string::npos);

  oxel::plain::BlockGenerator generator(23, 8);
  for (uint64_t size : {61, 62}) {
    const ProofTask task = prove(generator.generate(generator.randomKinds(size)).witness);
    EXPECT_TRUE(task.success) << size << ": " << task.error;
  }
  EXPECT_EQ(pool_count(), pools + 2);
  EXPECT_NE(TaskPool::Global().collect_status().find(size_62), std::string::npos);
}

// A pool whose proofs the available memory cannot hold is not built, whether
// its keys would be loaded or generated; the error gives both figures.
TEST_F(PoolTest, PoolAboveTheAvailableMemoryIsNotBuilt) {
  struct Restore {
    ~Restore() { fake_stats().proving_peak_bytes = 1 << 20; }
  } restore;
  fake_stats().proving_peak_bytes = uint64_t(1) << 50;  // 1 PiB
  const int built = fake_stats().circuits_built;
  const int generated = fake_stats().keypairs_generated;
  for (int attempt = 0; attempt < 2; ++attempt) {  // keys missing, then keys on disk
    SCOPED_TRACE(attempt);
    try {
      TaskPool::Global().get(63);
      ADD_FAILURE() << "built";
    } catch (const std::runtime_error& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.rfind("block pool for block size 63 refused: it needs about 1073741824.0 MiB of memory and only ",
                           0),
                0u)
          << text;
    }
    EXPECT_THROW(prove(fake_block(63)), std::runtime_error);
    EXPECT_EQ(fake_stats().circuits_built, built);
    EXPECT_EQ(fake_stats().keypairs_generated, generated);
    ASSERT_TRUE(oxel::ensure_directory(oxel::proving_key_dir));
    ASSERT_TRUE(oxel::ensure_directory(oxel::proving_key_dir + "/pk"));
    ASSERT_TRUE(oxel::ensure_directory(oxel::proving_key_dir + "/vk"));
    write_file(oxel::proving_key_path(oxel::proving_key_dir, 63), "key-63");
    write_file(oxel::verification_key_path(oxel::proving_key_dir, 63), "key-63");
  }
  EXPECT_EQ(TaskPool::Global().collect_status().find("Block Size(Tx Container): 63\n"), std::string::npos);
  // Nothing kept: with the memory there, the next request builds it.
  fake_stats().proving_peak_bytes = 1 << 20;
  EXPECT_TRUE(prove(fake_block(63)).success);
}

// Exception texts can quote what came from outside: the task's error, which
// reaches JSON answers, logs and C callers, holds only UTF-8 and is bounded.
TEST_F(PoolTest, TaskErrorsAreUtf8AndBounded) {
  const std::string quoted = "bad \xff\xfe value \xc3\xa9 " + std::string(100000, '7');
  ProofTask task = prove(fake_block(60, {{"throw", quoted}}));
  EXPECT_FALSE(task.success);
  EXPECT_LE(task.error.size(), 4200u);
  EXPECT_EQ(task.error.rfind("bad \\xff\\xfe value \xc3\xa9 777", 0), 0u) << task.error.substr(0, 64);
  EXPECT_NE(task.error.find("bytes]"), std::string::npos);
  for (size_t at = 0; at < task.error.size();) {
    const size_t length = tarvik::string::utf8_char_length(task.error, at);
    ASSERT_GT(length, 0u) << "at " << at;
    at += length;
  }
  EXPECT_NO_THROW(nlohmann::json({{"error", task.error}}).dump());
}

// Keys whose proofs never verify (a damaged proving key can pass the reader).
TEST_F(PoolTest, ProofThatDoesNotVerifyIsNotHandedOut) {
  oxel::generate_key_if_not_exist = false;
  ASSERT_TRUE(oxel::ensure_directory(oxel::proving_key_dir));
  ASSERT_TRUE(oxel::ensure_directory(oxel::proving_key_dir + "/pk"));
  ASSERT_TRUE(oxel::ensure_directory(oxel::proving_key_dir + "/vk"));
  const std::string pk = oxel::proving_key_dir + "/pk/block_key_41_mcl_bn128.pk.raw";
  write_file(pk, "key-41");
  write_file(oxel::proving_key_dir + "/vk/block_key_41_mcl_bn128.vk.json", "another key");
  const std::string error = "proof does not verify against the verification key; the proving key file " +
                            pk + " may be damaged";

  ProofTask task = prove(fake_block(41));
  EXPECT_FALSE(task.success);
  EXPECT_EQ(task.error, error);
  EXPECT_TRUE(task.proof.empty());

  const char* proof = "untouched";
  const char* public_data = "untouched";
  EXPECT_EQ(generate_proof(fake_block(41).dump().c_str(), &proof, &public_data), 1);
  EXPECT_STREQ(proof, "untouched");
  EXPECT_STREQ(public_data, "untouched");
  const char* last = nullptr;
  get_last_error(&last);
  EXPECT_EQ(std::string(last), error);
  EXPECT_NE(TaskPool::Global().get(41)->collect_status().find("* Free Pool Size: 1\n"),
            std::string::npos);
}

TEST_F(PoolTest, FailedTasksLeaveTheProverUsable) {
  struct Case {
    nlohmann::json block;
    std::string error;
    // A failed allocation is no fault of the block: the task throws, naming it.
    std::string thrown = "";
    int failing_resets = 0;
  } cases[] = {
      {fake_block(7, {{"witness", false}}), "block witness generate failed"},
      {fake_block(7, {{"unsatisfied", true}}), "block witness is not satisfied"},
      {fake_block(7, {{"throw", "bad value"}}), "bad value"},
      // A Validate report gives its reason, on one line, without a trace.
      {fake_block(7, {{"validate_max", 2}}),
       "Validate Failed: [count <= fake[\"validate_max\"].get<size_t>()] 7 vs. 2, too many transactions"},
      {fake_block(7, {{"prove_throw", "prover broke"}}), "prover broke"},
      {fake_block(7, {{"prove_bad_alloc", true}}), "", "out of memory while proving a block of size 7"},
      // No memory while the prover is lent: it stays in the pool.
      {fake_block(7), "", "out of memory while proving a block of size 7", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block.dump());
    fake_stats().failing_resets = c.failing_resets;
    ProofTask task;
    std::string thrown;
    try {
      task = prove(c.block);
    } catch (const std::bad_alloc& e) {
      thrown = e.what();
    }
    fake_stats().failing_resets = 0;
    EXPECT_EQ(thrown, c.thrown);
    EXPECT_FALSE(task.success);
    EXPECT_EQ(task.error, c.error);
    EXPECT_TRUE(task.proof.empty());
  }
  auto pool = TaskPool::Global().get(7);
  ASSERT_NE(pool->collect_status().find("* Free Pool Size: 1\n* Work Pool Size: 0\n"),
            std::string::npos) << pool->collect_status();
  // A block of another count than its circuit's slots fails its witness.
  const nlohmann::json seven = fake_block(7);
  ProofTask task = prove(seven);
  EXPECT_TRUE(task.success) << task.error;
}

TEST_F(PoolTest, KeySetUpSweepsLeftoverTemporaryKeyFiles) {
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const std::string leftover = oxel::proving_key_dir + "/pk/block_key_19_mcl_bn128.pk.raw.tmp." +
                               std::to_string(ended) + ".0";
  for (const char* dir : {"", "/pk", "/vk"}) ::mkdir((oxel::proving_key_dir + dir).c_str(), 0755);
  write_file(leftover, std::string(1000, 'x'));
  LogCapture log;
  TaskPool::Global().get(19);
  EXPECT_FALSE(exists(leftover));
  EXPECT_TRUE(log.has("removed leftover temporary key file: " + leftover));
}

TEST_F(PoolTest, LendingResizingAndReturning) {
  auto pool = TaskPool::Global().get(9);
  EXPECT_EQ(pool->resize(3), 3u);
  oxel::BlockProver* a = pool->get_prover();
  oxel::BlockProver* b = pool->get_prover();
  EXPECT_EQ(a->index, 0u);
  EXPECT_EQ(b->index, 1u);
  pool->free_prover(a);
  EXPECT_EQ(b->index, 0u);
  EXPECT_EQ(pool->resize(0), 1u);  // the busy prover stays
  EXPECT_NE(pool->collect_status().find("* Pool Capcity: 1\n"), std::string::npos);
  pool->free_prover(b);
  EXPECT_NE(pool->collect_status().find("* Free Pool Size: 1\n* Work Pool Size: 0\n"),
            std::string::npos);
  {
    oxel::ProverLease lease(*pool);
    EXPECT_NE(pool->collect_status().find("* Work Pool Size: 1\n"), std::string::npos);
  }
  EXPECT_NE(pool->collect_status().find("* Work Pool Size: 0\n"), std::string::npos);
}

TEST_F(PoolTest, ConcurrentTasksOnOneSizeWaitForTheProver) {
  const int before = fake_stats().proofs;
  fake_stats().most_proving_at_once = 0;
  const nlohmann::json block = fake_block(10, {{"prove_ms", 30}});
  std::vector<std::future<ProofTask>> tasks;
  for (int i = 0; i < 4; ++i) {
    tasks.push_back(std::async(std::launch::async, [&] { return prove(block); }));
  }
  for (auto& t : tasks) EXPECT_TRUE(t.get().success);
  EXPECT_EQ(fake_stats().proofs, before + 4);
  EXPECT_EQ(fake_stats().most_proving_at_once, 1);  // one prover in the pool
}

TEST_F(PoolTest, TwoSizesProveInParallel) {
  // Both pools exist; their provers then run side by side.
  TaskPool::Global().get(11);
  TaskPool::Global().get(12);
  fake_stats().most_proving_at_once = 0;
  const nlohmann::json a = fake_block(11, {{"prove_ms", 300}});
  const nlohmann::json b = fake_block(12, {{"prove_ms", 300}});
  auto ta = std::async(std::launch::async, [&] { return prove(a); });
  auto tb = std::async(std::launch::async, [&] { return prove(b); });
  EXPECT_TRUE(ta.get().success);
  EXPECT_TRUE(tb.get().success);
  EXPECT_EQ(fake_stats().most_proving_at_once, 2);
}

// ------------------------------------------------------------ key generation

// Polls until pred holds; false after 60 s (a hang shows up as a failure).
template <typename Pred>
bool eventually(Pred pred) {
  for (int i = 0; i < 6000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

template <typename T>
bool ready(std::future<T>& f) {
  return f.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
}

TEST_F(PoolTest, KeyGenerationBlocksNeitherTheStatusNorOtherSizes) {
  TaskPool::Global().get(42);
  const int generated = fake_stats().keypairs_generated;
  std::future<ProofTask> first;
  std::future<ProofTask> second;
  std::future<std::string> status;
  std::future<ProofTask> other;
  HeldKeyGeneration hold(43);
  LogCapture log;
  const nlohmann::json block = fake_block(43);
  first = std::async(std::launch::async, [&] { return prove(block); });
  ASSERT_TRUE(eventually([] { return fake_stats().generating_now == 1; }));

  status = std::async(std::launch::async, [] { return TaskPool::Global().collect_status(); });
  ASSERT_TRUE(ready(status)) << "the status waits for a key generation";
  EXPECT_EQ(status.get().find("Block Size(Tx Container): 43\n"), std::string::npos);
  const nlohmann::json block42 = fake_block(42);
  other = std::async(std::launch::async, [&] { return prove(block42); });
  ASSERT_TRUE(ready(other)) << "a proof of a size with keys waits for a key generation";
  EXPECT_TRUE(other.get().success);

  // A second request for the size waits for the running build.
  second = std::async(std::launch::async, [&] { return prove(block); });
  ASSERT_TRUE(eventually([&] { return log.has("waiting for the block pool of size 43 being built"); }));
  release_key_generation();
  EXPECT_TRUE(first.get().success);
  EXPECT_TRUE(second.get().success);
  EXPECT_EQ(fake_stats().keypairs_generated, generated + 1);
}

// Another process holding a key pair's lock (here the test, through a file
// description of its own): a pool that would generate the pair waits, then
// loads the pair the holder wrote; a pool that loads a pair waits until the
// holder has both files in place.
TEST_F(PoolTest, KeyPairLockOfAnotherProcessIsWaitedFor) {
  ASSERT_TRUE(oxel::ensure_directory(oxel::proving_key_dir));
  ASSERT_TRUE(oxel::ensure_directory(oxel::proving_key_dir + "/pk"));
  ASSERT_TRUE(oxel::ensure_directory(oxel::proving_key_dir + "/vk"));
  const int generated = fake_stats().keypairs_generated;
  for (const bool keys_present : {false, true}) {
    const uint64_t size = keys_present ? 39 : 38;
    SCOPED_TRACE(size);
    const std::string name = oxel::key_name(size);
    const std::string pk = oxel::proving_key_path(oxel::proving_key_dir, size);
    const std::string vk = oxel::verification_key_path(oxel::proving_key_dir, size);
    if (keys_present) {
      write_file(pk, "old-" + name);
      write_file(vk, "old-" + name);
    }
    const int lock = ::open((oxel::proving_key_dir + "/" + name + ".lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    LogCapture log;
    const nlohmann::json block = fake_block(size);
    auto task = std::async(std::launch::async, [&] { return prove(block); });
    const bool waited = eventually([&] { return log.has("key pair " + name + " waits for another process"); });
    // The holder publishes its pair, then lets go.
    write_file(pk, name);
    write_file(vk, name);
    ::close(lock);
    ASSERT_TRUE(waited);
    const ProofTask done = task.get();
    EXPECT_TRUE(done.success) << done.error;
    EXPECT_EQ(nlohmann::json::parse(done.proof)["input"][0], name);
  }
  EXPECT_EQ(fake_stats().keypairs_generated, generated);
}

// A verification key without its proving key is removed before the pair is
// generated again: a generation cut short between its two files must not
// leave a new proving key beside the old verification key.
TEST_F(PoolTest, LoneVerificationKeyIsRemovedBeforeAGeneration) {
  ASSERT_TRUE(oxel::ensure_directory(oxel::proving_key_dir));
  ASSERT_TRUE(oxel::ensure_directory(oxel::proving_key_dir + "/vk"));
  const std::string vk = oxel::verification_key_path(oxel::proving_key_dir, 40);
  write_file(vk, "old-key-40");
  HeldKeyGeneration hold(40);
  const nlohmann::json block = fake_block(40);
  auto task = std::async(std::launch::async, [&] { return prove(block); });
  const bool generating = eventually([] { return fake_stats().generating_now == 1; });
  EXPECT_FALSE(exists(vk));
  release_key_generation();
  ASSERT_TRUE(generating);
  EXPECT_TRUE(task.get().success);
  EXPECT_EQ(read_file(vk), "key-40");
}

TEST_F(PoolTest, KeyGenerationsRunOneAtATime) {
  fake_stats().most_generating_at_once = 0;
  std::future<ProofTask> first;
  std::future<ProofTask> second;
  HeldKeyGeneration hold(44);
  LogCapture log;
  const nlohmann::json block44 = fake_block(44);
  const nlohmann::json block45 = fake_block(45);
  first = std::async(std::launch::async, [&] { return prove(block44); });
  ASSERT_TRUE(eventually([] { return fake_stats().generating_now == 1; }));
  second = std::async(std::launch::async, [&] { return prove(block45); });
  ASSERT_TRUE(eventually([&] {
    return log.has("key pair block_key_45_mcl_bn128 waits for another key generation to finish");
  }));
  release_key_generation();
  EXPECT_TRUE(first.get().success);
  EXPECT_TRUE(second.get().success);
  EXPECT_EQ(fake_stats().most_generating_at_once, 1);
}

TEST_F(PoolTest, KeyGenerationAboveTheAvailableMemoryIsRefusedUpFront) {
  const int built = fake_stats().circuits_built;
  const int generated = fake_stats().keypairs_generated;
  fake_stats().key_generation_peak_bytes = uint64_t(1) << 50;  // 1 PiB
  try {
    TaskPool::Global().get(46);
    ADD_FAILURE() << "no refusal";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind(
                  "key generation for block size 46 refused: it needs about 1073741824.0 MiB of memory "
                  "and only ",
                  0),
              0u)
        << e.what();
  }
  fake_stats().key_generation_peak_bytes = 1 << 20;
  EXPECT_EQ(fake_stats().circuits_built, built);
  EXPECT_EQ(fake_stats().keypairs_generated, generated);
  EXPECT_FALSE(exists(oxel::proving_key_dir + "/pk/block_key_46_mcl_bn128.pk.raw"));
  // Nothing kept: the next request generates.
  EXPECT_TRUE(prove(fake_block(46)).success);
  EXPECT_EQ(fake_stats().keypairs_generated, generated + 1);
}

// Pools built at once each reserve their estimate until their build ends:
// a second first build is refused while the first one's reservation and its
// own estimate do not fit together, and passes once the first has ended,
// whether that build succeeded or failed.
TEST_F(PoolTest, ConcurrentFirstBuildsAreCountedTogether) {
  constexpr uint64_t kGiB = uint64_t(1) << 30;
  struct Restore {
    ~Restore() {
      oxel::set_available_memory_source({});
      fake_stats().proving_peak_bytes = 1 << 20;
      fake_stats().key_generation_peak_bytes = 1 << 20;
    }
  } restore;
  oxel::set_available_memory_source([] { return std::optional<uint64_t>(10 * kGiB); });
  fake_stats().proving_peak_bytes = 5 * kGiB;
  fake_stats().key_generation_peak_bytes = 6 * kGiB;
  auto refusal = [](uint64_t size) {
    try {
      TaskPool::Global().get(size);
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("built");
  };

  std::future<ProofTask> first;
  std::future<std::string> second;
  HeldKeyGeneration hold(4);
  const nlohmann::json block4 = fake_block(4);
  first = std::async(std::launch::async, [&] { return prove(block4); });
  ASSERT_TRUE(eventually([] { return fake_stats().generating_now == 1; }));
  // 6 GiB held by the generation of size 4. (A build let through would wait
  // for that generation's turn.)
  second = std::async(std::launch::async, [&] { return refusal(20); });
  ASSERT_EQ(second.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "not refused";
  EXPECT_EQ(second.get(),
            "block pool for block size 20 refused: it needs about 5120.0 MiB of memory and only 4096.0 MiB is "
            "available");
  release_key_generation();
  EXPECT_TRUE(first.get().success);
  EXPECT_TRUE(prove(fake_block(20)).success);

  // A build refused after its pool's reservation leaves nothing reserved: the
  // next one may take all the memory.
  fake_stats().key_generation_peak_bytes = 11 * kGiB;
  EXPECT_EQ(refusal(64),
            "key generation for block size 64 refused: it needs about 11264.0 MiB of memory and only 10240.0 MiB "
            "is available");
  fake_stats().proving_peak_bytes = 10 * kGiB;
  fake_stats().key_generation_peak_bytes = 10 * kGiB;
  EXPECT_TRUE(prove(fake_block(64)).success);
}

// Key files that the key directory cannot hold would be lost after the whole
// generation: refused before it, with the numbers.
TEST_F(PoolTest, KeyGenerationAboveTheFreeDiskSpaceIsRefusedUpFront) {
  const int built = fake_stats().circuits_built;
  const int generated = fake_stats().keypairs_generated;
  fake_stats().key_pair_bytes = uint64_t(1) << 60;  // 1 EiB
  try {
    TaskPool::Global().get(53);
    ADD_FAILURE() << "no refusal";
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    EXPECT_EQ(what.rfind("key generation for block size 53 refused: the key directory " + oxel::proving_key_dir +
                             " has ",
                         0),
              0u)
        << what;
    EXPECT_NE(what.find(" MiB free and the key pair needs about 1099511627776.0 MiB"), std::string::npos) << what;
  }
  fake_stats().key_pair_bytes = 1 << 10;
  EXPECT_EQ(fake_stats().circuits_built, built);
  EXPECT_EQ(fake_stats().keypairs_generated, generated);
  EXPECT_FALSE(exists(oxel::proving_key_path(oxel::proving_key_dir, 53)));
  EXPECT_FALSE(exists(oxel::verification_key_path(oxel::proving_key_dir, 53)));
  EXPECT_TRUE(prove(fake_block(53)).success);
  EXPECT_EQ(fake_stats().keypairs_generated, generated + 1);
}

TEST_F(PoolTest, UnwritableKeyDirectoryIsFoundBeforeGeneration) {
  struct Case {
    std::string name;
    std::function<void(const std::string&)> spoil;  // on a fresh key directory
    std::string unwritable;                         // relative to it
  };
  std::vector<Case> cases = {
      {"pk is a file", [](const std::string& dir) { write_file(dir + "/pk", "x"); }, "/pk"},
      {"vk is a file", [](const std::string& dir) { write_file(dir + "/vk", "x"); }, "/vk"},
  };
  if (::geteuid() != 0) {  // root writes anyway
    cases.push_back({"read-only pk",
                     [](const std::string& dir) {
                       ::mkdir((dir + "/pk").c_str(), 0555);
                     },
                     "/pk"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir keys;
    oxel::proving_key_dir = keys / "conf";
    ASSERT_TRUE(oxel::ensure_directory(oxel::proving_key_dir));
    c.spoil(oxel::proving_key_dir);
    const int built = fake_stats().circuits_built;
    const int generated = fake_stats().keypairs_generated;
    try {
      TaskPool::Global().get(47);
      ADD_FAILURE() << "no refusal";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("key directory " + oxel::proving_key_dir + c.unwritable +
                                                " is not writable (",
                                            0),
                0u)
          << e.what();
      EXPECT_NE(std::string(e.what()).find("): the key pair of block size 47 cannot be generated"),
                std::string::npos)
          << e.what();
    }
    EXPECT_EQ(fake_stats().circuits_built, built);
    EXPECT_EQ(fake_stats().keypairs_generated, generated);
  }
}

TEST_F(PoolTest, ProvingKeyWithoutVerificationKeyIsGeneratedAgain) {
  ASSERT_TRUE(oxel::ensure_directory(oxel::proving_key_dir));
  ASSERT_TRUE(oxel::ensure_directory(oxel::proving_key_dir + "/pk"));
  write_file(oxel::proving_key_dir + "/pk/block_key_48_mcl_bn128.pk.raw", "stale");
  const int generated = fake_stats().keypairs_generated;
  LogCapture log;
  ProofTask task = prove(fake_block(48));
  EXPECT_TRUE(task.success) << task.error;
  EXPECT_EQ(fake_stats().keypairs_generated, generated + 1);
  EXPECT_EQ(read_file(oxel::proving_key_dir + "/pk/block_key_48_mcl_bn128.pk.raw"), "key-48");
  EXPECT_TRUE(log.has("verification key file: " + oxel::proving_key_dir +
                      "/vk/block_key_48_mcl_bn128.vk.json not exist, generating the key pair again"));
}

// ------------------------------------------------------------ proving threads

size_t process_thread_count() {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

// Each thread that starts parallel work keeps an OpenMP team for as long as it
// lives; a server's worker threads live as long as the server. Callers that
// stay alive after their proofs must not each leave a team behind.
TEST_F(PoolTest, ManyLastingCallersLeaveOneTeamOfThreads) {
  constexpr int kCallers = 32;
  constexpr int kTeam = 4;
  const nlohmann::json block = fake_block(49, {{"omp_threads", kTeam}});
  TaskPool::Global().get(49);
  fake_stats().largest_team = 0;
  const size_t before = process_thread_count();

  std::mutex mutex;
  std::condition_variable cond;
  int proved = 0;
  bool leave = false;
  std::vector<ProofTask> tasks(kCallers);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      tasks[i] = prove(block);
      std::unique_lock<std::mutex> lock(mutex);
      ++proved;
      cond.notify_all();
      cond.wait(lock, [&] { return leave; });
    });
  }
  size_t during = 0;
  {
    std::unique_lock<std::mutex> lock(mutex);
    const bool all = cond.wait_for(lock, std::chrono::seconds(60), [&] { return proved == kCallers; });
    if (all) during = process_thread_count();
    leave = true;
    cond.notify_all();
    EXPECT_TRUE(all) << proved << " of " << kCallers << " proofs ended";
  }
  for (auto& caller : callers) caller.join();
  for (const auto& task : tasks) EXPECT_TRUE(task.success) << task.error;
  EXPECT_EQ(fake_stats().largest_team, kTeam);  // the proofs did start teams
  // The callers themselves, then one proving thread with its team (and some slack).
  EXPECT_LE(during, before + kCallers + 2 * kTeam);
}

// A pool lent out to k tasks at once proves k blocks at once, on k threads of
// its own whoever calls.
TEST_F(PoolTest, PoolOfThreeProversProvesThreeAtOnceOnThreeThreads) {
  constexpr int kProvers = 3;
  constexpr int kCallers = 9;
  auto pool = TaskPool::Global().get(52);
  ASSERT_EQ(pool->resize(kProvers), uint64_t(kProvers));
  {
    std::lock_guard<std::mutex> lock(fake_stats().hold_mutex);
    fake_stats().proving_threads.clear();
  }
  fake_stats().most_proving_at_once = 0;
  const nlohmann::json block = fake_block(52, {{"held", true}});
  std::vector<std::future<ProofTask>> tasks;
  std::set<std::thread::id> callers;
  std::mutex callers_mutex;
  {
    HeldProofs held;
    for (int i = 0; i < kCallers; ++i) {
      tasks.push_back(std::async(std::launch::async, [&] {
        {
          std::lock_guard<std::mutex> lock(callers_mutex);
          callers.insert(std::this_thread::get_id());
        }
        return prove(block);
      }));
    }
    EXPECT_TRUE(eventually([] { return fake_stats().proving_now == kProvers; }));
    EXPECT_NE(pool->collect_status().find("* Free Pool Size: 0\n* Work Pool Size: 3\n"),
              std::string::npos);
  }
  for (auto& task : tasks) EXPECT_TRUE(task.get().success);
  EXPECT_EQ(fake_stats().most_proving_at_once, kProvers);
  std::lock_guard<std::mutex> lock(fake_stats().hold_mutex);
  EXPECT_EQ(fake_stats().proving_threads.size(), size_t(kProvers));
  for (const auto& id : fake_stats().proving_threads) EXPECT_EQ(callers.count(id), 0u);
}

// A pool out of use ends its proving threads (and their teams) with it.
TEST_F(PoolTest, ProvingThreadsEndWithTheirPool) {
  const size_t before = process_thread_count();
  {
    auto pool = std::make_shared<oxel::BlockPool>(54, oxel::PROVE);
    pool->resize(2);
    const nlohmann::json block = fake_block(54, {{"omp_threads", 3}});
    std::vector<std::future<ProofTask>> tasks;
    for (int i = 0; i < 4; ++i) {
      tasks.push_back(std::async(std::launch::async, [&] {
        ProofTask task;
        task.witness = &block;
        pool->process(task);
        return task;
      }));
    }
    for (auto& task : tasks) EXPECT_TRUE(task.get().success);
    EXPECT_GT(process_thread_count(), before);
  }
  // Team threads end soon after their proving thread, not with it.
  EXPECT_TRUE(eventually([&] { return process_thread_count() <= before; }))
      << process_thread_count() << " threads, " << before << " before the pool";
}

// ------------------------------------------------ kept threads and teams

// Bounds the threads kept for proofs, as a server under a thread limit
// does, to `threads` more than the pools of other tests keep busy (those
// without work give theirs back first); unbounded again after the test.
struct KeptThreads {
  explicit KeptThreads(size_t threads) {
    oxel::keep_threads_for_proofs(0);
    oxel::free_kept_threads(SIZE_MAX);
    oxel::keep_threads_for_proofs(oxel::kept_threads_taken() + threads);
  }
  ~KeptThreads() { oxel::keep_threads_for_proofs(std::nullopt); }
};

// Runs `body` on a thread of its own, whose OpenMP settings and team go
// with it.
template <class Body>
void on_own_thread(Body body) {
  std::thread(body).join();
}

ProofTask prove_on(oxel::BlockPool& pool, const nlohmann::json& block) {
  ProofTask task;
  task.name = "test";
  task.witness = &block;
  pool.process(task);
  return task;
}

// With room for one proving thread and its team, sizes proved one after
// another each get them from the size before, which has no work left; a size
// proved again keeps its thread and team, and a pool build's team gets them
// back too.
TEST_F(PoolTest, SizesProvedOneAfterAnotherShareTheKeptThreads) {
  const KeptThreads kept(2);  // a proving thread and one thread of its team
  const int team = static_cast<int>(std::min<size_t>(2, oxel::full_team_size()));
  std::vector<std::shared_ptr<oxel::BlockPool>> pools;
  for (const uint64_t size : {1, 2, 4, 8}) {
    SCOPED_TRACE("block size " + std::to_string(size));
    pools.push_back(std::make_shared<oxel::BlockPool>(size, oxel::PROVE));
    const nlohmann::json block = fake_block(size, {{"omp_threads", 0}});
    ProofTask task;
    try {
      task = prove_on(*pools.back(), block);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    EXPECT_TRUE(task.success) << task.error;
    EXPECT_EQ(fake_stats().proofs_on_last_thread, 1);  // a thread of its own
    EXPECT_EQ(fake_stats().last_team, team);
  }
  const nlohmann::json again = fake_block(8, {{"omp_threads", 0}});
  const ProofTask task = prove_on(*pools.back(), again);
  EXPECT_TRUE(task.success) << task.error;
  EXPECT_EQ(fake_stats().proofs_on_last_thread, 2);
  EXPECT_EQ(fake_stats().last_team, team);
  EXPECT_EQ(fake_stats().last_new_team_threads, 0);  // the same team
  // A build's team, made on a thread of its own (a team stays with its thread).
  size_t build_team = 0;
  on_own_thread([&] { build_team = oxel::TeamLease("a pool build", 2).size(); });
  EXPECT_EQ(build_team, 2u);
}

// Kept threads that prove are not taken from their proof: another size waits
// while they prove, says so once, and is proved once they are done.
TEST_F(PoolTest, ProofWaitsForAKeptThreadWhileTheKeptOnesProve) {
  const KeptThreads kept(1);
  oxel::BlockPool proving(3, oxel::PROVE);
  oxel::BlockPool waiting(5, oxel::PROVE);
  const nlohmann::json held_block = fake_block(3, {{"held", true}});
  const nlohmann::json block = fake_block(5);
  LogCapture log;
  // Waited for after the held proof's release, however the test ends.
  std::future<ProofTask> first;
  std::future<ProofTask> second;
  HeldProofs held;
  first = std::async(std::launch::async, [&] { return prove_on(proving, held_block); });
  ASSERT_TRUE(eventually([] { return fake_stats().proving_now == 1; }));
  second = std::async(std::launch::async, [&] { return prove_on(waiting, block); });
  const std::string waits = "proof request test for block size 5 waits for a thread kept for proofs: all are in use";
  ASSERT_TRUE(eventually([&] { return log.has(waits); })) << log.text();
  EXPECT_EQ(second.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  held.release();
  EXPECT_TRUE(first.get().success);
  ASSERT_TRUE(ready(second));
  const ProofTask task = second.get();
  EXPECT_TRUE(task.success) << task.error;
  const std::string text = log.text();
  EXPECT_EQ(text.find(waits), text.rfind(waits));  // said once
}

// Where no thread is kept for proofs, none can ever come back: the proof is
// refused at once, and the reason says so.
TEST_F(PoolTest, ProofIsRefusedWhereNoKeptThreadCanComeBack) {
  const KeptThreads kept(1);
  oxel::keep_threads_for_proofs(0);
  oxel::BlockPool pool(7, oxel::PROVE);
  const nlohmann::json block = fake_block(7);
  try {
    prove_on(pool, block);
    ADD_FAILURE() << "proved without a kept thread";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "no thread is left for the proofs of block size 7: no thread is kept for proofs, so none can "
                 "come back");
  }
}

// A proof waiting for a kept thread is dropped once its requester leaves;
// the kept thread, back later, serves the next request.
TEST_F(PoolTest, ProofWaitingForAKeptThreadIsDroppedWhenItsRequesterLeaves) {
  const KeptThreads kept(1);
  oxel::BlockPool proving(3, oxel::PROVE);
  oxel::BlockPool waiting(5, oxel::PROVE);
  const nlohmann::json held_block = fake_block(3, {{"held", true}});
  const nlohmann::json block = fake_block(5);
  LogCapture log;
  std::atomic<bool> left{false};
  // Waited for after the held proof's release, however the test ends.
  std::future<ProofTask> first;
  std::future<ProofTask> second;
  HeldProofs held;
  first = std::async(std::launch::async, [&] { return prove_on(proving, held_block); });
  ASSERT_TRUE(eventually([] { return fake_stats().proving_now == 1; }));
  second = std::async(std::launch::async, [&] {
    ProofTask task;
    task.name = "leaving";
    task.witness = &block;
    task.abandoned = [&left] { return left.load(); };
    waiting.process(task);
    return task;
  });
  ASSERT_TRUE(eventually([&] { return log.has("proof request leaving for block size 5 waits"); })) << log.text();
  left = true;
  ASSERT_TRUE(ready(second));
  const ProofTask dropped = second.get();
  EXPECT_TRUE(dropped.dropped);
  EXPECT_FALSE(dropped.success);
  EXPECT_EQ(dropped.error, "not proved: its requester left before the proof started");
  held.release();
  EXPECT_TRUE(first.get().success);
  const ProofTask task = prove_on(waiting, block);
  EXPECT_TRUE(task.success) << task.error;
}

// The stop ends a wait for a kept thread with "interrupt", while the proof
// that holds the thread is still held. In a child: the stop is for good.
TEST_F(PoolTest, ProofWaitingForAKeptThreadEndsWithTheStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const KeptThreads kept(1);
        oxel::BlockPool proving(3, oxel::PROVE);
        oxel::BlockPool waiting(5, oxel::PROVE);
        const nlohmann::json held_block = fake_block(3, {{"held", true}});
        const nlohmann::json block = fake_block(5);
        LogCapture log;
        std::future<ProofTask> first;
        HeldProofs held;
        first = std::async(std::launch::async, [&] { return prove_on(proving, held_block); });
        if (!eventually([] { return fake_stats().proving_now == 1; })) std::_Exit(2);
        auto second = std::async(std::launch::async, [&] {
          try {
            prove_on(waiting, block);
            return std::string("proved");
          } catch (const std::exception& e) {
            return std::string(e.what());
          }
        });
        if (!eventually([&] { return log.has("for block size 5 waits for a thread kept for proofs"); })) std::_Exit(3);
        tarvik::utils::safe_exit(SIGINT);
        if (!ready(second)) std::_Exit(4);
        const std::string outcome = second.get();
        held.release();
        first.get();
        std::cerr << "the waiting one: " << outcome << std::endl;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "the waiting one: interrupt");
}

// A proving thread's team made short while a build's team held the kept
// threads grows back to full size at the next proof once they are back; a
// full team then makes no thread.
TEST_F(PoolTest, ShortTeamGrowsBackToFullSizeAtALaterProof) {
  const int full = static_cast<int>(oxel::full_team_size());
  if (full < 2) GTEST_SKIP() << "a team of 1 cannot be short";
  const KeptThreads kept(static_cast<size_t>(full));  // a proving thread and its full team
  oxel::BlockPool pool(9, oxel::PROVE);
  const nlohmann::json block = fake_block(9, {{"omp_threads", 0}});
  LogCapture log;
  {
    std::mutex mutex;
    std::condition_variable cond;
    bool made = false;
    bool done = false;
    std::thread build([&] {
      const oxel::TeamLease lease("a pool build", static_cast<size_t>(full));  // all but one kept thread
      std::unique_lock<std::mutex> lock(mutex);
      made = lease.size() == static_cast<size_t>(full);
      cond.notify_all();
      cond.wait(lock, [&] { return done; });
    });
    {
      std::unique_lock<std::mutex> lock(mutex);
      cond.wait(lock, [&] { return made; });
    }
    const ProofTask task = prove_on(pool, block);
    EXPECT_TRUE(task.success) << task.error;
    EXPECT_EQ(fake_stats().last_team, 1);
    EXPECT_TRUE(log.has("the proving thread of block size 9 runs on an OpenMP team of 1 of " + std::to_string(full) +
                        " threads"))
        << log.text();
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    cond.notify_all();
    build.join();
  }
  ProofTask task = prove_on(pool, block);
  EXPECT_TRUE(task.success) << task.error;
  EXPECT_EQ(fake_stats().proofs_on_last_thread, 2);  // the same proving thread
  EXPECT_EQ(fake_stats().last_team, full);
  EXPECT_EQ(fake_stats().last_new_team_threads, full - 1);
  task = prove_on(pool, block);
  EXPECT_TRUE(task.success) << task.error;
  EXPECT_EQ(fake_stats().proofs_on_last_thread, 3);
  EXPECT_EQ(fake_stats().last_team, full);
  EXPECT_EQ(fake_stats().last_new_team_threads, 0);
}

// Allocations failing at each step of a team's start in turn: the team is
// made smaller (the calling thread alone at least), the process goes on, and
// the kept threads all come back with the lease.
TEST_F(PoolTest, FailedAllocationsInATeamsStartLeaveASmallerTeam) {
  constexpr size_t kTeam = 4;  // probes beyond the first one started
  const KeptThreads kept(kTeam - 1);
  bool whole = false;
  for (size_t after = 0; after < 200 && !whole; ++after) {
    SCOPED_TRACE("allocations before the first failure: " + std::to_string(after));
    size_t size = 0;
    size_t after_it = 0;
    on_own_thread([&] {
      const std::string work = "a team whose start gets no memory";
      {
        const AllocationsFailUntilScopeEnds disarm;
        fail_allocations_on_this_thread(after);
        const oxel::TeamLease lease(work, kTeam);
        size = lease.size();
      }
      after_it = oxel::TeamLease(work, kTeam).size();
    });
    EXPECT_GE(size, 1u);
    EXPECT_LE(size, kTeam);
    EXPECT_EQ(after_it, kTeam);  // nothing taken was kept
    whole = size == kTeam;
  }
  EXPECT_TRUE(whole);  // every step of the start was tried
}

// The end of a lease allocates nothing: a build that failed for want of
// memory ends its team all the same.
TEST_F(PoolTest, ATeamEndsWithoutAllocating) {
  size_t size = 0;
  on_own_thread([&] {
    std::optional<oxel::TeamLease> lease(std::in_place, "a team", 3);
    size = lease->size();
    const AllocationsFailUntilScopeEnds disarm;
    fail_allocations_on_this_thread();
    lease.reset();
  });
  EXPECT_EQ(size, 3u);  // it had team threads to end
}

// The stop lets the running proof finish; the tasks still waiting end with
// "interrupt" rather than being lost, and the process then ends (the pool's
// threads are joined on the way out). In a child: the stop is for good.
TEST_F(PoolTest, TasksWaitingWhenTheStopBeginsEndWithInterrupt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        constexpr int kCallers = 4;
        TaskPool::Global().get(55);
        HeldProofs held;
        const nlohmann::json block = fake_block(55, {{"held", true}});
        std::vector<std::future<ProofTask>> tasks;
        for (int i = 0; i < kCallers; ++i) {
          tasks.push_back(std::async(std::launch::async, [&] { return prove(block); }));
        }
        if (!eventually([] { return fake_stats().proving_now == 1; })) std::_Exit(2);
        tarvik::utils::safe_exit(SIGINT);
        held.release();
        int proved = 0;
        int interrupted = 0;
        for (auto& task : tasks) {
          const ProofTask done = task.get();
          proved += done.success;
          interrupted += done.error == "interrupt";
        }
        std::cerr << proved << " proved, " << interrupted << " interrupted" << std::endl;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "1 proved, 3 interrupted");
}

// ---------------------------------------------------------------- C functions

TEST_F(PoolTest, CFunctionsProveAndVerify) {
  const std::string block = fake_block(13).dump();
  const char* proof = nullptr;
  const char* public_data = nullptr;
  ASSERT_EQ(generate_proof(block.c_str(), &proof, &public_data), 0);
  EXPECT_EQ(std::string(public_data), std::string(26, 'a'));
  EXPECT_EQ(verify_proof(13, proof), 0);

  nlohmann::json altered = nlohmann::json::parse(proof);
  altered["input"][0] = "other";
  EXPECT_EQ(verify_proof(13, altered.dump().c_str()), 1);
  const char* error = nullptr;
  get_last_error(&error);
  EXPECT_STREQ(error, "verified proof failed");
  EXPECT_EQ(verify_proof(14, proof), 1);  // another size's key

  EXPECT_EQ(prover_down(), 0);
  EXPECT_EQ(generate_proof(block.c_str(), &proof, &public_data), 0);
}

TEST_F(PoolTest, CFunctionFailuresAndTheLastError) {
  std::thread([] {
    const char* error = nullptr;
    get_last_error(&error);
    EXPECT_STREQ(error, "");  // nothing failed on this thread yet
    const char* proof = "untouched";
    const char* public_data = "untouched";
    EXPECT_EQ(generate_proof(nullptr, &proof, &public_data), 1);
    EXPECT_EQ(generate_proof("{not json", &proof, &public_data), 1);
    EXPECT_EQ(generate_proof("{}", &proof, &public_data), 1);
    EXPECT_EQ(generate_proof(fake_block(15, {{"unsatisfied", true}}).dump().c_str(), &proof,
                              &public_data),
              1);
    get_last_error(&error);
    EXPECT_STREQ(error, "block witness is not satisfied");
    EXPECT_STREQ(proof, "untouched");
    const std::string deep = std::string(1000, '[') + std::string(1000, ']');
    EXPECT_EQ(generate_proof(deep.c_str(), &proof, &public_data), 1);
    get_last_error(&error);
    EXPECT_STREQ(error, "JSON nested deeper than 64 levels");
    EXPECT_EQ(generate_proof(fake_block(15, {{"validate_max", 1}}).dump().c_str(), &proof,
                              &public_data),
              1);
    get_last_error(&error);
    EXPECT_STREQ(error,
                 "Validate Failed: [count <= fake[\"validate_max\"].get<size_t>()] 15 vs. 1, too many "
                 "transactions");
    EXPECT_EQ(verify_proof(0, "{}"), 1);
    EXPECT_EQ(verify_proof(-1, "{}"), 1);
    EXPECT_EQ(verify_proof(15, nullptr), 1);
    EXPECT_EQ(verify_proof(15, "not a proof"), 1);
    // A success keeps the last failure's text.
    EXPECT_EQ(generate_proof(fake_block(15).dump().c_str(), &proof, &public_data), 0);
    get_last_error(&error);
    EXPECT_STRNE(error, "");
  }).join();
}

TEST_F(PoolTest, CFunctionTextsBelongToTheirThread) {
  const std::string b16 = fake_block(16).dump();
  const std::string b17 = fake_block(17).dump();
  const char* p16 = nullptr;
  const char* d16 = nullptr;
  ASSERT_EQ(generate_proof(b16.c_str(), &p16, &d16), 0);
  const std::string kept(d16);
  std::thread([&] {
    const char* p = nullptr;
    const char* d = nullptr;
    ASSERT_EQ(generate_proof(b17.c_str(), &p, &d), 0);
    EXPECT_EQ(std::string(d), std::string(34, 'a'));
  }).join();
  EXPECT_EQ(std::string(d16), kept);
}

TEST_F(PoolTest, VerifyOnlyPoolsReadOnlyTheVerificationKey) {
  oxel::generate_key_if_not_exist = false;
  ASSERT_TRUE(oxel::ensure_directory(oxel::proving_key_dir));
  ASSERT_TRUE(oxel::ensure_directory(oxel::proving_key_dir + "/vk"));
  write_file(oxel::proving_key_dir + "/vk/block_key_18_mcl_bn128.vk.json", "key-18");
  const int built = fake_stats().circuits_built;
  ASSERT_EQ(prover_init(1), 0);
  const std::string proof = R"({"A":["0x1","0x2"],"input":["key-18"]})";
  EXPECT_EQ(verify_proof(18, proof.c_str()), 0);
  EXPECT_EQ(fake_stats().circuits_built, built);
  const char* p = nullptr;
  const char* d = nullptr;
  EXPECT_EQ(generate_proof(fake_block(18).dump().c_str(), &p, &d), 1);
  EXPECT_EQ(TaskPool::Global().get(18)->resize(2), 0u);
  ASSERT_EQ(prover_init(0), 0);
  // Pools keep the mode they were built with.
  EXPECT_EQ(generate_proof(fake_block(18).dump().c_str(), &p, &d), 1);
}

// Whenever the requester leaves before its proof starts (before the task
// comes, while it waits for its pool's key generation, while it waits behind
// another proof), the task is dropped at once and not proved.
TEST_F(PoolTest, ATaskWhoseRequesterLeftIsNotProved) {
  enum class Leaves { never, before, during_the_key_generation, behind_another_proof };
  struct Case {
    std::string name;
    uint64_t size;
    Leaves leaves;
  };
  const std::vector<Case> cases = {
      {"stays", 57, Leaves::never},
      {"left before", 58, Leaves::before},
      {"left during the key generation", 34, Leaves::during_the_key_generation},
      {"left behind another proof", 61, Leaves::behind_another_proof},
  };
  auto& stats = fake_stats();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const int circuits = stats.circuits_built;
    const nlohmann::json block = fake_block(c.size, {{"held", true}});
    // The proof or the build the task waits behind.
    std::unique_ptr<HeldKeyGeneration> generation;
    std::unique_ptr<HeldProofs> proofs_held;
    std::future<void> ahead;
    ProofTask first;
    first.witness = &block;
    if (c.leaves == Leaves::during_the_key_generation) {
      generation = std::make_unique<HeldKeyGeneration>(static_cast<uint32_t>(c.size));
      ahead = std::async(std::launch::async, [&first] { TaskPool::Global().process(first); });
      ASSERT_TRUE(eventually([&] { return stats.generating_now > 0; }));
    } else if (c.leaves == Leaves::behind_another_proof) {
      proofs_held = std::make_unique<HeldProofs>();
      ahead = std::async(std::launch::async, [&first] { TaskPool::Global().process(first); });
      ASSERT_TRUE(eventually([&] { return stats.proving_now > 0; }));
    }
    const int proofs = stats.proofs;

    std::atomic<bool> gone{c.leaves == Leaves::before};
    ProofTask task;
    task.name = "test";
    task.witness = &block;
    task.abandoned = [&gone] { return gone.load(); };
    auto outcome = std::async(std::launch::async, [&task] { TaskPool::Global().process(task); });
    if (c.leaves == Leaves::never) {
      ASSERT_TRUE(ready(outcome));
      EXPECT_TRUE(task.success) << task.error;
      EXPECT_FALSE(task.dropped);
      EXPECT_EQ(stats.proofs, proofs + 1);
      continue;
    }
    if (c.leaves != Leaves::before) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(outcome.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);  // it waits
      gone = true;
    }
    // Its caller is free before what it waited behind has ended.
    ASSERT_TRUE(ready(outcome));
    EXPECT_TRUE(task.dropped);
    EXPECT_FALSE(task.success);
    EXPECT_EQ(task.error, "not proved: its requester left before the proof started");
    EXPECT_EQ(log.text().find("abandoned"), log.text().rfind("abandoned")) << log.text();  // once
    EXPECT_TRUE(log.has("proof request test for block size " + std::to_string(c.size) + " abandoned"))
        << log.text();
    if (c.leaves == Leaves::before) {
      EXPECT_EQ(stats.circuits_built, circuits);  // no pool for it
    }
    generation.reset();
    if (proofs_held) proofs_held->release();
    if (ahead.valid()) {
      ASSERT_TRUE(ready(ahead));
      EXPECT_TRUE(first.success) << first.error;
    }
    EXPECT_EQ(stats.proofs, proofs + (ahead.valid() ? 1 : 0));
  }
}


// A look at the requester that fails (no memory for it) while the task waits
// behind another proof ends neither the wait nor the task: the task stays
// queued until a proving thread takes it, and is proved. Had the failure
// left the caller, the queue would have kept its job for a proving thread
// to find after the job's frame was gone.
TEST_F(PoolTest, AFailingLookAtTheRequesterLeavesNoJobBehind) {
  auto pool = std::make_shared<oxel::BlockPool>(57, oxel::PROVE);
  const nlohmann::json block = fake_block(57, {{"held", true}});
  auto& stats = fake_stats();
  HeldProofs held;
  ProofTask first;
  first.witness = &block;
  auto ahead = std::async(std::launch::async, [&] { pool->process(first); });
  ASSERT_TRUE(eventually([&] { return stats.proving_now > 0; }));

  std::atomic<int> looks{0};
  ProofTask task;
  task.name = "test";
  task.witness = &block;
  task.abandoned = [&looks]() -> bool {
    if (++looks > 1) throw std::bad_alloc();  // each look while it waits
    return false;
  };
  auto outcome = std::async(std::launch::async, [&] { pool->process(task); });
  EXPECT_TRUE(eventually([&] { return looks > 3; }));
  EXPECT_EQ(outcome.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);  // it waits
  held.release();
  ASSERT_TRUE(ready(ahead));
  EXPECT_TRUE(first.success) << first.error;
  ASSERT_TRUE(ready(outcome));
  EXPECT_NO_THROW(outcome.get());
  EXPECT_TRUE(task.success) << task.error;
  EXPECT_FALSE(task.dropped);
  // The pool goes on.
  ProofTask next;
  next.witness = &block;
  pool->process(next);
  EXPECT_TRUE(next.success) << next.error;
}

}  // namespace
