// A node server on loopback that answers every request with a body of a
// chosen size, "[" and "]" around spaces (a valid empty job list), framed by
// a Content-Length, in chunks, or by closing the connection (or only declared
// by a Content-Length, then never sent; or "[]" after head lines of the
// chosen size). It writes as
// fast as the client reads, stops once the client hangs up, and counts how
// many answers were cut short that way. Each write waits a bounded time, so
// a client that neither reads nor hangs up cannot hold it.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "loopback_listener.hpp"

namespace oxel_test {

class FloodingServer {
 public:
  enum class Framing { Length, Chunked, UntilClose, DeclaredOnly, LongHead };

  FloodingServer(Framing framing, size_t body_size, int status = 200)
      : framing_(framing), body_size_(body_size), status_(status) {}

  std::string url() const { return listener_.url(); }

  // Answers the client hung up on before their last byte was sent.
  int cut_short() const { return cut_short_; }
  // Answers sent whole.
  int completed() const { return completed_; }

  // Waits (bounded) until `count` answers were cut short.
  bool wait_cut_short(int count, std::chrono::seconds limit = std::chrono::seconds(30)) const {
    return wait_count(cut_short_, count, limit);
  }

 private:
  void serve_one(int fd) {
    // A small send buffer keeps what the kernel holds for the client small
    // next to the body.
    const int buffer = 64 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
    if (answer(fd)) {
      ++completed_;
    } else {
      ++cut_short_;
    }
  }

  // Sends all of `data`, or fails once the client is gone or stalls 10 s.
  bool send_all(int fd, const char* data, size_t size) {
    while (size > 0) {
      pollfd p{fd, POLLOUT, 0};
      if (listener_.stopping() || ::poll(&p, 1, 10000) <= 0 || (p.revents & (POLLERR | POLLHUP))) return false;
      const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  bool send_all(int fd, const std::string& text) { return send_all(fd, text.data(), text.size()); }

  // Drops the request: everything that arrives within a short while.
  static void drain_request(int fd) {
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return;
    while (::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT) > 0) {
      pollfd more{fd, POLLIN, 0};
      if (::poll(&more, 1, 20) <= 0) return;
    }
  }

  bool answer(int fd) {
    drain_request(fd);
    std::string head = "HTTP/1.1 " + std::to_string(status_) + " Flood\r\nContent-Type: application/json\r\n";
    if (framing_ == Framing::Length || framing_ == Framing::DeclaredOnly) {
      head += "Content-Length: " + std::to_string(body_size_) + "\r\n";
    }
    if (framing_ == Framing::Chunked) head += "Transfer-Encoding: chunked\r\n";
    if (framing_ == Framing::UntilClose) head += "Connection: close\r\n";
    if (framing_ == Framing::LongHead) {
      if (!send_all(fd, head)) return false;
      const std::string line = "X-Flood: " + std::string(1014, 'a') + "\r\n";
      std::string lines;
      for (int i = 0; i < 64; ++i) lines += line;
      for (size_t sent = 0; sent < body_size_; sent += lines.size()) {
        if (!send_all(fd, lines)) return false;
      }
      return send_all(fd, "Content-Length: 2\r\n\r\n[]");
    }
    if (!send_all(fd, head + "\r\n")) return false;
    if (framing_ == Framing::DeclaredOnly) {
      // Holds the connection until the client hangs up (or 20 s pass).
      for (int i = 0; i < 400 && !listener_.stopping(); ++i) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) break;
      }
      return false;
    }

    const std::string spaces(64 * 1024, ' ');
    for (size_t sent = 0; sent < body_size_;) {
      const size_t n = std::min(spaces.size(), body_size_ - sent);
      std::string piece = spaces.substr(0, n);
      if (sent == 0) piece[0] = '[';
      if (sent + n == body_size_) piece[n - 1] = ']';
      if (framing_ == Framing::Chunked) {
        char size_line[32];
        std::snprintf(size_line, sizeof(size_line), "%zx\r\n", n);
        piece = size_line + piece + "\r\n";
      }
      if (!send_all(fd, piece)) return false;
      sent += n;
    }
    if (framing_ == Framing::Chunked && !send_all(fd, "0\r\n\r\n")) return false;
    return true;
  }

  Framing framing_;
  size_t body_size_;
  int status_;
  std::atomic<int> cut_short_{0};
  std::atomic<int> completed_{0};
  LoopbackListener listener_{[this](int fd) { serve_one(fd); }};
};

}  // namespace oxel_test
