// Reads requests off client connections on one thread (epoll) and hands
// each to a worker only once it has arrived whole: however slowly peers send,
// they hold no worker, only their connection and the bytes they sent. The
// reader also keeps each request's bounds: its deadline, the size of its head
// and the bytes of bodies in memory.
#pragma once

#include <sys/epoll.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "prover/server/body_buffer.hpp"
#include "prover/server/failure_text.hpp"
#include "prover/server/request_head.hpp"
#include "prover/server/request_stream.hpp"
#include "prover/server/worker_pool.hpp"

namespace oxel {
namespace server {

// Bytes of request bodies (or of heads) in memory, over all connections.
// Bodies take their share as their bytes arrive, not as their headers
// declare: a peer that declares a large body and sends little holds only
// what it sent.
class BodyBudget {
 public:
  explicit BodyBudget(size_t limit) : limit_(limit) {}
  // Takes `bytes`; false, taking nothing, when they do not fit.
  bool take(size_t bytes);
  void give(size_t bytes) { used_ -= bytes; }
  size_t used() const { return used_.load(); }

 private:
  size_t limit_;
  std::atomic<size_t> used_{0};
};

// How long a refused request is still read after the answer, so that the
// peer sees the answer rather than a reset.
constexpr std::chrono::milliseconds kDrainWait(1000);

// {"error": text}, the body of every refusal.
std::string error_json(const std::string& text);
// A whole answer written by hand, where the HTTP library does not answer; it
// says the connection closes.
std::string raw_answer(int status, const char* reason, const std::string& text);
// Texts of the refusals of a request that took too long or whose head is too
// large.
std::string too_slow_text(std::chrono::milliseconds deadline);
std::string head_too_large_text(size_t head_bytes);
// The text of the 503 of a request that met a failed allocation.
extern const char kOutOfMemoryText[];
// Sends, if the socket takes it at once, that 503; allocates nothing.
void send_out_of_memory(int sock);
// Likewise, a 500 with `reason` (one line, cut to fit; empty: none) in
// EXCEPTION_WHAT, its connection closing.
void send_failure_answer(int sock, const char* reason);

// A client connection and the request arriving on it: the reader holds it
// while the request arrives, a worker while it answers. Destroying it closes
// the socket and gives the body's bytes back to the budget.
class Connection {
 public:
  using Fault = RequestStream::Fault;
  using Clock = std::chrono::steady_clock;

  Connection(int sock, BodyBudget& budget, BodyBudget& head_budget, std::atomic<size_t>& open);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int socket() const { return sock_; }
  // The request's head from its request line, and its body (or what arrived
  // of it).
  RequestStream::Bytes head() const {
    return {input_.data() + check_.head_start(), head_end_ - check_.head_start()};
  }
  RequestStream::Bytes body() const { return {body_.data(), body_.size()}; }
  Fault fault() const { return fault_; }
  // The reader has bytes of its own still to write.
  bool writing() const { return out_at_ < out().size(); }
  size_t body_bytes() const { return body_taken_; }
  // Bytes that arrived after the request (the start of a pipelined one),
  // read off the socket already.
  size_t bytes_after() const { return dropped_ ? input_.size() : input_.size() - head_end_; }
  // Requests answered on this connection.
  size_t answered() const { return answered_; }
  // Drops the request's bytes, once the library has read them.
  void drop_request();
  // After the answer: gives the body's share back, for the next request.
  void end_request();

 private:
  friend class ConnectionReader;
  // `answering`: a refusal written by the reader waits for the peer to take
  // it (then the connection drains).
  enum class Phase { idle, head, body, answering, draining };

  // Stops the request within its body: what arrived of the body is dropped
  // and its share of the budget given back at once, as only the refusal is
  // left to answer.
  void cut_off(Fault fault);
  // Appends arrived bytes to the input, within the head budget; false when
  // they do not fit. Throws std::bad_alloc when the input cannot grow.
  bool take_input(const char* bytes, size_t length);
  // Gives back the head budget's share of input no longer held.
  void settle_input();
  // What the reader writes.
  const std::string& out() const { return fixed_out_ ? *fixed_out_ : out_; }
  // Forgets what is left of it, and its memory.
  void clear_out();

  int sock_;
  BodyBudget& budget_;
  BodyBudget& head_budget_;
  std::atomic<size_t>& open_;
  // What arrived and is not yet answered but the body: the request's head
  // from its first byte (empty lines before its request line included), and
  // what followed its body. In a mapping of its own, returned when empty.
  BodyBuffer input_;
  size_t input_taken_ = 0;  // of the head budget
  HeadCheck check_;
  size_t head_end_ = 0;  // once the head is whole
  size_t body_length_ = 0;
  BodyBuffer body_;
  size_t body_taken_ = 0;  // of the budget
  Fault fault_ = Fault::none;
  size_t answered_ = 0;
  bool dropped_ = false;  // the request's bytes
  Phase phase_ = Phase::idle;
  Clock::time_point deadline_;  // of the phase
  size_t drained_ = 0;
  // Bytes the reader still has to write (a refusal or "100 Continue") from
  // `out_at_` on, by the write deadline: its own copy, held before the
  // first byte goes so that the rest needs no memory, or a text made at
  // start (`fixed_out_`, the answer to a failed allocation).
  std::string out_;
  const std::string* fixed_out_ = nullptr;
  size_t out_at_ = 0;
  Clock::time_point write_deadline_;
  std::chrono::milliseconds drain_wait_{0};  // once a refusal is written
  bool dispatching_ = false;    // to a worker once out_ is written
  bool input_closed_ = false;   // the peer sends nothing more
};

class ConnectionReader {
 public:
  struct Bounds {
    size_t head_bytes;
    size_t body_bytes;
    std::chrono::milliseconds deadline;  // a request's first byte to its last
    std::chrono::milliseconds idle;      // before a request's first byte
    std::chrono::milliseconds write;     // one write of an answer without progress
  };
  // Takes a whole request (or one cut off with a fault) to answer, moving
  // it out of its argument. Throws std::bad_alloc when it cannot: the
  // connection is then left in its argument.
  using Dispatch = std::function<void(std::unique_ptr<Connection>&)>;
  // Called on the reader's thread, once, when a failure stops the reader:
  // the server cannot serve without it. The reason is noted without memory,
  // and the call must need none either.
  using Failure = std::function<void(const char* reason)>;

  // `open` counts the connections open: read, answered or drained. Throws
  // when the reader cannot start (std::system_error for its thread).
  ConnectionReader(const Bounds& bounds, BodyBudget& budget, BodyBudget& head_budget, std::atomic<size_t>& open,
                   Dispatch dispatch, Failure failure, const ThreadStart& start);
  ~ConnectionReader();
  ConnectionReader(const ConnectionReader&) = delete;
  ConnectionReader& operator=(const ConnectionReader&) = delete;

  // A new connection's socket, from now on the reader's; false (the socket
  // left to the caller) when there is no memory for it.
  bool adopt(int sock);
  // A connection whose answer keeps it open: reads its next request.
  void resume(std::unique_ptr<Connection> connection);
  // Closes a connection after its last answer: its writing end at once, its
  // reading end once the peer has closed, or after `wait` or 1 MiB of what
  // it still sends, so that the peer reads the answer rather than a reset.
  void close_after_drain(std::unique_ptr<Connection> connection, std::chrono::milliseconds wait);
  // Closes every connection the reader holds; those it hands back later are
  // closed at once. Waits for the reader's thread.
  void stop();

  // For tests: each send of the reader's own answers takes at most `bytes`
  // (0: as much as the socket takes), as a peer with a full window would.
  static void limit_sends(size_t bytes);

 private:
  enum class Handover { resume, drain };
  struct Incoming {
    std::unique_ptr<Connection> connection;
    Handover handover;
    std::chrono::milliseconds wait;
  };

  // False when out of memory: the connection then closes.
  bool hand_over(Incoming& incoming);
  // The thread's body: serve() until the stop. A failed allocation outside
  // any one connection is waited out, or the stop; any other failure ends
  // the reader, and `failure_` says why.
  void run();
  // Needs no memory before it sees a stop.
  void serve();
  bool stopping();
  void take_incoming();
  // Runs a step of one connection, if it is still held; a failed
  // allocation in it ends that connection's request alone.
  template <typename Step>
  void on_connection(int sock, Step step);

  // The steps below return whether the reader still holds the connection:
  // when they return false it was closed, or handed to a worker that may
  // have freed it already, and must not be touched again.
  bool read_from(Connection& connection);
  // Moves the connection's request on with what it holds.
  bool advance(Connection& connection);
  bool dispatch(Connection& connection);
  // A refusal of the head, written here: the request never reaches a worker.
  bool refuse(Connection& connection, int status, const char* reason, const std::string& text,
              std::chrono::milliseconds drain);
  // A request that met a failed allocation: its memory goes, it gets 503
  // (unless part of another answer of the reader's went out already), and
  // the connection drains and closes. Needs no memory.
  bool refuse_out_of_memory(Connection& connection);
  // Writes more of what waits.
  bool flush(Connection& connection);
  // Once the connection's own writes are out: its next step.
  bool wrote(Connection& connection);
  bool start_drain(Connection& connection, std::chrono::milliseconds wait);
  bool drain(Connection& connection);
  // Closes the connection: always false.
  bool close(Connection& connection);

  // Writes what the peer takes now; the rest waits for the socket to take
  // it (EPOLLOUT), within the write deadline. False when the peer failed
  // (the connection is still held).
  bool write(Connection& connection, const char* data, size_t size);
  // What the connection waits for: input, and room to write while it has
  // bytes to write.
  bool rearm(Connection& connection);
  void check_deadlines();
  // Takes the connection and waits for its input; false (closing it) when
  // epoll or the memory to hold it fails, with a 503 if `may_refuse` (a
  // connection that has had no answer yet).
  bool watch(std::unique_ptr<Connection> connection, bool may_refuse);

  Bounds bounds_;
  BodyBudget& budget_;
  BodyBudget& head_budget_;
  std::atomic<size_t>& open_;
  Dispatch dispatch_;
  Failure failure_;
  int epoll_ = -1;
  int wake_ = -1;  // an eventfd: incoming connections or a stop
  std::unordered_map<int, std::unique_ptr<Connection>> held_;
  std::vector<char> scratch_;
  std::array<epoll_event, 256> events_;
  FailureText failed_;

  std::mutex mutex_;
  std::condition_variable stop_wake_;  // for the wait after a failed allocation
  std::vector<Incoming> incoming_;     // under mutex_
  bool stopped_ = false;               // under mutex_
  std::thread thread_;
};

}  // namespace server
}  // namespace oxel
