// The HTTP workers' pool when a thread start fails, and the failure handling
// itself has no memory to use.
#include <atomic>
#include <cerrno>
#include <exception>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "failing_allocations.hpp"
#include "prover/server/worker_pool.hpp"

namespace {

using namespace oxel_test;

TEST(WorkerPoolTest, AStartThatFailsLeavesTheWorkersStartedBefore) {
  struct Case {
    std::string name;
    std::exception_ptr failure;  // of the third start
    std::string says;
  };
  const std::vector<Case> cases = {
      {"no thread", std::make_exception_ptr(std::system_error(EAGAIN, std::generic_category())),
       "Resource temporarily unavailable"},
      {"no memory", std::make_exception_ptr(std::bad_alloc()), "out of memory"},
      {"another failure", std::make_exception_ptr(std::runtime_error("start refused")), "start refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t started = 0;
    std::unique_ptr<oxel::server::WorkerPool> pool;
    {
      AllocationsFailUntilScopeEnds disarm;
      // The failure comes while allocations fail on the starting thread too:
      // the pool must note it without memory.
      pool = std::make_unique<oxel::server::WorkerPool>(5, [&](std::function<void()> body) {
        if (started == 2) {
          fail_allocations_on_this_thread();
          std::rethrow_exception(c.failure);
        }
        ++started;
        return std::thread(std::move(body));
      });
    }
    EXPECT_EQ(pool->size(), 2u);
    EXPECT_EQ(std::string(pool->start_failure()), c.says);
    // The workers it has serve.
    std::atomic<int> ran{0};
    for (int i = 0; i < 4; ++i) pool->enqueue([&ran] { ++ran; });
    pool->shutdown();
    EXPECT_EQ(ran, 4);
  }
}

}  // namespace
