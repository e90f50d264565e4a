/*
 * Runs the prover client. run_prover_client builds the pool for the configured block size, makes
 * an ApiClient per server URL and polls them with require_prover_job until the process is
 * interrupted. Each poll's jobs are filtered by usable_jobs, saved by save_job when save-dir is
 * set, and proved by run_jobs on worker threads running run_prover_job. run_prover_job keeps a
 * heartbeat thread going during the proof, optionally verifies the proof, and publishes it with
 * retries, saving it to save-dir when publishing fails. The option globals bound at static
 * initialization are read throughout, and the client list is shared with an exit handler that
 * closes the clients.
 */
#include "prover/client/client.hpp"

#include <malloc.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "lib_utils/tarvik/utils/json_parse.hpp"
#include "lib_utils/tarvik/utils/log_excerpt.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"
#include "lib_utils/tarvik/utils/threads.hpp"
#include "prover/c_api.h"
#include "prover/config.hpp"
#include "prover/prover.hpp"

namespace oxel {
namespace client {

// Defaults only: the option registrations below bind each of these, so parsed options overwrite
// them.
bool client_enable = false;
std::string prover_name = "proverQ";
uint32_t heartbeat_interval = 2000;
uint32_t cycle_wait = 3000;
std::vector<std::string> server_urls;
uint32_t block_size = 0;
bool strict_mode = false;
uint32_t job_number = 1;
std::string save_dir;

// With 1, run_jobs joins each worker before starting the next, so a poll's jobs are proved one
// after another.
const int32_t pool_size = 1;

// With pool_size 1 this gives 3: the client thread, one worker and that worker's heartbeat.
size_t threads_held_at_once() { return 1 + 2 * static_cast<size_t>(pool_size); }
// Three pauses allow four attempts: fail, wait 500 ms, fail, wait 1000 ms, fail, wait 2000 ms,
// fail, give up.
std::vector<uint32_t> publish_retry_pauses_ms = {500, 1000, 2000};

namespace {

// Bytes of an error text about a node server's answer kept in the log.
constexpr size_t kShownError = 300;
// Bytes of a task's error text kept in the log: a report's reason is cut at
// 2 KiB already. The text may quote outside input, so it is escaped too.
constexpr size_t kShownTaskError = 4096;

// The lambda runs during this file's static initialization, registering every client option and
// binding it to its global.
const bool registered = [] {
  auto& enable = register_option("client").bind_var(client_enable);
  enable.desc = "Enable prover client with arguments";
  enable.group = "prover-client";
  enable.priority = 5;

  auto& name = register_option("name").bind_var(prover_name);
  name.short_name = "N";
  name.desc = "The name of the prover";
  name.group = "prover-client";
  name.show_default = true;

  auto& heartbeat = register_option("heartbeat").bind_var(heartbeat_interval);
  heartbeat.desc = "Interval for sending heartbeat packets(ms)";
  heartbeat.group = "prover-client";
  heartbeat.show_default = true;

  auto& wait = register_option("cycle-wait").bind_var(cycle_wait);
  wait.desc = "Interval prover poll job from the oxel node server(ms)";
  wait.group = "prover-client";
  wait.show_default = true;

  auto& url = register_option("url").bind_var(server_urls);
  url.desc = "Proof server to connect, support multi-servers";
  url.group = "prover-client";

  auto& size = register_option("block-size").bind_var(block_size);
  size.short_name = "b";
  size.desc = "Block size that the prover could generate proof. block_size=64 is best in GPU mode";
  size.group = "prover-client";
  size.optional_values(std::vector<int>{8, 32, 64});

  auto& strict = register_option("strict-mode").bind_var(strict_mode);
  strict.short_name = "s";
  strict.desc = "Force to prove specified-sized block, reduce memory|GPU usage";

  auto& number = register_option("number").bind_var(job_number);
  number.short_name = "n";
  number.desc = "Job numbers requested from server at the same time";
  number.group = "prover-client";
  number.show_default = true;

  auto& dir = register_option("save-dir").bind_var(save_dir);
  dir.desc = "Save job from server into local dir";
  dir.group = "prover-client";
  return true;
}();

// The clients, shared by the client thread and its exit handler.
struct ClientList {
  std::mutex mutex;
  std::vector<std::shared_ptr<ApiClient>> clients;
};

// The function-local static is created once; handing out a shared_ptr lets the exit handler
// capture the list and keep it alive.
std::shared_ptr<ClientList> client_list() {
  static auto list = std::make_shared<ClientList>();
  return list;
}

// Sends working_on every heartbeat_interval ms for as long as wait_for_event returns true;
// run_prover_job signals done to end the loop.
void heartbeat(tarvik::utils::TKEvent* done, std::shared_ptr<ApiClient> client, int32_t job_id) {
  auto& timer = tarvik::utils::InterruptTimer::Global();
  while (timer.wait_for_event(heartbeat_interval, done)) {
    client->working_on(job_id, prover_name);
  }
}

// The stream state is checked after close, so a write that fails only on the final flush also
// returns false.
bool write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  if (!out) return false;
  out << text;
  out.close();
  return static_cast<bool>(out);
}

// Publishes with a few retries; interrupted pauses end the retries.
bool publish_with_retries(ApiClient& client, const ProverOutputRequest& request) {
  auto& timer = tarvik::utils::InterruptTimer::Global();
  // attempt indexes the pause list, so the number of retries is the list's size; an interrupt also
  // ends the retries.
  for (size_t attempt = 0;; ++attempt) {
    if (client.publish(request) == 0) return true;
    if (attempt >= publish_retry_pauses_ms.size() || tarvik::utils::is_interrupted()) return false;
    TLOG(WARNING) << "Publish of job " << request.job_id << " to " << client.url()
                  << " failed, retry in " << publish_retry_pauses_ms[attempt] << " ms";
    try {
      // With no event to wait on, only the timeout or an interrupt ends the pause, and an
      // interrupt ends the retries with false.
      timer.wait_for_event(publish_retry_pauses_ms[attempt], nullptr);
    } catch (const tarvik::utils::InterruptError&) {
      return false;
    }
  }
}

// Does nothing without save-dir; otherwise the proof is written as proof_<id>.json next to the
// saved block_<id>.json files.
void keep_unpublished_proof(const ProverOutputRequest& request) {
  if (save_dir.empty()) return;
  nlohmann::json body;
  to_json(body, request);
  const std::string path = save_dir + "/proof_" + std::to_string(request.job_id) + ".json";
  if (write_text(path, body.dump(2))) {
    TLOG(NOTICE) << "Unpublished proof of job " << request.job_id << " saved to " << path;
  } else {
    TLOG(ERROR) << "Unpublished proof of job " << request.job_id << " cannot be saved to " << path;
  }
}

// Joins a worker or heartbeat thread and forgets its name, on every path.
class ThreadJoiner {
 public:
  // Holds a reference, so the std::thread must outlive the joiner; a thread that is not joinable
  // is left alone.
  explicit ThreadJoiner(std::thread& thread) : thread_(thread) {}
  ~ThreadJoiner() {
    if (thread_.joinable()) {
      thread_.join();
      tarvik::utils::dead_thread(thread_);
    }
  }
  ThreadJoiner(const ThreadJoiner&) = delete;
  ThreadJoiner& operator=(const ThreadJoiner&) = delete;

 private:
  std::thread& thread_;
};

}  // namespace

// Example: ids 5, 5, 7 with strict mode off keep the first 5 and 7, logging a warning for the
// second 5.
std::vector<ProverJob> usable_jobs(std::vector<ProverJob> jobs, uint32_t size, const std::string& source) {
  std::vector<ProverJob> kept;
  std::unordered_set<int32_t> taken;
  for (auto& job : jobs) {
    // The first job of an id claims it: a second one would publish another
    // proof as the same job and overwrite its saved block.
    if (!taken.insert(job.id).second) {
      TLOG(WARNING) << "Job " << job.id << " skipped: its id is given twice in one list, from " << source;
      continue;
    }
    if (strict_mode) {
      // The pool is built for the witness's own slot count, whatever the
      // declared size says, so both must match to keep memory bounded. A
      // witness without a list of slots cannot be proved: it is skipped too,
      // rather than saved and failed later.
      std::optional<uint64_t> slots;
      // A witness that is not an object, or whose tx_witness is missing or not an array, leaves
      // slots empty, and the job is skipped.
      if (job.witness->is_object()) {
        const auto it = job.witness->find("tx_witness");
        if (it != job.witness->end() && it->is_array()) slots = it->size();
      }
      // Example: block-size 32 and declared size 32, but a witness of 64 slots: the job is
      // skipped.
      if (job.size != size || !slots || *slots != size) {
        TLOG(WARNING) << "Job " << job.id << " skipped in strict mode: declared size " << job.size
                      << (slots ? ", witness of " + std::to_string(*slots) + " slots" : ", witness without slots")
                      << ", block-size " << size << ", from " << source;
        continue;
      }
    }
    kept.push_back(std::move(job));
  }
  return kept;
}

// Failures are only logged; run_jobs ignores the result, so a job that cannot be saved is still
// proved.
bool save_job(const std::string& dir, const ProverJob& job) {
  const std::string path = dir + "/block_" + std::to_string(job.id) + ".json";
  try {
    // Parsed whole here, not as the prover reads it: operators replay and
    // inspect these files, members the prover passes over included.
    const tarvik::utils::JsonDocument whole = tarvik::utils::parse_json(job.witness_text);
    if (write_text(path, whole->dump(2))) return true;
    TLOG(ERROR) << "Job " << job.id << " cannot be saved to " << path;
  } catch (const std::exception& e) {
    TLOG(ERROR) << "Job " << job.id << " cannot be saved to " << path << ": "
                << tarvik::string::log_excerpt(e.what(), kShownError);
  }
  return false;
}

PollResult require_prover_job(const std::vector<std::shared_ptr<ApiClient>>& clients,
                              const std::string& name, uint32_t size, uint32_t number) {
  PollResult result;
  for (const auto& client : clients) {
    // Set before each request, so when no server yields jobs the result names the last client
    // tried (null for an empty list).
    result.client = client;
    ProverInputRequest request{name, size, number};
    Err err;
    std::vector<ProverJob> jobs;
    try {
      // The second argument asks to keep each job's witness text, needed only when save-dir is
      // set.
      if (!client->get_jobs(request, !save_dir.empty())(err, jobs)) {
        TLOG(WARNING) << "Network Error: " << err.message << " for " << client->url();
        continue;
      }
    } catch (const std::exception& e) {
      // Parse errors quote the server's text: cut it and escape it.
      TLOG(ERROR) << "Bad job list from " << client->url() << ": "
                  << tarvik::string::log_excerpt(e.what(), kShownError);
      continue;
    }
    jobs = usable_jobs(std::move(jobs), size, client->url());
    if (!jobs.empty()) {
      TLOG(INFO) << "Server:" << client->url() << " get job:" << jobs.size();
      result.jobs = std::move(jobs);
      return result;
    }
  }
  return result;
}

void run_prover_job(ProverJob& job, std::shared_ptr<ApiClient> client, int32_t slot) {
  TLOG(INFO) << "Proof generate for block: " << job.id;
  TCHECK_LT(0, block_size) << "block size should be set manually for client mode";

  ProofTask task;
  task.name = "server_" + client->url() + "_block_" + std::to_string(job.id);
  task.witness = &*job.witness;
  task.index = slot;

  tarvik::utils::TKEvent done;
  // Started before the proof, so the node server keeps hearing about the job for as long as the
  // proof takes.
  std::thread beat = tarvik::utils::interruptible_thread(heartbeat, &done, client, job.id);
  tarvik::utils::register_thread(beat, "block:" + std::to_string(job.id) + " heartbeat");
  {
    // The joiner ends the heartbeat thread on every exit from this block, including the rethrown
    // interrupt below.
    ThreadJoiner join_beat(beat);
    std::string failure;
    try {
      TaskPool::Global().process(task);
    } catch (const tarvik::utils::InterruptError&) {
      failure = "interrupt";
    } catch (const std::exception& e) {
      failure = e.what();
      if (failure.empty()) failure = "unknown error";
    }
    // The heartbeat ends once the proof has ended, whatever its outcome.
    tarvik::utils::InterruptTimer::Global().signal(done);
    // Rethrown only after done is signaled, so the joiner can still end the heartbeat thread.
    if (tarvik::utils::is_interrupted()) throw tarvik::utils::InterruptError();
    if (!failure.empty()) {
      TLOG(ERROR) << "Proof generate for block: " << job.id
                  << " failed: " << tarvik::string::log_excerpt(failure, kShownTaskError);
      return;
    }
  }

  if (!task.success) {
    TLOG(ERROR) << "Fail to genearte the proof with error: "
                << tarvik::string::log_excerpt(task.error, kShownTaskError);
    return;
  }
  TLOG(INFO) << "Proof generate succeed for block: " << job.id;
  // Taken from the witness rather than from block-size: without strict mode a job's slot count may
  // differ from it.
  const uint32_t proved_size = static_cast<uint32_t>(block_size_of(*job.witness));
  // is_verify comes from the verify option; a proof that fails verification is neither published
  // nor saved.
  if (is_verify) {
    if (verify_proof(static_cast<int>(proved_size), task.proof.c_str()) != 0) {
      TLOG(ERROR) << "Proof verified failed";
      TLOG(ERROR) << "Proof of job " << job.id << " is not published";
      return;
    }
    TLOG(INFO) << "Proof verified succeed";
  }
  ProverOutputRequest request{job.id, proved_size, task.proof, task.public_data};
  if (!publish_with_retries(*client, request)) {
    TLOG(ERROR) << "Fail to publish the proof of job " << job.id << " to " << client->url();
    keep_unpublished_proof(request);
  }
}

void run_prover_client() {
  if (!client_enable) return;
  TCHECK_LT(0, block_size) << "block size should be set manually for client mode";
  try {
    // A failure to build the pool is logged instead of thrown, so the loop still starts; an
    // interrupt is passed on.
    TaskPool::Global().get(block_size)->resize(pool_size);
  } catch (const tarvik::utils::InterruptError&) {
    throw;
  } catch (const std::exception& e) {
    // Jobs of this size try again when they come; others may still be proved.
    TLOG(ERROR) << "Block pool of size " << block_size << " cannot be built: " << e.what();
  }
  tarvik::utils::interrupt_point();

  auto list = client_list();
  std::vector<std::shared_ptr<ApiClient>> clients;
  // Empties both lists under the list's lock on any exit from this function, so the exit handler
  // then finds no clients left to close.
  struct Release {
    std::shared_ptr<ClientList>& list;
    std::vector<std::shared_ptr<ApiClient>>& clients;
    ~Release() {
      std::lock_guard<std::mutex> lock(list->mutex);
      list->clients.clear();
      clients.clear();
    }
  } release{list, clients};

  for (const auto& url : server_urls) {
    TLOG(NOTICE) << "Connecting prover server: " << url;
    auto client = std::make_shared<ApiClient>(url);
    clients.push_back(client);
    std::lock_guard<std::mutex> lock(list->mutex);
    list->clients.push_back(client);
  }
  // Captures the shared list by value, so the handler still works after this function's frame is
  // gone; it closes every client still listed.
  tarvik::utils::register_exit_handler([list] {
    std::lock_guard<std::mutex> lock(list->mutex);
    for (auto& client : list->clients) client->close();
  });
  if (!save_dir.empty()) ensure_directory(save_dir);
  TLOG(INFO) << "Start prover client work cycle";

  auto& timer = tarvik::utils::InterruptTimer::Global();
  // Only an interrupt ends the loop; the InterruptError thrown after it is the client's normal way
  // to stop.
  while (!tarvik::utils::is_interrupted()) {
    PollResult poll = require_prover_job(clients, prover_name, block_size, job_number);
    if (poll.jobs.empty()) {
      TLOG(INFO) << "Server no matched job size: " << block_size << ", wait ...";
      timer.wait_for_event(cycle_wait, nullptr);
      continue;
    }
    run_jobs(poll);
    // What the witnesses took (an answer may carry many) goes back to the
    // system, not only to the allocator's arenas.
    poll = PollResult();
    malloc_trim(0);
  }
  throw tarvik::utils::InterruptError();
}

// Workers get references into poll.jobs, so the poll must not change until they are joined.
void run_jobs(PollResult& poll) {
  TCHECK(poll.client != nullptr);
  tarvik::utils::interrupt_point();
  if (!save_dir.empty()) {
    for (auto& job : poll.jobs) {
      save_job(save_dir, job);
      // Swapping with an empty string frees the text's buffer, which clear() need not do.
      std::string().swap(job.witness_text);  // not needed to prove
    }
  }
  std::vector<std::thread> workers;
  auto join_all = [&workers] {
    for (auto& worker : workers) {
      if (worker.joinable()) worker.join();
    }
    workers.clear();
  };
  // Joins the workers if an exception leaves the loop: destroying a joinable std::thread calls
  // std::terminate.
  struct JoinAll {
    decltype(join_all)& join;
    ~JoinAll() { join(); }
  } join_guard{join_all};
  for (auto& job : poll.jobs) {
    // Example with pool_size 1 and jobs A, B: A starts at slot 0; before B starts, A is joined, so
    // B also gets slot 0.
    if (static_cast<int32_t>(workers.size()) == pool_size) join_all();
    workers.push_back(tarvik::utils::interruptible_thread(
        run_prover_job, std::ref(job), poll.client, static_cast<int32_t>(workers.size())));
  }
  join_all();
}

}  // namespace client
}  // namespace oxel
