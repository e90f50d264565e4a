// The HTTP server of the proving route, with bounds on what one connection
// may cost: the size of a request, the time it may take to arrive and the
// time an idle connection is kept. Requests arrive on one reader thread and
// only whole ones reach the workers, so slow peers hold no worker.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include <httplib.h>

#include "prover/server/connection_reader.hpp"
#include "prover/server/failure_text.hpp"
#include "prover/server/worker_pool.hpp"

namespace oxel {
namespace server {

struct ServerLimits {
  // Largest request body: a 64-slot block is under 2 MB as JSON and
  // URL-encoding can triple it. Larger bodies get 413.
  size_t max_body_bytes = size_t(16) << 20;
  // Request bodies in memory at once, over all connections: a body takes its
  // bytes as they arrive and holds them until it is answered; a body whose
  // next bytes do not fit gets 503. What a peer only declares takes nothing.
  // Parsing can multiply a body's size by about 35 (bench/server_memory.sh:
  // a block padded to 15 MiB with "zz":[{},{},...] adds 517 MiB at its peak;
  // a plain block about 3.5 times its size), so this bounds the memory
  // bodies and their parsing can take to a little over 2 GiB.
  size_t body_budget_bytes = size_t(64) << 20;
  // Request line and headers together (431 above it).
  size_t max_head_bytes = size_t(64) << 10;
  // Bytes of request heads in memory at once, over all connections: every
  // connection up to the cap can hold a head of 8 KiB, or one in eight a
  // head at the limit. A head whose next bytes do not fit gets 503.
  size_t head_budget_bytes = size_t(32) << 20;
  // From a request's first byte to its last (line, headers and body); a
  // request that takes longer gets 408 and its connection is closed.
  std::chrono::milliseconds request_deadline{30000};
  // How long a connection may wait for its first or next request.
  std::chrono::milliseconds idle_timeout{5000};
  // How long one write of an answer may wait for the peer.
  std::chrono::milliseconds write_timeout{5000};
  size_t max_requests_per_connection = 16;
  // Workers answering whole requests. Where fewer threads can be started,
  // the server serves with those (a warning says so); with none it does not
  // start.
  size_t worker_threads = 64;
  // Open connections, arriving, answered or idle; kept below the limit of
  // open files (see connection_cap()). Beyond it a connection is answered
  // 503 at once and closed.
  size_t max_connections = 4096;
};

// Answers a request with a refusal, {"error": text}, and closes its
// connection after the answer (what is left of the request is not read).
void refuse(const httplib::Request& request, httplib::Response& response, int status,
            const std::string& text);

// Answers the 503 of a request out of memory (kOutOfMemoryText) and closes
// the connection after it.
void refuse_out_of_memory(const httplib::Request& request, httplib::Response& response);

// For a route handler that reads the request's body itself (a content
// reader): it now holds all of it.
void note_body_held();
// Whether the body of the request this thread answers is held whole: read
// into the request by the HTTP library (an empty body too), or noted by its
// handler. A failed allocation before that is a body that cannot be held,
// answered with refuse_out_of_memory(). True off a worker.
bool body_held(const httplib::Request& request);
// Notes, needing no memory, that this worker's request is answered 500 with
// `reason` (one line; empty: none) in EXCEPTION_WHAT: should that answer not
// be made for want of memory, the worker writes it itself, the reason cut
// to 255 bytes, instead of the 503 of a request out of memory.
void note_failure_answer(const char* reason) noexcept;

// The socket of the request this thread answers (a worker's), -1 elsewhere.
int serving_socket();
// The workers of the server whose worker this thread is, 0 elsewhere.
size_t serving_workers();
// Bytes of the connection this thread answers that arrived after its
// request (a pipelined request, read off the socket already), 0 elsewhere.
size_t serving_bytes_after();

class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(const ServerLimits& limits = ServerLimits());

  const ServerLimits& limits() const { return limits_; }
  // Open connections at most: `max_connections`, or fewer to stay below the
  // limit of open files (raised to its hard limit on construction).
  size_t connection_cap() const { return cap_; }
  // Connections open now.
  size_t open_connections() const { return open_.load(); }
  // Bytes of request bodies in memory now, as the budget counts them.
  size_t body_bytes_in_memory() const { return budget_.used(); }
  // Set when the server did not start, or stopped, because a failure left
  // it unable to serve: the reason. Read once the listen has returned.
  std::string failure() const { return failure_.c_str(); }
  // How the reader's and the workers' threads are started (tests make
  // starts fail); takes effect at the next listen.
  void set_thread_start(ThreadStart start) { thread_start_ = std::move(start); }
  // How many workers to start (the limits' worker_threads until then);
  // takes effect at the next listen.
  void set_worker_threads(size_t workers) { limits_.worker_threads = workers; }

 private:
  class Queue;

  // Called on the accepting thread: hands the connection to the reader, or
  // turns it away beyond the cap.
  bool process_and_close_socket(socket_t sock) override;
  // On a worker: answers the connection's request, then gives the
  // connection back to the reader or closes it.
  void answer(std::unique_ptr<Connection> connection);
  // Starts the reader and the workers. When it cannot, it closes the
  // listening socket (no peer waits on a server that will not answer), so
  // that the listen returns, and sets failure().
  void start_serving();
  void stop_serving();
  std::string body_too_large_text() const;
  // Checks a request's head before its body is read: its declared size.
  // True when it answered.
  bool refuse_by_head(const httplib::Request& request, httplib::Response& response);
  // The refusal of a request whose reading stopped, with the reason.
  HandlerResponse explain_fault(const httplib::Request& request, httplib::Response& response);

  ServerLimits limits_;
  size_t cap_;
  BodyBudget budget_;
  BodyBudget head_budget_;
  // Why the server could not start, or the reader stopped serving: noted
  // without memory, as the failure may be the lack of it.
  FailureText failure_;
  std::atomic<size_t> open_{0};
  ThreadStart thread_start_ = start_thread;
  // While the server listens.
  std::unique_ptr<WorkerPool> workers_;
  std::unique_ptr<ConnectionReader> reader_;
};

}  // namespace server
}  // namespace oxel
