#include "prover/server/connection_reader.hpp"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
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
constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
// After a failed allocation, slower than the scan: the memory may come back.
constexpr milliseconds kRetryAfterFailure(200);

// Built at start, so that answering a failed allocation allocates nothing.
const std::string& out_of_memory_answer() {
  static const std::string answer = raw_answer(503, "Service Unavailable", kOutOfMemoryText);
  return answer;
}

// Bytes one send may take at most, for tests; 0: no bound.
std::atomic<size_t> send_limit{0};

// Sends what the socket takes now; the bytes taken, or -1 when the peer
// failed.
ssize_t send_now(int sock, const char* data, size_t size) {
  if (const size_t limit = send_limit.load()) size = std::min(size, limit);
  ssize_t n;
  do {
    n = ::send(sock, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  return n;
}

// Takes what has arrived, up to `size` bytes, without waiting.
ssize_t recv_now(int sock, char* data, size_t size) {
  ssize_t n;
  do {
    n = ::recv(sock, data, size, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

const char kOutOfMemoryText[] = "server is out of memory for this request, try again later";

void send_out_of_memory(int sock) {
  const std::string& answer = out_of_memory_answer();
  (void)send_now(sock, answer.data(), answer.size());
}

void send_failure_answer(int sock, const char* reason) {
  static constexpr char kStatus[] = "HTTP/1.1 500 Internal Server Error\r\n";
  static constexpr char kField[] = "EXCEPTION_WHAT: ";
  static constexpr char kEnd[] = "Content-Length: 0\r\nConnection: close\r\n\r\n";
  constexpr size_t kReasonBytes = 255;
  char answer[sizeof(kStatus) + sizeof(kField) + kReasonBytes + 2 + sizeof(kEnd)];
  size_t length = 0;
  const auto add = [&](const char* text, size_t size) {
    std::memcpy(answer + length, text, size);
    length += size;
  };
  add(kStatus, sizeof(kStatus) - 1);
  if (*reason != '\0') {
    add(kField, sizeof(kField) - 1);
    add(reason, strnlen(reason, kReasonBytes));
    add("\r\n", 2);
  }
  add(kEnd, sizeof(kEnd) - 1);
  (void)send_now(sock, answer, length);
}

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

Connection::Connection(int sock, BodyBudget& budget, BodyBudget& head_budget, std::atomic<size_t>& open)
    : sock_(sock), budget_(budget), head_budget_(head_budget), open_(open) {
  ++open_;
}

Connection::~Connection() {
  budget_.give(body_taken_);
  head_budget_.give(input_taken_);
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

bool Connection::take_input(const char* bytes, size_t length) {
  if (!head_budget_.take(length)) return false;
  try {
    input_.append(bytes, length);
  } catch (...) {
    head_budget_.give(length);
    throw;
  }
  input_taken_ += length;
  return true;
}

void Connection::settle_input() {
  // What was read past the answered request usually is nothing: the
  // mapping then goes back whole.
  if (input_.size() == 0) input_.release();
  head_budget_.give(input_taken_ - input_.size());
  input_taken_ = input_.size();
}

void Connection::clear_out() {
  std::string().swap(out_);
  fixed_out_ = nullptr;
  out_at_ = 0;
}

void Connection::drop_request() {
  if (dropped_) return;
  dropped_ = true;
  input_.erase(0, head_end_);
  settle_input();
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

ConnectionReader::ConnectionReader(const Bounds& bounds, BodyBudget& budget, BodyBudget& head_budget,
                                   std::atomic<size_t>& open, Dispatch dispatch, Failure failure,
                                   const ThreadStart& start)
    : bounds_(bounds),
      budget_(budget),
      head_budget_(head_budget),
      open_(open),
      dispatch_(std::move(dispatch)),
      failure_(std::move(failure)),
      scratch_(kScratchBytes) {
  out_of_memory_answer();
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
  try {
    thread_ = start([this] { run(); });
  } catch (...) {
    ::close(epoll_);
    ::close(wake_);
    throw;
  }
}

ConnectionReader::~ConnectionReader() {
  stop();
  ::close(epoll_);
  ::close(wake_);
}

void ConnectionReader::limit_sends(size_t bytes) { send_limit = bytes; }

bool ConnectionReader::adopt(int sock) {
  Incoming incoming{nullptr, Handover::resume, milliseconds(0)};
  try {
    incoming.connection = std::make_unique<Connection>(sock, budget_, head_budget_, open_);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!hand_over(incoming)) send_out_of_memory(sock);  // closes as `incoming` goes
  return true;
}

void ConnectionReader::resume(std::unique_ptr<Connection> connection) {
  Incoming incoming{std::move(connection), Handover::resume, milliseconds(0)};
  hand_over(incoming);
}

void ConnectionReader::close_after_drain(std::unique_ptr<Connection> connection, milliseconds wait) {
  Incoming incoming{std::move(connection), Handover::drain, wait};
  hand_over(incoming);
}

bool ConnectionReader::hand_over(Incoming& incoming) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return true;  // the connection closes as `incoming` goes
    try {
      incoming_.push_back(std::move(incoming));
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  const uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof(one));
  return true;
}

void ConnectionReader::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  stop_wake_.notify_all();
  const uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof(one));
  if (thread_.joinable()) thread_.join();
}

bool ConnectionReader::stopping() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

void ConnectionReader::run() {
  // Nothing here needs memory: the failure handled may be the lack of it.
  for (;;) {
    try {
      serve();
      break;  // stopped
    } catch (const std::bad_alloc&) {
      // Out of memory outside any one connection (a connection's own
      // failures end it alone): the memory may come back, unless the stop
      // comes first.
      std::unique_lock<std::mutex> lock(mutex_);
      if (stop_wake_.wait_for(lock, kRetryAfterFailure, [this] { return stopped_; })) break;
    } catch (const std::exception& e) {
      failed_.set("the connection reader failed: ", e);
      break;
    } catch (...) {
      failed_.set("the connection reader failed");
      break;
    }
  }
  held_.clear();
  std::vector<Incoming> left;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    left.swap(incoming_);
    stopped_ = true;  // connections handed back from now on close at once
  }
  if (!failed_.empty() && failure_) failure_(failed_.c_str());
}

void ConnectionReader::serve() {
  auto next_scan = Clock::now() + kScan;
  while (!stopping()) {
    take_incoming();
    int timeout = -1;
    if (!held_.empty()) {
      const auto left = std::chrono::duration_cast<milliseconds>(next_scan - Clock::now()).count();
      timeout = static_cast<int>(std::max<int64_t>(0, left));
    }
    const int n = ::epoll_wait(epoll_, events_.data(), static_cast<int>(events_.size()), timeout);
    for (int i = 0; i < n; ++i) {
      const int fd = events_[i].data.fd;
      if (fd == wake_) {
        uint64_t count;
        (void)!::read(wake_, &count, sizeof(count));
        continue;
      }
      const uint32_t happened = events_[i].events;
      on_connection(fd, [&](Connection& connection) {
        if ((happened & EPOLLOUT) && !flush(connection)) return;
        if (happened & ~uint32_t(EPOLLOUT)) read_from(connection);
      });
    }
    if (Clock::now() >= next_scan) {
      check_deadlines();
      next_scan = Clock::now() + kScan;
    }
  }
}

template <typename Step>
void ConnectionReader::on_connection(int sock, Step step) {
  const auto held = held_.find(sock);
  if (held == held_.end()) return;
  try {
    step(*held->second);
  } catch (const std::bad_alloc&) {
    // The connection may have gone while the step ran: it is looked up
    // again, never reached through the step's reference.
    const auto still = held_.find(sock);
    if (still != held_.end()) refuse_out_of_memory(*still->second);
  }
}

void ConnectionReader::take_incoming() {
  std::vector<Incoming> taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(incoming_);
  }
  for (Incoming& incoming : taken) {
    const int sock = incoming.connection->sock_;
    // Only a connection that has had no answer yet may get a 503 of its own.
    const bool may_refuse = incoming.handover == Handover::resume && incoming.connection->answered() == 0;
    if (!watch(std::move(incoming.connection), may_refuse)) continue;
    on_connection(sock, [&](Connection& connection) {
      if (incoming.handover == Handover::drain) {
        start_drain(connection, incoming.wait);
      } else {
        connection.phase_ = Connection::Phase::idle;
        connection.deadline_ = Clock::now() + bounds_.idle;
        advance(connection);  // what arrived with the last request may hold the next
      }
    });
  }
}

bool ConnectionReader::watch(std::unique_ptr<Connection> connection, bool may_refuse) {
  const int sock = connection->sock_;
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.fd = sock;
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, sock, &event) != 0) return false;
  try {
    held_.emplace(sock, nullptr).first->second = std::move(connection);
  } catch (const std::bad_alloc&) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, sock, nullptr);
    if (may_refuse) send_out_of_memory(sock);
    return false;
  }
  return true;
}

bool ConnectionReader::rearm(Connection& connection) {
  epoll_event event{};
  if (!connection.dispatching_ && !connection.input_closed_) event.events = EPOLLIN | EPOLLRDHUP;
  if (connection.writing()) event.events |= EPOLLOUT;
  event.data.fd = connection.sock_;
  return ::epoll_ctl(epoll_, EPOLL_CTL_MOD, connection.sock_, &event) == 0;
}

bool ConnectionReader::close(Connection& connection) {
  const int sock = connection.sock_;
  const auto held = held_.find(sock);
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, sock, nullptr);
  held_.erase(held);  // closes the socket
  return false;
}

bool ConnectionReader::dispatch(Connection& connection) {
  if (connection.writing()) {
    // The worker's answer follows what the reader still writes.
    connection.dispatching_ = true;
    return rearm(connection) || close(connection);
  }
  connection.dispatching_ = false;
  const int sock = connection.sock_;
  const auto held = held_.find(sock);
  // Off the watch first: the worker may close the socket at once, and its
  // number may then name another connection.
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, sock, nullptr);
  try {
    dispatch_(held->second);
  } catch (const std::bad_alloc&) {
    // Still the reader's.
    epoll_event event{};
    event.data.fd = sock;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, sock, &event) != 0) return close(connection);
    return refuse_out_of_memory(connection);
  }
  held_.erase(held);
  return false;
}

bool ConnectionReader::write(Connection& connection, const char* data, size_t size) {
  if (connection.writing()) {
    connection.out_.append(data, size);
    return true;
  }
  // Held whole before its first byte goes: should the copy fail, the peer
  // has nothing of this answer and may get the 503 instead.
  connection.out_.assign(data, size);
  connection.fixed_out_ = nullptr;
  connection.out_at_ = 0;
  const ssize_t n = send_now(connection.sock_, connection.out_.data(), size);
  if (n < 0) return false;
  connection.out_at_ = static_cast<size_t>(n);
  if (!connection.writing()) {
    connection.clear_out();
    return true;
  }
  connection.write_deadline_ = Clock::now() + bounds_.write;
  return rearm(connection);
}

bool ConnectionReader::flush(Connection& connection) {
  if (!connection.writing()) return true;
  const std::string& out = connection.out();
  const ssize_t n = send_now(connection.sock_, out.data() + connection.out_at_, out.size() - connection.out_at_);
  if (n < 0) return close(connection);
  if (n > 0) {
    connection.out_at_ += static_cast<size_t>(n);
    connection.write_deadline_ = Clock::now() + bounds_.write;
  }
  if (connection.writing()) return true;
  connection.clear_out();
  return wrote(connection);
}

bool ConnectionReader::wrote(Connection& connection) {
  if (connection.phase_ == Connection::Phase::answering) return start_drain(connection, connection.drain_wait_);
  if (connection.dispatching_) return dispatch(connection);
  return rearm(connection) || close(connection);
}

bool ConnectionReader::read_from(Connection& connection) {
  using Phase = Connection::Phase;
  if (connection.phase_ == Phase::draining) return drain(connection);
  if (connection.phase_ == Phase::answering) {
    // Nothing more is read as a request; what arrives goes, so that the
    // close after the answer finds nothing unread.
    const ssize_t n = recv_now(connection.sock_, scratch_.data(), scratch_.size());
    if (n == 0) {
      connection.input_closed_ = true;
      return rearm(connection) || close(connection);
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return close(connection);
    return true;
  }
  // A head is read up to its limit, a body up to its end: what lies beyond
  // is the next request, read once this one is answered.
  const size_t room = connection.phase_ == Phase::body ? connection.body_length_ - connection.body_.size()
                                                       : bounds_.head_bytes - connection.input_.size();
  const ssize_t n = recv_now(connection.sock_, scratch_.data(), std::min(room, scratch_.size()));
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (n <= 0) {
    // The peer closed or failed: a head cut off gets no answer, a body cut
    // off its refusal.
    if (n == 0 && connection.phase_ == Phase::body) {
      connection.input_closed_ = true;
      return dispatch(connection);
    }
    return close(connection);
  }
  const size_t got = static_cast<size_t>(n);
  if (connection.phase_ == Phase::body) {
    if (!budget_.take(got)) {
      connection.cut_off(Connection::Fault::no_budget);
      return dispatch(connection);
    }
    connection.body_taken_ += got;
    try {
      connection.body_.append(scratch_.data(), got);
    } catch (...) {
      connection.body_taken_ -= got;
      budget_.give(got);
      throw;
    }
  } else if (!connection.take_input(scratch_.data(), got)) {
    return refuse(connection, 503, "Service Unavailable", "server is busy with other request heads, try again later",
                  kDrainWait);
  }
  return advance(connection);
}

bool ConnectionReader::advance(Connection& connection) {
  using Phase = Connection::Phase;
  if (connection.phase_ == Phase::idle) {
    if (connection.input_.size() == 0) return true;
    connection.phase_ = Phase::head;
    connection.deadline_ = Clock::now() + bounds_.deadline;
  }
  if (connection.phase_ == Phase::head) {
    HeadCheck& check = connection.check_;
    if (!check.scan(connection.input_.data(), connection.input_.size())) {
      if (connection.input_.size() >= bounds_.head_bytes) {
        return refuse(connection, 431, "Request Header Fields Too Large", head_too_large_text(bounds_.head_bytes),
                      kDrainWait);
      }
      return true;
    }
    // A head the library could read otherwise than a proxy in front of it:
    // one answer, and nothing more is read from this connection.
    if (check.status() != 0) return refuse(connection, check.status(), check.status_text(), check.reason(), kDrainWait);
    if (check.head_start() + check.head_size() > bounds_.head_bytes) {
      return refuse(connection, 431, "Request Header Fields Too Large", head_too_large_text(bounds_.head_bytes),
                    kDrainWait);
    }
    // Fields the library must not act on leave the head before it parses it.
    connection.input_.shrink_to(check.drop_fields(connection.input_.data(), connection.input_.size()));
    // The whole head, checked, lies in input_ from head_start() to head_end_:
    // the HTTP library parses these bytes on the worker, and nothing before.
    connection.head_end_ = check.head_start() + check.head_size();
    const size_t declared = check.body_length();
    if (declared > bounds_.body_bytes) {
      // The worker refuses it by its head (413); no byte of the body is read.
      connection.settle_input();
      return dispatch(connection);
    }
    connection.body_length_ = declared;
    connection.phase_ = Phase::body;
    // What arrived with the head: the body's first bytes, and maybe the
    // next request after them.
    const size_t arrived = std::min(connection.input_.size() - connection.head_end_, declared);
    if (!budget_.take(arrived)) {
      connection.cut_off(Connection::Fault::no_budget);
      connection.settle_input();
      return dispatch(connection);
    }
    connection.body_taken_ = arrived;
    connection.body_.append(connection.input_.data() + connection.head_end_, arrived);
    connection.input_.erase(connection.head_end_, arrived);
    connection.settle_input();
    if (arrived < declared && check.expects_continue() && !write(connection, kContinue, sizeof(kContinue) - 1)) {
      return close(connection);
    }
  }
  if (connection.body_.size() >= connection.body_length_) return dispatch(connection);
  return true;
}

bool ConnectionReader::refuse(Connection& connection, int status, const char* reason, const std::string& text,
                              milliseconds drain) {
  const std::string answer = raw_answer(status, reason, text);
  connection.phase_ = Connection::Phase::answering;
  connection.drain_wait_ = drain;
  connection.deadline_ = Clock::time_point::max();  // the write deadline holds
  if (!write(connection, answer.data(), answer.size())) return close(connection);
  return connection.writing() || start_drain(connection, drain);
}

bool ConnectionReader::refuse_out_of_memory(Connection& connection) {
  // Its memory goes at once.
  connection.cut_off(connection.fault_);
  connection.input_.release();
  connection.settle_input();
  // Part of an answer of the reader's may be out: the peer gets no second
  // one after it, only the close (what is left of the first would need the
  // memory it holds).
  if (connection.writing()) return start_drain(connection, kDrainWait);
  connection.phase_ = Connection::Phase::answering;
  connection.drain_wait_ = kDrainWait;
  connection.deadline_ = Clock::time_point::max();
  connection.dispatching_ = false;
  const std::string& answer = out_of_memory_answer();
  const ssize_t n = send_now(connection.sock_, answer.data(), answer.size());
  if (n < 0) return close(connection);
  if (static_cast<size_t>(n) == answer.size()) return start_drain(connection, kDrainWait);
  // The rest is written from the text made at start.
  connection.clear_out();
  connection.fixed_out_ = &answer;
  connection.out_at_ = static_cast<size_t>(n);
  connection.write_deadline_ = Clock::now() + bounds_.write;
  return rearm(connection) || close(connection);
}

bool ConnectionReader::start_drain(Connection& connection, milliseconds wait) {
  ::shutdown(connection.sock_, SHUT_WR);
  connection.phase_ = Connection::Phase::draining;
  connection.deadline_ = Clock::now() + wait;
  connection.drained_ = 0;
  connection.clear_out();
  connection.dispatching_ = false;
  connection.input_closed_ = false;
  if (!rearm(connection)) return close(connection);
  return drain(connection);
}

bool ConnectionReader::drain(Connection& connection) {
  for (;;) {
    const size_t room = std::min(kDrainBytes - connection.drained_, scratch_.size());
    const ssize_t n = room == 0 ? 0 : recv_now(connection.sock_, scratch_.data(), room);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && Clock::now() < connection.deadline_) return true;
    if (n <= 0) break;
    connection.drained_ += static_cast<size_t>(n);
  }
  return close(connection);
}

void ConnectionReader::check_deadlines() {
  using Phase = Connection::Phase;
  const auto now = Clock::now();
  // No list of the connections due (it would need memory): a step closes or
  // hands on only its own connection and adds none, so the next one's
  // place stays valid.
  for (auto next = held_.begin(); next != held_.end();) {
    Connection& connection = *next->second;
    ++next;
    if (now < connection.deadline_ && !(connection.writing() && now >= connection.write_deadline_)) continue;
    on_connection(connection.sock_, [&](Connection& due) {
      if (due.writing() && now >= due.write_deadline_) {
        // The peer takes nothing of what the reader writes to it.
        close(due);
        return;
      }
      switch (due.phase_) {
        case Phase::idle:
        case Phase::answering:
        case Phase::draining:
          close(due);
          break;
        case Phase::head:
          // A slow peer gets no more time: only what has arrived is dropped.
          refuse(due, 408, "Request Timeout", too_slow_text(bounds_.deadline), milliseconds(0));
          break;
        case Phase::body:
          due.cut_off(Connection::Fault::too_slow);
          dispatch(due);
          break;
      }
    });
  }
}

}  // namespace server
}  // namespace oxel
