// A failed allocation that names the work it ended ("out of memory while
// building the block pool for block size 8"), for the answer and the log.
//
// It is a std::bad_alloc, so whoever handles a failed allocation handles it,
// and it is made without the heap: its text lives in the exception object,
// which the C++ runtime takes from its emergency reserve when the heap has
// nothing left.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace tarvik {
namespace utils {

class OutOfMemory : public std::bad_alloc {
 public:
  // "out of memory while " and the formatted text (printf); a text too long
  // for the object is cut.
  [[gnu::format(printf, 2, 3)]] explicit OutOfMemory(const char* doing_format, ...) noexcept {
    static constexpr char kHead[] = "out of memory while ";
    std::memcpy(text_, kHead, sizeof(kHead));
    std::va_list args;
    va_start(args, doing_format);
    std::vsnprintf(text_ + sizeof(kHead) - 1, sizeof(text_) - (sizeof(kHead) - 1), doing_format, args);
    va_end(args);
  }
  const char* what() const noexcept override { return text_; }

 private:
  char text_[192];
};

}  // namespace utils
}  // namespace tarvik
