#include "prover/server/guarded_server.hpp"

#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "prover/server/request_head.hpp"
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
  bool last;           // the connection's last request
};
thread_local Connection* current = nullptr;
// Set on the accepting thread while it turns a connection away.
thread_local bool turning_away = false;

// How long and how much of a refused body is still read after the answer,
// so that the peer sees the answer rather than a reset.
constexpr std::chrono::milliseconds kDrainWait(1000);
constexpr size_t kDrainBytes = size_t(1) << 20;
// After a body this large is answered, the allocator is asked to return its
// free memory: otherwise what a large request parsed into stays resident.
constexpr size_t kTrimAfterBytes = size_t(1) << 20;

std::string error_json(const std::string& text) {
  nlohmann::json answer;
  answer["error"] = text;
  return answer.dump();
}

}  // namespace

namespace {

// Ends the connection after this answer, and says so in it.
void close_after(const httplib::Request& request, httplib::Response& response) {
  // The HTTP library adds this header itself on a connection's last request
  // and when the request asked for it; once is enough.
  if (!(current && current->last) && request.get_header_value("Connection") != "close" &&
      !response.has_header("Connection")) {
    response.set_header("Connection", "close");
  }
  if (current) current->close_after = true;
}

}  // namespace

void refuse(const httplib::Request& request, httplib::Response& response, int status,
            const std::string& text) {
  response.status = status;
  response.set_content(error_json(text), "text/plain");
  close_after(request, response);
}

namespace {

// A whole answer written by hand, where the HTTP library has not answered.
std::string raw_answer(int status, const char* reason, const std::string& text) {
  const std::string body = error_json(text);
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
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

GuardedServer::GuardedServer(const ServerLimits& limits)
    : limits_(limits), budget_(limits.body_budget_bytes) {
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
  // Runs for every answer of status 400 and above, the library's own
  // refusals too (a request it cannot read, no route, a Range it cannot
  // serve, a body above its form limit): each is the connection's last
  // answer, so that no part of a refused request is ever read as a request.
  set_error_handler(HandlerWithResponse([this](const httplib::Request& request, httplib::Response& response) {
    if (!current) return HandlerResponse::Unhandled;
    const HandlerResponse handled = explain_fault(request, response);
    close_after(request, response);
    return handled;
  }));
}

// A request cut off while it arrived: says why.
httplib::Server::HandlerResponse GuardedServer::explain_fault(const httplib::Request& request,
                                                              httplib::Response& response) {
  switch (current->stream->fault()) {
    case Fault::head_too_large:
      refuse(request, response, 431, head_too_large_text());
      return HandlerResponse::Handled;
    case Fault::body_too_large:
      refuse(request, response, 413, body_too_large_text());
      return HandlerResponse::Handled;
    case Fault::too_slow:
      refuse(request, response, 408, too_slow_text());
      return HandlerResponse::Handled;
    case Fault::no_budget:
      refuse(request, response, 503, "server is busy with other request bodies, try again later");
      return HandlerResponse::Handled;
    case Fault::stopping:
    case Fault::none:
      break;
  }
  return HandlerResponse::Unhandled;
}

bool GuardedServer::refuse_by_head(const httplib::Request& request, httplib::Response& response) {
  if (!current || current->head_checked) return false;
  current->head_checked = true;
  if (request.has_header("Content-Length")) {
    // Digits only: the head check has refused anything else.
    const std::string length = request.get_header_value("Content-Length");
    const std::string digits = length.substr(std::min(length.find_first_not_of('0'), length.size()));
    if (digits.size() > 19 || std::stoull("0" + digits) > limits_.max_body_bytes) {
      refuse(request, response, 413, body_too_large_text());
      return true;
    }
  }
  return false;
}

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
  RequestStream stream(sock, bounds, budget_, [this] { return svr_sock_ == INVALID_SOCKET; });
  Connection connection{&stream, false, false, false};
  current = &connection;
  bool served = false;
  HeadCheck check;
  for (size_t left = limits_.max_requests_per_connection; left > 0; --left) {
    if (!stream.next_request(limits_.idle_timeout)) break;
    check = HeadCheck();
    if (!stream.read_head(check)) break;
    connection.close_after = false;
    connection.head_checked = false;
    connection.last = left == 1;
    bool peer_closes = false;
    served = process_request(stream, left == 1, peer_closes, nullptr);
    const size_t body_bytes = stream.body_read();
    stream.release_body();
    if (body_bytes >= kTrimAfterBytes) malloc_trim(0);
    if (!served || peer_closes || connection.close_after || stream.fault() != Fault::none) break;
  }
  current = nullptr;

  const Fault fault = stream.fault();
  if (check.status() != 0) {
    // A head the library could read otherwise than a proxy in front of it:
    // one answer, and nothing more is read from this connection.
    const std::string text = raw_answer(check.status(), check.status_text(), check.reason());
    stream.write(text.data(), text.size());
    connection.close_after = true;
  } else if (stream.written() == 0 && (fault == Fault::too_slow || fault == Fault::head_too_large)) {
    // Cut off within the head, before the library has read it.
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
