#include "prover/server/worker_pool.hpp"

#include <new>
#include <system_error>
#include <utility>

namespace oxel {
namespace server {

std::thread start_thread(std::function<void()> body) { return std::thread(std::move(body)); }

WorkerPool::WorkerPool(size_t wanted, const ThreadStart& start) {
  // The reasons are noted without memory: the failure may be the lack of it.
  try {
    threads_.reserve(wanted);
    while (threads_.size() < wanted) threads_.push_back(start([this] { work(); }));
  } catch (const std::bad_alloc&) {
    start_failure_.set("out of memory");
  } catch (const std::exception& e) {
    start_failure_.set("", e);
  } catch (...) {
    start_failure_.set("unknown failure");
  }
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::enqueue(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void WorkerPool::shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  // The workers have ended and nothing waits on wake_ any more.
  threads_.clear();
}

void WorkerPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return closing_ || !tasks_.empty(); });
    if (tasks_.empty()) return;  // closing, and every queued task has run
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
      // A task ends its own request on a failure; what still escapes ends
      // only that task, never the worker.
    }
    task = nullptr;  // what the task holds goes before the next wait
    lock.lock();
  }
}

}  // namespace server
}  // namespace oxel
