// Allocations that fail on one thread, for tests of code that must handle a
// failed allocation without needing one (catch blocks, failure reports, a
// thread's retry loop). While a thread is armed, every operator new it calls
// throws std::bad_alloc (the nothrow forms return null). The program's
// operator new and delete are replaced for this (failing_allocations.cpp);
// no other thread is touched. Large allocations can be made to fail on every
// thread too.
#pragma once

#include <cstddef>

namespace oxel_test {

// Arms the calling thread, in place of any thread armed before: its
// allocations fail after the next `after` ones.
void fail_allocations_on_this_thread(size_t after = 0);
// Disarms whichever thread is armed; from any thread.
void stop_failing_allocations();
// Every operator new of `bytes` or more throws, on every thread, until
// called again with 0: a large buffer cannot grow where small ones still can.
void fail_allocations_from(std::size_t bytes);

// Disarms when it goes.
struct AllocationsFailUntilScopeEnds {
  AllocationsFailUntilScopeEnds() = default;
  AllocationsFailUntilScopeEnds(const AllocationsFailUntilScopeEnds&) = delete;
  AllocationsFailUntilScopeEnds& operator=(const AllocationsFailUntilScopeEnds&) = delete;
  ~AllocationsFailUntilScopeEnds() { stop_failing_allocations(); }
};

// Large allocations fail until it goes (see fail_allocations_from).
struct LargeAllocationsFail {
  explicit LargeAllocationsFail(std::size_t bytes) { fail_allocations_from(bytes); }
  LargeAllocationsFail(const LargeAllocationsFail&) = delete;
  LargeAllocationsFail& operator=(const LargeAllocationsFail&) = delete;
  ~LargeAllocationsFail() { fail_allocations_from(0); }
};

}  // namespace oxel_test
