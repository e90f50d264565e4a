// Client of one node server (kelnode): asks for proving jobs, reports the job
// being worked on and publishes finished proofs. Every call is one POST with a
// compact JSON body; only status 200 counts as success.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib_utils/tarvik/utils/json_document.hpp"
#include "lib_utils/tarvik/utils/json_parse.hpp"
#include "lib_utils/tarvik/utils/result.hpp"

namespace httplib {
class Client;
}

namespace oxel {

struct ProverInputRequest {
  std::string prover_name;
  uint32_t preferred_block_size = 0;
  uint32_t preferred_block_number = 0;
};

struct ProverJob {
  int32_t id = 0;  // never negative when read from a node server
  uint32_t size = 0;
  tarvik::utils::JsonDocument witness;  // what the prover reads of it (parse_block_json)
  // The witness as the node server sent it, kept only when asked for (to
  // save the job whole); empty otherwise.
  std::string witness_text;
};

struct ProverOutputRequest {
  int32_t job_id = 0;
  uint32_t block_size = 0;
  std::string data;         // the proof JSON text, sent as a string
  std::string public_data;  // lowercase hexadecimal
};

struct ProverInputResponse {
  int32_t job_id = 0;
  uint32_t block_size = 0;
  tarvik::utils::JsonDocument witness;
};

void to_json(nlohmann::json& j, const ProverOutputRequest& request);
// Appends the jobs of a "/get_jobs" answer: an array (or an object's member
// values) of {"id", "size", "witness"}, "witness" a string holding JSON; null
// means no jobs. A bad job is skipped alone with a WARNING naming its id (when
// it has one) and `source`: one that is no object, whose "id" is not a JSON
// integer from 0 to 2^31-1 or whose "size" is not one from 0 to 2^32-1, whose
// "witness" is missing, no string or no JSON text (nested too deep, a key
// given twice). An answer that is no array, object or null throws.
void from_json(const nlohmann::json& j, std::vector<ProverJob>& jobs,
               const std::string& source = "the node server");
// Like one job of a list, but a "job_id" or "block_size" out of range throws.
void from_json(const nlohmann::json& j, ProverInputResponse& response);

// The values a job list may hold. A real job is 4 (the job and its "id",
// "size" and "witness"), and its witness a whole block: the smallest, of 8
// slots, is over 170 KB as JSON, so an answer within the 64 MiB cap holds at
// most 400 real jobs, and a real node server sends the few it was asked
// for. 65536 leaves over 160 values a job to that many, for members no
// reader reads.
constexpr size_t kMaxJobListValues = 65536;

// Parses a "/get_jobs" answer as get_jobs does: only the "id", "size" and
// "witness" of each job (an array's element or an object's member value) are
// kept, other members passed over; a fault inside one job discards its value
// alone and is added to `faults`, and a text of more than kMaxJobListValues
// values throws JsonTooLarge ("a job list holds more than N JSON values").
tarvik::utils::JsonDocument parse_job_list(std::string_view text,
                                           std::vector<tarvik::utils::JsonFault>& faults);

using JobsResult = Result<std::vector<ProverJob>>;

class ApiClient {
 public:
  // Bound of one call as a whole: connect, send and the full answer.
  static constexpr std::chrono::milliseconds kDefaultCallLimit{60000};
  // Bound of one answer body. The largest real answer is a job list: a
  // 64-slot block is under 2 MB as JSON and at most doubles when escaped into
  // its "witness" string, so 64 MiB holds 16 such jobs at the least.
  static constexpr size_t kDefaultAnswerCap = size_t(64) << 20;
  // Bound of what may arrive before an answer's head is read: real heads
  // are a few hundred bytes; the rest is room for body bytes the kernel
  // takes in while the head is still being read.
  static constexpr size_t kAnswerHeadBound = size_t(16) << 20;

  // url: ["http://"]host[":"port]; another scheme throws std::invalid_argument.
  // A call not done within call_limit, or whose answer body would pass
  // answer_cap bytes (or its head kAnswerHeadBound), ends as a failed call
  // (no answer).
  explicit ApiClient(const std::string& url, std::chrono::milliseconds call_limit = kDefaultCallLimit,
                     size_t answer_cap = kDefaultAnswerCap);
  ~ApiClient();
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;

  // The jobs, or an Err when the server cannot be reached or answers another
  // status than 200. A 200 answer that is not a job list throws, as does
  // one past kMaxJobListValues (see parse_job_list); a value inside one job
  // that is nested too deep or holds a key twice drops that job alone, as
  // from_json does with other bad jobs. With keep_witness_texts each job
  // keeps its witness text too.
  JobsResult get_jobs(const ProverInputRequest& request, bool keep_witness_texts = false);
  // 0 when the server answered 200, -1 otherwise.
  int working_on(int32_t job_id, const std::string& prover_name);
  int working_on(const std::vector<int32_t>& job_ids, const std::string& prover_name);
  int publish(const ProverOutputRequest& request);
  int prover_stopped(const std::string& prover_name);

  // Ends a call in progress at once and makes every later call fail as a
  // connection failure. The object stays valid until destroyed.
  void close();

  const std::string& url() const { return url_; }

 private:
  struct Answer {
    bool arrived = false;
    bool too_large = false;       // body refused at the cap; `arrived` is false
    bool head_too_large = false;  // head refused at its bound; likewise
    int status = 0;
    std::string body;
  };
  Answer post(const std::string& path, const nlohmann::json& body);

  std::unique_ptr<httplib::Client> http_;
  std::string url_;
  std::chrono::milliseconds call_limit_;
  size_t answer_cap_;
  std::atomic<bool> closed_{false};
  std::atomic<int> in_flight_{0};
  std::mutex close_mutex_;
  std::mutex call_mutex_;  // one call at a time, so a call's deadline stops only that call
  // A duplicate of the call's socket, so that what arrived on it can be
  // counted while the library reads it; -1 between calls.
  std::mutex socket_mutex_;
  int socket_copy_ = -1;
  void forget_socket();
  uint64_t received_on_socket();
};

}  // namespace oxel
