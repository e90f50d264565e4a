// Orderly stop: one process-wide interrupt flag, exit handlers that run once
// when it is first set, named threads that end quietly when interrupted, and
// waits that wake when the stop begins.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarvik {
namespace utils {

// Thrown by interrupt points and waits once the orderly stop has begun.
class InterruptError : public std::runtime_error {
 public:
  InterruptError() : std::runtime_error("interrupt") {}
  ~InterruptError() override;
};

bool is_interrupted();

// Throws InterruptError once the stop has begun; otherwise returns at once.
void interrupt_point();

// Starts the orderly stop. The first call sets the flag, logs
// "thread safe exit ...", and runs every exit handler, one at a time on a
// thread of its own (or, when no thread can be started, on the calling one),
// in registration order; later calls only log a warning.
// The argument is the signal number, or -1 from a failing thread; the first
// call's is kept for stop_signal.
void safe_exit(int signal_number);

// The signal whose safe_exit began the orderly stop; 0 when no stop has
// begun or a failing thread began it.
int stop_signal();

// Appends a handler to run on the first safe_exit.
void register_exit_handler(std::function<void()> handler);

// Routes SIGINT, SIGTERM and SIGHUP to safe_exit: the signals are taken by a
// dedicated thread (sigwait), so nothing unsafe runs in signal context. Call
// from main before any other thread starts (the signals are blocked in every
// later thread). Throws std::runtime_error, leaving the signals as they were,
// when the thread cannot be started.
void install_stop_signal_handler();

// Display names of threads for log lines.
void register_thread(std::thread& thread, const std::string& name);
void dead_thread(std::thread& thread);
// Name of the calling thread, or the decimal text of its id when unnamed.
std::string thread_name();

namespace details {
// Thread body of interruptible_thread: runs f; an InterruptError ends the
// thread quietly, any other standard exception is logged as an ERROR line
// and starts the orderly stop.
void interruptible_body(const std::function<void()>& f);
}  // namespace details

// Starts a thread that runs f(args...) inside the interruptible body.
// Arguments are copied; wrap references with std::ref.
template <typename F, typename... Args>
std::thread interruptible_thread(F&& f, Args&&... args) {
  std::function<void()> bound =
      std::bind(std::forward<F>(f), std::forward<Args>(args)...);
  return std::thread(details::interruptible_body, std::move(bound));
}

// Owns a thread; joins it and forgets its display name when destroyed.
class AutoJoinThread {
 public:
  explicit AutoJoinThread(std::thread&& thread) : thread_(std::move(thread)) {}
  AutoJoinThread(AutoJoinThread&&) = default;
  AutoJoinThread(const AutoJoinThread&) = delete;
  AutoJoinThread& operator=(const AutoJoinThread&) = delete;
  ~AutoJoinThread();

  std::thread& get() { return thread_; }

 private:
  std::thread thread_;
};

// Auto-reset event; wait() ends early with InterruptError when the stop begins.
// To signal: under the mutex of the waiter's lock set `signalled` to true,
// then notify_all() on `cond`.
class TKEvent {
 public:
  TKEvent() = default;
  TKEvent(const TKEvent&) = delete;
  TKEvent& operator=(const TKEvent&) = delete;
  ~TKEvent() = default;

  // Waits with `lock` held by the caller; 0 ms means no limit. Returns true
  // when the time passed without a signal, false when signalled (clearing
  // the signal). Throws InterruptError when the stop has begun.
  bool wait(std::unique_lock<std::mutex>& lock, unsigned long milliseconds);

  // Sets the signal and wakes the waiters; `mutex` is the one the waiters lock.
  void signal(std::mutex& mutex);

  std::condition_variable_any cond;
  bool signalled = false;
};

// Keeps the events threads are waiting on and wakes them all on the stop.
class InterruptTimer {
 public:
  struct Recorder {
    int32_t position = -1;
    TKEvent* event = nullptr;
  };

  InterruptTimer();
  ~InterruptTimer() = default;
  InterruptTimer(const InterruptTimer&) = delete;
  InterruptTimer& operator=(const InterruptTimer&) = delete;

  // The process-wide timer.
  static InterruptTimer& Global();

  // Waits on `event` (or, when null, sleeps on the calling thread's own
  // event) as a recorded waiter. Same results as TKEvent::wait.
  bool wait_for_event(unsigned long milliseconds, TKEvent* event);

  // Signals `event` under this timer's mutex (for events waited on through it).
  void signal(TKEvent& event);

  // Wakes every recorded waiter.
  void exit_timer();

  // The caller holds mutex().
  void add_recorder(Recorder* recorder);
  void del_recorder(Recorder* recorder);

  std::mutex& mutex() { return mutex_; }
  // Number of calls waiting right now.
  size_t waiting();

 private:
  std::mutex mutex_;
  std::vector<Recorder*> recorders_;
  std::shared_ptr<InterruptTimer*> alive_;  // lets the exit handler see the timer is gone
};

}  // namespace utils
}  // namespace tarvik
