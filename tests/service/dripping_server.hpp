// A node server on loopback that answers every request one byte at a time,
// each byte well inside any per-read time-out, so only a bound on the whole
// call ends it. It gives up by itself after `give_up`, and counts the
// connections the client closed before that.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "loopback_listener.hpp"

namespace oxel_test {

class DrippingServer {
 public:
  enum class Drip { Headers, Body };

  explicit DrippingServer(Drip drip, std::chrono::seconds give_up = std::chrono::seconds(15))
      : drip_(drip), give_up_(give_up) {}

  std::string url() const { return listener_.url(); }

  // Connections the client closed while the answer was still dripping.
  int abandoned() const { return abandoned_; }

  // Waits (bounded) until `count` connections were abandoned.
  bool wait_abandoned(int count, std::chrono::seconds limit = std::chrono::seconds(30)) const {
    return wait_count(abandoned_, count, limit);
  }

 private:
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
    while (!listener_.stopping() && std::chrono::steady_clock::now() < end) {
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
  std::atomic<int> abandoned_{0};
  LoopbackListener listener_{[this](int fd) { answer(fd); }};
};

}  // namespace oxel_test
