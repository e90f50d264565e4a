// The HTTP server of the proving route, with bounds on what one connection
// may cost: the size of a request, the time it may take to arrive and the
// time an idle connection is kept. It also serves on more workers than the
// HTTP library's default, so a few slow or idle peers leave room for others.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include <httplib.h>

#include "prover/server/request_stream.hpp"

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
  // Request line and headers together (400 above it).
  size_t max_head_bytes = size_t(64) << 10;
  // From a request's first byte to its last (line, headers and body); a
  // request that takes longer gets 408 and its connection is closed.
  std::chrono::milliseconds request_deadline{30000};
  // How long a connection may wait for its first or next request.
  std::chrono::milliseconds idle_timeout{5000};
  // How long one write of an answer may wait for the peer.
  std::chrono::milliseconds write_timeout{5000};
  size_t max_requests_per_connection = 16;
  // Workers serving connections; connections beyond `max_connections` (held
  // by a worker or waiting for one) are answered 503 at once and closed.
  size_t worker_threads = 64;
  size_t max_connections = 256;
};

// Answers a request with a refusal, {"error": text}, and closes its
// connection after the answer (what is left of the request is not read).
void refuse(const httplib::Request& request, httplib::Response& response, int status,
            const std::string& text);

class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(const ServerLimits& limits = ServerLimits());

  const ServerLimits& limits() const { return limits_; }
  // Bytes of request bodies in memory now, as the budget counts them.
  size_t body_bytes_in_memory() const { return budget_.used(); }

 private:
  // Serves one connection's requests within the limits, then closes it.
  bool process_and_close_socket(socket_t sock) override;
  std::string body_too_large_text() const;
  std::string head_too_large_text() const;
  std::string too_slow_text() const;
  // Checks a request's head before its body is read: its declared size.
  // True when it answered.
  bool refuse_by_head(const httplib::Request& request, httplib::Response& response);
  // The refusal of a request whose reading stopped, with the reason.
  HandlerResponse explain_fault(const httplib::Request& request, httplib::Response& response);

  ServerLimits limits_;
  BodyBudget budget_;
};

}  // namespace server
}  // namespace oxel
