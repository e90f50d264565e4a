// A request body (or the bytes of a head as they arrive) in a memory mapping
// of its own, returned to the system whole when it is released: freed heap
// memory of a thread's allocator arena would stay resident, as much as the
// largest body it held.
#pragma once

#include <cstddef>

namespace oxel {
namespace server {

class BodyBuffer {
 public:
  BodyBuffer() = default;
  BodyBuffer(const BodyBuffer&) = delete;
  BodyBuffer& operator=(const BodyBuffer&) = delete;
  ~BodyBuffer() { release(); }

  // Throws std::bad_alloc when the buffer cannot grow (it is then as before).
  void append(const char* bytes, size_t length);
  // Removes `length` bytes at `at`; the memory is kept.
  void erase(size_t at, size_t length);
  // Keeps the first `length` bytes (at most size()).
  void shrink_to(size_t length) { size_ = length < size_ ? length : size_; }
  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  // Empties the buffer and returns its memory.
  void release();

  // For tests: the next `count` grows of any buffer fail as if the system
  // had no memory left.
  static void fail_next_grows(size_t count);

 private:
  void grow(size_t needed);

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace server
}  // namespace oxel
