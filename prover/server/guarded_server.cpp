#include "prover/server/guarded_server.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "prover/server/request_stream.hpp"

namespace oxel {
namespace server {

namespace {

using Fault = RequestStream::Fault;

// The connection a worker thread serves right now, for the handlers the
// HTTP library calls on that thread.
struct Connection {
  RequestStream* stream;
  bool close_after;    // the rest of the connection is not read
  bool head_checked;   // the request's head has passed the checks below
  size_t reserved;     // the request body's share of the body budget
};
thread_local Connection* current = nullptr;
// Set on the accepting thread while it turns a connection away.
thread_local bool turning_away = false;

// How long and how much of a refused body is still read after the answer,
// so that the peer sees the answer rather than a reset.
constexpr std::chrono::milliseconds kDrainWait(1000);
constexpr size_t kDrainBytes = size_t(1) << 20;

std::string error_json(const std::string& text) {
  nlohmann::json answer;
  answer["error"] = text;
  return answer.dump();
}

void answer(httplib::Response& response, int status, const std::string& text) {
  response.status = status;
  response.set_content(error_json(text), "text/plain");
  response.set_header("Connection", "close");
  if (current) current->close_after = true;
}

// A whole answer written by hand, where the HTTP library has not answered.
std::string raw_answer(int status, const char* reason, const std::string& text) {
  const std::string body = error_json(text);
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

bool is_identity(std::string coding) {
  std::transform(coding.begin(), coding.end(), coding.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return coding.empty() || coding == "identity";
}

// Runs connections on a fixed set of workers and turns away those beyond
// `max_open` (held or waiting) at once instead of queueing them unbounded.
class ConnectionQueue : public httplib::TaskQueue {
 public:
  ConnectionQueue(size_t workers, size_t max_open) : pool_(workers), max_open_(max_open) {}

  void enqueue(std::function<void()> serve) override {
    if (open_.load() >= max_open_) {
      turning_away = true;
      serve();
      turning_away = false;
      return;
    }
    ++open_;
    pool_.enqueue([this, serve = std::move(serve)] {
      serve();
      --open_;
    });
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  httplib::ThreadPool pool_;
  size_t max_open_;
  std::atomic<size_t> open_{0};
};

}  // namespace

GuardedServer::GuardedServer(const ServerLimits& limits) : limits_(limits) {
  new_task_queue = [this] {
    return new ConnectionQueue(limits_.worker_threads, limits_.max_connections);
  };
  // Advertised to clients; the connection loop below applies them.
  set_keep_alive_max_count(limits_.max_requests_per_connection);
  set_keep_alive_timeout(std::max<time_t>(1, limits_.idle_timeout.count() / 1000));
  set_write_timeout(std::chrono::duration_cast<std::chrono::microseconds>(limits_.write_timeout));
  set_payload_max_length(limits_.max_body_bytes);

  // Refusals that need only the head: before a body is read or, with
  // "Expect: 100-continue", even sent.
  set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    if (current) current->stream->end_of_head();
    return refuse_by_head(request, response) ? HandlerResponse::Handled : HandlerResponse::Unhandled;
  });
  set_expect_100_continue_handler([this](const httplib::Request& request, httplib::Response& response) {
    return refuse_by_head(request, response) ? response.status : 100;
  });
  // A request cut off while it arrived: say why.
  set_error_handler(HandlerWithResponse([this](const httplib::Request&, httplib::Response& response) {
    if (!current) return HandlerResponse::Unhandled;
    switch (current->stream->fault()) {
      case Fault::head_too_large:
        answer(response, 431, head_too_large_text());
        return HandlerResponse::Handled;
      case Fault::body_too_large:
        answer(response, 413, body_too_large_text());
        return HandlerResponse::Handled;
      case Fault::too_slow:
        answer(response, 408, too_slow_text());
        return HandlerResponse::Handled;
      case Fault::stopping:
      case Fault::none:
        break;
    }
    return HandlerResponse::Unhandled;
  }));
}

bool GuardedServer::refuse_by_head(const httplib::Request& request, httplib::Response& response) {
  if (!current || current->head_checked) return false;
  current->head_checked = true;
  if (!is_identity(request.get_header_value("Content-Encoding"))) {
    // A small compressed body can unpack to any size.
    answer(response, 415, "compressed request bodies are not accepted");
    return true;
  }
  // Bytes the body may take: as declared, else up to the cap.
  size_t share = 0;
  if (request.has_header("Content-Length")) {
    const std::string length = request.get_header_value("Content-Length");
    if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos) {
      answer(response, 400, "Content-Length is not a number");
      return true;
    }
    const std::string digits = length.substr(std::min(length.find_first_not_of('0'), length.size()));
    if (digits.size() > 19 || std::stoull("0" + digits) > limits_.max_body_bytes) {
      answer(response, 413, body_too_large_text());
      return true;
    }
    share = static_cast<size_t>(std::stoull("0" + digits));
  } else if (request.has_header("Transfer-Encoding") || request.method == "POST" ||
             request.method == "PUT" || request.method == "PATCH" || request.method == "DELETE") {
    share = limits_.max_body_bytes;
  }
  if (share > 0) {
    if (!reserve(share)) {
      answer(response, 503, "server is busy with other request bodies, try again later");
      return true;
    }
    current->reserved = share;
  }
  return false;
}

bool GuardedServer::reserve(size_t bytes) {
  size_t now = reserved_.load();
  do {
    if (bytes > limits_.body_budget_bytes || now > limits_.body_budget_bytes - bytes) return false;
  } while (!reserved_.compare_exchange_weak(now, now + bytes));
  return true;
}

void GuardedServer::release(size_t bytes) { reserved_ -= bytes; }

std::string GuardedServer::body_too_large_text() const {
  return "request body is above the limit of " + std::to_string(limits_.max_body_bytes) + " bytes";
}
std::string GuardedServer::head_too_large_text() const {
  return "request head is above the limit of " + std::to_string(limits_.max_head_bytes) + " bytes";
}
std::string GuardedServer::too_slow_text() const {
  return "request did not arrive within " + std::to_string(limits_.request_deadline.count()) + " ms";
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  if (turning_away) {
    // On the accepting thread: never wait for this peer.
    const std::string busy = raw_answer(503, "Service Unavailable", "server is busy, try again later");
    (void)!::send(sock, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(sock);
    return false;
  }
  const RequestStream::Bounds bounds{limits_.max_head_bytes, limits_.max_body_bytes,
                                     limits_.request_deadline, limits_.write_timeout};
  RequestStream stream(sock, bounds, [this] { return svr_sock_ == INVALID_SOCKET; });
  Connection connection{&stream, false, false, 0};
  current = &connection;
  bool served = false;
  for (size_t left = limits_.max_requests_per_connection; left > 0; --left) {
    if (!stream.next_request(limits_.idle_timeout)) break;
    connection.close_after = false;
    connection.head_checked = false;
    bool peer_closes = false;
    served = process_request(stream, left == 1, peer_closes, nullptr);
    release(connection.reserved);
    connection.reserved = 0;
    if (!served || peer_closes || connection.close_after || stream.fault() != Fault::none) break;
  }
  current = nullptr;

  const Fault fault = stream.fault();
  if (stream.written() == 0 && (fault == Fault::too_slow || fault == Fault::head_too_large)) {
    // Cut off within the request line, where the library answers nothing.
    const std::string text = fault == Fault::too_slow
                                 ? raw_answer(408, "Request Timeout", too_slow_text())
                                 : raw_answer(431, "Request Header Fields Too Large", head_too_large_text());
    stream.write(text.data(), text.size());
  }
  if (connection.close_after || (fault != Fault::none && fault != Fault::stopping)) {
    // A slow peer gets no more time: only what has arrived is dropped.
    ::shutdown(sock, SHUT_WR);
    stream.drain(fault == Fault::too_slow ? std::chrono::milliseconds(0) : kDrainWait, kDrainBytes);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return served;
}

}  // namespace server
}  // namespace oxel
