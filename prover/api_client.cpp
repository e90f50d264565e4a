#include "prover/api_client.hpp"

#include <charconv>
#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <limits>
#include <optional>
#include <regex>
#include <stdexcept>
#include <thread>

#include <httplib.h>
#include <malloc.h>
#include <unistd.h>

#include "lib_utils/tarvik/utils/json_parse.hpp"
#include "lib_utils/tarvik/utils/log_excerpt.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"
#include "prover/block_json.hpp"
#include "prover/socket_bytes.hpp"

namespace oxel {

namespace {

// Bytes of a failed answer's body kept in its error text.
constexpr size_t kShownBody = 200;

// Compact, keys in order; text that is not UTF-8 is replaced rather than thrown on.
std::string compact(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The HTTP library also accepts "https" (it is built with TLS); this service
// talks plain HTTP only, so any other scheme of a well-formed url is refused.
void refuse_other_schemes(const std::string& url) {
  static const std::regex form(R"((?:([a-z]+)://)?(?:\[([\d:]+)\]|([^:/?#]+))(?::(\d+))?)");
  std::smatch m;
  if (std::regex_match(url, m, form) && m[1].matched && m[1].str() != "http") {
    throw std::invalid_argument("'" + m[1].str() + "' scheme is not supported.");
  }
}

// A JSON value as it may appear in a log line: one line, cut short.
std::string shown(const nlohmann::json& value) {
  std::string text = compact(value);
  constexpr size_t kMax = 64;
  if (text.size() > kMax) text = text.substr(0, kMax) + "...";
  return text;
}

// The member as an integer from 0 to max. Fractions, negatives, booleans,
// strings and values past max are refused rather than converted: a converted
// id would heartbeat, publish and save the job under another job's id.
std::optional<uint64_t> whole_number(const nlohmann::json& job, const char* key, uint64_t max,
                                     std::string& problem) {
  const auto it = job.find(key);
  if (it == job.end()) {
    problem = std::string("no ") + key;
    return std::nullopt;
  }
  const bool whole = it->is_number_unsigned() || (it->is_number_integer() && it->get<int64_t>() >= 0);
  if (whole && it->get<uint64_t>() <= max) return it->get<uint64_t>();
  problem = std::string(key) + " " + shown(*it) + " is not an integer from 0 to " + std::to_string(max);
  return std::nullopt;
}

// Bytes of a witness error kept in a warning.
constexpr size_t kShownWitnessError = 300;

// The first fault of the answer inside the value at `where`, or null.
const tarvik::utils::JsonFault* fault_in(const std::vector<tarvik::utils::JsonFault>& faults,
                                         const nlohmann::json::json_pointer& where) {
  const std::string prefix = where.to_string();
  for (const auto& fault : faults) {
    const std::string at = fault.where.to_string();
    if (at == prefix || at.rfind(prefix + "/", 0) == 0) return &fault;
  }
  return nullptr;
}

// The key of the member of the job at `job` that holds the fault, or ""
// when the fault is the job's own. The member may be one never kept.
std::string faulty_member(const tarvik::utils::JsonFault& fault, const nlohmann::json::json_pointer& job) {
  nlohmann::json::json_pointer at = fault.where;
  while (!at.empty() && at.parent_pointer() != job) at.pop_back();
  return at.empty() || at == job ? "" : at.back();
}

// The job, or nothing (with a WARNING naming it) when it cannot be proved as
// it is: its id or size cannot be trusted, its witness is missing or is no
// JSON text, or a value of it could not be read (`fault`, found while the
// answer was parsed). Only the job itself is dropped. A witness text kept is
// moved out of `j`.
std::optional<ProverJob> read_job(nlohmann::json& j, const std::string& source,
                                  const tarvik::utils::JsonFault* fault, const std::string& faulty,
                                  bool keep_text) {
  const auto skip = [&](const std::string& name, const std::string& problem) {
    TLOG(WARNING) << "Job " << name << (name.empty() ? "" : " ") << "skipped: " << problem << ", from "
                  << source;
    return std::nullopt;
  };
  if (fault != nullptr && !j.is_object()) return skip("", fault->what);
  if (!j.is_object()) return skip("", "a job is no JSON object: " + shown(j));
  // The member holding the fault, if any (`faulty`), leads the problem.
  std::string problem;
  const auto id = faulty == "id"
                      ? std::nullopt
                      : whole_number(j, "id", uint64_t(std::numeric_limits<int32_t>::max()), problem);
  const auto size = id && faulty != "size"
                        ? whole_number(j, "size", std::numeric_limits<uint32_t>::max(), problem)
                        : std::nullopt;
  if (fault != nullptr) {
    const std::string where = faulty.empty() ? "" : tarvik::string::log_excerpt(faulty, 64) + ": ";
    return skip(id ? std::to_string(*id) : "", where + fault->what);
  }
  if (!id || !size) return skip(id ? std::to_string(*id) : "", problem);
  const std::string name = std::to_string(*id);
  const auto witness = j.find("witness");
  if (witness == j.end()) return skip(name, "no witness");
  if (!witness->is_string()) return skip(name, "witness " + shown(*witness) + " is no string");
  ProverJob job;
  job.id = static_cast<int32_t>(*id);
  job.size = static_cast<uint32_t>(*size);
  try {
    job.witness = parse_block_json(witness->get_ref<const std::string&>());
    if (keep_text) job.witness_text = std::move(witness->get_ref<std::string&>());
  } catch (const std::exception& e) {
    return skip(name, "witness: " + tarvik::string::log_excerpt(e.what(), kShownWitnessError));
  }
  return job;
}

// The jobs of a list (an array, or an object's member values), each read
// alone and then freed, so that no witness is held twice, as text and as
// parsed; `faults` are those found while the list was parsed.
void read_jobs(nlohmann::json& j, const std::vector<tarvik::utils::JsonFault>& faults,
               std::vector<ProverJob>& jobs, const std::string& source, bool keep_texts) {
  if (j.is_null()) return;
  if (!j.is_array() && !j.is_object()) {
    throw std::invalid_argument("a job list is no JSON array or object: " + shown(j));
  }
  size_t index = 0;
  for (auto& element : j.items()) {
    nlohmann::json::json_pointer where;
    where = j.is_array() ? where / index : where / element.key();
    ++index;
    const tarvik::utils::JsonFault* fault = fault_in(faults, where);
    const std::string faulty = fault == nullptr ? "" : faulty_member(*fault, where);
    if (auto job = read_job(element.value(), source, fault, faulty, keep_texts)) {
      jobs.push_back(std::move(*job));
    }
    tarvik::utils::release_json(element.value());
  }
}

// Ends the client's call in progress once its time is up, or once `flooded`
// says too much arrived. The library's time-outs bound each read and write
// alone, so an answer that keeps arriving a byte at a time would otherwise
// hold the call for as long as it drips; and it keeps every head line it is
// sent, however many.
class CallDeadline {
 public:
  CallDeadline(httplib::Client& http, std::chrono::milliseconds limit, std::function<bool()> flooded)
      : http_(http),
        flooded_(std::move(flooded)),
        watch_([this, limit] { watch(std::chrono::steady_clock::now() + limit); }) {}
  ~CallDeadline() { finish(); }
  CallDeadline(const CallDeadline&) = delete;
  CallDeadline& operator=(const CallDeadline&) = delete;

  // The call has returned; from here on nothing is stopped.
  void finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    if (watch_.joinable()) watch_.join();
  }

  bool expired() const { return expired_; }
  bool flooded() const { return flooded_seen_; }

 private:
  void watch(std::chrono::steady_clock::time_point deadline) {
    constexpr auto kLook = std::chrono::milliseconds(5);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) {
        expired_ = true;
        break;
      }
      if (wake_.wait_until(lock, std::min(deadline, now + kLook), [this] { return done_; })) return;
      if (flooded_()) {
        flooded_seen_ = true;
        break;
      }
    }
    // Shutting the socket down ends the call; repeat until it has returned,
    // since the socket may not be open yet (the connect has its own bound).
    while (!done_) {
      http_.stop();
      wake_.wait_for(lock, std::chrono::milliseconds(2), [this] { return done_; });
    }
  }

  httplib::Client& http_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::function<bool()> flooded_;
  bool done_ = false;
  std::atomic<bool> expired_{false};
  std::atomic<bool> flooded_seen_{false};
  std::thread watch_;  // last: it starts once the members above exist
};

// The body length the answer declares (UINT64_MAX past its range), or
// nothing when it declares none. A length that is no number is left to the
// cap on what actually arrives.
std::optional<uint64_t> declared_length(const httplib::Response& head) {
  if (!head.has_header("Content-Length")) return std::nullopt;
  const std::string text = head.get_header_value("Content-Length");
  uint64_t length = 0;
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (problem == std::errc::result_out_of_range) return std::numeric_limits<uint64_t>::max();
  if (problem != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return length;
}

// Bodies grow by doubling up to this size in the allocator's arenas.
constexpr size_t kBodyInArena = size_t(1) << 20;
// Past it a body grows into a buffer at least this large: the mmap threshold
// settle_allocator sets, so it is mapped apart and unmapped once freed.
constexpr size_t kBodyMapped = size_t(32) << 20;

// Room in `body` for `more` bytes, up to `cap` in all. Without it the body
// would double through 2, 4, 8 and 16 MiB buffers in an arena, which stay
// resident once outgrown: as much again as the body, until trimmed.
void make_room(std::string& body, size_t more, size_t cap) {
  const size_t needed = body.size() + more;
  if (needed <= body.capacity()) return;
  size_t room = std::max(needed, 2 * body.capacity());
  if (room > kBodyInArena) room = std::max(room, kBodyMapped);
  body.reserve(std::max(needed, std::min(room, cap)));
}

// What the client reads of a job list: each job's "id", "size" and
// "witness" (a string), in an array or as an object's member values.
const tarvik::utils::JsonShape& job_list_shape() {
  static const tarvik::utils::JsonShape shape = [] {
    tarvik::utils::JsonShape job = tarvik::utils::JsonShape::object();
    job.add_member("id", {}).add_member("size", {}).add_member("witness", {});
    return tarvik::utils::JsonShape::each(std::move(job));
  }();
  return shape;
}

// After an answer this large is read, the allocator is asked to return its
// free memory: what the body and its parse took in an arena stays resident
// otherwise, poll after poll.
constexpr size_t kTrimAfterBytes = size_t(1) << 20;

}  // namespace

tarvik::utils::JsonDocument parse_job_list(std::string_view text,
                                           std::vector<tarvik::utils::JsonFault>& faults) {
  // Level 2: a job's member values; a fault deeper discards the member, one
  // of the job itself (a key given twice) the job.
  return tarvik::utils::parse_json_kept(text, job_list_shape(), kMaxJobListValues, "a job list", 2, faults);
}

void to_json(nlohmann::json& j, const ProverOutputRequest& request) {
  j = nlohmann::json::object();
  j["job_id"] = request.job_id;
  j["block_size"] = request.block_size;
  j["data"] = request.data;
  j["public_data"] = request.public_data;
}

void from_json(const nlohmann::json& j, std::vector<ProverJob>& jobs, const std::string& source) {
  tarvik::utils::JsonDocument list = tarvik::utils::copy_json(j);
  read_jobs(list.get(), {}, jobs, source, false);
}

void from_json(const nlohmann::json& j, ProverInputResponse& response) {
  if (!j.is_object()) throw std::invalid_argument("a job is no JSON object: " + shown(j));
  std::string problem;
  const auto id = whole_number(j, "job_id", uint64_t(std::numeric_limits<int32_t>::max()), problem);
  if (!id) throw std::invalid_argument(problem);
  const auto size = whole_number(j, "block_size", std::numeric_limits<uint32_t>::max(), problem);
  if (!size) throw std::invalid_argument(problem);
  response.job_id = static_cast<int32_t>(*id);
  response.block_size = static_cast<uint32_t>(*size);
  response.witness = parse_block_json(j.at("j_witness_block").get_ref<const std::string&>());
}

ApiClient::ApiClient(const std::string& url, std::chrono::milliseconds call_limit, size_t answer_cap)
    : call_limit_(call_limit), answer_cap_(answer_cap) {
  refuse_other_schemes(url);
  http_ = std::make_unique<httplib::Client>(url);
  // The connect is part of the call: the library's own 300 s would outlast it.
  http_->set_connection_timeout(call_limit);
  // Called for each socket the call opens (one per address tried).
  http_->set_socket_options([this](socket_t socket) {
    std::lock_guard<std::mutex> lock(socket_mutex_);
    if (socket_copy_ >= 0) ::close(socket_copy_);
    socket_copy_ = ::dup(socket);
  });
  url_ = url;
}

ApiClient::~ApiClient() { forget_socket(); }

void ApiClient::forget_socket() {
  std::lock_guard<std::mutex> lock(socket_mutex_);
  if (socket_copy_ >= 0) ::close(socket_copy_);
  socket_copy_ = -1;
}

uint64_t ApiClient::received_on_socket() {
  std::lock_guard<std::mutex> lock(socket_mutex_);
  return socket_copy_ >= 0 ? bytes_received(socket_copy_) : 0;
}

void ApiClient::close() {
  std::lock_guard<std::mutex> lock(close_mutex_);
  closed_ = true;
  // A call that started before the flag was seen is ended by shutting its
  // socket down; repeat until it has noticed (it may not have opened it yet).
  while (in_flight_ > 0) {
    http_->stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  http_->stop();
}

ApiClient::Answer ApiClient::post(const std::string& path, const nlohmann::json& body) {
  Answer answer;
  if (closed_) return answer;
  ++in_flight_;
  struct Leave {
    std::atomic<int>& count;
    ~Leave() { --count; }
  } leave{in_flight_};
  std::lock_guard<std::mutex> one_call(call_mutex_);
  if (closed_) return answer;
  httplib::Request request;
  request.method = "POST";
  request.path = path;
  request.headers.emplace("Content-Type", "application/json");
  request.body = compact(body);
  // The body is taken here rather than by the library, so that an answer
  // past the cap is refused as it arrives instead of after it was all read:
  // up front when its declared length says so, else once the cap is passed.
  std::string received;
  std::atomic<bool> head_read{false};
  request.response_handler = [&](const httplib::Response& head) {
    head_read = true;
    const auto length = declared_length(head);
    if (length && *length > answer_cap_) answer.too_large = true;
    // A declared length is taken at its word: one buffer, never copied.
    if (length && !answer.too_large) received.reserve(static_cast<size_t>(*length));
    return !answer.too_large;
  };
  request.content_receiver = [&](const char* data, size_t size, uint64_t, uint64_t) {
    if (size > answer_cap_ - received.size()) answer.too_large = true;
    if (answer.too_large) return false;
    make_room(received, size, answer_cap_);
    received.append(data, size);
    return true;
  };
  httplib::Response response;
  httplib::Error error = httplib::Error::Success;
  // What arrived on the wire is watched too: the library keeps every head
  // line, and the body cap sees only what it was handed. Past the head, the
  // bound leaves room for the head and the framing of chunks.
  CallDeadline deadline(*http_, call_limit_, [&] {
    const uint64_t arrived = received_on_socket();
    return head_read ? arrived > uint64_t(answer_cap_) + kAnswerHeadBound : arrived > kAnswerHeadBound;
  });
  const bool sent = http_->send(request, response, error);
  deadline.finish();
  forget_socket();
  if (deadline.flooded()) answer.head_too_large = !head_read;
  if (deadline.flooded() && head_read) answer.too_large = true;
  if (!sent || closed_ || deadline.expired() || deadline.flooded()) return answer;
  answer.arrived = true;
  answer.status = response.status;
  answer.body = std::move(received);
  return answer;
}

JobsResult ApiClient::get_jobs(const ProverInputRequest& request, bool keep_witness_texts) {
  nlohmann::json body = nlohmann::json::object();
  body["prover_name"] = request.prover_name;
  body["preferred_block_size"] = request.preferred_block_size;
  body["preferred_block_number"] = request.preferred_block_number;
  Answer answer = post("/get_jobs", body);
  if (answer.head_too_large) {
    return JobsResult(Err{"kelnode's answer head exceeds " + std::to_string(kAnswerHeadBound) + " bytes"});
  }
  if (answer.too_large) {
    return JobsResult(Err{"kelnode's answer exceeds " + std::to_string(answer_cap_) + " bytes"});
  }
  if (!answer.arrived) return JobsResult(Err{"can't send get_job request to the server"});
  if (answer.status != 200) {
    // The caller logs the message: the server's text goes in cut and escaped.
    return JobsResult(Err{"can't get the job from kelnode: " +
                          tarvik::string::log_excerpt(answer.body, kShownBody)});
  }
  // However the reading ends, the body and what its parse took are given
  // back once it is read.
  struct GiveBack {
    std::string& body;
    const size_t bytes = body.size();
    ~GiveBack() {
      std::string().swap(body);
      if (bytes >= kTrimAfterBytes) malloc_trim(0);
    }
  } give_back{answer.body};
  std::vector<ProverJob> jobs;
  {
    // A fault inside one job (a value nested too deep, a key given twice)
    // discards that job's value alone, so that the jobs beside it are read.
    std::vector<tarvik::utils::JsonFault> faults;
    tarvik::utils::JsonDocument list = parse_job_list(answer.body, faults);
    // The witnesses are parsed from the list: the body is not needed.
    std::string().swap(answer.body);
    read_jobs(list.get(), faults, jobs, url_, keep_witness_texts);
  }
  return JobsResult(std::move(jobs));
}

int ApiClient::working_on(int32_t job_id, const std::string& prover_name) {
  nlohmann::json body = nlohmann::json::object();
  body["job_id"] = job_id;
  body["prover_name"] = prover_name;
  Answer answer = post("/working_on", body);
  return answer.arrived && answer.status == 200 ? 0 : -1;
}

int ApiClient::working_on(const std::vector<int32_t>& job_ids, const std::string& prover_name) {
  nlohmann::json body = nlohmann::json::object();
  body["job_ids"] = job_ids;
  body["prover_name"] = prover_name;
  Answer answer = post("/working_on", body);
  return answer.arrived && answer.status == 200 ? 0 : -1;
}

int ApiClient::publish(const ProverOutputRequest& request) {
  nlohmann::json body;
  to_json(body, request);
  Answer answer = post("/publish", body);
  return answer.arrived && answer.status == 200 ? 0 : -1;
}

int ApiClient::prover_stopped(const std::string& prover_name) {
  nlohmann::json body = nlohmann::json::object();
  body["prover_name"] = prover_name;
  Answer answer = post("/prover_stopped", body);
  return answer.arrived && answer.status == 200 ? 0 : -1;
}

}  // namespace oxel
