// A plain loopback TCP connection for tests that misbehave on purpose: send
// bytes at any pace, then see what the server answered and whether it closed.
// Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace oxel_test {

class RawConnection {
 public:
  explicit RawConnection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }

  // Sends all of `data` unless the peer has closed or stops reading for `wait`.
  bool send(const std::string& data, std::chrono::milliseconds wait = std::chrono::milliseconds(2000)) {
    size_t done = 0;
    while (done < data.size()) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0 || (p.revents & (POLLERR | POLLHUP))) {
        return false;
      }
      const ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // Sends nothing more: the peer reads the end of the stream, and may still
  // answer.
  void shut_sending() { ::shutdown(fd_, SHUT_WR); }

  // Reads what is there or arrives within `wait` of the last byte; true when
  // the peer closed (end of stream or reset) within that time.
  bool read_until_closed(std::chrono::milliseconds wait) {
    char buffer[4096];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
      const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
      if (n < 0) reset_ = errno == ECONNRESET;
      if (n <= 0) return true;
      received_.append(buffer, static_cast<size_t>(n));
    }
  }
  // The peer's close was a reset rather than an orderly end of stream.
  bool reset() const { return reset_; }

  // Reads until `part` has arrived or `wait` has passed without it (a zero
  // wait only looks at what is there already).
  bool read_until(const std::string& part, std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    char buffer[4096];
    while (received_.find(part) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0) <= 0) return false;
      const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
      if (n <= 0) return false;
      received_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  // Everything received so far.
  const std::string& received() const { return received_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool reset_ = false;
  std::string received_;
};

}  // namespace oxel_test
