// Allocations that fail on one thread, for tests of code that must handle a
// failed allocation without needing one (catch blocks, failure reports, a
// thread's retry loop). While a thread is armed, every operator new it calls
// throws std::bad_alloc (the nothrow forms return null). The program's
// operator new and delete are replaced for this (failing_allocations.cpp);
// no other thread is touched.
#pragma once

#include <cstddef>

namespace oxel_test {

// Arms the calling thread, in place of any thread armed before: its
// allocations fail after the next `after` ones.
void fail_allocations_on_this_thread(size_t after = 0);
// Disarms whichever thread is armed; from any thread.
void stop_failing_allocations();

// Disarms when it goes.
struct AllocationsFailUntilScopeEnds {
  AllocationsFailUntilScopeEnds() = default;
  AllocationsFailUntilScopeEnds(const AllocationsFailUntilScopeEnds&) = delete;
  AllocationsFailUntilScopeEnds& operator=(const AllocationsFailUntilScopeEnds&) = delete;
  ~AllocationsFailUntilScopeEnds() { stop_failing_allocations(); }
};

}  // namespace oxel_test
