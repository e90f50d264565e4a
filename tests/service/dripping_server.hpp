// A node server on loopback that answers every request one byte at a time,
// each byte well inside any per-read time-out, so only a bound on the whole
// call ends it. It gives up by itself after `give_up`, and counts the
// connections the client closed before that.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace oxel_test {

class DrippingServer {
 public:
  enum class Drip { Headers, Body };

  explicit DrippingServer(Drip drip, std::chrono::seconds give_up = std::chrono::seconds(15))
      : drip_(drip), give_up_(give_up) {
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

  ~DrippingServer() {
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Connections the client closed while the answer was still dripping.
  int abandoned() const { return abandoned_; }

  // Waits (bounded) until `count` connections were abandoned.
  bool wait_abandoned(int count, std::chrono::seconds limit = std::chrono::seconds(30)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (abandoned_ < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return abandoned_ >= count;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) continue;
      answer(fd);
      ::close(fd);
    }
  }

  // The client closed its end: its side became readable with no data left.
  static bool closed_by_peer(int fd) {
    char buffer[4096];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) return false;
      const ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
      if (n <= 0) return true;  // the request itself is read and dropped
    }
  }

  void answer(int fd) {
    const std::string head = drip_ == Drip::Headers
                                 ? std::string("HTTP/1.1 200 OK\r\n")
                                 : std::string("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                               "Content-Length: 100000\r\n\r\n[");
    const std::string step = drip_ == Drip::Headers ? "X-Drip: 1\r\n" : " ";
    std::string pending = head;
    const auto end = std::chrono::steady_clock::now() + give_up_;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the request arrive
    while (!stop_ && std::chrono::steady_clock::now() < end) {
      if (closed_by_peer(fd)) {
        ++abandoned_;
        return;
      }
      if (pending.empty()) pending = step;
      if (::send(fd, pending.data(), 1, MSG_NOSIGNAL) != 1) {
        ++abandoned_;
        return;
      }
      pending.erase(0, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  Drip drip_;
  std::chrono::seconds give_up_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> abandoned_{0};
};

}  // namespace oxel_test
