// A node server for tests: hands out queued jobs on "/get_jobs", records
// every request, and can be told to fail in the ways a real one may.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace oxel_test {

class FakeNodeServer {
 public:
  // Hang holds a request until release_hang is called or 30 s pass, then handle returns without
  // setting a status or body; MalformedJson sends a JSON array cut off mid-object.
  enum class Failure { None, Status500, Status404, MalformedJson, Hang };

  struct Request {
    std::string path;
    std::string content_type;
    std::string body;
  };

  FakeNodeServer() {
    // All four paths share handle; only "/get_jobs" answers with queued text, while the others
    // answer "{}".
    for (const char* path : {"/get_jobs", "/working_on", "/publish", "/prover_stopped"}) {
      server_.Post(path, [this](const httplib::Request& req, httplib::Response& res) {
        handle(req, res);
      });
    }
    // Binds a free loopback port before the listening thread starts, so port() and url() are valid
    // as soon as the constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // Releases held requests first, so shutdown is not left waiting on handlers blocked in a hang
  // for up to 30 s.
  ~FakeNodeServer() {
    release_hang();
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Queues one answer of "/get_jobs" (a JSON text); without one it answers "[]".
  void queue_jobs(const std::string& answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    job_answers_.push_back(answer);
  }

  // Queues a job list holding one job per (id, size, witness).
  void queue_job(const nlohmann::json& id, uint32_t size, const nlohmann::json& witness) {
    nlohmann::json job = {{"id", id}, {"size", size}, {"witness", witness.dump()}};
    queue_jobs(nlohmann::json::array({job}).dump());
  }

  // The body of the status 500 failure.
  void set_failure_text(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_text_ = text;
  }

  // How a path fails from now on ("" = every path).
  void fail(const std::string& path, Failure failure, int times = -1) {
    // Rules are checked in the order added, and the first matching rule with uses left wins. For
    // example, fail("/publish", Status500, 2) fails two posts and lets the third through. A rule
    // with times -1 never runs out, so rules added after it for the same path never apply.
    std::lock_guard<std::mutex> lock(mutex_);
    failures_.push_back({path, failure, times});
  }

  std::vector<Request> requests(const std::string& path = "") {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Request> out;
    for (const auto& r : requests_) {
      if (path.empty() || r.path == path) out.push_back(r);
    }
    return out;
  }

  // Waits (bounded) until `count` requests of the path arrived.
  bool wait_for(const std::string& path, size_t count,
                std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    std::unique_lock<std::mutex> lock(mutex_);
    // handle notifies cond_ after recording each request, so the count is checked again on every
    // arrival; returns false if the limit passes first.
    return cond_.wait_for(lock, limit, [&] { return count_locked(path) >= count; });
  }

  // Number of requests now held in a hang.
  int hanging() const { return hanging_; }

  void release_hang() {
    std::lock_guard<std::mutex> lock(mutex_);
    // released_ is never reset, so after one call every later Hang rule returns at once.
    released_ = true;
    cond_.notify_all();
  }

 private:
  struct FailureRule {
    std::string path;
    Failure failure;
    int times;  // -1 = always
  };

  // The caller must hold mutex_.
  size_t count_locked(const std::string& path) const {
    size_t n = 0;
    for (const auto& r : requests_) n += (r.path == path);
    return n;
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    Failure failure = Failure::None;
    std::string answer = "[]";
    std::string failure_text;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The request is recorded before any failure is applied, so failed and hung requests also
      // count for requests() and wait_for.
      requests_.push_back({req.path, req.get_header_value("Content-Type"), req.body});
      cond_.notify_all();
      for (auto& rule : failures_) {
        // A rule whose times reached 0 is used up and passed over.
        if ((rule.path.empty() || rule.path == req.path) && rule.times != 0) {
          failure = rule.failure;
          if (rule.times > 0) --rule.times;
          break;
        }
      }
      if (failure == Failure::Hang) {
        ++hanging_;
        // The wait releases mutex_, so other requests and test calls go on while this one is held.
        cond_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
        --hanging_;
        return;
      }
      // Copied under the lock so the response can be built after unlocking.
      failure_text = failure_text_;
      // A failed "/get_jobs" leaves the queued answer for a later request.
      if (failure == Failure::None && req.path == "/get_jobs" && !job_answers_.empty()) {
        answer = job_answers_.front();
        job_answers_.pop_front();
      }
    }
    switch (failure) {
      case Failure::Status500: res.status = 500; res.set_content(failure_text, "text/plain"); return;
      case Failure::Status404: res.status = 404; return;
      case Failure::MalformedJson: res.set_content("[{\"id\": 1,", "application/json"); return;
      default: break;
    }
    if (req.path == "/get_jobs") res.set_content(answer, "application/json");
    else res.set_content("{}", "application/json");
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::deque<std::string> job_answers_;
  std::vector<FailureRule> failures_;
  std::string failure_text_ = "node failure";
  std::vector<Request> requests_;
  // Atomic because hanging() reads it without taking mutex_.
  std::atomic<int> hanging_{0};
  bool released_ = false;
};

}  // namespace oxel_test
