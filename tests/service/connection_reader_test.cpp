// The connection reader alone, driven by loopback peers: answers that the
// socket takes in parts to peers that have left, and a reader thread that
// cannot allocate.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "failing_allocations.hpp"
#include "loopback_listener.hpp"
#include "prover/server/connection_reader.hpp"
#include "raw_connection.hpp"

namespace {

using namespace oxel_test;
using oxel::server::Connection;
using oxel::server::ConnectionReader;
using std::chrono::milliseconds;

// Bounds the wait for what must come; generous, as the machine may be busy.
const milliseconds kWait(20000);

template <typename Done>
bool wait_until(Done done, milliseconds limit = kWait) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(2));
  }
  return true;
}

class ConnectionReaderTest : public ::testing::Test {
 protected:
  void TearDown() override {
    stop_failing_allocations();
    ConnectionReader::limit_sends(0);
    reader_.reset();
    ::close(listening_.fd);
  }

  // Whole requests go to `on_dispatch_` (on the reader's thread), then their
  // connections close at once, as after a worker's quick answer.
  void start(milliseconds idle = milliseconds(5000)) {
    const ConnectionReader::Bounds bounds{size_t(64) << 10, size_t(1) << 20, milliseconds(30000), idle,
                                          milliseconds(5000)};
    reader_ = std::make_unique<ConnectionReader>(
        bounds, budget_, head_budget_, open_,
        [this](std::unique_ptr<Connection>& connection) {
          if (on_dispatch_) on_dispatch_();
          ++dispatched_;
          connection.reset();
        },
        [this](std::string_view reason) {
          // Nothing here may need memory: the reader's thread may have none.
          std::memcpy(failure_, reason.data(), std::min(reason.size(), sizeof(failure_) - 1));
          failed_ = true;
        },
        oxel::server::start_thread);
  }

  // A peer whose connection the reader holds once what it sent, and its
  // shut sending side when `shut`, have arrived.
  std::unique_ptr<RawConnection> connect(const std::string& sent = "", bool shut = false) {
    auto peer = std::make_unique<RawConnection>(listening_.port);
    const int served = ::accept(listening_.fd, nullptr, nullptr);
    EXPECT_GE(served, 0);
    EXPECT_TRUE(peer->send(sent));
    if (shut) peer->shut_sending();
    if (!sent.empty() || shut) {
      pollfd arrived{served, static_cast<short>(shut ? POLLRDHUP : POLLIN), 0};
      EXPECT_EQ(::poll(&arrived, 1, static_cast<int>(kWait.count())), 1);
    }
    EXPECT_TRUE(reader_->adopt(served));
    return peer;
  }

  LoopbackSocket listening_ = bind_loopback(8);
  oxel::server::BodyBudget budget_{size_t(1) << 20};
  oxel::server::BodyBudget head_budget_{size_t(1) << 20};
  std::atomic<size_t> open_{0};
  std::function<void()> on_dispatch_;
  std::atomic<int> dispatched_{0};
  char failure_[256] = {};
  std::atomic<bool> failed_{false};
  std::unique_ptr<ConnectionReader> reader_;
};

// The reader's own answer goes out in parts; the part that ends it ends the
// connection too (its drain finds the peer gone, or a worker takes it and
// closes it at once), and nothing of the connection is touched after.
TEST_F(ConnectionReaderTest, AnswersFinishedByShortSendsToPeersThatLeft) {
  start();
  ConnectionReader::limit_sends(1);
  struct Case {
    std::string name;
    std::string request;  // then the peer shuts its sending side
    std::string answer_start;
    std::string answer_end;
    int dispatched;
  };
  const std::vector<Case> cases = {
      {"a refusal", "BAD\r\n", "HTTP/1.1 400 ", "\"}", 0},
      // the body never comes: its hand-off waits for "100 Continue" to be out
      {"a hand-off", "POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n",
       "HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 100 Continue\r\n\r\n", 1},
  };
  // Another connection, idle, stays held throughout.
  const auto idle = connect();
  ASSERT_TRUE(wait_until([&] { return open_ == 1; }));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int dispatched = dispatched_;
    auto peer = connect(c.request, true);
    ASSERT_TRUE(peer->read_until_closed(kWait)) << peer->received();
    const std::string& got = peer->received();
    EXPECT_EQ(got.rfind(c.answer_start, 0), 0u) << got;
    ASSERT_GE(got.size(), c.answer_end.size()) << got;
    EXPECT_EQ(got.substr(got.size() - c.answer_end.size()), c.answer_end) << got;
    EXPECT_FALSE(peer->reset());
    EXPECT_EQ(dispatched_ - dispatched, c.dispatched);
    EXPECT_TRUE(wait_until([&] { return open_ == 1; })) << open_;
  }
  EXPECT_FALSE(idle->read_until_closed(milliseconds(0)));
  reader_->stop();
  EXPECT_EQ(open_, 0u);
  EXPECT_TRUE(idle->read_until_closed(kWait));
}

// While its thread cannot allocate, the reader still answers a request
// whose hand-off failed (503), still closes idle connections, and still
// stops at once.
TEST_F(ConnectionReaderTest, AReaderThatCannotAllocateAnswersAndStops) {
  start(milliseconds(100));
  const auto idle = connect();
  on_dispatch_ = [] {
    fail_allocations_on_this_thread();
    throw std::bad_alloc();
  };
  auto peer = connect("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(peer->read_until_closed(kWait)) << peer->received();
  EXPECT_EQ(peer->received().rfind("HTTP/1.1 503 ", 0), 0u) << peer->received();
  EXPECT_NE(peer->received().find("out of memory"), std::string::npos) << peer->received();
  // Far beyond the idle bound, yet bounded: a reader stuck in a loop of
  // failed allocations would never close it.
  EXPECT_TRUE(idle->read_until_closed(milliseconds(3000)));
  auto stopped = std::async(std::launch::async, [this] { reader_->stop(); });
  const bool at_once = stopped.wait_for(milliseconds(3000)) == std::future_status::ready;
  stop_failing_allocations();  // lets a stuck reader go, so that the test ends
  stopped.get();
  EXPECT_TRUE(at_once);
  EXPECT_FALSE(failed_);
}

// A failure that ends the reader is reported with its reason, though the
// reader's thread cannot allocate to say it.
TEST_F(ConnectionReaderTest, AFailureThatEndsTheReaderIsReportedWithoutMemory) {
  start();
  on_dispatch_ = [] {
    std::runtime_error broke("the dispatch broke");
    fail_allocations_on_this_thread();
    throw broke;
  };
  auto peer = connect("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(wait_until([&] { return failed_.load(); }));
  EXPECT_STREQ(failure_, "the connection reader failed: the dispatch broke");
  // Its connections close; nothing is read any more.
  EXPECT_TRUE(peer->read_until_closed(kWait));
  EXPECT_TRUE(wait_until([&] { return open_ == 0; }));
  stop_failing_allocations();
  reader_->stop();
}

}  // namespace
