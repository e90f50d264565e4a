// A node server on loopback that answers every request with a body of a
// chosen size, "[" and "]" around spaces (a valid empty job list), framed by
// a Content-Length, in chunks, or by closing the connection (or only declared
// by a Content-Length, then never sent). It writes as
// fast as the client reads, stops once the client hangs up, and counts how
// many answers were cut short that way. Each write waits a bounded time, so
// a client that neither reads nor hangs up cannot hold it.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace oxel_test {

class FloodingServer {
 public:
  enum class Framing { Length, Chunked, UntilClose, DeclaredOnly };

  FloodingServer(Framing framing, size_t body_size, int status = 200)
      : framing_(framing), body_size_(body_size), status_(status) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::listen(listen_fd_, 8);
    socklen_t len = sizeof(addr);
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~FloodingServer() {
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Answers the client hung up on before their last byte was sent.
  int cut_short() const { return cut_short_; }
  // Answers sent whole.
  int completed() const { return completed_; }

  // Waits (bounded) until `count` answers were cut short.
  bool wait_cut_short(int count, std::chrono::seconds limit = std::chrono::seconds(30)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (cut_short_ < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cut_short_ >= count;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) continue;
      // A small send buffer keeps what the kernel holds for the client small
      // next to the body.
      const int buffer = 64 * 1024;
      ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
      if (answer(fd)) {
        ++completed_;
      } else {
        ++cut_short_;
      }
      ::close(fd);
    }
  }

  // Sends all of `data`, or fails once the client is gone or stalls 10 s.
  bool send_all(int fd, const char* data, size_t size) {
    while (size > 0) {
      pollfd p{fd, POLLOUT, 0};
      if (stop_ || ::poll(&p, 1, 10000) <= 0 || (p.revents & (POLLERR | POLLHUP))) return false;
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
    if (!send_all(fd, head + "\r\n")) return false;
    if (framing_ == Framing::DeclaredOnly) {
      // Holds the connection until the client hangs up (or 20 s pass).
      for (int i = 0; i < 400 && !stop_; ++i) {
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
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> cut_short_{0};
  std::atomic<int> completed_{0};
};

}  // namespace oxel_test
