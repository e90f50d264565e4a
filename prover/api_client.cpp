#include "prover/api_client.hpp"

#include <chrono>
#include <limits>
#include <regex>
#include <stdexcept>
#include <thread>

#include <httplib.h>

namespace oxel {

namespace {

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

ProverJob read_job(const nlohmann::json& j) {
  ProverJob job;
  const auto& id = j.at("id");
  job.id = id.get<int32_t>();
  job.size = j.at("size").get<uint32_t>();
  job.witness = nlohmann::json::parse(j.at("witness").get<std::string>());
  if (id.is_number_unsigned()) {
    job.id_is_plain_integer = id.get<uint64_t>() <= uint64_t(std::numeric_limits<int32_t>::max());
  } else if (id.is_number_integer()) {
    int64_t wide = id.get<int64_t>();
    job.id_is_plain_integer = wide >= std::numeric_limits<int32_t>::min() &&
                              wide <= std::numeric_limits<int32_t>::max();
  }
  return job;
}

}  // namespace

void to_json(nlohmann::json& j, const ProverOutputRequest& request) {
  j = nlohmann::json::object();
  j["job_id"] = request.job_id;
  j["block_size"] = request.block_size;
  j["data"] = request.data;
  j["public_data"] = request.public_data;
}

void from_json(const nlohmann::json& j, std::vector<ProverJob>& jobs) {
  if (j.is_null()) return;
  if (j.is_array() || j.is_object()) {
    for (const auto& element : j) jobs.push_back(read_job(element));
  } else {
    jobs.push_back(read_job(j));  // a lone value is no job object: throws
  }
}

void from_json(const nlohmann::json& j, ProverInputResponse& response) {
  response.job_id = j.at("job_id").get<int32_t>();
  response.block_size = j.at("block_size").get<uint32_t>();
  response.witness = nlohmann::json::parse(j.at("j_witness_block").get<std::string>());
}

ApiClient::ApiClient(const std::string& url) {
  refuse_other_schemes(url);
  http_ = std::make_unique<httplib::Client>(url);
  url_ = url;
}

ApiClient::~ApiClient() = default;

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
  if (closed_) return answer;
  auto res = http_->Post(path.c_str(), compact(body), "application/json");
  if (!res || closed_) return answer;
  answer.arrived = true;
  answer.status = res->status;
  answer.body = res->body;
  return answer;
}

JobsResult ApiClient::get_jobs(const ProverInputRequest& request) {
  nlohmann::json body = nlohmann::json::object();
  body["prover_name"] = request.prover_name;
  body["preferred_block_size"] = request.preferred_block_size;
  body["preferred_block_number"] = request.preferred_block_number;
  Answer answer = post("/get_jobs", body);
  if (!answer.arrived) return JobsResult(Err{"can't send get_job request to the server"});
  if (answer.status != 200) {
    return JobsResult(Err{"can't get the job from kelnode: " + answer.body});
  }
  std::vector<ProverJob> jobs;
  from_json(nlohmann::json::parse(answer.body), jobs);
  return JobsResult(jobs);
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
