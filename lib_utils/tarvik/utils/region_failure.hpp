// The first exception of an OpenMP region, carried out of it.
//
// An exception that leaves a parallel region (or a thread of its team) ends
// the process: the runtime's outlined function is marked no-throw. Work that
// may throw or allocate inside a region goes through run(), which keeps the
// first exception any thread throws and drops the others; after the region
// the thread that started it calls rethrow():
//
//   tarvik::utils::RegionFailure failure;
//   #pragma omp parallel for
//   for (int i = 0; i < n; ++i) {
//     if (failure.failed()) continue;  // optional, once per chunk of work
//     failure.run([&] { work(i); });
//   }
//   failure.rethrow();
//
// The path without an exception costs nothing but the call: keeping one
// happens only in the catch block. A loop whose body can neither throw nor
// allocate says so beside its pragma instead.
#pragma once

#include <atomic>
#include <exception>

namespace tarvik {
namespace utils {

class RegionFailure {
 public:
  RegionFailure() = default;
  RegionFailure(const RegionFailure&) = delete;
  RegionFailure& operator=(const RegionFailure&) = delete;

  // Runs work(); whatever it throws stays here.
  template <class Work>
  void run(Work&& work) noexcept {
    try {
      work();
    } catch (...) {
      keep();
    }
  }

  // As run(), and on a failure of this call then on_failed(), which must not
  // throw (a pool's cancel, so that the other threads stop taking work).
  template <class Work, class OnFailed>
  void run(Work&& work, OnFailed&& on_failed) noexcept {
    try {
      work();
    } catch (...) {
      keep();
      on_failed();
    }
  }

  // Keeps the exception being handled when it is the first one. Only inside
  // a catch block. Never fails: std::current_exception takes a reference to
  // the exception object (libstdc++ allocates nothing); where it cannot give
  // one (an implementation out of memory, a foreign exception) the pointer is
  // empty or a bad_alloc, and rethrow() still throws.
  void keep() noexcept {
    if (!claimed_.exchange(true, std::memory_order_acq_rel)) first_ = std::current_exception();
    failed_.store(true, std::memory_order_release);
  }

  // True once a thread failed: work still to come may be skipped. A relaxed
  // load, cheap enough for once per chunk.
  bool failed() const noexcept { return failed_.load(std::memory_order_relaxed); }

  // After the region (whose end waits for every thread of its team): throws
  // the first exception kept, if any.
  void rethrow() const {
    if (!failed_.load(std::memory_order_acquire)) return;
    if (first_) std::rethrow_exception(first_);
    // Its copy was lost: an exception without a text of its own says so.
    throw std::bad_exception();
  }

 private:
  std::atomic<bool> claimed_{false};
  std::atomic<bool> failed_{false};
  std::exception_ptr first_;
};

}  // namespace utils
}  // namespace tarvik
