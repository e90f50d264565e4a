// The reason of a failure, noted while that failure is handled: kept in
// place, so that noting it needs no memory (a failed allocation is often the
// very failure being handled, and a handler that throws can end the process).
#pragma once

#include <string.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <exception>
#include <system_error>

namespace oxel {
namespace server {

class FailureText {
 public:
  // The text is `prefix` and then the failure's own text, cut to what fits.
  // A system error of the system's own codes is named by its code (as
  // std::error_code::message() names it, without building that string).
  void set(const char* prefix, const std::exception& failure) noexcept {
    const char* detail = failure.what();
    char buffer[128];
    if (const auto* error = dynamic_cast<const std::system_error*>(&failure)) {
      const std::error_category& category = error->code().category();
      if (category == std::generic_category() || category == std::system_category()) {
        detail = ::strerror_r(error->code().value(), buffer, sizeof(buffer));
      }
    }
    set(prefix, detail);
  }
  void set(const char* prefix, const char* detail = "") noexcept {
    size_t length = 0;
    for (const char* part : {prefix, detail}) {
      const size_t n = std::min(std::strlen(part), sizeof(text_) - 1 - length);
      std::memcpy(text_ + length, part, n);
      length += n;
    }
    text_[length] = '\0';
  }
  void clear() noexcept { text_[0] = '\0'; }
  bool empty() const noexcept { return text_[0] == '\0'; }
  const char* c_str() const noexcept { return text_; }

 private:
  char text_[256] = {};
};

}  // namespace server
}  // namespace oxel
