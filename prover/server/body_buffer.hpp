// A request body in a memory mapping of its own, returned to the system
// whole when it is released: freed heap memory of a thread's allocator arena
// would stay resident, as much as the largest body it held.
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

  void append(const char* bytes, size_t length);
  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  // Empties the buffer and returns its memory.
  void release();

 private:
  void grow(size_t needed);

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace server
}  // namespace oxel
