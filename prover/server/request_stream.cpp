#include "prover/server/request_stream.hpp"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace oxel {
namespace server {

namespace {

// Waits are cut into slices this long so that a stop is seen soon.
constexpr std::chrono::milliseconds kSlice(100);

int poll_for(int sock, short events, std::chrono::milliseconds wait) {
  pollfd p{sock, events, 0};
  int n;
  do {
    n = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(0, wait.count())));
  } while (n < 0 && errno == EINTR);
  return n;
}

void address_of(int sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof(addr);
  const int got = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
                       : ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  if (got != 0) return;
  char host[NI_MAXHOST];
  char serv[NI_MAXSERV];
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof(host), serv, sizeof(serv),
                    NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    ip = host;
    port = std::atoi(serv);
  }
}

}  // namespace

bool BodyBudget::take(size_t bytes) {
  size_t now = used_.load();
  do {
    if (bytes > limit_ || now > limit_ - bytes) return false;
  } while (!used_.compare_exchange_weak(now, now + bytes));
  return true;
}

RequestStream::RequestStream(int sock, const Bounds& bounds, BodyBudget& budget,
                             std::function<bool()> stopping)
    : sock_(sock), bounds_(bounds), budget_(budget), stopping_(std::move(stopping)), buffer_(4096) {}

bool RequestStream::next_request(std::chrono::milliseconds idle) {
  fault_ = Fault::none;
  release_body();
  if (begin_ == end_ && !wait_input(Clock::now() + idle, Fault::none)) return false;
  deadline_ = Clock::now() + bounds_.deadline;
  head_read_ = 0;
  body_read_ = 0;
  written_ = 0;
  in_body_ = false;
  return true;
}

bool RequestStream::read_head(HeadCheck& check) {
  const size_t most = std::max(bounds_.head_bytes, buffer_.size());
  while (!check.scan(buffer_.data() + begin_, end_ - begin_)) {
    if (end_ - begin_ >= bounds_.head_bytes) {
      fault_ = Fault::head_too_large;
      return false;
    }
    if (begin_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (end_ == buffer_.size()) buffer_.resize(std::min(2 * buffer_.size(), most));
    if (!wait_input(deadline_, Fault::too_slow)) return false;
    const ssize_t n = receive(buffer_.data() + end_, buffer_.size() - end_);
    if (n <= 0) return false;
    end_ += static_cast<size_t>(n);
  }
  if (check.status() != 0) return false;
  if (check.head_start() + check.head_size() > bounds_.head_bytes) {
    fault_ = Fault::head_too_large;
    return false;
  }
  // Fields the library must not act on leave the head before it reads it.
  end_ = begin_ + check.drop_fields(buffer_.data() + begin_, end_ - begin_);
  // The empty lines before the request line are not the library's to read.
  begin_ += check.head_start();
  head_read_ += check.head_start();
  return true;
}

void RequestStream::release_body() {
  budget_.give(body_taken_);
  body_taken_ = 0;
}

ssize_t RequestStream::receive(char* to, size_t size) {
  ssize_t n;
  do {
    n = ::recv(sock_, to, size, 0);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool RequestStream::wait_input(Clock::time_point until, Fault on_timeout) {
  for (;;) {
    if (stopping_()) {
      fault_ = Fault::stopping;
      return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) {
      fault_ = on_timeout;
      return false;
    }
    const int n = poll_for(sock_, POLLIN, std::min(left, kSlice));
    if (n < 0) return false;
    if (n > 0) return true;  // input, or an end or error that the read reports
  }
}

ssize_t RequestStream::read(char* ptr, size_t size) {
  if (fault_ != Fault::none) return -1;
  size_t& used = in_body_ ? body_read_ : head_read_;
  const size_t limit = in_body_ ? bounds_.body_bytes : bounds_.head_bytes;
  if (used >= limit) {
    fault_ = in_body_ ? Fault::body_too_large : Fault::head_too_large;
    return -1;
  }
  if (begin_ == end_) {
    if (!wait_input(deadline_, Fault::too_slow)) return -1;
    const ssize_t n = receive(buffer_.data(), buffer_.size());
    if (n <= 0) return n;
    begin_ = 0;
    end_ = static_cast<size_t>(n);
  }
  const size_t n = std::min({size, end_ - begin_, limit - used});
  if (in_body_) {
    if (!budget_.take(n)) {
      fault_ = Fault::no_budget;
      return -1;
    }
    body_taken_ += n;
  }
  std::memcpy(ptr, buffer_.data() + begin_, n);
  begin_ += n;
  used += n;
  return static_cast<ssize_t>(n);
}

// Never blocks longer than the write time-out without progress: a peer that
// stops reading cannot hold the worker.
ssize_t RequestStream::write(const char* ptr, size_t size) {
  for (;;) {
    if (poll_for(sock_, POLLOUT, bounds_.write_timeout) <= 0) return -1;
    const ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n > 0) written_ += static_cast<size_t>(n);
    return n;
  }
}

bool RequestStream::is_readable() const {
  if (begin_ < end_) return true;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
  return left.count() > 0 && poll_for(sock_, POLLIN, left) > 0;
}

bool RequestStream::is_writable() const { return poll_for(sock_, POLLOUT, bounds_.write_timeout) > 0; }

void RequestStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  address_of(sock_, true, ip, port);
}

void RequestStream::get_local_ip_and_port(std::string& ip, int& port) const {
  address_of(sock_, false, ip, port);
}

void RequestStream::drain(std::chrono::milliseconds wait, size_t max_bytes) {
  const auto until = Clock::now() + wait;
  size_t dropped = 0;
  while (dropped < max_bytes) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0 || poll_for(sock_, POLLIN, left) <= 0) break;
    const ssize_t n = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
    if (n <= 0) break;
    dropped += static_cast<size_t>(n);
  }
  begin_ = end_ = 0;
}

}  // namespace server
}  // namespace oxel
