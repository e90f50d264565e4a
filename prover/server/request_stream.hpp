// One connection's socket as the HTTP library reads and writes it, with the
// bounds of one request at a time: a deadline for the whole request to
// arrive and byte limits for its head (request line and headers) and body.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include <httplib.h>

namespace oxel {
namespace server {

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
  enum class Fault { none, head_too_large, body_too_large, too_slow, stopping };

  // `stopping` says when the server stops: waits end then.
  RequestStream(int sock, const Bounds& bounds, std::function<bool()> stopping);

  // Waits up to `idle` for the next request's first byte and starts its
  // bounds; false when none came, the peer closed or the server stops.
  bool next_request(std::chrono::milliseconds idle);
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

  int sock_;
  Bounds bounds_;
  std::function<bool()> stopping_;
  char buffer_[4096];
  size_t begin_ = 0;
  size_t end_ = 0;
  Clock::time_point deadline_;
  size_t head_read_ = 0;
  size_t body_read_ = 0;
  size_t written_ = 0;
  bool in_body_ = false;
  Fault fault_ = Fault::none;
};

}  // namespace server
}  // namespace oxel
