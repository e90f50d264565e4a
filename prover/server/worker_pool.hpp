// The threads that answer whole requests. They start one by one, so a
// process short of threads or address space serves with the workers it got
// instead of ending on the first start that fails.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "prover/server/failure_text.hpp"

namespace oxel {
namespace server {

// Starts a thread running `body`; throws std::system_error (or
// std::bad_alloc) when it cannot. Tests put failing starts in its place.
using ThreadStart = std::function<std::thread(std::function<void()> body)>;
std::thread start_thread(std::function<void()> body);

class WorkerPool {
 public:
  // Starts up to `wanted` workers, stopping at the first start that fails:
  // no failure of a start leaves it (workers would be left joinable).
  WorkerPool(size_t wanted, const ThreadStart& start);
  // Ends the workers (see shutdown()).
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Workers running.
  size_t size() const { return threads_.size(); }
  // Why the first start that failed did: empty when every worker started.
  const char* start_failure() const { return start_failure_.c_str(); }

  // Queues a task for the next free worker. Throws std::bad_alloc when it
  // cannot queue it: the task is then not run.
  void enqueue(std::function<void()> task);
  // The queued tasks are run, then the workers end; waits for them.
  void shutdown();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;  // under mutex_
  bool closing_ = false;                     // under mutex_
  std::vector<std::thread> threads_;
  FailureText start_failure_;
};

}  // namespace server
}  // namespace oxel
