/*
 * Tests the thread helpers of tarvik::utils: per-thread names with a fallback to the id,
 * interruptible thread bodies, TKEvent and InterruptTimer waits, and the orderly stop that signals
 * or a failing thread start. The timer tests share InterruptTimer::Global(). Exit handlers, the
 * log stream and the interrupted flag are global too. Each test that starts the stop runs in a
 * threadsafe death-test child, which prints what it saw to stderr and ends through std::_Exit so
 * that EXPECT_EXIT can match the output.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "lib_utils/tarvik/utils/logging.hpp"
#include "lib_utils/tarvik/utils/threads.hpp"
#include "log_capture.hpp"

namespace {

namespace tu = tarvik::utils;
using Clock = std::chrono::steady_clock;
using tarvik_test::LogCapture;

// duration_cast truncates, so 99.9 ms counts as 99. That keeps the EXPECT_GE checks from passing
// early.
long elapsed_ms(Clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Gives the text that thread_name() returns for a thread with no registered name, as operator<<
// prints the id.
std::string id_text(std::thread::id id) {
  std::ostringstream os;
  os << id;
  return os.str();
}

// Tests in this process never start the orderly stop: it cannot be undone.
// Those that do run in a death-test child.

TEST(ThreadNames, RegisteredNamesAndTheIdFallback) {
  // The thread waits on `started` until register_thread has run. Without this gate it could read
  // its name too early and get the id fallback.
  std::promise<void> go;
  std::shared_future<void> started = go.get_future().share();
  std::promise<std::string> seen;
  std::thread t([&] {
    started.wait();
    seen.set_value(tu::thread_name());
  });
  tu::register_thread(t, "a-very-long-thread-name");
  go.set_value();
  EXPECT_EQ(seen.get_future().get(), "a-very-long-thread-name");
  tu::dead_thread(t);
  t.join();
  // The main thread was never registered, so its name is its id text.
  EXPECT_EQ(tu::thread_name(), id_text(std::this_thread::get_id()));

  std::promise<std::string> after;
  std::promise<void> go2;
  std::shared_future<void> started2 = go2.get_future().share();
  {
    // The name is registered through get() before go2 releases the thread, so the body sees
    // "worker".
    tu::AutoJoinThread joined(std::thread([&] {
      started2.wait();
      after.set_value(tu::thread_name());
    }));
    tu::register_thread(joined.get(), "worker");
    go2.set_value();
  }
  EXPECT_EQ(after.get_future().get(), "worker");
}

TEST(ThreadNames, AutoJoinForgetsTheName) {
  {
    tu::AutoJoinThread joined(std::thread([] {}));
    tu::register_thread(joined.get(), "short-lived");
  }
  // A later thread that receives the same id must not inherit the name.
  std::promise<std::string> name;
  std::thread t([&] { name.set_value(tu::thread_name()); });
  const std::thread::id new_id = t.get_id();
  t.join();
  const std::string got = name.get_future().get();
  // Only the id fallback is correct here, even if the new thread reused the old id.
  EXPECT_EQ(got, id_text(new_id));
}

class InterruptibleBodyTest : public LogCapture {};

TEST_F(InterruptibleBodyTest, InterruptErrorEndsTheThreadQuietly) {
  // An InterruptError from the body ends the thread with nothing logged and without starting the
  // orderly stop. A runtime_error does start it, as the death test below shows.
  std::thread t = tu::interruptible_thread([] { throw tu::InterruptError(); });
  t.join();
  EXPECT_EQ(take(), "");
  EXPECT_FALSE(tu::is_interrupted());
  EXPECT_NO_THROW(tu::interrupt_point());
  EXPECT_STREQ(tu::InterruptError().what(), "interrupt");
}

// wait() returns false when signalled and true when its time runs out. It also clears `signalled`,
// so the second wait has nothing to consume.
TEST(TKEvent, SignalBeforeTheWaitIsNotLost) {
  std::mutex mutex;
  tu::TKEvent event;
  event.signal(mutex);
  std::unique_lock<std::mutex> lock(mutex);
  const auto start = Clock::now();
  EXPECT_FALSE(event.wait(lock, 10000));
  EXPECT_LT(elapsed_ms(start), 10000);
  EXPECT_FALSE(event.signalled);
  const auto second = Clock::now();
  EXPECT_TRUE(event.wait(lock, 50));  // no signal: the time passes
  EXPECT_GE(elapsed_ms(second), 50);
}

// A limit of 0 means no limit. The signaller spins until the main thread is counted as a waiter,
// so the signal reaches a wait already in progress.
TEST(TKEvent, UnlimitedWaitEndsOnSignal) {
  auto& timer = tu::InterruptTimer::Global();
  tu::TKEvent event;
  std::thread signaller([&] {
    while (timer.waiting() == 0) std::this_thread::yield();
    timer.signal(event);
  });
  EXPECT_FALSE(timer.wait_for_event(0, &event));
  signaller.join();
  EXPECT_EQ(timer.waiting(), 0u);
}

// Both waiters must be in before `first` is signalled. `second` then returns true after its own
// 300 ms, well before the main thread's 10 s.
TEST(InterruptTimer, SignalWakesOnlyItsOwnWaiter) {
  tu::InterruptTimer timer;
  tu::TKEvent first, second;
  std::promise<bool> second_result;
  std::thread other([&] { second_result.set_value(timer.wait_for_event(300, &second)); });
  std::thread signaller([&] {
    while (timer.waiting() < 2) std::this_thread::yield();
    timer.signal(first);
  });
  EXPECT_FALSE(timer.wait_for_event(10000, &first));
  signaller.join();
  const auto start = Clock::now();
  EXPECT_TRUE(second_result.get_future().get());  // its own time ran out
  other.join();
  EXPECT_LT(elapsed_ms(start), 10000);
}

// A null event makes the wait a plain sleep that returns true once the time passes.
TEST(InterruptTimer, SleepWithoutEventAndHeartbeatLoop) {
  auto& timer = tu::InterruptTimer::Global();
  const auto start = Clock::now();
  EXPECT_TRUE(timer.wait_for_event(100, nullptr));
  EXPECT_GE(elapsed_ms(start), 100);

  // Heartbeat: act on every period that passes, stop at the first signal.
  tu::TKEvent done;
  std::atomic<int> beats{0};
  // The worker signals once three beats have passed. The next wait then returns false and ends the
  // loop.
  std::thread worker([&] {
    while (beats.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    timer.signal(done);
  });
  while (timer.wait_for_event(5, &done)) ++beats;
  worker.join();
  EXPECT_GE(beats.load(), 3);
}

// Polls the captured log (under the log mutex) until it holds `text`.
bool wait_for_log(std::ostringstream& log, const std::string& text) {
  // Tries 10000 times, 1 ms apart, so it gives up after at least about 10 s. The stream is read
  // under log_mutex, the same lock the test takes before printing it.
  for (int i = 0; i < 10000; ++i) {
    {
      std::lock_guard<std::mutex> lock(tu::details::log_mutex);
      if (log.str().find(text) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A stop signal, as the program receives it: the stop runs the exit handlers
// in order, wakes sleeping threads, and a second signal only warns.
void stop_signal_child(int signal_number) {
  // The stream is static, so opt_log_stream never points at a stream that has gone out of scope.
  static std::ostringstream log;
  tu::opt_log_stream = &log;
  tu::opt_log_color = false;
  tu::opt_log_time = false;
  tu::install_stop_signal_handler();

  std::promise<void> handlers_done;
  const std::thread::id main_id = std::this_thread::get_id();
  std::atomic<bool> on_main{false};
  // The three handlers log in order. on_main records whether any of them ran on the main thread,
  // and the final check needs false.
  for (int i = 1; i <= 3; ++i) {
    tu::register_exit_handler([i, &on_main, main_id] {
      on_main = on_main || std::this_thread::get_id() == main_id;
      TLOG(INFO) << "handler " << i;
    });
  }
  // This last handler lets the main thread wait until all the earlier ones have run.
  tu::register_exit_handler([&handlers_done] { handlers_done.set_value(); });

  auto& timer = tu::InterruptTimer::Global();
  std::atomic<bool> sleeper_interrupted{false};
  // The sleeper waits with no limit. Only the stop can end its wait, and it does so by throwing
  // InterruptError.
  std::thread sleeper([&] {
    try {
      timer.wait_for_event(0, nullptr);
    } catch (const tu::InterruptError&) {
      sleeper_interrupted = true;
    }
  });
  while (timer.waiting() == 0) std::this_thread::yield();

  kill(getpid(), signal_number);
  handlers_done.get_future().wait();
  sleeper.join();
  bool late_ran = false;
  // A handler registered after the stop is expected not to run: late_ran must stay false.
  tu::register_exit_handler([&late_ran] { late_ran = true; });

  bool later_wait_throws = false;
  // Once the stop has begun, a new wait and interrupt_point() both throw instead of sleeping.
  try {
    timer.wait_for_event(10, nullptr);
  } catch (const tu::InterruptError&) {
    later_wait_throws = true;
  }
  bool point_throws = false;
  try {
    tu::interrupt_point();
  } catch (const tu::InterruptError&) {
    point_throws = true;
  }

  // A second signal only logs a warning, and wait_for_log waits until that warning appears.
  kill(getpid(), signal_number);
  const bool warned = wait_for_log(log, "thread exiting, wait for sometime please ...");
  {
    std::lock_guard<std::mutex> lock(tu::details::log_mutex);
    // The captured log is copied to stderr, where the EXPECT_EXIT pattern reads it.
    std::cerr << log.str();
  }
  const bool ok = sleeper_interrupted && !on_main && later_wait_throws && point_throws && warned &&
                  !late_ran && timer.waiting() == 0 && tu::is_interrupted();
  std::cerr << (ok ? "all checks passed" : "a check failed") << std::endl;
  std::_Exit(ok ? 0 : 2);
}

TEST(OrderlyStopDeathTest, StopSignalsRunExitHandlersInOrderAndWakeWaiters) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each signal gets its own child, because a stop in one process cannot be undone.
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(stop_signal_child(signal_number), ::testing::ExitedWithCode(0),
              "INFO thread safe exit \\.\\.\\.\n"
              "INFO handler 1\nINFO handler 2\nINFO handler 3\n"
              "WARNING thread exiting, wait for sometime please \\.\\.\\.\n"
              "all checks passed")
        << strsignal(signal_number);
  }
}

TEST(OrderlyStopDeathTest, FailingThreadLogsItsErrorAndStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The body's runtime_error is logged with the thread's id and message. The stop then runs the
  // handler, and is_interrupted() reports it after join.
  EXPECT_EXIT(
      {
        tarvik_test::log_to_stderr();
        tu::register_exit_handler([] { TLOG(INFO) << "handler ran"; });
        std::thread t = tu::interruptible_thread(
            [](int code) { throw std::runtime_error("boom " + std::to_string(code)); }, 7);
        t.join();
        std::cerr << (tu::is_interrupted() ? "interrupted" : "running") << std::endl;
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "ERROR Thread: \\[ *[0-9]+\\] encounter for error: boom 7\n"
      "INFO thread safe exit \\.\\.\\.\nINFO handler ran\ninterrupted");
}

TEST(OrderlyStopDeathTest, QuietLevelStillRunsHandlers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With the level at ERROR the INFO line is hidden, yet the handlers still run. The second
  // safe_exit adds nothing, and the anchored pattern proves each handler ran once.
  EXPECT_EXIT(
      {
        tarvik_test::log_to_stderr();
        // The exit handler of a timer that is already gone does nothing.
        { tu::InterruptTimer short_lived; }
        tu::set_log_level("ERROR");
        tu::register_exit_handler([] { std::cerr << "first" << std::endl; });
        tu::register_exit_handler([] { std::cerr << "second" << std::endl; });
        tu::safe_exit(-1);
        tu::safe_exit(-1);
        std::cerr << "end" << std::endl;
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^first\nsecond\nend\n$");
}

// With no room for another thread, the exit handlers run on the thread that
// stops, and the stop still ends in order.
TEST(OrderlyStopDeathTest, HandlersRunWithoutAThreadOfTheirOwn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        tarvik_test::log_to_stderr();
        const std::thread::id stopping = std::this_thread::get_id();
        tu::register_exit_handler([stopping] {
          // The expected output needs the handler to run on the thread that called safe_exit.
          std::cerr << (std::this_thread::get_id() == stopping ? "on the stopping thread" : "on its own")
                    << std::endl;
        });
        // The address space in use now and 4 MiB more: no 8 MiB thread stack fits.
        std::ifstream status("/proc/self/status");
        std::string line;
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        while (std::getline(status, line)) {
          // VmSize is in kB, and stoull skips the leading spaces and stops at " kB". With VmSize
          // 100000, the limit is (100000 + 4096) << 10 = 106594304 bytes.
          if (line.rfind("VmSize:", 0) == 0) limit.rlim_cur = (std::stoull(line.substr(7)) + 4096) << 10;
        }
        if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
        tu::safe_exit(SIGINT);
        std::cerr << "end" << std::endl;
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "INFO thread safe exit \\.\\.\\.\non the stopping thread\nend\n$");
}

}  // namespace
