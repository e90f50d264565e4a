// One connection's socket as the HTTP library reads and writes it, with the
// bounds of one request at a time: a deadline for the whole request to
// arrive and byte limits for its head (request line and headers) and body.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <httplib.h>

#include "prover/server/request_head.hpp"

namespace oxel {
namespace server {

// Bytes of request bodies in memory, over all connections. Bodies take their
// share as their bytes arrive, not as their headers declare: a peer that
// declares a large body and sends little holds only what it sent.
class BodyBudget {
 public:
  explicit BodyBudget(size_t limit) : limit_(limit) {}
  // Takes `bytes`; false, taking nothing, when they do not fit.
  bool take(size_t bytes);
  void give(size_t bytes) { used_ -= bytes; }
  size_t used() const { return used_.load(); }

 private:
  size_t limit_;
  std::atomic<size_t> used_{0};
};

class RequestStream : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;
  struct Bounds {
    size_t head_bytes;
    size_t body_bytes;
    std::chrono::milliseconds deadline;
    std::chrono::milliseconds write_timeout;
  };
  // Why the stream stopped reading.
  enum class Fault { none, head_too_large, body_too_large, too_slow, no_budget, stopping };

  // `stopping` says when the server stops: waits end then. Body bytes are
  // taken from `budget` as they are read, until release_body().
  RequestStream(int sock, const Bounds& bounds, BodyBudget& budget, std::function<bool()> stopping);
  ~RequestStream() { release_body(); }

  // Waits up to `idle` for the next request's first byte and starts its
  // bounds; false when none came, the peer closed or the server stops.
  bool next_request(std::chrono::milliseconds idle);
  // Reads ahead until the request's head has arrived whole and `check`
  // accepts it. False when it refused the head, or reading stopped (see
  // fault(); no fault when the peer closed).
  bool read_head(HeadCheck& check);
  // Gives the request body's bytes back to the budget, once it is answered.
  void release_body();
  size_t body_read() const { return body_read_; }
  // The head has been read: what follows counts as body.
  void end_of_head() { in_body_ = true; }
  Fault fault() const { return fault_; }
  // Bytes of an answer written since the request began.
  size_t written() const { return written_; }
  // Discards what the peer still sends, for at most `wait` and `max_bytes`,
  // so that it reads the answer before the connection closes.
  void drain(std::chrono::milliseconds wait, size_t max_bytes);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return sock_; }

 private:
  // Waits until the socket has input or `until` passes; sets the fault.
  bool wait_input(Clock::time_point until, Fault on_timeout);
  // One recv into `to`, retried when a signal interrupts it.
  ssize_t receive(char* to, size_t size);

  int sock_;
  Bounds bounds_;
  BodyBudget& budget_;
  std::function<bool()> stopping_;
  // Input not yet read by the library; it grows to hold a whole head.
  std::vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  Clock::time_point deadline_;
  size_t head_read_ = 0;
  size_t body_read_ = 0;
  size_t body_taken_ = 0;  // of the budget
  size_t written_ = 0;
  bool in_body_ = false;
  Fault fault_ = Fault::none;
};

}  // namespace server
}  // namespace oxel
