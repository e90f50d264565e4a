/*
 * Keeps bytes in an anonymous private mapping that append enlarges through grow (mmap the first
 * time, mremap after, which may move the data). Erase and shrink keep the mapping, and release
 * unmaps it whole. A process-wide counter makes the next grows of any buffer throw, for tests.
 */
#include "prover/server/body_buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace oxel {
namespace server {

namespace {
std::atomic<size_t> failing_grows{0};
}  // namespace

void BodyBuffer::fail_next_grows(size_t count) { failing_grows = count; }

void BodyBuffer::append(const char* bytes, size_t length) {
  if (length == 0) return;
  if (length > capacity_ - size_) grow(size_ + length);
  std::memcpy(data_ + size_, bytes, length);
  size_ += length;
}

void BodyBuffer::erase(size_t at, size_t length) {
  if (at >= size_) return;
  length = std::min(length, size_ - at);
  std::memmove(data_ + at, data_ + at + length, size_ - at - length);
  size_ -= length;
}

void BodyBuffer::release() {
  if (data_ != nullptr) ::munmap(data_, capacity_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

void BodyBuffer::grow(size_t needed) {
  // Each grow takes at most one pending failure, atomically, and throws before the mapping
  // changes, so the buffer stays as it was.
  for (size_t left = failing_grows.load(); left > 0;) {
    if (failing_grows.compare_exchange_weak(left, left - 1)) throw std::bad_alloc();
  }
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // At least double and at least 64 KiB, then whole pages: a 64 KiB buffer needing 70000 bytes
  // grows to 128 KiB.
  size_t capacity = std::max({needed, 2 * capacity_, size_t(64) << 10});
  capacity = (capacity + page - 1) / page * page;
  void* grown = data_ == nullptr
                    ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                    : ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
  if (grown == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
}

}  // namespace server
}  // namespace oxel
