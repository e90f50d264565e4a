/*
 * Hands the HTTP library a request whose head and body bytes are already gathered. read() copies
 * from the head and then the body, skipping parts that are empty. After the last byte it reports
 * end of stream, or failure when a fault cut the request short. write() sends the answer on the
 * socket, waiting at most the write time-out per attempt, and can swallow the library's own 100
 * Continue.
 */
#include "prover/server/request_stream.hpp"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace oxel {
namespace server {

namespace {

int poll_for(int sock, short events, std::chrono::milliseconds wait) {
  pollfd p{sock, events, 0};
  int n;
  do {
    // A negative wait is clamped to 0, because poll() waits without end on a negative time-out.
    n = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(0, wait.count())));
  } while (n < 0 && errno == EINTR);
  return n;
}

void address_of(int sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof(addr);
  const int got = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
                       : ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  // On failure ip and port are left as the caller set them.
  if (got != 0) return;
  char host[NI_MAXHOST];
  char serv[NI_MAXSERV];
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof(host), serv, sizeof(serv),
                    NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    ip = host;
    port = std::atoi(serv);
  }
}

constexpr char kInterimAnswer[] = "HTTP/1.1 100 ";

}  // namespace

RequestStream::RequestStream(int sock, Bytes head, Bytes body, Fault fault,
                             std::chrono::milliseconds write_timeout, std::function<void()> read_whole)
    : sock_(sock), parts_{head, body}, fault_(fault), write_timeout_(write_timeout),
      read_whole_(std::move(read_whole)) {
  skip_read_parts();
}

void RequestStream::skip_read_parts() {
  // This loops because the body can be empty too: once a 10-byte head is read and the body's size
  // is 0, part_ goes from 0 to 2.
  while (part_ < 2 && offset_ == parts_[part_].size) {
    ++part_;
    offset_ = 0;
  }
}

// Past what arrived: the end of the stream, or a failed read when the
// request was cut off.
ssize_t RequestStream::read(char* ptr, size_t size) {
  if (part_ == 2) {
    // Set so that fault() reports the fault only once the library has read up to it.
    reached_end_ = true;
    return fault_ == Fault::none ? 0 : -1;
  }
  const Bytes& part = parts_[part_];
  const size_t n = std::min(size, part.size - offset_);
  std::memcpy(ptr, part.data + offset_, n);
  offset_ += n;
  skip_read_parts();
  // This runs on the read that hands out the last byte; part_ stays 2 afterwards, so the parts are
  // never touched again.
  if (part_ == 2) read_whole_();
  return static_cast<ssize_t>(n);
}

// Never blocks longer than the write time-out without progress: a peer that
// stops reading cannot hold the worker.
ssize_t RequestStream::write(const char* ptr, size_t size) {
  if (drop_interim_) {
    // Only the very next write is checked; the flag is cleared even when that write is not the
    // interim answer.
    drop_interim_ = false;
    const size_t prefix = sizeof(kInterimAnswer) - 1;
    if (size >= prefix && std::memcmp(ptr, kInterimAnswer, prefix) == 0) return static_cast<ssize_t>(size);
  }
  for (;;) {
    // A time-out or poll error fails the write. A short send returns its count, and the library
    // writes the rest.
    if (poll_for(sock_, POLLOUT, write_timeout_) <= 0) return -1;
    const ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n > 0) written_ += static_cast<size_t>(n);
    return n;
  }
}

bool RequestStream::is_writable() const { return poll_for(sock_, POLLOUT, write_timeout_) > 0; }

void RequestStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  address_of(sock_, true, ip, port);
}

void RequestStream::get_local_ip_and_port(std::string& ip, int& port) const {
  address_of(sock_, false, ip, port);
}

}  // namespace server
}  // namespace oxel
