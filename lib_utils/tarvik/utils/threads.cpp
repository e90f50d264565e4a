#include "lib_utils/tarvik/utils/threads.hpp"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <iomanip>
#include <new>
#include <sstream>
#include <system_error>
#include <unordered_map>

#include "lib_utils/tarvik/utils/logging.hpp"

namespace tarvik {
namespace utils {

InterruptError::~InterruptError() = default;

static std::atomic<bool> interrupt_flag{false};

// Built on first use, so that handlers and names may be registered while
// other source files' static objects are still being built. A deque keeps
// its elements in place as it grows: the stop runs them where they lie, with
// no copy, so that it needs no memory; and it is never destroyed, since a
// stop may still run them while the process ends.
static std::mutex exit_handlers_mutex;
static std::deque<std::function<void()>>& exit_handlers() {
  static auto* handlers = new std::deque<std::function<void()>>();
  return *handlers;
}

static std::mutex thread_mutex;
static std::unordered_map<std::thread::id, std::string>& thread_names() {
  static std::unordered_map<std::thread::id, std::string> names;
  return names;
}

bool is_interrupted() { return interrupt_flag.load(); }

void interrupt_point() {
  if (interrupt_flag.load()) throw InterruptError();
}

// What began the stop: a signal number, -1 for a failing thread, 0 before.
// Set before the flag, so that whoever sees the flag sees the cause.
static std::atomic<int> stop_cause{0};

int stop_signal() {
  const int cause = stop_cause.load();
  return cause > 0 ? cause : 0;
}

void safe_exit(int signal_number) {
  int none = 0;
  stop_cause.compare_exchange_strong(none, signal_number > 0 ? signal_number : -1);
  if (interrupt_flag.exchange(true)) {
    TLOG(WARNING) << "thread exiting, wait for sometime please ...";
    return;
  }
  TLOG(INFO) << "thread safe exit ...";
  // Each handler runs on a fresh thread, one after another, so a handler may
  // take any lock the interrupted code might hold. Without a thread to be
  // had, it runs here: the callers hold no such lock, and the stop must not
  // fail for want of a thread.
  // Handlers registered once the stop has begun are not run: the count is
  // taken now.
  size_t count = 0;
  {
    std::lock_guard<std::mutex> lock(exit_handlers_mutex);
    count = exit_handlers().size();
  }
  for (size_t i = 0; i < count; ++i) {
    const std::function<void()>* handler = nullptr;
    {
      std::lock_guard<std::mutex> lock(exit_handlers_mutex);
      handler = &exit_handlers()[i];
    }
    std::thread runner;
    try {
      runner = std::thread(std::cref(*handler));
    } catch (const std::exception&) {  // no thread, or no memory for one
      (*handler)();
      continue;
    }
    runner.join();
  }
}

void register_exit_handler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(exit_handlers_mutex);
  exit_handlers().push_back(std::move(handler));
}

namespace {

// The stop signals (SIGINT, and SIGTERM and SIGHUP that service managers and
// closing terminals send) are blocked in every thread and taken with sigwait
// by one relay thread. The first signal starts safe_exit on a stopper thread of its own,
// so later signals are answered at once with the warning line.
void add_stop_signals(sigset_t* set) {
  sigemptyset(set);
  sigaddset(set, SIGINT);
  sigaddset(set, SIGTERM);
  sigaddset(set, SIGHUP);
}

struct SignalRelay {
  std::mutex mutex;
  std::thread stopper;
  bool started = false;

  static SignalRelay& get() {
    static SignalRelay* relay = new SignalRelay();  // outlives every exit path
    return *relay;
  }

  void run() {
    sigset_t set;
    add_stop_signals(&set);
    for (;;) {
      int signal_number = 0;
      if (sigwait(&set, &signal_number) != 0) continue;
      std::lock_guard<std::mutex> lock(mutex);
      if (stopper.joinable() || is_interrupted()) {
        safe_exit(signal_number);
        continue;
      }
      try {
        stopper = std::thread(safe_exit, signal_number);
      } catch (const std::exception&) {
        // No thread for the stop: it runs here, under the lock, so that the
        // process still waits for it to end (join_stopper); later signals
        // wait for it too.
        safe_exit(signal_number);
      }
    }
  }

  // Waits for a stop begun by a signal to finish its exit handlers.
  void join_stopper() {
    std::thread finishing;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!stopper.joinable() || stopper.get_id() == std::this_thread::get_id()) return;
      finishing = std::move(stopper);
    }
    finishing.join();
  }
};

}  // namespace

void install_stop_signal_handler() {
  SignalRelay& relay = SignalRelay::get();
  {
    std::lock_guard<std::mutex> lock(relay.mutex);
    if (relay.started) return;
    relay.started = true;
  }
  sigset_t set;
  add_stop_signals(&set);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  try {
    std::thread([&relay] { relay.run(); }).detach();
  } catch (const std::system_error& e) {
    // Signals nobody would take must not be blocked.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    {
      std::lock_guard<std::mutex> lock(relay.mutex);
      relay.started = false;
    }
    throw std::runtime_error("cannot start the stop signal thread: " + e.code().message());
  }
  // The process does not end while the exit handlers of a signal still run.
  std::atexit([] { SignalRelay::get().join_stopper(); });
}

void register_thread(std::thread& thread, const std::string& name) {
  std::lock_guard<std::mutex> lock(thread_mutex);
  thread_names()[thread.get_id()] = name;
}

void dead_thread(std::thread& thread) {
  std::lock_guard<std::mutex> lock(thread_mutex);
  thread_names().erase(thread.get_id());
}

std::string thread_name() {
  const std::thread::id id = std::this_thread::get_id();
  std::ostringstream os;
  os << id;
  std::lock_guard<std::mutex> lock(thread_mutex);
  auto it = thread_names().find(id);
  return it != thread_names().end() ? it->second : os.str();
}

namespace details {

void interruptible_body(const std::function<void()>& f) {
  try {
    f();
  } catch (const InterruptError&) {
    // The orderly stop reached this thread: end quietly.
  } catch (const std::exception& e) {
    // Neither the line nor the stop needs memory; the name may.
    std::string name;
    try {
      name = thread_name();
    } catch (const std::bad_alloc&) {
    }
    TLOG(ERROR) << "Thread: [" << std::setw(15) << std::right << name
                << "] encounter for error: " << e.what();
    safe_exit(-1);
  }
}

}  // namespace details

AutoJoinThread::~AutoJoinThread() {
  if (!thread_.joinable()) return;
  const std::thread::id id = thread_.get_id();
  thread_.join();
  std::lock_guard<std::mutex> lock(thread_mutex);
  thread_names().erase(id);
}

bool TKEvent::wait(std::unique_lock<std::mutex>& lock, unsigned long milliseconds) {
  if (is_interrupted()) throw InterruptError();
  bool timed_out = false;
  if (milliseconds > 0) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!is_interrupted()) {
      if (signalled) break;
      cond.wait_until(lock, deadline);
      if (std::chrono::steady_clock::now() >= deadline) {
        if (!is_interrupted()) timed_out = !signalled;
        break;
      }
    }
  } else {
    while (!is_interrupted() && !signalled) cond.wait(lock);
  }
  if (is_interrupted()) throw InterruptError();
  signalled = false;
  return timed_out;
}

void TKEvent::signal(std::mutex& mutex) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    signalled = true;
  }
  cond.notify_all();
}

InterruptTimer::InterruptTimer() : alive_(std::make_shared<InterruptTimer*>(this)) {
  // The handler outlives a timer that is destroyed first; it then does nothing.
  std::weak_ptr<InterruptTimer*> timer = alive_;
  register_exit_handler([timer] {
    if (std::shared_ptr<InterruptTimer*> alive = timer.lock()) (*alive)->exit_timer();
  });
}

InterruptTimer& InterruptTimer::Global() {
  // Never destroyed: exit handlers may still wake it while the process ends.
  static InterruptTimer* timer = new InterruptTimer();
  return *timer;
}

bool InterruptTimer::wait_for_event(unsigned long milliseconds, TKEvent* event) {
  thread_local TKEvent tk_event;
  if (event == nullptr) {
    event = &tk_event;
    event->signalled = false;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  Recorder recorder;
  recorder.event = event;
  add_recorder(&recorder);
  try {
    bool result = event->wait(lock, milliseconds);
    del_recorder(&recorder);
    return result;
  } catch (...) {
    del_recorder(&recorder);
    throw;
  }
}

void InterruptTimer::signal(TKEvent& event) { event.signal(mutex_); }

void InterruptTimer::exit_timer() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Recorder* recorder : recorders_) recorder->event->cond.notify_all();
}

void InterruptTimer::add_recorder(Recorder* recorder) {
  recorder->position = static_cast<int32_t>(recorders_.size());
  recorders_.push_back(recorder);
}

void InterruptTimer::del_recorder(Recorder* recorder) {
  Recorder* last = recorders_.back();
  if (last != recorder) {
    recorders_[static_cast<size_t>(recorder->position)] = last;
    last->position = recorder->position;
  }
  recorder->position = -1;
  recorders_.pop_back();
}

size_t InterruptTimer::waiting() {
  std::lock_guard<std::mutex> lock(mutex_);
  return recorders_.size();
}

}  // namespace utils
}  // namespace tarvik
