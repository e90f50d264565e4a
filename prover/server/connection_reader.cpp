#include "prover/server/connection_reader.hpp"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace oxel {
namespace server {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often deadlines are looked at: the precision of every time limit.
constexpr milliseconds kScan(50);
// Bytes taken from a socket at once.
constexpr size_t kScratchBytes = size_t(64) << 10;
// How much of a refused request is still read after the answer (for at
// most kDrainWait).
constexpr size_t kDrainBytes = size_t(1) << 20;
// Input kept between requests: a large body's room is given back.
constexpr size_t kKeptInput = size_t(64) << 10;
constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

// Writes what fits now: the answers written here are short, and the reader
// never waits for a peer.
void send_now(int sock, const std::string& data) {
  (void)!::send(sock, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

bool BodyBudget::take(size_t bytes) {
  size_t now = used_.load();
  do {
    if (bytes > limit_ || now > limit_ - bytes) return false;
  } while (!used_.compare_exchange_weak(now, now + bytes));
  return true;
}

std::string error_json(const std::string& text) {
  nlohmann::json answer;
  answer["error"] = text;
  return answer.dump();
}

std::string raw_answer(int status, const char* reason, const std::string& text) {
  const std::string body = error_json(text);
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

std::string too_slow_text(milliseconds deadline) {
  return "request did not arrive within " + std::to_string(deadline.count()) + " ms";
}

std::string head_too_large_text(size_t head_bytes) {
  return "request head is above the limit of " + std::to_string(head_bytes) + " bytes";
}

// ------------------------------------------------------------------ Connection

Connection::Connection(int sock, BodyBudget& budget, std::atomic<size_t>& open)
    : sock_(sock), budget_(budget), open_(open) {
  ++open_;
}

Connection::~Connection() {
  budget_.give(body_taken_);
  ::shutdown(sock_, SHUT_RDWR);
  ::close(sock_);
  --open_;
}

void Connection::cut_off(Fault fault) {
  fault_ = fault;
  body_.release();
  budget_.give(body_taken_);
  body_taken_ = 0;
}

void Connection::drop_request() {
  if (dropped_) return;
  dropped_ = true;
  input_.erase(0, head_end_);
  if (input_.capacity() > kKeptInput) input_.shrink_to_fit();
  body_.release();
}

void Connection::end_request() {
  drop_request();
  dropped_ = false;
  budget_.give(body_taken_);
  body_taken_ = 0;
  check_ = HeadCheck();
  head_end_ = 0;
  body_length_ = 0;
  fault_ = Fault::none;
  ++answered_;
}

// ------------------------------------------------------------ ConnectionReader

ConnectionReader::ConnectionReader(const Bounds& bounds, BodyBudget& budget, std::atomic<size_t>& open,
                                   Dispatch dispatch)
    : bounds_(bounds), budget_(budget), open_(open), dispatch_(std::move(dispatch)), scratch_(kScratchBytes) {
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = wake_;
  if (epoll_ < 0 || wake_ < 0 || ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event) != 0) {
    if (epoll_ >= 0) ::close(epoll_);
    if (wake_ >= 0) ::close(wake_);
    throw std::runtime_error("the connection reader cannot start: no epoll or eventfd");
  }
  thread_ = std::thread([this] { run(); });
}

ConnectionReader::~ConnectionReader() {
  stop();
  ::close(epoll_);
  ::close(wake_);
}

void ConnectionReader::adopt(int sock) {
  hand_over({std::make_unique<Connection>(sock, budget_, open_), Handover::resume, milliseconds(0)});
}

void ConnectionReader::resume(std::unique_ptr<Connection> connection) {
  hand_over({std::move(connection), Handover::resume, milliseconds(0)});
}

void ConnectionReader::close_after_drain(std::unique_ptr<Connection> connection, milliseconds wait) {
  hand_over({std::move(connection), Handover::drain, wait});
}

void ConnectionReader::hand_over(Incoming incoming) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;  // the connection closes as `incoming` goes
    incoming_.push_back(std::move(incoming));
  }
  const uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof(one));
}

void ConnectionReader::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  const uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof(one));
  if (thread_.joinable()) thread_.join();
}

void ConnectionReader::run() {
  std::vector<epoll_event> events(256);
  auto next_scan = Clock::now() + kScan;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopped_) break;
    }
    take_incoming();
    int timeout = -1;
    if (!held_.empty()) {
      const auto left = std::chrono::duration_cast<milliseconds>(next_scan - Clock::now()).count();
      timeout = static_cast<int>(std::max<int64_t>(0, left));
    }
    const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeout);
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == wake_) {
        uint64_t count;
        (void)!::read(wake_, &count, sizeof(count));
        continue;
      }
      const auto held = held_.find(fd);
      if (held != held_.end()) read_from(*held->second);
    }
    if (Clock::now() >= next_scan) {
      check_deadlines();
      next_scan = Clock::now() + kScan;
    }
  }
  held_.clear();
  std::vector<Incoming> left;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    left.swap(incoming_);
  }
}

void ConnectionReader::take_incoming() {
  std::vector<Incoming> taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(incoming_);
  }
  for (Incoming& incoming : taken) {
    Connection& connection = *incoming.connection;
    if (!watch(std::move(incoming.connection))) continue;
    if (incoming.handover == Handover::drain) {
      start_drain(connection, incoming.wait);
    } else {
      connection.phase_ = Connection::Phase::idle;
      connection.deadline_ = Clock::now() + bounds_.idle;
      advance(connection);  // what arrived with the last request may hold the next
    }
  }
}

bool ConnectionReader::watch(std::unique_ptr<Connection> connection) {
  const int sock = connection->sock_;
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.fd = sock;
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, sock, &event) != 0) return false;
  held_[sock] = std::move(connection);
  return true;
}

std::unique_ptr<Connection> ConnectionReader::unwatch(int sock) {
  const auto held = held_.find(sock);
  std::unique_ptr<Connection> connection = std::move(held->second);
  held_.erase(held);
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, sock, nullptr);
  return connection;
}

void ConnectionReader::dispatch(int sock) { dispatch_(unwatch(sock)); }

void ConnectionReader::close(int sock) { unwatch(sock); }

void ConnectionReader::read_from(Connection& connection) {
  using Phase = Connection::Phase;
  if (connection.phase_ == Phase::draining) {
    drain(connection);
    return;
  }
  // A head is read up to its limit, a body up to its end: what lies beyond
  // is the next request, read once this one is answered.
  const size_t room = connection.phase_ == Phase::body ? connection.body_length_ - connection.body_.size()
                                                       : bounds_.head_bytes - connection.input_.size();
  ssize_t n;
  do {
    n = ::recv(connection.sock_, scratch_.data(), std::min(room, scratch_.size()), MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (n <= 0) {
    // The peer closed or failed: a head cut off gets no answer, a body cut
    // off its refusal.
    if (n == 0 && connection.phase_ == Phase::body) {
      dispatch(connection.sock_);
    } else {
      close(connection.sock_);
    }
    return;
  }
  const size_t got = static_cast<size_t>(n);
  if (connection.phase_ == Phase::body) {
    if (!budget_.take(got)) {
      connection.cut_off(Connection::Fault::no_budget);
      dispatch(connection.sock_);
      return;
    }
    connection.body_taken_ += got;
    connection.body_.append(scratch_.data(), got);
  } else {
    connection.input_.append(scratch_.data(), got);
  }
  advance(connection);
}

void ConnectionReader::advance(Connection& connection) {
  using Phase = Connection::Phase;
  if (connection.phase_ == Phase::idle) {
    if (connection.input_.empty()) return;
    connection.phase_ = Phase::head;
    connection.deadline_ = Clock::now() + bounds_.deadline;
  }
  if (connection.phase_ == Phase::head) {
    HeadCheck& check = connection.check_;
    if (!check.scan(connection.input_.data(), connection.input_.size())) {
      if (connection.input_.size() >= bounds_.head_bytes) {
        refuse(connection, 431, "Request Header Fields Too Large", head_too_large_text(bounds_.head_bytes),
               kDrainWait);
      }
      return;
    }
    // A head the library could read otherwise than a proxy in front of it:
    // one answer, and nothing more is read from this connection.
    if (check.status() != 0) {
      refuse(connection, check.status(), check.status_text(), check.reason(), kDrainWait);
      return;
    }
    if (check.head_start() + check.head_size() > bounds_.head_bytes) {
      refuse(connection, 431, "Request Header Fields Too Large", head_too_large_text(bounds_.head_bytes),
             kDrainWait);
      return;
    }
    // Fields the library must not act on leave the head before it parses it.
    connection.input_.resize(check.drop_fields(&connection.input_[0], connection.input_.size()));
    // The whole head, checked, lies in input_ from head_start() to head_end_:
    // the HTTP library parses these bytes on the worker, and nothing before.
    connection.head_end_ = check.head_start() + check.head_size();
    const size_t declared = check.body_length();
    if (declared > bounds_.body_bytes) {
      // The worker refuses it by its head (413); no byte of the body is read.
      dispatch(connection.sock_);
      return;
    }
    connection.body_length_ = declared;
    connection.phase_ = Phase::body;
    // What arrived with the head: the body's first bytes, and maybe the
    // next request after them.
    const size_t arrived = std::min(connection.input_.size() - connection.head_end_, declared);
    if (!budget_.take(arrived)) {
      connection.cut_off(Connection::Fault::no_budget);
      dispatch(connection.sock_);
      return;
    }
    connection.body_taken_ = arrived;
    connection.body_.append(connection.input_.data() + connection.head_end_, arrived);
    connection.input_.erase(connection.head_end_, arrived);
    if (arrived < declared && check.expects_continue()) send_now(connection.sock_, kContinue);
  }
  if (connection.body_.size() >= connection.body_length_) dispatch(connection.sock_);
}

void ConnectionReader::refuse(Connection& connection, int status, const char* reason, const std::string& text,
                              milliseconds drain) {
  send_now(connection.sock_, raw_answer(status, reason, text));
  start_drain(connection, drain);
}

void ConnectionReader::start_drain(Connection& connection, milliseconds wait) {
  ::shutdown(connection.sock_, SHUT_WR);
  connection.phase_ = Connection::Phase::draining;
  connection.deadline_ = Clock::now() + wait;
  connection.drained_ = 0;
  drain(connection);
}

void ConnectionReader::drain(Connection& connection) {
  for (;;) {
    const size_t room = std::min(kDrainBytes - connection.drained_, scratch_.size());
    const ssize_t n = room == 0 ? 0 : ::recv(connection.sock_, scratch_.data(), room, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && Clock::now() < connection.deadline_) return;
    if (n <= 0) break;
    connection.drained_ += static_cast<size_t>(n);
  }
  close(connection.sock_);
}

void ConnectionReader::check_deadlines() {
  using Phase = Connection::Phase;
  const auto now = Clock::now();
  std::vector<int> due;
  for (const auto& held : held_) {
    if (now >= held.second->deadline_) due.push_back(held.first);
  }
  for (const int sock : due) {
    const auto held = held_.find(sock);
    if (held == held_.end()) continue;
    Connection& connection = *held->second;
    switch (connection.phase_) {
      case Phase::idle:
      case Phase::draining:
        close(sock);
        break;
      case Phase::head:
        // A slow peer gets no more time: only what has arrived is dropped.
        refuse(connection, 408, "Request Timeout", too_slow_text(bounds_.deadline), milliseconds(0));
        break;
      case Phase::body:
        connection.cut_off(Connection::Fault::too_slow);
        dispatch(sock);
        break;
    }
  }
}

}  // namespace server
}  // namespace oxel
