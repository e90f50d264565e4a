// Loopback sockets for test servers: a bound port, a thread that accepts
// connections on it, and a bounded wait on a counter those servers keep.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace oxel_test {

// A TCP socket bound to a free loopback port; listening when `backlog` > 0.
struct LoopbackSocket {
  int fd = -1;
  int port = 0;
};

inline LoopbackSocket bind_loopback(int backlog) {
  LoopbackSocket bound;
  bound.fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(bound.fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  if (backlog > 0) ::listen(bound.fd, backlog);
  socklen_t len = sizeof(addr);
  ::getsockname(bound.fd, reinterpret_cast<sockaddr*>(&addr), &len);
  bound.port = ntohs(addr.sin_port);
  return bound;
}

// Accepts connections on a free loopback port in its own thread and hands
// each to `handle`, one at a time, closing it afterwards, until destroyed.
// Declare it as the last member of its owner: it is then destroyed first,
// so its thread has ended before the members `handle` uses go.
class LoopbackListener {
 public:
  explicit LoopbackListener(std::function<void(int fd)> handle) : handle_(std::move(handle)) {
    socket_ = bind_loopback(8);
    thread_ = std::thread([this] { serve(); });
  }

  ~LoopbackListener() {
    stop_ = true;
    thread_.join();
    ::close(socket_.fd);
  }

  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(socket_.port); }
  // True once the owner is going away: long answers stop early.
  bool stopping() const { return stop_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{socket_.fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept(socket_.fd, nullptr, nullptr);
      if (fd < 0) continue;
      handle_(fd);
      ::close(fd);
    }
  }

  std::function<void(int fd)> handle_;
  LoopbackSocket socket_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Waits (bounded) until `counter` reaches `count`.
inline bool wait_count(const std::atomic<int>& counter, int count, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (counter < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return counter >= count;
}

}  // namespace oxel_test
