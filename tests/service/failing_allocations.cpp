#include "failing_allocations.hpp"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

// The armed thread; no thread has the default id.
std::atomic<std::thread::id> failing_thread{};
// Allocations the armed thread still gets before they fail.
std::atomic<size_t> allocations_left{0};

// Allocations of this size or more fail on every thread; 0: none.
std::atomic<std::size_t> failing_from{0};

// The armed thread's next allocation fails, once it has had the ones it was left.
bool failing_on_this_thread() noexcept {
  if (failing_thread.load(std::memory_order_relaxed) != std::this_thread::get_id()) return false;
  size_t left = allocations_left.load(std::memory_order_relaxed);
  while (left > 0 && !allocations_left.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
  }
  return left == 0;
}

bool failing(std::size_t size) noexcept {
  const std::size_t from = failing_from.load(std::memory_order_relaxed);
  return (from != 0 && size >= from) || failing_on_this_thread();
}

void* allocate(std::size_t size) {
  if (failing(size)) throw std::bad_alloc();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

void* allocate_or_null(std::size_t size) noexcept {
  return failing(size) ? nullptr : std::malloc(size == 0 ? 1 : size);
}

}  // namespace

namespace oxel_test {

void fail_allocations_on_this_thread(size_t after) {
  allocations_left = after;
  failing_thread = std::this_thread::get_id();
}
void stop_failing_allocations() { failing_thread = std::thread::id(); }
void fail_allocations_from(std::size_t bytes) { failing_from = bytes; }

}  // namespace oxel_test

// Every form that pairs with malloc: the aligned forms keep their own pair.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
