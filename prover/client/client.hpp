// Node-server job client: polls node servers for proving jobs, proves them
// one at a time with a heartbeat beside each proof, and publishes the proofs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "prover/api_client.hpp"

namespace oxel {
namespace client {

extern bool client_enable;
extern std::string prover_name;
extern uint32_t heartbeat_interval;  // ms
extern uint32_t cycle_wait;          // ms
extern std::vector<std::string> server_urls;
extern uint32_t block_size;
extern bool strict_mode;
extern uint32_t job_number;
extern std::string save_dir;

// Job workers that may run at once, and provers asked of the block pool.
extern const int32_t pool_size;

// Threads the client holds at once: its own, and a worker and its heartbeat
// for each job it proves at once. Its proofs' proving threads and teams are
// counted apart (see proof_team.hpp).
size_t threads_held_at_once();

// Pauses before the second, third, ... attempt of a "/publish".
extern std::vector<uint32_t> publish_retry_pauses_ms;

struct PollResult {
  std::vector<ProverJob> jobs;
  std::shared_ptr<ApiClient> client;  // null when there is no client
};

// Body of the "proof-client" thread; ends only by the orderly stop or by a
// configuration error at its start.
void run_prover_client();

// Asks the clients in order; the first that yields jobs (after usable_jobs)
// wins. With save-dir the jobs keep their witness texts, to be saved.
PollResult require_prover_job(const std::vector<std::shared_ptr<ApiClient>>& clients,
                              const std::string& name, uint32_t size, uint32_t number);

// The jobs of one list that may be proved, in order: a job whose id an
// earlier job of the list took is skipped, and with strict mode a job whose
// declared size or witness slot count is not `size` (or whose witness has no
// list "tx_witness" to count); each skip is a WARNING
// naming the job and `source`.
std::vector<ProverJob> usable_jobs(std::vector<ProverJob> jobs, uint32_t size, const std::string& source);

// Saves the jobs of a poll (with save-dir), then proves them in order, each
// on a worker thread of its own, joined before the next starts.
void run_jobs(PollResult& poll);

// Proves, reports and publishes one job; failures are logged, only the
// orderly stop is thrown.
void run_prover_job(ProverJob& job, std::shared_ptr<ApiClient> client, int32_t slot);

// Writes save-dir + "/block_" + id + ".json": the job's witness text as the
// node server sent it, every member kept, parsed within the nesting bound and
// indented by 2. False (with an ERROR) when not written.
bool save_job(const std::string& dir, const ProverJob& job);

}  // namespace client
}  // namespace oxel
