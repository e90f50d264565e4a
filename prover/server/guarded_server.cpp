#include "prover/server/guarded_server.hpp"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <string>
#include <utility>

#include "lib_utils/tarvik/utils/logging.hpp"
#include "lib_utils/tarvik/utils/string_utils.hpp"
#include "prover/server/request_stream.hpp"

namespace oxel {
namespace server {

namespace {

using Fault = RequestStream::Fault;

// The request a worker thread answers right now, for the handlers the HTTP
// library calls on that thread.
struct Serving {
  RequestStream* stream;
  bool close_after;   // the rest of the connection is not read
  bool head_checked;  // the request's head has passed the checks below
  bool last;          // the connection's last request
  size_t workers;     // of the server
  size_t bytes_after;  // arrived after the request
  // An HTTP/1.0 request asked to keep its connection where the library
  // reads no such request (it matches the option's case).
  bool keep_asked;
  size_t body_bytes;  // of the request, as it arrived
  bool body_noted;    // held by its handler
  // A 500 is answered, with this reason.
  bool failure_noted;
  FailureText failure;
};
thread_local Serving* current = nullptr;

// After a body this large is answered, the allocator is asked to return its
// free memory: otherwise what a large request parsed into stays resident.
constexpr size_t kTrimAfterBytes = size_t(1) << 20;
// Fewer workers than this and the server does not start. One is enough to
// answer every kind of request, only later: a process short of threads
// serves, with a warning, rather than not at all.
constexpr size_t kMinWorkers = 1;
// Open files kept for all but client connections: key files, the job
// client's connections, logs, the listening socket.
constexpr size_t kReservedFiles = 128;

// Raises the soft limit of open files to the hard one; returns the limit.
size_t raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<size_t>(limit.rlim_cur);
}

// Connections that leave the reserve free under a limit of open files.
size_t connections_within(size_t open_files) {
  return open_files > 2 * kReservedFiles ? open_files - kReservedFiles : open_files / 2;
}

// The request names `option` (in lower case) in its Connection fields:
// options are tokens, matched without case.
bool has_connection_option(const httplib::Request& request, const std::string& option) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  const auto fields = request.headers.equal_range("Connection");
  for (auto field = fields.first; field != fields.second; ++field) {
    for (const std::string& named : tarvik::string::split(field->second, ',')) {
      if (tarvik::string::to_lower(tarvik::string::trim(named, blank)) == option) return true;
    }
  }
  return false;
}

// Ends the connection after this answer, and says so in it.
void close_after(const httplib::Request& request, httplib::Response& response) {
  // The HTTP library writes "Connection: close" (and no Keep-Alive) when the
  // request asks for it: the request is the library's own local, not const.
  auto& asked = const_cast<httplib::Request&>(request);
  if (asked.get_header_value("Connection") != "close") {
    asked.headers.erase("Connection");
    asked.headers.emplace("Connection", "close");
  }
  response.headers.erase("Keep-Alive");
  if (current) current->close_after = true;
}

}  // namespace

void refuse(const httplib::Request& request, httplib::Response& response, int status,
            const std::string& text) {
  response.status = status;
  response.set_content(error_json(text), "text/plain");
  close_after(request, response);
}

void refuse_out_of_memory(const httplib::Request& request, httplib::Response& response) {
  refuse(request, response, 503, kOutOfMemoryText);
}

void note_body_held() {
  if (current) current->body_noted = true;
}

bool body_held(const httplib::Request& request) {
  return !current || current->body_noted || request.body.size() == current->body_bytes;
}

void note_failure_answer(const char* reason) noexcept {
  if (!current) return;
  current->failure_noted = true;
  current->failure.set(reason);
}

int serving_socket() { return current ? current->stream->socket() : -1; }
size_t serving_workers() { return current ? current->workers : 0; }
size_t serving_bytes_after() { return current ? current->bytes_after : 0; }

// Hands the closures of the HTTP library's accepting loop (one per
// connection) to GuardedServer::process_and_close_socket on that same thread,
// which never waits; the listening ends with the reader and the workers.
class GuardedServer::Queue : public httplib::TaskQueue {
 public:
  explicit Queue(GuardedServer& server) : server_(server) {}
  void enqueue(std::function<void()> accepted) override { accepted(); }
  void shutdown() override { server_.stop_serving(); }

 private:
  GuardedServer& server_;
};

GuardedServer::GuardedServer(const ServerLimits& limits)
    : limits_(limits),
      cap_(std::min(limits.max_connections, connections_within(raise_open_file_limit()))),
      budget_(limits.body_budget_bytes),
      head_budget_(limits.head_budget_bytes) {
  new_task_queue = [this] {
    start_serving();
    return new Queue(*this);
  };
  // Advertised to clients; the connection reader applies them.
  set_keep_alive_max_count(limits_.max_requests_per_connection);
  set_keep_alive_timeout(std::max<time_t>(1, limits_.idle_timeout.count() / 1000));
  set_write_timeout(std::chrono::duration_cast<std::chrono::microseconds>(limits_.write_timeout));
  set_payload_max_length(limits_.max_body_bytes);

  // Refusals that need only the head: before a body is read or, with
  // "Expect: 100-continue", even sent.
  set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    // An answer closes when the request asks for it, or on HTTP/1.0 unless
    // the request asked to keep the connection: it says so, and offers
    // nothing to keep.
    const bool http_1_0 = request.version == "HTTP/1.0";
    if (has_connection_option(request, "close") ||
        (http_1_0 && !has_connection_option(request, "keep-alive"))) {
      close_after(request, response);
    } else if (http_1_0 && current) {
      current->keep_asked = true;
    }
    return refuse_by_head(request, response) ? HandlerResponse::Handled : HandlerResponse::Unhandled;
  });
  set_expect_100_continue_handler([this](const httplib::Request& request, httplib::Response& response) {
    if (refuse_by_head(request, response)) {
      // The library frames this answer by no length of its own.
      response.set_header("Content-Length", std::to_string(response.body.size()));
      return response.status;
    }
    // The reader answered the expectation before it read the body.
    if (current) current->stream->drop_interim_answer();
    return 100;
  });
  // Runs for every answer of status 400 and above, the library's own
  // refusals too (a request it cannot read, no route, a body above its form
  // limit): each is the connection's last answer, so that no part of a
  // refused request is ever read as a request.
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
    case Fault::too_slow:
      refuse(request, response, 408, too_slow_text(limits_.request_deadline));
      return HandlerResponse::Handled;
    case Fault::no_budget:
      refuse(request, response, 503, "server is busy with other request bodies, try again later");
      return HandlerResponse::Handled;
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

void GuardedServer::start_serving() {
  // The HTTP library listens with a backlog of 5: a burst of connections
  // would wait for the peers' retries.
  const socket_t listening = svr_sock_;
  if (listening != INVALID_SOCKET) ::listen(listening, SOMAXCONN);
  failure_.clear();
  try {
    const ConnectionReader::Bounds bounds{limits_.max_head_bytes, limits_.max_body_bytes,
                                          limits_.request_deadline, limits_.idle_timeout, limits_.write_timeout};
    auto dispatch = [this](std::unique_ptr<Connection>& connection) {
      // A std::function must be copyable: the connection is shared with it.
      // Should the task not be queued, the connection stays the reader's,
      // which refuses it.
      auto held = std::make_shared<std::unique_ptr<Connection>>();
      std::function<void()> task = [this, held] { answer(std::move(*held)); };
      *held = std::move(connection);
      try {
        workers_->enqueue(std::move(task));
      } catch (...) {
        connection = std::move(*held);
        throw;
      }
    };
    auto fail = [this](const char* reason) {
      failure_.set(reason);
      stop();
    };
    // The reader first: without it no worker gets anything. No connection
    // is accepted before the workers have started.
    reader_ = std::make_unique<ConnectionReader>(bounds, budget_, head_budget_, open_, std::move(dispatch),
                                                 std::move(fail), thread_start_);
    workers_ = std::make_unique<WorkerPool>(limits_.worker_threads, thread_start_);
    if (workers_->size() < kMinWorkers) {
      failure_.set("cannot start the HTTP workers: ", workers_->start_failure());
    } else if (workers_->size() < limits_.worker_threads) {
      TLOG(WARNING) << "only " << workers_->size() << " of " << limits_.worker_threads
                    << " HTTP workers could be started (" << workers_->start_failure() << "); serving with them";
    }
  } catch (const std::system_error& e) {
    failure_.set("cannot start the connection reader: ", e);
  } catch (const std::exception& e) {
    failure_.set("cannot start the HTTP server: ", e);
  }
  if (failure_.empty()) return;
  // Nobody would serve the listening socket: it closes at once, so that
  // peers are refused rather than kept waiting, and the listen returns.
  const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
  if (sock != INVALID_SOCKET) {
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
  }
  reader_.reset();
  workers_.reset();
}

void GuardedServer::stop_serving() {
  // No request is read any more; those handed to workers are answered, and
  // their connections then closed.
  if (reader_) reader_->stop();
  if (workers_) workers_->shutdown();
  workers_.reset();
  reader_.reset();
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  const bool full = open_ >= cap_;
  if (!full && reader_->adopt(sock)) return true;
  try {
    const std::string busy = raw_answer(503, "Service Unavailable",
                                        full ? "server is busy, try again later"
                                             : "server is out of memory, try again later");
    (void)!::send(sock, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  } catch (const std::bad_alloc&) {
    // No memory even for the refusal: the connection only closes.
  }
  ::close(sock);
  return false;
}

void GuardedServer::answer(std::unique_ptr<Connection> connection) {
  const Fault fault = connection->fault();
  // A body's bytes go once the library has them: it copies a body it
  // keeps, so it is not held twice while it is parsed.
  Connection& arrived = *connection;
  const bool last = connection->answered() + 1 >= limits_.max_requests_per_connection;
  // On a worker: the workers stay until every one has ended.
  Serving serving{nullptr, false, false, last, workers_->size(), connection->bytes_after(), false,
                  arrived.body().size, false, false, {}};
  bool served = false;
  bool peer_closes = false;
  std::optional<RequestStream> stream;
  try {
    stream.emplace(arrived.socket(), arrived.head(), arrived.body(), fault, limits_.write_timeout,
                   [&arrived] { arrived.drop_request(); });
    serving.stream = &*stream;
    current = &serving;
    served = process_request(*stream, last, peer_closes, nullptr);
    current = nullptr;
  } catch (const std::exception&) {
    // Out of memory, or another failure of this request alone: it ends
    // here, with its answer when no byte of one was written yet: the 500
    // the exception handler could not make, else a refusal.
    current = nullptr;
    if (!stream || stream->written() == 0) {
      if (serving.failure_noted) {
        send_failure_answer(arrived.socket(), serving.failure.c_str());
      } else {
        send_out_of_memory(arrived.socket());
      }
    }
    served = false;
    serving.close_after = true;
  }
  const size_t body_bytes = connection->body_bytes();
  connection->end_request();
  if (body_bytes >= kTrimAfterBytes) malloc_trim(0);

  // The library reads an HTTP/1.0 request as closing unless it says
  // "Keep-Alive" in exactly that case.
  if (serving.keep_asked) peer_closes = false;
  if (serving.close_after || fault != Fault::none || (served && (peer_closes || last))) {
    // Every answer that ends its connection, not only refusals: unread
    // bytes at the close would reset the connection and could destroy the
    // answer on its way. A slow peer gets no more time: only what has
    // arrived is dropped.
    reader_->close_after_drain(std::move(connection),
                               fault == Fault::too_slow ? std::chrono::milliseconds(0) : kDrainWait);
  } else if (served) {
    reader_->resume(std::move(connection));
  }
}

}  // namespace server
}  // namespace oxel
